// Saving edited images: new revisions, the old file kept or replaced as the
// image's sources require, and a failure at any step of the catalogue's
// part leaving disk, database and memory as they were.
#include "ImageCatalogueFixture.h"

#include "Data/BackgroundTasksWait.h"
#include "Data/FileContents.h"
#include "Data/ImageUpdater.h"
#include "Data/ImagesTable.h"
#include "Data/Section.h"
#include "Images/ImageCmds/CmdBrightness.h"
#include "Images/ImageCmds/CmdCrop.h"
#include "Images/ImageCmds/CmdImageFormat.h"
#include "Images/ImageCmds/CmdRotate.h"
#include "Thumbnails/ThumbnailsCache.h"
#include "Utils/Event.h"
#include "Utils/Exceptions.h"
#include "Utils/ProgressObserver.h"
#include "Utils/StringTable.h"
#include "Support/FakeMessageBoxes.h"

#include <fstream>
#include <thread>

namespace {

using Data::ImageUpdater;
using Images::TagValue;
using Testing::ImageCatalogueTest;
namespace fs = std::filesystem;

using namespace Testing::Answers;

std::string text(const Utils::Buffer& buffer)
{
    return std::string(reinterpret_cast<const char*>(buffer.data()), buffer.length());
}

// A tag's value bytes; empty when the tags have none.
std::string tagText(const Images::ImageMetadata& tags, uint32_t tag)
{
    TagValue v;
    if (!tags.getTag(tag, v))
        return {};
    return std::string(reinterpret_cast<const char*>(v.getBytes()), v.getLength());
}

class ImageUpdaterTest : public ImageCatalogueTest {
protected:
    void SetUp() override
    {
        ImageCatalogueTest::SetUp();
        suspension = std::make_unique<Data::DataManager::BackgroundTasksSuspender>(Data::theDataManager);
    }
    void TearDown() override
    {
        suspension.reset();
        ImageCatalogueTest::TearDown();
    }

    Data::FileContents edited(const fs::path& like)
    {
        Data::FileContents contents;
        contents.fileContents = pictureBytes(like, 48, 64);
        contents.fileContentsIsValid = true;
        return contents;
    }
    ImageUpdater::UpdateResult save(int32_t imageID, const fs::path& target,
                                    const ImageUpdater::EditCommands& commands)
    {
        Data::Image record = image(imageID);
        Data::FileContents contents = edited(target);
        return ImageUpdater::updateImageWithErrorHandling(record, target, contents, commands, false, false);
    }

    // Everything an update may change.
    struct Snapshot {
        std::map<std::string, std::string> disk;
        std::map<int32_t, std::vector<fs::path>> files;
        std::map<int32_t, std::vector<fs::path>> rows;
        Data::Image image;
        bool operator==(const Snapshot&) const = default;
    };
    Snapshot snapshot(int32_t imageID)
    {
        return {filesBelow(disk()), filesOf(imageID), fileRowsOf(imageID), image(imageID)};
    }

