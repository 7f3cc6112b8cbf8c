// Catalogue changes held back for a disc: queued while its contents are
// staged, applied once it is burned and its medium known, and kept queued
// when the catalogue refuses them.
#include "Data/DelayedDBChanges.h"

#include "Data/DataManager.h"
#include "Data/FileContents.h"
#include "Data/FilesManager.h"
#include "Data/Image.h"
#include "Data/Media.h"
#include "Data/MediasManager.h"
#include "Data/Revision.h"
#include "Data/RevisionFile.h"
#include "Data/RevisionsManager.h"
#include "Data/SimulatedDrive.h"
#include "Thumbnails/ThumbnailsCache.h"
#include "DataTestSupport.h"
#include "Utils/Buffer.h"
#include "Utils/FileUtils.h"

#include <QBuffer>
#include <QColor>
#include <QImage>

#include <string>

namespace {

namespace fs = std::filesystem;
using namespace Data;

// A catalogue on the fixed disk "disk" of the test, with a simulated
// burner in "disk/Burner" whose disc is known once written.
class DelayedChanges : public Testing::AlbumDatabaseTest {
protected:
    // The base class must run first, since it resets the fakes and points the catalogue at this
    // test's folder. The disk is created and mounted before init, so the catalogue opens with that
    // volume already in place.
    void SetUp() override
    {
        AlbumDatabaseTest::SetUp();
        fs::create_directories(dir / "disk");
        volumes.mount(disk().string(), "ext4", "/dev/sda2", "8:2");
        volumes.uuid("3f1c2e4a-5b6d-4e7f-8a9b-0c1d2e3f4a5b", "sda2");
        theDataManager.init(1);
    }

    fs::path disk() const { return dir / "disk"; }
    fs::path burner() const { return disk() / "Burner"; }
    // Ends in a slash because that is the form in which volume roots are written and looked up
    // here.
    tstring burnerRoot() const { return Utils::pathToText(burner()) + L"/"; }

    // A failed lookup is reported but does not stop the test, so the id then comes from a default
    // Media.
    int32_t fixedDiskID()
    {
        Media media;
        EXPECT_TRUE(theMediasManager.getMediaByRootPath(Utils::pathToText(disk()) + L"/", media));
        return media.mediaID;
    }

    // The bytes of a small PNG picture whose pixels depend on the seed.
    static std::string picture(int seed)
    {
        // Widths run from 16 to 22 and repeat after seven seeds: seed 2 gives 18, seed 7 gives 16
        // and seed 8 gives 17. Tests rely on this to tell pictures apart and to predict a stored
        // width.
        QImage image(16 + seed % 7, 12, QImage::Format_RGB32);
        image.fill(QColor(seed * 37 % 256, seed * 91 % 256, seed * 13 % 256));
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        EXPECT_TRUE(image.save(&buffer, "PNG"));
        return bytes.toStdString();
    }

    static FileContents contentsOf(const std::string& bytes)
    {
        FileContents contents;
        contents.fileContents.resize(bytes.size());
        std::copy(bytes.begin(), bytes.end(), contents.fileContents.data());
        // Filling the buffer does not mark it as usable; the flag is set by hand.
        contents.fileContentsIsValid = true;
        return contents;
    }

    // An image catalogued on the fixed disk.
    Image catalogue(const std::string& relativePath, int seed)
    {
        // The file has to exist under the mounted disk before it is added, because it is
        // catalogued from its path. The contents that come back are dropped; callers need only the
        // Image.
        const fs::path path = dir.writeFile("disk/" + relativePath, picture(seed));
        Image image;
        FileContents contents;
        theDataManager.addImageFromFile(path, Utils::Buffer(), image, contents);
        return image;
    }

    // Writes the staged files to the disc and detects it: its medium id.
    int32_t burn(const std::vector<std::pair<std::string, std::string>>& files)
    {
        for (const auto& [relativePath, bytes] : files)
            dir.writeFile(fs::path("disk/Burner") / relativePath, bytes);
        // The description file is what makes the folder a disc, so it must be there before
        // detectMedia is asked. The burned files are already in the folder by then.
        insertDisc();
        const int32_t mediaID = theMediasManager.detectMedia(burnerRoot());
        EXPECT_NE(mediaID, INVALID_ID);
        return mediaID;
    }
    void insertDisc()
    {
        // The text is the same on every call, serial number included. That is how a disc put back
        // after ejectDisc can be recognised as the medium it was before.
        const tstring info = SimulatedDrive::formatInfo(SimulatedDrive::TYPE_CD_R, 700ull << 20, 16,
                                                        L"Backup", 0x5E5E0001u);
        dir.writeFile("disk/Burner/Simulated Drive Info.txt", Utils::toUtf8(info));
    }
    void ejectDisc()
    {
        // Only the description goes; the burned files stay in the folder. Without it the folder no
        // longer counts as a medium, and insertDisc alone brings the disc back.
        fs::remove(burner() / "Simulated Drive Info.txt");
        EXPECT_EQ(theMediasManager.detectMedia(burnerRoot()), INVALID_ID);
    }

