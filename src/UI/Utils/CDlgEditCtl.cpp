/*
 * Wraps a plain-text box so that texts set by code are checked before they are shown, and passes
 * edit commands to the shared EditControl helpers. Line kind and read-only state are set in the
 * constructor, and the later checks and commands read them back from the widget.
 */
#include "UI/Utils/CDlgEditCtl.h"

#include "UI/Utils/EditControlUtils.h"

#include <QKeyEvent>
#include <QTextDocument>

namespace Utils::UI {

CDlgEditCtl::CDlgEditCtl(bool multiLine, bool readOnly, QWidget* parent)
    : LimitedPlainTextEdit(parent)
{
    setMultiLineText(multiLine);
    QPlainTextEdit::setReadOnly(readOnly);
    // Has to follow setReadOnly, which replaces the interaction flags; this adds selecting by
    // keyboard to selecting by mouse.
    if (readOnly)
        setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    if (!multiLine) {
        setLineWrapMode(QPlainTextEdit::NoWrap);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    }
    setTabChangesFocus(true);
}

CDlgEditCtl::~CDlgEditCtl() = default;

void CDlgEditCtl::checkText(const tstring& text) const
{
    EditControl::checkText(text, limitText(), isMultiLine());
}

void CDlgEditCtl::setText(const tstring& text)
{
    checkText(text);
    setPlainText(QString::fromStdWString(text));
    document()->clearUndoRedoStacks();
}

tstring CDlgEditCtl::getText() const
{
    return getRichEditText(*this);
}

void CDlgEditCtl::setLimitText(int maximum)
{
    // The new limit goes in first because checkText compares against limitText().
    setLimit(maximum);
    checkText(getText());
}

bool CDlgEditCtl::onCommand(uint32_t id)
{
    return EditControl::onCommand(*this, id, {isReadOnly(), false, true, true});
}

bool CDlgEditCtl::onUpdateCommand(uint32_t id, CommandState& state)
{
    return EditControl::onUpdateCommand(*this, id, state, {isReadOnly(), false, true, true});
}

} // namespace Utils::UI
