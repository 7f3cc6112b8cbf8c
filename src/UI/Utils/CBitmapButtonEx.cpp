/*
 * Paints a button from one of four images, chosen by the flags _hover and _mouseDown and the
 * enabled state. Mouse and enter/leave events set the flags and request a repaint; paintEvent()
 * asks currentLook(), lets a subclass draw the background and centres the image over it.
 * CaptionButton supplies such a background and derives its images from a single glyph.
 */
#include "UI/Utils/CBitmapButtonEx.h"

#include "Images/GdipUtils.h"
#include "UI/Utils/XPThemes.h"

#include <QEnterEvent>
#include <QMouseEvent>
#include <QPainter>

namespace Utils::UI {

CBitmapButtonEx::CBitmapButtonEx(QWidget* parent) : QAbstractButton(parent)
{
    setFocusPolicy(Qt::NoFocus);
    // Moves must arrive without a button held, since mouseMoveEvent() keeps _hover up to date.
    setMouseTracking(true);
    setAttribute(Qt::WA_Hover);
}

void CBitmapButtonEx::setBitmaps(QImage normal, QImage hot, QImage pressed, QImage disabled)
{
    _normal = std::move(normal);
    _hot = std::move(hot);
    _pressed = std::move(pressed);
    _disabled = std::move(disabled);
    updateGeometry();
    update();
}

QSize CBitmapButtonEx::sizeHint() const
{
    return _normal.isNull() ? QSize(16, 16) : _normal.deviceIndependentSize().toSize();
}

CBitmapButtonEx::Look CBitmapButtonEx::currentLook() const
{
    // A held button outranks the rest: pressed while the pointer is inside, hot once it is dragged
    // off.
    if (_mouseDown)
        return _hover ? LOOK_PRESSED : LOOK_HOT;
    if (_hover && isEnabled())
        return LOOK_HOT;
    // A disabled parent greys the button too.
    if (isEnabled() && (!parentWidget() || parentWidget()->isEnabled()))
        return LOOK_NORMAL;
    return LOOK_DISABLED;
}

void CBitmapButtonEx::drawBackground(QPainter&, const QRect&, bool, bool) {}

void CBitmapButtonEx::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const Look look = currentLook();
    drawBackground(painter, rect(), _hover, look == LOOK_PRESSED);
    const QImage* picture = &_normal;
    switch (look) {
    case LOOK_PRESSED:
        picture = &_pressed;
        break;
    case LOOK_HOT:
        picture = &_hot;
        break;
    case LOOK_DISABLED:
        picture = &_disabled;
        break;
    case LOOK_NORMAL:
        break;
    }
    if (picture->isNull())
        return;
    // The logical size is used, so high-density images are centred too: in a 17 by 16 button a 9
    // by 9 image lands at (4, 3).
    const QSize size = picture->deviceIndependentSize().toSize();
    painter.drawImage(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), *picture);
}

void CBitmapButtonEx::setHover(bool hover)
{
    // With mouse tracking on, this is called for every move, so an unchanged state skips the
    // repaint.
    if (hover == _hover)
        return;
    _hover = hover;
    update();
}

void CBitmapButtonEx::enterEvent(QEnterEvent* event)
{
    setHover(true);
    QAbstractButton::enterEvent(event);
}

void CBitmapButtonEx::leaveEvent(QEvent* event)
{
    setHover(false);
    QAbstractButton::leaveEvent(event);
}

void CBitmapButtonEx::mousePressEvent(QMouseEvent* event)
{
    QAbstractButton::mousePressEvent(event);
    if (event->button() == Qt::LeftButton) {
        _mouseDown = true;
        update();
    }
}

void CBitmapButtonEx::mouseMoveEvent(QMouseEvent* event)
{
    // Qt holds back leave events while a button is held, so dragging off and back on is detected
    // from the position.
    setHover(rect().contains(event->position().toPoint()));
    QAbstractButton::mouseMoveEvent(event);
}

void CBitmapButtonEx::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        // Cleared before the base class emits clicked(), so a slot already finds the button
        // released.
        _mouseDown = false;
        update();
    }
    QAbstractButton::mouseReleaseEvent(event);
}

void CBitmapButtonEx::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::EnabledChange)
        update();
    QAbstractButton::changeEvent(event);
}

CaptionButton::CaptionButton(QWidget* parent) : CBitmapButtonEx(parent)
{
    setFixedSize(WIDTH, HEIGHT);
}

void CaptionButton::setBitmap(uint32_t imageId)
{
    constexpr uint32_t WHITE = 0x00FFFFFF;
    constexpr uint32_t BLACK = 0x00000000;
    constexpr uint32_t LIGHT_GREY = 0x00C0C0C0;
    const QImage glyph = GdipUtils::loadImageResource(int(imageId));
    auto recoloured = [&](uint32_t to) {
        QImage copy = GdipUtils::replaceColor(glyph, WHITE, to);
        // The copy gets the glyph's pixel ratio; with another one it would be drawn at a different
        // size from the normal look.
        copy.setDevicePixelRatio(glyph.devicePixelRatio());
        return copy;
    };
    const QImage dark = recoloured(BLACK);
    // Hot and pressed share one image; the flags passed to drawBackground() tell them apart.
    setBitmaps(glyph, dark, dark, recoloured(LIGHT_GREY));
    setFixedSize(WIDTH, HEIGHT);
}

void CaptionButton::drawBackground(QPainter& painter, const QRect& rect, bool hover, bool pressed)
{
    drawXPButtonRect(painter, rect.x(), rect.y(), rect.width(), rect.height(), hover && isEnabled(),
                     pressed, false);
}

} // namespace Utils::UI
