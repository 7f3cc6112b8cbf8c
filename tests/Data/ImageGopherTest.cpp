// The gopher's answer for each way an image's files can lie: on a fixed
// disk, on a stick that is or is not plugged in, only in an older revision,
// or nowhere.
#include "ImageCatalogueFixture.h"
#include "../HLFeatures/DamagedCopy.h"

#include "Data/CatalogueForViews.h"
#include "Data/CopyReadBack.h"
#include "Data/FailedCopies.h"
#include "Data/ImageGopher.h"
#include "Data/ImageRestorer.h"
#include "Images/ImageCmds/CmdRotate.h"
#include "Utils/Exceptions.h"
#include "Support/FakeMessageBoxes.h"

namespace {

using Data::ImageGopher;
using Testing::ImageCatalogueTest;
namespace fs = std::filesystem;

using namespace Testing::Answers;

class ImageGopherTest : public ImageCatalogueTest {
protected:
    // The picture at `rebuilt` is the quarter turn of the JPEG bytes
    // `original` (written into `folder` to be decoded).
    static void expectQuarterTurnOf(const std::string& original, const fs::path& folder, const fs::path& rebuilt)
    {
        CNBitmap upright, expected, picture;
        const fs::path sound = folder / "sound.jpg";
        std::ofstream(sound, std::ios::binary) << original;
        upright.decodeFile(sound);
        upright.rotate(90, expected);
        ASSERT_NO_THROW(picture.decodeFile(rebuilt));
        ASSERT_EQ(picture.getSize(), expected.getSize());
        EXPECT_GT(Testing::psnr(picture.pixels(), expected.pixels()), 40.0) << "not the turn of the intact bytes";
    }
};

enum Place { DISK, STICK };

struct ChoiceCase {
    const char* name;
    std::vector<Place> files; // in the order the catalogue got them
    int active;               // index of the active file
    bool stickPlugged;
    int chosen;               // index, or -1 for IMAGE_MEDIA_NOT_CONNECTED
    size_t prompts;
};

TEST_F(ImageGopherTest, ChoosesAConnectedCopyBeforeAskingForAMedium)
{
    const ChoiceCase cases[] = {
        {"fixed disk before a missing stick", {STICK, DISK}, -1, false, 1, 0},
        {"the active file among connected ones", {DISK, DISK}, 1, false, 1, 0},
        {"a fixed disk before an active file on a stick", {STICK, DISK}, 0, true, 1, 0},
        {"a connected file before the missing active file", {DISK, STICK}, 1, false, 0, 0},
        {"only copy on a missing stick: asked, skipped", {STICK}, 0, false, -1, 1},
    };
    int n = 0;
    for (const ChoiceCase& c : cases) {
        SCOPED_TRACE(c.name);
        plugStick();
        std::vector<fs::path> recorded;
        for (size_t i = 0; i < c.files.size(); ++i) {
            const std::string name = "case" + std::to_string(n) + "_" + std::to_string(i) + ".jpg";
            recorded.push_back(writePicture((c.files[i] == DISK ? disk() : stick()) / name));
        }
        ++n;
        const int32_t imageID = addImage(recorded, c.active);
        if (!c.stickPlugged)
            unplugStick();

        boxes.dialogs.clear();
        boxes.answers = {SKIP};
        ImageGopher gopher;
        Data::Image record;
        fs::path path;
        const auto status = gopher.fetchImage(imageID, record, path);
        EXPECT_EQ(boxes.dialogs.size(), c.prompts);
        if (c.chosen < 0) {
            EXPECT_EQ(status, ImageGopher::IMAGE_MEDIA_NOT_CONNECTED);
        } else {
            EXPECT_EQ(status, ImageGopher::IMAGE_READY);
            EXPECT_EQ(path, recorded[size_t(c.chosen)]);
        }
    }
}

TEST_F(ImageGopherTest, ASkippedStickIsAskedForOncePerList)
{
    plugStick();
    std::vector<int32_t> ids;
    for (int i = 0; i < 3; ++i) {
        ids.push_back(addImage({writePicture(stick() / ("s" + std::to_string(i) + ".jpg"))}));
    }
    ids.push_back(addImage({writePicture(disk() / "d.jpg")}));
    unplugStick();

    boxes.answers = {SKIP};
    ImageGopher gopher;
    gopher.setImages(ids);
    std::vector<ImageGopher::FetchStatus> statuses;
    for (size_t i = 0; i < ids.size(); ++i) {
        Data::Image record;
        fs::path path;
        statuses.push_back(gopher.fetchNextImage(record, path));
    }
    // The connected disk first, then the stick's images.
    EXPECT_EQ(statuses, (std::vector<ImageGopher::FetchStatus>{
                            ImageGopher::IMAGE_READY, ImageGopher::IMAGE_MEDIA_NOT_CONNECTED,
                            ImageGopher::IMAGE_MEDIA_NOT_CONNECTED, ImageGopher::IMAGE_MEDIA_NOT_CONNECTED}));
    EXPECT_EQ(boxes.dialogs.size(), 1u);
}

TEST_F(ImageGopherTest, ReaderThreadsNeverAskOrRebuild)
{
    plugStick();
    const int32_t onStick = addImage({writePicture(stick() / "s.jpg")});
    unplugStick();
    const int32_t rotated = addImage({writePicture(disk() / "r.jpg")});
    Images::CmdRotate turn;
    turn.setRotation(90);
    addRevision(rotated, &turn, {});

    for (int32_t id : {onStick, rotated}) {
        ImageGopher gopher;
        gopher.setCanShowUI(false);
        gopher.setCanModifyDatabase(false);
        gopher.setReportErrors(false);
        Data::Image record;
        fs::path path;
        const auto status = gopher.fetchImage(id, record, path);
        EXPECT_EQ(status, id == onStick ? ImageGopher::IMAGE_MEDIA_NOT_CONNECTED : ImageGopher::IMAGE_NOT_RESTORED);
    }
    EXPECT_TRUE(boxes.dialogs.empty());
    EXPECT_EQ(revisionIDs(rotated).size(), 2u);
    EXPECT_EQ(Data::ImageGopher::getImageFileStatus(onStick), ImageGopher::FILES_NOT_CONNECTED);
    // Its active file (of the older revision) is there: shown as online.
    EXPECT_EQ(Data::ImageGopher::getImageFileStatus(rotated), ImageGopher::ACTIVE_FILE_CONNECTED);
}

TEST_F(ImageGopherTest, CurrentRevisionWithoutFileIsRebuiltLosslessly)
{
    const fs::path original = writePicture(disk() / "Album/photo.jpg", 64, 48);
    const int32_t imageID = addImage({original});
    Images::CmdRotate first, second;
    first.setRotation(90);
    second.setRotation(90);
    addRevision(imageID, &first, {});
    const int32_t current = addRevision(imageID, &second, {});
    Data::Image before = image(imageID);

    ImageGopher gopher;
    gopher.setRequireActiveFile(true);
    Data::Image record;
    fs::path path;
    ASSERT_EQ(gopher.fetchImage(imageID, record, path), ImageGopher::IMAGE_READY);
    // The restored file is the current revision's, and the active file.
    ASSERT_EQ(filesOf(imageID)[current], std::vector<fs::path>{path});
    EXPECT_EQ(record.getActiveFile().getFullPath(), path);
    EXPECT_NE(record.activeFileID, before.activeFileID);
    EXPECT_TRUE(fs::exists(original));
    // Two quarter turns of the upright picture.
    CNBitmap upright, expected, restored;
    upright.decodeFile(original);
    upright.rotate(180, expected);
    restored.decodeFile(path);
    ASSERT_EQ(restored.getSize(), expected.getSize());
    EXPECT_GT(Testing::psnr(restored.pixels(), expected.pixels()), 40.0);
}

// While a photo is rebuilt its progress window answers events, and a view
// may ask for the same photo then (image mode's big picture laid out anew,
// as the bitmaps reader asks): that inner fetch rebuilds it, and the outer
// one takes the file it made. One file is written, nothing is told, and
// the answer is the image's file, active where the outer fetch needs that.
TEST_F(ImageGopherTest, APhotoRebuiltAgainWhileItIsRebuiltIsWrittenOnce)
{
    for (const bool requireActive : {true, false}) {
        SCOPED_TRACE(requireActive ? "the active file needed" : "any file");
        const fs::path folder = disk() / (requireActive ? "active" : "any");
        const fs::path original = writePicture(folder / "photo.jpg", 64, 48);
        const int32_t imageID = addImage({original});
        Images::CmdRotate turn;
        turn.setRotation(90);
        const int32_t current = addRevision(imageID, &turn, {});

        bool inner = false;
        fs::path innerPath;
        auto innerStatus = ImageGopher::IMAGE_MISSING;
        progress.onCall = [&](const std::wstring& call) {
            if (inner || call.rfind(L"line 0 ", 0) != 0)
                return;
            inner = true;
            Data::CatalogueForBitmaps bitmaps(Data::theDataManager);
            innerStatus = bitmaps.fetchImageFile(imageID, true, innerPath);
        };
        boxes.dialogs.clear();
        ImageGopher gopher;
        gopher.setRequireActiveFile(requireActive);
        Data::Image record;
        fs::path path;
        auto status = ImageGopher::IMAGE_MISSING;
        EXPECT_NO_THROW(status = gopher.fetchImage(imageID, record, path));
        progress.onCall = nullptr;
        ASSERT_TRUE(inner) << "the rebuild showed no progress";
        ASSERT_EQ(innerStatus, ImageGopher::IMAGE_READY);
        ASSERT_EQ(status, ImageGopher::IMAGE_READY);
        EXPECT_EQ(path, innerPath);
        EXPECT_EQ(filesOf(imageID)[current], std::vector<fs::path>{path}) << "written twice";
        for (const auto& dialog : boxes.dialogs)
            ADD_FAILURE() << "told: " << Utils::toUtf8(dialog.text);
        if (requireActive) {
            EXPECT_EQ(image(imageID).getActiveFile().getFullPath(), path);
        }
    }
}

// A copy that went bad where it lies (its bytes changed, its size and time
// kept) is neither what a rebuild starts from nor what a fetch that reads
// its copies back answers: the next copy of the version is taken, and with
// no intact copy left nothing is written and the copies that failed are
// told.
TEST_F(ImageGopherTest, ACopyThatFailsItsReadBackIsPassedOverForTheNext)
{
    const struct {
        const char* name;
        bool rebuild;             // the current version has no file of its own
        std::vector<size_t> damaged;
        int chosen;               // the copy answered or rebuilt from; -1 for none
        std::vector<size_t> unreadable = {};
        std::vector<size_t> failed = damaged;
        // Their first read fails, as under another process's lease.
        std::vector<size_t> failsOnce = {};
    } cases[] = {
        {"rebuilt from the first copy, sound", true, {}, 0},
        {"rebuilt from the second copy", true, {0}, 1},
        {"no copy to rebuild from", true, {0, 1}, -1},
        {"the second copy answered", false, {0}, 1},
        {"no copy answered", false, {0, 1}, -1},
        {"an unreadable copy passed over for the next", false, {}, 1, {0}, {0}},
        // Nothing unchecked is answered, however the copies failed.
        {"an unreadable copy and one whose bytes differ: none answered", false, {1}, -1, {0}, {0, 1}},
        {"an unreadable copy is no base to rebuild from", true, {}, -1, {0, 1}, {0, 1}},
        {"a copy whose first read failed is read again and answered", false, {}, 0, {}, {}, {0}},
        {"a base whose first read failed is read again", true, {}, 0, {}, {}, {0}},
        {"a damaged copy whose first read failed: passed over", false, {0}, 1, {}, {0}, {0}},
    };
    const auto filesBelow = [](const fs::path& top) {
        size_t files = 0;
        if (!top.empty() && fs::exists(top)) {
            for (const auto& entry : fs::recursive_directory_iterator(top))
                files += entry.is_regular_file() ? 1 : 0;
        }
        return files;
    };
    const fs::path restoreFolder = Data::ImageRestorer::getDefaultRestoreFolder();
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path folder = disk() / ("case" + std::to_string(++n));
        const std::vector<fs::path> copies = {writePicture(folder / "a.jpg", 64, 48),
                                              writePicture(folder / "b.jpg", 64, 48)};
        const std::string original = Testing::readWholeFile(copies[0]);
        const int32_t imageID = addImage(copies, 0);
        Images::CmdRotate turn;
        turn.setRotation(90);
        const int32_t current = c.rebuild ? addRevision(imageID, &turn, {}) : revisionIDs(imageID).back();
        for (size_t i : c.damaged)
            Testing::damageKeepingSizeAndTime(copies[i], Testing::flipSixteenBytesInTheMiddle);
        std::set<fs::path> unreadable;
        for (size_t i : c.unreadable)
            unreadable.insert(copies[i]);
        // Shared: the reader is copied for each read.
        const auto failsOnce = std::make_shared<std::set<fs::path>>();
        for (size_t i : c.failsOnce)
            failsOnce->insert(copies[i]);
        Data::CopyReadBack::setCopyReaderForTests(
            [unreadable, failsOnce](const fs::path& copy, uint64_t& size, const std::function<bool()>& keepGoing,
                                    const Data::CopyReadBack::PieceSink& sink) {
                if (unreadable.count(copy) != 0 || failsOnce->erase(copy) != 0)
                    throw Utils::Exceptions::SystemException(L"read() failed", uint32_t(EIO));
                return Data::CopyReadBack::readFromDisk(copy, size, keepGoing, sink);
            });
        const int32_t activeBefore = image(imageID).activeFileID;
        const size_t restoredBefore = filesBelow(restoreFolder);
        boxes.dialogs.clear();
        boxes.answers = {IGNORE};

        ImageGopher gopher;
        gopher.setReadBackCopies(!c.rebuild);
        Data::Image record;
        fs::path path;
        const auto status = gopher.fetchImage(imageID, record, path);
        Data::CopyReadBack::setCopyReaderForTests(nullptr);

        std::vector<fs::path> failed;
        for (const Data::RevisionFile& file : gopher.getFailedCopies())
            failed.push_back(file.getFullPath());
        std::vector<fs::path> expectedFailed;
        for (size_t i : c.failed)
            expectedFailed.push_back(copies[i]);
        EXPECT_EQ(failed, expectedFailed);
        // Left out with a copy that could not be read: the user is told why.
        if (c.chosen < 0 && !c.unreadable.empty()) {
            ASSERT_EQ(boxes.dialogs.size(), 1u);
            EXPECT_EQ(boxes.dialogs[0].text,
                      L"Invalid or missing file: '" + Utils::pathToText(copies[c.unreadable[0]]) + L"'");
        } else {
            EXPECT_TRUE(boxes.dialogs.empty());
        }
        if (c.chosen < 0) {
            EXPECT_EQ(status, ImageGopher::IMAGE_NOT_RESTORED);
            EXPECT_TRUE(gopher.foundNoIntactCopy()) << "left out as damaged";
            EXPECT_TRUE(filesOf(imageID)[current].size() == (c.rebuild ? 0u : 2u)) << "nothing catalogued";
            EXPECT_EQ(image(imageID).activeFileID, activeBefore);
            EXPECT_EQ(filesBelow(folder), 2u) << "nothing written beside the copies";
            EXPECT_EQ(filesBelow(restoreFolder), restoredBefore) << "nor where rebuilt files go";
            continue;
        }
        ASSERT_EQ(status, ImageGopher::IMAGE_READY);
        if (!c.rebuild) {
            EXPECT_EQ(path, copies[size_t(c.chosen)]);
            continue;
        }
        // The rebuilt file is the quarter turn of the intact bytes.
        expectQuarterTurnOf(original, folder, path);
    }
}

