// Export onto simulated drives (folders that play discs): the copies are
// catalogued as new images on each burned disc's medium, with the burned
// times and their thumbnails, and the run tells the truth at its end.
#include "../BurnCD/BurnTestSupport.h"
#include "../Data/ImageCatalogueFixture.h"
#include "DamagedCopy.h"
#include "MarkerThumbnail.h"
#include "NoisyPhoto.h"
#include "../Images/PictureFixtures.h"

#include "BurnCD/BurnController.h"
#include "BurnCD/CNumediaWrapper.h"
#include "BurnCD/NumediaBurner.h"
#include "Data/ImageRestorer.h"
#include "Data/Section.h"
#include "HLFeatures/Export/CExport.h"
#include "Thumbnails/ThumbnailsCache.h"
#include "Support/FakeMessageBoxes.h"
#include "Support/TempDir.h"

#include <QImage>

#include <cmath>

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;
using Testing::ImageCatalogueTest;

using namespace Testing::Answers;

class ExportToDiscs : public ImageCatalogueTest {
protected:
    void SetUp() override
    {
        ImageCatalogueTest::SetUp();
        BurnCD::CDLabelsChooser::setDateTextForTests([] { return tstring(L"5/1/2007"); });
        fs::create_directories(disk() / "Staging");
        options.destination.type = OutputDestination::DEST_DISC;
        options.burnOptions.stagingAreaDrive = Utils::pathToText(disk() / "Staging");
        trip = Data::theDataManager.createSection(L"Trip", Data::theDataManager.getRootSectionID(), Data::INVALID_ID)
                   ->getID();
        options.albums.chosenAlbums.insert(trip);
        if (Data::theDataManager.areBackgroundTasksSuspended())
            Data::theDataManager.suspendBackgroundTasks(true, false);
    }
    void TearDown() override
    {
        BurnCD::CDLabelsChooser::setDateTextForTests(nullptr);
        ImageCatalogueTest::TearDown();
    }

    void makeDrive(int32_t kilobytes)
    {
        drive = disk() / "Burner";
        fs::create_directories(drive);
        driveKilobytes = kilobytes;
        writeInfo();
        options.burnOptions.burnerInfo = std::make_shared<BurnCD::SimulatedBurnerInfo>(Utils::pathToText(drive));
        options.burnOptions.mediaLabel = L"Trip";
        options.burnOptions.mediaDescription = L"Exported Trip";
    }
    void writeInfo()
    {
        std::ofstream(drive / Data::SimulatedDrive::INFO_FILE_NAME, std::ios::binary | std::ios::trunc)
            << Utils::toUtf8(Data::SimulatedDrive::formatInfo(Data::SimulatedDrive::TYPE_CD_R,
                                                              uint64_t(driveKilobytes) * 1024, 16 * 150, L"(none)", 0));
    }
    // The burned disc goes to the shelf; a blank one goes in (or none).
    void takeDiscOut(bool insertBlank = true)
    {
        const fs::path shelf = dir / ("disc " + std::to_string(++discsTakenOut));
        fs::create_directories(shelf);
        for (const auto& entry : fs::directory_iterator(drive)) {
            if (entry.path().filename() != Data::SimulatedDrive::INFO_FILE_NAME)
                fs::rename(entry.path(), shelf / entry.path().filename());
        }
        if (insertBlank)
            writeInfo();
        else
            fs::remove(drive / Data::SimulatedDrive::INFO_FILE_NAME);
    }
    fs::path shelf(int n) const { return dir / ("disc " + std::to_string(n)); }

    // A JPEG of noise of about `kilobytes` in the album "Trip".
    int32_t noisyPhoto(const std::string& name, int kilobytes, unsigned seed)
    {
        const fs::path path = disk() / "photos" / name;
        EXPECT_TRUE(Testing::writeNoisyJpeg(path, kilobytes, seed));
        const int32_t imageID = addImage({path});
        Data::theDataManager.addImageToSection(trip, Data::CATEG_USED, image(imageID), Data::INVALID_ID);
        return imageID;
    }
    std::vector<int32_t> discMedia()
    {
        std::vector<int32_t> ids;
        std::vector<Data::Media> medias;
        Data::theMediasManager.getAllMedias(medias);
        for (const auto& media : medias) {
            if (media.driveType == 5)
                ids.push_back(media.mediaID);
        }
        return ids;
    }
    // The new image's only file.
    Data::RevisionFile fileOf(int32_t imageID)
    {
        std::vector<Data::RevisionFile> files;
        Data::theFilesManager.getRevisionFiles(Data::theRevisionsManager.getCurrentRevisionID(imageID), files);
        EXPECT_EQ(files.size(), 1u);
        return files.empty() ? Data::RevisionFile() : files[0];
    }
    bool run(CExport& exporter)
    {
        exporter.setOptions(options);
        const bool done = exporter.run();
        exported = exporter.getExportedImages();
        discs = exporter.getDiscsBurned();
        return done;
    }
    bool run()
    {
        CExport exporter;
        return run(exporter);
    }

