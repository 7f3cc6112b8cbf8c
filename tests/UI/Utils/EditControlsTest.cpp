/*
 * Drives the location bar and the two dialog edit boxes with simulated keys, clicks and clipboard
 * contents, and checks what they show, select, emit and allow. The controls are children of the
 * fixture's window, which has to be active before a test starts because focus and caret behaviour
 * depend on it. Edit commands are queried through commandTargetOf, which gives both box types one
 * interface. Failed assertions are read back as text through Testing::failedCheck, so a test can
 * tell which check fired.
 */
#include "UI/Utils/CDlgEditCtl.h"
#include "UI/Utils/CDlgSimpleEditCtl.h"
#include "UI/Utils/CLocationCtrl.h"
#include "UI/Utils/EditControlUtils.h"

#include "FailedCheck.h"
#include "Support/Screenshot.h"

#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

using Utils::UI::CDlgEditCtl;
using Utils::UI::CDlgSimpleEditCtl;
using Utils::UI::CLocationCtrl;
using Utils::UI::CommandState;

namespace {

QIcon solidIcon(QColor colour)
{
    QPixmap pixmap(16, 16);
    pixmap.fill(colour);
    return QIcon(pixmap);
}

// Handling a focus change can post further events, so the queue is run three times before a test
// looks at the result.
void settle()
{
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

class EditControlsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        window.resize(400, 200);
        window.show();
        window.activateWindow();
        // A fatal check in SetUp keeps the test body from running. Without an active window,
        // setFocus would not bring the keyboard focus and the tests would fail for an unrelated
        // reason.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    }
    QWidget window;
};

} // namespace

TEST_F(EditControlsTest, LocationIconGoesAtTheFirstTypedCharacter)
{
    CLocationCtrl bar(&window);
    bar.setLocation(L"/home/ann/Pictures", solidIcon(Qt::red));
    bar.layout(0);
    bar.show();
    EXPECT_FALSE(bar.icon().isNull());
    // Four pixels in from the icon's corner is well inside a solid 16-pixel icon, so the sample is
    // not disturbed by its edge.
    EXPECT_EQ(bar.grab().toImage().pixelColor(CLocationCtrl::ICON_X + 4, CLocationCtrl::ICON_Y + 4),
              QColor(Qt::red));
    bar.setFocus();
    settle();
    // Clears any selection the focus brought and puts the caret at the end, so that X is added to
    // the path and does not replace it.
    bar.end(false);
    QTest::keyClick(&bar, Qt::Key_X);
    EXPECT_TRUE(bar.icon().isNull());
    EXPECT_TRUE(bar.isEdited());
    // A new location undoes both effects of typing: the icon is back and the text counts as
    // unedited.
    bar.setLocation(L"/home/ann", solidIcon(Qt::blue));
    EXPECT_FALSE(bar.icon().isNull());
    EXPECT_FALSE(bar.isEdited());
    Testing::saveScreenshot(bar);
}

TEST_F(EditControlsTest, LocationEnterNotifiesOnlyWhenAskedAndNeverInserts)
{
    CLocationCtrl bar(&window);
    bar.setLocation(L"/home/ann", QIcon());
    bar.show();
    QSignalSpy entered(&bar, &CLocationCtrl::locationEntered);
    bar.setFocus();
    settle();
    QTest::keyClick(&bar, Qt::Key_Return);
    EXPECT_EQ(entered.count(), 0);
    bar.setNotifyOnEnter(true);
    QTest::keyClick(&bar, Qt::Key_Return);
    QTest::keyClick(&bar, Qt::Key_Enter);
    // One signal for Return and one for the keypad's Enter. The Return sent before notification
    // was switched on adds nothing.
    EXPECT_EQ(entered.count(), 2);
    EXPECT_EQ(bar.getLocation(), L"/home/ann");
}

