// A toolbar across the top of a pane (a CToolBarEx inside a bar widget).
//
// It lays the toolbar out over the pane's width, can draw a one-pixel line
// under it, gives buttons drop-down menus from the menu table, hosts combo
// boxes in place of buttons, and sends its commands on: a hosted combo box's
// commands to that box's target alone; the others to the main window when
// it was created so, else to its parent (each then travelling the usual
// road, CommandTarget.h). Tool tips and status prompts reach the main
// window through the command prompt provider.
#pragma once

#include <QColor>
#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <map>
#include <vector>

class QToolButton;

namespace Utils::UI {

class CMyComboBox;
class CToolBarEx;

class CEmbdToolBar : public QWidget {
    Q_OBJECT
public:
    static constexpr int TOOLBAR_ID = 100;

    explicit CEmbdToolBar(bool customDraw);
    ~CEmbdToolBar() override;

    // Before create: draw a line of that colour under the toolbar.
    void setSeparatorColor(const QColor& colour);

    // Makes the bar a child of `parent` holding the toolbar `toolBarId` of
    // the table. Without custom draw the buttons take their pictures from
    // the strips "IMAGE" normalBitmap and disabledBitmap (0: none). False
    // when the table has no such toolbar.
    bool create(QWidget* parent, int id, uint32_t toolBarId, int imageWidth, int imageHeight,
                uint32_t normalBitmap, uint32_t disabledBitmap, bool commandsToMainWindow);
    // The same with the buttons given (0: a separator).
    bool create(QWidget* parent, int id, const std::vector<uint32_t>& buttons, int imageWidth, int imageHeight,
                uint32_t normalBitmap, uint32_t disabledBitmap, bool commandsToMainWindow);

    // Places the bar at (x, y) across the rest of the parent's width and
    // returns its height (the toolbar's, plus 1 with a separator line; 0
    // before create).
    int recalcLayout(int x, int y);
    // Applies the image size to the buttons again after their texts changed.
    void updateButtonSizes();

    // Gives the button of `command` the popup `menuId` (its first popup) as
    // a drop-down; its commands start at `owner` (null: the main window).
    void setDropDownMenu(uint32_t command, uint32_t menuId, QWidget* owner);
    // A drop-down button whose menu closed: drawn up, and lit only while
    // the pointer is over it.
    static void releaseDropDownButton(QToolButton& button);
    // Puts the combo box in place of the button of `command`, `width` wide;
    // its commands go to `target` and nowhere else.
    void addComboBox(uint32_t command, CMyComboBox* comboBox, int width, int height, QWidget* target);

    CToolBarEx* toolBar() const { return _toolBar; }
    CMyComboBox* comboBox(uint32_t command) const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    struct HostedCombo {
        CMyComboBox* comboBox;
        QPointer<QWidget> target;
    };

    const bool _customDraw;
    CToolBarEx* _toolBar = nullptr;
    bool _hasSeparator = false;
    QColor _separatorColor;
    QSize _imageSize;
    std::map<uint32_t, HostedCombo> _combos;
};

} // namespace Utils::UI
