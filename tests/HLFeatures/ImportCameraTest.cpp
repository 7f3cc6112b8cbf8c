// The camera import over a fake device.
#include "FakeCamera.h"

#include "Utils/Buffer.h"
#include "Utils/ProgressObserver.h"
#include "Utils/WIA/Item.h"
#include "Support/FakeMessageBoxes.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <thread>
#include <sys/stat.h>

namespace {

using namespace Testing;
using Data::theDataManager;
using Strings = std::vector<std::string>;

using namespace Testing::Answers;

class CameraImport : public CameraImportTest {
protected:
    // Waits (at most 5 s) until the run has asked the progress session for
    // a cancel `times` more times; whether it did.
    bool windowAnswers(uint64_t times)
    {
        // Counts from the present value, so checks made before the call do not satisfy the wait.
        const uint64_t from = progress.cancelChecks;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        // The count can only rise if the checks come from another thread than the one sleeping
        // here. Were the camera opened on the polling thread, the loop would run into its deadline
        // and return false.
        while (progress.cancelChecks < from + times) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }
};

// A camera that takes its time to open (drivers loaded, the device woken)
// does not hold the progress window, and a Cancel pressed meanwhile ends
// the run before anything is copied.
TEST_F(CameraImport, TheProgressWindowAnswersWhileTheCameraOpens)
{
    root->add("a.jpg", PICTURE, jpeg(1));
    bool answered = false;
    // The hook runs while the camera opens, and three further checks show repeated polling rather
    // than one lucky check.
    opening = [&] { answered = windowAnswers(3); };
    run(cameraOptions());
    EXPECT_TRUE(answered);
    EXPECT_EQ(imageCount(), 1);

    root->add("b.jpg", PICTURE, jpeg(2));
    answered = false;
    opening = [&] {
        // The cancel is set before the wait, so the check being waited for already sees it, and
        // the camera finishes opening only after that.
        progress.cancelled = true;
        answered = windowAnswers(1);
    };
    run(cameraOptions());
    EXPECT_TRUE(answered);
    // The first run left one image, so an unchanged count means that b.jpg was not catalogued; the
    // loop below also shows that no file of that name was left behind.
    EXPECT_EQ(imageCount(), 1);
    EXPECT_TRUE(boxes.dialogs.empty());
    for (const auto& entry : fs::recursive_directory_iterator(dest()))
        EXPECT_NE(entry.path().filename(), "b.jpg") << entry.path();
}

TEST_F(CameraImport, ShortFirstPassSizesStillEndWithAFullBar)
{
    auto dcim = root->add("DCIM", FOLDER);
    // Each picture first reports 10 bytes, far less than it delivers.
    for (int i = 0; i < 3; ++i)
        dcim->add("IMG_" + std::to_string(i) + ".JPG", PICTURE, jpeg(i))->firstSize = 10;
    run(cameraOptions());
    EXPECT_EQ(progress.position, progress.maximum);
    // Three first sizes of 10 add up to 30, so a larger maximum proves that the total was
    // corrected during the run and not just reached.
    EXPECT_GT(progress.maximum, 30);
    const int32_t album = subsection(theDataManager.getRootSectionID(), "Card");
    EXPECT_EQ(contents(album).size(), 3u);
}

TEST_F(CameraImport, HostileNamesStayInsideTheDestination)
{
    int unique = 0;
    // The names climb upwards, contain a separator, are empty or dots only, or are absolute. Each
    // gets its own picture number, so that none is a repeat of another.
    for (const char* name : {"../../x.jpg", "a/b.jpg", "..", "", ".", "/etc/passwd.jpg"})
        root->add(name, PICTURE, jpeg(unique++));
    run(cameraOptions());
    size_t inside = 0;
    for (const auto& entry : fs::recursive_directory_iterator(disk())) {
        if (!entry.is_regular_file() || entry.path().filename() == "Orvanel Media Information.txt")
            continue;
        // The parent must be the card folder itself, so "a/b.jpg" may not create a subfolder "a"
        // either.
        EXPECT_EQ(entry.path().parent_path(), card()) << entry.path();
        ++inside;
    }
    // One file for each of the six names: the unusable ones such as "" and ".." still yield a
    // file, and none overwrites another.
    EXPECT_EQ(inside, 6u);
    // The walk above sees only what lies below the disk folder, so the place beside it is checked
    // separately.
    EXPECT_FALSE(fs::exists(disk().parent_path() / "x.jpg"));
}

TEST_F(CameraImport, ItemTimesAreKeptAndAMissingOneBecomesNow)
{
    auto timed = root->add("timed.jpg", PICTURE, jpeg(1));
    auto untimed = root->add("untimed.jpg", PICTURE, jpeg(2));
    untimed->hasTime = false;
    auto zero = root->add("zero.jpg", PICTURE, jpeg(3));
    zero->time = Utils::SystemTime{0, 0, 0, 0, 0, 0, 0, 0};
    // The margin is needed because the file times are read in whole seconds: a file written at
    // 10.9 s reads as 10 s and would seem older than a start at 10.5 s.
    const auto before = std::chrono::system_clock::now() - std::chrono::seconds(5);
    run(cameraOptions());
    const auto mtime = [&](const char* name) {
        struct stat st {};
        EXPECT_EQ(::stat((card() / name).c_str(), &st), 0) << name;
        return std::chrono::system_clock::from_time_t(st.st_mtim.tv_sec);
    };
    EXPECT_GE(mtime("untimed.jpg"), before);
    EXPECT_GE(mtime("zero.jpg"), before);
    // The timed picture must be older than the run, which shows that the camera's time was kept
    // and not replaced by the time of copying.
    EXPECT_LT(mtime("timed.jpg"), before);
}

TEST_F(CameraImport, ADownloadErrorIsReportedAndIgnoreGoesOn)
{
    root->add("a.jpg", PICTURE, jpeg(1))->failRead = true;
    root->add("b.jpg", PICTURE, jpeg(2));
    boxes.answers = {IGNORE};
    run(cameraOptions());
    // Stops the test here if there is no dialog, since the next line reads the first one.
    ASSERT_EQ(boxes.dialogs.size(), 1u);
    EXPECT_EQ(boxes.dialogs[0].text, L"Error downloading file: a.jpg");
    EXPECT_FALSE(fs::exists(card() / "a.jpg"));
    EXPECT_TRUE(fs::exists(card() / "b.jpg"));
}

TEST_F(CameraImport, DeleteAfterCopyRemovesOnlyWhatWasImported)
{
    auto full = root->add("DCIM", FOLDER);
    full->add("ok.jpg", PICTURE, jpeg(1));
    // The failed picture stays on the camera, and so its folder DCIM must stay too, whereas
    // 100CANON loses its only picture and goes with it.
    full->add("broken.jpg", PICTURE, jpeg(2))->failRead = true;
    auto emptied = root->add("100CANON", FOLDER);
    emptied->add("one.jpg", PICTURE, jpeg(3));
    root->add("clip.mov", WIA::Item::FILE, "not a picture");
    Import::ImportOptions options = cameraOptions();
    options.deleteSourceFilesAfterCopying = true;
    boxes.answers = {IGNORE};
    run(options);
    // Sorted so that the order of deletion does not matter; the digits of 100CANON come before the
    // letters.
    std::sort(root->deleted->begin(), root->deleted->end());
    EXPECT_EQ(*root->deleted, (Strings{"100CANON", "ok.jpg", "one.jpg"}));
    EXPECT_FALSE(fs::exists(card() / "clip.mov"));
}

TEST_F(CameraImport, AMissingCameraEndsTheRunWithItsMessage)
{
    WIA::DeviceManager::setFactory(nullptr);
    run(cameraOptions());
    ASSERT_EQ(boxes.dialogs.size(), 1u);
    EXPECT_EQ(boxes.dialogs[0].text, L"Error accessing camera: Fake Camera");
    EXPECT_EQ(imageCount(), 0);
}

// A camera imported again into the same folder: the pictures it copied
// before are not downloaded into copies again, the new one is, and the end
// counts both.
TEST_F(CameraImport, ACameraImportedAgainCopiesOnlyItsNewPictures)
{
    auto dcim = root->add("DCIM", FOLDER);
    for (int i = 0; i < 3; ++i)
        dcim->add("IMG_" + std::to_string(i) + ".JPG", PICTURE, jpeg(i));
    run(cameraOptions());
    ASSERT_EQ(imageCount(), 3);
    dcim->add("IMG_3.JPG", PICTURE, jpeg(3));
    // Clears the texts of the first run, so that what is compared at the end was written by the
    // second.
    progress.lines[0] = progress.lines[1] = L"";
    run(cameraOptions());
    Strings names;
    for (const auto& entry : fs::directory_iterator(card()))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    // A picture copied again under a changed name would appear here as an extra file.
    EXPECT_EQ(names, (Strings{"IMG_0.JPG", "IMG_1.JPG", "IMG_2.JPG", "IMG_3.JPG"}));
    EXPECT_EQ(imageCount(), 4);
    EXPECT_EQ(progress.lines[0], L"Image files copied: 1");
    // Tests that the line ends with this text: the last place it is found must be the line's
    // length less its own. Whatever comes before it is left open.
    EXPECT_EQ(progress.lines[1].rfind(L", not copied again: 3\n1 image was added to the albums."),
              progress.lines[1].size() - std::wstring(L", not copied again: 3\n1 image was added to the albums.").size())
        << Utils::toUtf8(progress.lines[1]);
}

} // namespace
