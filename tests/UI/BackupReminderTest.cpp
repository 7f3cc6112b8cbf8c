// The backup reminder at start-up: when it asks, what each answer stores,
// and that only "Backup Now" starts a backup.
#include "UI/BackupReminder.h"

#include "Options/StandaloneBackupOptions.h"
#include "UI/Utils/CErrorDialog.h"
#include "UI/Utils/DialogMessageBoxService.h"
#include "Utils/DateTime.h"
#include "Utils/FileUtils.h"
#include "Utils/MessageBoxService.h"
#include "Utils/Preferences.h"
#include "Utils/StringTable.h"

#include "Support/Screenshot.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

using namespace UI::BackupReminder;
using Options::theStandaloneBackupOptions;

// Answers with a button and leaves the check box as told.
class Answering : public Utils::UI::MessageBoxService {
public:
    // The object is the installed service for as long as it lives, so a test answers questions
    // simply by having one in scope. Two at once would not nest: the first one destroyed
    // uninstalls the service.
    Answering() { install(this); }
    ~Answering() override { install(nullptr); }
    uint32_t runErrorDialog(Utils::UI::ErrorDialogRequest& request) override
    {
        ++asked;
        message = request.message();
        buttons.clear();
        for (const auto& b : request.buttons())
            buttons.push_back(b.id);
        icon = request.icon();
        beep = request.beep();
        // Read before the tick is set, or the state the dialog opens with would be lost.
        checkedAtStart = request.isChecked();
        request.setChecked(tick);
        return button;
    }
    void showMessageBox(const tstring&, const tstring&, Utils::UI::MessageIcon) override {}

    uint32_t button = IDS_LATER;
    bool tick = false;
    int asked = 0;
    tstring message;
    std::vector<uint32_t> buttons;
    Utils::UI::MessageIcon icon {};
    // These two start as true, the opposite of what the question test expects, so a request that
    // was never read cannot pass.
    bool beep = true;
    bool checkedAtStart = true;
};

class BackupReminderTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The backup folder has to be in the preferences before the options are loaded from them.
        Preferences::root().node(L"Backup (Other)").put(
            L"Backup Database Folder", Utils::pathToText(std::filesystem::path(std::getenv("HOME")) / "Backups"));
        theStandaloneBackupOptions.load();
        theStandaloneBackupOptions.showBackupReminder = true;
        theStandaloneBackupOptions.reminderThreshold = 100;
        // Saved as well as set, so that storedReminder() starts from a known state.
        theStandaloneBackupOptions.save();
        // Counts the calls in place of a real backup. It refers to the fixture, so TearDown has to
        // remove it.
        installBackupCommand([this] { ++backups; });
    }
    void TearDown() override
    {
        installBackupCommand(nullptr);
        installCounter(nullptr);
    }
    static bool storedReminder()
    {
        // A fresh object loaded from the preferences shows what was saved; the global one could
        // hold a change that never was.
        Options::StandaloneBackupOptions stored;
        stored.load();
        return stored.showBackupReminder;
    }
    int backups = 0;
};

