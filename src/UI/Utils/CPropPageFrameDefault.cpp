/*
 * Paints a page frame on a QFrame: paintEvent lets QFrame draw its border and then calls the
 * base's draw, which comes back to drawCaption and calcMessageArea here. The layout starts from
 * the contents rectangle, so caption and message stay inside the border.
 */
#include "UI/Utils/CPropPageFrameDefault.h"

#include "Images/FontInfo.h"

#include <QLinearGradient>
#include <QPainter>
#include <QStyle>

namespace Utils::UI::TreePropSheet {

CPropPageFrameDefault::CPropPageFrameDefault(QWidget* parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("Page Frame"));
    setFrameShape(QFrame::StyledPanel);
}

QFont CPropPageFrameDefault::captionFont()
{
    return Utils::UI::FontInfo(L"Arial", 12, 700).toFont();
}

QRect CPropPageFrameDefault::clientRect()
{
    return contentsRect();
}

QRect CPropPageFrameDefault::calcMessageArea()
{
    QRect area = clientRect();
    // The extra pixel leaves a gap: contents from y = 1 and a 20 high caption put the message at
    // 22.
    if (getShowCaption())
        area.setTop(area.top() + getCaptionHeight() + 1);
    return area;
}

void CPropPageFrameDefault::drawCaption(QPainter& painter, const QRect& rect, const tstring& text,
                                        const QIcon& icon)
{
    if (rect.isEmpty())
        return;
    painter.save();
    QLinearGradient gradient(rect.topLeft(), rect.topRight());
    gradient.setColorAt(0, palette().color(QPalette::Highlight));
    gradient.setColorAt(1, palette().color(QPalette::Window));
    painter.fillRect(rect, gradient);

    QRect textRect = rect;
    if (!icon.isNull()) {
        const int size = style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, this);
        const QRect iconRect(rect.left() + ICON_LEFT, rect.top() + (rect.height() - size) / 2, size, size);
        icon.paint(&painter, iconRect);
        // QRect::right() is the last pixel inside, hence the + 1. A 16 pixel icon in a caption at
        // x = 0 covers 3 to 18, so the text area starts at 22, and at 24 after TEXT_GAP.
        textRect.setLeft(iconRect.right() + 1 + ICON_LEFT);
    }
    textRect.setLeft(textRect.left() + TEXT_GAP);

    const QFont font = captionFont();
    painter.setFont(font);
    painter.setPen(palette().color(QPalette::HighlightedText));
    const QString elided =
        QFontMetrics(font).elidedText(QString::fromStdWString(text), Qt::ElideRight, textRect.width());
    painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, elided);
    painter.restore();
}

void CPropPageFrameDefault::paintEvent(QPaintEvent* event)
{
    QFrame::paintEvent(event);
    QPainter painter(this);
    draw(painter);
}

} // namespace Utils::UI::TreePropSheet
