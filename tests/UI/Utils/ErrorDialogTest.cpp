/*
 * Checks the message dialog at three levels: CErrorDialog alone, askYesNo through a scripted
 * service, and the real dialog service while a progress activity keeps the main window disabled.
 * Layout tests show a dialog without running it and close it with done(0). Tests that need an
 * answer give answerModal a callback before the blocking call, because DoModal returns only once
 * the dialog is closed. The message service and the progress factory are set through static
 * functions, so whoever installs one clears it again.
 */
#include "UI/Utils/AnimatedImageCtl.h"
#include "UI/Utils/CErrorDialog.h"
#include "UI/Utils/CProgressDlg.h"
#include "UI/Utils/DialogMessageBoxService.h"
#include "UI/Utils/MainWindow.h"
#include "UI/Utils/ProgressDialogSession.h"
#include "Utils/ErrorHandler.h"
#include "Utils/Exceptions.h"

#include "ModalHelper.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

using Utils::UI::CErrorDialog;
using Utils::UI::MessageIcon;

namespace {

// Ids from the string table. For a button the id has two uses: it selects the caption, and it is
// the value returned when that button is pressed.
constexpr uint32_t IDS_ERROR = 189;
constexpr uint32_t IDS_OK = 191;
constexpr uint32_t IDS_ABORT = 193;
constexpr uint32_t IDS_IGNORE = 194;
constexpr uint32_t IDS_IGNORE_ALL = 195;
constexpr uint32_t IDS_YES = 210;
constexpr uint32_t IDS_NO = 211;
constexpr uint32_t IDS_CLOSE = 202;
// Texts of the table that serve as a question with a "%d" plural.
constexpr uint32_t IDS_ONE_HOUR = 10010;
constexpr uint32_t IDS_HOURS = 10009;
constexpr uint32_t IDS_DONE = 10002;

// As many ids as MAX_BUTTONS allows. The layout test takes the first ones for each button count,
// so a higher maximum needs more ids here or its loop would read past the end.
const uint32_t BUTTON_IDS[] = {IDS_ABORT, IDS_IGNORE, IDS_IGNORE_ALL, IDS_YES, IDS_NO};

// Shows the dialog without running it, so its layout can be read.
void showForLayout(CErrorDialog& dialog)
{
    // DoModal would block until an answer comes; show returns at once and still lays out the
    // controls.
    dialog.show();
    ASSERT_TRUE(dialog.isVisible());
}

// Answers each request with a scripted button and toggles the check box.
class TogglingService : public Utils::UI::MessageBoxService {
public:
    // Installed for exactly the lifetime of this object, so a local instance in a test leaves no
    // dangling pointer behind.
    TogglingService() { install(this); }
    ~TogglingService() override { install(nullptr); }
    uint32_t runErrorDialog(Utils::UI::ErrorDialogRequest& request) override
    {
        // The copy is taken before the toggle below, so it holds the request as the caller built
        // it.
        last = std::make_unique<Utils::UI::ErrorDialogRequest>(request);
        // Toggles for an answer of 0 as well. That lets a test see whether the caller drops the
        // new state when no button was pressed.
        request.setChecked(!request.isChecked());
        return answer;
    }
    void showMessageBox(const tstring&, const tstring&, MessageIcon) override {}

    uint32_t answer = 0;
    std::unique_ptr<Utils::UI::ErrorDialogRequest> last;
};

} // namespace

TEST(CErrorDialog, ButtonsShareOneWidthAndSitCentred)
{
    for (int count = 1; count <= CErrorDialog::MAX_BUTTONS; ++count) {
        SCOPED_TRACE(count);
        CErrorDialog dialog(L"Can't write the file.", IDS_ERROR, MessageIcon::Exclamation);
        for (int i = 0; i < count; ++i)
            dialog.addButton(BUTTON_IDS[i]);
        showForLayout(dialog);
        const int width = dialog.button(0)->width();
        // Five buttons move closer together, 4 pixels apart instead of 16.
        const int gap = count == 5 ? 4 : 16;
        EXPECT_GE(width, CErrorDialog::MIN_BUTTON_WIDTH);
        // The row of buttons and gaps is centred. For example, three buttons of 75 in a dialog 357
        // wide leave 357 - 2 * 16 - 3 * 75 = 100, so the first one starts at 50.
        EXPECT_EQ(dialog.button(0)->x(), (dialog.width() - (count - 1) * gap - count * width) / 2);
        // button(i) gives a widget for every slot up to the maximum; the slots that were not
        // filled stay hidden.
        for (int i = 0; i < CErrorDialog::MAX_BUTTONS; ++i) {
            QPushButton* button = dialog.button(i);
            EXPECT_EQ(button->isVisible(), i < count) << i;
            if (i >= count)
                continue;
            EXPECT_EQ(button->width(), width);
            EXPECT_EQ(button->y(), dialog.button(0)->y());
            if (i > 0) {
                EXPECT_EQ(button->x(), dialog.button(i - 1)->x() + width + gap);
            }
        }
        // Without a call to setDefaultButton the first button added is the default.
        EXPECT_TRUE(dialog.button(0)->isDefault());
        EXPECT_EQ(dialog.button(0)->text(), QStringLiteral("&Abort"));
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Error"));
        dialog.done(0);
    }
}

