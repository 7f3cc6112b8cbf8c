// The catalogue's summary over a real catalogue with real picture files:
// the backup status of each kind of image history, what an empty
// catalogue shows, the images in no album, and a damaged catalogue that
// is counted instead of stopping the program.
#include "../Data/ImageCatalogueFixture.h"

#include "Data/Section.h"
#include "Data/SimulatedDrive.h"
#include "HLFeatures/DatabaseSummary.h"
#include "Images/ImageCmds/CmdRotate.h"
#include "Support/FakeProgress.h"

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;
using Testing::ImageCatalogueTest;

// Builds small catalogues of real picture files and compares the summary's numbers with what was
// put in. A test adds pictures as images, gives some a copy on one simulated disc or a place in
// one album, and then asks for the backup status of single images or for the counts of the whole
// catalogue. Disc and album are made on first use and kept in the fixture, so their number stays
// known. The tests with damaged records close the catalogue, change its tables by SQL and open it
// again before they count.
class DatabaseSummaryTest : public ImageCatalogueTest {
protected:
    void SetUp() override
    {
        ImageCatalogueTest::SetUp();
        turn.setRotation(90);
    }

    // A CD-R in a simulated drive, known to the media library.
    int32_t disc()
    {
        // Later calls give the same disc, however many copies a test makes, which is why the
        // summary is expected to count two medias: the disk and this disc.
        if (discID != Data::INVALID_ID)
            return discID;
        const fs::path root = disk() / "Disc";
        fs::create_directories(root);
        // The info text must lie in the folder before detectMedia looks at it; its CD-R type is
        // what the check for a medium that cannot be written relies on.
        dir.writeFile("disk/Disc/Simulated Drive Info.txt",
                      Utils::toUtf8(Data::SimulatedDrive::formatInfo(Data::SimulatedDrive::TYPE_CD_R, 700ull << 20, 16,
                                                                     L"Backup", 0x5E5E0001u)));
        discID = Data::theMediasManager.detectMedia(Testing::rootText(root));
        EXPECT_NE(discID, Data::INVALID_ID);
        EXPECT_FALSE(Data::theMediasManager.isMediaWriteable(discID));
        return discID;
    }
    // A copy of the file on the disc, recorded as a file of the revision.
    void copyOnDisc(const fs::path& source, int32_t revisionID)
    {
        disc();
        // The counter keeps the names on the disc apart, as "1plain.jpg" and "2base.jpg";
        // copy_file throws when its target exists.
        const fs::path copy = disk() / "Disc" / (std::to_string(++copies) + source.filename().string());
        fs::copy_file(source, copy);
        addDiscFileRecord(copy, discID, revisionID);
    }
    fs::path picture(const std::string& name) { return writePicture(disk() / name); }
    void place(int32_t imageID)
    {
        // One album serves the whole test, so with the root section the catalogue has two.
        if (album == Data::INVALID_ID)
            album = Data::theDataManager
                        .createSection(L"Album", Data::theDataManager.getRootSectionID(), Data::INVALID_ID)
                        ->getID();
        Data::theDataManager.addImageToSection(album, Data::CATEG_USED, image(imageID), Data::INVALID_ID);
    }
    static int32_t firstRevision(int32_t imageID) { return revisionIDs(imageID).front(); }

    // A version added with this command is a light one, which can be made again from the version
    // before it; one added with nullptr is heavy and needs a copy of its own.
    Images::CmdRotate turn;
    int32_t album = Data::INVALID_ID;
    int32_t discID = Data::INVALID_ID;
    int copies = 0;
};

