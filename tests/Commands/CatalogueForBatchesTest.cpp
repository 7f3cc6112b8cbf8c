// Batch edits and renames run over the real catalogue: the batch's writes
// become revisions or new images, and a rename never takes the place of
// another image's only copy.
#include "Commands/CatalogueForBatches.h"

#include "Commands/CommandsManager.h"
#include "ImageCatalogueFixture.h"
#include "Images/BatchProcessor.h"
#include "Images/ImageCmds/CmdImageFormat.h"
#include "Images/ImageCmds/CmdRotate.h"

#include <QImage>

namespace {

using Commands::CatalogueForBatches;
using Testing::ImageCatalogueTest;
namespace fs = std::filesystem;

// Loads the whole picture to learn its size. A file that can't be read gives a null QImage of size
// 0 x 0, so the comparison fails instead of the test crashing.
QSize sizeOf(const fs::path& path)
{
    return QImage(QString::fromStdString(path.string())).size();
}

// The processor is handed no options, so a test stores them here before it calls apply. Loading
// first keeps the stored values of the options that aren't set below.
void saveBatchOptions(bool replace, const fs::path& dest, bool copyUserData)
{
    Images::BatchOptions options;
    options.load();
    options.replaceFiles = replace;
    options.destFolder = Utils::pathToText(dest);
    options.useFilenamePrefix = false;
    options.copyUserData = copyUserData;
    options.showFiles = true;
    options.save();
}

class CatalogueForBatchesTest : public ImageCatalogueTest {};

TEST_F(CatalogueForBatchesTest, ARotatedBatchBecomesNewRevisionsOfItsImages)
{
    const int32_t a = addImage({writePicture(disk() / "été" / "a.jpg", 64, 48)});
    const int32_t b = addImage({writePicture(disk() / "b.png", 40, 20)});
    saveBatchOptions(true, {}, true);
    CatalogueForBatches catalogue;
    Images::CmdRotate rotate;
    rotate.setRotation(90);

    Images::BatchProcessor(catalogue).apply(rotate, {a, b});

    // A quarter turn swaps the sides: 64 x 48 becomes 48 x 64. The size is checked both in the
    // written file and in the revision's record, which could otherwise disagree.
    for (const auto& [id, size] : {std::pair{a, QSize(48, 64)}, std::pair{b, QSize(20, 40)}}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(revisionIDs(id).size(), 2u);
        const Data::Image record = image(id);
        const Data::RevisionFile active = record.getActiveFile();
        // The image must now point at the file of its newest revision. Two revisions alone would
        // not show that, as the old file could still be the active one.
        EXPECT_EQ(active.revisionID, revisionIDs(id).back());
        EXPECT_EQ(sizeOf(active.getFullPath()), size);
        EXPECT_EQ(record.getCurrentRevision().width, size.width());
    }
    EXPECT_TRUE(Data::theDataManager.areBackgroundTasksIdle());
    EXPECT_TRUE(boxes.dialogs.empty());
}

// A batch change of photos whose newest version holds no EXIF data (an
// older release's PNG version, a JPEG written from one) writes JPEGs that
// carry the photo's date, camera and place, from the nearest older version.
TEST_F(CatalogueForBatchesTest, ABatchFromAVersionWithoutExifCarriesThePhotos)
{
    const fs::path samples = Testing::sampleDataDir();
    if (samples.empty())
        GTEST_SKIP() << "sample photos not found";
    const fs::path photo = samples / "photos" / "gps" / "DSCN0010.jpg";
    const int32_t fromPng = addPhotoWithVersions(photo, disk() / "a", {"v.png"});
    // Here the newest version is a JPEG made from the PNG, and neither holds EXIF data, so the
    // tags have to come from two versions back. In the first image they are one version back.
    const int32_t fromJpeg = addPhotoWithVersions(photo, disk() / "b", {"v.png", "w.jpg"});
    saveBatchOptions(true, {}, true);
    CatalogueForBatches catalogue;
    Images::CmdImageFormat jpeg;
    jpeg.setFileFormat(FileFormatSpec(FMT_JPEG, 80));

    Images::BatchProcessor(catalogue).apply(jpeg, {fromPng, fromJpeg});

    for (int32_t id : {fromPng, fromJpeg}) {
        SCOPED_TRACE(id);
        const fs::path written = image(id).getActiveFile().getFullPath();
        // For the first image the extension proves that a new version became active, since the old
        // one was a PNG. For the second, w.jpg already had this extension, so the tag check below
        // is what tells the new file from the old.
        ASSERT_EQ(written.extension(), ".jpg");
        Testing::expectCarriedTags(Testing::exifTagsOf(photo), Testing::exifTagsOf(written));
    }
}

TEST_F(CatalogueForBatchesTest, NewImagesTakeOverTheDetailsOnlyWhenAsked)
{
    // Both passes share one disk and one catalogue, so each uses its own source name and output
    // folder.
    for (bool copyUserData : {true, false}) {
        SCOPED_TRACE(copyUserData);
        const fs::path out = disk() / (copyUserData ? "with" : "without");
        const int32_t source = addImage({writePicture(disk() / (copyUserData ? "s1.jpg" : "s2.jpg"))});
        Data::Image details = image(source);
        details.description = L"Harbour at dawn";
        Data::theDataManager.updateImageDetails(details);
        fs::create_directories(out); // the options dialog makes it
        // With replacing off and a destination folder given, the results are separate images in
        // that folder and not revisions of the source.
        saveBatchOptions(false, out, copyUserData);
        CatalogueForBatches catalogue;
        fs::path shownFolder;
        std::set<tstring> shownFiles;
        // Catches the request to show the results, which saveBatchOptions turns on with showFiles,
        // so the test can check the folder and the names passed.
        catalogue.setFolderShower([&](const fs::path& folder, const std::set<tstring>& names) {
            shownFolder = folder;
            shownFiles = names;
        });
        Images::CmdImageFormat png;
        png.setFileFormat(FileFormatSpec(FMT_PNG, 80));

        Images::BatchProcessor(catalogue).apply(png, {source});

        const fs::path made = out / (copyUserData ? "s1.png" : "s2.png");
        ASSERT_TRUE(fs::exists(made));
        // Follows the written file through the catalogue, from path to file, to revision, to
        // image. The file on disk alone would not show that it was catalogued as an image of its
        // own.
        const int32_t fileID = Data::theDataManager.getFileByPath(made);
        ASSERT_NE(fileID, Data::INVALID_ID);
        Data::RevisionFile file;
        Data::theFilesManager.getFile(fileID, file);
        Data::Revision revision;
        Data::theRevisionsManager.getRevision(file.revisionID, revision);
        ASSERT_NE(revision.imageID, source);
        EXPECT_EQ(image(revision.imageID).description, copyUserData ? L"Harbour at dawn" : L"");
        EXPECT_EQ(revisionIDs(source).size(), 1u) << "the source stays as it was";
        EXPECT_EQ(shownFolder, out);
        EXPECT_EQ(shownFiles, std::set<tstring>{Utils::pathToText(made.filename())});
    }
}

TEST_F(CatalogueForBatchesTest, AnotherImagesOnlyCopyIsProtected)
{
    const fs::path aPath = writePicture(disk() / "a.jpg");
    const fs::path bPath = writePicture(disk() / "b.jpg", 30, 30);
    const int32_t a = addImage({aPath});
    const int32_t b = addImage({bPath});
    CatalogueForBatches catalogue;

    // The second argument is the image on whose behalf the path would be overwritten. The file is
    // the only one of b, so it is protected from a, but not from b itself, and a path the
    // catalogue doesn't know protects nothing.
    EXPECT_TRUE(catalogue.isOnlyFileOfAnotherImage(bPath, a));
    EXPECT_FALSE(catalogue.isOnlyFileOfAnotherImage(bPath, b));
    EXPECT_FALSE(catalogue.isOnlyFileOfAnotherImage(disk() / "nothing.jpg", a));

    // With a second copy of its revision, losing this one loses nothing.
    const fs::path copy = disk() / "copies" / "b.jpg";
    fs::create_directories(copy.parent_path());
    fs::copy_file(bPath, copy);
    // Records the copy under b's existing revision, so that revision now has two files and bPath
    // is no longer its only one.
    addFileRecord(copy, revisionIDs(b).front());
    EXPECT_FALSE(catalogue.isOnlyFileOfAnotherImage(bPath, a));
}

TEST_F(CatalogueForBatchesTest, FetchingFillsTheBatchRecordAndRenamesAreFollowed)
{
    // The stick has to be connected while its picture is written and added. Unplugging it
    // afterwards leaves an image that the catalogue knows but whose file can't be reached.
    plugStick();
    const int32_t onStick = addImage({writePicture(stick() / "s.jpg")});
    unplugStick();
    const fs::path onDiskPath = writePicture(disk() / "d.jpg");
    const int32_t onDisk = addImage({onDiskPath});
    CatalogueForBatches catalogue;

    boxes.answers = {200}; // skip the stick
    catalogue.startFetching({onStick, onDisk}, true, 1);
    Images::BatchImage batchImage;
    fs::path path;
    // The stick's image was asked for first, yet the reachable one is handed out before it.
    EXPECT_EQ(catalogue.fetchNextImage(batchImage, path), Images::BatchCatalogue::IMAGE_READY);
    EXPECT_EQ(batchImage.imageId, onDisk);
    EXPECT_EQ(batchImage.activeFilePath, onDiskPath);
    EXPECT_TRUE(batchImage.activeFileConnected);
    EXPECT_EQ(batchImage.currentRevisionId, revisionIDs(onDisk).back());
    EXPECT_EQ(batchImage.fileName, L"d.jpg");
    // A skipped image is still delivered, with its own status and its ID filled in, so the caller
    // can tell which image was left out.
    EXPECT_EQ(catalogue.fetchNextImage(batchImage, path), Images::BatchCatalogue::IMAGE_MEDIA_NOT_CONNECTED);
    EXPECT_EQ(batchImage.imageId, onStick);
    EXPECT_FALSE(batchImage.activeFileConnected);

    const fs::path renamed = disk() / "renamed.jpg";
    fs::rename(onDiskPath, renamed);
    // The file is renamed on disk first and the catalogue told afterwards, by file ID and not by
    // image ID. The batch record read next must carry the new path.
    catalogue.updateRenamedFile(image(onDisk).activeFileID, renamed);
    ASSERT_TRUE(catalogue.getImage(onDisk, batchImage));
    EXPECT_EQ(batchImage.activeFilePath, renamed);
    EXPECT_FALSE(catalogue.getImage(987654, batchImage));
}

} // namespace
