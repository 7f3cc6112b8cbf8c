/*
 * Measures, wraps and paints one block of text inside a larger item, and opens an editor over it.
 * An owner asks computeSize for the space needed, places the box with setRect and then calls draw.
 * Painting and the mapping of clicks to caret positions both take their lines from getLines, so an
 * index found by a click refers to the line breaks seen on screen. startEditing sets the edit
 * flag, and endEditMode has to clear it before the next edit can start.
 */
#include "UI/Views/TextBox.h"

#include "Images/DCCache.h"
#include "UI/Utils/CInplaceEdit.h"
#include "Utils/AnyObject.h"
#include "Utils/Exceptions.h"

#include <QImage>
#include <QPainter>
#include <QWidget>

#include <algorithm>

namespace {

QRect widen(const QRect& r, int dx, int dy)
{
    return QRect(r.x() - dx, r.y() - dy, r.width() + 2 * dx, r.height() + 2 * dy);
}

// Works in logical pixels, as the text metrics do: an image 200 pixels wide with a device pixel
// ratio of 2 counts as 100.
QSize bitmapSize(const QImage* bitmap)
{
    return bitmap->deviceIndependentSize().toSize();
}

} // namespace

TextBox::TextBox(TextBoxContainer* owner, int boxID) : container(owner), id(boxID) {}

void TextBox::setText(const tstring& newText)
{
    text = newText;
}

void TextBox::setRect(const QRect& newRect, int maxWidth, int maxHeight)
{
    rect = newRect;
    maxSize = (maxWidth > 0 && maxHeight > 0) ? QSize(maxWidth, maxHeight) : newRect.size();
}

int TextBox::getLineHeight() const
{
    Utils::UI::TextMetrics metrics;
    Utils::UI::theDCCache().getDC(font, metrics);
    // Callers divide by this height, so it must not be zero.
    return std::max(metrics.height, 1);
}

const std::vector<Utils::UI::TextLine>& TextBox::getLines(int width)
{
    // Text and font are public and may be assigned without a setter, so staleness is found by
    // comparing with the copies kept from the last wrap. The returned reference is to the cache
    // itself: a later call with another width refills it.
    if (width == _linesWidth && text == _linesText && font == _linesFont)
        return _lines;
    Utils::UI::TextMetrics metrics;
    const QFontMetrics* dc = Utils::UI::theDCCache().getDC(font, metrics);
    _lines.clear();
    Utils::UI::splitTextByWidth(*dc, text, std::max(width, 1), 0, _lines);
    _linesText = text;
    _linesFont = font;
    // Keeps the width as asked for, not the clamped one, so that the same request matches next
    // time.
    _linesWidth = width;
    return _lines;
}

// The text must not be empty, since its last character is read; computeSize checks that first.
// When a line break or trailing blank is found, extent is left unset.
bool TextBox::fitsOneLine(int width, int& extent) const
{
    // A line break, or a trailing blank the lines leave out, takes the
    // full breaking.
    if (text.find(Utils::LF) != tstring::npos || text.back() == L' ')
        return false;
    Utils::UI::TextMetrics metrics;
    const QFontMetrics* dc = Utils::UI::theDCCache().getDC(font, metrics);
    extent = dc->horizontalAdvance(QString::fromStdWString(text));
    return extent <= width;
}

QSize TextBox::computeSize(int maxWidth, int maxHeight)
{
    SL_ASSERT(maxWidth > 0);
    int maxTextWidth = maxWidth;
    if (bitmap != nullptr) {
        // With maxWidth 200 and a bitmap 16 wide, the text may use 178; the same 22 are added back
        // to the result at the end.
        maxTextWidth = maxWidth - bitmapSize(bitmap).width() - BITMAP_TEXT_GAP;
        SL_ASSERT(maxTextWidth > 0);
    }
    const int lineHeight = getLineHeight();
    // An empty text, or one that wraps to several lines, keeps this full width; a single line
    // narrows it to its own extent.
    QSize size(maxTextWidth, lineHeight);
    int extent = 0;
    if (!text.empty() && fitsOneLine(maxTextWidth, extent)) {
        // The usual caption: one line, measured once; the places of its
        // characters are worked out when it is drawn.
        size.setWidth(extent);
    } else if (!text.empty()) {
        const std::vector<Utils::UI::TextLine>& lines = getLines(maxTextWidth);
        SL_ASSERT(!lines.empty());
        // Reached with one line when, for example, a trailing blank ruled out the quick
        // measurement.
        if (lines.size() == 1) {
            const int extent = lines[0].charPositions.empty() ? 0 : lines[0].charPositions.back();
            SL_ASSERT(extent >= 0 && extent <= maxTextWidth);
            size.setWidth(extent);
        }
        int numLines = (int)lines.size();
        if (maxHeight < 0)
            numLines = std::min(numLines, -maxHeight);
        else if (maxHeight > 0)
            numLines = std::clamp(maxHeight / lineHeight, 1, numLines);
        size.setHeight(numLines * lineHeight);
    }
    if (bitmap != nullptr) {
        const QSize bs = bitmapSize(bitmap);
        size.setWidth(size.width() + bs.width() + BITMAP_TEXT_GAP);
        size.setHeight(std::max(size.height(), bs.height()));
        // A caller that sets a positive limit on a box with a bitmap must allow for the bitmap's
        // height and for at least one line.
        if (maxHeight > 0)
            SL_ASSERT(size.height() <= maxHeight);
    }
    return size;
}