TEST_F(DatabaseSummaryTest, EachImageHistoryHasItsBackupStatus)
{
    using Status = DatabaseSummary::BackupStatus;
    // The lambdas run in the loop below, so each image is built right before its status is read.
    // The file count takes in the records of every version: "base2.jpg", its copy on the disc and
    // "edited2.jpg" make 3.
    const struct {
        const char* name;
        std::function<int32_t()> make;
        Status status;
        uint64_t files;
    } cases[] = {
        {"a file on the hard disk only",
         [&] { return addImage({picture("hdd.jpg")}); }, DatabaseSummary::NOT_BACKED_UP, 1},
        {"the newest version's copy on a disc",
         [&] {
             const int32_t id = addImage({picture("plain.jpg")});
             copyOnDisc(disk() / "plain.jpg", firstRevision(id));
             return id;
         },
         DatabaseSummary::PLAIN_BACKUP, 2},
        {"a light newest version without a file, on a backed-up version",
         [&] {
             const int32_t id = addImage({picture("base.jpg")});
             copyOnDisc(disk() / "base.jpg", firstRevision(id));
             addRevision(id, &turn, {});
             return id;
         },
         DatabaseSummary::VERSIONED_BACKUP, 2},
        {"a light newest version with its own hard-disk file, on a backed-up version",
         [&] {
             const int32_t id = addImage({picture("base2.jpg")});
             copyOnDisc(disk() / "base2.jpg", firstRevision(id));
             addRevision(id, &turn, {picture("edited2.jpg")});
             return id;
         },
         DatabaseSummary::VERSIONED_BACKUP, 3},
        {"a heavy newest version on the hard disk only, on a backed-up version",
         [&] {
             const int32_t id = addImage({picture("base3.jpg")});
             copyOnDisc(disk() / "base3.jpg", firstRevision(id));
             addRevision(id, nullptr, {picture("heavy3.jpg")});
             return id;
         },
         DatabaseSummary::NOT_BACKED_UP, 3},
        {"a light version on a version that is not backed up",
         [&] {
             const int32_t id = addImage({picture("base4.jpg")});
             addRevision(id, &turn, {});
             return id;
         },
         DatabaseSummary::NOT_BACKED_UP, 1},
        {"an old version with a hard-disk file and no copy, the newest on a disc",
         [&] {
             const int32_t id = addImage({picture("old5.jpg")});
             const int32_t newest = addRevision(id, nullptr, {picture("new5.jpg")});
             copyOnDisc(disk() / "new5.jpg", newest);
             return id;
         },
         DatabaseSummary::NOT_BACKED_UP, 3},
    };
    // Sums up what the cases say, for comparison with the summary: 1+2+2+3+3+1+3 = 15 files, one
    // plain backup, two versioned ones and four images not backed up.
    DatabaseSummary expected;
    for (const auto& c : cases) {
        const int32_t imageID = c.make();
        place(imageID);
        uint64_t files = 0;
        EXPECT_EQ(DatabaseSummary::getBackupStatus(imageID, files), c.status) << c.name;
        EXPECT_EQ(files, c.files) << c.name;
        expected.files += c.files;
        // The conditional picks one of three counters as an lvalue, so the increment lands in
        // `expected` itself.
        ++(c.status == DatabaseSummary::PLAIN_BACKUP      ? expected.plainBackup
           : c.status == DatabaseSummary::VERSIONED_BACKUP ? expected.versionedBackup
                                                           : expected.notBackedUp);
    }
    // One image in no album counts only there.
    addImage({picture("loose.jpg")});

    DatabaseSummary summary;
    summary.computeCounts();
    EXPECT_EQ(summary.albums, 2u) << "the root section and the album";
    // The loose image is left out of this and the next counts: 7 images and not 8, 15 files and
    // not 16, 4 not backed up and not 5.
    EXPECT_EQ(summary.images, std::size(cases));
    EXPECT_EQ(summary.files, expected.files);
    EXPECT_EQ(summary.medias, 2u) << "the disk and the disc";
    EXPECT_EQ(summary.plainBackup, expected.plainBackup);
    EXPECT_EQ(summary.versionedBackup, expected.versionedBackup);
    EXPECT_EQ(summary.notBackedUp, expected.notBackedUp);
    EXPECT_EQ(summary.imagesInNoAlbum, 1u);
    EXPECT_EQ(getDatabaseSummaryCounts(), summary.notBackedUp);
}

TEST_F(DatabaseSummaryTest, AnEmptyCatalogueHasOneAlbumAndTheSizesOfItsFiles)
{
    DatabaseSummary summary;
    summary.computeCounts();
    EXPECT_EQ(summary.albums, 1u);
    // One sum checks six counts at once, since each of them has to be zero here.
    EXPECT_EQ(summary.images + summary.files + summary.plainBackup + summary.versionedBackup
                  + summary.notBackedUp + summary.imagesInNoAlbum,
              0u);
    EXPECT_EQ(summary.medias, 1u) << "the fixed disk the catalogue found";
    uint64_t expected = fs::file_size(databasePath());
    // SQLite may keep recent changes in a log beside the database. The += appends to the file name
    // itself, where /= would name a file inside a folder.
    if (fs::exists(fs::path(databasePath()) += "-wal"))
        expected += fs::file_size(fs::path(databasePath()) += "-wal");
    EXPECT_EQ(summary.databaseSize, expected) << "the catalogue with its log";
    EXPECT_GT(summary.databaseSize, 0u);
    EXPECT_EQ(getDatabaseSummaryCounts(), 0u);
}

