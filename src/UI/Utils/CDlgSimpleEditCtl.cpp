/*
 * Wraps a line edit so that texts set by code are checked first, and sends both menu commands and
 * the paste key through the same EditControl helpers.
 */
#include "UI/Utils/CDlgSimpleEditCtl.h"

#include "UI/Utils/EditControlUtils.h"

#include <QKeyEvent>

namespace Utils::UI {

CDlgSimpleEditCtl::CDlgSimpleEditCtl(bool readOnly, QWidget* parent) : QLineEdit(parent)
{
    QLineEdit::setReadOnly(readOnly);
}

CDlgSimpleEditCtl::~CDlgSimpleEditCtl() = default;

void CDlgSimpleEditCtl::checkText(const tstring& text) const
{
    EditControl::checkText(text, maxLength(), false);
}

void CDlgSimpleEditCtl::setText(const tstring& text)
{
    // The check comes first because QLineEdit silently cuts a text longer than maxLength, which
    // would hide the caller's error.
    checkText(text);
    // Setting the text programmatically starts a new undo history.
    QLineEdit::setText(QString::fromStdWString(text));
}

bool CDlgSimpleEditCtl::onCommand(uint32_t id)
{
    return EditControl::onCommand(*this, id, {isReadOnly(), false, false, false});
}

bool CDlgSimpleEditCtl::onUpdateCommand(uint32_t id, CommandState& state)
{
    if (id == ID_EDIT_SELECT_ALL) {
        // Enabled for a text that passes the box's own check.
        const tstring present = getText();
        // An empty text, one over maxLength or one holding a CR or LF leaves Select All disabled.
        state.enabled = !present.empty() &&
                        static_cast<int64_t>(present.length()) <= maxLength() &&
                        present.find_first_of(L"\r\n") == tstring::npos;
        return true;
    }
    return EditControl::onUpdateCommand(*this, id, state, {isReadOnly(), false, false, false});
}

void CDlgSimpleEditCtl::keyPressEvent(QKeyEvent* event)
{
    // The paste key takes the route of the menu command, so both treat the clipboard alike; a
    // read-only box leaves the key to QLineEdit.
    if (event->matches(QKeySequence::Paste) && !isReadOnly()) {
        event->accept();
        onCommand(ID_EDIT_PASTE);
        return;
    }
    QLineEdit::keyPressEvent(event);
}

} // namespace Utils::UI