void TextBox::draw(QPainter& g, const QPoint& origin, bool itemSelected, bool itemFocused,
                   bool panelHasFocus, bool itemDropHighlighted)
{
    (void)itemFocused;
    SL_ASSERT(!(editable && bitmap != nullptr));
    TextBoxColors colors;
    container->getTextBoxColors(id, colors);
    const QRect r = rect.translated(origin);

    // A selected or drop-highlighted item keeps its own highlight visible behind the text, so the
    // box's background is left out.
    if (fillBackground && !itemSelected && !itemDropHighlighted) {
        QRect area = r;
        if (editable && (hot || inEditMode))
            area = QRect(r.x() - boxMarginX, r.y() - boxMarginY, r.width() + 2 * boxMarginX - 1,
                         r.height() + 2 * boxMarginY - 1);
        g.fillRect(area, backgroundColor);
    }
    QRect textRect = r;
    if (bitmap != nullptr) {
        const QSize bs = bitmapSize(bitmap);
        g.drawImage(QPoint(r.x() + 2, r.y() + (r.height() - bs.height()) / 2), *bitmap);
        // Moves the left edge alone; the right edge stays, so the text width shrinks by the bitmap
        // and the gap.
        textRect.setLeft(textRect.left() + bs.width() + BITMAP_TEXT_GAP);
    }
    if (!text.empty() && textRect.width() > 0) {
        QColor textColour = colors.text;
        if (itemDropHighlighted)
            textColour = colors.selectedText;
        else if (itemSelected)
            textColour = panelHasFocus ? colors.selectedText : colors.inactiveSelectedText;
        drawLines(g, textRect, textColour);
    }
    // The outline drawn by drawRect reaches one pixel beyond the rectangle's width and height,
    // hence the -1. For a rect 100 wide and a margin of 3 the frame is 105, covers 106 pixels, and
    // so stays inside the area the mouse handlers ask to repaint.
    const QRect frame(r.x() - boxMarginX, r.y() - boxMarginY, r.width() + 2 * boxMarginX - 1,
                      r.height() + 2 * boxMarginY - 1);
    // Stays invalid when no frame is due. The editing frame takes precedence over the hover frame.
    QColor frameColour;
    if (frameWhileEditing && inEditMode)
        frameColour = Qt::black;
    else if (hot && !itemSelected)
        frameColour = colors.frame;
    if (frameColour.isValid()) {
        g.save();
        g.setPen(frameColour);
        g.setBrush(Qt::NoBrush);
        g.drawRect(frame);
        g.restore();
    }
}

void TextBox::drawLines(QPainter& g, const QRect& textRect, const QColor& colour)
{
    // The wrapped lines are kept between paints; only those that fit are
    // drawn, the last of them ending in "..." when more follow.
    const int lineHeight = getLineHeight();
    // Rounds down, so a line that would be cut off at the bottom is not drawn, and a rect lower
    // than one line shows no text.
    const int fitting = textRect.height() / lineHeight;
    if (fitting <= 0)
        return;
    const std::vector<Utils::UI::TextLine>& lines = getLines(textRect.width());
    Utils::UI::TextMetrics metrics;
    const QFontMetrics* dc = Utils::UI::theDCCache().getDC(font, metrics);
    g.save();
    g.setFont(font.toFont());
    g.setPen(colour);
    const int shown = std::min(fitting, (int)lines.size());
    const int align = Qt::AlignTop | Qt::TextSingleLine | (centered ? Qt::AlignHCenter : Qt::AlignLeft);
    for (int i = 0; i < shown; ++i) {
        const Utils::UI::TextLine& line = lines[size_t(i)];
        QString lineText =
            QString::fromStdWString(text.substr(size_t(line.offset), size_t(line.length)));
        // The dots are added even if this line is short, to show that more follows; elidedText
        // then trims the line if the dots made it too wide.
        if (i + 1 == shown && shown < (int)lines.size())
            lineText = dc->elidedText(lineText + QStringLiteral("..."), Qt::ElideRight,
                                      textRect.width());
        g.drawText(QRect(textRect.x(), textRect.y() + i * lineHeight, textRect.width(), lineHeight),
                   align, lineText);
    }
    g.restore();
}

