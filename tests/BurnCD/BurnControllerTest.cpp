/*
 * Runs whole burns through BurnController on a simulated drive, which is a folder whose files the
 * tests read back directly. A test fills the message box script with one entry for each box it
 * expects, giving the button to press and, where needed, a change of disc, and then calls runBurn.
 * Hooks on the progress window and on the client change files or discs in the middle of a burn.
 * Afterwards the recorded boxes, success dialogs, progress lines and client calls are compared
 * with what the user and the client should have met. The last test leaves the controller out and
 * asks the burner itself.
 */
#include "BurnCD/BurnController.h"

#include "BurnCD/CDBurnerInfo.h"
#include "BurnCD/CDLabelsChooser.h"
#include "BurnTestSupport.h"
#include "Data/Media.h"
#include "Utils/Exceptions.h"
#include "Utils/RemovalsAside.h"

#include <algorithm>

namespace {

namespace fs = std::filesystem;
using BurnCD::BurnController;
using BurnCD::BurnOptions;
using Testing::ScriptedBoxes;
using Utils::Exceptions::ActivityException;
using Utils::Exceptions::AssertException;

// Button ids, used both as the answers in a script and in the expected button lists of the
// recorded boxes.
constexpr uint32_t OK = 191;
constexpr uint32_t CANCEL = 192;
constexpr uint32_t TRY_AGAIN = 7347;

class BurnControllerTest : public Testing::BurnTest {
protected:
    void SetUp() override
    {
        BurnTest::SetUp();
        drive = makeDrive("drive");
    }

    // Starts from the stored options and replaces what the tests depend on. The drive letter is
    // copied from the burner info, so the two name the same drive.
    BurnOptions options(const tstring& label, bool verify = true)
    {
        BurnOptions o;
        o.load();
        o.mediaLabel = label;
        o.mediaDescription = L"Photos of the trip";
        o.verifyFiles = verify;
        o.burnerInfo = std::make_shared<BurnCD::SimulatedBurnerInfo>(Utils::pathToText(drive));
        o.burnerDriveLetter = o.burnerInfo->drive;
        return o;
    }

    // Six files of 400,000 bytes: two to a disc of 1 MB.
    std::vector<fs::path> sixFiles()
    {
        // Two files take 800,000 of the 1,048,576 bytes of a disc and a third would make
        // 1,200,000, so the six need three discs: p1 and p2, p3 and p4, p5 and p6.
        std::vector<fs::path> files;
        for (unsigned i = 1; i <= 6; ++i)
            files.push_back(makeFile("photos/p" + std::to_string(i) + ".jpg", 400000, i));
        return files;
    }

    // Runs the burn inside a progress session, as the clients do.
    bool runBurn(const BurnOptions& o, BurnCD::BurnClient& client)
    {
        // Declared before the controller, so the session outlives it, also when run() leaves with
        // an exception.
        Utils::UI::ProgressThread::Scope session(Utils::UI::ProgressThread::begin());
        BurnController controller(o, client);
        return controller.run();
    }

    std::vector<tstring> succeededLabels() const
    {
        std::vector<tstring> labels;
        for (const auto& s : dialogs.succeeded)
            labels.push_back(s.first);
        return labels;
    }
    int countDialogs(const tstring& part) const
    {
        // Matches a part of the text, because the controller puts its own sentence in front of the
        // reason for a failure.
        return int(std::count_if(boxes.dialogs.begin(), boxes.dialogs.end(),
                                 [&](const auto& d) { return d.text.find(part) != tstring::npos; }));
    }
    bool progressShowed(const tstring& line0) const
    {
        // The whole recorded entry has to match, so a step's title must be given exactly.
        return std::find(progress.calls.begin(), progress.calls.end(), L"line 0 " + line0) != progress.calls.end();
    }
    // A burn that did not end leaves its staging folder to be removed aside.
    static bool noStagingLeft()
    {
        // Removal goes on beside the burn, so looking without waiting could still find a folder
        // that is about to go. A missing staging folder and an empty one both count as clean.
        Utils::waitForRemovalsAside();
        const fs::path folder(BurnOptions::defaultStagingAreaDrive());
        return !fs::exists(folder) || fs::is_empty(folder);
    }
    std::function<void()> blankDisc()
    {
        // The disc is changed when the script reaches the entry, not when the script is written.
        return [this] { insertBlankDisc(drive); };
    }

