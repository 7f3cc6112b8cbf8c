/*
 * Draws a button as an underlined link and keeps its hover state current. Sizing and painting both
 * go through linkFont, so the measured text is the text drawn. Pointer events feed setHovering,
 * which asks for a repaint only on a change, and paintEvent then takes the pen colour from
 * currentTextColor.
 */
#include "UI/Utils/CLinkButton.h"

#include <QEnterEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionFocusRect>

namespace Utils::UI {

CLinkButton::CLinkButton(const QString& text, QWidget* parent) : QAbstractButton(parent)
{
    setText(text);
    setCursor(Qt::PointingHandCursor);
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
}

QFont CLinkButton::linkFont() const
{
    QFont font = this->font();
    font.setUnderline(true);
    return font;
}

QSize CLinkButton::sizeHint() const
{
    const QFontMetrics metrics(linkFont());
    // The 4 extra pixels leave 2 on each side of the centred text.
    return QSize(metrics.horizontalAdvance(text()) + 4, metrics.height() + 4);
}

void CLinkButton::sizeToText()
{
    const QSize wanted = sizeHint();
    const QRect old = geometry();
    // Half the height difference goes above: an old top of 10 and height of 30 with a wanted
    // height of 20 give a top of 15, so the centre stays at 25.
    const int top = old.top() + (old.height() - wanted.height()) / 2;
    setGeometry(old.left(), top, wanted.width(), wanted.height());
    update();
}

void CLinkButton::setBkColor(const QColor& color)
{
    _background = color;
    update();
}

void CLinkButton::setDrawFocus(bool draw)
{
    _drawFocus = draw;
    update();
}

QColor CLinkButton::currentTextColor() const
{
    return _hovering ? _hoverColor : palette().color(QPalette::Link);
}

void CLinkButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QColor background = _background.isValid()
                                  ? _background
                                  : (parentWidget() ? parentWidget()->palette() : palette())
                                        .color(QPalette::Window);
    painter.fillRect(rect(), background);
    if (_drawFocus && hasFocus()) {
        QStyleOptionFocusRect option;
        option.initFrom(this);
        option.backgroundColor = background;
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter, this);
    }
    painter.setFont(linkFont());
    painter.setPen(currentTextColor());
    painter.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, text());
}

void CLinkButton::setHovering(bool hovering)
{
    if (hovering == _hovering)
        return;
    _hovering = hovering;
    update();
}

void CLinkButton::enterEvent(QEnterEvent* event)
{
    setHovering(true);
    QAbstractButton::enterEvent(event);
}

void CLinkButton::leaveEvent(QEvent* event)
{
    setHovering(false);
    QAbstractButton::leaveEvent(event);
}

void CLinkButton::mouseMoveEvent(QMouseEvent* event)
{
    // While a mouse button is held, moves keep arriving after the pointer has left the link, so
    // the position is tested.
    setHovering(rect().contains(event->position().toPoint()));
    QAbstractButton::mouseMoveEvent(event);
}

} // namespace Utils::UI