    std::unique_ptr<Data::DataManager::BackgroundTasksSuspender> suspension;
    Images::CmdRotate turnRight = [] {
        Images::CmdRotate c;
        c.setRotation(90);
        return c;
    }();
};

TEST_F(ImageUpdaterTest, TheOnlySourceIsKeptAsSavedCopy)
{
    const fs::path photo = writePicture(disk() / "photo.jpg");
    const std::string oldBytes = Testing::readWholeFile(photo);
    const int32_t imageID = addImage({photo});
    const int32_t original = revisionIDs(imageID)[0];

    ASSERT_EQ(save(imageID, photo, {&turnRight}), ImageUpdater::UPDATE_IMAGE_SUCCESS);

    const auto ids = revisionIDs(imageID);
    ASSERT_EQ(ids.size(), 2u);
    const std::map<int32_t, std::vector<fs::path>> expected{
        {original, {disk() / "photo-saved-1.jpg"}}, {ids[1], {photo}}};
    EXPECT_EQ(filesOf(imageID), expected);
    EXPECT_EQ(fileRowsOf(imageID), expected);
    EXPECT_EQ(Testing::readWholeFile(disk() / "photo-saved-1.jpg"), oldBytes);
    EXPECT_EQ(image(imageID).getActiveFile().getFullPath(), photo);
    EXPECT_EQ(Testing::readWholeFile(photo), text(edited(photo).fileContents));
}

// While thumbnails are made from an image's files the image is not
// changed: a reader that stays busy past the bounded wait of the
// suspension makes the update refuse, with its message, before anything is
// touched. Here the reader is held at the thumbnail cache's lock.
TEST_F(ImageUpdaterTest, RefusedWhileAThumbnailReaderStaysBusyPastTheWait)
{
    suspension.reset();
    const fs::path photo = writePicture(disk() / "photo.jpg");
    const int32_t imageID = addImage({photo});
    const int32_t album =
        Data::theDataManager.createSection(L"Album", Data::theDataManager.getRootSectionID(), Data::INVALID_ID)
            ->getID();
    Data::theDataManager.addImageToSection(album, Data::CATEG_USED, image(imageID), Data::INVALID_ID);
    // Opened again, the catalogue queues the making of the placed image's
    // thumbnail; the reader waits for the start's suspension to end.
    Data::theDataManager.shutdown();
    Data::theDataManager.init(1);
    const Snapshot before = snapshot(imageID);

    Data::BackgroundTasksWait::setMs(300);
    Utils::Synchronize::Event taken(Utils::Synchronize::Event::AUTO_RESET);
    Utils::Synchronize::Event held(Utils::Synchronize::Event::MANUAL_RESET);
    Utils::Synchronize::Event release(Utils::Synchronize::Event::MANUAL_RESET);
    Data::theDataManager.setThumbnailsRemainingListener([&taken](int32_t) { taken.set(); });
    std::thread holder([&] {
        Utils::Synchronize::Locker lock(Data::theDataManager.getThumbnailsCache());
        held.set();
        release.wait(30000);
    });
    const bool cacheHeld = held.wait(10000);
    Data::theDataManager.suspendBackgroundTasks(true, false);
    const bool jobTaken = taken.wait(10000);
    Data::theDataManager.suspendBackgroundTasks(false, true);
    const bool idle = Data::theDataManager.areBackgroundTasksIdle();

    Data::Image record = image(imageID);
    Data::FileContents contents = edited(photo);
    tstring refusal;
    try {
        ImageUpdater::updateImageWithErrorHandling(record, photo, contents, {&turnRight}, false, false);
    } catch (const Utils::Exceptions::ActivityException& e) {
        refusal = e.getMessage();
    }
    const Snapshot after = snapshot(imageID);

    // The reader finishes once the cache is free; the listener goes before
    // the events it sets.
    release.set();
    holder.join();
    Data::BackgroundTasksWait::setMs(Data::BackgroundTasksWait::DEFAULT_MS);
    Data::theDataManager.suspendBackgroundTasks(true, false);
    Data::theDataManager.suspendBackgroundTasks(false, true);
    Data::theDataManager.setThumbnailsRemainingListener(nullptr);

    ASSERT_TRUE(cacheHeld);
    ASSERT_TRUE(jobTaken) << "the reader never took the thumbnail job";
    EXPECT_FALSE(idle);
    EXPECT_EQ(refusal, Utils::StringTable::load(11650));
    EXPECT_TRUE(after == before) << "the refused update changed something";
}

TEST_F(ImageUpdaterTest, NewFormatReplacesAFileThatIsNoLongerNeeded)
{
    const fs::path original = writePicture(disk() / "orig.jpg");
    const int32_t imageID = addImage({original});
    const fs::path photo = writePicture(disk() / "photo.jpg");
    const int32_t turned = addRevision(imageID, &turnRight, {photo});
    setActiveFile(imageID, fileAt(turned, 0));

    Images::CmdImageFormat toPng;
    toPng.setFileFormat(FileFormatSpec(FMT_PNG, 80));
    Images::CmdBrightness brighter;
    brighter.brightness = 20;
    ASSERT_EQ(save(imageID, disk() / "photo.png", {&toPng, &brighter}), ImageUpdater::UPDATE_IMAGE_SUCCESS);

    const auto ids = revisionIDs(imageID);
    ASSERT_EQ(ids.size(), 4u) << "one revision per command";
    const std::map<int32_t, std::vector<fs::path>> expected{
        {ids[0], {original}}, {turned, {}}, {ids[2], {}}, {ids[3], {disk() / "photo.png"}}};
    EXPECT_EQ(filesOf(imageID), expected);
    EXPECT_EQ(fileRowsOf(imageID), expected);
    EXPECT_FALSE(fs::exists(photo));
    EXPECT_EQ(image(imageID).getActiveFile().getFullPath(), disk() / "photo.png");
}

// The safe replacement on its own: what it moved is in the catalogue.
TEST_F(ImageUpdaterTest, ReplacingAFileRecordsWhatMoved)
{
    // The only source replaced in place: its bytes stay the revision's
    // file under the "-saved" name, which becomes the active file.
    const fs::path photo = writePicture(disk() / "photo.jpg");
    const std::string oldBytes = Testing::readWholeFile(photo);
    const int32_t only = addImage({photo});
    const Utils::Buffer newBytes = pictureBytes(photo, 48, 64);
    EXPECT_EQ(ImageUpdater::updateImageFile(only, photo, newBytes, true), photo);
    const fs::path saved = disk() / "photo-saved-1.jpg";
    EXPECT_EQ(Testing::readWholeFile(saved), oldBytes);
    EXPECT_EQ(Testing::readWholeFile(photo), text(newBytes));
    const std::map<int32_t, std::vector<fs::path>> expected{{revisionIDs(only)[0], {saved}}};
    EXPECT_EQ(filesOf(only), expected);
    EXPECT_EQ(fileRowsOf(only), expected);
    EXPECT_EQ(image(only).getActiveFile().getFullPath(), saved);

    // New bytes under another name: the old active file is gone, from the
    // disk and from the catalogue.
    const fs::path original = writePicture(disk() / "orig.jpg");
    const int32_t edited = addImage({original});
    const fs::path jpeg = writePicture(disk() / "edited.jpg");
    const int32_t turned = addRevision(edited, &turnRight, {jpeg});
    setActiveFile(edited, fileAt(turned, 0));
    EXPECT_EQ(ImageUpdater::updateImageFile(edited, disk() / "edited.png", newBytes, false),
              disk() / "edited.png");
    EXPECT_FALSE(fs::exists(jpeg));
    EXPECT_EQ(filesOf(edited)[turned], std::vector<fs::path>{});
    EXPECT_EQ(Data::theDataManager.getFileByPath(jpeg), Data::INVALID_ID);
}

TEST_F(ImageUpdaterTest, ReadOnlyActiveFileStaysReadOnly)
{
    const fs::path photo = writePicture(disk() / "photo.jpg");
    fs::permissions(photo, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    const int32_t imageID = addImage({photo});
    ASSERT_EQ(save(imageID, photo, {&turnRight}), ImageUpdater::UPDATE_IMAGE_SUCCESS);
    EXPECT_TRUE(Utils::isReadOnly(photo));
}

// A failure of any catalogue step after the new file was written: the
// file goes again, the old one is back, and neither the rows nor the
// tables in memory changed.
TEST_F(ImageUpdaterTest, FailureAfterTheWriteTakesEverythingBack)
{
    struct Case {
        const char* table;
        const char* operation;
        bool onlySource;
    } cases[] = {{"Revisions", "INSERT", false}, {"Files", "INSERT", false}, {"Images", "UPDATE", false},
                 {"Files", "DELETE", false},     {"Files", "INSERT", true},  {"Images", "UPDATE", true}};
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.table << " " << c.operation << " " << c.onlySource);
        const fs::path original = writePicture(disk() / ("orig" + std::to_string(n) + ".jpg"));
        const fs::path photo = writePicture(disk() / ("photo" + std::to_string(n++) + ".jpg"));
        const int32_t imageID = c.onlySource ? addImage({photo}) : addImage({original});
        if (!c.onlySource) {
            const int32_t turned = addRevision(imageID, &turnRight, {photo});
            setActiveFile(imageID, fileAt(turned, 0));
        }
        const Snapshot before = snapshot(imageID);

        failNext(c.table, c.operation);
        EXPECT_THROW(save(imageID, photo, {&turnRight}), Utils::Exceptions::COMException);
        exec(std::string("DROP TRIGGER fail_") + c.table);

        EXPECT_EQ(snapshot(imageID), before);
        // And the catalogue still works: the same save now succeeds.
        EXPECT_EQ(save(imageID, photo, {&turnRight}), ImageUpdater::UPDATE_IMAGE_SUCCESS);
    }
}

