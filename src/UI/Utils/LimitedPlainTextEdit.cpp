/*
 * Keeps a plain-text box within its character limit by checking text before it is inserted.
 * Printable keys, input-method commits and pasted or dropped text are each compared with
 * roomForInsertion: a key that does not fit is refused, longer text is cut.
 */
#include "UI/Utils/LimitedPlainTextEdit.h"

#include <QApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QTextCursor>
#include <QTextDocument>

namespace Utils::UI {

LimitedPlainTextEdit::LimitedPlainTextEdit(QWidget* parent) : QPlainTextEdit(parent) {}

int LimitedPlainTextEdit::textCharacterCount() const
{
    return EditControl::characterCount(document()->toRawText());
}

int LimitedPlainTextEdit::roomForInsertion() const
{
    const int selected = EditControl::characterCount(textCursor().selectedText());
    // The selection counts as free because the insertion replaces it: with a limit of 10, 9
    // characters and 3 of them selected, 4 fit. A text already over the limit would give a
    // negative number, hence the floor of 0.
    const int room = _limit - (textCharacterCount() - selected);
    return room < 0 ? 0 : room;
}

void LimitedPlainTextEdit::keyPressEvent(QKeyEvent* event)
{
    const bool lineBreak = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    const QString text = event->text();
    const bool printable = !text.isEmpty() && text[0].isPrint();
    // Shortcuts with Ctrl, Alt or Meta and keys without printable text, such as Backspace, go to
    // the base class unchecked.
    if (!isReadOnly() && (lineBreak || printable) &&
        (event->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier)) == 0) {
        const int added = lineBreak ? 1 : EditControl::characterCount(text);
        if (added > roomForInsertion() || (lineBreak && !_multiLine)) {
            event->accept();
            QApplication::beep();
            return;
        }
    }
    QPlainTextEdit::keyPressEvent(event);
}

void LimitedPlainTextEdit::inputMethodEvent(QInputMethodEvent* event)
{
    const QString commit = event->commitString();
    const int room = roomForInsertion();
    if (!commit.isEmpty() && EditControl::characterCount(commit) > room) {
        // Only the committed text is cut; the preedit text, its attributes and the replacement
        // range pass on unchanged.
        QInputMethodEvent trimmed(event->preeditString(), event->attributes());
        trimmed.setCommitString(EditControl::leftCharacters(commit, room),
                                event->replacementStart(), event->replacementLength());
        QPlainTextEdit::inputMethodEvent(&trimmed);
        event->accept();
        return;
    }
    QPlainTextEdit::inputMethodEvent(event);
}

bool LimitedPlainTextEdit::canInsertFromMimeData(const QMimeData* source) const
{
    return source && source->hasText();
}

void LimitedPlainTextEdit::insertFromMimeData(const QMimeData* source)
{
    if (isReadOnly())
        return;
    QString text = EditControl::plainPasteText(source, _multiLine);
    const int room = roomForInsertion();
    if (EditControl::characterCount(text) > room) {
        text = EditControl::leftCharacters(text, room);
        QApplication::beep();
    }
    // Empty text still replaces a selection, which deletes it; without a selection there is
    // nothing to do.
    if (text.isEmpty() && !textCursor().hasSelection())
        return;
    textCursor().insertText(text);
    ensureCursorVisible();
}

QMimeData* LimitedPlainTextEdit::createMimeDataFromSelection() const
{
    // Copies carry the text with LF line ends, never the document's
    // paragraph separators.
    auto* data = new QMimeData;
    // Qt returns selected text with U+2029 between paragraphs instead of line feeds.
    QString text = textCursor().selectedText();
    text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    text.replace(QChar::LineSeparator, QLatin1Char('\n'));
    data->setText(text);
    return data;
}

} // namespace Utils::UI