TEST_F(EditControlsTest, LocationClickSelectsAllAndLeavingPutsTheCaretAtTheStart)
{
    CLocationCtrl bar(&window);
    bar.setLocation(L"/home/ann/Pictures", QIcon());
    bar.layout(10);
    bar.show();
    QLineEdit other(&window);
    other.setGeometry(0, 100, 100, 24);
    other.show();
    // The focus starts elsewhere so that the click below is what brings it to the bar; only then
    // is selecting everything a reaction to the click.
    other.setFocus();
    settle();
    QTest::mouseClick(&bar, Qt::LeftButton, {}, QPoint(60, bar.height() / 2));
    settle();
    EXPECT_EQ(bar.selectedText(), QStringLiteral("/home/ann/Pictures"));
    EXPECT_FALSE(bar.isUndoAvailable());
    other.setFocus();
    settle();
    EXPECT_FALSE(bar.hasSelectedText());
    // Leaving drops the selection and shows the start of the path again, whatever was selected
    // before.
    EXPECT_EQ(bar.cursorPosition(), 0);
}

TEST_F(EditControlsTest, LocationLayoutAndDrops)
{
    CLocationCtrl bar(&window);
    // The argument is the top edge. The bar spans its parent's width from there, and the height it
    // took is returned, so a caller can place what comes below.
    const int plain = bar.layout(5);
    EXPECT_EQ(bar.geometry(), QRect(0, 5, window.width(), plain));
    bar.setBottomLine(true, Qt::green);
    // The bottom line costs one extra pixel of height, which the returned value includes.
    EXPECT_EQ(bar.layout(5), plain + 1);
    EXPECT_FALSE(bar.acceptDrops());
}

TEST_F(EditControlsTest, EnablingOfTheEditCommands)
{
    using namespace Utils::UI;
    enum Kind { RICH, SIMPLE };
    struct Case {
        Kind kind;
        bool readOnly;
        bool selection;
        bool clipboardText;
        bool typed; // something to undo
        bool cut, copy, paste, selectAll, undo;
        int redo; // -1: not served
    };
    // Paste is where the kinds differ: with no text on the clipboard the rich box disables it,
    // while the writable simple box still offers it. A read-only box with a selection keeps just
    // Copy and Select All. Redo is served but disabled in the rich box (0) and unknown to the
    // simple one (-1).
    const Case cases[] = {
        {RICH, false, false, false, false, false, false, false, true, false, 0},
        {RICH, false, true, true, true, true, true, true, true, true, 0},
        {RICH, true, true, true, false, false, true, false, true, false, 0},
        {SIMPLE, false, false, false, false, false, false, true, true, false, -1},
        {SIMPLE, false, true, true, true, true, true, true, true, true, -1},
        {SIMPLE, true, true, true, false, false, true, false, true, false, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << " read-only " << c.readOnly
                                        << " selection " << c.selection);
        // The clipboard outlives a case, so each one sets its own contents first.
        QApplication::clipboard()->setText(c.clipboardText ? QStringLiteral("paste") : QString());
        QWidget* box = nullptr;
        std::unique_ptr<QWidget> owner;
        if (c.kind == RICH) {
            auto* rich = new CDlgEditCtl(true, c.readOnly, &window);
            rich->setText(L"some text");
            // The key comes after setText, which empties the undo history, and before selectAll,
            // since typing would replace the selected text.
            if (c.typed) {
                rich->setFocus();
                rich->moveCursor(QTextCursor::End);
                QTest::keyClick(rich, Qt::Key_S);
            }
            if (c.selection)
                rich->selectAll();
            box = rich;
        } else {
            auto* simple = new CDlgSimpleEditCtl(c.readOnly, &window);
            simple->setText(L"some text");
            if (c.typed) {
                simple->setFocus();
                simple->end(false);
                QTest::keyClick(simple, Qt::Key_S);
            }
            if (c.selection)
                simple->selectAll();
            else
                simple->deselect();
            box = simple;
        }
        // Deletes the box at the end of the case, which also takes it out of the window's
        // children. Otherwise the boxes would pile up there until the fixture goes.
        owner.reset(box);
        const auto enabled = [&](uint32_t id) {
            CommandState state;
            EXPECT_TRUE(commandTargetOf(box)->onUpdateCommand(id, state)) << id;
            return state.enabled;
        };
        EXPECT_EQ(enabled(ID_EDIT_CUT), c.cut);
        EXPECT_EQ(enabled(ID_EDIT_COPY), c.copy);
        EXPECT_EQ(enabled(ID_EDIT_PASTE), c.paste);
        EXPECT_EQ(enabled(ID_EDIT_SELECT_ALL), c.selectAll);
        EXPECT_EQ(enabled(ID_EDIT_UNDO), c.undo);
        CommandState redo;
        // Redo is asked for outside the helper, which counts an unserved command as a failure.
        // Here false is a valid answer and becomes -1, while a served but disabled Redo becomes 0.
        const bool served = commandTargetOf(box)->onUpdateCommand(ID_EDIT_REDO, redo);
        EXPECT_EQ(served ? int(redo.enabled) : -1, c.redo);
    }
}

