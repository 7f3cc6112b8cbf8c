/*
 * Paints the button in two style steps, bevel and label, so that the picture can go between them
 * and the caption can be moved right. pictureRect gives the place for painting, and sizeHint
 * reserves room with the same constants, so the two must change together.
 */
#include "UI/Utils/CommandButton.h"

#include "UI/Utils/IconsManager.h"

#include <QStyleOptionButton>
#include <QStylePainter>

namespace Utils::UI {

CommandButton::CommandButton(uint32_t commandId, const QString& text, QWidget* parent)
    : QPushButton(text, parent), _commandId(commandId)
{
}

QRect CommandButton::pictureRect() const
{
    if (!theIconsManager.hasCommandBitmaps(_commandId, false))
        return {};
    std::shared_ptr<QImage> picture;
    QRect rect;
    theIconsManager.getCommandBitmaps(_commandId, isEnabled(), false, picture, rect);
    const int offset = isDown() ? PRESSED_OFFSET : 0;
    // A 24 pixel high picture in a 40 pixel high button starts at (9, 8), or at (10, 9) while
    // pressed.
    return QRect(PICTURE_LEFT + offset, (height() - rect.height()) / 2 + offset, rect.width(), rect.height());
}

QSize CommandButton::sizeHint() const
{
    QSize size = QPushButton::sizeHint();
    if (!theIconsManager.hasCommandBitmaps(_commandId, false))
        return size;
    std::shared_ptr<QImage> picture;
    QRect rect;
    // Always asks for the enabled picture, so the hint does not depend on the button's state.
    theIconsManager.getCommandBitmaps(_commandId, true, false, picture, rect);
    size.rwidth() += PICTURE_LEFT + rect.width() + PICTURE_GAP;
    size.setHeight(std::max(size.height(), rect.height() + 8));
    return size;
}

QSize CommandButton::minimumSizeHint() const
{
    return sizeHint();
}

void CommandButton::paintEvent(QPaintEvent*)
{
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    painter.drawControl(QStyle::CE_PushButtonBevel, option);

    const QRect place = pictureRect();
    if (place.isValid()) {
        std::shared_ptr<QImage> picture;
        QRect rect;
        theIconsManager.getCommandBitmaps(_commandId, isEnabled(), false, picture, rect);
        painter.drawImage(place.topLeft(), *picture);
        // The pressed offset is taken out again so that the caption's room stays put. For a 24
        // pixel wide picture it starts at 39 either way: 32 + 1 + 6, or 33 + 1 + 6 - 1.
        option.rect.setLeft(place.right() + 1 + PICTURE_GAP - (isDown() ? PRESSED_OFFSET : 0));
    }
    painter.drawControl(QStyle::CE_PushButtonLabel, option);
    if (hasFocus()) {
        QStyleOptionFocusRect focus;
        focus.initFrom(this);
        // The option still holds the narrowed rectangle here.
        focus.rect = style()->subElementRect(QStyle::SE_PushButtonFocusRect, &option, this);
        painter.drawPrimitive(QStyle::PE_FrameFocusRect, focus);
    }
}

} // namespace Utils::UI