    Testing::ScriptedBoxes scripted;
    Testing::FakeBurnDialogs burnDialogs;
    ExportOptions options;
    int32_t trip = Data::INVALID_ID;
    fs::path drive;
    int32_t driveKilobytes = 0;
    int discsTakenOut = 0;
    std::vector<int32_t> exported;
    int discs = 0;
};

TEST_F(ExportToDiscs, TwoDiscsAreCataloguedOnTheirMediaWithTheBurnedTimesAndThumbnails)
{
    const int32_t first = noisyPhoto("first.jpg", 1100, 1);
    const int32_t second = noisyPhoto("second.jpg", 1100, 2);
    makeDrive(2048);
    scripted.script.push_back({OK, [this] { takeDiscOut(); }}); // the prompt for disc 2
    CExport exporter;
    exporter.setOptions(options);
    EXPECT_GT(exporter.estimateSize(), 2 * 1000 * 1024);
    ASSERT_TRUE(run(exporter));
    EXPECT_EQ(discs, 2);
    EXPECT_EQ(progress.lines[0], L"Export completed successfully.");
    EXPECT_NE(std::find(progress.calls.begin(), progress.calls.end(), L"wait"), progress.calls.end());
    EXPECT_EQ(burnDialogs.succeeded.size(), 2u);

    // Disc 2 leaves the drive too: nothing is read from a disc from now on.
    takeDiscOut(false);
    const std::vector<int32_t> media = discMedia();
    ASSERT_EQ(media.size(), 2u);
    ASSERT_EQ(exported.size(), 2u);
    const int32_t sources[] = {first, second};
    const char* names[] = {"first.jpg", "second.jpg"};
    Data::theDataManager.waitForThumbnailWrites();
    for (size_t i = 0; i < 2; ++i) {
        const fs::path onDisc = Data::ImageRestorer::getSectionsFolderPath(sources[i]) / names[i];
        const fs::path burned = shelf(int(i) + 1) / onDisc;
        EXPECT_EQ(Testing::readWholeFile(burned), Testing::readWholeFile(disk() / "photos" / names[i]));
        const Data::RevisionFile file = fileOf(exported[i]);
        EXPECT_EQ(file.mediaID, media[i]);
        EXPECT_EQ(file.path, Utils::pathToText(onDisc));
        int64_t burnedTime = 0;
        ASSERT_TRUE(Utils::getFileSizeAndTime(burned, nullptr, &burnedTime, nullptr));
        EXPECT_EQ(file.timeModified, burnedTime);
        Data::Media disc;
        Data::theMediasManager.getMedia(media[i], disc);
        EXPECT_EQ(disc.description, L"Exported Trip");
        // The thumbnail was made from the copy's bytes before the disc was
        // burned; the disc is not in the drive now.
        ThumbnailHolder thumbnail;
        Data::theDataManager.getThumbnailsCache().readThumbnail(
            exported[i], Data::theRevisionsManager.getCurrentRevisionID(exported[i]), thumbnail);
        ASSERT_TRUE(thumbnail) << names[i];
        EXPECT_FALSE(thumbnail->isNull());
        EXPECT_EQ(queryInt(Utils::formatted(L"SELECT create_thumbnail_failed FROM Images WHERE image_id=%d",
                                            exported[i])),
                  0);
        // The origin names the exported image.
        EXPECT_EQ(queryInt(Utils::formatted(L"SELECT length(image_origin) > 0 FROM Images WHERE image_id=%d",
                                            exported[i])),
                  1);
    }
}

