// Export to a folder over a real catalogue with real picture files: the
// files written, their names and the catalogue's records of the copies,
// the photos that fail and what a cancel leaves.
#include "../Data/ImageCatalogueFixture.h"
#include "NoisyPhoto.h"

#include "Data/ImageRestorer.h"
#include "HLFeatures/Export/CExport.h"
#include "MarkerThumbnail.h"
#include "Thumbnails/ThumbnailsCache.h"
#include "Thumbnails/ThumbnailsReader.h"

#include "Data/Section.h"
#include "Support/DiskThatLosesWrites.h"
#include "Support/FakeMessageBoxes.h"
#include "Support/PermissionsEnforced.h"
#include "Support/SlowWriteback.h"
#include "Support/SmallDisk.h"
#include "Utils/Synchronize.h"

#include <gtest/gtest.h>

#include <QImage>

#include <chrono>
#include <csignal>
#include <cstring>
#include <future>
#include <thread>
#include <sys/resource.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using Testing::ImageCatalogueTest;

using namespace Testing::Answers;

class Export : public ImageCatalogueTest {
protected:
    void SetUp() override
    {
        ImageCatalogueTest::SetUp();
        trip = album(L"Trip");
        options.albums.chosenAlbums.insert(trip);
        plugStick();
        options.destination.folder = dest();
        fs::create_directories(dest());
        if (Data::theDataManager.areBackgroundTasksSuspended())
            Data::theDataManager.suspendBackgroundTasks(true, false);
    }

    fs::path dest() const { return stick() / "Exported"; }
    // An empty destination, and nothing asked or reported yet: a second run
    // of the same test starts as the first did.
    void startOver()
    {
        fs::remove_all(dest());
        fs::create_directories(dest());
        boxes.dialogs.clear();
        progress.calls.clear();
    }
    static int32_t album(const tstring& name)
    {
        return Data::theDataManager.createSection(name, Data::theDataManager.getRootSectionID(), Data::INVALID_ID)
            ->getID();
    }
    int32_t placed(const fs::path& path, int32_t sectionID, int width = 200, int height = 150)
    {
        const int32_t imageID = addImage({writePicture(path, width, height)});
        Data::theDataManager.addImageToSection(sectionID, Data::CATEG_USED, image(imageID), Data::INVALID_ID);
        return imageID;
    }
    // Photos of noise of the same size in the album (they compress poorly:
    // a few of them fill a small disk), as many as could be written.
    std::vector<fs::path> noisyPhotos(int count)
    {
        std::vector<fs::path> photos;
        for (int i = 0; i < count; ++i) {
            const fs::path path = disk() / ("p" + std::to_string(i) + ".jpg");
            placed(path, trip, 320, 240);
            if (!Testing::writeNoisyPhoto(path, 320, 240))
                break;
            photos.push_back(path);
        }
        return photos;
    }
    // The thumbnail the reader makes of the image's file, put in the cache.
    void cacheThumbnail(int32_t imageID)
    {
        Utils::Buffer bytes, thumbnail;
        bool valid = false;
        ASSERT_TRUE(Thumbnails::ThumbnailsReader::createThumbnail(image(imageID).getActiveFile().getFullPath(),
                                                                  bytes, valid, thumbnail));
        Data::theDataManager.getThumbnailsCache().addThumbnail(
            imageID, Data::theRevisionsManager.getCurrentRevisionID(imageID), thumbnail);
    }
    bool run()
    {
        CExport exporter;
        exporter.setOptions(options);
        const bool done = exporter.run();

        exported = exporter.getExportedImages();
        return done;
    }
    // The origin record of a copy: source image, source revision, and the
    // number of changes applied.
    struct Origin {
        uint32_t imageID = 0, revisionID = 0, changes = 0;
    };
    Origin originOf(int32_t imageID)
    {
        const std::string hex = Utils::toUtf8(
            Testing::queryRows(db(), Utils::formatted(L"SELECT hex(image_origin) FROM Images WHERE image_id=%d", imageID))
                .at(0)
                .at(0));
        auto word = [&](size_t index) {
            uint32_t value = 0;
            for (int i = 0; i < 4; ++i)
                value |= uint32_t(std::stoul(hex.substr((index * 4 + size_t(i)) * 2, 2), nullptr, 16)) << (8 * i);
            return value;
        };
        if (hex.size() < 32)
            return {};
        return {word(1), word(2), word(3)};
    }
    // Every file below the destination, temporary ones included.
    std::set<std::string> namesBelow(const fs::path& folder)
    {
        std::set<std::string> names;
        for (const auto& entry : fs::recursive_directory_iterator(folder)) {
            if (entry.is_regular_file())
                names.insert(fs::relative(entry.path(), folder).string());
        }
        return names;
    }
    QSize sizeOf(const fs::path& path)
    {
        QImage picture(QString::fromStdString(path.string()));
        return picture.size();
    }

