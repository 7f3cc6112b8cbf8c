/*
 * Runs image commands over small pictures in a temporary folder and checks the files, the calls
 * made on a fake catalogue and the state left behind. The processor is given just the catalogue, a
 * command and image ids, so a test stores its batch options before calling apply(). Answers to
 * message boxes are queued beforehand too, because the boxes come up while apply() runs. Whether a
 * batch succeeds, is cancelled or throws, the catalogue must end up no longer suspended and its
 * media no longer suppressed.
 */
#include "Images/BatchProcessor.h"

#include "FakeCatalogue.h"
#include "PictureFixtures.h"
#include "Images/CNBitmap.h"
#include "Images/ImageCmds/CmdImageFormat.h"
#include "Images/ImageCmds/CmdResize.h"
#include "Images/ImageCmds/CmdRotate.h"
#include "Images/ImageMetadata.h"
#include "Support/TempDir.h"
#include "Support/FakeMessageBoxes.h"
#include "Support/FakeProgress.h"
#include "Utils/Exceptions.h"
#include "Utils/FileUtils.h"

#include <QImage>
#include <gtest/gtest.h>

using namespace Images;
using Testing::FakeCatalogue;
using Testing::FakeMessageBoxes;
using Testing::FakeProgress;

namespace {

using namespace Testing::Answers;

// Writes a picture of one colour, as the tests look at its size and not its content. A failed save
// is reported, but the path is still returned.
std::filesystem::path writeJpeg(const Testing::TempDir& dir, const std::string& name, int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(qRgb(100, 150, 200));
    const auto path = dir / name;
    EXPECT_TRUE(image.save(QString::fromStdString(path.string()), "JPG"));
    return path;
}

// Decodes the file to get its size. A missing or unreadable file gives an empty size, so the
// comparison fails without a crash.
QSize sizeOf(const std::filesystem::path& path)
{
    return QImage(QString::fromStdString(path.string())).size();
}

// Loads the stored options first, so that settings not named here keep their values. The three
// that are named are written on each call, which clears what an earlier call put there.
void saveOptions(bool replace, const std::filesystem::path& dest = {}, bool prefix = false)
{
    BatchOptions options;
    options.load();
    options.replaceFiles = replace;
    options.destFolder = Utils::pathToText(dest);
    options.useFilenamePrefix = prefix;
    options.save();
}

// Half of both sides: 40 x 30 becomes 20 x 15.
CmdResize halfSize()
{
    CmdResize resize;
    resize.setSize(CmdResize::PERCENT, 50, 50);
    return resize;
}

} // namespace

// The defaults show just as long as nothing has been stored. The second object then proves that
// the changed values come from storage.
TEST(BatchOptions, DefaultsAndStoredValues)
{
    BatchOptions options;
    options.load();
    EXPECT_TRUE(options.replaceFiles);
    EXPECT_EQ(options.filenamePrefix, L"Edited-");
    EXPECT_TRUE(options.copyUserData);
    options.replaceFiles = false;
    options.destFolder = L"/tmp/out";
    options.save();
    BatchOptions again;
    again.load();
    EXPECT_FALSE(again.replaceFiles);
    EXPECT_EQ(again.destFolder, L"/tmp/out");
}