TEST_F(EditControlsTest, SetTextChecksAndEmptiesTheUndoHistory)
{
    using namespace Utils::UI;
    CDlgEditCtl rich(true, false, &window);
    CDlgSimpleEditCtl simple(false, &window);
    // Typing first gives both boxes something to undo, so a disabled Undo after setText shows that
    // the history was emptied.
    rich.setFocus();
    QTest::keyClicks(&rich, QStringLiteral("typed"));
    simple.setFocus();
    QTest::keyClicks(&simple, QStringLiteral("typed"));
    rich.setText(L"new\ntext");
    simple.setText(L"new text");
    for (CommandTarget* target : {commandTargetOf(&rich), commandTargetOf(&simple)}) {
        CommandState state;
        ASSERT_TRUE(target->onUpdateCommand(ID_EDIT_UNDO, state));
        EXPECT_FALSE(state.enabled);
        EXPECT_EQ(state.text, QStringLiteral("Can't &Undo\tCtrl+Z"));
    }
    // A call that fails no check yields "(passed)", which does not contain the expression, so find
    // returns npos and the expectation fails.
    EXPECT_NE(Testing::failedCheck([&] { simple.setText(L"two\nlines"); })
                  .find(L"str.find_first_of(_T(\"\\r\\n\")) == tstring::npos"),
              std::wstring::npos);
    // With false as its first argument the box is single-line and refuses a line break, a lone
    // carriage return included. The multi-line box above took one.
    CDlgEditCtl single(false, false, &window);
    EXPECT_NE(Testing::failedCheck([&] { single.setText(L"two\rlines"); })
                  .find(L"str.find_first_of"),
              std::wstring::npos);
    // The box holds "new\ntext", eight characters, so a limit of 20 is accepted and a limit of 3
    // fails the check.
    rich.setLimitText(20);
    EXPECT_NE(Testing::failedCheck([&] { rich.setLimitText(3); })
                  .find(L"(int)str.length() <= GetLimitText()"),
              std::wstring::npos);
    // The limit holds for typing in a multi-line box.
    CDlgEditCtl limited(true, false, &window);
    limited.setLimitText(4);
    limited.setFocus();
    QTest::keyClicks(&limited, QStringLiteral("abcdef"));
    EXPECT_EQ(limited.getText(), L"abcd");
}

TEST_F(EditControlsTest, RichEditTextHasNoCarriageReturns)
{
    for (const QString& pasted : {QStringLiteral("one\r\ntwo"), QStringLiteral("one\rtwo")}) {
        CDlgEditCtl box(true, false, &window);
        // The clipboard takes ownership of the mime data, so it is not deleted here.
        auto* mime = new QMimeData;
        mime->setText(pasted);
        QApplication::clipboard()->setMimeData(mime);
        box.paste();
        EXPECT_EQ(Utils::UI::getRichEditText(box), L"one\ntwo");
    }
}