// A run that fetches a photo again (a print with it in several cells)
// tells of its damaged copy once, as the copy it is: the end of the run
// reads the same whether the photo was fetched once or three times.
TEST_F(ImageGopherTest, APhotoFetchedAgainInARunIsToldOfOnce)
{
    const fs::path folder = disk() / "again";
    const std::vector<fs::path> copies = {writePicture(folder / "a.jpg", 64, 48),
                                          writePicture(folder / "b.jpg", 64, 48)};
    const int32_t imageID = addImage(copies, 0);
    Testing::damageKeepingSizeAndTime(copies[0], Testing::flipSixteenBytesInTheMiddle);
    const auto told = [&](int fetches) {
        Data::FailedCopies::RunCopies run;
        for (int i = 0; i < fetches; ++i) {
            ImageGopher gopher;
            gopher.setReadBackCopies(true);
            Data::Image record;
            fs::path path;
            const auto status = gopher.fetchImage(imageID, record, path);
            EXPECT_EQ(status, ImageGopher::IMAGE_READY);
            run.noteFetch(gopher, imageID, L"a.jpg", status == ImageGopher::IMAGE_READY);
        }
        return run.describe(Data::FailedCopies::STR_NO_INTACT_COPY, Data::FailedCopies::STR_NO_INTACT_COPIES,
                            Data::FailedCopies::MAX_PHOTOS_NAMED);
    };
    const tstring once = told(1);
    ASSERT_NE(once.find(L"a.jpg"), tstring::npos) << Utils::toUtf8(once);
    EXPECT_EQ(told(3), once);
}