TEST(BatchProcessor, ABatchWithOneBadFileWritesTheOthers)
{
    Testing::TempDir dir;
    FakeProgress progress;
    FakeMessageBoxes boxes;
    FakeCatalogue catalogue;
    const int32_t a = catalogue.addImage(writeJpeg(dir, "a.jpg", 40, 30));
    // The bad file stands between two good ones, so the resized c.jpg proves that the batch went
    // on after it.
    const int32_t bad = catalogue.addImage(dir.writeFile("bad.jpg", "not a picture"));
    const int32_t c = catalogue.addImage(writeJpeg(dir, "c.jpg", 20, 10));
    saveOptions(true);
    // Answers the one question about the unreadable file, so that the batch skips it and
    // continues.
    boxes.answers = {IGNORE};
    CmdResize resize = halfSize();

    BatchProcessor(catalogue).apply(resize, {a, bad, c});

    EXPECT_EQ(sizeOf(dir / "a.jpg"), QSize(20, 15));
    EXPECT_EQ(sizeOf(dir / "c.jpg"), QSize(10, 5));
    EXPECT_EQ(Testing::readWholeFile(dir / "bad.jpg"), "not a picture");
    // The catalogue is told about written images only, so the skipped one is absent.
    EXPECT_EQ(catalogue.updatedImages, (std::vector<int32_t>{a, c}));
    ASSERT_EQ(boxes.dialogs.size(), 1u);
    EXPECT_NE(boxes.dialogs[0].text.find(L"Bad or missing file: "), tstring::npos);
    EXPECT_EQ(catalogue.commandsCleared, 1);
    EXPECT_EQ(catalogue.suspended, 0);
    EXPECT_FALSE(catalogue.mediaSuppressed);
    EXPECT_TRUE((progress.calls.back() == L"deleted"));
    // The skipped file counts as a step as well, so the progress still reaches its end.
    EXPECT_EQ(progress.position, progress.maximum);
}

TEST(BatchProcessor, NewImagesInAFolderWithThePrefix)
{
    Testing::TempDir dir, out;
    FakeProgress progress;
    FakeMessageBoxes boxes;
    FakeCatalogue catalogue;
    const int32_t a = catalogue.addImage(writeJpeg(dir, "a.jpg", 40, 30));
    const int32_t b = catalogue.addImage(writeJpeg(dir, "b.jpg", 40, 30));
    saveOptions(false, out.path(), true);
    CmdImageFormat png;
    png.setFileFormat(FileFormatSpec(FMT_PNG, 80));

    BatchProcessor(catalogue).apply(png, {a, b});

    // The new name is the prefix, the old name without its extension, and the extension of the new
    // format: a.jpg becomes Edited-a.png.
    EXPECT_EQ(sizeOf(out / "Edited-a.png"), QSize(40, 30));
    EXPECT_EQ(sizeOf(out / "Edited-b.png"), QSize(40, 30));
    EXPECT_EQ(sizeOf(dir / "a.jpg"), QSize(40, 30)) << "the sources stay";
    // The catalogue is given the folder and the names of the new files to show.
    EXPECT_EQ(catalogue.shownFolder, out.path());
    EXPECT_EQ(catalogue.shownFiles, (std::set<tstring>{L"Edited-a.png", L"Edited-b.png"}));
}

// A batch change rewrites camera photos with their date taken, camera and
// place, and their new size in the EXIF tags.
TEST(BatchProcessor, RewrittenPhotosKeepTheirExif)
{
    const std::filesystem::path samples = Testing::sampleDataDir();
    if (samples.empty())
        GTEST_SKIP() << "sample photos not found";
    Testing::TempDir dir;
    FakeProgress progress;
    FakeMessageBoxes boxes;
    FakeCatalogue catalogue;
    const std::filesystem::path photo = dir / "DSCN0027.jpg";
    std::filesystem::copy_file(samples / "photos" / "gps" / "DSCN0027.jpg", photo);
    // The copy takes over the permissions of the sample, which may be read-only, and the batch has
    // to replace this file.
    std::filesystem::permissions(photo, std::filesystem::perms::owner_write, std::filesystem::perm_options::add);
    // The tags are read before the batch runs, since it overwrites the photo they come from.
    const ImageMetadata before = Testing::exifTagsOf(photo);
    const int32_t id = catalogue.addImage(photo);
    saveOptions(true);
    CmdResize resize = halfSize();

    BatchProcessor(catalogue).apply(resize, {id});

    ASSERT_EQ(sizeOf(photo), QSize(320, 240));
    const ImageMetadata after = Testing::exifTagsOf(photo);
    Testing::expectCarriedTags(before, after);
    TagValue width;
    // 0xA002 is the EXIF tag for the picture's width. It must hold the new 320 and not be carried
    // over from the old photo.
    ASSERT_TRUE(after.getTag(0xA002, width));
    EXPECT_EQ(width.getInteger(), 320);
}

