/*
 * Lays out and paints an inline note and follows the mouse over its strip. The note, editing
 * state, width, spacing and text scale all feed updateLayout, which measures the text, places the
 * box and sets the cell's _size; draw and stripRect then rely on that size. The hover flags change
 * only in the two mouse handlers, which add the strip to the area to repaint.
 */
#include "UI/Views/NoteDrawer.h"

#include "Options/OtherOptions.h"
#include "Utils/Exceptions.h"

#include <QPainter>

#include <algorithm>

namespace {

// The option is a percentage: 150 gives 1.5, and zero or less counts as 1.0.
double optionsTextScale()
{
    const int32_t percent = Options::theOtherOptions.textFontScaling;
    return percent > 0 ? percent / 100.0 : 1.0;
}

Utils::UI::FontInfo noteFont(double scale)
{
    // The size is cut to whole points, so a scale of 1.25 gives 12. The tiny addend keeps a
    // product that rounding left just below a whole number from losing a point.
    return Utils::UI::FontInfo(L"Arial", int32_t(scale * 10 + 1e-9), 400, false, false);
}

// Weights are parts of 256: with weightOfA 80, channels 200 and 100 give (16000 + 17600) / 256 =
// 131. Alpha is not carried over; the result is opaque.
QColor blend(const QColor& a, const QColor& b, int weightOfA)
{
    auto mix = [weightOfA](int x, int y) { return (x * weightOfA + y * (256 - weightOfA)) / 256; };
    return QColor(mix(a.red(), b.red()), mix(a.green(), b.green()), mix(a.blue(), b.blue()));
}

} // namespace

NoteDrawer::NoteDrawer()
{
    // No layout is made here. One of the setters that call updateLayout has to run before draw,
    // which asserts that the box has an area.
    isOnePerLine = true;
    lineSpacing = 10;
    noteBox = std::make_unique<TextBox>(this, NOTE_TEXT_BOX);
    noteBox->font = noteFont(optionsTextScale());
    noteBox->frameWhileEditing = true;
    noteBox->multiLine = true;
    noteBox->newlineNeedsShift = true;
    noteBox->maxChars = 10000;
}

NoteDrawer::~NoteDrawer() = default;

void NoteDrawer::getTextBoxColors(int textBoxID, TextBoxColors& colors)
{
    SL_ASSERT_MSG(textBoxID == NOTE_TEXT_BOX, L"textBoxId == NOTE_TEXT_BOX");
    // The base class fills in all it knows first; the two colours below then override its choice.
    DrawableItem::getTextBoxColors(textBoxID, colors);
    colors.text = Qt::black;
    colors.background = QColor::fromRgb(BACKGROUND);
}

void NoteDrawer::setOnePerLine(bool)
{
    // A note is always alone on its row, so a call is a programming error.
    SL_ASSERT_MSG(false, L"false");
}

void NoteDrawer::setLineSpacing(int spacing)
{
    if (spacing == lineSpacing)
        return;
    lineSpacing = spacing;
    updateLayout();
    notifyChanged();
}

void NoteDrawer::setAvailableWidth(int width)
{
    if (width == availableWidth)
        return;
    // Unlike the other setters that lay out again, this one sends no notifyChanged.
    availableWidth = width;
    updateLayout();
}

void NoteDrawer::setTextScale(double scale)
{
    noteBox->font = noteFont(scale);
    updateLayout();
    notifyChanged();
}

void NoteDrawer::updateLayout()
{
    // The strip and the gaps take 12 + 2 * 3 = 18 pixels: 400 available leave 382 for the text,
    // and 1000 are capped at 600. With 90 the minimum of 100 wins, so the cell is wider than the
    // space offered.
    const int width = std::max(minWidth, std::min(maxWidth, availableWidth - (stripWidth + 2 * textGap)));
    int leastHeight = 0;
    if (editing) {
        // Three sample lines are put into the box only to measure them in its font; the real text
        // must follow, or the sample would stay visible.
        noteBox->setText(L"1\n2\n3");
        leastHeight = noteBox->computeSize(width, 0).height();
    }
    // The note holds the text, not the box: each layout overwrites what the box contains.
    noteBox->setText(note.getText());
    int height = noteBox->computeSize(width, 0).height();
    height = std::max(height, leastHeight);
    // For a text of 382 x 40 the box starts at (15, 2) and the cell becomes 400 x 44.
    noteBox->setRect(QRect(stripWidth + textGap, verticalMargin, width, height), -1, -1);
    _size = QSize(stripWidth + 2 * textGap + width, height + 2 * verticalMargin);
}

