// A dialog's command button that shows its command's picture.
//
// The button carries a command id; when the icon registry's large set has a
// picture for it, the picture is drawn 9 pixels from the button's left
// edge, centred vertically, and moved one pixel right and down while the
// button is held down (the disabled picture for a disabled button). The
// caption keeps to the room right of the picture. Clicking it is a plain
// QPushButton click: the dialog decides what the command does.
#pragma once

#include <QPushButton>

#include <cstdint>

namespace Utils::UI {

class CommandButton : public QPushButton {
    Q_OBJECT
public:
    CommandButton(uint32_t commandId, const QString& text, QWidget* parent = nullptr);

    uint32_t commandId() const { return _commandId; }

    // Where the picture is drawn now, in the button's coordinates; empty
    // when the command has none.
    QRect pictureRect() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    static constexpr int PICTURE_LEFT = 9;
    static constexpr int PRESSED_OFFSET = 1;
    static constexpr int PICTURE_GAP = 6;

    uint32_t _commandId;
};

} // namespace Utils::UI