TEST_F(ImageUpdaterTest, WriteFailureOffersRetryAndCancel)
{
    const fs::path photo = writePicture(disk() / "photo.jpg");
    const int32_t imageID = addImage({photo});
    const Snapshot before = snapshot(imageID);
    boxes.answers = {RETRY, CANCEL};
    EXPECT_EQ(save(imageID, disk() / "no folder" / "photo.jpg", {&turnRight}), ImageUpdater::UPDATE_IMAGE_ABORT);
    ASSERT_EQ(boxes.dialogs.size(), 2u);
    EXPECT_EQ(boxes.dialogs[0].buttons, (std::vector<uint32_t>{RETRY, CANCEL}));
    EXPECT_EQ(boxes.dialogs[0].defaultButton, CANCEL);
    EXPECT_EQ(boxes.dialogs[0].text, L"Can't write file '" + Utils::pathToText(disk() / "no folder" / "photo.jpg") + L"'.");
    EXPECT_EQ(snapshot(imageID), before);
}

TEST_F(ImageUpdaterTest, ANewImageNeverTakesTheFileOfAnother)
{
    const fs::path other = writePicture(disk() / "b.jpg");
    const std::string otherBytes = Testing::readWholeFile(other);
    const int32_t otherID = addImage({other});
    const fs::path source = writePicture(disk() / "a.jpg");
    const int32_t sourceID = addImage({source});

    Data::FileContents contents = edited(other);
    Data::Image created;
    ASSERT_EQ(ImageUpdater::createImageWithErrorHandling(other, contents, image(sourceID), sourceID,
                                                          revisionIDs(sourceID)[0], {&turnRight}, false,
                                                          created, false, false),
              ImageUpdater::UPDATE_IMAGE_SUCCESS);
    EXPECT_EQ(created.getActiveFile().getFullPath(), disk() / "b-1.jpg");
    EXPECT_EQ(Testing::readWholeFile(other), otherBytes);
    EXPECT_EQ(image(otherID).getActiveFile().getFullPath(), other);
}