void NoteDrawer::setNote(const Data::InlineNote& newNote)
{
    note = newNote;
    updateLayout();
    notifyChanged();
}

void NoteDrawer::setEditing(bool newEditing)
{
    if (newEditing == editing)
        return;
    // Set before the layout, which reads it to choose the least height.
    editing = newEditing;
    updateLayout();
    notifyChanged();
}

QRect NoteDrawer::stripRect(const QPoint& origin) const
{
    return QRect(origin.x(), origin.y(), stripWidth, _size.height());
}

void NoteDrawer::draw(QPainter& g, const QPoint& origin, const QRect& clip)
{
    if (clip.isEmpty())
        return;
    SL_ASSERT_MSG(container != NULL, L"container != NULL");
    SL_ASSERT_MSG(!noteBox->getRect().isEmpty(), L"!textBox->getRect().IsEmptyArea()");
    const PanelColors colors = container->getPanelColors();
    QColor ground = QColor::fromRgb(BACKGROUND);
    if (getSelected())
        ground = container->hasFocus() ? colors.selection : colors.inactiveSelection;
    // The clip is in the cell's own coordinates, so it is cut to the cell first and then moved to
    // the origin.
    g.fillRect(clip.intersected(QRect(QPoint(0, 0), _size)).translated(origin), ground);

    const QColor strip = QColor::fromRgba(mouseOverStrip ? STRIP_HOT : mouseOverItem ? STRIP_ITEM_HOT : STRIP_NORMAL);
    // Painted 9 pixels wide, 3 fewer than stripRect, so the strip reacts to the mouse slightly
    // beyond its visible edge.
    const QRect stripArea(origin.x(), origin.y(), stripWidth - textGap, _size.height());
    g.fillRect(stripArea, strip);
    // Softened ends: the corner pixels lean to the ground, their
    // neighbours half way.
    if (stripArea.width() > 2 && stripArea.height() > 2) {
        const int left = stripArea.left();
        const int right = stripArea.right();
        for (int y : {stripArea.top(), stripArea.bottom()}) {
            // The neighbouring row towards the middle: for a strip from row 0 to 43 these are rows
            // 1 and 42.
            const int inner = y == stripArea.top() ? y + 1 : y - 1;
            g.setPen(blend(strip, ground, 80));
            g.drawPoint(left, y);
            g.drawPoint(right, y);
            g.setPen(blend(strip, ground, 128));
            g.drawPoint(left + 1, y);
            g.drawPoint(right - 1, y);
            g.drawPoint(left, inner);
            g.drawPoint(right, inner);
        }
    }
    noteBox->draw(g, origin, getSelected(), getFocused(), container->hasFocus(), getDropHighlighted());
}

void NoteDrawer::onMouseMove(const QPoint& origin, const QPoint& mouse, QRect& repaint)
{
    DrawableItem::onMouseMove(origin, mouse, repaint);
    const bool wasOverItem = mouseOverItem;
    const bool wasOverStrip = mouseOverStrip;
    mouseOverItem = true;
    mouseOverStrip = stripRect(origin).contains(mouse);
    // Only entering the cell or crossing the strip's edge changes the strip's colour; other moves
    // ask for no repaint of it.
    if (wasOverItem && wasOverStrip == mouseOverStrip)
        return;
    repaint = repaint.isEmpty() ? stripRect(origin) : repaint.united(stripRect(origin));
}

void NoteDrawer::onMouseLeave(const QPoint& origin, QRect& repaint)
{
    DrawableItem::onMouseLeave(origin, repaint);
    mouseOverItem = false;
    mouseOverStrip = false;
    repaint = repaint.isEmpty() ? stripRect(origin) : repaint.united(stripRect(origin));
}

TextBox* NoteDrawer::getNextTextBox(TextBox* after, bool, bool)
{
    SL_ASSERT_MSG(noteBox != NULL, L"noteBox != NULL");
    // With a single box, a walk starting from null gets the box and then null, whichever direction
    // is asked for.
    return after == noteBox.get() ? nullptr : noteBox.get();
}