// A rebuild reads its base file once: it starts from the bytes it checked,
// whatever the file holds once they were checked (a disc saved as a folder
// that another program writes, a flaky drive). Re-encoded (a size a JPEG
// cannot be turned losslessly) and turned losslessly alike.
TEST_F(ImageGopherTest, ARebuildStartsFromTheBytesItChecked)
{
    const struct {
        const char* name;
        int width, height;
    } cases[] = {{"decoded and re-encoded", 64, 48}, {"turned losslessly", 64, 64}};
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path folder = disk() / ("changing" + std::to_string(++n));
        const fs::path copy = writePicture(folder / "a.jpg", c.width, c.height);
        const std::string original = Testing::readWholeFile(copy);
        const int32_t imageID = addImage({copy}, 0);
        Images::CmdRotate turn;
        turn.setRotation(90);
        addRevision(imageID, &turn, {});
        int reads = 0;
        // Right after the check's read the copy goes bad.
        Data::CopyReadBack::setCopyReaderForTests([&](const fs::path& path, uint64_t& size,
                                                      const std::function<bool()>& keepGoing, const Data::CopyReadBack::PieceSink& sink) {
            const Data::FileSig sig = Data::CopyReadBack::readFromDisk(path, size, keepGoing, sink);
            ++reads;
            // The picture's second half gone, as a write of another
            // program would leave it.
            Testing::damageKeepingSizeAndTime(copy, [](std::string& bytes) {
                std::fill(bytes.begin() + long(bytes.size() / 2), bytes.end() - 2, '\0');
            });
            return sig;
        });
        ImageGopher gopher;
        Data::Image record;
        fs::path path;
        ImageGopher::FetchStatus status = ImageGopher::IMAGE_MISSING;
        EXPECT_NO_THROW(status = gopher.fetchImage(imageID, record, path)) << "the bad file was read again";
        Data::CopyReadBack::setCopyReaderForTests(nullptr);
        EXPECT_TRUE(boxes.dialogs.empty());
        ASSERT_EQ(status, ImageGopher::IMAGE_READY);
        EXPECT_EQ(reads, 1);
        expectQuarterTurnOf(original, folder, path);
    }
}

