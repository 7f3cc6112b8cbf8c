/*
 * Builds a framed path field on QLineEdit by reserving text margins and painting the band they
 * leave. The inset constants and the bottom-line flag feed updateInsets, layout and paintEvent,
 * which must agree on them. Typed changes arrive through textEdited and end in onTextEdited, while
 * setLocation resets the same edited flag and icon. The paste key and routed commands meet in
 * onCommand, which hands them to EditControl with one shared rule set.
 */
#include "UI/Utils/CLocationCtrl.h"

#include "UI/Utils/EditControlUtils.h"

#include <QFocusEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QPainter>
#include <QTimer>

namespace Utils::UI {

namespace {

const EditControl::CommandRules LOCATION_RULES{false, true, true, true};

} // namespace

CLocationCtrl::CLocationCtrl(QWidget* parent) : QLineEdit(parent)
{
    setFrame(false);
    setFont(_font.toFont());
    setAcceptDrops(false);
    updateInsets();
    connect(this, &QLineEdit::textEdited, this, &CLocationCtrl::onTextEdited);
}

CLocationCtrl::~CLocationCtrl() = default;

void CLocationCtrl::updateInsets()
{
    // The drawn line takes one pixel row, so the bottom margin grows from 6 to 7 to keep the text
    // clear of it.
    setTextMargins(INSET_LEFT, INSET_TOP, INSET_RIGHT, INSET_BOTTOM + (_bottomLine ? 1 : 0));
}

void CLocationCtrl::setLocation(const tstring& text, const QIcon& icon)
{
    // setText is not an edit of the user's: it does not drop the icon.
    setText(QString::fromStdWString(text));
    _icon = icon;
    _edited = false;
    update();
}

void CLocationCtrl::onTextEdited()
{
    // Acts once per location: later keystrokes return here until setLocation clears the flag.
    if (_edited)
        return;
    _edited = true;
    if (!_icon.isNull()) {
        _icon = QIcon();
        update();
    }
}

void CLocationCtrl::setBottomLine(bool bottomLine, const QColor& colour)
{
    _bottomLine = bottomLine;
    _lineColour = colour;
    updateInsets();
    update();
}

int CLocationCtrl::layout(int y)
{
    // The same sum as the margins in updateInsets: a font height of 13 gives 13 + 4 + 6 = 23, or
    // 24 with the bottom line.
    const int height = QFontMetrics(font()).height() + INSET_TOP + INSET_BOTTOM + (_bottomLine ? 1 : 0);
    const int width = parentWidget() ? parentWidget()->width() : this->width();
    setGeometry(0, y, width, height);
    update();
    return height;
}

void CLocationCtrl::paintEvent(QPaintEvent* event)
{
    // The text first; the frame and the icon go into the band around it.
    QLineEdit::paintEvent(event);
    QPainter painter(this);
    const int w = width();
    int h = height();
    if (_bottomLine) {
        painter.setPen(_lineColour.isValid() ? _lineColour : palette().color(QPalette::Mid));
        painter.drawLine(0, h - 1, w - 1, h - 1);
        // The line owns the last row, so the frame is drawn one row shorter; otherwise its bottom
        // edge would cover the line.
        --h;
    }
    const QRect band(0, 0, w, h);
    const QRect inner = band.adjusted(INSET_LEFT, INSET_TOP, -INSET_RIGHT, -INSET_BOTTOM);
    painter.save();
    // Cutting the inner rectangle out of the clip confines the fill to the band; without it the
    // fill would erase the text already painted.
    painter.setClipRegion(QRegion(band).subtracted(QRegion(inner)));
    painter.fillRect(band, palette().color(QPalette::Base));
    painter.restore();
    painter.setPen(palette().color(QPalette::Mid));
    painter.drawLine(0, h - 1, w - 1, h - 1);
    painter.drawLine(w - 1, h - 1, w - 1, 0);
    painter.setPen(palette().color(QPalette::Shadow));
    painter.drawLine(0, h - 5, 0, 0);
    painter.drawLine(0, 0, w - 1, 0);
    painter.setPen(palette().color(QPalette::Button));
    painter.drawLine(0, h - 2, w - 1, h - 2);
    painter.drawLine(0, h - 4, w - 1, h - 4);
    if (!_icon.isNull())
        _icon.paint(&painter, QRect(ICON_X, ICON_Y, ICON_SIZE, ICON_SIZE));
}

void CLocationCtrl::focusInEvent(QFocusEvent* event)
{
    QLineEdit::focusInEvent(event);
    // After the click that gave the focus, or the click would undo it.
    QTimer::singleShot(0, this, &CLocationCtrl::selectAllAfterClick);
}

void CLocationCtrl::selectAllAfterClick()
{
    if (!hasFocus())
        return;
    // Setting the same text empties the undo history.
    const bool wasEdited = _edited;
    const QIcon icon = _icon;
    setText(text());
    _edited = wasEdited;
    _icon = icon;
    selectAll();
}

void CLocationCtrl::focusOutEvent(QFocusEvent* event)
{
    QLineEdit::focusOutEvent(event);
    // A popup such as the context menu takes the focus for a moment; the selection is kept so that
    // its commands still have something to act on.
    if (event->reason() == Qt::PopupFocusReason)
        return;
    deselect();
    setCursorPosition(0);
}

void CLocationCtrl::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        event->accept();
        if (_notifyOnEnter)
            emit locationEntered(this);
        return;
    }
    // Sent through onCommand rather than QLineEdit's own handling, so the key obeys LOCATION_RULES
    // as the routed command does.
    if (event->matches(QKeySequence::Paste)) {
        event->accept();
        onCommand(ID_EDIT_PASTE);
        return;
    }
    QLineEdit::keyPressEvent(event);
}

bool CLocationCtrl::onCommand(uint32_t id)
{
    return EditControl::onCommand(*this, id, LOCATION_RULES);
}

bool CLocationCtrl::onUpdateCommand(uint32_t id, CommandState& state)
{
    return EditControl::onUpdateCommand(*this, id, state, LOCATION_RULES);
}

} // namespace Utils::UI
