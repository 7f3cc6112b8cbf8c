// Images and their files in the album database: adding, identifying,
// attaching, deleting, following renames and removed media, and the
// removal of images that no album holds.
#include "Data/DataManager.h"

#include "Data/CatalogueForViews.h"
#include "Data/FileContents.h"
#include "Data/FilesManager.h"
#include "Data/Image.h"
#include "Data/ImageInstance.h"
#include "Data/MediasManager.h"
#include "Data/Revision.h"
#include "Data/RevisionFile.h"
#include "Data/RevisionsManager.h"
#include "Data/Section.h"
#include "Data/SectionChangesNotifier.h"
#include "Data/SectionLayoutsWriter.h"
#include "DataTestSupport.h"
#include "ReaderJobSupport.h"
#include "ImageStoreSupport.h"
#include "Support/FakeProgress.h"
#include "Utils/Buffer.h"
#include "Utils/FileUtils.h"
#include "Images/ExternalChangesMonitor.h"
#include "Images/ImageFilesWatcher.h"
#include "Thumbnails/GetThumbnailJob.h"
#include "Thumbnails/PendingFileImages.h"
#include "Thumbnails/ThumbnailsReader.h"
#include "Data/FileSig.h"
#include "Support/TempDir.h"
#include "Utils/Exceptions.h"
#include "Utils/DBConnection.h"

#include <QColor>
#include <QImage>

#include <fstream>
#include <functional>
#include <map>
#include <thread>

namespace {

namespace fs = std::filesystem;
using namespace Data;

// A catalogue whose fixed disk is the folder "disk" of the test, with a
// USB stick that can be plugged in at "media/STICK".
class ImageOperations : public Testing::AlbumDatabaseTest {
protected:
    void SetUp() override
    {
        AlbumDatabaseTest::SetUp();
        fs::create_directories(dir / "disk");
        volumes.mount(disk().string(), "ext4", "/dev/sda2", "8:2");
        volumes.uuid("3f1c2e4a-5b6d-4e7f-8a9b-0c1d2e3f4a5b", "sda2");
        volumes.blockDevice("sdb", "sdb1", true, true);
        volumes.uuid("ABCD-1234", "sdb1");
        theDataManager.init(1);
    }

    fs::path disk() const { return dir / "disk"; }

    fs::path plugStick()
    {
        const fs::path mountPoint = dir / "media" / "STICK";
        fs::create_directories(mountPoint);
        volumes.mount(mountPoint.string(), "vfat", "/dev/sdb1", "8:17");
        theMediasManager.detectMedia(Utils::pathToText(mountPoint) + L"/");
        return mountPoint;
    }

    // A small PNG picture whose pixels depend on the seed.
    static void writePicture(const fs::path& path, int seed)
    {
        fs::create_directories(path.parent_path());
        QImage picture(16 + seed % 7, 12, QImage::Format_RGB32);
        picture.fill(QColor(seed * 37 % 256, seed * 91 % 256, seed * 13 % 256));
        ASSERT_TRUE(picture.save(QString::fromStdString(path.string()), "PNG"));
    }

    Image add(const fs::path& path)
    {
        Image image;
        FileContents contents;
        theDataManager.addImageFromFile(path, Utils::Buffer(), image, contents);
        return image;
    }

    // An image first found at one place, with a copy of its file at another.
    Image addWithCopy(const fs::path& first, const fs::path& copy, int seed)
    {
        writePicture(first, seed);
        const Image added = add(first);
        fs::create_directories(copy.parent_path());
        fs::copy_file(first, copy);
        FileContents contents;
        theDataManager.attachFileToImage(copy, INVALID_ID, contents, false, true);
        return added;
    }

    DataManager::IdentifiedFile identify(const fs::path& path)
    {
        FileContents contents;
        DataManager::IdentifiedFile id;
        theDataManager.identifyFile(path, contents, id);
        return id;
    }

    Image image(int32_t imageID)
    {
        Image record;
        EXPECT_TRUE(theDataManager.getImage(imageID, record));
        return record;
    }

    // Places the image on the page of a new album.
    int32_t place(int32_t imageID, const tstring& album = L"Album")
    {
        Section* section = theDataManager.createSection(album, theDataManager.getRootSectionID(), INVALID_ID);
        theDataManager.addImageToSection(section->getID(), CATEG_USED, image(imageID), INVALID_ID);
        return section->getID();
    }

