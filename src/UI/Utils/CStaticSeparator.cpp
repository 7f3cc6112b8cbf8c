/*
 * Paints a heading text and a rule that runs from just behind it to the widget's right edge. The
 * text is measured with the same rectangle and flags it is drawn with, and the rule's start and
 * height are worked out from the current font on each call, so nothing is cached and a new text
 * only needs a new layout and a repaint.
 */
#include "UI/Utils/CStaticSeparator.h"

#include <QFontMetrics>
#include <QPainter>

namespace Utils::UI {

namespace {
constexpr int TEXT_FLAGS = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine
                           | Qt::TextShowMnemonic;
constexpr int GAP_AFTER_TEXT = 2;
} // namespace

CStaticSeparator::CStaticSeparator(const QString& text, QWidget* parent)
    : QWidget(parent), _text(text)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void CStaticSeparator::setText(const QString& text)
{
    _text = text;
    updateGeometry();
    update();
}

QRect CStaticSeparator::textRect() const
{
    // An empty text counts as a rectangle without width, so the line starts 2 pixels from the left
    // edge.
    if (_text.isEmpty())
        return QRect(rect().left(), rect().top(), 0, rect().height());
    return QFontMetrics(font()).boundingRect(rect(), TEXT_FLAGS, _text);
}

int CStaticSeparator::lineLeft() const
{
    return textRect().left() + textRect().width() + GAP_AFTER_TEXT;
}

int CStaticSeparator::lineY() const
{
    // Through the middle of the small letters of the vertically centred text,
    // which keeps the line in place whatever the font's size.
    const QFontMetrics metrics(font());
    // With a height of 20 and a font of height 16, ascent 12 and x-height 6, textTop is 2 and the
    // line lies at 2 + 12 - 3 = 11.
    const int textTop = rect().top() + (rect().height() - metrics.height()) / 2;
    return textTop + metrics.ascent() - metrics.xHeight() / 2;
}

QSize CStaticSeparator::sizeHint() const
{
    const QFontMetrics metrics(font());
    return QSize(metrics.horizontalAdvance(_text) + 40, metrics.height());
}

void CStaticSeparator::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(rect(), TEXT_FLAGS, _text);
    const int left = lineLeft();
    // A text that fills the widget leaves no room for a line.
    if (left > rect().right())
        return;
    painter.setPen(QPen(palette().color(QPalette::Dark), 1));
    painter.drawLine(left, lineY(), rect().right(), lineY());
}

} // namespace Utils::UI