TEST_F(ExportToDiscs, ModifiedCopiesAreConvertedAndSameNamesMadeUnique)
{
    const int32_t png = addImage({writePicture(disk() / "a/photo.png", 1200, 900)});
    const int32_t jpeg = addImage({writePicture(disk() / "b/photo.jpg", 300, 200)});
    for (int32_t imageID : {png, jpeg})
        Data::theDataManager.addImageToSection(trip, Data::CATEG_USED, image(imageID), Data::INVALID_ID);
    makeDrive(4096);
    options.imageModifications.modifyImages = true;
    options.imageModifications.outputOptions = ImageOutputOptions(640, 480);
    options.imageModifications.outputOptions.formatSpec = FileFormatSpec(FMT_JPEG, 80);
    ASSERT_TRUE(run());
    ASSERT_EQ(exported.size(), 2u);
    const fs::path folder = drive / Data::ImageRestorer::getSectionsFolderPath(png);
    // Both copies are "photo.jpg": the second takes another name.
    const Data::RevisionFile pngCopy = fileOf(exported[0]);
    const Data::RevisionFile jpegCopy = fileOf(exported[1]);
    EXPECT_EQ(Utils::getFileName(Utils::pathFromText(pngCopy.path)), L"photo.jpg");
    EXPECT_NE(jpegCopy.path, pngCopy.path);
    const QImage converted(QString::fromStdString((drive / Utils::pathFromText(pngCopy.path)).string()), "JPEG");
    EXPECT_EQ(converted.size(), QSize(640, 480));
    EXPECT_EQ(discs, 1);
}

// Modified copies burned on a disc carry the photo's date, camera and
// place, also from a photo whose newest version is a PNG of an older build
// or a TIFF (no EXIF in its file): from the nearest version that has them.
TEST_F(ExportToDiscs, ModifiedCopiesCarryThePhotosExifFromTheNearestVersionThatHasIt)
{
    const fs::path samples = Testing::sampleDataDir();
    if (samples.empty())
        GTEST_SKIP() << "sample photos not found";
    const fs::path photo = samples / "photos" / "gps" / "DSCN0010.jpg";
    const std::vector<std::vector<std::string>> chains{{}, {"v.png"}, {"v.tif"}};
    for (size_t i = 0; i < chains.size(); ++i) {
        const int32_t imageID = addPhotoWithVersions(photo, disk() / ("chain" + std::to_string(i)), chains[i]);
        Data::theDataManager.addImageToSection(trip, Data::CATEG_USED, image(imageID), Data::INVALID_ID);
    }
    makeDrive(4096);
    options.imageModifications.modifyImages = true;
    options.imageModifications.outputOptions = ImageOutputOptions(320, 240);
    options.imageModifications.outputOptions.formatSpec = FileFormatSpec(FMT_JPEG, 80);
    ASSERT_TRUE(run());
    ASSERT_EQ(exported.size(), chains.size());
    const Images::ImageMetadata source = Testing::exifTagsOf(photo);
    for (size_t i = 0; i < chains.size(); ++i) {
        SCOPED_TRACE(i);
        const fs::path file = drive / Utils::pathFromText(fileOf(exported[i]).path);
        ASSERT_EQ(QImage(QString::fromStdString(file.string())).size(), QSize(320, 240));
        const Images::ImageMetadata written = Testing::exifTagsOf(file);
        Testing::expectCarriedTags(source, written);
        EXPECT_EQ(image(exported[i]).timeCreated, written.getDateTaken());
    }
}

// A photo placed in two albums, a third shown in the window: on the disc
// too the copy lies under the album being exported.
TEST_F(ExportToDiscs, APhotoInTwoAlbumsLiesUnderTheAlbumExported)
{
    const auto album = [](const tstring& name) {
        return Data::theDataManager.createSection(name, Data::theDataManager.getRootSectionID(), Data::INVALID_ID)
            ->getID();
    };
    const int32_t home = album(L"Home");
    const int32_t shown = album(L"Shown");
    const int32_t photo = addImage({writePicture(disk() / "p.jpg", 120, 90)});
    for (int32_t section : {trip, home})
        Data::theDataManager.addImageToSection(section, Data::CATEG_USED, image(photo), Data::INVALID_ID);
    Data::ImageRestorer::setCurrentSectionSource([shown] { return shown; });
    makeDrive(4096);
    options.albums.chosenAlbums.clear();
    options.albums.chosenAlbums.insert(home);
    ASSERT_TRUE(run());
    Data::ImageRestorer::setCurrentSectionSource({});
    ASSERT_EQ(exported.size(), 1u);
    EXPECT_EQ(Utils::pathFromText(fileOf(exported[0]).path), fs::path("Albums/Home/p.jpg"));
}

// Disc 2 cannot be read back once burned.
class FailingSecondExportDisc : public CExport {
public:
    void diskBurned(BurnCD::CDBurner& burner, int32_t& mediaID) override
    {
        if (++discs == 2)
            throw BurnCD::BurnCDException(L"Can't read the disc.");
        CExport::diskBurned(burner, mediaID);
    }
    int discs = 0;
};