    int32_t trip = Data::INVALID_ID;
    ExportOptions options;
    std::vector<int32_t> exported;
};

TEST_F(Export, UnmodifiedCopiesAreTheFilesWithTheSourcesThumbnails)
{
    const int32_t first = placed(disk() / "a" / "IMG_1.JPG", trip);
    const int32_t second = placed(disk() / "b" / "IMG_1.JPG", trip, 120, 90);
    const int32_t png = placed(disk() / "c.png", trip);
    // A name that FAT sticks refuse.
    const int32_t odd = placed(disk() / "what?.jpg", trip);
    for (int32_t imageID : {second, png})
        ASSERT_NO_FATAL_FAILURE(cacheThumbnail(imageID));
    // A cached thumbnail that no decode of the photo would make: the copy
    // must get this one, copied, not one made again from the bytes. The odd
    // name has none cached: its copy's is made from the bytes.
    Data::theDataManager.getThumbnailsCache().addThumbnail(
        first, Data::theRevisionsManager.getCurrentRevisionID(first), Testing::markerThumbnail());

    ASSERT_TRUE(run());
    EXPECT_EQ(namesBelow(dest()),
              (std::set<std::string>{"Albums/Trip/IMG_1.JPG", "Albums/Trip/IMG_1-1.JPG", "Albums/Trip/c.png", "Albums/Trip/what.jpg"}));
    EXPECT_EQ(Testing::readWholeFile(dest() / "Albums" / "Trip" / "IMG_1.JPG"), Testing::readWholeFile(disk() / "a" / "IMG_1.JPG"));
    EXPECT_EQ(Testing::readWholeFile(dest() / "Albums" / "Trip" / "IMG_1-1.JPG"), Testing::readWholeFile(disk() / "b" / "IMG_1.JPG"));
    EXPECT_EQ(Testing::readWholeFile(dest() / "Albums" / "Trip" / "c.png"), Testing::readWholeFile(disk() / "c.png"));

    ASSERT_EQ(exported.size(), 4u);
    const int32_t sources[] = {first, second, png, odd};
    for (size_t i = 0; i < exported.size(); ++i) {
        const Origin origin = originOf(exported[i]);
        EXPECT_EQ(origin.imageID, uint32_t(sources[i]));
        EXPECT_EQ(origin.revisionID, uint32_t(Data::theRevisionsManager.getCurrentRevisionID(sources[i])));
        EXPECT_EQ(origin.changes, 0u);
        // The copy's records are the source's, whether they were taken from
        // the catalogue or read from the bytes.
        const Data::Revision mineRecord = image(exported[i]).getCurrentRevision();
        const Data::Revision sourceRecord = image(sources[i]).getCurrentRevision();
        EXPECT_EQ(mineRecord.width, sourceRecord.width) << "copy " << i;
        EXPECT_EQ(mineRecord.height, sourceRecord.height) << "copy " << i;
        EXPECT_EQ(mineRecord.fileSize, sourceRecord.fileSize) << "copy " << i;
        EXPECT_EQ(mineRecord.fileSig, sourceRecord.fileSig) << "copy " << i;
        EXPECT_EQ(image(exported[i]).timeCreated, image(sources[i]).timeCreated) << "copy " << i;
        // The copy has its thumbnail: the source's, when it had one.
        Data::theDataManager.waitForThumbnailWrites();
        ThumbnailHolder mine, theirs;
        Data::theDataManager.getThumbnailsCache().readThumbnail(
            exported[i], Data::theRevisionsManager.getCurrentRevisionID(exported[i]), mine);
        ASSERT_TRUE(mine) << "copy " << i;
        if (sources[i] == odd)
            continue;
        Data::theDataManager.getThumbnailsCache().readThumbnail(
            sources[i], Data::theRevisionsManager.getCurrentRevisionID(sources[i]), theirs);
        ASSERT_TRUE(theirs) << "copy " << i;
        EXPECT_EQ(*mine, *theirs);
    }
    ThumbnailHolder copied;
    Data::theDataManager.getThumbnailsCache().readThumbnail(
        exported[0], Data::theRevisionsManager.getCurrentRevisionID(exported[0]), copied);
    ASSERT_TRUE(copied);
    EXPECT_EQ(copied->size(), QSize(24, 18));
    EXPECT_EQ(copied->pixelColor(3, 3), QColor(Qt::magenta));
    EXPECT_NE(Data::theDataManager.getFileByPath(dest() / "Albums" / "Trip" / "IMG_1-1.JPG"), Data::INVALID_ID);
    EXPECT_EQ(progress.lines[0], L"Export completed successfully.");
    EXPECT_TRUE(boxes.dialogs.empty());
}

