// The toolkit's toolbar: one QToolButton per command (a CommandAction).
//
// In custom-draw mode the toolkit's style (XPThemeStyle) paints all of it:
// a background gradient of palette colours 15 to 16 with a line of colour
// 17 under it, flat buttons in the palette's hover, pressed and toggled-on
// colours, each command's picture from the icon registry (the small set for
// 16-pixel images, else the large set), the button texts, a drop-down arrow
// and etched separators. The main window's toolbar is one (24 x 24 with
// text, and the 3-pixel stripe of setBorders under it).
//
// Commands start their road at the owner (setCommandOwner; none: the focus
// widget). updateCommandStates refreshes every button from the targets; the
// main window calls it when the application goes idle. A button's tool tip
// is asked of the prompt provider each time it is about to show, so a tip
// that follows the button's state is never stale.
#pragma once

#include <QColor>
#include <QPixmap>
#include <QToolBar>

#include <cstdint>
#include <vector>

class QToolButton;

namespace Utils::UI {

class CommandAction;

class CToolBarEx : public QToolBar {
    Q_OBJECT
public:
    explicit CToolBarEx(bool customDraw, QWidget* parent = nullptr);
    ~CToolBarEx() override;

    // The buttons of a toolbar of the table (ToolBarTable); false when the
    // table has none of that number.
    bool loadToolBar(uint32_t toolBarId);
    // The buttons in order; 0 is a separator. Replaces any earlier ones.
    void setButtons(const std::vector<uint32_t>& commands);
    // Where commands start their road (null: the focus widget); before the
    // buttons are set.
    void setCommandOwner(QWidget* owner);
    // Commands start at the main window of the moment instead.
    void setCommandsToMainWindow();

    // Keeps the left, top and right borders and adds 3 pixels at the
    // bottom, where the palette's stripe (colour 31) is drawn.
    void setBorders();
    bool hasCustomBorders() const { return _customBorders; }
    // The size of the buttons' pictures; custom draw only ("customDraw").
    void setImageSize(int width, int height);
    QSize imageSize() const { return iconSize(); }
    bool isCustomDraw() const { return customDraw; }

    // A button's text; empty shows the picture alone.
    void setButtonText(uint32_t command, const QString& text);
    CommandAction* commandAction(uint32_t command) const;
    QToolButton* button(uint32_t command) const;
    // The index of the command's button among all buttons, -1 when none.
    int buttonIndex(uint32_t command) const;

    // Each button as wide as its own text needs; without it every button
    // with text is as wide as the widest.
    void setAutoSize();

    // Refreshes enabled, checked and text of every button.
    void updateCommandStates();

    // Button pictures of a toolbar without custom draw: strips of pictures
    // side by side, one cell per button that is not a separator, magenta
    // (255, 0, 255) showing through.
    void setImageStrips(const QImage& normal, const QImage& disabled);

    // The bar's custom-drawn toolbar that `widget` is or lies on, or null.
    static const CToolBarEx* customDrawnBarOf(const QWidget* widget);
    // Paints the bar's gradient behind `rect` of `widget` (the bar or one
    // of its buttons), aligned so that all items share one gradient.
    void fillItemBackground(QPainter& painter, const QRect& rect, const QWidget* widget) const;
    // The whole bar's background: gradient, line and stripe.
    void paintBarBackground(QPainter& painter) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void applyMargins();
    void applyStripIcons();
    void equaliseButtonWidths();
    int gradientHeight() const;

    const bool customDraw;
    bool _customBorders = false;
    bool _autoSize = false;
    QWidget* _owner = nullptr;
    bool _toMainWindow = false;
    std::vector<uint32_t> _commands;
    QImage _normalStrip;
    QImage _disabledStrip;
};

// Refreshes the command states of every visible toolkit toolbar under
// `root` (the main window's idle hook).
void updateToolBarCommandStates(QWidget* root);

// Gives every button that is not a separator a width that fits its text.
void setToolBarAutoSize(CToolBarEx& toolBar);

// A strip of "IMAGE" pictures side by side in cells of cellWidth x
// cellHeight on `background`, washed out when `disabled`: a picture
// narrower than its cell sits one pixel from the cell's right edge, a lower
// one is centred vertically.
QPixmap createToolBarBitmap(const std::vector<uint32_t>& resourceIds, int cellWidth, int cellHeight,
                            const QColor& background, bool disabled);

} // namespace Utils::UI