TEST(CErrorDialog, AWideCaptionWidensEveryButton)
{
    CErrorDialog dialog(L"Text", IDS_ERROR, MessageIcon::None);
    dialog.addButton(IDS_OK);
    dialog.addButton(IDS_IGNORE_ALL);
    showForLayout(dialog);
    const QFontMetrics metrics(dialog.button(1)->font());
    // The flag makes the ampersand count as a mnemonic mark and not as a visible character, which
    // would make the caption too wide.
    const int captionWidth =
        metrics.boundingRect(QRect(), Qt::TextShowMnemonic, QStringLiteral("Ignore A&ll")).width();
    // The widest caption plus 20 pixels, but at least 75, sets the width of all buttons. A caption
    // of 40 gives 75, one of 60 gives 80, and the short OK button gets the same.
    EXPECT_EQ(dialog.button(0)->width(), std::max(captionWidth + 20, 75));
    EXPECT_EQ(dialog.button(1)->width(), dialog.button(0)->width());
    dialog.done(0);
}

TEST(CErrorDialog, TheChosenDefaultButtonTakesTheFocus)
{
    CErrorDialog dialog(L"Text", IDS_ERROR, MessageIcon::Exclamation);
    dialog.addButton(IDS_ABORT);
    dialog.addButton(IDS_IGNORE);
    dialog.addButton(IDS_IGNORE_ALL);
    // Takes a button's id, not its position, and the id must belong to an added button by the time
    // the dialog runs.
    dialog.setDefaultButton(IDS_IGNORE);
    showForLayout(dialog);
    EXPECT_FALSE(dialog.button(0)->isDefault());
    EXPECT_TRUE(dialog.button(1)->isDefault());
    EXPECT_EQ(dialog.focusWidget(), dialog.button(1));
    dialog.done(0);
}

TEST(CErrorDialog, WrongConfigurationsFailTheCheckBeforeShowing)
{
    CErrorDialog none(L"Text", IDS_ERROR, MessageIcon::None);
    // No answer is prepared for these dialogs: the check has to throw before the modal loop
    // starts, or the test would hang.
    EXPECT_THROW(none.DoModal(), Utils::Exceptions::AssertException);

    CErrorDialog unknownDefault(L"Text", IDS_ERROR, MessageIcon::None);
    unknownDefault.addButton(IDS_YES);
    unknownDefault.setDefaultButton(IDS_NO);
    EXPECT_THROW(unknownDefault.DoModal(), Utils::Exceptions::AssertException);
    EXPECT_FALSE(unknownDefault.isVisible());

    CErrorDialog six(L"Text", IDS_ERROR, MessageIcon::None);
    for (uint32_t id : BUTTON_IDS)
        six.addButton(id);
    // The limit on buttons is checked when one is added, unlike the other two rules, which are
    // checked in DoModal.
    EXPECT_THROW(six.addButton(IDS_OK), Utils::Exceptions::AssertException);
}

