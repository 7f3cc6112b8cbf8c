/*
 * Drives the in-place text editor with real focus, key and clipboard events and checks how an edit
 * ends and what its observer is told. Owner plays both the parent window and the observer:
 * startEdit() creates and configures an editor, and each end of an edit is recorded as an EndCall.
 * The observer is called at once, but the editor deletes itself later through Qt's deferred
 * delete, so the tests hold it in a QPointer where its end matters and call settleEdits() before
 * looking. The remaining tests cover the checks in the setters, the length limit, pasting, the
 * caret, and the undo and clipboard commands.
 */
#include "UI/Utils/CInplaceEdit.h"
#include "UI/Utils/CommandTarget.h"
#include "UI/Utils/EditControlUtils.h"
#include "Utils/AnyObject.h"

#include "FailedCheck.h"
#include "Support/Screenshot.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

using Utils::UI::CInplaceEdit;
using Utils::UI::CommandState;

namespace {

struct EndCall {
    bool accepted;
    // The cases below expect 1 for Enter, 2 for Escape, 3 for Tab, 4 for Shift+Tab, and 0 for an
    // end without a key, such as loss of focus or cancelEdit().
    int reason;
    // Empty when the edit was not accepted.
    std::wstring text;
    Utils::AnyObject* userData;
    bool editorStillAlive; // the editor was not deleted while the observer ran
};

// Carries no data: the tests compare its address, to see that the observer gets back the object
// given to create().
struct Caption : Utils::AnyObject {};

// An owner window with a second box that can take the focus.
class Owner : public QWidget, public CInplaceEdit::InplaceEditObserver {
public:
    Owner()
    {
        resize(300, 200);
        other = new QLineEdit(this);
        // Placed below the area startEdit() gives the editor, which ends at y = 70.
        other->setGeometry(0, 150, 100, 20);
    }

    void onInplaceEditEnd(CInplaceEdit* editor, Utils::AnyObject* userData, bool accepted,
                          int reason, const tstring& text) override
    {
        // Deferred deletes are delivered right here, while the observer still runs. An editor that
        // had scheduled its own deletion before the call would be destroyed now and the QPointer
        // would turn null, which the record then shows.
        QPointer<CInplaceEdit> alive(editor);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        calls.push_back({accepted, reason, text, userData, !alive.isNull()});
    }

    // The mode and the limit are set before the text, because setText() checks the text against
    // both. A caret of -1 selects the whole text; other values place the caret without a
    // selection. The returned pointer is valid until the edit has ended and deferred deletes have
    // run, so callers that look at it later wrap it in a QPointer.
    CInplaceEdit* startEdit(const std::wstring& text, bool multiLine, bool breakWithShift,
                            int caret = -1, int limit = 1000)
    {
        data = std::make_shared<Caption>();
        // The window is passed twice, first as the observer and last as the parent widget.
        CInplaceEdit* editor =
            CInplaceEdit::create(this, data, Utils::UI::FontInfo(L"Sans", 10), this);
        editor->setGeometry(10, 10, 200, 60);
        editor->setMultiLine(multiLine, breakWithShift);
        editor->setLimitText(limit);
        editor->setText(text);
        editor->setTextColor(Qt::black, Qt::white);
        editor->startEditing(caret);
        editor->show();
        return editor;
    }

    QLineEdit* other;
    std::shared_ptr<Caption> data;
    std::vector<EndCall> calls;
};

class InplaceEditTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        owner.show();
        owner.activateWindow();
        // Keyboard focus needs an active window. Without one the focus checks below would mean
        // nothing, so the test stops here.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&owner));
    }

    Owner owner;
};