void TextBox::onMouseMove(const QPoint& origin, const QPoint& mouse, QRect& repaint)
{
    repaint = QRect();
    if (!editable)
        return;
    const bool nowHot = containsPoint(origin, mouse);
    if (nowHot == hot)
        return;
    hot = nowHot;
    // The frame and the enlarged background lie outside rect, so the margins must be repainted too
    // or traces of them would remain.
    repaint = widen(rect.translated(origin), boxMarginX, boxMarginY);
}

void TextBox::onMouseLeave(const QPoint& origin, QRect& repaint)
{
    repaint = QRect();
    if (!editable || !hot)
        return;
    hot = false;
    repaint = widen(rect.translated(origin), boxMarginX, boxMarginY);
}

bool TextBox::containsPoint(const QPoint& origin, const QPoint& mouse) const
{
    return rect.translated(origin).contains(mouse);
}

int TextBox::getCaretPosition(const QPoint& origin, const QPoint& mouse)
{
    if (!editable || text.empty() || rect.width() <= 0)
        return 0;
    // The lines as draw lays them out into rect.
    const int lineHeight = getLineHeight();
    // Uses the width draw uses for an editable box, which has no bitmap to narrow its text, so the
    // line breaks agree.
    const std::vector<Utils::UI::TextLine>& lines = getLines(rect.width());
    if (lines.empty())
        return 0;
    const QPoint cursor = mouse - origin - rect.topLeft();
    const int line = std::clamp(cursor.y() < 0 ? 0 : cursor.y() / lineHeight, 0,
                                (int)lines.size() - 1);
    const Utils::UI::TextLine& textLine = lines[size_t(line)];
    if (textLine.charPositions.empty())
        return textLine.offset;
    // A centred line starts half the spare width in, so the click is moved by the same amount
    // before it is compared with the character positions.
    int shift = 0;
    if (centered)
        shift = (rect.width() - textLine.charPositions.back()) / 2;
    const int x = cursor.x() - shift;
    // The nearest boundary; exactly halfway, the later one.
    size_t best = 0;
    int bestDistance = std::abs(x - textLine.charPositions[0]);
    for (size_t i = 1; i < textLine.charPositions.size(); ++i) {
        const int distance = std::abs(x - textLine.charPositions[i]);
        // The <= lets a tie go to the later boundary: with boundaries at 0, 8 and 16, x = 12 is 4
        // away from both 8 and 16 and gives index 2.
        if (distance <= bestDistance) {
            best = i;
            bestDistance = distance;
        }
    }
    return textLine.offset + (int)best;
}

QRect TextBox::getEditorRect(const QRect& itemRect, const QRect& parentRect) const
{
    // Takes the size from maxSize, not rect, so the editor can be larger than the text shown.
    // setRect must have run before, as maxSize starts at -1 by -1.
    const QRect area(itemRect.x() + rect.x(), itemRect.y() + rect.y(), maxSize.width(),
                     maxSize.height());
    return widen(area, 3, 2).intersected(parentRect);
}

void TextBox::endEditMode()
{
    SL_ASSERT(inEditMode);
    inEditMode = false;
}

Utils::UI::CInplaceEdit* TextBox::startEditing(QWidget* parent, const QRect& itemRect, int caretPos,
                                              std::shared_ptr<Utils::AnyObject> userData)
{
    SL_ASSERT(editable && !inEditMode);
    SL_ASSERT(bitmap == NULL);
    SL_ASSERT(text.find(L'\r') == tstring::npos);
    Utils::UI::CInplaceEdit::InplaceEditObserver* observer = nullptr;
    // Walks up from parent and stops at the nearest widget that implements the observer; one of
    // them has to, or the assertion below fails.
    for (QWidget* w = parent; w != nullptr && observer == nullptr; w = w->parentWidget())
        observer = dynamic_cast<Utils::UI::CInplaceEdit::InplaceEditObserver*>(w);
    SL_ASSERT(observer != NULL);
    // From here until endEditMode, draw uses the editing frame and background where they are
    // enabled, and another startEditing would fail its assertion.
    inEditMode = true;
    auto* editor = Utils::UI::CInplaceEdit::create(observer, std::move(userData), font, parent);
    editor->setGeometry(getEditorRect(itemRect, parent->rect()));
    editor->setMultiLine(multiLine, newlineNeedsShift);
    if (maxChars > 0)
        editor->setLimitText(maxChars);
    editor->setText(text);
    TextBoxColors colors;
    container->getTextBoxColors(id, colors);
    // A box that paints no background of its own gives the editor the container's colour instead.
    editor->setTextColor(colors.text, fillBackground ? backgroundColor : colors.background);
    editor->startEditing(caretPos);
    editor->show();
    editor->update();
    return editor;
}