// Photos the user skipped (one larger than a disc, one whose file is gone)
// are counted, and a run that burned every disc still does not say it
// completed.
TEST_F(ExportToDiscs, SkippedPhotosAreCountedAndTheRunNotCompleted)
{
    noisyPhoto("large.jpg", 1100, 1);
    noisyPhoto("small.jpg", 100, 2);
    const int32_t gone = noisyPhoto("gone.jpg", 100, 3);
    fs::remove(image(gone).getActiveFile().getFullPath());
    makeDrive(1024);
    scripted.script = {{IGNORE}, {IGNORE}};
    ASSERT_TRUE(run());
    EXPECT_EQ(discs, 1);
    EXPECT_EQ(exported.size(), 1u);
    ASSERT_EQ(scripted.dialogs.size(), 2u);
    EXPECT_EQ(scripted.dialogs[0].text, L"The file 'large.jpg' is too large to fit on a disc.");
    EXPECT_EQ(progress.lines[0], L"Export ended, but not every file could be written.");
    EXPECT_EQ(progress.lines[1], L"Files written: 1. Skipped: 2.");
    EXPECT_EQ(std::find(progress.calls.begin(), progress.calls.end(), L"line 0 Export completed successfully."),
              progress.calls.end());
}

TEST_F(ExportToDiscs, AFailedOrCancelledDiscEndsTheRunWithTheEarlierDiscsCatalogued)
{
    noisyPhoto("first.jpg", 1100, 1);
    noisyPhoto("second.jpg", 1100, 2);
    makeDrive(2048);
    scripted.script.push_back({OK, [this] { takeDiscOut(); }});
    scripted.script.push_back({CANCEL}); // the failure, without trying again
    FailingSecondExportDisc failing;
    EXPECT_FALSE(run(failing));
    EXPECT_EQ(discs, 1);
    EXPECT_EQ(exported.size(), 1u);
    EXPECT_EQ(discMedia().size(), 1u);
    EXPECT_EQ(progress.lines[0], L"The export did not complete. 1 disc(s) were burned.");
    EXPECT_NE(std::find(progress.calls.begin(), progress.calls.end(), L"wait"), progress.calls.end());

    // A cancel at the prompt for disc 2 ends the run at once.
    progress.calls.clear();
    takeDiscOut();
    scripted.script.push_back({CANCEL});
    EXPECT_FALSE(run());
    EXPECT_EQ(discs, 1);
    EXPECT_EQ(exported.size(), 1u);
    EXPECT_EQ(discMedia().size(), 2u);
    EXPECT_EQ(std::find(progress.calls.begin(), progress.calls.end(), L"wait"), progress.calls.end());
}

TEST_F(ExportToDiscs, TwoImageFileDiscsGiveEveryCopyItsThumbnailWithNoDiscMounted)
{
    if (!BurnCD::CNumediaWrapper::getInstance())
        GTEST_SKIP() << "the disc-writing library does not start here";
    // A 5 MB drive that writes an image file: two photos of about 3 MB take
    // a disc each.
    const fs::path image = dir / "disc.iso";
    BurnCD::NumediaBurnerProvider::setImageFileDrives({{5, Utils::pathToText(image)}});
    for (const auto& info : BurnCD::NumediaBurnerProvider().getBurners()) {
        if (info->drive == L"stdio:" + Utils::pathToText(image))
            options.burnOptions.burnerInfo = info;
    }
    ASSERT_TRUE(options.burnOptions.burnerInfo);
    options.burnOptions.mediaLabel = L"TRIP";
    noisyPhoto("first.jpg", 3000, 1);
    noisyPhoto("second.jpg", 3000, 2);
    // The next disc: the written image goes away, a blank one takes its place.
    scripted.script.push_back({OK, [&] { fs::rename(image, dir / "disc 1.iso"); }});
    ASSERT_TRUE(run());
    EXPECT_EQ(discs, 2);
    ASSERT_EQ(exported.size(), 2u);
    ASSERT_TRUE(fs::exists(dir / "disc 1.iso"));
    ASSERT_TRUE(fs::exists(image));
    EXPECT_EQ(discMedia().size(), 2u);
    // Image files are never mounted: the thumbnails come from the copies'
    // bytes.
    Data::theDataManager.waitForThumbnailWrites();
    for (int32_t imageID : exported) {
        ThumbnailHolder thumbnail;
        Data::theDataManager.getThumbnailsCache().readThumbnail(
            imageID, Data::theRevisionsManager.getCurrentRevisionID(imageID), thumbnail);
        ASSERT_TRUE(thumbnail) << imageID;
        EXPECT_EQ(thumbnail->size(), QSize(240, 240));
        EXPECT_FALSE(fileOf(imageID).isConnected());
    }
    BurnCD::NumediaBurnerProvider::setImageFileDrives({});
}