// A photo cropped and saved, in place or as a new image: the catalogue's
// EXIF tags are the written file's (its new size, upright), whether or not
// the caller had read the image's tags before, and the date taken and the
// camera stay.
TEST_F(ImageUpdaterTest, TheSavedFilesExifIsTheCataloguesMetadata)
{
    const fs::path samples = Testing::sampleDataDir();
    if (samples.empty())
        GTEST_SKIP() << "sample photos not found";
    Images::CmdCrop crop;
    crop.rect = QRect(10, 20, 300, 200);
    struct Case {
        const char* photo;
        bool asNewImage;
        bool tagsReadBefore;
    } cases[] = {{"gps/DSCN0010.jpg", false, false},
                 {"gps/DSCN0012.jpg", false, true},
                 {"orientation/portrait_6.jpg", false, false},
                 {"gps/DSCN0021.jpg", true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.photo);
        const fs::path photo = disk() / fs::path(c.photo).filename();
        fs::copy_file(samples / "photos" / c.photo, photo);
        const int32_t imageID = addImage({photo});
        // Catalogued as an import does: with the file's tags.
        Data::Image record = image(imageID);
        const std::string bytes = Testing::readWholeFile(photo);
        record.extendedMetadata.read({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()});
        Data::theDataManager.updateImage(record);
        const std::string dateTaken = tagText(record.extendedMetadata, Images::ImageMetadata::TAG_DATE_TIME_ORIGINAL);

        CNBitmap picture, cropped;
        picture.decodeFile(photo);
        ASSERT_TRUE(picture.crop(10, 20, 300, 200, cropped));
        Data::FileContents contents;
        cropped.encode(FileFormatSpec(FMT_JPEG, 85), contents.fileContents, nullptr, CNBitmap::readMetadataBlocks(photo));
        contents.fileContentsIsValid = true;

        Data::Image saving = image(imageID);
        if (c.tagsReadBefore)
            saving.ensureExtendedMetadata();
        int32_t resultID = imageID;
        if (c.asNewImage) {
            Data::Image created;
            ASSERT_EQ(ImageUpdater::createImageWithErrorHandling(disk() / "cropped.jpg", contents, saving, imageID,
                                                                  revisionIDs(imageID)[0], {&crop}, false, created,
                                                                  false, false),
                      ImageUpdater::UPDATE_IMAGE_SUCCESS);
            resultID = created.imageID;
        } else {
            ASSERT_EQ(ImageUpdater::updateImageWithErrorHandling(saving, photo, contents, {&crop}, false, false),
                      ImageUpdater::UPDATE_IMAGE_SUCCESS);
        }

        // As the catalogue holds it, read from its row.
        Images::ImageMetadata stored;
        Data::theImagesTable.readExtendedMetadata(resultID, stored);
        TagValue v;
        ASSERT_TRUE(stored.getTag(0xA002, v));
        EXPECT_EQ(v.getInteger(), 300);
        ASSERT_TRUE(stored.getTag(0xA003, v));
        EXPECT_EQ(v.getInteger(), 200);
        ASSERT_TRUE(stored.getTag(Images::ImageMetadata::TAG_ORIENTATION, v));
        EXPECT_EQ(v.getInteger(), 1);
        EXPECT_EQ(tagText(stored, Images::ImageMetadata::TAG_DATE_TIME_ORIGINAL), dateTaken);
        EXPECT_EQ(tagText(stored, 272), tagText(record.extendedMetadata, 272)) << "the camera";
    }
}

