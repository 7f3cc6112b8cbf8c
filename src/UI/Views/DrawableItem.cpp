/*
 * Supplies the behaviour a cell has unless its class overrides it: text box colours, hover,
 * cursor, start of editing and drop positions. The text box loops rest on the derived class's
 * getNextTextBox: they start with null and hand back the box they got, so an implementation must
 * reach null in the end or they never stop. Mouse moves update which box is hot, and
 * startTextEditing hands the hot box to the container, which does the editing.
 */
#include "UI/Views/DrawableItem.h"

#include "Utils/AnyObject.h"
#include "Utils/Exceptions.h"

DrawableItem::~DrawableItem() = default;

void DrawableItem::getTextBoxColors(int textBoxID, TextBoxColors& colors)
{
    (void)textBoxID;
    SL_ASSERT(container != NULL);
    const PanelColors panel = container->getPanelColors();
    colors.text = Qt::black;
    colors.background = panel.background;
    colors.frame = panel.hoverFrame;
    // An invalid panel colour leaves the value already in colors, so the caller's default for
    // selected text stays.
    if (panel.selectedText.isValid())
        colors.selectedText = panel.selectedText;
    if (panel.inactiveSelectedText.isValid())
        colors.inactiveSelectedText = panel.inactiveSelectedText;
}

void DrawableItem::setSize(int width, int height)
{
    SL_ASSERT(width > 0 && height > 0);
    _size = QSize(width, height);
}

void DrawableItem::setCentered(bool newCentered)
{
    // Centring needs setOnePerLine(true) first; clearing it is allowed at any time.
    if (newCentered)
        SL_ASSERT(isOnePerLine);
    centered = newCentered;
}

void DrawableItem::onMouseMove(const QPoint& origin, const QPoint& mouse, QRect& repaint)
{
    repaint = QRect();
    // There is no early exit: boxes away from the pointer are told too, so that one it has just
    // left can drop its hover.
    for (TextBox* box = getNextTextBox(nullptr, true, true); box != nullptr;
         box = getNextTextBox(box, true, true)) {
        QRect boxRepaint;
        box->onMouseMove(origin, mouse, boxRepaint);
        // united() passes over only a null rectangle; an empty one with one side above zero would
        // stretch the union to its position.
        if (!boxRepaint.isEmpty())
            repaint = repaint.united(boxRepaint);
    }
}

void DrawableItem::onMouseLeave(const QPoint& origin, QRect& repaint)
{
    repaint = QRect();
    for (TextBox* box = getNextTextBox(nullptr, true, true); box != nullptr;
         box = getNextTextBox(box, true, true)) {
        QRect boxRepaint;
        box->onMouseLeave(origin, boxRepaint);
        if (!boxRepaint.isEmpty())
            repaint = repaint.united(boxRepaint);
    }
}

bool DrawableItem::isOverEditableTextBox(int button, const QPoint& origin, const QPoint& mouse)
{
    if (button != BUTTON_LEFT)
        return false;
    QRect repaint;
    // Brings the hot state up to date for this point, so the loop below does not depend on an
    // earlier mouse move.
    onMouseMove(origin, mouse, repaint);
    for (TextBox* box = getNextTextBox(nullptr, true, true); box != nullptr;
         box = getNextTextBox(box, true, true)) {
        if (box->isHot()) {
            SL_ASSERT(!box->isInEditMode());
            return true;
        }
    }
    return false;
}

void DrawableItem::startTextEditing(int button, const QPoint& origin, const QPoint& mouse,
                                    QRect& repaint)
{
    (void)button;
    repaint = QRect();
    TextBox* textBox = getNextTextBox(nullptr, true, true);
    while (textBox != nullptr && !textBox->isHot())
        textBox = getNextTextBox(textBox, true, true);
    // The caller must make sure a box is hot; a true result of isOverEditableTextBox for the same
    // point does that.
    SL_ASSERT(textBox != NULL);
    const int caretPos = textBox->getCaretPosition(origin, mouse);
    SL_ASSERT(container != NULL);
    container->startInplaceEdit(this, textBox, caretPos);
}

std::optional<QCursor> DrawableItem::getCursor(const QPoint& origin, const QPoint& mouse)
{
    for (TextBox* box = getNextTextBox(nullptr, true, true); box != nullptr;
         box = getNextTextBox(box, true, true)) {
        // Tests the point itself and not the hot state, so the answer holds without a mouse move
        // before it.
        if (box->containsPoint(origin, mouse))
            return QCursor(Qt::IBeamCursor);
    }
    return std::nullopt;
}

void DrawableItem::onDragEnter(const QMimeData* data)
{
    (void)data;
}

void DrawableItem::getDropPositions(const QMimeData* data, Qt::KeyboardModifiers keyState,
                                    int& positions, Qt::DropAction& effect)
{
    (void)data;
    (void)keyState;
    (void)effect;
    // The caller's effect is left as it came in.
    positions = RP_ITEMLEFT | RP_ITEMRIGHT;
}

bool DrawableItem::onDrop(const QMimeData* data, Qt::DropAction effect, const QPoint& screenPoint,
                          bool rightButtonDrag)
{
    (void)data;
    (void)effect;
    (void)screenPoint;
    (void)rightButtonDrag;
    SL_ASSERT(false);
    return false;
}

void DrawableItem::notifyChanged()
{
    // An item may change before it has a container; there is then no panel to tell.
    if (container != nullptr)
        container->itemChanged(this);
}

bool DrawableItem::isAnyTextBoxInEditMode()
{
    for (TextBox* box = getNextTextBox(nullptr, true, true); box != nullptr;
         box = getNextTextBox(box, true, true)) {
        if (box->isInEditMode())
            return true;
    }
    return false;
}

void DrawableItem::setUserData(std::unique_ptr<Utils::AnyObject> data)
{
    // The assignment deletes the previous data, so pointers taken earlier from getUserData are
    // dead after it; passing null just clears the data.
    userData = std::move(data);
}
