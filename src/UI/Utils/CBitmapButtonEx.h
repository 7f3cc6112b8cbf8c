// A button drawn from four pictures: normal, hot (under the pointer),
// pressed and disabled. It never takes the keyboard focus, so a click leaves
// the focus where it was. Pressed and dragged off, it shows the hot look
// until released. The caption bars and the slideshow's controls use it.
#pragma once

#include <QAbstractButton>
#include <QImage>

namespace Utils::UI {

class CBitmapButtonEx : public QAbstractButton {
public:
    explicit CBitmapButtonEx(QWidget* parent = nullptr);

    void setBitmaps(QImage normal, QImage hot, QImage pressed, QImage disabled);

    // The look drawn now: 0 normal, 1 hot, 2 pressed, 3 disabled.
    enum Look { LOOK_NORMAL, LOOK_HOT, LOOK_PRESSED, LOOK_DISABLED };
    Look currentLook() const;
    bool isHover() const { return _hover; }

    QSize sizeHint() const override;

protected:
    // Drawn under the picture; nothing in the base.
    virtual void drawBackground(QPainter& painter, const QRect& rect, bool hover, bool pressed);

    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void setHover(bool hover);

    bool _mouseDown = false;
    bool _hover = false;
    QImage _normal, _hot, _pressed, _disabled;
};

// A caption bar's button: its pictures come from one white glyph ("IMAGE"
// id), black when hot or pressed, light grey when disabled, over the theme's
// flat button background.
class CaptionButton : public CBitmapButtonEx {
public:
    static constexpr int WIDTH = 17;
    static constexpr int HEIGHT = 16;

    explicit CaptionButton(QWidget* parent = nullptr);
    void setBitmap(uint32_t imageId);

protected:
    void drawBackground(QPainter& painter, const QRect& rect, bool hover, bool pressed) override;
};

} // namespace Utils::UI