TEST(CErrorDialog, ReturnsThePressedButtonsIdOrZero)
{
    struct Case {
        const char* how;
        std::function<void(CErrorDialog*)> answer;
        int expected;
    };
    // Ignore is made the default below although Abort is added first, so the Enter case tells the
    // default button from the first one. Escape and the close box press no button and give 0.
    const Case cases[] = {
        {"first button", [](CErrorDialog* d) { QTest::mouseClick(d->button(0), Qt::LeftButton); }, int(IDS_ABORT)},
        {"third button", [](CErrorDialog* d) { QTest::mouseClick(d->button(2), Qt::LeftButton); }, int(IDS_IGNORE_ALL)},
        {"Enter on the default", [](CErrorDialog* d) { QTest::keyClick(d, Qt::Key_Return); }, int(IDS_IGNORE)},
        {"Escape", [](CErrorDialog* d) { QTest::keyClick(d, Qt::Key_Escape); }, 0},
        {"close box", [](CErrorDialog* d) { d->close(); }, 0},
    };
    for (const auto& c : cases) {
        CErrorDialog dialog(L"Can't delete the file.", IDS_ERROR, MessageIcon::Exclamation);
        dialog.addButton(IDS_ABORT);
        dialog.addButton(IDS_IGNORE);
        dialog.addButton(IDS_IGNORE_ALL);
        dialog.setDefaultButton(IDS_IGNORE);
        dialog.setBeep(false);
        // Must come before DoModal, which does not return until the callback has closed the
        // dialog.
        Testing::answerModal<CErrorDialog>(c.answer);
        EXPECT_EQ(dialog.DoModal(), c.expected) << c.how;
    }
}

TEST(CErrorDialog, ALongMessageGrowsTheDialogAndMovesTheButtonsDown)
{
    CErrorDialog shortOne(L"One line.", IDS_ERROR, MessageIcon::Stop);
    shortOne.addButton(IDS_OK);
    // Read before showing, as the size the dialog has before any layout for its text. One line of
    // text must leave it unchanged.
    const QSize templateSize = shortOne.size();
    showForLayout(shortOne);
    EXPECT_EQ(shortOne.size(), templateSize);

    tstring longText;
    for (int i = 0; i < 30; ++i)
        longText += L"The file could not be written because the disk is full. ";
    CErrorDialog longOne(longText, IDS_ERROR, MessageIcon::Stop);
    longOne.addButton(IDS_OK);
    // Also read before showing, because the label grows during the layout that showing triggers.
    const int labelHeight = longOne.messageLabel()->height();
    showForLayout(longOne);
    // The whole growth goes to the label, and the buttons move down by the same amount. If the
    // dialog gets 60 pixels taller, the label does too and the buttons sit 60 lower.
    const int extra = longOne.height() - templateSize.height();
    EXPECT_GT(extra, 0);
    EXPECT_EQ(longOne.messageLabel()->height(), labelHeight + extra);
    EXPECT_EQ(longOne.button(0)->y(), shortOne.button(0)->y() + extra);
    const QFontMetrics metrics(longOne.messageLabel()->font());
    // Measures the text wrapped at the label's final width with practically unlimited height, so
    // the label must be tall enough for every line.
    EXPECT_GE(longOne.messageLabel()->height(),
              metrics.boundingRect(QRect(0, 0, longOne.messageLabel()->width(), 100000),
                                   Qt::TextWordWrap, QString::fromStdWString(longText)).height());
    shortOne.done(0);
    longOne.done(0);
}

TEST(CErrorDialog, CheckBoxSitsItsHeightAboveTheButtonsAndKeepsItsState)
{
    CErrorDialog plain(L"Delete?", IDS_ERROR, MessageIcon::Question);
    plain.addButton(IDS_YES);
    // This dialog is never shown, so its size is the one before layout and serves as the base for
    // the comparison at the end.
    const QSize templateSize = plain.size();

    CErrorDialog dialog(L"Delete?", IDS_ERROR, MessageIcon::Question);
    dialog.addButton(IDS_YES);
    dialog.addButton(IDS_NO);
    dialog.setCheckBox(L"&Don't ask me again", false);
    Testing::answerModal<CErrorDialog>([](CErrorDialog* d) {
        QCheckBox* box = d->checkBox();
        EXPECT_TRUE(box->isVisible());
        // The gap below the check box equals its own height. With a box 20 high and buttons at y
        // 200, the box starts at 160 and ends at 180.
        EXPECT_EQ(d->button(0)->y() - (box->y() + box->height()), box->height());
        // Clicks near the left edge, where the indicator is, since the widget may be wider than
        // its sensitive area.
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(4, box->height() / 2));
        QTest::mouseClick(d->button(1), Qt::LeftButton);
    });
    EXPECT_EQ(dialog.DoModal(), int(IDS_NO));
    // The state can still be read after the dialog has closed; it began unchecked and was clicked
    // once.
    EXPECT_TRUE(dialog.isChecked());
    // Even a one-line text needs more room than is left beside a check box.
    EXPECT_GT(dialog.height(), templateSize.height());
}

