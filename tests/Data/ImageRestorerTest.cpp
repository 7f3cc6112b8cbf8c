// Rebuilding a lost revision from an older file by replaying its edit
// records, and where restored files go.
#include "ImageCatalogueFixture.h"

#include "Data/ImageGopher.h"
#include "Data/ImageRestorer.h"
#include "Data/Section.h"
#include "Images/ImageCmds/CmdBrightness.h"
#include "Images/ImageCmds/CmdImageFormat.h"
#include "Images/ImageCmds/CmdRotate.h"
#include "Utils/Exceptions.h"
#include "Utils/Preferences.h"

namespace {

using Data::ImageRestorer;
using Testing::ImageCatalogueTest;
namespace fs = std::filesystem;

// Creates images whose current revision has no file of its own and checks what the catalogue
// produces for it. Most tests call ImageGopher::fetchImage, which is expected to rebuild the
// revision from an older file, record the new file and hand back its path. The others ask
// ImageRestorer directly for a revision's format, file name, target path or section folders.
// Results are checked on disk, in memory and in the database, because a restore changes all three.
class ImageRestorerTest : public ImageCatalogueTest {};

TEST_F(ImageRestorerTest, LostRevisionIsRebuiltByReplayingItsEdits)
{
    const fs::path original = writePicture(disk() / "photo.jpg", 64, 48);
    const int32_t imageID = addImage({original});
    Images::CmdRotate turn;
    turn.setRotation(90);
    Images::CmdBrightness brighter;
    brighter.brightness = 30;
    addRevision(imageID, &turn, {});
    // The empty file lists leave both edited revisions without a file, so the fetch can only start
    // from the original and has to replay the rotation first, then the brightness.
    const int32_t current = addRevision(imageID, &brighter, {});

    Data::ImageGopher gopher;
    Data::Image record;
    fs::path restored;
    ASSERT_EQ(gopher.fetchImage(imageID, record, restored), Data::ImageGopher::IMAGE_READY);
    // The rebuilt file has to be recorded as the only file of the current revision.
    EXPECT_EQ(filesOf(imageID)[current], std::vector<fs::path>{restored});

    // The same edits applied here, to the decoded original.
    CNBitmap base;
    base.decodeFile(original);
    std::unique_ptr<CNBitmap> turned, expected;
    // Each apply takes the previous result as its input, in the order the revisions were added.
    ASSERT_TRUE(turn.apply(base, turned, nullptr));
    ASSERT_TRUE(brighter.apply(*turned, expected, nullptr));
    CNBitmap actual;
    actual.decodeFile(restored);
    // A 64x48 picture turned by 90 degrees is 48x64. Checking this first makes sure the pixel
    // comparison below works on pictures of equal shape.
    ASSERT_EQ(actual.getSize(), QSize(48, 64));
    // The restored picture was encoded as JPEG again, which is lossy, so a small mean difference
    // is accepted instead of equal pixels.
    EXPECT_LT(Testing::meanDifference(actual.pixels(), expected->pixels()), 3.0);

    // The revision's facts now describe the restored file.
    Data::Revision revision;
    Data::theRevisionsManager.getRevision(current, revision);
    EXPECT_EQ(revision.width, 48);
    EXPECT_EQ(revision.height, 64);
    EXPECT_EQ(revision.fileSize, int32_t(fs::file_size(restored)));
}

// A revision rebuilt from a camera photo is that photo's picture: it
// carries the photo's date taken, camera and place, with its own size.
TEST_F(ImageRestorerTest, ARebuiltRevisionKeepsThePhotosExif)
{
    const fs::path samples = Testing::sampleDataDir();
    if (samples.empty())
        GTEST_SKIP() << "sample photos not found";
    const fs::path original = disk() / "DSCN0025.jpg";
    // The catalogue works on a copy, which leaves the sample photo itself out of the test.
    fs::copy_file(samples / "photos" / "gps" / "DSCN0025.jpg", original);
    const int32_t imageID = addImage({original});
    Images::CmdBrightness brighter;
    brighter.brightness = 30;
    addRevision(imageID, &brighter, {});

    Data::ImageGopher gopher;
    Data::Image record;
    fs::path restored;
    ASSERT_EQ(gopher.fetchImage(imageID, record, restored), Data::ImageGopher::IMAGE_READY);
    // If the fetch had simply returned the original, the tag comparison below would compare a file
    // with itself and prove nothing.
    ASSERT_NE(restored, original);

    Testing::expectCarriedTags(Testing::exifTagsOf(original), Testing::exifTagsOf(restored));
}

// A failure of the catalogue's part of a restore: the written file goes
// again and the revision's rows and memory are as they were.
TEST_F(ImageRestorerTest, FailedRecordingTakesTheRestoredFileAway)
{
    // Each pair names a table and the statement on it that is made to fail, so the restore is
    // interrupted at three different catalogue writes.
    const char* failures[][2] = {{"Revisions", "UPDATE"}, {"Files", "INSERT"}, {"Images", "UPDATE"}};
    int n = 0;
    for (const auto& failure : failures) {
        SCOPED_TRACE(failure[0]);
        // The counter gives every round its own file: p0.jpg, p1.jpg, p2.jpg. The -1 leaves the
        // image without an active file, which the last check of the loop relies on.
        const int32_t imageID = addImage({writePicture(disk() / ("p" + std::to_string(n++) + ".jpg"))}, -1);
        Images::CmdBrightness brighter;
        brighter.brightness = 30;
        const int32_t current = addRevision(imageID, &brighter, {});
        Data::Revision before;
        Data::theRevisionsManager.getRevision(current, before);
        const auto files0 = filesOf(imageID);
        const auto rows0 = fileRowsOf(imageID);
        // Reads the size straight from the database, so that a change there is noticed even if the
        // revision held in memory is still right.
        const auto sizeRow = [&] {
            return queryInt(Utils::formatted(L"SELECT file_size FROM Revisions WHERE revision_id=%d", current));
        };
        const int64_t size0 = sizeRow();

        failNext(failure[0], failure[1]);
        Data::ImageGopher gopher;
        Data::Image record;
        fs::path restored;
        EXPECT_THROW(gopher.fetchImage(imageID, record, restored), Utils::Exceptions::COMException);
        // The trigger is named after its table, for example fail_Files. It has to go before the
        // next round, whose setup writes to the catalogue again.
        exec(std::string("DROP TRIGGER fail_") + failure[0]);

        // A missing folder and an empty one both pass; only a file left behind counts as a
        // failure. The folder is listed only if it exists.
        EXPECT_FALSE(fs::exists(disk() / "Restored") && !filesBelow(disk() / "Restored").empty());
        EXPECT_EQ(filesOf(imageID), files0);
        EXPECT_EQ(fileRowsOf(imageID), rows0);
        Data::Revision after;
        Data::theRevisionsManager.getRevision(current, after);
        EXPECT_EQ(after.fileSize, before.fileSize);
        EXPECT_EQ(sizeRow(), size0);
        // The image had no active file before, and must not be left pointing at the file that was
        // taken away.
        EXPECT_EQ(image(imageID).activeFileID, Data::INVALID_ID);
    }
}

// Three revisions: a JPEG original, a change to PNG without a file, and a brightness edit whose
// file photo.png is the active one.
TEST_F(ImageRestorerTest, RevisionFormatAndName)
{
    const int32_t imageID = addImage({writePicture(disk() / "orig.jpg")});
    Images::CmdImageFormat toPng;
    toPng.setFileFormat(FileFormatSpec(FMT_PNG, 80));
    Images::CmdBrightness brighter;
    brighter.brightness = 10;
    const int32_t asPng = addRevision(imageID, &toPng, {});
    const int32_t current = addRevision(imageID, &brighter, {writePicture(disk() / "photo.png")});
    setActiveFile(imageID, fileAt(current, 0));
    const int32_t original = revisionIDs(imageID)[0];

    EXPECT_EQ(ImageRestorer::getRevisionFileFormat(asPng).fileFormat, FMT_PNG);
    EXPECT_EQ(ImageRestorer::getRevisionFileName(asPng), L"photo.png");
    EXPECT_EQ(ImageRestorer::getRevisionFileFormat(original).fileFormat, FMT_JPEG);
    // The name joins the active file's stem with the revision's own format. The original is stored
    // as orig.jpg, yet its name here is photo.jpg, because the active file is photo.png.
    EXPECT_EQ(ImageRestorer::getRevisionFileName(original), L"photo.jpg");
}

// The current revision lost its file after a change to PNG; the active
// file is still the JPEG original: the rebuilt file is a PNG file.
TEST_F(ImageRestorerTest, RebuiltRevisionTakesTheFormatItsEditChose)
{
    const int32_t imageID = addImage({writePicture(disk() / "orig.jpg")});
    Images::CmdImageFormat toPng;
    toPng.setFileFormat(FileFormatSpec(FMT_PNG, 80));
    Images::CmdBrightness brighter;
    brighter.brightness = 10;
    addRevision(imageID, &toPng, {});
    const int32_t current = addRevision(imageID, &brighter, {});

    // The brightness edit says nothing about a format, so PNG has to come from the revision before
    // it. With orig.jpg still active, the name becomes orig.png.
    EXPECT_EQ(ImageRestorer::getRevisionFileFormat(current).fileFormat, FMT_PNG);
    EXPECT_EQ(ImageRestorer::getRevisionFileName(current), L"orig.png");
    Data::ImageGopher gopher;
    Data::Image record;
    fs::path restored;
    ASSERT_EQ(gopher.fetchImage(imageID, record, restored), Data::ImageGopher::IMAGE_READY);
    EXPECT_EQ(restored.extension(), ".png");
    // A PNG file starts with one non-text byte followed by the letters PNG, so this proves that
    // the content was converted and not just the extension.
    EXPECT_EQ(Testing::readWholeFile(restored).substr(1, 3), "PNG");
}

TEST_F(ImageRestorerTest, RestoredFilesStayInsideTheBaseFolder)
{
    const int32_t imageID = addImage({writePicture(disk() / "photo.jpg")});
    const int32_t rootID = Data::theDataManager.getRootSectionID();
    // Used unchanged as folder names, ".." would climb out of its parent and "a/b\c" would split
    // into several levels.
    Data::Section* outer = Data::theDataManager.createSection(L"..", rootID, Data::INVALID_ID);
    Data::Section* inner = Data::theDataManager.createSection(L"a/b\\c", outer->getID(), Data::INVALID_ID);
    Data::theDataManager.addImageToSection(inner->getID(), Data::CATEG_USED, image(imageID), Data::INVALID_ID);

    const fs::path base = disk() / "restore";
    const fs::path target = ImageRestorer::chooseTargetPath(imageID, L"photo.jpg", base);
    // The ".." section becomes a plain folder name: nothing leads out.
    EXPECT_EQ(Utils::normalizePath(target), target);
    EXPECT_EQ(target.filename(), "photo.jpg");
    // Both kinds of slash become underscores, so the inner section yields a single folder.
    EXPECT_EQ(target.parent_path().filename(), "a_b_c");
    // Going up from the file passes a_b_c, the folder standing for "..", and the root section's
    // folder, and then reaches the base.
    EXPECT_EQ(target.parent_path().parent_path().parent_path().parent_path(), base);
    // The test never creates the restore folder, so choosing a path also has to create the folders
    // leading to it.
    EXPECT_TRUE(fs::is_directory(target.parent_path()));

    // Without a base folder nothing is written: the user is told.
    Preferences(L"/Files").put(L"Default Restore Folder", L"");
    Images::CmdRotate turn;
    turn.setRotation(90);
    addRevision(imageID, &turn, {});
    ImageRestorer restorer(true, true, nullptr);
    int32_t newFileID = Data::INVALID_ID;
    // The answer is queued beforehand, because restoreImage opens its message box before it
    // returns.
    boxes.answers = {194};
    Data::ImageGopher::FetchStatus status;
    int32_t baseFileID;
    // Picks the file the rebuild starts from; restoreImage needs its ID. The status is filled in
    // too, but is not looked at here.
    Data::ImageGopher::chooseBestFile(Data::theRevisionsManager.getCurrentRevisionID(imageID), true,
                                      baseFileID, status);
    EXPECT_FALSE(restorer.restoreImage(imageID, baseFileID, newFileID));
    ASSERT_EQ(boxes.dialogs.size(), 1u);
    EXPECT_EQ(boxes.dialogs[0].text,
              L"Can't write 'photo.jpg' into the destination folder. Try using a different folder.");
}

TEST_F(ImageRestorerTest, SectionFoldersFollowWhereThePhotoIsPlacedNotTheTitleItHeads)
{
    const int32_t rootID = Data::theDataManager.getRootSectionID();
    Data::Section* unused = Data::theDataManager.createSection(L"Unused Files", rootID, Data::INVALID_ID);
    Data::Section* pictures = Data::theDataManager.createSection(L"Pictures", unused->getID(), Data::INVALID_ID);
    Data::Section* trip = Data::theDataManager.createSection(L"trip", pictures->getID(), Data::INVALID_ID);
    const int32_t placed = addImage({writePicture(disk() / "placed.jpg")});
    const int32_t titleOnly = addImage({writePicture(disk() / "title.jpg")});
    // One image lies in "trip" and also heads "Unused Files", two levels higher; the other lies in
    // no section and only heads "Pictures".
    Data::theDataManager.addImageToSection(trip->getID(), Data::CATEG_USED, image(placed), Data::INVALID_ID);
    Data::theDataManager.setSectionTitleImage(unused->getID(), placed, false, Data::INVALID_ID);
    Data::theDataManager.setSectionTitleImage(pictures->getID(), titleOnly, false, Data::INVALID_ID);

    const std::wstring root = Data::theDataManager.getRootSection()->getName();
    struct Case {
        int32_t imageID;
        int32_t currentSectionID;
        // Paths compare element by element, and a trailing slash counts as an empty last element,
        // so the expected folders have to end with one.
        fs::path folders;
    };
    const Case cases[] = {
        // The section the user looks at heads the photo, but the photo lies two levels down.
        {placed, unused->getID(), fs::path(root) / "Unused Files/Pictures/trip/"},
        {placed, Data::INVALID_ID, fs::path(root) / "Unused Files/Pictures/trip/"},
        // A photo that only heads a section goes with that section.
        {titleOnly, Data::INVALID_ID, fs::path(root) / "Unused Files/Pictures/"},
    };
    for (const Case& c : cases) {
        // The ID is captured by value, so the stored function does not depend on the loop
        // variable.
        ImageRestorer::setCurrentSectionSource([id = c.currentSectionID] { return id; });
        EXPECT_EQ(ImageRestorer::getSectionsFolderPath(c.imageID), c.folders)
            << "image " << c.imageID << " seen from section " << c.currentSectionID;
    }
    // The source is set on the class, not on an object, so it would otherwise stay in place for
    // later tests.
    ImageRestorer::setCurrentSectionSource({});
}

} // namespace