TEST_F(DatabaseSummaryTest, AnImageWithoutVersionsIsCountedAsNotBackedUp)
{
    const int32_t damaged = addImage({picture("damaged.jpg")});
    place(damaged);
    const int32_t sound = addImage({picture("sound.jpg")});
    copyOnDisc(disk() / "sound.jpg", firstRevision(sound));
    place(sound);
    // The catalogue is closed before its file is edited from outside, and opened again afterwards
    // so that it loads the damaged records.
    Data::theDataManager.shutdown();
    Testing::DataFakes::reset();
    // The order matters: the files are found through the image's revisions, so with the revisions
    // deleted first the inner SELECT would find none and the file records would stay.
    editFile(Utils::toUtf8(Utils::formatted(
        L"UPDATE Images SET active_file_id=NULL WHERE image_id=%d;"
        L"DELETE FROM Files WHERE revision_id IN (SELECT revision_id FROM Revisions WHERE image_id=%d);"
        L"DELETE FROM Revisions WHERE image_id=%d;",
        damaged, damaged, damaged)));
    Data::theDataManager.init(1);
    Data::theMediasManager.detectMedia(Testing::rootText(disk() / "Disc"));

    // Starts at a value that is not the answer, so the zero below shows that the call set it.
    uint64_t files = 7;
    EXPECT_EQ(DatabaseSummary::getBackupStatus(damaged, files), DatabaseSummary::NOT_BACKED_UP);
    EXPECT_EQ(files, 0u);
    DatabaseSummary summary;
    ASSERT_NO_THROW(summary.computeCounts());
    // The damaged image still counts as an image, and as one not backed up; the sound one beside
    // it keeps its plain backup.
    EXPECT_EQ(summary.images, 2u);
    EXPECT_EQ(summary.notBackedUp, 1u);
    EXPECT_EQ(summary.plainBackup, 1u);
    EXPECT_EQ(getDatabaseSummaryCounts(), 1u);
}

TEST_F(DatabaseSummaryTest, CleaningRemovesAnImageWithoutVersionsThatNoAlbumHolds)
{
    const int32_t damaged = addImage({picture("damaged.jpg")});
    const int32_t kept = addImage({picture("kept.jpg")});
    place(kept);
    // This image has its version and file intact and lacks only an album, so cleaning must remove
    // it for that reason alone, beside the damaged one.
    const int32_t loose = addImage({picture("loose.jpg")});
    Data::theDataManager.shutdown();
    Testing::DataFakes::reset();
    // Files go before revisions here too, because they are looked up through them.
    editFile(Utils::toUtf8(Utils::formatted(
        L"UPDATE Images SET active_file_id=NULL WHERE image_id=%d;"
        L"DELETE FROM Files WHERE revision_id IN (SELECT revision_id FROM Revisions WHERE image_id=%d);"
        L"DELETE FROM Revisions WHERE image_id=%d;",
        damaged, damaged, damaged)));
    Data::theDataManager.init(1);

    Testing::FakeProgress progress;
    ASSERT_NO_THROW(Data::theDataManager.cleanOrphanRecords());

    std::vector<int32_t> remaining;
    Data::theDataManager.getAllImageIDs(remaining);
    EXPECT_EQ(remaining, std::vector<int32_t>{kept});
    Data::Image record;
    EXPECT_FALSE(Data::theDataManager.getImage(damaged, record));
    EXPECT_FALSE(Data::theDataManager.getImage(loose, record));
    // Asks the tables themselves, so records that had merely dropped out of the manager's list
    // would still be noticed. The one revision left is that of "kept.jpg".
    EXPECT_EQ(queryInt(L"SELECT COUNT(*) FROM Images"), 1);
    EXPECT_EQ(queryInt(L"SELECT COUNT(*) FROM Revisions"), 1);
    DatabaseSummary summary;
    summary.computeCounts();
    EXPECT_EQ(summary.imagesInNoAlbum, 0u);
    EXPECT_EQ(summary.images, 1u);
}

} // namespace