TEST(AskYesNo, SingularOrPluralTextAndTheCheckBoxThroughTheService)
{
    TogglingService service;
    service.answer = IDS_YES;
    bool dontAsk = false;
    // A count of 1 selects the singular text, which is used without formatting, so its "%d" stays.
    // Other counts take the plural text with the number filled in.
    EXPECT_TRUE(Utils::UI::askYesNo(nullptr, IDS_ERROR, IDS_ONE_HOUR, IDS_HOURS, 1, IDS_DONE, &dontAsk));
    ASSERT_TRUE(service.last);
    EXPECT_EQ(service.last->message(), L"%d Hour Remaining"); // the singular text as it stands
    EXPECT_EQ(service.last->buttons().size(), 2u);
    EXPECT_EQ(service.last->buttons()[0].id, IDS_YES);
    EXPECT_EQ(service.last->buttons()[1].id, IDS_NO);
    EXPECT_EQ(service.last->defaultButton(), IDS_YES);
    EXPECT_FALSE(service.last->beep());
    EXPECT_EQ(service.last->icon(), MessageIcon::Question);
    EXPECT_EQ(service.last->checkBoxText(), L"Done");
    EXPECT_TRUE(dontAsk); // written back after a button

    // The check box now starts from the true written back above, and the service toggles it to
    // false.
    service.answer = IDS_NO;
    EXPECT_FALSE(Utils::UI::askYesNo(nullptr, IDS_ERROR, IDS_ONE_HOUR, IDS_HOURS, 3, IDS_DONE, &dontAsk));
    EXPECT_EQ(service.last->message(), L"3 Hours Remaining");
    EXPECT_FALSE(dontAsk);

    // The service toggles the request to true here too, but an answer of 0 writes nothing back, so
    // dontAsk keeps its false.
    service.answer = 0; // Escape: No, and the state stays
    EXPECT_FALSE(Utils::UI::askYesNo(nullptr, IDS_ERROR, IDS_ONE_HOUR, IDS_HOURS, 3, IDS_DONE, &dontAsk));
    EXPECT_FALSE(dontAsk);

    // Without the last two arguments the question has no check box.
    EXPECT_FALSE(Utils::UI::askYesNo(nullptr, IDS_ERROR, IDS_ONE_HOUR, IDS_HOURS, 2));
    EXPECT_FALSE(service.last->hasCheckBox());
}

namespace {

class DialogsDuringProgress : public testing::Test {
protected:
    void SetUp() override
    {
        Utils::UI::DialogMessageBoxService::install();
        Utils::UI::ProgressDialogSession::install();
        mainWindow.resize(400, 300);
        mainWindow.show();
        // Beginning an activity disables the window registered here, so it has to be set before a
        // test calls begin.
        Utils::UI::MainWindow::set(&mainWindow);
        // "Ignore All" is remembered outside the fixture, so an earlier test could otherwise
        // silence the dialogs expected here.
        ErrorHandler::resetIgnoreAll();
    }
    void TearDown() override
    {
        // Ends an activity that a test left running, while the main window is still registered and
        // alive.
        if (auto* running = Utils::UI::ProgressThread::getInstance())
            running->end();
        Utils::UI::ProgressThread::setFactory(nullptr);
        Utils::UI::MessageBoxService::install(nullptr);
        // The window is a member and is destroyed after this function, so the registered pointer
        // must not stay.
        Utils::UI::MainWindow::set(nullptr);
    }
    QWidget mainWindow;
};

} // namespace