TEST(BatchProcessor, ACancelKeepsWhatWasWrittenAndRestoresEverything)
{
    Testing::TempDir dir;
    FakeProgress progress;
    FakeMessageBoxes boxes;
    FakeCatalogue catalogue;
    std::vector<int32_t> ids;
    for (int i = 0; i < 5; ++i)
        ids.push_back(catalogue.addImage(writeJpeg(dir, "p" + std::to_string(i) + ".jpg", 40, 30)));
    saveOptions(true);
    catalogue.losslessRotation = true;
    // The cancel arrives right after the first write, so one of the five images is done and the
    // other four are not started.
    catalogue.afterWrite = [&progress] { progress.cancelled = true; };
    CmdRotate rotate;
    rotate.setRotation(90);

    BatchProcessor(catalogue).apply(rotate, ids);

    // The finished image still counts as updated: a cancel stops the batch but does not undo it.
    EXPECT_EQ(catalogue.updatedImages.size(), 1u);
    EXPECT_EQ(catalogue.suspended, 0);
    EXPECT_FALSE(catalogue.mediaSuppressed);
    EXPECT_TRUE((progress.calls.back() == L"deleted"));
}

TEST(BatchProcessor, AnyFailureRestoresTheDataLayer)
{
    Testing::TempDir dir;
    FakeProgress progress;
    FakeMessageBoxes boxes;
    FakeCatalogue catalogue;
    const int32_t a = catalogue.addImage(writeJpeg(dir, "a.jpg", 40, 30));
    const int32_t b = catalogue.addImage(writeJpeg(dir, "b.jpg", 40, 30));
    saveOptions(true);
    catalogue.throwOnWrite = true;
    CmdResize resize = halfSize();
    // The exception passes through apply() to the caller, and the clean-up must have happened by
    // then.
    EXPECT_THROW(BatchProcessor(catalogue).apply(resize, {a, b}), Utils::Exceptions::SystemException);
    EXPECT_EQ(catalogue.suspended, 0);
    EXPECT_FALSE(catalogue.mediaSuppressed);
    EXPECT_TRUE((progress.calls.back() == L"deleted"));
}

TEST(BatchProcessor, ImagesThatCannotBeEditedAreLeftOut)
{
    Testing::TempDir dir;
    FakeProgress progress;
    FakeMessageBoxes boxes;
    FakeCatalogue catalogue;
    const int32_t a = catalogue.addImage(writeJpeg(dir, "a.jpg", 40, 30));
    // Paired with an image that can be edited, so the question offers a real choice between
    // stopping and going on with the rest.
    const int32_t psd = catalogue.addImage(dir.writeFile("b.psd", "psd"));
    saveOptions(true);
    CmdResize resize = halfSize();
    boxes.answers = {CANCEL};
    BatchProcessor(catalogue).apply(resize, {a, psd});
    EXPECT_EQ(catalogue.commandsCleared, 0) << "cancelled before anything started";
    EXPECT_EQ(sizeOf(dir / "a.jpg"), QSize(40, 30));

    // The second run uses the same images. The first one left a.jpg at 40 x 30, so a single
    // halving gives 20 x 15.
    boxes.answers = {EDIT};
    BatchProcessor(catalogue).apply(resize, {a, psd});
    EXPECT_EQ(sizeOf(dir / "a.jpg"), QSize(20, 15));
    // The list covers both runs, so it also shows that the cancelled one updated nothing.
    EXPECT_EQ(catalogue.updatedImages, std::vector<int32_t>{a});
}