// An unmodified copy whose version the catalogue knows (signature, size of
// the picture, cached thumbnail) is burned from a file, never held whole:
// from the photo on the hard disk, or from the copy written as it was read
// back from a disc. A disc copy that goes bad right after its check is
// burned as it was checked. The copy is catalogued with its version's
// records, the source's EXIF details and thumbnail, and the copies read back
// are gone once the run ends.
TEST_F(ExportToDiscs, AnUnmodifiedCopyIsBurnedFromAFileAndCataloguedWithItsVersionsRecords)
{
    const fs::path sample = Testing::sampleDataDir() / "photos" / "Nikon_D70.jpg";
    const struct {
        const char* name;
        bool onDisc;
    } cases[] = {{"from the hard disk", false}, {"read back from a disc", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.onDisc)
            insertDisc();
        const fs::path photo = (c.onDisc ? disc() : disk() / "photos") / "Nikon_D70.jpg";
        fs::create_directories(photo.parent_path());
        fs::copy_file(sample, photo, fs::copy_options::overwrite_existing);
        const std::string intact = Testing::readWholeFile(photo);
        const int32_t source = addImage({photo});
        // An album of its own.
        const int32_t album = Data::theDataManager
                                  .createSection(Utils::fromUtf8(c.name), Data::theDataManager.getRootSectionID(),
                                                 Data::INVALID_ID)
                                  ->getID();
        Data::theDataManager.addImageToSection(album, Data::CATEG_USED, image(source), Data::INVALID_ID);
        options.albums.chosenAlbums.clear();
        options.albums.chosenAlbums.insert(album);
        Data::Image record = image(source);
        record.extendedMetadata = Testing::exifTagsOf(sample);
        ASSERT_TRUE(record.extendedMetadata.hasExif());
        Data::theDataManager.updateImageDetails(record);
        // A thumbnail no decode of the photo makes: the copy gets this one.
        Data::theDataManager.getThumbnailsCache().addThumbnail(
            source, Data::theRevisionsManager.getCurrentRevisionID(source), Testing::markerThumbnail());

        Testing::BadRightAfterItsCheck goesBad(photo);
        makeDrive(2048);
        ASSERT_TRUE(run());
        EXPECT_EQ(goesBad.changed, c.onDisc);
        EXPECT_EQ(discs, 1);
        ASSERT_EQ(exported.size(), 1u);
        takeDiscOut(false);

        const fs::path onDisc =
            Data::ImageRestorer::getSectionsFolderPath(source, options.albums.chosenAlbums) / "Nikon_D70.jpg";
        EXPECT_TRUE(Testing::readWholeFile(shelf(discsTakenOut) / onDisc) == intact) << "not the bytes checked";
        const Data::Revision mine = image(exported[0]).getCurrentRevision();
        const Data::Revision theirs = image(source).getCurrentRevision();
        EXPECT_EQ(mine.fileSize, int32_t(intact.size()));
        EXPECT_EQ(mine.fileSig, theirs.fileSig);
        EXPECT_EQ(mine.width, theirs.width);
        EXPECT_EQ(mine.height, theirs.height);
        Data::Image copied = image(exported[0]);
        copied.ensureExtendedMetadata();
        EXPECT_TRUE(copied.extendedMetadata.hasExif());
        EXPECT_EQ(copied.extendedMetadata.getDateTaken(), record.extendedMetadata.getDateTaken());
        EXPECT_EQ(copied.timeCreated, record.extendedMetadata.getDateTaken());
        EXPECT_EQ(fileOf(exported[0]).path, Utils::pathToText(onDisc));
        Data::theDataManager.waitForThumbnailWrites();
        ThumbnailHolder burnedThumbnail;
        Data::theDataManager.getThumbnailsCache().readThumbnail(
            exported[0], Data::theRevisionsManager.getCurrentRevisionID(exported[0]), burnedThumbnail);
        ASSERT_TRUE(burnedThumbnail);
        EXPECT_EQ(burnedThumbnail->size(), QSize(24, 18));
        for (const auto& entry : fs::directory_iterator(disk() / "Staging"))
            EXPECT_EQ(entry.path().filename().string().rfind("Orvanel Export Copies-", 0), std::string::npos)
                << entry.path() << " was left";
    }
}

} // namespace