// processEvents() does not deliver deferred deletes, so they are sent explicitly; without the
// second call an ended editor would still exist.
void settleEdits()
{
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace

TEST_F(InplaceEditTest, EndOfAnEditByKeyAndByOwner)
{
    enum Action { KEY, FOCUS_LOSS, MOVE, KILL_FOCUS, CANCEL };
    struct Case {
        const char* name;
        Action action;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        bool multiLine;
        bool breakWithShift;
        // False where the key is expected to insert a line break and leave the edit open.
        bool ended;
        bool accepted;
        int reason;
        std::wstring text;
    };
    // In a multi-line editor breakWithShift picks which of Enter and Shift+Enter breaks the line,
    // and the other one ends the edit. In a single-line editor both end it. Escape and
    // cancelEdit() reject the text; Tab, loss of focus and a move of the editor accept it.
    const Case cases[] = {
        {"Enter single-line", KEY, Qt::Key_Return, Qt::NoModifier, false, true, true, true, 1, L"abc"},
        {"Enter, Shift breaks", KEY, Qt::Key_Return, Qt::NoModifier, true, true, true, true, 1, L"abc"},
        {"Shift+Enter, Shift breaks", KEY, Qt::Key_Return, Qt::ShiftModifier, true, true, false, false, 0, L""},
        {"Enter, Enter breaks", KEY, Qt::Key_Return, Qt::NoModifier, true, false, false, false, 0, L""},
        {"Shift+Enter, Enter breaks", KEY, Qt::Key_Return, Qt::ShiftModifier, true, false, true, true, 1, L"abc"},
        {"Shift+Enter single-line", KEY, Qt::Key_Enter, Qt::ShiftModifier, false, true, true, true, 1, L"abc"},
        {"Escape", KEY, Qt::Key_Escape, Qt::NoModifier, true, true, true, false, 2, L""},
        {"Tab", KEY, Qt::Key_Tab, Qt::NoModifier, true, true, true, true, 3, L"abc"},
        {"Shift+Tab", KEY, Qt::Key_Backtab, Qt::ShiftModifier, true, true, true, true, 4, L"abc"},
        {"focus loss", FOCUS_LOSS, Qt::Key_unknown, Qt::NoModifier, true, true, true, true, 0, L"abc"},
        {"moved", MOVE, Qt::Key_unknown, Qt::NoModifier, true, true, true, true, 0, L"abc"},
        {"OnKillFocus", KILL_FOCUS, Qt::Key_unknown, Qt::NoModifier, true, true, true, true, 0, L"abc"},
        {"cancelEdit", CANCEL, Qt::Key_unknown, Qt::NoModifier, true, true, true, false, 0, L""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        owner.calls.clear();
        // Caret 3 is the end of "abc", so a key that breaks the line gives "abc" followed by a
        // line break.
        QPointer<CInplaceEdit> editor = owner.startEdit(L"abc", c.multiLine, c.breakWithShift, 3);
        ASSERT_TRUE(editor->hasFocus());
        switch (c.action) {
        case KEY:
            QTest::keyClick(editor.data(), c.key, c.modifiers);
            break;
        case FOCUS_LOSS:
            owner.other->setFocus(Qt::MouseFocusReason);
            break;
        case MOVE:
            editor->move(30, 40);
            break;
        case KILL_FOCUS:
            // Called directly, while the editor still has the focus, and must end the edit just as
            // a real loss of focus does.
            editor->OnKillFocus();
            break;
        case CANCEL:
            editor->cancelEdit();
            break;
        }
        // The edit is still open in these cases, so it is cancelled here; otherwise its editor
        // would live on into the next round.
        if (!c.ended) {
            EXPECT_TRUE(owner.calls.empty());
            EXPECT_EQ(Utils::UI::getRichEditText(*editor), L"abc\n") << "the key broke the line";
            editor->cancelEdit();
            settleEdits();
            EXPECT_TRUE(editor.isNull());
            continue;
        }
        // Checked before events are processed: the observer has to be called during the action
        // itself, and exactly once.
        ASSERT_EQ(owner.calls.size(), 1u);
        EXPECT_EQ(owner.calls[0].accepted, c.accepted);
        EXPECT_EQ(owner.calls[0].reason, c.reason);
        EXPECT_EQ(owner.calls[0].text, c.text);
        EXPECT_EQ(owner.calls[0].userData, owner.data.get());
        EXPECT_TRUE(owner.calls[0].editorStillAlive);
        settleEdits();
        EXPECT_TRUE(editor.isNull()) << "the editor deletes itself after the edit";
    }
}

TEST_F(InplaceEditTest, EndsOnceAndNotByItsContextMenu)
{
    QPointer<CInplaceEdit> editor = owner.startEdit(L"name", false, true);
    // The editor's own context menu takes the focus with Qt's popup reason.
    QTimer::singleShot(0, [] {
        if (QWidget* popup = QApplication::activePopupWidget())
            popup->close();
    });
    QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, QPoint(5, 5), editor->viewport()->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(editor->viewport(), &menuEvent);
    settleEdits();
    // Losing the focus to the menu must not count as the end of the edit, unlike losing it to
    // another widget.
    ASSERT_FALSE(editor.isNull());
    EXPECT_TRUE(owner.calls.empty());
    EXPECT_TRUE(editor->isEditing());

    // Enter ends the edit. The focus change and the direct call after it are two more reasons to
    // end, and neither may reach the observer: one call with reason 1 is expected.
    QTest::keyClick(editor.data(), Qt::Key_Return);
    owner.other->setFocus(Qt::MouseFocusReason);
    // The editor may already be gone at this point; the QPointer is null in that case.
    if (editor)
        editor->OnKillFocus();
    settleEdits();
    ASSERT_EQ(owner.calls.size(), 1u);
    EXPECT_EQ(owner.calls[0].reason, 1);
}

// Qt offers a key to the window's shortcuts before it arrives as a key press, unless the focused
// widget claims it first. The owner gets actions on the three ending keys, and none may trigger
// while an editor has the focus.
TEST_F(InplaceEditTest, EndingKeysAreNotTakenByWindowShortcuts)
{
    int triggered = 0;
    for (Qt::Key key : {Qt::Key_Escape, Qt::Key_Return, Qt::Key_Tab}) {
        auto* action = new QAction(&owner);
        action->setShortcut(QKeySequence(key));
        QObject::connect(action, &QAction::triggered, [&] { ++triggered; });
        owner.addAction(action);
    }
    // In the order of keys below, which differs from the numeric order of the reasons.
    const int expectedReasons[] = {2, 1, 3};
    const Qt::Key keys[] = {Qt::Key_Escape, Qt::Key_Return, Qt::Key_Tab};
    for (int i = 0; i < 3; ++i) {
        owner.calls.clear();
        CInplaceEdit* editor = owner.startEdit(L"name", false, true, 4);
        QTest::keyClick(editor, keys[i]);
        ASSERT_EQ(owner.calls.size(), 1u);
        EXPECT_EQ(owner.calls[0].reason, expectedReasons[i]);
        settleEdits();
    }
    EXPECT_EQ(triggered, 0);
}

TEST_F(InplaceEditTest, OwnerDestroyedDuringAnEditIsNeverCalled)
{
    // The observer is separate from the window, so a call made during or after the window's
    // destruction is counted here instead of reaching a dead object.
    struct Counter : CInplaceEdit::InplaceEditObserver {
        void onInplaceEditEnd(CInplaceEdit*, Utils::AnyObject*, bool, int, const tstring&) override
        {
            ++calls;
        }
        int calls = 0;
    } counter;
    auto* window = new QWidget;
    window->resize(200, 100);
    window->show();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    QPointer<CInplaceEdit> editor =
        CInplaceEdit::create(&counter, nullptr, Utils::UI::FontInfo(), window);
    editor->setText(L"x");
    editor->startEditing(-1);
    editor->show();
    // Needed for the test to mean anything: an editor with the focus would lose it during
    // destruction, and loss of focus normally ends an edit with a call.
    ASSERT_TRUE(editor->hasFocus());
    // Deletes the editor as a child of the window. The edit is dropped without being accepted or
    // rejected.
    delete window;
    settleEdits();
    EXPECT_TRUE(editor.isNull());
    EXPECT_EQ(counter.calls, 0);
}

TEST_F(InplaceEditTest, SettersCheckTheText)
{
    // Both strings are the source text of conditions in the editor, so they have to change
    // together with those checks.
    const std::wstring tooLong = L"(int)str.length() <= GetLimitText()";
    const std::wstring lineBreak = L"str.find_first_of(_T(\"\\r\\n\")) == tstring::npos";
    CInplaceEdit* editor = CInplaceEdit::create(&owner, nullptr, Utils::UI::FontInfo(), &owner);
    editor->setMultiLine(false, true);
    editor->setLimitText(5);
    EXPECT_NE(Testing::failedCheck([&] { editor->setText(L"123456"); }).find(tooLong),
              std::wstring::npos);
    // Line feed and carriage return are each refused in single-line mode.
    EXPECT_NE(Testing::failedCheck([&] { editor->setText(L"a\nb"); }).find(lineBreak),
              std::wstring::npos);
    EXPECT_NE(Testing::failedCheck([&] { editor->setText(L"a\rb"); }).find(lineBreak),
              std::wstring::npos);
    // A character outside the Basic Multilingual Plane counts once.
    EXPECT_EQ(Testing::failedCheck([&] { editor->setText(L"ab\U0001F600de"); }), L"(passed)");
    // The limit cannot be set below the present text, which has five characters after the accepted
    // setText() above. The rule that the text fits the limit is thus kept from both setters.
    EXPECT_NE(Testing::failedCheck([&] { editor->setLimitText(4); }).find(tooLong),
              std::wstring::npos);
    EXPECT_NE(Testing::failedCheck([] {
                  CInplaceEdit::create(nullptr, nullptr, Utils::UI::FontInfo(), nullptr);
              }).find(L"observer != NULL"),
              std::wstring::npos);
    // No edit was started, so the editor will not delete itself.
    delete editor;
}

TEST_F(InplaceEditTest, TypingAndPastingStopAtTheLimit)
{
    // Two characters with a limit of 5 leave room for c, d and e; f and g are dropped.
    CInplaceEdit* editor = owner.startEdit(L"ab", true, true, 2, 5);
    QTest::keyClicks(editor, QStringLiteral("cdefg"));
    EXPECT_EQ(Utils::UI::getRichEditText(*editor), L"abcde");
    editor->cancelEdit();
    settleEdits();

    // A character outside the Basic Multilingual Plane is one character and
    // is never split.
    editor = owner.startEdit(L"abc", true, true, 3, 5);
    // "abc" and x make four characters and the first emoji the fifth. The second no longer fits,
    // so a paste is cut to what fits rather than refused as a whole.
    QApplication::clipboard()->setText(QString::fromStdWString(L"x\U0001F600\U0001F600"));
    editor->paste();
    EXPECT_EQ(Utils::UI::getRichEditText(*editor), L"abcx\U0001F600");
    editor->cancelEdit();
    settleEdits();

    // Four characters leave room for one emoji, although it takes two UTF-16 units in a QString
    // and the total becomes six units. The z pasted next finds no room.
    editor = owner.startEdit(L"abcd", true, true, 4, 5);
    QApplication::clipboard()->setText(QString::fromStdWString(L"\U0001F600"));
    editor->paste();
    QApplication::clipboard()->setText(QStringLiteral("z"));
    editor->paste();
    EXPECT_EQ(Utils::UI::getRichEditText(*editor), L"abcd\U0001F600");
    editor->cancelEdit();
    settleEdits();
}

TEST_F(InplaceEditTest, PastesPlainTextAndOneLineInASingleLineEditor)
{
    struct Case {
        bool multiLine;
        QString plain;
        std::wstring expected;
    };
    // A carriage return with line feed counts as one break, so it becomes a single blank in a
    // single-line editor. In a multi-line editor all three kinds of break become a line feed.
    const Case cases[] = {
        {false, QStringLiteral("one\r\ntwo"), L"one two"},
        {false, QStringLiteral("one\ntwo\rthree"), L"one two three"},
        {true, QStringLiteral("one\r\ntwo\rthree"), L"one\ntwo\nthree"},
    };
    for (const Case& c : cases) {
        CInplaceEdit* editor = owner.startEdit(L"", c.multiLine, true, 0);
        auto* mime = new QMimeData;
        // The two formats hold different words, so the result shows which one was pasted: the
        // plain text has to win over the HTML.
        mime->setHtml(QStringLiteral("<b>bold</b>"));
        mime->setText(c.plain);
        // The clipboard takes ownership of the data, so it is not deleted here.
        QApplication::clipboard()->setMimeData(mime);
        editor->paste();
        EXPECT_EQ(Utils::UI::getRichEditText(*editor), c.expected);
        EXPECT_FALSE(editor->document()->toHtml().contains(QStringLiteral("font-weight:700")));
        editor->cancelEdit();
        settleEdits();
    }
}

TEST_F(InplaceEditTest, CaretAndSelectionAtTheStart)
{
    CInplaceEdit* editor = owner.startEdit(L"caption", false, true, -1);
    EXPECT_EQ(editor->textCursor().selectedText(), QStringLiteral("caption"));
    editor->cancelEdit();
    settleEdits();

    // The caret counts characters, not UTF-16 units: position 3 lies after the emoji, b and c, so
    // the typed x lands before d.
    editor = owner.startEdit(L"\U0001F600bcdef", false, true, 3);
    EXPECT_FALSE(editor->textCursor().hasSelection());
    QTest::keyClick(editor, Qt::Key_X);
    EXPECT_EQ(Utils::UI::getRichEditText(*editor), L"\U0001F600bcxdef");
    editor->cancelEdit();
    settleEdits();
}

// The state is queried through the command routing, starting at the editor, as a menu would do it.
// Text given by setText() is not part of the history: Undo is disabled at first, and after one
// typed letter it leads back to "caption", not to an empty editor.
TEST_F(InplaceEditTest, UndoItemFollowsTheEditorsHistory)
{
    CInplaceEdit* editor = owner.startEdit(L"caption", false, true, 7);
    CommandState state;
    ASSERT_TRUE(Utils::UI::queryCommandState(Utils::UI::ID_EDIT_UNDO, state, editor));
    EXPECT_FALSE(state.enabled);
    EXPECT_EQ(state.text, QStringLiteral("Can't &Undo\tCtrl+Z"));

    QTest::keyClick(editor, Qt::Key_S);
    ASSERT_TRUE(Utils::UI::queryCommandState(Utils::UI::ID_EDIT_UNDO, state, editor));
    EXPECT_TRUE(state.enabled);
    EXPECT_EQ(state.text, QStringLiteral("&Undo Text\tCtrl+Z"));

    ASSERT_TRUE(Utils::UI::routeCommand(Utils::UI::ID_EDIT_UNDO, editor));
    EXPECT_EQ(Utils::UI::getRichEditText(*editor), L"caption");
    ASSERT_TRUE(Utils::UI::queryCommandState(Utils::UI::ID_EDIT_REDO, state, editor));
    EXPECT_TRUE(state.enabled);
    EXPECT_EQ(state.text, QStringLiteral("&Redo Text\tCtrl+Y"));

    // Copy and Cut need a selection, Select All a text.
    ASSERT_TRUE(Utils::UI::queryCommandState(Utils::UI::ID_EDIT_COPY, state, editor));
    EXPECT_FALSE(state.enabled);
    // Selecting all through the routed command creates the selection that Cut needs.
    Utils::UI::routeCommand(Utils::UI::ID_EDIT_SELECT_ALL, editor);
    ASSERT_TRUE(Utils::UI::queryCommandState(Utils::UI::ID_EDIT_CUT, state, editor));
    EXPECT_TRUE(state.enabled);
    editor->cancelEdit();
    settleEdits();
}

TEST_F(InplaceEditTest, Screenshot)
{
    // A filled background behind the editor. It is created first, so the editor lies above it, and
    // it needs its own show() because the owner is already visible.
    auto* caption = new QWidget(&owner);
    caption->setGeometry(0, 0, 300, 150);
    caption->setAutoFillBackground(true);
    caption->show();
    CInplaceEdit* editor =
        CInplaceEdit::create(&owner, nullptr, Utils::UI::FontInfo(L"Sans", 10), &owner);
    editor->setGeometry(20, 40, 220, 44);
    editor->setText(L"Holidays by the sea, summer 2006");
    editor->startEditing(-1);
    editor->show();
    ASSERT_TRUE(editor->isEditing());
    const QImage shot = Testing::saveScreenshot(owner, QStringLiteral("CInplaceEdit"));
    EXPECT_FALSE(Testing::isBlank(shot));
    // The frame's outer edge is black.
    EXPECT_EQ(editor->grab().toImage().pixelColor(0, 0), QColor(Qt::black));
    editor->cancelEdit();
    settleEdits();
}