TEST_F(ImageGopherTest, MissingImageIsReportedOnceWithTheRightChoices)
{
    const int32_t gone = addImage({}, -1);
    struct Case {
        bool single;
        std::vector<uint32_t> buttons;
    } cases[] = {{true, {191}}, {false, {193, 194, 195}}};
    for (const Case& c : cases) {
        boxes.dialogs.clear();
        boxes.answers = {c.single ? OK : uint32_t(194)};
        ImageGopher gopher;
        c.single ? gopher.setImage(gone) : gopher.setImages({gone, gone});
        Data::Image record;
        fs::path path;
        if (c.single) {
            EXPECT_THROW(gopher.fetchNextImage(record, path), Utils::Exceptions::ActivityException);
        } else {
            EXPECT_EQ(gopher.fetchNextImage(record, path), ImageGopher::IMAGE_MISSING);
        }
        ASSERT_EQ(boxes.dialogs.size(), 1u);
        EXPECT_EQ(boxes.dialogs[0].buttons, c.buttons);
        EXPECT_EQ(boxes.dialogs[0].text, L"Bad or missing file: x.jpg");
    }
    EXPECT_EQ(Data::ImageGopher::getImageFileStatus(gone), ImageGopher::NOTHING_LEFT);

    // An image that is not catalogued at all is not reported.
    boxes.dialogs.clear();
    ImageGopher gopher;
    Data::Image record;
    fs::path path;
    EXPECT_EQ(gopher.fetchImage(9999, record, path), ImageGopher::IMAGE_MISSING);
    EXPECT_EQ(record.imageID, Data::INVALID_ID);
    EXPECT_TRUE(boxes.dialogs.empty());
}