TEST_F(BackupReminderTest, AsksOnlyWhenOnAndTheCountReachedTheThreshold)
{
    // Reaching the threshold is enough: 100 against 100 asks, 100 against 101 does not. The count
    // may exceed 32 bits although the threshold cannot, and an unknown count never asks, even at
    // threshold 1.
    const struct {
        bool on;
        int32_t threshold;
        std::optional<int64_t> count;
        bool asks;
    } cases[] = {
        {true, 100, 100, true},          {true, 101, 100, false},   {true, 1, 5'000'000'000LL, true},
        {false, 1, 100, false},          {true, 1, std::nullopt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.threshold);
        Answering answers;
        theStandaloneBackupOptions.showBackupReminder = c.on;
        theStandaloneBackupOptions.reminderThreshold = c.threshold;
        const Outcome outcome = show(c.count);
        EXPECT_EQ(answers.asked, c.asks ? 1 : 0);
        EXPECT_EQ(outcome != Outcome::NOT_ASKED, c.asks);
    }
}

TEST_F(BackupReminderTest, TheQuestionNamesTheCountAndOffersBackupNowOrLater)
{
    Answering answers;
    show(12345);
    ASSERT_EQ(answers.asked, 1);
    // Formatted by the same function as in the program, so the check does not depend on how digits
    // are grouped.
    EXPECT_NE(answers.message.find(Utils::formatNumber(12345)), tstring::npos) << Utils::toUtf8(answers.message);
    // The order counts too: the test of the real dialog presses Later by its index, 1.
    EXPECT_EQ(answers.buttons, (std::vector<uint32_t> {IDS_BACKUP_NOW, IDS_LATER}));
    EXPECT_EQ(answers.icon, Utils::UI::MessageIcon::Question);
    EXPECT_FALSE(answers.beep);
    EXPECT_FALSE(answers.checkedAtStart) << "the box is ticked only while the reminder is off";
}

TEST_F(BackupReminderTest, EachAnswerStoresTheBoxAndOnlyBackupNowBacksUp)
{
    // The tick is stored with either button, and a ticked box means no more reminders. In the last
    // case the box is ticked as well, but closing the question discards it.
    const struct {
        uint32_t button;
        bool tick;
        Outcome outcome;
        bool remindAfter;
        int backups;
    } cases[] = {
        {IDS_LATER, true, Outcome::LATER, false, 0},
        {IDS_LATER, false, Outcome::LATER, true, 0},
        {IDS_BACKUP_NOW, false, Outcome::BACKUP_NOW, true, 1},
        {IDS_BACKUP_NOW, true, Outcome::BACKUP_NOW, false, 1},
        {0, true, Outcome::CLOSED, true, 0}, // closed: nothing stored
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.button);
        // An earlier case may have saved the reminder as off, so it is switched on and saved
        // again.
        theStandaloneBackupOptions.showBackupReminder = true;
        theStandaloneBackupOptions.save();
        backups = 0;
        Answering answers;
        answers.button = c.button;
        answers.tick = c.tick;
        EXPECT_EQ(show(200), c.outcome);
        EXPECT_EQ(storedReminder(), c.remindAfter);
        EXPECT_EQ(backups, c.backups);
    }
}

TEST_F(BackupReminderTest, TheSnapshotCountsOnlyWhileTheReminderIsOn)
{
    // No counter gives no value, which differs from the 0 given while the reminder is off. This
    // relies on TearDown having removed the counter of any earlier test.
    EXPECT_EQ(snapshotNotBackedUpCount(), std::nullopt) << "nothing counts the images yet";
    int counted = 0;
    installCounter([&] {
        ++counted;
        return int64_t(250);
    });
    EXPECT_EQ(snapshotNotBackedUpCount(), 250);
    theStandaloneBackupOptions.showBackupReminder = false;
    EXPECT_EQ(snapshotNotBackedUpCount(), 0);
    // The count stays at 1, so the 0 above came without calling the counter.
    EXPECT_EQ(counted, 1) << "counted while the reminder was off";
}

TEST_F(BackupReminderTest, TheRealDialogTicksAndAnswers)
{
    Utils::UI::DialogMessageBoxService::install();
    bool seen = false;
    // Queued before show(), which blocks in the dialog's own event loop; the timer fires inside
    // that loop.
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<Utils::UI::CErrorDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        Testing::saveScreenshot(*dialog, "BackupReminder");
        ASSERT_NE(dialog->checkBox(), nullptr);
        EXPECT_EQ(dialog->checkBox()->text(), QString::fromWCharArray(Utils::StringTable::get(IDS_DONT_REMIND)));
        dialog->checkBox()->setChecked(true);
        dialog->button(1)->click(); // "&Later"
        // A failed ASSERT leaves only the lambda, so this flag shows that it got as far as the
        // click.
        seen = true;
    });
    EXPECT_EQ(show(150), Outcome::LATER);
    // Takes the real dialogs away again, so that later tests do not open them.
    Utils::UI::MessageBoxService::install(nullptr);
    EXPECT_TRUE(seen);
    EXPECT_FALSE(storedReminder());
    EXPECT_EQ(backups, 0);
}

} // namespace
