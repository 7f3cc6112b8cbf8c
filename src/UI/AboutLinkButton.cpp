/*
 * The constructor sets the underlined font first, and sizeHint() measures the text in it;
 * paintEvent() replaces the style's button drawing, so only the text and the focus frame show.
 */
#include "UI/AboutLinkButton.h"

#include <QPainter>
#include <QStyleOptionFocusRect>
#include <QStylePainter>

namespace UI {

namespace {

QFont underlined(QFont font)
{
    font.setUnderline(true);
    return font;
}

} // namespace

AboutLinkButton::AboutLinkButton(const QString& text, QWidget* parent) : QPushButton(text, parent)
{
    setFlat(true);
    setCursor(Qt::PointingHandCursor);
    setFont(underlined(font()));
}

QSize AboutLinkButton::sizeHint() const
{
    // The extra 8 pixels leave 4 on each side of the text, outside which the focus frame is drawn.
    return fontMetrics().size(Qt::TextShowMnemonic, text()) + QSize(8, 8);
}

void AboutLinkButton::paintEvent(QPaintEvent*)
{
    QStylePainter painter(this);
    painter.setPen(palette().color(QPalette::Link));
    painter.drawText(rect(), Qt::AlignCenter | Qt::TextShowMnemonic, text());
    if (hasFocus()) {
        QStyleOptionFocusRect option;
        option.initFrom(this);
        option.rect = rect().adjusted(1, 1, -1, -1);
        painter.drawPrimitive(QStyle::PE_FrameFocusRect, option);
    }
}

} // namespace UI
