/*
 * Draws a QPushButton as underlined link text on a plain fill, while clicks and keys stay with the
 * base class. Measuring and painting share linkFont, so both work with the same text size. Enter,
 * leave and disable events all go through setHovering, which repaints only when the state changes.
 */
#include "Trouvant/LinkButton.h"

#include <QEnterEvent>
#include <QFontMetrics>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFocusRect>

namespace {

constexpr int TEXT_MARGIN = 4;

} // namespace

LinkButton::LinkButton(const QString& text, QWidget* parent) : QPushButton(text, parent)
{
    setFlat(true);
    setCursor(Qt::PointingHandCursor);
    // A fixed policy keeps layouts from stretching the button, so the clickable area stays close
    // to the text.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAttribute(Qt::WA_Hover);
}

void LinkButton::setBkColor(const QColor& color)
{
    _bkColor = color;
    update();
}

QFont LinkButton::linkFont() const
{
    QFont underlined = font();
    underlined.setUnderline(true);
    return underlined;
}

QSize LinkButton::sizeHint() const
{
    const QFontMetrics metrics(linkFont());
    const QSize text = metrics.size(Qt::TextSingleLine, this->text());
    // Text of 60 by 15 gives 64 by 19; centred when painted, it keeps 2 pixels free on each side.
    return text + QSize(TEXT_MARGIN, TEXT_MARGIN);
}

QSize LinkButton::minimumSizeHint() const
{
    return sizeHint();
}

void LinkButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), _bkColor);
    // Drawn after the fill and before the text, so the background does not hide it and it does not
    // cover the letters.
    if (_showFocusRect && hasFocus()) {
        QStyleOptionFocusRect option;
        option.initFrom(this);
        option.backgroundColor = _bkColor;
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter, this);
    }
    painter.setFont(linkFont());
    painter.setPen(_hovering ? _hoverColor : _linkColor);
    painter.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, text());
}

void LinkButton::enterEvent(QEnterEvent* event)
{
    setHovering(true);
    QPushButton::enterEvent(event);
}

void LinkButton::leaveEvent(QEvent* event)
{
    setHovering(false);
    QPushButton::leaveEvent(event);
}

void LinkButton::changeEvent(QEvent* event)
{
    // A button hidden or disabled under the pointer gets no leave event.
    if (event->type() == QEvent::EnabledChange && !isEnabled())
        setHovering(false);
    QPushButton::changeEvent(event);
}

void LinkButton::setHovering(bool hovering)
{
    if (_hovering == hovering)
        return;
    _hovering = hovering;
    update();
}