// A photo placed in two albums, a third album shown in the window: the
// copy goes under the album being exported, as copied and as converted,
// never under the photo's first album or the one shown.
TEST_F(Export, APhotoInTwoAlbumsIsCopiedUnderTheAlbumExported)
{
    const int32_t first = album(L"First");
    const int32_t second = album(L"Second");
    const int32_t shown = album(L"Shown");
    const int32_t photo = placed(disk() / "p.jpg", first);
    Data::theDataManager.addImageToSection(second, Data::CATEG_USED, image(photo), Data::INVALID_ID);
    Data::ImageRestorer::setCurrentSectionSource([shown] { return shown; });
    const struct {
        const char* name;
        int32_t exportedAlbum;
        bool modify;
        std::string expected;
    } cases[] = {
        {"the second album, copied", second, false, "Albums/Second/p.jpg"},
        {"the second album, converted", second, true, "Albums/Second/p.jpg"},
        {"the first album, copied", first, false, "Albums/First/p.jpg"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        startOver();
        options.albums.chosenAlbums.clear();
        options.albums.chosenAlbums.insert(c.exportedAlbum);
        options.imageModifications.modifyImages = c.modify;
        ASSERT_TRUE(run());
        EXPECT_EQ(namesBelow(dest()), std::set<std::string> {c.expected});
    }
    Data::ImageRestorer::setCurrentSectionSource({});
}

// The sources' thumbnails are read on a thread of their own: while another
// thread holds the thumbnail cache (its writer committing, say), the run
// goes on answering the window, and the copies still get the sources'
// thumbnails. A cancel meanwhile ends the run, and the window is answered
// until the reader has let go.
TEST_F(Export, TheWindowIsAnsweredWhileTheThumbnailCacheIsHeld)
{
    std::vector<int32_t> sources;
    for (const char* name : {"a.jpg", "b.jpg", "c.jpg"})
        sources.push_back(placed(disk() / name, trip));
    for (int32_t imageID : sources)
        ASSERT_NO_FATAL_FAILURE(cacheThumbnail(imageID));

    // Held from the moment the copying starts until the run looked for a
    // cancel a few times (and, with `cancel`, a few more once cancelled),
    // or for at most 10 s each (a run stuck behind the cache). The answer:
    // the last count of looks.
    constexpr uint64_t LOOKS = 5;
    const auto runWithCacheHeld = [&](bool cancel, bool& done) {
        std::thread holder;
        uint64_t looksWhileHeld = 0;
        // Outlives the holder's set_value, which may still be returning when
        // the wait below ends.
        std::promise<void> holding;
        progress.onCall = [&](const std::wstring& call) {
            if (holder.joinable() || call != L"range 0/3")
                return;
            std::future<void> held = holding.get_future();
            holder = std::thread([&] {
                Utils::Synchronize::Locker hold(Data::theDataManager.getThumbnailsCache());
                holding.set_value();
                const auto looksFrom = [&](uint64_t before) {
                    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
                    while (progress.cancelChecks - before < LOOKS && std::chrono::steady_clock::now() < until)
                        std::this_thread::sleep_for(std::chrono::milliseconds(1));
                    return progress.cancelChecks - before;
                };
                looksWhileHeld = looksFrom(progress.cancelChecks);
                if (cancel && looksWhileHeld >= LOOKS) {
                    progress.cancelled = true;
                    looksWhileHeld = looksFrom(progress.cancelChecks);
                }
            });
            held.wait();
        };
        done = run();
        progress.onCall = nullptr;
        if (holder.joinable())
            holder.join();
        else
            ADD_FAILURE() << "the cache was never held";
        return looksWhileHeld;
    };

    bool done = false;
    EXPECT_GE(runWithCacheHeld(false, done), LOOKS) << "the run waited for the cache without answering the window";
    ASSERT_TRUE(done);
    ASSERT_EQ(exported.size(), sources.size());
    Data::theDataManager.waitForThumbnailWrites();
    for (size_t i = 0; i < sources.size(); ++i) {
        ThumbnailHolder mine, theirs;
        Data::theDataManager.getThumbnailsCache().readThumbnail(
            exported[i], Data::theRevisionsManager.getCurrentRevisionID(exported[i]), mine);
        Data::theDataManager.getThumbnailsCache().readThumbnail(
            sources[i], Data::theRevisionsManager.getCurrentRevisionID(sources[i]), theirs);
        ASSERT_TRUE(mine && theirs) << "copy " << i;
        EXPECT_EQ(*mine, *theirs) << "copy " << i;
    }

    startOver();
    EXPECT_GE(runWithCacheHeld(true, done), LOOKS) << "the cancelled run waited for the reader without answering";
    EXPECT_FALSE(done);
    EXPECT_TRUE(namesBelow(dest()).empty());
    progress.cancelled = false;
}

TEST_F(Export, ModifiedCopiesAreResizedJpegsNamedSo)
{
    options.imageModifications.modifyImages = true;
    options.imageModifications.outputOptions = ImageOutputOptions(640, 480);
    options.imageModifications.outputOptions.formatSpec = FileFormatSpec(FMT_JPEG, 80);
    const int32_t big = placed(disk() / "big.png", trip, 1600, 1200);
    const int32_t small = placed(disk() / "small.jpg", trip, 320, 200);

    ASSERT_TRUE(run());
    EXPECT_EQ(namesBelow(dest()), (std::set<std::string>{"Albums/Trip/big.jpg", "Albums/Trip/small.jpg"}));
    EXPECT_EQ(sizeOf(dest() / "Albums" / "Trip" / "big.jpg"), QSize(640, 480));
    EXPECT_EQ(sizeOf(dest() / "Albums" / "Trip" / "small.jpg"), QSize(320, 200));
    ASSERT_EQ(exported.size(), 2u);
    // The PNG became a smaller JPEG: both changes are recorded; the small
    // JPEG is only encoded again.
    EXPECT_EQ(originOf(exported[0]).imageID, uint32_t(big));
    EXPECT_EQ(originOf(exported[0]).changes, 2u);
    EXPECT_EQ(originOf(exported[1]).imageID, uint32_t(small));
    EXPECT_LE(originOf(exported[1]).changes, 1u);
    EXPECT_EQ(image(exported[0]).getCurrentRevision().width, 640);

    // "Full Size": the format and quality change, not the size.
    fs::remove_all(dest());
    fs::create_directories(dest());
    options.imageModifications.outputOptions = ImageOutputOptions();
    options.imageModifications.outputOptions.formatSpec = FileFormatSpec(FMT_JPEG, 80);
    ASSERT_TRUE(run());
    EXPECT_EQ(sizeOf(dest() / "Albums" / "Trip" / "big.jpg"), QSize(1600, 1200));
}

// A modified copy is the user's own photo, as a saved edit is: it carries
// the photo's EXIF data (date taken, camera, GPS), upright and of its new
// size, and the catalogue's record of the copy says what its file says.
TEST_F(Export, ModifiedCopiesCarryThePhotosExifData)
{
    const fs::path samples = Testing::sampleDataDir();
    if (samples.empty())
        GTEST_SKIP() << "sample photos not found";
    options.imageModifications.modifyImages = true;
    options.imageModifications.outputOptions = ImageOutputOptions(320, 240);
    options.imageModifications.outputOptions.formatSpec = FileFormatSpec(FMT_JPEG, 80);
    // A camera photo with GPS (640 x 480), and a portrait stored turned
    // (orientation 6, 600 x 450 as stored).
    const std::vector<std::string> photos{"gps/DSCN0010.jpg", "orientation/portrait_6.jpg"};
    for (const std::string& photo : photos) {
        const fs::path copy = disk() / fs::path(photo).filename();
        fs::copy_file(samples / "photos" / photo, copy);
        const int32_t imageID = addImage({copy});
        Data::theDataManager.addImageToSection(trip, Data::CATEG_USED, image(imageID), Data::INVALID_ID);
    }

    ASSERT_TRUE(run());
    ASSERT_EQ(exported.size(), photos.size());
    const QSize sizes[] = {{320, 240}, {180, 240}};
    for (size_t i = 0; i < photos.size(); ++i) {
        SCOPED_TRACE(photos[i]);
        const fs::path file = dest() / "Albums" / "Trip" / fs::path(photos[i]).filename();
        ASSERT_EQ(sizeOf(file), sizes[i]);
        const Images::ImageMetadata source = Testing::exifTagsOf(samples / "photos" / photos[i]);
        const Images::ImageMetadata written = Testing::exifTagsOf(file);
        for (uint32_t tag : {271u, 272u, uint32_t(Images::ImageMetadata::TAG_DATE_TIME_ORIGINAL), 2u, 4u}) {
            Images::TagValue was, is;
            if (source.getTag(tag, was)) {
                ASSERT_TRUE(written.getTag(tag, is)) << "tag " << tag;
                EXPECT_TRUE(is == was) << "tag " << tag;
            }
        }
        Images::TagValue value;
        ASSERT_TRUE(written.getTag(Images::ImageMetadata::TAG_ORIENTATION, value));
        EXPECT_EQ(value.getInteger(), 1);
        ASSERT_TRUE(written.getTag(0xA002, value));
        EXPECT_EQ(value.getInteger(), sizes[i].width());
        ASSERT_TRUE(written.getTag(0xA003, value));
        EXPECT_EQ(value.getInteger(), sizes[i].height());
        // The catalogue's record of the copy agrees with its file.
        Data::Image copy = image(exported[i]);
        copy.ensureExtendedMetadata();
        for (uint32_t tag : {271u, 272u, uint32_t(Images::ImageMetadata::TAG_DATE_TIME_ORIGINAL), 2u, 4u,
                             uint32_t(Images::ImageMetadata::TAG_ORIENTATION), 0xA002u, 0xA003u}) {
            Images::TagValue catalogued, inFile;
            EXPECT_EQ(copy.extendedMetadata.getTag(tag, catalogued), written.getTag(tag, inFile)) << "tag " << tag;
            EXPECT_TRUE(catalogued == inFile) << "tag " << tag;
        }
        EXPECT_EQ(copy.extendedMetadata.getDateTaken(), source.getDateTaken());
    }
}

// A photo whose newest version is a file without EXIF (a TIFF version, a
// PNG version of an older build, a JPEG written from one): its modified
// copy still carries the photo's date, camera and place, from the nearest
// version that has them, and the catalogue's date of the copy is its
// file's.
TEST_F(Export, AModifiedCopyOfAVersionWithoutExifCarriesThePhotos)
{
    const fs::path samples = Testing::sampleDataDir();
    if (samples.empty())
        GTEST_SKIP() << "sample photos not found";
    options.imageModifications.modifyImages = true;
    options.imageModifications.outputOptions = ImageOutputOptions(320, 240);
    options.imageModifications.outputOptions.formatSpec = FileFormatSpec(FMT_JPEG, 80);
    const fs::path photo = samples / "photos" / "gps" / "DSCN0010.jpg";
    const std::vector<std::vector<std::string>> chains{{"v.tif"}, {"v.png"}, {"v.png", "v2.jpg"}};
    for (size_t i = 0; i < chains.size(); ++i) {
        const int32_t imageID = addPhotoWithVersions(photo, disk() / ("chain" + std::to_string(i)), chains[i]);
        Data::theDataManager.addImageToSection(trip, Data::CATEG_USED, image(imageID), Data::INVALID_ID);
    }
    ASSERT_TRUE(run());
    ASSERT_EQ(exported.size(), chains.size());
    const Images::ImageMetadata source = Testing::exifTagsOf(photo);
    for (size_t i = 0; i < chains.size(); ++i) {
        SCOPED_TRACE(chains[i].back());
        const fs::path file = image(exported[i]).getActiveFile().getFullPath();
        ASSERT_EQ(sizeOf(file), QSize(320, 240));
        const Images::ImageMetadata written = Testing::exifTagsOf(file);
        Testing::expectCarriedTags(source, written);
        EXPECT_EQ(image(exported[i]).timeCreated, written.getDateTaken());
    }
}

TEST_F(Export, ModifiedCopiesOfOneNameAreNamedInTheOrderOfTheImages)
{
    // Converted side by side, named one after the other: the first image
    // takes the name, the others the numbers after it, whichever
    // conversion ends first.
    options.imageModifications.modifyImages = true;
    options.imageModifications.outputOptions = ImageOutputOptions();
    options.imageModifications.outputOptions.formatSpec = FileFormatSpec(FMT_JPEG, 80);
    std::vector<int32_t> sources;
    for (int i = 0; i < 6; ++i)
        sources.push_back(placed(disk() / std::to_string(i) / "IMG.png", trip, 1200 - 100 * i, 900 - 75 * i));

    ASSERT_TRUE(run());
    ASSERT_EQ(exported.size(), sources.size());
    for (int i = 0; i < 6; ++i) {
        const fs::path copy = dest() / "Albums" / "Trip" / (i == 0 ? "IMG.jpg" : "IMG-" + std::to_string(i) + ".jpg");
        EXPECT_EQ(sizeOf(copy), QSize(1200 - 100 * i, 900 - 75 * i)) << copy;
        EXPECT_EQ(originOf(exported[size_t(i)]).imageID, uint32_t(sources[size_t(i)]));
        EXPECT_EQ(image(exported[size_t(i)]).getActiveFile().getFullPath(), copy);
    }
}

TEST_F(Export, ABadPhotoIsSkippedOrEndsTheRunAsTheUserSays)
{
    options.imageModifications.modifyImages = true;
    options.imageModifications.outputOptions.formatSpec = FileFormatSpec(FMT_JPEG, 80);
    placed(disk() / "a.jpg", trip);
    const fs::path bad = disk() / "b.jpg";
    placed(bad, trip);
    placed(disk() / "c.jpg", trip);
    // Truncated after the catalogue took it, its size and time kept.
    const auto time = fs::last_write_time(bad);
    std::string bytes = Testing::readWholeFile(bad);
    std::string cut = bytes.substr(0, 200) + std::string(bytes.size() - 200, '\0');
    std::ofstream(bad, std::ios::binary | std::ios::trunc) << cut;
    fs::last_write_time(bad, time);

    boxes.answers = {IGNORE};
    ASSERT_TRUE(run());
    ASSERT_EQ(boxes.dialogs.size(), 1u);
    EXPECT_NE(boxes.dialogs[0].text.find(L"Bad or missing file: "), tstring::npos) << boxes.dialogs[0].text;
    EXPECT_EQ(namesBelow(dest()), (std::set<std::string>{"Albums/Trip/a.jpg", "Albums/Trip/c.jpg"}));

    startOver();
    boxes.answers = {ABORT};
    EXPECT_FALSE(run());
    EXPECT_EQ(namesBelow(dest()), (std::set<std::string>{"Albums/Trip/a.jpg"}));
    EXPECT_EQ(std::find(progress.calls.begin(), progress.calls.end(), L"wait"), progress.calls.end());
}

TEST_F(Export, AFolderThatCannotTakeTheCopyIsReported)
{
    const Testing::PermissionsEnforced enforced;
    if (!Testing::PermissionsEnforced::holdFor(dir / "probe"))
        GTEST_SKIP() << "this process reads and writes whatever the permissions say";
    placed(disk() / "a.jpg", trip);
    fs::create_directories(dest() / "Albums" / "Trip");
    fs::permissions(dest() / "Albums" / "Trip", fs::perms::owner_read | fs::perms::owner_exec);
    boxes.answers = {IGNORE};
    EXPECT_TRUE(run());
    fs::permissions(dest() / "Albums" / "Trip", fs::perms::owner_all);
    ASSERT_EQ(boxes.dialogs.size(), 1u);
    EXPECT_EQ(boxes.dialogs[0].text,
              L"Can't write 'a.jpg' into the destination folder. Try using a different folder.");
    EXPECT_TRUE(namesBelow(dest()).empty());
}

TEST_F(Export, APhotoThatCannotBeReadIsSkippedOrEndsTheRunAsTheUserSays)
{
    const Testing::PermissionsEnforced enforced;
    if (!Testing::PermissionsEnforced::holdFor(dir / "probe"))
        GTEST_SKIP() << "this process reads and writes whatever the permissions say";
    placed(disk() / "a.jpg", trip);
    const fs::path locked = disk() / "b.jpg";
    placed(locked, trip);
    placed(disk() / "c.jpg", trip);
    // Its size and time stay as catalogued: only reading it fails.
    fs::permissions(locked, fs::perms::none);
    const tstring message = L"Invalid or missing file: '" + Utils::pathToText(locked) + L"'";

    for (const bool modify : {false, true}) {
        SCOPED_TRACE(modify ? "modified" : "unmodified");
        options.imageModifications.modifyImages = modify;
        options.imageModifications.outputOptions.formatSpec = FileFormatSpec(FMT_JPEG, 80);
        startOver();
        boxes.answers = {IGNORE};
        EXPECT_TRUE(run());
        ASSERT_EQ(boxes.dialogs.size(), 1u);
        EXPECT_EQ(boxes.dialogs[0].text, message);
        EXPECT_EQ(namesBelow(dest()), (std::set<std::string>{"Albums/Trip/a.jpg", "Albums/Trip/c.jpg"}));
        EXPECT_EQ(exported.size(), 2u);

        startOver();
        boxes.answers = {ABORT};
        EXPECT_FALSE(run());
        ASSERT_EQ(boxes.dialogs.size(), 1u);
        EXPECT_EQ(boxes.dialogs[0].text, message);
        EXPECT_EQ(namesBelow(dest()).count("Albums/Trip/b.jpg"), 0u);
        EXPECT_TRUE(namesBelow(dest()).count("Albums/Trip/a.jpg"));
        EXPECT_EQ(std::find(progress.calls.begin(), progress.calls.end(), L"wait"), progress.calls.end());
    }
    fs::permissions(locked, fs::perms::owner_all);
}

TEST_F(Export, AFullDiskInTheMiddleOfACopyLeavesNoFileBehind)
{
    // A photo larger than the files may grow: writing it fails half way,
    // as on a full disk.
    const fs::path large = disk() / "large.jpg";
    placed(large, trip, 2400, 1800);
    const fs::path small = disk() / "small.jpg";
    placed(small, trip);
    ASSERT_TRUE(Testing::writeNoisyPhoto(large, 2400, 1800));
    const uintmax_t limit = fs::file_size(large) / 2;
    ASSERT_GT(limit, 1u << 20);

    boxes.answers = {IGNORE};
    const bool done = Testing::withFileSizeLimit(limit, [&] { return run(); });

    EXPECT_TRUE(done);
    ASSERT_EQ(boxes.dialogs.size(), 1u);
    EXPECT_EQ(boxes.dialogs[0].text,
              L"Can't write 'large.jpg' into the destination folder. Try using a different folder.");
    // The small copy is there; of the large one nothing, not even a
    // temporary file.
    EXPECT_EQ(namesBelow(dest()), (std::set<std::string>{"Albums/Trip/small.jpg"}));
    EXPECT_EQ(exported.size(), 1u);
}

// A real disk that fills up half way: each photo that no longer fits is
// reported as the disk being full (never as a folder to change), Ignore and
// Ignore All skip it, and the run ends with how many were written and how
// many skipped instead of saying it completed. Nothing partial is left.
TEST_F(Export, AFullDiskIsSaidAndTheRunCountsWhatItWroteAndSkipped)
{
    const std::vector<fs::path> photos = noisyPhotos(12);
    ASSERT_EQ(photos.size(), 12u);
    // Room for four copies, not for five.
    ASSERT_GT(fs::file_size(photos[0]), 8192u);
    const Testing::SmallDisk small(dest(), Testing::SmallDisk::roomFor(4, fs::file_size(photos[0])));
    if (!small.mounted())
        GTEST_SKIP() << small.whyNot();
    const tstring full = L"The disk holding '" + Utils::pathToText(dest()) + L"' is full.";

    struct Case {
        const char* name;
        bool modify;
        std::deque<uint32_t> answers;
    };
    const Case cases[] = {
        {"Ignore each", false, std::deque<uint32_t>(12, IGNORE)},
        {"Ignore All", false, {IGNORE_ALL}},
        {"modified, Ignore All", true, {IGNORE_ALL}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        options.imageModifications.modifyImages = c.modify;
        options.imageModifications.outputOptions = ImageOutputOptions(320, 240);
        options.imageModifications.outputOptions.formatSpec = FileFormatSpec(FMT_JPEG, 80);
        for (const auto& entry : fs::directory_iterator(dest()))
            fs::remove_all(entry.path());
        boxes.dialogs.clear();
        progress.calls.clear();
        boxes.answers = c.answers;
        EXPECT_TRUE(run());

        const std::set<std::string> written = namesBelow(dest());
        EXPECT_GT(written.size(), 0u);
        EXPECT_LT(written.size(), 12u);
        if (!c.modify) {
            EXPECT_EQ(written.size(), 4u);
        }
        EXPECT_EQ(exported.size(), written.size());
        for (const std::string& name : written)
            EXPECT_FALSE(Utils::isTemporaryFileName(name)) << name;
        ASSERT_FALSE(boxes.dialogs.empty());
        for (const auto& dialog : boxes.dialogs)
            EXPECT_EQ(dialog.text, full);
        EXPECT_EQ(boxes.dialogs.size(), c.answers.size() == 1 ? 1u : 12u - written.size());
        EXPECT_EQ(progress.lines[0], L"Export ended, but not every file could be written.");
        EXPECT_EQ(progress.lines[1], Utils::formatted(L"Files written: %d. Skipped: %d.", int(written.size()),
                                                      int(12 - written.size())));
        EXPECT_EQ(std::find(progress.calls.begin(), progress.calls.end(), L"line 0 Export completed successfully."),
                  progress.calls.end());
    }
}

// On a nearly full disk whose queue is full, the copies of an export that
// the user removed at once give their room back to the next export: each of
// its copies fits again.
TEST_F(Export, CopiesRemovedAfterARunOnABusyDiskLeaveRoomForTheNextRun)
{
    const std::vector<fs::path> photos = noisyPhotos(4);
    ASSERT_EQ(photos.size(), 4u);
    const Testing::SmallDisk small(dest(), Testing::SmallDisk::roomFor(4, fs::file_size(photos[0])));
    if (!small.mounted())
        GTEST_SKIP() << small.whyNot();
    const Testing::SlowWriteback busy(std::chrono::milliseconds(500));

    for (const char* pass : {"first", "again"}) {
        SCOPED_TRACE(pass);
        for (const auto& entry : fs::directory_iterator(dest()))
            fs::remove_all(entry.path());
        boxes.dialogs.clear();
        EXPECT_TRUE(run());
        EXPECT_EQ(boxes.dialogs.size(), 0u);
        EXPECT_EQ(namesBelow(dest()).size(), 4u);
        EXPECT_EQ(exported.size(), 4u);
    }
}

// A disk that could not store the copies, found once they are written
// (full, removed or failing): the run says so instead of "completed", and
// the copies and their records stay.
TEST_F(Export, ADiskThatCouldNotStoreTheCopiesIsReportedAndTheRunNotCompleted)
{
    placed(disk() / "a.jpg", trip);
    placed(disk() / "b.jpg", trip);
    const Testing::DiskThatLosesWrites failing(dest());
    const tstring message = L"The disk could not store all the files written to '" + Utils::pathToText(dest()) +
                            L"': it may be full, removed or failing. Check those files before you rely on them.";
    for (const bool modify : {false, true}) {
        SCOPED_TRACE(modify ? "modified" : "unmodified");
        options.imageModifications.modifyImages = modify;
        options.imageModifications.outputOptions.formatSpec = FileFormatSpec(FMT_JPEG, 80);
        startOver();
        boxes.answers = {OK};
        EXPECT_FALSE(run());
        ASSERT_EQ(boxes.dialogs.size(), 1u);
        EXPECT_EQ(boxes.dialogs[0].text, message);
        EXPECT_EQ(namesBelow(dest()), (std::set<std::string>{"Albums/Trip/a.jpg", "Albums/Trip/b.jpg"}));
        EXPECT_EQ(exported.size(), 2u);
        EXPECT_EQ(std::find(progress.calls.begin(), progress.calls.end(), L"wait"), progress.calls.end());
        EXPECT_EQ(std::find(progress.calls.begin(), progress.calls.end(), L"line 0 Export completed successfully."),
                  progress.calls.end());
    }
}

TEST_F(Export, NoImagesSaysSoAndACancelKeepsWhatWasExported)
{
    ASSERT_FALSE(run());
    ASSERT_EQ(boxes.dialogs.size(), 1u);
    EXPECT_EQ(boxes.dialogs[0].text, L"There are no images in the selected albums.");
    EXPECT_TRUE(progress.calls.empty());

    for (const char* name : {"a.jpg", "b.jpg", "c.jpg"})
        placed(disk() / name, trip);
    int shown = 0;
    progress.onCall = [&](const std::wstring& call) {
        if (call.rfind(L"line 1 ", 0) == 0 && call.find(L"b.jpg") != std::wstring::npos && ++shown == 1)
            progress.cancelled = true;
    };
    EXPECT_FALSE(run());
    // The copy before the cancel stays; nothing else, no temporary file.
    EXPECT_EQ(namesBelow(dest()), (std::set<std::string>{"Albums/Trip/a.jpg"}));
    EXPECT_EQ(exported.size(), 1u);
    EXPECT_EQ(progress.calls.back(), L"deleted");

    // Modified copies are converted ahead: a cancel once the first was named
    // keeps it, and leaves nothing of those converted after it.
    fs::remove_all(dest());
    fs::create_directories(dest());
    progress.cancelled = false;
    options.imageModifications.modifyImages = true;
    options.imageModifications.outputOptions.formatSpec = FileFormatSpec(FMT_JPEG, 80);
    progress.onCall = [&](const std::wstring& call) {
        if (call.rfind(L"line 1 b.jpg", 0) == 0 && fs::exists(dest() / "Albums" / "Trip" / "a.jpg"))
            progress.cancelled = true;
    };
    EXPECT_FALSE(run());
    EXPECT_EQ(namesBelow(dest()), (std::set<std::string>{"Albums/Trip/a.jpg"}));
    EXPECT_EQ(exported.size(), 1u);
}

} // namespace