    fs::path drive;
    Testing::FakeProgress progress;
    ScriptedBoxes boxes;
    Testing::FakeBurnDialogs dialogs;
};

TEST_F(BurnControllerTest, OneDiscIsBurnedVerifiedAndReported)
{
    const std::vector<fs::path> files = {makeFile("a/one.jpg", 5000, 1), makeFile("a/two.jpg", 7000, 2)};
    Testing::FakeClient client(files);

    EXPECT_TRUE(runBurn(options(L"Trip"), client));

    ASSERT_EQ(client.burned.size(), 1u);
    EXPECT_EQ(client.burned[0], (std::vector<tstring>{L"one.jpg", L"two.jpg"}));
    EXPECT_EQ(Testing::readWholeFile(drive / "two.jpg"), Testing::readWholeFile(files[1]));
    EXPECT_TRUE(fs::exists(drive / Data::MediasManager::UMI_FILE_NAME));
    EXPECT_EQ(succeededLabels(), std::vector<tstring>{L"Trip"});
    // No prompt is expected: the drive holds a blank disc from the start and both files fit on it.
    EXPECT_TRUE(boxes.dialogs.empty());
    // Each title only has to occur somewhere in the record; their order is not checked here.
    for (const tstring step : {L"Checking Disc", L"Preparing Files To Burn", L"Burning Disc", L"Verifying Files",
                               L"Cleaning Staging Area"})
        EXPECT_TRUE(progressShowed(step)) << step;
    // The staging folder is gone, and the disc is known to the media library.
    EXPECT_TRUE(noStagingLeft());
    Data::Media media;
    ASSERT_TRUE(Data::theMediasManager.getMediaByRootPath(driveText(drive), media));
    EXPECT_EQ(media.volumeLabel, L"Trip");
}

TEST_F(BurnControllerTest, ThreeDiscsGetNumberedLabels)
{
    struct Case {
        const char* name;
        bool proposedLabel;
        std::vector<tstring> expected;
    };
    // The proposed label has 15 characters and would have 18 with " #2", so its first word is
    // shortened, which gives 15 again. The short label of the user's keeps its text and just gets
    // the number.
    const Case cases[] = {
        {"the proposed label", true, {L"Photos 5_1_2007", L"Ph. 5_1_2007 #2", L"Ph. 5_1_2007 #3"}},
        {"a label of the user's", false, {L"Trip", L"Trip #2", L"Trip #3"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The previous case left its third disc in the drive and its entries in the records, so
        // all of them are renewed before the next burn.
        insertBlankDisc(drive);
        dialogs.succeeded.clear();
        boxes.dialogs.clear();
        const tstring label = c.proposedLabel ? BurnCD::CDLabelsChooser::getDefaultLabel() : tstring(L"Trip");
        Testing::FakeClient client(sixFiles());
        // Two answers for three discs, as the first disc is already in the drive.
        boxes.script = {{OK, blankDisc()}, {OK, blankDisc()}};

        EXPECT_TRUE(runBurn(options(label), client));

        EXPECT_EQ(succeededLabels(), c.expected);
        EXPECT_EQ(client.burned.size(), 3u);
        ASSERT_EQ(boxes.dialogs.size(), 2u);
        EXPECT_EQ(boxes.dialogs[0].text,
                  L"Another disc is required.\n\nInsert a writeable disc into drive " + driveText(drive) + L".");
        EXPECT_EQ(boxes.dialogs[0].captionId, 128u);
        EXPECT_EQ(boxes.dialogs[0].buttons, (std::vector<uint32_t>{OK, CANCEL}));
        // Each disc holds what it was given: the third disc is in the drive.
        EXPECT_TRUE(fs::exists(drive / "p6.jpg"));
        // p4 went to the second disc, the one taken out last.
        EXPECT_TRUE(fs::exists(takenOut(discsTakenOut) / "p4.jpg"));
    }
}

TEST_F(BurnControllerTest, DataDiscIsRefusedUntilABlankOneIsInserted)
{
    writeInfo(drive, Data::SimulatedDrive::TYPE_CD_R, 1, 2400, L"OLD", 0x12345678);
    Testing::FakeClient client({makeFile("one.jpg", 1000)});
    // The first OK changes nothing, so the same data disc is found again and the same prompt
    // returns; the second OK brings the blank disc.
    boxes.script = {{OK}, {OK, blankDisc()}};

    EXPECT_TRUE(runBurn(options(L"Trip"), client));

    ASSERT_EQ(boxes.dialogs.size(), 2u);
    for (const auto& d : boxes.dialogs)
        EXPECT_EQ(d.text, L"Insert a writeable disc into drive " + driveText(drive) + L".");
    EXPECT_EQ(client.burned.size(), 1u);
}

TEST_F(BurnControllerTest, DiscOfAnotherCapacityBeforeBurningIsRefused)
{
    Testing::FakeClient client({makeFile("one.jpg", 1000)});
    // Between preparing and burning the disc is changed for a larger blank one.
    client.onAdd = [this] { writeInfo(drive, Data::SimulatedDrive::TYPE_CD_R, 2, 2400, L"(none)", 0); };
    // The first entry answers the notice about the wrong disc, the second the insert prompt after
    // it, where a disc of the expected 1 MB goes in.
    boxes.script = {{OK}, {OK, [this] { insertBlankDisc(drive, 1); }}};

    EXPECT_TRUE(runBurn(options(L"Trip"), client));

    ASSERT_EQ(boxes.dialogs.size(), 2u);
    EXPECT_EQ(boxes.dialogs[0].text, L"The disc in the drive is not the disc that was previously inserted.");
    EXPECT_EQ(boxes.dialogs[0].captionId, 190u);
    EXPECT_EQ(boxes.dialogs[0].icon, Utils::UI::MessageIcon::Exclamation);
    EXPECT_EQ(boxes.dialogs[1].text, L"Insert a writeable disc into drive " + driveText(drive) + L".");
    EXPECT_EQ(client.burned.size(), 1u);
}

TEST_F(BurnControllerTest, TryAgainBurnsThePreparedImageAgain)
{
    const fs::path photo = makeFile("one.jpg", 3000, 1);
    Testing::FakeClient client({photo});
    // The source changes between burning and verifying (same size), once.
    bool changed = false;
    // The progress title marks the moment after the disc is written and before it is compared.
    // With the size kept at 3000 bytes, only a comparison of the contents can find the difference.
    progress.onCall = [&](const std::wstring& call) {
        if (call == L"line 0 Verifying Files" && !changed) {
            changed = true;
            makeFile("one.jpg", 3000, 2);
        }
    };
    boxes.script = {{TRY_AGAIN}, {OK, blankDisc()}};

    EXPECT_TRUE(runBurn(options(L"Trip"), client));

    ASSERT_EQ(boxes.dialogs.size(), 2u);
    EXPECT_EQ(boxes.dialogs[0].text, L"Failed to burn the disc.\n\nVerification failed for '" +
                                         Utils::pathToText(drive / "one.jpg") +
                                         L"':\nThe file's contents are incorrect.\n\nWould you like to try burning again?");
    EXPECT_EQ(boxes.dialogs[0].buttons, (std::vector<uint32_t>{TRY_AGAIN, CANCEL}));
    EXPECT_EQ(boxes.dialogs[0].captionId, 189u);
    // The burned disc is refused: the prompt asks for a blank one.
    EXPECT_EQ(boxes.dialogs[1].text, L"Insert a writeable disc into drive " + driveText(drive) + L".");
    // The second attempt does not ask the client for its files again, and the client hears only of
    // the disc that passed.
    EXPECT_EQ(client.addCalls, 1);
    EXPECT_EQ(client.burned.size(), 1u);
    EXPECT_EQ(succeededLabels(), std::vector<tstring>{L"Trip"});
}

TEST_F(BurnControllerTest, UnretriedFailureIsNoSuccess)
{
    const fs::path photo = makeFile("one.jpg", 3000, 1);
    Testing::FakeClient client({photo});
    // Going from 3000 to 4000 bytes gives another message than a change of equal size: the
    // original itself is reported as changed, not the disc as incorrect.
    progress.onCall = [&](const std::wstring& call) {
        if (call == L"line 0 Verifying Files")
            makeFile("one.jpg", 4000, 2);
    };
    boxes.script = {{CANCEL}};

    // Declining to try again makes run() return false, whereas cancelling the burning itself
    // throws, as CancelIsReportedOnceAndPassedOn shows.
    EXPECT_FALSE(runBurn(options(L"Trip"), client));

    ASSERT_EQ(boxes.dialogs.size(), 1u);
    EXPECT_NE(boxes.dialogs[0].text.find(L"The original file has changed unexpectedly; can't verify."), tstring::npos);
    EXPECT_TRUE(client.burned.empty()) << "the failed disc was recorded";
    EXPECT_TRUE(dialogs.succeeded.empty());
}

TEST_F(BurnControllerTest, FailureWhilePreparingOffersOnlyOK)
{
    Testing::FakeClient client({dir / "missing.jpg"});
    boxes.script = {{OK}};

    EXPECT_FALSE(runBurn(options(L"Trip"), client));

    ASSERT_EQ(boxes.dialogs.size(), 1u);
    EXPECT_EQ(boxes.dialogs[0].text,
              L"Failed to burn the disc.\n\nCan't read file '" + Utils::pathToText(dir / "missing.jpg") + L"'");
    // The failure came while files were being added, before any image was ready, so there is
    // nothing to burn again and no such button.
    EXPECT_EQ(boxes.dialogs[0].buttons, std::vector<uint32_t>{OK});
    EXPECT_TRUE(client.burned.empty());
}

TEST_F(BurnControllerTest, VerificationOffSkipsTheStep)
{
    Testing::FakeClient client({makeFile("one.jpg", 1000)});
    EXPECT_TRUE(runBurn(options(L"Trip", false), client));
    EXPECT_TRUE(progressShowed(L"Burning Disc"));
    EXPECT_FALSE(progressShowed(L"Verifying Files"));
    EXPECT_EQ(client.burned.size(), 1u);
}

TEST_F(BurnControllerTest, CancelIsReportedOnceAndPassedOn)
{
    struct Case {
        const char* name;
        bool atPrompt;
    };
    for (const Case c : {Case{"at the insert prompt", true}, Case{"in the progress window", false}}) {
        SCOPED_TRACE(c.name);
        boxes.dialogs.clear();
        // The fake keeps its flag between burns; left set, it would cancel the next case from the
        // start.
        progress.cancelled = false;
        Testing::FakeClient client({makeFile("one.jpg", 1000)});
        if (c.atPrompt) {
            // A disc with data on it makes the insert prompt appear, which is where this case
            // presses Cancel.
            writeInfo(drive, Data::SimulatedDrive::TYPE_CD_R, 1, 2400, L"OLD", 7);
            boxes.script = {{CANCEL}};
        } else {
            insertBlankDisc(drive);
            progress.onCall = [&](const std::wstring& call) {
                if (call == L"line 0 Burning Disc")
                    progress.cancelled = true;
            };
        }

        // The exception reaches the caller after the box was shown, so a client can stop its own
        // work without telling the user a second time.
        EXPECT_THROW(runBurn(options(L"Trip"), client), ActivityException);

        // Counted by text and not by the number of boxes, because the first case also records the
        // insert prompt.
        EXPECT_EQ(countDialogs(L"Burning was cancelled."), 1);
        EXPECT_EQ(boxes.dialogs.back().text, L"Failed to burn the disc.\n\nBurning was cancelled.");
        EXPECT_EQ(boxes.dialogs.back().buttons, std::vector<uint32_t>{OK});
        EXPECT_TRUE(client.burned.empty());
        EXPECT_TRUE(noStagingLeft());
        progress.onCall = nullptr;
    }
}

// Places nothing and still has files: a client that does not skip a file
// too large for any disc.
class StuckClient : public Testing::FakeClient {
public:
    StuckClient() : FakeClient({}) {}
    bool addFilesToDisc(BurnCD::CDBurner&) override
    {
        // False tells the controller that files remain, though none was placed on the disc.
        ++addCalls;
        return false;
    }
};

TEST_F(BurnControllerTest, ClientBreakingTheTooLargeRuleFailsTheCheck)
{
    StuckClient client;
    // These answers are there in case the controller asks for more discs. It must not: a blank
    // disc that took nothing would be followed by another just like it, so the check stops the
    // burn after one call and no box appears.
    boxes.script = {{OK, blankDisc()}, {OK, blankDisc()}};
    EXPECT_THROW(runBurn(options(L"Trip"), client), AssertException);
    EXPECT_EQ(client.addCalls, 1);
    EXPECT_TRUE(boxes.dialogs.empty());
}

TEST_F(BurnControllerTest, FileTooLargeForTheDiscIsRefusedAsFull)
{
    // 2 MB on a disc of 1 MB: the burner answers full, whatever the disc holds.
    const fs::path big = makeFile("big.bin", 2 * 1024 * 1024);
    BurnCD::SimulatedBurner burner(BurnCD::SimulatedBurnerInfo(Utils::pathToText(drive)));
    // The capacity is passed in here as 1,048,576 bytes, half of the file's 2,097,152.
    burner.startDisc(L"Trip", 1024 * 1024);
    Data::FileContents contents;
    EXPECT_THROW(burner.addFile(burner.getRootDirectory(), L"big.bin", false, big, contents, 0),
                 BurnCD::BurnCDFullException);
    // The refused file must not stay listed, or the directory would name something the disc does
    // not hold.
    EXPECT_TRUE(burner.getRootDirectory()->getFiles().empty());
}

} // namespace