    // The catalogued file of the medium at that path, in memory; its row
    // must say the same.
    RevisionFile storedFile(int32_t mediaID, const tstring& path)
    {
        // Compares two views of one fact: what theFilesManager holds in memory and what the Files
        // table holds. When memory knows no such file, the table must have no row either, and the
        // caller gets a default RevisionFile to test against INVALID_ID. The path is pasted into
        // the SQL as it is, so it must not contain a single quote.
        RevisionFile file;
        const int32_t fileID = theFilesManager.findFile(mediaID, path);
        if (fileID == INVALID_ID) {
            EXPECT_EQ(count(L"Files", Utils::formatted(L"media_id=%d AND file_path='%s'", mediaID, path)), 0);
            return file;
        }
        theFilesManager.getFile(fileID, file);
        const auto rows = Testing::queryRows(
            db(), Utils::formatted(L"SELECT revision_id, media_id, file_path, time_modified, fixed_timestamp "
                                   L"FROM Files WHERE file_id=%d",
                                   fileID));
        // queryRows turns numbers into decimal text, hence the to_wstring calls. Comparing the
        // whole result also demands exactly one row for the file id.
        EXPECT_EQ(rows, (std::vector<std::vector<tstring>>{
                            {std::to_wstring(file.revisionID), std::to_wstring(file.mediaID), file.path,
                             std::to_wstring(file.timeModified), std::to_wstring(file.fixedTimestamp)}}));
        return file;
    }

    // The default condition 1 is true for every row, so leaving it out counts the whole table.
    int64_t count(const wchar_t* table, const tstring& where = L"1")
    {
        return queryInt(Utils::formatted(L"SELECT COUNT(*) FROM %s WHERE %s", table, where));
    }
    // The column may be any SQL expression, such as length(image_origin). A missing row or a NULL
    // comes back as -1, so neither can be mistaken for a flag that is 0.
    int64_t imageColumn(const wchar_t* column, int32_t imageID)
    {
        return queryInt(Utils::formatted(L"SELECT %s FROM Images WHERE image_id=%d", column, imageID));
    }

