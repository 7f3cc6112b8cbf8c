// One cell of a drawable-items panel: an image with its captions, a section
// title, a note, a file of a folder, an image of the filmstrip.
//
// The item knows its size, a few layout flags and its selection, focus and
// drop-highlight state; it draws itself with a QPainter at an origin the
// panel gives; it owns its text boxes (captions, note texts, file names)
// and follows the mouse over the editable ones. It talks to its panel only
// through DrawableItemsContainer. The panel owns its items and deletes them
// through the virtual destructor.
//
// Points: `origin` is the cell's top-left corner and `mouse` a point in the
// same coordinates (the panel passes content coordinates, except for draw,
// which gets viewport coordinates). User-interface thread only.
#pragma once

#include "UI/Views/TextBox.h"
#include "Utils/AnyObject.h"

#include <QColor>
#include <QCursor>
#include <QMargins>
#include <QPoint>
#include <QRect>
#include <QSize>

#include <cstdint>
#include <memory>
#include <optional>

class QMimeData;
class QPainter;
class DrawableItemsPanel;

// Mouse buttons as items and panels name them.
constexpr int BUTTON_LEFT = 0;
constexpr int BUTTON_RIGHT = 1;

// Where a drop may go, as bits: onto the item, before it, after it.
constexpr int RP_NOWHERE = 0;
constexpr int RP_ONITEM = 1;
constexpr int RP_ITEMLEFT = 2;
constexpr int RP_ITEMRIGHT = 4;

// No item, in every index field and result.
constexpr int NO_ITEM = -1;

// The colours of a panel, from the palette: the background (Base), the
// selection with the focus (Highlight) and without it (the inactive
// group's Highlight), and the hover frame (Mid); selected text is drawn in
// the active and inactive groups' HighlightedText.
struct PanelColors {
    QColor background;
    QColor selection;
    QColor inactiveSelection;
    QColor hoverFrame;
    QColor selectedText;
    QColor inactiveSelectedText;
};

class DrawableItem : public TextBox::TextBoxContainer {
public:
    // What an item asks of its panel.
    class DrawableItemsContainer {
    public:
        virtual PanelColors getPanelColors() = 0;
        // The panel has the keyboard focus.
        virtual bool hasFocus() = 0;
        // The item's size or contents changed.
        virtual void itemChanged(DrawableItem* item) = 0;
        virtual void startInplaceEdit(DrawableItem* item, TextBox* textBox, int caretPos) = 0;

    protected:
        ~DrawableItemsContainer() = default;
    };

    DrawableItem() = default;
    // Deletes the user data.
    virtual ~DrawableItem();
    DrawableItem(const DrawableItem&) = delete;
    DrawableItem& operator=(const DrawableItem&) = delete;

    // Text black, background the panel's, frame the panel's hover frame.
    void getTextBoxColors(int textBoxID, TextBoxColors& colors) override;

    virtual QSize getSize() const { return _size; }
    // Both must be positive.
    virtual void setSize(int width, int height);
    // How far the item paints outside its cell (a shadow); every repaint
    // of the item is widened by them. None by default.
    virtual QMargins getPaintMargins() const { return {}; }
    virtual void setOnePerLine(bool onePerLine) { isOnePerLine = onePerLine; }
    // Only for a one-per-line item.
    virtual void setCentered(bool centered);
    virtual void setLineSpacing(int spacing) { lineSpacing = spacing; }
    // The row width the panel offers (its width less both side margins);
    // set before every layout.
    virtual void setAvailableWidth(int width) { availableWidth = width; }
    virtual void setSelected(bool selected) { _selected = selected; }
    virtual void setFocused(bool focused) { _focused = focused; }
    virtual void setDropHighlighted(bool highlighted) { _dropHighlighted = highlighted; }

    // Paints the cell whose top-left corner is `origin`; `clip` is the part
    // to paint, in cell coordinates. It is never empty; with paint margins it
    // may reach outside the cell (negative or beyond the size) by as much as
    // the margins.
    virtual void draw(QPainter& g, const QPoint& origin, const QRect& clip) = 0;

    // Hover over the editable text boxes: `repaint` is the union of the
    // boxes' repaint areas (empty when nothing changed).
    virtual void onMouseMove(const QPoint& origin, const QPoint& mouse, QRect& repaint);
    virtual void onMouseLeave(const QPoint& origin, QRect& repaint);
    // True for the left button over an editable text box.
    virtual bool isOverEditableTextBox(int button, const QPoint& origin, const QPoint& mouse);
    // Opens the editor over the hot editable text box at the point.
    virtual void startTextEditing(int button, const QPoint& origin, const QPoint& mouse,
                                  QRect& repaint);
    // The I-beam over an editable text box; none leaves the panel's own.
    virtual std::optional<QCursor> getCursor(const QPoint& origin, const QPoint& mouse);

    // A drag entered the panel (called on every item).
    virtual void onDragEnter(const QMimeData* data);
    // Where the data may go relative to this item: by default before or
    // after it (RP_ITEMLEFT | RP_ITEMRIGHT), not onto it; `effect` is what
    // a drop onto the item would do.
    virtual void getDropPositions(const QMimeData* data, Qt::KeyboardModifiers keyState,
                                  int& positions, Qt::DropAction& effect);
    // Only items that report RP_ONITEM are dropped on; they override this.
    // True when the item took the drop, false when it refused it (the
    // dragging program is then told nothing was done).
    virtual bool onDrop(const QMimeData* data, Qt::DropAction effect, const QPoint& screenPoint,
                        bool rightButtonDrag);

    // The text box after (`forward`) or before `after` in the item's order,
    // skipping non-editable ones when `editableOnly`; `after` null starts at
    // the first (last). Null when there is none.
    virtual TextBox* getNextTextBox(TextBox* after, bool forward, bool editableOnly) = 0;

    // The panel tells the item when it comes near the view (the visible
    // rows and a screen above and below) and when it goes far again.
    // Nothing by default.
    virtual void setNearView(bool nearView) { (void)nearView; }

    void setContainer(DrawableItemsContainer* newContainer) { container = newContainer; }
    DrawableItemsContainer* getContainer() const { return container; }
    // Tells the panel that the size or contents changed.
    void notifyChanged();
    bool isAnyTextBoxInEditMode();

    bool getSelected() const { return _selected; }
    bool getFocused() const { return _focused; }
    bool getDropHighlighted() const { return _dropHighlighted; }
    bool getOnePerLine() const { return isOnePerLine; }
    bool getCentered() const { return centered; }
    int getLineSpacing() const { return lineSpacing; }
    int getAvailableWidth() const { return availableWidth; }

    // The view's own data of the item; owned.
    void setUserData(std::unique_ptr<Utils::AnyObject> data);
    Utils::AnyObject* getUserData() const { return userData.get(); }

protected:
    DrawableItemsContainer* container = nullptr;
    QSize _size{0, 0};
    bool isOnePerLine = false;
    bool centered = false;
    int lineSpacing = 0;
    int availableWidth = 0;

private:
    friend class DrawableItemsPanel;

    bool _selected = false;
    bool _focused = false;
    bool _dropHighlighted = false;
    // Kept by the panel: whether the item was told it is near the view.
    bool _nearView = false;
    // Kept by the panel: the item's record in the layout.
    int _layoutIndex = NO_ITEM;
    // Kept by the panel: a number never reused, so that a drag's items are
    // recognised without trusting an address.
    uint64_t _serial = 0;
    // Kept by the panel: a drawing of the item failed (logged once).
    bool _paintFailed = false;
    std::unique_ptr<Utils::AnyObject> userData;
};
