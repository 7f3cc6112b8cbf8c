// A push button drawn as a hyperlink: underlined text in the link colour,
// red while the pointer is over it, the hand cursor, an optional focus
// rectangle and tooltip, and a size that fits its text. A click is the usual
// button click.
#pragma once

#include <QAbstractButton>
#include <QColor>

namespace Utils::UI {

class CLinkButton : public QAbstractButton {
public:
    explicit CLinkButton(const QString& text = QString(), QWidget* parent = nullptr);

    // Shrinks (or grows) the button to its text, keeping its left edge and
    // its vertical centre.
    void sizeToText();
    void setToolTipText(const QString& text) { setToolTip(text); }
    // The fill behind the text; none set: the parent's background.
    void setBkColor(const QColor& color);
    void setDrawFocus(bool draw);
    bool isHovering() const { return _hovering; }
    QColor currentTextColor() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    QFont linkFont() const;
    void setHovering(bool hovering);

    QColor _background; // invalid: the parent's
    QColor _hoverColor {255, 0, 0};
    bool _drawFocus = true;
    bool _hovering = false;
};

} // namespace Utils::UI