    // GoogleTest builds a new fixture object for each test, so the queue starts empty and its keys
    // start at 1.
    DelayedDBChanges changes;
};

TEST_F(DelayedChanges, QueuedForADiscAndCataloguedOnceItIsBurned)
{
    const Image kept = catalogue("Photos/\u00e9t\u00e9.png", 1);
    const Revision keptRevision = kept.getCurrentRevision();
    Utils::Buffer origin;
    std::vector<Revision> revisions;
    theRevisionsManager.getImageRevisions(kept.imageID, revisions);
    // The origin names the kept image and its current revision. It is queued with the exported
    // copy and should come back as a blob of the same length.
    DataManager::makeImageOrigin(origin, kept.imageID, keptRevision.revisionID, revisions);

    // An exported copy, a backed-up file of the kept image, another copy;
    // the keys come from one counter.
    const std::string exported = picture(2);
    const std::string plain = picture(3);
    FileContents exportedContents = contentsOf(exported);
    FileContents plainContents = contentsOf(plain);
    EXPECT_TRUE(changes.empty());
    // The last argument decides about the thumbnail: true here, false for the plain copy. The
    // create_thumbnail_failed columns checked further down show the difference, 0 against 1.
    EXPECT_EQ(changes.addImage(origin, exportedContents, L"Export/\u00e9t\u00e9.png", 100, 100, true), 1);
    EXPECT_EQ(changes.addFile(keptRevision.revisionID, L"Backup/Photos/\u00e9t\u00e9.png", 200, 200), 2);
    EXPECT_EQ(changes.addImage(Utils::Buffer(), plainContents, L"Export/plain.png", 300, 300, false), 3);
    EXPECT_FALSE(changes.empty());
    // Queueing leaves the tables alone: the one image and one file are those of the kept picture.
    EXPECT_EQ(count(L"Images"), 1);
    EXPECT_EQ(count(L"Files"), 1);

    // The burner gave the files other times.
    changes.updateImageTime(1, 111, 112);
    changes.updateFileTime(2, 200, 200);
    // The second update of key 2 replaces the first, so the row should end with 201 and 202. The
    // call before it passes the values already queued, which must be accepted too.
    changes.updateFileTime(2, 201, 202);
    const tstring backupName = L"Backup/Photos/\u00e9t\u00e9.png";
    // The backup gets the bytes of the kept image's own file, while the two exports get the bytes
    // that were queued.
    const int32_t disc = burn({{"Export/\u00e9t\u00e9.png", exported},
                               {"Export/plain.png", plain},
                               {"Backup/Photos/\u00e9t\u00e9.png", Testing::readWholeFile(
                                                                       kept.getActiveFile().getFullPath())}});
    // Being read-only is what lets the queued file entry through: apply refuses such entries for a
    // writeable medium.
    EXPECT_FALSE(theMediasManager.isMediaWriteable(disc));

    // Applied while the disc is out of the drive: only records change.
    ejectDisc();
    changes.apply(disc);
    EXPECT_TRUE(changes.empty());

    const RevisionFile exportedFile = storedFile(disc, L"Export/\u00e9t\u00e9.png");
    ASSERT_NE(exportedFile.fileID, INVALID_ID);
    EXPECT_EQ(exportedFile.timeModified, 111);
    EXPECT_EQ(exportedFile.fixedTimestamp, 112);
    Revision exportedRevision;
    theRevisionsManager.getRevision(exportedFile.revisionID, exportedRevision);
    EXPECT_EQ(exportedRevision.fileSize, int32_t(exported.size()));
    // Size and signature must match the queued bytes, although the disc could not be read during
    // apply.
    EXPECT_EQ(exportedRevision.fileSig, FileSig::ofBytes(exported.data(), exported.size()).bytes);
    // Seed 2 gives a width of 16 + 2 % 7 = 18.
    EXPECT_EQ(exportedRevision.width, 18);
    Image exportedImage;
    ASSERT_TRUE(theDataManager.getImage(exportedRevision.imageID, exportedImage));
    // The origin only records where the copy came from. The copy becomes an image of its own, not
    // another revision of the kept one.
    EXPECT_NE(exportedImage.imageID, kept.imageID);
    // A file on a disc is nobody's active file.
    EXPECT_EQ(exportedImage.activeFileID, INVALID_ID);
    EXPECT_EQ(exportedImage.lastFilename, L"\u00e9t\u00e9.png");
    EXPECT_EQ(imageColumn(L"create_thumbnail_failed", exportedImage.imageID), 0);
    EXPECT_EQ(imageColumn(L"length(image_origin)", exportedImage.imageID), int64_t(origin.length()));
    // Its thumbnail was made from the bytes when queued: the disc is out.
    theDataManager.waitForThumbnailWrites();
    ThumbnailHolder thumbnail;
    theDataManager.getThumbnailsCache().readThumbnail(exportedImage.imageID, exportedRevision.revisionID, thumbnail);
    ASSERT_TRUE(thumbnail);
    // The picture is only 18 by 12 pixels, and its thumbnail keeps that size instead of being
    // enlarged.
    EXPECT_EQ(thumbnail->size(), QImage::fromData(QByteArray::fromStdString(exported)).size());

    const RevisionFile plainFile = storedFile(disc, L"Export/plain.png");
    ASSERT_NE(plainFile.fileID, INVALID_ID);
    const int32_t plainImageID = theRevisionsManager.getImageOfRevision(plainFile.revisionID);
    EXPECT_EQ(imageColumn(L"create_thumbnail_failed", plainImageID), 1);
    // An empty origin buffer is stored as NULL, not as a blob of length zero.
    EXPECT_EQ(imageColumn(L"image_origin IS NULL", plainImageID), 1);

    // The backup copy is one more file of the kept revision.
    const RevisionFile backupFile = storedFile(disc, backupName);
    EXPECT_EQ(backupFile.revisionID, keptRevision.revisionID);
    EXPECT_EQ(backupFile.timeModified, 201);
    EXPECT_EQ(backupFile.fixedTimestamp, 202);
    std::vector<RevisionFile> keptFiles;
    theFilesManager.getRevisionFiles(keptRevision.revisionID, keptFiles);
    // One file on the fixed disk and one on the disc, both of the same revision.
    EXPECT_EQ(keptFiles.size(), 2u);
    // The kept image and the two queued by addImage; addFile adds no image.
    EXPECT_EQ(count(L"Images"), 3);

    // Back in the drive, the catalogued files are there to be read.
    insertDisc();
    EXPECT_EQ(theMediasManager.detectMedia(burnerRoot()), disc);
    // These objects were filled while the disc was out, so isConnected has to answer from the
    // present state of the medium and not from the moment they were read.
    for (const RevisionFile& file : {exportedFile, plainFile, backupFile}) {
        EXPECT_TRUE(file.isConnected()) << file.path;
        EXPECT_TRUE(fs::exists(file.getFullPath())) << file.path;
    }

    // The counter goes on after an apply.
    EXPECT_EQ(changes.addFile(keptRevision.revisionID, L"Backup/again.png", 1, 1), 4);
}

TEST_F(DelayedChanges, FilesGoOnlyToADiscAndUnknownKeysAreRefused)
{
    const Image kept = catalogue("Photos/kept.png", 4);
    const std::string bytes = picture(5);
    FileContents contents = contentsOf(bytes);
    changes.addImage(Utils::Buffer(), contents, L"Copies/copy.png", 10, 10, false);
    const int32_t fileKey =
        changes.addFile(kept.getCurrentRevision().revisionID, L"Copies/kept.png", 20, 20);

    // Images and files share one counter but not their update calls. The file's key is refused for
    // an image, key 1 belongs to the image and is refused for a file, and 99 was never handed out.
    EXPECT_THROW(changes.updateImageTime(fileKey, 1, 1), Utils::Exceptions::AssertException);
    EXPECT_THROW(changes.updateFileTime(1, 1, 1), Utils::Exceptions::AssertException);
    EXPECT_THROW(changes.updateFileTime(99, 1, 1), Utils::Exceptions::AssertException);

    // A file for a writeable disk is refused before anything is stored.
    const int32_t fixed = fixedDiskID();
    // The image has the lower key and could have been stored first. The count of one image below
    // shows that the whole queue is checked before the first insert.
    EXPECT_THROW(changes.apply(fixed), Utils::Exceptions::AssertException);
    EXPECT_FALSE(changes.empty());
    EXPECT_EQ(count(L"Images"), 1);

    // Images alone may go anywhere: on a writeable disk the file is active.
    DelayedDBChanges imagesOnly;
    FileContents again = contentsOf(bytes);
    imagesOnly.addImage(Utils::Buffer(), again, L"Copies/copy.png", 10, 10, false);
    // The queued path is relative to the root of the medium, so the file is placed at the same
    // path below the disk before apply catalogues it.
    dir.writeFile("disk/Copies/copy.png", bytes);
    imagesOnly.apply(fixed);
    EXPECT_TRUE(imagesOnly.empty());
    const RevisionFile copy = storedFile(fixed, L"Copies/copy.png");
    ASSERT_NE(copy.fileID, INVALID_ID);
    Image copyImage;
    ASSERT_TRUE(theDataManager.getImage(theRevisionsManager.getImageOfRevision(copy.revisionID), copyImage));
    EXPECT_EQ(copyImage.activeFileID, copy.fileID);
    EXPECT_EQ(imageColumn(L"active_file_id", copyImage.imageID), copy.fileID);
}

// Where the catalogue refuses a row: a trigger that fails it.
struct RefusedRow {
    const char* name;
    // The part of the statement after the trigger's name; the test puts CREATE TRIGGER refuse in
    // front of it.
    const char* trigger;
    int numStored; // of the queued entries, in key order
};

class DelayedChangesFailing : public DelayedChanges, public testing::WithParamInterface<RefusedRow> {};

TEST_P(DelayedChangesFailing, KeepWhatWasStoredAndQueueTheRest)
{
    const Image kept = catalogue("Photos/kept.png", 6);
    const int32_t keptRevisionID = kept.getCurrentRevision().revisionID;
    const std::string first = picture(7);
    const std::string second = picture(8);
    FileContents firstContents = contentsOf(first);
    FileContents secondContents = contentsOf(second);
    changes.addImage(Utils::Buffer(), firstContents, L"Export/first.png", 1, 1, false);
    changes.addImage(Utils::Buffer(), secondContents, L"Export/second.png", 2, 2, false);
    changes.addFile(keptRevisionID, L"Backup/one.png", 3, 3);
    changes.addFile(keptRevisionID, L"Backup/two.png", 4, 4);
    // Only the two images are put on the disc. The backup entries have no file there, yet their
    // rows are expected, since apply changes records only.
    const int32_t disc = burn({{"Export/first.png", first}, {"Export/second.png", second}});

    // Created after the kept picture is catalogued, so that only the inserts made by apply can
    // meet it.
    exec(std::string("CREATE TRIGGER refuse ") + GetParam().trigger);
    int steps = 0;
    EXPECT_THROW(changes.apply(disc, nullptr, [&] { ++steps; }), Utils::Exceptions::COMException);
    // With the refusal at Backup/two.png, the two images and Backup/one.png are stored before the
    // exception, which makes three steps. The refused entry must not be counted.
    EXPECT_EQ(steps, GetParam().numStored) << "a step for each entry stored";
    EXPECT_FALSE(changes.empty());

    const std::vector<tstring> queued = {L"Export/first.png", L"Export/second.png", L"Backup/one.png",
                                         L"Backup/two.png"};
    const std::vector<std::string> bytes = {first, second};
    for (int i = 0; i < int(queued.size()); ++i) {
        // Entries are applied in key order, so the stored ones are exactly those before the
        // refused index.
        const bool stored = i < GetParam().numStored;
        EXPECT_EQ(storedFile(disc, queued[i]).fileID != INVALID_ID, stored) << Utils::toUtf8(queued[i]);
        // The last two entries are files of the kept revision and have no image or signature of
        // their own to look for.
        if (i >= 2)
            continue;
        // An image that was not stored left no revision behind either.
        std::vector<Revision> found;
        const FileSig sig = FileSig::ofBytes(bytes[i].data(), bytes[i].size());
        theRevisionsManager.findRevisionsBySignature(int32_t(bytes[i].size()), sig.bytes, found);
        EXPECT_EQ(found.size(), stored ? 1u : 0u) << Utils::toUtf8(queued[i]);
        // Counts by size alone, so it depends on the kept, first and second pictures having
        // different encoded sizes.
        EXPECT_EQ(count(L"Revisions", Utils::formatted(L"file_size=%d", int32_t(bytes[i].size()))),
                  stored ? 1 : 0);
    }
    // The kept image plus the stored ones: 1 + 1 = 2 when the second image is refused, 1 + min(3,
    // 2) = 3 when the second backup file is.
    EXPECT_EQ(count(L"Images"), 1 + std::min(GetParam().numStored, 2));

    // Once the catalogue takes them, the rest is stored, each entry once.
    exec("DROP TRIGGER refuse");
    // The same queue is applied again. If the entries stored the first time had stayed in it,
    // their paths would now be found twice in Files.
    changes.apply(disc);
    EXPECT_TRUE(changes.empty());
    for (const tstring& path : queued) {
        EXPECT_NE(storedFile(disc, path).fileID, INVALID_ID) << Utils::toUtf8(path);
        EXPECT_EQ(count(L"Files", Utils::formatted(L"file_path='%s'", path)), 1) << Utils::toUtf8(path);
    }
    EXPECT_EQ(count(L"Images"), 3);
}

// The cases fail at different depths of an entry. When the Files row of the second image is
// refused, the image and revision belonging to it must not remain either, so numStored is 1 just
// as when the Images row is refused. The last case shows that a failure among the files leaves
// both images stored.
INSTANTIATE_TEST_SUITE_P(
    Refusals, DelayedChangesFailing,
    testing::Values(
        RefusedRow{"SecondImageRow",
                   "BEFORE INSERT ON Images WHEN NEW.last_filename='second.png' "
                   "BEGIN SELECT RAISE(ABORT, 'refused'); END;",
                   1},
        RefusedRow{"SecondImageFileRow",
                   "BEFORE INSERT ON Files WHEN NEW.file_path='Export/second.png' "
                   "BEGIN SELECT RAISE(ABORT, 'refused'); END;",
                   1},
        RefusedRow{"SecondBackupFileRow",
                   "BEFORE INSERT ON Files WHEN NEW.file_path='Backup/two.png' "
                   "BEGIN SELECT RAISE(ABORT, 'refused'); END;",
                   3}),
    [](const testing::TestParamInfo<RefusedRow>& info) { return std::string(info.param.name); });

} // namespace