    int64_t count(const wchar_t* table, const tstring& where = L"1")
    {
        return queryInt(Utils::formatted(L"SELECT COUNT(*) FROM %s WHERE %s", table, where));
    }
};

TEST_F(ImageOperations, AddingAnImageStoresItsFirstRevisionAndItsActiveFile)
{
    Testing::ImageNoticeRecorder recorder;
    const fs::path path = disk() / "Photos" / "beach.png";
    writePicture(path, 1);
    const Image added = add(path);

    ASSERT_NE(added.imageID, INVALID_ID);
    EXPECT_NE(added.activeFileID, INVALID_ID);
    EXPECT_EQ(added.lastFilename, L"beach.png");
    const RevisionFile file = added.getActiveFile();
    EXPECT_EQ(file.path, L"Photos/beach.png");
    EXPECT_EQ(file.getFullPath(), path);
    const Revision revision = added.getCurrentRevision();
    EXPECT_EQ(revision.modCreator, 1);
    EXPECT_EQ(revision.modType, 1);
    EXPECT_TRUE(revision.isHeavy);
    EXPECT_EQ(revision.fileSize, int32_t(fs::file_size(path)));
    const std::string bytes = Testing::readWholeFile(path);
    EXPECT_EQ(revision.fileSig, FileSig::ofBytes(bytes.data(), bytes.size()).bytes);
    EXPECT_EQ(revision.width, 17);

    // The rows say the same, and the file was announced.
    EXPECT_EQ(queryInt(Utils::formatted(L"SELECT active_file_id FROM Images WHERE image_id=%d", added.imageID)),
              added.activeFileID);
    EXPECT_EQ(count(L"Revisions", Utils::formatted(L"image_id=%d", added.imageID)), 1);
    EXPECT_EQ(count(L"Files", Utils::formatted(L"revision_id=%d", revision.revisionID)), 1);
    EXPECT_EQ(recorder.added, std::vector<int32_t>{added.activeFileID});

    // A file that cannot be read adds nothing.
    FileContents contents;
    Image none;
    EXPECT_THROW(theDataManager.addImageFromFile(disk() / "missing.png", Utils::Buffer(), none, contents),
                 Utils::Exceptions::SystemException);
    EXPECT_EQ(count(L"Images"), 1);
}

TEST_F(ImageOperations, MemoryKeepsNoExifDataButItIsReadWhenAskedFor)
{
    // A photo's EXIF data runs to kilobytes: the records the catalogue keeps
    // in memory (the image's and each placement's) go without it, so an
    // import of thousands of photos does not keep it all.
    const fs::path samples = Testing::sampleDataDir();
    if (samples.empty())
        GTEST_SKIP() << "no sample photos";
    const fs::path path = disk() / "Photos" / "canon.jpg";
    fs::create_directories(path.parent_path());
    fs::copy_file(samples / "photos" / "Canon_40D.jpg", path);
    const Image added = add(path);
    ASSERT_TRUE(added.hasExtendedMetadata());
    ASSERT_TRUE(added.extendedMetadata.hasExif());
    const int32_t sectionID = place(added.imageID);

    const auto placed = [&] {
        for (SectionContentItem* item : theDataManager.getSection(sectionID)->getLoadedContents(CATEG_USED)) {
            if (auto* instance = dynamic_cast<ImageInstance*>(item))
                return instance->getImage();
        }
        ADD_FAILURE() << "not placed";
        return Image();
    };
    const auto checkMemoryAndAsk = [&](const char* when) {
        SCOPED_TRACE(when);
        Image record = image(added.imageID);
        EXPECT_FALSE(record.hasExtendedMetadata());
        Image instanceRecord = placed();
        EXPECT_FALSE(instanceRecord.hasExtendedMetadata());
        EXPECT_TRUE(record.getExtendedMetadata().equals(added.extendedMetadata));
        EXPECT_TRUE(instanceRecord.getExtendedMetadata().equals(added.extendedMetadata));
        // Asked for, it comes with the record; and having been read, it is
        // still not kept.
        Image asked;
        asked.extendedMetadata.deserialize({});
        ASSERT_TRUE(theDataManager.getImage(added.imageID, asked));
        EXPECT_TRUE(asked.extendedMetadata.equals(added.extendedMetadata));
        EXPECT_FALSE(image(added.imageID).hasExtendedMetadata());
    };
    checkMemoryAndAsk("added and placed");

    // A change written with the metadata at hand leaves it in the file only.
    Image changed = image(added.imageID);
    changed.ensureExtendedMetadata();
    changed.description = L"Harbour";
    theDataManager.updateImage(changed);
    theDataManager.notifyImageChanged(added.imageID, nullptr, -1, nullptr);
    EXPECT_EQ(image(added.imageID).description, L"Harbour");
    EXPECT_EQ(placed().description, L"Harbour");
    checkMemoryAndAsk("changed");
}

TEST_F(ImageOperations, AFileIsRecognisedByPlaceBySizeAndSignatureOrAsNew)
{
    const fs::path original = disk() / "Photos" / "a.png";
    writePicture(original, 1);
    const Image a = add(original);
    place(a.imageID);

    // At its place, unchanged.
    DataManager::IdentifiedFile id = identify(original);
    EXPECT_EQ(id.fileCode, DataManager::FILE_KNOWN);
    EXPECT_EQ(id.curFileID, a.activeFileID);
    EXPECT_TRUE(id.curIsActiveFile);

    // Moved away: a copy elsewhere is the image, to become its active file.
    const fs::path moved = disk() / "Elsewhere" / "renamed.png";
    fs::create_directories(moved.parent_path());
    fs::rename(original, moved);
    id = identify(moved);
    EXPECT_EQ(id.fileCode, DataManager::FILE_ATTACH_TO_IMAGE);
    EXPECT_EQ(id.curFileID, INVALID_ID);
    EXPECT_EQ(id.trgImageID, a.imageID);
    EXPECT_TRUE(id.makeActive);

    // Another picture, and an empty file, are new images.
    const fs::path other = disk() / "Photos" / "b.png";
    writePicture(other, 2);
    EXPECT_EQ(identify(other).fileCode, DataManager::FILE_NEW);
    dir.writeFile("disk/Photos/empty.png", "");
    EXPECT_EQ(identify(disk() / "Photos" / "empty.png").fileCode, DataManager::FILE_NEW);
    // A path on no medium of the library is simply not catalogued.
    EXPECT_EQ(theDataManager.getFileByPath(dir / "nowhere" / "c.png"), INVALID_ID);
    // Nothing was changed by identifying.
    EXPECT_EQ(count(L"Files"), 1);

    // Attaching the moved copy makes it the active file, in place of the
    // record of the vanished one.
    FileContents contents;
    theDataManager.attachFileToImage(moved, INVALID_ID, contents, false, true);
    const Image after = image(a.imageID);
    EXPECT_NE(after.activeFileID, a.activeFileID);
    EXPECT_EQ(after.getActiveFile().getFullPath(), moved);
    EXPECT_EQ(after.lastFilename, L"renamed.png");
    EXPECT_EQ(count(L"Files"), 1);
    EXPECT_EQ(identify(moved).fileCode, DataManager::FILE_KNOWN);

    // A new picture attached becomes an image without album placements.
    FileContents otherContents;
    theDataManager.attachFileToImage(other, INVALID_ID, otherContents, false, true);
    const int32_t otherFile = theDataManager.getFileByPath(other);
    ASSERT_NE(otherFile, INVALID_ID);
    EXPECT_EQ(count(L"Images"), 2);
}

TEST_F(ImageOperations, AnOutsideEditMakesOneNewRevisionAndACopyJoinsTheKnownOne)
{
    const fs::path path = disk() / "edit.png";
    writePicture(path, 3);
    const Image image1 = add(path);
    place(image1.imageID);
    const int32_t firstRevision = theRevisionsManager.getCurrentRevisionID(image1.imageID);

    // A copy of the same bytes elsewhere becomes another file of the revision.
    const fs::path copy = disk() / "copies" / "edit.png";
    fs::create_directories(copy.parent_path());
    fs::copy_file(path, copy);
    FileContents copyContents;
    theDataManager.attachFileToImage(copy, INVALID_ID, copyContents, false, true);
    std::vector<RevisionFile> files;
    theFilesManager.getRevisionFiles(firstRevision, files);
    EXPECT_EQ(files.size(), 2u);
    EXPECT_EQ(image(image1.imageID).activeFileID, image1.activeFileID);

    // Two edits by an outside program: one outside-editor revision, replaced.
    for (int seed : {4, 5}) {
        writePicture(path, seed);
        // A time of its own, whatever the clock's resolution.
        Utils::setRawFileModifiedTime(path, 1500000000 + seed);
        EXPECT_EQ(identify(path).fileCode, DataManager::FILE_ACTIVE_CHANGED);
        FileContents contents;
        theDataManager.attachFileToImage(path, image(image1.imageID).activeFileID, contents, false, true);
        const Revision current = image(image1.imageID).getCurrentRevision();
        EXPECT_EQ(current.modCreator, 1);
        EXPECT_EQ(current.modType, 2);
        const std::string bytes = Testing::readWholeFile(path);
        EXPECT_EQ(current.fileSig, FileSig::ofBytes(bytes.data(), bytes.size()).bytes);
        EXPECT_EQ(identify(path).fileCode, DataManager::FILE_KNOWN);
    }
    EXPECT_EQ(count(L"Revisions", Utils::formatted(L"image_id=%d", image1.imageID)), 2);
}

TEST_F(ImageOperations, DeletingAnImageTakesEverythingThatHangsOnIt)
{
    const fs::path path = disk() / "gone.png";
    writePicture(path, 6);
    const Image doomed = add(path);
    const fs::path keptPath = disk() / "kept.png";
    writePicture(keptPath, 7);
    const Image kept = add(keptPath);
    const int32_t album1 = place(doomed.imageID, L"One");
    place(doomed.imageID, L"Two");
    place(kept.imageID, L"Three");
    theDataManager.setSectionTitleImage(album1, doomed.imageID, false);
    Image tagged = image(doomed.imageID);
    tagged.tags.addID(100);
    theDataManager.updateImage(tagged);

    struct Deleted : DataManager::DataManagerObserver {
        std::vector<int32_t> ids;
        void onImageDeleted(int32_t imageID) override { ids.push_back(imageID); }
    } observer;
    theDataManager.addObserver(&observer);
    {
        SectionChangesNotifier scope(&theDataManager);
        SectionLayoutsWriter writer(&theDataManager);
        theDataManager.deleteImage(doomed.imageID);
    }
    theDataManager.removeObserver(&observer);

    EXPECT_EQ(observer.ids, std::vector<int32_t>{doomed.imageID});
    const tstring where = Utils::formatted(L"image_id=%d", doomed.imageID);
    for (const wchar_t* table : {L"Images", L"Revisions", L"ImageInstances", L"ImageTags"})
        EXPECT_EQ(count(table, where), 0) << Utils::toUtf8(table);
    EXPECT_EQ(count(L"Files"), 1);
    EXPECT_FALSE(theDataManager.getSection(album1)->hasTitleImage());
    Image record;
    EXPECT_FALSE(theDataManager.getImage(doomed.imageID, record));
    EXPECT_TRUE(fs::exists(path)); // the file itself is not touched
    EXPECT_TRUE(theDataManager.getImage(kept.imageID, record));
    EXPECT_EQ(count(L"ImageInstances"), 1);
}

TEST_F(ImageOperations, FilesFollowAFolderRenamedOutsideTheProgram)
{
    const fs::path a = disk() / "Trips" / "2005_01" / "a.png";
    const fs::path b = disk() / "Trips" / "2005_01" / "deeper" / "b.png";
    const fs::path sibling = disk() / "Trips" / "2005-01" / "c.png";
    const fs::path bracket = disk() / "Trips" / "[old] 100%" / "d.png";
    writePicture(a, 1);
    writePicture(b, 2);
    writePicture(sibling, 3);
    writePicture(bracket, 4);
    const Image imageA = add(a);
    const Image imageB = add(b);
    const Image imageC = add(sibling);
    const Image imageD = add(bracket);

    // Exact prefixes: no character of a folder name is a pattern.
    std::vector<int32_t> found;
    theDataManager.getFilesUnderFolders({disk() / "Trips" / "2005_01/"}, found);
    EXPECT_EQ(std::set<int32_t>(found.begin(), found.end()),
              (std::set<int32_t>{imageA.activeFileID, imageB.activeFileID}));
    theDataManager.getFilesUnderFolders({disk() / "Trips" / "[old] 100%/"}, found);
    EXPECT_EQ(found, std::vector<int32_t>{imageD.activeFileID});
    theDataManager.getFilesUnderFolders({disk() / "Trips/", dir / "nowhere/"}, found);
    EXPECT_EQ(found.size(), 4u);

    // Renamed on disk, in letter case only: on Linux another name.
    fs::rename(disk() / "Trips" / "2005_01", disk() / "Trips" / "2005_Rome");
    theDataManager.folderRenamed(disk() / "Trips" / "2005_01/", disk() / "Trips" / "2005_Rome/");
    EXPECT_EQ(image(imageA.imageID).getActiveFile().getFullPath(), disk() / "Trips" / "2005_Rome" / "a.png");
    EXPECT_EQ(image(imageB.imageID).getActiveFile().getFullPath(),
              disk() / "Trips" / "2005_Rome" / "deeper" / "b.png");
    EXPECT_EQ(image(imageC.imageID).getActiveFile().getFullPath(), sibling);

    fs::rename(disk() / "Trips" / "2005_Rome", disk() / "Trips" / "2005_rome");
    theDataManager.folderRenamed(disk() / "Trips" / "2005_Rome/", disk() / "Trips" / "2005_rome/");
    EXPECT_EQ(image(imageA.imageID).getActiveFile().getFullPath(), disk() / "Trips" / "2005_rome" / "a.png");
    EXPECT_EQ(theDataManager.getFileByPath(disk() / "Trips" / "2005_Rome" / "a.png"), INVALID_ID);
    EXPECT_EQ(count(L"Files"), 4);
}

TEST_F(ImageOperations, ARemovedMediumLeavesItsImagesWithTheirOtherFiles)
{
    const fs::path stick = plugStick();
    const fs::path onStick = stick / "DCIM" / "p.png";
    const fs::path onDisk = disk() / "backup" / "p.png";
    const Image image1 = addWithCopy(onStick, onDisk, 8);
    place(image1.imageID);
    const fs::path onlyOnStick = stick / "DCIM" / "q.png";
    writePicture(onlyOnStick, 9);
    const Image image2 = add(onlyOnStick);

    Media media;
    ASSERT_TRUE(theMediasManager.getMediaByRootPath(Utils::pathToText(stick) + L"/", media));
    theDataManager.deleteMediaFiles(media.mediaID);

    EXPECT_EQ(image(image1.imageID).getActiveFile().getFullPath(), onDisk);
    EXPECT_EQ(image(image2.imageID).activeFileID, INVALID_ID);
    EXPECT_EQ(image(image2.imageID).lastFilename, L"q.png");
    EXPECT_EQ(count(L"Files", Utils::formatted(L"media_id=%d", media.mediaID)), 0);
    EXPECT_EQ(count(L"Files"), 1);
    EXPECT_EQ(theDataManager.getFileByPath(onlyOnStick), INVALID_ID);
}

TEST_F(ImageOperations, AForgottenMediumLeavesItsRowsButNotItsFilesInMemory)
{
    const fs::path stick = plugStick();
    const fs::path onStick = stick / "DCIM" / "r.png";
    const fs::path onDisk = disk() / "backup" / "r.png";
    const Image image1 = addWithCopy(onStick, onDisk, 15);

    Media media;
    ASSERT_TRUE(theMediasManager.getMediaByRootPath(Utils::pathToText(stick) + L"/", media));
    theDataManager.forgetMediaFiles(media.mediaID);

    EXPECT_EQ(image(image1.imageID).getActiveFile().getFullPath(), onDisk);
    EXPECT_FALSE(theFilesManager.fileExists(image1.activeFileID));
    EXPECT_EQ(count(L"Files", Utils::formatted(L"media_id=%d", media.mediaID)), 1);
}

TEST_F(ImageOperations, CleaningKeepsEveryImageThatAnAlbumHolds)
{
    Testing::FakeProgress progress;
    std::vector<Image> images;
    for (int i = 0; i < 7; ++i) {
        const fs::path path = disk() / "All" / (std::to_string(i) + ".png");
        writePicture(path, 20 + i);
        images.push_back(add(path));
    }
    place(images[0].imageID);
    place(images[3].imageID);
    // Only a title image: held by its album all the same.
    const int32_t titled = place(images[5].imageID, L"Titled");
    theDataManager.setSectionTitleImage(titled, images[6].imageID, false);

    theDataManager.cleanOrphanRecords();

    std::vector<int32_t> remaining;
    theDataManager.getAllImageIDs(remaining);
    std::sort(remaining.begin(), remaining.end());
    EXPECT_EQ(remaining, (std::vector<int32_t>{images[0].imageID, images[3].imageID,
                                               images[5].imageID, images[6].imageID}));
    EXPECT_EQ(count(L"Files"), 4);
    EXPECT_EQ(count(L"Revisions"), 4);
    Image record;
    EXPECT_FALSE(theDataManager.getImage(images[1].imageID, record));
    // 3 orphans: q = 1, progress 1 .. 3 + 1 + 3 = 7.
    EXPECT_EQ(progress.maximum, 7);
    EXPECT_EQ(progress.position, 7);
}

TEST_F(ImageOperations, ImageOriginRecordLayout)
{
    Utils::Buffer empty;
    DataManager::makeImageOrigin(empty, 5, 9, {});
    ASSERT_EQ(empty.length(), 16u);
    const uint8_t header[16] = {1, 0, 1, 0, 5, 0, 0, 0, 9, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(std::vector<uint8_t>(empty.data(), empty.data() + 16),
              std::vector<uint8_t>(header, header + 16));
    EXPECT_THROW(DataManager::makeImageOrigin(empty, INVALID_ID, 9, {}), Utils::Exceptions::AssertException);
}

} // namespace

namespace {

TEST_F(ImageOperations, ImageDetailsAreCheckedBeforeAnythingIsWritten)
{
    const fs::path path = disk() / "details.png";
    writePicture(path, 11);
    const Image added = add(path);

    Image details = image(added.imageID);
    details.description = L"Sunset";
    details.note = L"first line\nsecond line";
    details.activeFileID = INVALID_ID; // the stored active file stays
    theDataManager.updateImageDetails(details);
    EXPECT_EQ(image(added.imageID).description, L"Sunset");
    EXPECT_EQ(image(added.imageID).activeFileID, added.activeFileID);
    EXPECT_EQ(Testing::queryRows(db(), Utils::formatted(L"SELECT description, note FROM Images WHERE image_id=%d",
                                                        added.imageID)),
              (std::vector<std::vector<tstring>>{{L"Sunset", L"first line\nsecond line"}}));

    struct Case {
        const char* what;
        tstring description;
        tstring note;
    } cases[] = {
        {"description of 256", tstring(256, L'd'), L""},
        {"CR in the description", L"a\rb", L""},
        {"note of 2001", L"", tstring(2001, L'n')},
        {"CR in the note", L"", L"a\r\nb"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Image bad = image(added.imageID);
        bad.description = c.description;
        bad.note = c.note;
        EXPECT_THROW(theDataManager.updateImageDetails(bad), Utils::Exceptions::AssertException);
        EXPECT_EQ(image(added.imageID).description, L"Sunset");
    }
}

TEST_F(ImageOperations, RenamedAndMovedFilesKeepTheirImages)
{
    const fs::path a = disk() / "In" / "a.png";
    const fs::path b = disk() / "In" / "Sub" / "b.png";
    writePicture(a, 12);
    writePicture(b, 13);
    const Image imageA = add(a);
    const Image imageB = add(b);

    // A rename of the active file to a name no format knows.
    const fs::path renamed = disk() / "In" / "a.unknown";
    fs::rename(a, renamed);
    Utils::Buffer thumbnail(4);
    theDataManager.getThumbnailsCache().addThumbnail(
        imageA.imageID, theRevisionsManager.getCurrentRevisionID(imageA.imageID), thumbnail);
    theDataManager.updateRenamedFiles({{INVALID_ID, a, renamed}});
    EXPECT_EQ(image(imageA.imageID).getActiveFile().getFullPath(), renamed);
    EXPECT_EQ(image(imageA.imageID).lastFilename, L"a.unknown");
    // A name of no known format: its thumbnail is made again.
    EXPECT_FALSE(theDataManager.getThumbnailsCache().validateThumbnail(imageA.imageID, INVALID_ID));

    // The folder "Sub" moved into "Out": its files are found below Out/Sub.
    fs::create_directories(disk() / "Out");
    fs::rename(disk() / "In" / "Sub", disk() / "Out" / "Sub");
    theDataManager.updateMovedFiles({disk() / "In" / "Sub/"}, disk() / "Out/");
    EXPECT_EQ(image(imageB.imageID).getActiveFile().getFullPath(), disk() / "Out" / "Sub" / "b.png");
    EXPECT_EQ(count(L"Files"), 2);

    // Deleted on disk: forgotten, the image keeps no active file.
    fs::remove(renamed);
    theDataManager.forgetDeletedFolder(disk() / "In/");
    EXPECT_EQ(image(imageA.imageID).activeFileID, INVALID_ID);
    EXPECT_EQ(count(L"Files"), 1);

    std::filesystem::path moved;
    DataManager::getMovedPath("/m/Photos/2005/x.jpg", "/n/Target/", {"/m/Other/", "/m/Photos/"}, moved);
    EXPECT_EQ(moved, "/n/Target/Photos/2005/x.jpg");
    DataManager::getMovedPath("/m/Elsewhere/x.jpg", "/n/Target/", {"/m/Photos/"}, moved);
    EXPECT_TRUE(moved.empty());
}

} // namespace

namespace {

TEST_F(ImageOperations, SuspensionsAreCountedAndWaitForTheReader)
{
    // Start-up leaves the reader suspended once, idle.
    EXPECT_TRUE(theDataManager.areBackgroundTasksIdle());
    theDataManager.suspendBackgroundTasks(false, true);
    theDataManager.suspendBackgroundTasks(true, true);
    EXPECT_TRUE(theDataManager.areBackgroundTasksIdle());
    theDataManager.suspendBackgroundTasks(true, true);
    EXPECT_FALSE(theDataManager.areBackgroundTasksIdle());
    EXPECT_THROW(theDataManager.suspendBackgroundTasks(true, true), Utils::Exceptions::AssertException);

    // A waiting suspension releases the lock however often it is held, and
    // takes it back as often.
    {
        Utils::Synchronize::Lock first(theDataManager);
        Utils::Synchronize::Lock second(theDataManager);
        theDataManager.suspendBackgroundTasks(false, true);
        EXPECT_TRUE(theDataManager.areBackgroundTasksIdle());
    }
    // Both holds were given back: another thread can take the lock now.
    std::thread other([] { Utils::Synchronize::Lock lock(theDataManager); });
    other.join();
}

TEST_F(ImageOperations, ThumbnailsComeFromTheCacheOrAJobOrAreMissing)
{
    const fs::path path = disk() / "thumb.png";
    writePicture(path, 14);
    const Image added = add(path);

    ThumbnailState state = NO_THUMBNAIL_HERE;
    ThumbnailHolder thumbnail;
    int32_t requestID = INVALID_ID;
    theDataManager.getThumbnail(added.imageID, state, thumbnail, requestID, false);
    EXPECT_EQ(state, THUMBNAIL_PENDING);
    EXPECT_NE(requestID, INVALID_ID);

    // Made now from the bytes read already: then served from the cache.
    FileContents contents;
    contents.ensureFileContentsValid(path);
    theDataManager.updateThumbnailFromFile(added.imageID, path, contents);
    theDataManager.getThumbnail(added.imageID, state, thumbnail, requestID, false);
    EXPECT_EQ(state, THUMBNAIL_OK);
    EXPECT_EQ(requestID, INVALID_ID);
    ASSERT_TRUE(thumbnail);
    EXPECT_GT(thumbnail->width(), 0);

    // A file that cannot be decoded is marked as failed.
    dir.writeFile("disk/broken.png", "not a picture at all");
    const Image broken = add(disk() / "broken.png");
    FileContents brokenContents;
    brokenContents.ensureFileContentsValid(disk() / "broken.png");
    theDataManager.updateThumbnailFromFile(broken.imageID, disk() / "broken.png", brokenContents);
    EXPECT_EQ(queryInt(Utils::formatted(L"SELECT create_thumbnail_failed FROM Images WHERE image_id=%d",
                                        broken.imageID)),
              1);

    // No file of the image left: missing, and no job.
    fs::remove(disk() / "broken.png");
    theDataManager.forgetDeletedFiles({{INVALID_ID, disk() / "broken.png"}});
    theDataManager.getThumbnail(broken.imageID, state, thumbnail, requestID, false);
    EXPECT_EQ(state, THUMBNAIL_MISSING_NO_FILE);
    EXPECT_EQ(requestID, INVALID_ID);
}

// A photo whose file gave no picture (cut within its header, or no picture
// at all) is answered as failed at once, without a job for the reader, for
// as long as its file stays as it is; a changed file is asked for again.
TEST_F(ImageOperations, APictureThatFailedIsNotAskedOfTheReaderAgainUntilItsFileChanges)
{
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> damage;
    };
    const Case cases[] = {
        {"truncated.png",
         [](const fs::path& path) {
             writePicture(path, 7);
             fs::resize_file(path, 20); // within its header
         }},
        {"text.jpg", [](const fs::path& path) { std::ofstream(path) << "notes"; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = disk() / c.name;
        c.damage(path);
        const Image damaged = add(path);
        ThumbnailState state = NO_THUMBNAIL_HERE;
        ThumbnailHolder thumbnail;
        int32_t requestID = INVALID_ID;
        theDataManager.getThumbnail(damaged.imageID, state, thumbnail, requestID, false);
        EXPECT_EQ(state, THUMBNAIL_PENDING) << "not tried yet";
        theDataManager.cancelThumbnailRequests({requestID});

        // Tried once (as the reader would).
        FileContents contents;
        contents.ensureFileContentsValid(path);
        theDataManager.updateThumbnailFromFile(damaged.imageID, path, contents);
        for (int again = 0; again < 3; ++again) {
            theDataManager.getThumbnail(damaged.imageID, state, thumbnail, requestID, false);
            EXPECT_EQ(state, THUMBNAIL_FAILED_INVALID_FILE);
            EXPECT_EQ(requestID, INVALID_ID) << "the reader is asked again";
        }

        // Its file mended: asked for again.
        writePicture(path, 8);
        theDataManager.getThumbnail(damaged.imageID, state, thumbnail, requestID, false);
        EXPECT_EQ(state, THUMBNAIL_PENDING);
        EXPECT_NE(requestID, INVALID_ID);
        theDataManager.cancelThumbnailRequests({requestID});
    }
}

// The watchers built over the catalogue as the program builds its own.
struct WatchersOverCatalogue {
    CatalogueForWatchers catalogue{theDataManager, theMediasManager};
    Images::ImageFilesWatcher watcher{catalogue};
    Images::ExternalChangesMonitor monitor{watcher, catalogue};

    WatchersOverCatalogue() { catalogue.setListeners(&watcher, &monitor); }
    ~WatchersOverCatalogue() { catalogue.setListeners(nullptr, nullptr); }

    bool watches(int32_t imageID, Images::ImageFilesWatcher::WatchedImage& entry)
    {
        return watcher.getWatchedImage(imageID, entry);
    }
};

TEST_F(ImageOperations, WatchersReadTheCatalogueAndFollowItsChanges)
{
    const fs::path stick = plugStick();
    const fs::path onStick = stick / "DCIM" / "été.png";
    const fs::path onDisk = disk() / "backup" / "été.png";
    const Image image1 = addWithCopy(onStick, onDisk, 10);
    writePicture(disk() / "other.png", 13);
    const Image image2 = add(disk() / "other.png");

    {
        WatchersOverCatalogue watchers;
        watchers.watcher.watch(image1.imageID);
        watchers.monitor.addImage(image2.imageID);
        Images::ImageFilesWatcher::WatchedImage entry;
        ASSERT_TRUE(watchers.watches(image1.imageID, entry));
        EXPECT_EQ(entry.activeFilePath, onStick);
        EXPECT_EQ(entry.activeFileID, image1.activeFileID);
        EXPECT_EQ(entry.fileSize, int64_t(fs::file_size(onStick)));
        EXPECT_TRUE(entry.isWatched);
        EXPECT_EQ(watchers.catalogue.getFileMediaID(INVALID_ID), 0);
        EXPECT_FALSE(watchers.catalogue.isMediaConnected(12345));

        // The stick's files go: the image moves to its file on the disk.
        Media media;
        ASSERT_TRUE(theMediasManager.getMediaByRootPath(Utils::pathToText(stick) + L"/", media));
        theDataManager.deleteMediaFiles(media.mediaID);
        ASSERT_TRUE(watchers.watches(image1.imageID, entry));
        EXPECT_EQ(entry.activeFilePath, onDisk);
        EXPECT_EQ(entry.activeFileID, image(image1.imageID).activeFileID);

        // A deleted image leaves the watcher and the monitor.
        ASSERT_EQ(watchers.monitor.getWatchList().count(image2.imageID), 1u);
        theDataManager.deleteImage(image2.imageID);
        EXPECT_FALSE(watchers.watches(image2.imageID, entry));
        EXPECT_EQ(watchers.monitor.getWatchList().count(image2.imageID), 0u);
    }
    // Gone watchers hear nothing more.
    theDataManager.deleteImage(image1.imageID);
}

// While the views hear that an image lost its active file (the program
// deleted it), they ask for the image's file again, as image mode and the
// slideshow do to show it, and the folder watcher's news of the deletion
// comes in: the file's record goes once, and nobody fails.
class ReloadingView : public DataManager::DataManagerObserver {
public:
    explicit ReloadingView(Images::ImageFilesWatcher& watcher) : watcher(watcher) { theDataManager.addObserver(this); }
    ~ReloadingView() { theDataManager.removeObserver(this); }
    void onImageUpdated(const Image& image) override
    {
        try {
            watcher.onFileChanged(deletedPath, 0, 0);
            fs::path file;
            bitmaps.fetchImageFile(image.imageID, false, file);
        } catch (const Utils::Exceptions::SLException& e) {
            failures.push_back(e.getFullDescription());
        }
    }
    Images::ImageFilesWatcher& watcher;
    CatalogueForBitmaps bitmaps{theDataManager};
    fs::path deletedPath;
    std::vector<tstring> failures;
};

TEST_F(ImageOperations, AFileTheProgramDeletedIsDroppedOnceWhateverTheViewsAskMeanwhile)
{
    struct Case {
        const char* name;
        bool withCopy; // the image has another file to turn to
        bool throughTheWatcher; // the catalogue hears of it from the refresh, not from the deleter
    } cases[] = {{"its only file", false, false},
                 {"a file with a copy", true, false},
                 {"its only file, found missing", false, true},
                 {"a file with a copy, found missing", true, true}};
    int seed = 20;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path photo = disk() / (std::string(c.name) + ".png");
        const fs::path copy = disk() / "copies" / (std::string(c.name) + ".png");
        Image added;
        if (c.withCopy) {
            added = addWithCopy(photo, copy, seed++);
        } else {
            writePicture(photo, seed++);
            added = add(photo);
        }
        const int32_t activeFile = image(added.imageID).activeFileID;
        WatchersOverCatalogue watchers;
        watchers.watcher.watch(added.imageID);
        ReloadingView view(watchers.watcher);
        view.deletedPath = photo;

        fs::remove(photo);
        if (c.throughTheWatcher)
            theDataManager.refreshImage(added.imageID);
        else
            theDataManager.forgetDeletedFiles({{activeFile, {}}});

        EXPECT_EQ(view.failures, std::vector<tstring>{});
        EXPECT_FALSE(theFilesManager.fileExists(activeFile));
        EXPECT_EQ(count(L"Files", Utils::formatted(L"file_id=%d", activeFile)), 0);
        const Image after = image(added.imageID);
        if (c.withCopy) {
            ASSERT_NE(after.activeFileID, INVALID_ID);
            EXPECT_EQ(after.getActiveFile().getFullPath(), copy);
        } else {
            EXPECT_EQ(after.activeFileID, INVALID_ID);
        }
        watchers.watcher.unwatch(added.imageID);
    }
}

// Records the thumbnails that reach the views.
class ThumbnailNotices : public DataManager::DataManagerObserver {
public:
    ThumbnailNotices() { theDataManager.addObserver(this); }
    ~ThumbnailNotices() { theDataManager.removeObserver(this); }
    void onImageChanged(const Image& image, const std::vector<DataManager::ImgInstInfo>&,
                        ThumbnailState state, const QImage* thumbnail,
                        const std::vector<int32_t>*) override
    {
        states[image.imageID] = state;
        hadBitmap[image.imageID] = thumbnail && !thumbnail->isNull();
    }
    std::map<int32_t, ThumbnailState> states;
    std::map<int32_t, bool> hadBitmap;
};

TEST_F(ImageOperations, PendingThumbnailRequestsAreServedByTheCatalogue)
{
    const fs::path cachedPath = disk() / "cached.png";
    writePicture(cachedPath, 11);
    const Image cached = add(cachedPath);
    FileContents contents;
    contents.ensureFileContentsValid(cachedPath);
    theDataManager.updateThumbnailFromFile(cached.imageID, cachedPath, contents);
    writePicture(disk() / "notyet.png", 12);
    const Image notYet = add(disk() / "notyet.png");

    ThumbnailNotices notices;
    int drawer = 0;
    auto* anyDrawer = reinterpret_cast<BaseImageDrawer*>(&drawer);
    Thumbnails::thePendingFileImages.requestImage(cached.imageID, anyDrawer);
    Thumbnails::thePendingFileImages.requestImage(notYet.imageID, anyDrawer);
    Thumbnails::thePendingFileImages.requestImage(987654, anyDrawer);
    EXPECT_FALSE(Thumbnails::thePendingFileImages.processRequests(10));

    // The cached one is told at once; the other waits for its job.
    EXPECT_EQ(notices.states[cached.imageID], THUMBNAIL_OK);
    EXPECT_TRUE(notices.hadBitmap[cached.imageID]);
    EXPECT_EQ(notices.states.count(notYet.imageID), 0u);
    EXPECT_EQ(notices.states.count(987654), 0u);

    // With the database closed the requests wait.
    theDataManager.shutdown();
    Thumbnails::thePendingFileImages.requestImage(cached.imageID, anyDrawer);
    EXPECT_TRUE(Thumbnails::thePendingFileImages.processRequests(10));
    Thumbnails::thePendingFileImages.cancelImageRequest(cached.imageID, anyDrawer);
}

// A folder from an old system: the names that are UTF-8 are catalogued, the
// one that is not is refused with a message naming its folder, and nothing
// is recorded under a replaced name.
TEST_F(ImageOperations, AFileNameThatIsNotUtf8IsRefusedNamingItsFolder)
{
    const fs::path folder = disk() / "Archive";
    writePicture(folder / "\xc3\xa9t\xc3\xa9.png", 1);
    writePicture(folder / "plain.png", 2);
    // Qt takes names as text: these are made under a text name, then renamed.
    writePicture(folder / "made3.png", 3);
    writePicture(folder / "made4.png", 4);
    fs::rename(folder / "made3.png", folder / "caf\xe9.png");
    fs::rename(folder / "made4.png", folder / "caf\xe8.png");
    std::vector<tstring> refusals;
    for (const auto& entry : fs::directory_iterator(folder)) {
        FileContents contents;
        try {
            theDataManager.attachFileToImage(entry.path(), INVALID_ID, contents, false, true);
        } catch (const Utils::Exceptions::AppErrorException& e) {
            refusals.push_back(e.getMessage());
        }
    }
    ASSERT_EQ(refusals.size(), 2u);
    for (const tstring& message : refusals)
        EXPECT_NE(message.find(L"\"" + Utils::pathToText(folder) + L"\""), tstring::npos) << Utils::toUtf8(message);
    EXPECT_EQ(count(L"Files"), 2);
    EXPECT_EQ(count(L"Files", L"instr(file_path, char(65533)) > 0"), 0);
    // Neither is taken for the other, nor for a catalogued file.
    EXPECT_EQ(identify(folder / "caf\xe9.png").curFileID, INVALID_ID);
    EXPECT_EQ(theDataManager.getFileByPath(folder / "caf\xe8.png"), INVALID_ID);
    Image image;
    FileContents contents;
    EXPECT_THROW(theDataManager.addImageFromFile(folder / "caf\xe9.png", Utils::Buffer(), image, contents),
                 Utils::Exceptions::AppErrorException);
    EXPECT_EQ(count(L"Images"), 2);
}

// What the requesters of thumbnails hear, with the request ids.
struct ThumbnailAnswers : DataManager::DataManagerObserver {
    ThumbnailAnswers() { theDataManager.addObserver(this); }
    ~ThumbnailAnswers() { theDataManager.removeObserver(this); }
    void onImageChanged(const Image& image, const std::vector<DataManager::ImgInstInfo>&, ThumbnailState state,
                        const QImage* thumbnail, const std::vector<int32_t>* requestIDs) override
    {
        if (requestIDs)
            for (int32_t id : *requestIDs)
                answers[id] = {image.imageID, state, thumbnail != nullptr};
    }
    struct Answer {
        int32_t imageID;
        ThumbnailState state;
        bool withThumbnail;
    };
    std::map<int32_t, Answer> answers;
};

// A finished job as the reader thread hands it over: the file's bytes, their
// signature and the thumbnail made from them.
std::unique_ptr<Thumbnails::GetThumbnailJob> readerResult(const fs::path& path, int32_t imageID, int32_t requestID)
{
    auto job = Testing::readerJobOf(&theDataManager, path, imageID, requestID);
    Utils::Buffer copy = job->fileContents;
    bool valid = true;
    job->thumbnailState = Thumbnails::ThumbnailsReader::createThumbnail(path, copy, valid, job->thumbnailFileData)
                              ? THUMBNAIL_OK
                              : THUMBNAIL_FAILED_INVALID_FILE;
    return job;
}

// The user-interface thread catalogues a file of a file list from what the
// reader read: the file is not read or hashed again (bytes swapped in
// afterwards, with the same size and time, are never seen).
TEST_F(ImageOperations, AFinishedFileJobIsCataloguedFromTheReadersBytes)
{
    ThumbnailAnswers answers;
    const fs::path path = disk() / "List" / "new.png";
    writePicture(path, 5);
    const std::string readBytes = Testing::readWholeFile(path);
    auto job = readerResult(path, INVALID_ID, 41);

    std::string swapped = readBytes;
    swapped[swapped.size() / 2] ^= 0x55;
    const int64_t time = Utils::getRawFileModifiedTime(path);
    dir.writeFile("disk/List/new.png", swapped);
    Utils::setRawFileModifiedTime(path, time);

    theDataManager.OnJobCompleted(std::move(job));
    ASSERT_EQ(answers.answers.count(41), 1u);
    EXPECT_EQ(answers.answers[41].state, THUMBNAIL_OK);
    EXPECT_TRUE(answers.answers[41].withThumbnail);
    const int32_t fileID = theDataManager.getFileByPath(path);
    ASSERT_NE(fileID, INVALID_ID);
    const Image added = image(answers.answers[41].imageID);
    EXPECT_EQ(added.getCurrentRevision().fileSig, FileSig::ofBytes(readBytes.data(), readBytes.size()).bytes);
}

// A file shown in a folder list that lies in a disc saved as a folder (the
// list of a folder disc, or of a folder inside one) is the disc's: it is not
// catalogued as a file of the disk that holds the folder. A file beside the
// disc is.
TEST_F(ImageOperations, AFinishedFileJobInsideAFolderDiscIsNotCatalogued)
{
    ThumbnailAnswers answers;
    dir.writeFile("disk/Backups/Photos/Simulated Drive Info.txt", "a disc's description");
    const struct {
        fs::path path;
        bool catalogued;
    } cases[] = {
        {disk() / "Backups" / "Photos" / "Albums" / "Trip" / "beach.png", false},
        {disk() / "Backups" / "Photos" / "top.png", false},
        {disk() / "Backups" / "beside.png", true},
    };
    int32_t requestID = 60;
    for (const auto& c : cases) {
        writePicture(c.path, 7);
        theDataManager.OnJobCompleted(readerResult(c.path, INVALID_ID, ++requestID));
        ASSERT_EQ(answers.answers.count(requestID), 1u) << c.path;
        EXPECT_EQ(theDataManager.getFileByPath(c.path) != INVALID_ID, c.catalogued) << c.path;
        EXPECT_EQ(answers.answers[requestID].imageID != INVALID_ID, c.catalogued) << c.path;
        if (!c.catalogued) {
            EXPECT_EQ(answers.answers[requestID].state, THUMBNAIL_FAILED_NOT_PERMITTED) << c.path;
        }
    }
    EXPECT_EQ(count(L"Images"), 1);
}

// The reader's thumbnail of a new file goes to the requesters at once and to
// the cache through its writer: whoever asks the cache next finds it there,
// with no second job.
TEST_F(ImageOperations, AFinishedFileJobsThumbnailIsStoredAndFoundAtOnce)
{
    ThumbnailAnswers answers;
    const fs::path path = disk() / "List" / "stored.png";
    writePicture(path, 6);
    auto job = readerResult(path, INVALID_ID, 43);
    ASSERT_EQ(job->thumbnailState, THUMBNAIL_OK);
    auto bitmap = std::make_unique<QImage>();
    ASSERT_TRUE(bitmap->loadFromData(job->thumbnailFileData.data(), int(job->thumbnailFileData.length())));
    const QSize made = bitmap->size();
    job->thumbnailBitmap = std::move(bitmap);

    theDataManager.OnJobCompleted(std::move(job));
    ASSERT_EQ(answers.answers.count(43), 1u);
    EXPECT_EQ(answers.answers[43].state, THUMBNAIL_OK);
    EXPECT_TRUE(answers.answers[43].withThumbnail);
    const int32_t imageID = answers.answers[43].imageID;
    ASSERT_NE(imageID, INVALID_ID);

    ThumbnailState state = NO_THUMBNAIL_HERE;
    ThumbnailHolder thumbnail;
    int32_t requestID = INVALID_ID;
    theDataManager.getThumbnail(imageID, state, thumbnail, requestID, false);
    EXPECT_EQ(state, THUMBNAIL_OK);
    EXPECT_EQ(requestID, INVALID_ID);
    ASSERT_TRUE(thumbnail);
    EXPECT_EQ(thumbnail->size(), made);
    EXPECT_EQ(queryInt(Utils::formatted(L"SELECT create_thumbnail_failed FROM Images WHERE image_id=%d", imageID)),
              0);
}

// A write that fails while a finished job is stored (a full disk) is logged;
// the requesters are answered and the catalogue stays as stored.
TEST_F(ImageOperations, AFinishedJobWhoseWriteFailsStillAnswersItsRequests)
{
    ThumbnailAnswers answers;
    const fs::path path = disk() / "broken.png";
    dir.writeFile("disk/broken.png", "not a picture");
    const Image broken = add(path);
    auto job = readerResult(path, broken.imageID, 42);
    ASSERT_EQ(job->thumbnailState, THUMBNAIL_FAILED_INVALID_FILE);
    job->foundImageID = broken.imageID;
    job->foundRevisionID = broken.getCurrentRevision().revisionID;

    DataManager::getConnection()->setCommitFaultHook([] { return 1; });
    EXPECT_NO_THROW(theDataManager.OnJobCompleted(std::move(job)));
    DataManager::getConnection()->setCommitFaultHook(nullptr);
    ASSERT_EQ(answers.answers.count(42), 1u);
    EXPECT_EQ(answers.answers[42].state, THUMBNAIL_FAILED_INVALID_FILE);
    EXPECT_EQ(queryInt(Utils::formatted(L"SELECT create_thumbnail_failed FROM Images WHERE image_id=%d",
                                        broken.imageID)),
              0);
}

} // namespace
