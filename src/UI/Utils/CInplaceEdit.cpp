#include "UI/Utils/CInplaceEdit.h"

#include "Utils/AnyObject.h"
#include "Utils/Exceptions.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QMoveEvent>
#include <QPainter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>

namespace Utils::UI {

CInplaceEdit* CInplaceEdit::create(InplaceEditObserver* observer,
                                   std::shared_ptr<AnyObject> userData, const FontInfo& font,
                                   QWidget* parent)
{
    SL_ASSERT(observer != NULL);
    return new CInplaceEdit(observer, std::move(userData), font, parent);
}

CInplaceEdit::CInplaceEdit(InplaceEditObserver* observer, std::shared_ptr<AnyObject> userData,
                           const FontInfo& font, QWidget* parent)
    : LimitedPlainTextEdit(parent), _observer(observer), _userData(std::move(userData)), _font(font)
{
    hide();
    setFrameShape(QFrame::NoFrame);
    setViewportMargins(FRAME_LEFT, FRAME_TOP, FRAME_RIGHT, FRAME_BOTTOM);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setTabChangesFocus(false);
    setAttribute(Qt::WA_DeleteOnClose, false);
}

CInplaceEdit::~CInplaceEdit()
{
    // Whatever happens to the focus while the box goes away tells nobody.
    _ended = true;
    _editing = false;
}

void CInplaceEdit::setMultiLine(bool multiLine, bool breakLineWithShift)
{
    setMultiLineText(multiLine);
    _breakLineWithShift = breakLineWithShift;
    EditControl::checkText(getRichEditText(*this), limitText(), multiLine);
}

void CInplaceEdit::setLimitText(int maximum)
{
    setLimit(maximum);
    EditControl::checkText(getRichEditText(*this), maximum, isMultiLine());
}

void CInplaceEdit::setText(const tstring& text)
{
    EditControl::checkText(text, limitText(), isMultiLine());
    setPlainText(QString::fromStdWString(text));
}

void CInplaceEdit::setTextColor(const QColor& text, const QColor& background)
{
    _textColour = text;
    _backgroundColour = background;
    applyColours();
}

void CInplaceEdit::applyColours()
{
    QPalette colours = palette();
    colours.setColor(QPalette::Text, _textColour);
    colours.setColor(QPalette::Base, _backgroundColour);
    colours.setColor(QPalette::Window, _backgroundColour);
    setPalette(colours);
    update();
}

void CInplaceEdit::startEditing(int caretPosition)
{
    setFont(_font.toFont());
    document()->setDefaultFont(_font.toFont());
    QTextCursor all(document());
    all.select(QTextCursor::Document);
    all.setCharFormat(_font.toCharFormat());
    all.clearSelection();
    all.movePosition(QTextCursor::Start);
    setTextCursor(all);
    applyColours();
    document()->setDocumentMargin(0);
    setFocus(Qt::OtherFocusReason);
    _editing = true;

    QTextCursor caret(document());
    if (caretPosition == -1) {
        caret.select(QTextCursor::Document);
    } else {
        // The position counts characters; the document counts UTF-16 units.
        const QString text = document()->toRawText();
        const int units = static_cast<int>(EditControl::leftCharacters(text, caretPosition).size());
        caret.setPosition(qMin(units, document()->characterCount() - 1));
    }
    setTextCursor(caret);
    document()->clearUndoRedoStacks();
}

void CInplaceEdit::OnKillFocus()
{
    endEditing(true, END_FOCUS_LOST);
}

void CInplaceEdit::cancelEdit()
{
    endEditing(false, END_FOCUS_LOST);
}

void CInplaceEdit::endEditing(bool accepted, int reason)
{
    if (_ended)
        return;
    _ended = true;
    const tstring text = accepted ? getRichEditText(*this) : tstring();
    hide();
    _observer->onInplaceEditEnd(this, _userData.get(), accepted, reason, text);
    _editing = false;
    hide();
    // The edit usually ends inside one of the box's own handlers: the box
    // goes once they have returned.
    deleteLater();
}

bool CInplaceEdit::event(QEvent* event)
{
    // The keys that end an edit are the editor's, not a window shortcut's.
    if (event->type() == QEvent::ShortcutOverride && _editing) {
        switch (static_cast<QKeyEvent*>(event)->key()) {
        case Qt::Key_Tab:
        case Qt::Key_Backtab:
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Escape:
            event->accept();
            return true;
        default:
            break;
        }
    }
    // Tab and Shift+Tab end the edit before the focus moves on.
    if (event->type() == QEvent::KeyPress && _editing) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) {
            const bool shift = key->key() == Qt::Key_Backtab ||
                               (key->modifiers() & Qt::ShiftModifier);
            key->accept();
            endEditing(true, shift ? END_SHIFT_TAB : END_TAB);
            return true;
        }
    }
    if (event->type() == QEvent::Paint) {
        paintFrame();
        return true;
    }
    return LimitedPlainTextEdit::event(event);
}

void CInplaceEdit::paintFrame()
{
    // The frame band in the background colour, its outer edge in black.
    QPainter painter(this);
    painter.fillRect(rect(), _backgroundColour);
    painter.setPen(Qt::black);
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

void CInplaceEdit::keyPressEvent(QKeyEvent* event)
{
    if (!_editing) {
        LimitedPlainTextEdit::keyPressEvent(event);
        return;
    }
    const bool shift = event->modifiers() & Qt::ShiftModifier;
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (!isMultiLine() || shift != _breakLineWithShift) {
            event->accept();
            endEditing(true, END_ENTER);
            return;
        }
        break;
    case Qt::Key_Escape:
        event->accept();
        endEditing(false, END_ESCAPE);
        return;
    default:
        break;
    }
    LimitedPlainTextEdit::keyPressEvent(event);
}

void CInplaceEdit::focusOutEvent(QFocusEvent* event)
{
    LimitedPlainTextEdit::focusOutEvent(event);
    // The box's own context menu takes the focus for a while; the edit goes
    // on.
    if (event->reason() == Qt::PopupFocusReason || _ended)
        return;
    if (event->reason() == Qt::ActiveWindowFocusReason) {
        // The window lost the activation, perhaps because it is being
        // destroyed with its owner: end after the current event, when a box
        // that died with its owner no longer calls anyone.
        QTimer::singleShot(0, this, [this] {
            if (!hasFocus())
                OnKillFocus();
        });
        return;
    }
    OnKillFocus();
}

void CInplaceEdit::moveEvent(QMoveEvent* event)
{
    LimitedPlainTextEdit::moveEvent(event);
    // A move made while the box was hidden arrives with the show, from
    // where it already is: that is no move.
    if (_editing && isVisible() && event->oldPos() != event->pos())
        endEditing(true, END_FOCUS_LOST);
}

void CInplaceEdit::showEvent(QShowEvent* event)
{
    LimitedPlainTextEdit::showEvent(event);
    if (_editing && !_ended && !hasFocus())
        setFocus(Qt::OtherFocusReason);
}

bool CInplaceEdit::onCommand(uint32_t id)
{
    return EditControl::onCommand(*this, id, {});
}

bool CInplaceEdit::onUpdateCommand(uint32_t id, CommandState& state)
{
    return EditControl::onUpdateCommand(*this, id, state, {});
}

} // namespace Utils::UI