// Hears a lossless turn's progress as a progress window would: on the
// caller's thread only; when told to cancel, answers stop once (as a
// pressed Cancel does) and go on after.
struct TurnObserver : Images::ProgressObserver {
    explicit TurnObserver(bool goOn) : goOn(goOn) {}
    bool onProgress(int percent) override
    {
        calledElsewhere = calledElsewhere || std::this_thread::get_id() != caller;
        percents.push_back(percent);
        return goOn || percents.size() > 1;
    }
    const std::thread::id caller = std::this_thread::get_id();
    const bool goOn;
    bool calledElsewhere = false;
    std::vector<int> percents;
};

// The lossless path shows what the re-encoding path shows: the upright
// picture turned, written with orientation 1, for plain files and phone
// portraits (orientation 6) alike; with a progress window, the window is
// told on the caller's thread, half way too, and a cancel ends the turn.
TEST_F(ImageUpdaterTest, LosslessRotation)
{
    std::unique_ptr<CNBitmap> source(Testing::makeBitmap(64, 48, Testing::gradient));
    Images::CmdRotate left, flip;
    left.setRotation(270);
    flip.setFlip(true);
    Images::CmdBrightness brighter;
    brighter.brightness = 10;
    struct Case {
        const char* name;
        ImageUpdater::EditCommands commands;
        ImageUpdater::RotateJpegResult result;
        int angle; // of the expected turn of the upright picture
    } cases[] = {{"a quarter turn", {&turnRight}, ImageUpdater::ROTATE_JPEG_SUCCESS, 90},
                 {"turns that cancel out", {&turnRight, &left}, ImageUpdater::ROTATE_JPEG_SUCCESS, 0},
                 {"not only turns", {&turnRight, &brighter}, ImageUpdater::ROTATE_JPEG_NOT_POSSIBLE, 0},
                 {"turns and flips mixed", {&turnRight, &flip}, ImageUpdater::ROTATE_JPEG_NOT_POSSIBLE, 0}};
    for (int orientation : {1, 6}) {
        const fs::path photo = disk() / ("photo" + std::to_string(orientation) + ".jpg");
        const std::string bytes = Testing::jpegWithOrientation(*source, orientation);
        std::ofstream(photo, std::ios::binary) << bytes;
        CNBitmap upright;
        upright.decodeFile(photo);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + ", orientation " + std::to_string(orientation));
            for (const bool goOn : {true, false}) {
                SCOPED_TRACE(goOn ? "with a window" : "cancelled in the window");
                TurnObserver window(goOn);
                Data::FileContents contents;
                const auto result = ImageUpdater::tryLosslessJpegRotation(photo, c.commands, contents, &window);
                EXPECT_FALSE(window.calledElsewhere);
                if (c.result != ImageUpdater::ROTATE_JPEG_SUCCESS) {
                    EXPECT_EQ(result, c.result);
                    continue;
                }
                EXPECT_EQ(result, goOn ? ImageUpdater::ROTATE_JPEG_SUCCESS : ImageUpdater::ROTATE_JPEG_CANCELLED);
                ASSERT_FALSE(window.percents.empty());
                if (goOn) {
                    EXPECT_EQ(window.percents.back(), 100);
                }
                // A turn is heard of half way, between reading and writing.
                if (c.angle != 0) {
                    EXPECT_EQ(window.percents.front(), 50);
                }
            }
            Data::FileContents contents;
            EXPECT_EQ(ImageUpdater::tryLosslessJpegRotation(photo, c.commands, contents, nullptr), c.result);
            EXPECT_EQ(contents.fileContentsIsValid, c.result == ImageUpdater::ROTATE_JPEG_SUCCESS);
            if (c.result != ImageUpdater::ROTATE_JPEG_SUCCESS)
                continue;
            if (orientation == 1 && c.angle == 0) {
                EXPECT_EQ(text(contents.fileContents), bytes);
            }
            EXPECT_EQ(CNBitmap::getOrientation(contents.fileContents.data(), contents.fileContents.length()), 1);
            CNBitmap result, expected;
            result.decode(contents.fileContents.data(), contents.fileContents.length(), photo, nullptr);
            if (c.angle)
                upright.rotate(c.angle, expected);
            const CNBitmap& want = c.angle ? expected : upright;
            ASSERT_EQ(result.getSize(), want.getSize());
            EXPECT_GT(Testing::psnr(result.pixels(), want.pixels()), 40.0);
        }
    }
}