TEST_F(DialogsDuringProgress, AQuestionOverTheDisabledMainWindowStaysUsable)
{
    // The cast relies on SetUp having installed ProgressDialogSession, which makes begin return a
    // session of that type.
    auto* session = static_cast<Utils::UI::ProgressDialogSession*>(Utils::UI::ProgressThread::begin());
    Utils::UI::AnimatedImageCtl* animation = session->dialog()->animation();
    ASSERT_FALSE(mainWindow.isEnabled());
    // Both flags start as false, so a callback that never ran also fails the test.
    bool pausedWhileShown = false;
    bool usable = false;
    Testing::answerModal<CErrorDialog>([&](CErrorDialog* d) {
        pausedWhileShown = !animation->isRunning();
        usable = d->isEnabled() && d->button(0)->isEnabled();
        QTest::mouseClick(d->checkBox(), Qt::LeftButton, {}, QPoint(4, d->checkBox()->height() / 2));
        QTest::mouseClick(d->button(0), Qt::LeftButton);
    });
    bool dontAsk = false;
    EXPECT_TRUE(Utils::UI::askYesNo(&mainWindow, IDS_ERROR, IDS_ONE_HOUR, IDS_HOURS, 2, IDS_DONE, &dontAsk));
    EXPECT_TRUE(dontAsk);
    EXPECT_TRUE(usable);
    EXPECT_TRUE(pausedWhileShown);
    EXPECT_TRUE(animation->isRunning());
    // The pause made for the question has been matched by a resume; a count left above zero would
    // mean one is still open.
    EXPECT_EQ(session->dialog()->animationPauseCount(), 0);
}

TEST_F(DialogsDuringProgress, IgnorableErrorsOfAnActivityAreAnsweredInTheDialog)
{
    Utils::UI::ProgressThread::Scope progress(Utils::UI::ProgressThread::begin());
    const Utils::Exceptions::SLException failure(L"disk full");
    std::vector<uint32_t> shownButtons;
    uint32_t defaultButton = 0;
    Testing::answerModal<CErrorDialog>([&](CErrorDialog* d) {
        for (int i = 0; i < d->buttonCount(); ++i) {
            // Turns captions back into ids so that the order can be compared. A caption other than
            // the first two counts as Ignore All.
            shownButtons.push_back(d->button(i)->text() == QStringLiteral("&Abort")    ? IDS_ABORT
                                   : d->button(i)->text() == QStringLiteral("&Ignore") ? IDS_IGNORE
                                                                                        : IDS_IGNORE_ALL);
            if (d->button(i)->isDefault())
                defaultButton = shownButtons.back();
        }
        QTest::mouseClick(d->button(2), Qt::LeftButton); // Ignore All
    });
    // Ignore All makes the call return normally, and the activity can go on.
    EXPECT_NO_THROW(ErrorHandler::reportIgnorableException(failure, IDS_DONE));
    EXPECT_EQ(shownButtons, (std::vector<uint32_t>{IDS_ABORT, IDS_IGNORE, IDS_IGNORE_ALL}));
    EXPECT_EQ(defaultButton, IDS_IGNORE);
    // Ignore All: the next one does not ask.
    EXPECT_NO_THROW(ErrorHandler::reportIgnorableException(failure, IDS_DONE));

    // Brings the question back after the Ignore All above, so that Escape has a dialog to close.
    ErrorHandler::resetIgnoreAll();
    Testing::answerModal<CErrorDialog>([](CErrorDialog* d) { QTest::keyClick(d, Qt::Key_Escape); });
    // Escape presses no button and has the effect of Abort: the error leaves the call as an
    // ActivityException.
    EXPECT_THROW(ErrorHandler::reportIgnorableException(failure, IDS_DONE),
                 Utils::Exceptions::ActivityException);
    EXPECT_FALSE(mainWindow.isEnabled()); // the activity still owns the window
}

TEST(DialogMessageBoxService, WithoutAnOwnerTheDialogStillRuns)
{
    Utils::UI::DialogMessageBoxService::install();
    Utils::UI::ErrorDialogRequest request(L"Close?", IDS_ERROR, MessageIcon::Information);
    request.addButton(IDS_CLOSE);
    // Starts checked, so the single click in the callback must bring back false in the request.
    request.setCheckBox(L"Remember", true);
    Testing::answerModal<CErrorDialog>([](CErrorDialog* d) {
        EXPECT_TRUE(d->checkBox()->isChecked());
        QTest::mouseClick(d->checkBox(), Qt::LeftButton, {}, QPoint(4, d->checkBox()->height() / 2));
        QTest::mouseClick(d->button(0), Qt::LeftButton);
    });
    // The dialog's result reaches the caller in two ways: the pressed button's id is returned, and
    // the check box state is written into the request.
    EXPECT_EQ(Utils::UI::MessageBoxService::run(request), IDS_CLOSE);
    EXPECT_FALSE(request.isChecked());
    Utils::UI::MessageBoxService::install(nullptr);
}
