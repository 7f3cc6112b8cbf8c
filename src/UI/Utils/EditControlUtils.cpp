/*
 * Carries the behaviour shared by the QLineEdit and QPlainTextEdit boxes: measuring and cutting
 * text by characters, reducing line breaks to LF, and serving the Edit menu. The public onCommand
 * and onUpdateCommand overloads each hand over to one template, which holds the rules for both
 * kinds of box. Small overloads such as hasSelection and pasteInto hide where the two Qt classes
 * differ. Nothing is stored here: every answer comes from the box, the clipboard and the
 * CommandRules passed in.
 */
#include "UI/Utils/EditControlUtils.h"

#include "Utils/Exceptions.h"
#include "Utils/StringTable.h"

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QTextDocument>

namespace Utils::UI {

namespace EditControl {

int characterCount(const QString& text)
{
    int count = 0;
    // A surrogate pair is counted by its high half alone: "A" followed by one emoji is three
    // UTF-16 units but two characters.
    for (QChar c : text)
        count += c.isLowSurrogate() ? 0 : 1;
    return count;
}

// Walks whole characters and adds up their UTF-16 units. For "A", an emoji and "B" with a count of
// 2, units goes 0, 1, 3, and the first three units are returned. A count beyond the end returns
// the whole text.
QString leftCharacters(const QString& text, int count)
{
    if (count <= 0)
        return {};
    int units = 0;
    int characters = 0;
    while (units < text.size()) {
        // A high surrogate without its low half is taken as one unit, so the walk stays within the
        // text and still moves forward.
        const int width = text[units].isHighSurrogate() && units + 1 < text.size() &&
                                  text[units + 1].isLowSurrogate()
                              ? 2
                              : 1;
        if (characters == count)
            break;
        units += width;
        ++characters;
    }
    return text.left(units);
}

void checkText(const tstring& text, int limit, bool multiLine)
{
    // The texts name the checks as the callers know them.
    if (static_cast<int64_t>(text.length()) > limit)
        throw Exceptions::AssertException(nullptr, L"(int)str.length() <= GetLimitText()", __FILE__,
                                          __LINE__);
    if (!multiLine && text.find_first_of(L"\r\n") != tstring::npos)
        throw Exceptions::AssertException(
            nullptr, L"str.find_first_of(_T(\"\\r\\n\")) == tstring::npos", __FILE__, __LINE__);
}

QString plainPasteText(const QMimeData* source, bool multiLine)
{
    if (!source || !source->hasText())
        return {};
    QString text = source->text();
    // CR LF must go first: replacing lone CRs before it would turn "a\r\nb" into two line breaks.
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    text.replace(QChar::LineSeparator, QLatin1Char('\n'));
    // This comes last, when each kind of break is already a single LF, so "a\r\nb" ends as "a b"
    // with one blank.
    if (!multiLine)
        text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return text;
}

tstring getText(const QPlainTextEdit& edit)
{
    // The raw text keeps no-break spaces; paragraph and line separators are
    // the document's line breaks.
    QString text = edit.document()->toRawText();
    text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    text.replace(QChar::LineSeparator, QLatin1Char('\n'));
    // The same order as in plainPasteText, so that a CR LF pair gives one line end and not two.
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text.toStdWString();
}

bool clipboardHasText()
{
    const QMimeData* data = QApplication::clipboard()->mimeData();
    // The clipboard can offer the text format with an empty string in it, which leaves nothing to
    // paste.
    return data && data->hasText() && !data->text().isEmpty();
}

namespace {

// Sets the menu item's text along with its enabled state. The caller has already worked the
// read-only rule into available, so a read-only box shows the "can't" texts even when its document
// has undo steps. An id other than ID_EDIT_UNDO is taken as Redo.
void undoRedoState(uint32_t id, bool available, CommandState& state)
{
    state.enabled = available;
    const bool undo = id == ID_EDIT_UNDO;
    const uint32_t text = available ? (undo ? STR_UNDO_TEXT : STR_REDO_TEXT)
                                    : (undo ? STR_CANT_UNDO : STR_CANT_REDO);
    state.text = QString::fromWCharArray(StringTable::get(text));
}

// What differs between the two kinds of box.
bool hasSelection(const QPlainTextEdit& edit) { return edit.textCursor().hasSelection(); }
bool hasSelection(const QLineEdit& edit) { return edit.hasSelectedText(); }
bool hasText(const QPlainTextEdit& edit) { return !edit.document()->isEmpty(); }
bool hasText(const QLineEdit& edit) { return !edit.text().isEmpty(); }
bool canUndo(const QPlainTextEdit& edit) { return edit.document()->isUndoAvailable(); }
bool canUndo(const QLineEdit& edit) { return edit.isUndoAvailable(); }
bool canRedo(const QPlainTextEdit& edit) { return edit.document()->isRedoAvailable(); }
bool canRedo(const QLineEdit& edit) { return edit.isRedoAvailable(); }

// The box's own paste takes plain text (LimitedPlainTextEdit).
void pasteInto(QPlainTextEdit& edit) { edit.paste(); }
// One line: line breaks become blanks.
void pasteInto(QLineEdit& edit)
{
    const QString text = plainPasteText(QApplication::clipboard()->mimeData(), false);
    // insert() replaces the selection, so an empty text is still inserted when something is
    // selected and thereby deletes it; with no selection there is nothing to do.
    if (!text.isEmpty() || edit.hasSelectedText())
        edit.insert(text);
}

void selectAllIn(QPlainTextEdit& edit) { edit.selectAll(); }
void selectAllIn(QLineEdit& edit)
{
    edit.selectAll();
    edit.end(true); // the caret scrolled into view
}

// The result tells whether the box serves the id, not whether the text changed. Copy and Select
// All are finished in the switch because they are allowed in a read-only box; the four commands
// that change text break out of it to the check below.
template <typename Edit> bool runCommand(Edit& edit, uint32_t id, const CommandRules& rules)
{
    if (id == ID_EDIT_REDO && !rules.hasRedo)
        return false;
    switch (id) {
    case ID_EDIT_COPY:
        edit.copy();
        return true;
    case ID_EDIT_SELECT_ALL:
        selectAllIn(edit);
        return true;
    case ID_EDIT_CUT:
    case ID_EDIT_PASTE:
    case ID_EDIT_UNDO:
    case ID_EDIT_REDO:
        break;
    default:
        return false;
    }
    // A read-only box still claims the command: Cut returns true and leaves the text as it is.
    if (rules.readOnly)
        return true;
    if (id == ID_EDIT_CUT)
        edit.cut();
    else if (id == ID_EDIT_PASTE)
        pasteInto(edit);
    else if (id == ID_EDIT_UNDO)
        edit.undo();
    else
        edit.redo();
    return true;
}

// Answers for the same ids as runCommand, and the two must stay in step, or a menu item would be
// enabled for a command that is then refused. When it returns false, state has not been touched.
template <typename Edit>
bool updateCommand(const Edit& edit, uint32_t id, CommandState& state, const CommandRules& rules)
{
    switch (id) {
    case ID_EDIT_COPY:
        state.enabled = hasSelection(edit);
        return true;
    case ID_EDIT_CUT:
        state.enabled = !rules.readOnly && hasSelection(edit);
        return true;
    case ID_EDIT_PASTE:
        // The clipboard is asked only when the box can be changed and its rules demand text; with
        // pasteNeedsText off, Paste is enabled over an empty clipboard too.
        state.enabled = !rules.readOnly && (!rules.pasteNeedsText || clipboardHasText());
        return true;
    case ID_EDIT_SELECT_ALL:
        state.enabled = rules.selectAllAlways || hasText(edit);
        return true;
    case ID_EDIT_UNDO:
        undoRedoState(id, !rules.readOnly && canUndo(edit), state);
        return true;
    case ID_EDIT_REDO:
        // Matches the early refusal in runCommand, so a box without Redo neither updates nor runs
        // it.
        if (!rules.hasRedo)
            return false;
        undoRedoState(id, !rules.readOnly && canRedo(edit), state);
        return true;
    default:
        return false;
    }
}

} // namespace

bool onCommand(QPlainTextEdit& edit, uint32_t id, const CommandRules& rules)
{
    return runCommand(edit, id, rules);
}

bool onUpdateCommand(const QPlainTextEdit& edit, uint32_t id, CommandState& state,
                     const CommandRules& rules)
{
    return updateCommand(edit, id, state, rules);
}

bool onCommand(QLineEdit& edit, uint32_t id, const CommandRules& rules)
{
    return runCommand(edit, id, rules);
}

bool onUpdateCommand(const QLineEdit& edit, uint32_t id, CommandState& state,
                     const CommandRules& rules)
{
    return updateCommand(edit, id, state, rules);
}

} // namespace EditControl

tstring getRichEditText(const QPlainTextEdit& edit)
{
    return EditControl::getText(edit);
}

} // namespace Utils::UI