// A quarter turn without re-encoding: every 8 x 8 block of the turned
// picture holds the pixels of the matching block of the original.
TEST_F(ImageUpdaterTest, LosslessQuarterTurnKeepsEveryBlock)
{
    const int width = 64, height = 48;
    const fs::path photo = writePicture(disk() / "été.jpg", width, height);
    Data::FileContents contents;
    ASSERT_EQ(ImageUpdater::tryLosslessJpegRotation(photo, {&turnRight}, contents, nullptr),
              ImageUpdater::ROTATE_JPEG_SUCCESS);
    const fs::path turnedPath = disk() / "turned.jpg";
    Utils::writeFile(turnedPath, contents.fileContents);

    CNBitmap original, turned;
    original.decodeFile(photo);
    turned.decodeFile(turnedPath);
    ASSERT_EQ(turned.getSize(), QSize(height, width));
    double worstBlock = 0;
    for (int by = 0; by < width; by += 8) {
        for (int bx = 0; bx < height; bx += 8) {
            double sum = 0;
            for (int y = by; y < by + 8; ++y) {
                for (int x = bx; x < bx + 8; ++x) {
                    // Clockwise: the turned (x, y) was the original (y, height - 1 - x).
                    const Testing::Bgra a = Testing::pixelAt(turned, x, y);
                    const Testing::Bgra b = Testing::pixelAt(original, y, height - 1 - x);
                    sum += std::abs(a.b - b.b) + std::abs(a.g - b.g) + std::abs(a.r - b.r);
                }
            }
            worstBlock = std::max(worstBlock, sum / (8 * 8 * 3));
        }
    }
    // Only the rounding of the inverse transform differs.
    EXPECT_LT(worstBlock, 1.0);
}

TEST(ImageUpdaterFormat, OutputFormatAndName)
{
    Images::CmdImageFormat toPng;
    toPng.setFileFormat(FileFormatSpec(FMT_PNG, 80));
    Images::CmdRotate turn;
    turn.setRotation(90);
    struct Case {
        ImageUpdater::EditCommands commands;
        const char* name;
        ImageFileFormat format;
        const char* resultName;
    } cases[] = {{{&toPng, &turn}, "a.jpg", FMT_PNG, "a.png"},
                 {{&turn, &toPng}, "a.tif", FMT_TIFF, "a.tif"},
                 {{&turn}, "a.unknown", FMT_JPEG, "a.jpg"}};
    for (const Case& c : cases) {
        FileFormatSpec format;
        fs::path name = c.name;
        ImageUpdater::chooseFileFormat(c.commands, format, name);
        EXPECT_EQ(format.fileFormat, c.format) << c.name;
        EXPECT_EQ(name, fs::path(c.resultName));
    }
}

} // namespace
