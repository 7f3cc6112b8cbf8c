// A rectangle of wrapped text inside a drawable item: a caption, a note's
// text, a file name. It measures and draws itself, follows the mouse over
// an editable text, maps a click to a caret position and opens the
// toolkit's in-place editor over itself.
//
// Coordinates: `rect` is in the owning item's coordinates; an `origin` is
// the item's top-left corner and a `mouse` point is in the same coordinates
// as the origin. User-interface thread only.
#pragma once

#include "Images/FontInfo.h"
#include "Images/MiscUIUtils.h"
#include "Utils/Utils.h"

#include <QColor>
#include <QPoint>
#include <QRect>
#include <QSize>

#include <memory>
#include <vector>

class QImage;
class QPainter;
class QWidget;

namespace Utils {
class AnyObject;
}
namespace Utils::UI {
class CInplaceEdit;
}

// The colours of one text box; a selected or drop-highlighted item's text
// is drawn in `selectedText` while the panel has the focus and in
// `inactiveSelectedText` while it has not.
struct TextBoxColors {
    QColor text;
    QColor background;
    QColor frame;
    QColor selectedText{Qt::white};
    QColor inactiveSelectedText{Qt::black};
};

class TextBox {
public:
    // The owner of text boxes: every drawable item.
    class TextBoxContainer {
    public:
        virtual void getTextBoxColors(int textBoxID, TextBoxColors& colors) = 0;

    protected:
        ~TextBoxContainer() = default;
    };

    // The space between the bitmap and the text.
    static constexpr int BITMAP_TEXT_GAP = 6;

    TextBox(TextBoxContainer* container, int id);
    TextBox(const TextBox&) = delete;
    TextBox& operator=(const TextBox&) = delete;

    // The owner sets these directly after construction.
    TextBoxContainer* container;
    int id;
    tstring text;             // line feeds only, never carriage returns
    bool editable = true;     // the user may edit it in place
    bool multiLine = true;    // the editor allows line breaks
    bool newlineNeedsShift = true;
    int maxChars = 0;         // the editor's text limit; 0 none
    QRect rect;               // the text area
    QSize maxSize{-1, -1};    // the area the editor may use
    bool centered = false;    // every line centred
    Utils::UI::FontInfo font;
    int boxMarginX = 3;       // hover frame and background beyond rect
    int boxMarginY = 2;
    bool frameWhileEditing = false;
    bool fillBackground = false;
    QColor backgroundColor;
    // Drawn left of the text at its logical size; not owned; never on an
    // editable box.
    const QImage* bitmap = nullptr;
    // What an owner's layout passes to computeSize as the height limit: 0
    // all lines, -n at most n lines.
    int layoutHeightLimit = 0;

    void setText(const tstring& newText);
    // maxSize becomes (maxWidth, maxHeight) when both are positive, else
    // the size of `newRect`.
    void setRect(const QRect& newRect, int maxWidth, int maxHeight);
    const QRect& getRect() const { return rect; }

    // The size the text needs in a width of `maxWidth` (> 0): maxHeight < 0
    // allows at most -maxHeight lines, > 0 as many lines as fit (at least
    // one), 0 all lines. An empty text is one line high.
    QSize computeSize(int maxWidth, int maxHeight);

    // `itemFocused` does not change the drawing.
    void draw(QPainter& g, const QPoint& origin, bool itemSelected, bool itemFocused,
              bool panelHasFocus, bool itemDropHighlighted);

    // Hover tracking of an editable box: `repaint` is the area to repaint
    // when the hover state changed, else empty.
    void onMouseMove(const QPoint& origin, const QPoint& mouse, QRect& repaint);
    void onMouseLeave(const QPoint& origin, QRect& repaint);
    bool containsPoint(const QPoint& origin, const QPoint& mouse) const;
    bool isHot() const { return hot; }

    // The character index nearest to the point: a click left of a line
    // gives its first character, a click below the last line goes to the
    // last line, an empty box gives 0.
    int getCaretPosition(const QPoint& origin, const QPoint& mouse);

    // Opens the in-place editor over the box, as a child of `parent`
    // (`itemRect` is the item in the parent's coordinates). The first of
    // `parent` and its ancestors that is an in-place edit observer is told
    // when the edit ends, and then calls endEditMode.
    Utils::UI::CInplaceEdit* startEditing(QWidget* parent, const QRect& itemRect, int caretPos,
                                          std::shared_ptr<Utils::AnyObject> userData);
    void endEditMode();
    bool isInEditMode() const { return inEditMode; }

    // The editor's rectangle in the parent's coordinates for an item at
    // `itemRect`, cut to `parentRect`.
    QRect getEditorRect(const QRect& itemRect, const QRect& parentRect) const;

private:
    // The text's lines wrapped into `width`, kept until the text, the font
    // or the width change.
    const std::vector<Utils::UI::TextLine>& getLines(int width);
    // The text is one line no wider than `width` (its width in `extent`).
    bool fitsOneLine(int width, int& extent) const;
    int getLineHeight() const;
    void drawLines(QPainter& g, const QRect& textRect, const QColor& colour);

    bool hot = false;
    bool inEditMode = false;

    std::vector<Utils::UI::TextLine> _lines;
    tstring _linesText;
    Utils::UI::FontInfo _linesFont;
    int _linesWidth = -1;
};