TEST_F(ImageGopherTest, CancelledPromptEndsTheActivity)
{
    plugStick();
    const int32_t id = addImage({writePicture(stick() / "s.jpg")});
    unplugStick();
    boxes.answers = {CANCEL};
    ImageGopher gopher;
    Data::Image record;
    fs::path path;
    EXPECT_THROW(gopher.fetchImage(id, record, path), Utils::Exceptions::ActivityException);
}

TEST_F(ImageGopherTest, TheBitmapsReadersCatalogueAsksWithoutCancelAndReportsNothing)
{
    plugStick();
    const int32_t onStick = addImage({writePicture(stick() / "s.jpg")});
    unplugStick();
    const fs::path onDiskPath = writePicture(disk() / "d.jpg");
    const int32_t onDisk = addImage({onDiskPath});
    Data::CatalogueForBitmaps catalogue(Data::theDataManager);
    fs::path path;

    EXPECT_EQ(catalogue.fetchImageFile(onDisk, false, path), ImageGopher::IMAGE_READY);
    EXPECT_EQ(path, onDiskPath);
    EXPECT_EQ(catalogue.fetchImageFile(onStick, false, path), ImageGopher::IMAGE_MEDIA_NOT_CONNECTED);
    EXPECT_EQ(catalogue.fetchImageFile(987654, true, path), ImageGopher::IMAGE_MISSING);
    EXPECT_TRUE(boxes.dialogs.empty());

    // Asked once, without a cancel choice; a skipped stick stays skipped
    // until the fetching is reset.
    boxes.answers = {SKIP, SKIP};
    EXPECT_EQ(catalogue.fetchImageFile(onStick, true, path), ImageGopher::IMAGE_MEDIA_NOT_CONNECTED);
    ASSERT_EQ(boxes.dialogs.size(), 1u);
    const auto& buttons = boxes.dialogs[0].buttons;
    EXPECT_EQ(std::find(buttons.begin(), buttons.end(), CANCEL), buttons.end());
    EXPECT_EQ(catalogue.fetchImageFile(onStick, true, path), ImageGopher::IMAGE_MEDIA_NOT_CONNECTED);
    EXPECT_EQ(boxes.dialogs.size(), 1u);
    catalogue.resetFetching();
    EXPECT_EQ(catalogue.fetchImageFile(onStick, true, path), ImageGopher::IMAGE_MEDIA_NOT_CONNECTED);
    EXPECT_EQ(boxes.dialogs.size(), 2u);

    int32_t imageID = Data::INVALID_ID;
    bool isCurrent = false;
    ASSERT_TRUE(catalogue.findImageOfFile(onDiskPath, imageID, isCurrent));
    EXPECT_EQ(imageID, onDisk);
    EXPECT_TRUE(isCurrent);
    EXPECT_FALSE(catalogue.findImageOfFile(disk() / "unknown.jpg", imageID, isCurrent));
    EXPECT_EQ(catalogue.getImageDimensions(onDisk), QSize(64, 48));
    EXPECT_EQ(catalogue.getImageDimensions(987654), QSize(0, 0));
    // Not made yet: nothing now, an urgent job for the reader.
    EXPECT_EQ(catalogue.getThumbnailNow(onDisk, {}), nullptr);
}

} // namespace
