// Small drawing and text services that views, dialogs, printing and the
// crop tools share: keeping a selection rectangle inside a picture and in
// proportion, frames and soft drop shadows, and breaking text into lines by
// pixel width with a final ellipsis. All run on the user-interface thread.
#pragma once

#include "Images/AspectRatio.h"
#include "Utils/Utils.h"

#include <QColor>
#include <QRect>
#include <QSize>
#include <vector>

class QFontMetrics;
class QPainter;

namespace Utils::UI {

class FontInfo;

// The handle of a selection rectangle being dragged.
enum HitType {
    HT_NOTHING = 0,
    HT_INSIDE = 1, // move
    HT_LEFT = 2,
    HT_RIGHT = 3,
    HT_TOP = 4,
    HT_BOTTOM = 5,
    HT_TOP_LEFT = 6,
    HT_TOP_RIGHT = 7,
    HT_BOTTOM_LEFT = 8,
    HT_BOTTOM_RIGHT = 9,
};

// The rectangle that dragging `hitType` of a selection towards `desired`
// gives inside a picture of `maxSize`, in the proportion of `ratio` (any
// proportion for MANUAL).
QRect constrainRectToAspectRatio(const QRect& desired, const QSize& maxSize, HitType hitType,
                                 const AspectRatio& ratio);

// Fills the four bands of a frame: top and bottom across the full width,
// left and right between them.
void drawFrame(QPainter& painter, int left, int top, int right, int bottom, int leftWidth,
               int topWidth, int rightWidth, int bottomWidth, const QColor& colour);
// Draws `outer` (left, top, right, bottom, right and bottom included) with
// the painter's pen and brush, leaving `inner` untouched.
void drawFrameOutside(QPainter& painter, const QRect& outer, const QRect& inner);

// The deepest soft shadow below and right of a picture, and above and left.
constexpr int NUM_LUMIN_VALS = 5;
constexpr int NUM_OPPOSITE_LUMIN_VALS = 2;
// Draws the soft shadow of the rectangle x, y, width, height fading into
// `colour` (the background): `depth` pixels right and below,
// `oppositeDepth` left and above. Shadows are rendered once per size and
// colour and kept while they are among the MAX_CACHED_SHADOWS drawn last.
// Drawing thread only (the user-interface thread).
void drawShadow(QPainter& painter, const QColor& colour, int x, int y, int width, int height,
                int depth, int oppositeDepth);
constexpr size_t MAX_CACHED_SHADOWS = 256;
// How many rendered shadows are kept now.
size_t cachedShadowCount();

// One line of wrapped text.
struct TextLine {
    int offset = 0;                // in the source text
    int length = 0;
    std::vector<int> charPositions; // length + 1 boundaries, the first 0, in pixels
    bool droppedBlank = false;     // a trailing blank was left out of the line
    int height = 0;
};

// Breaks a text into lines no wider than `width` pixels, at blanks where it
// can; the text's LFs start new paragraphs. With maxLines above 0 the last
// allowed line is never broken and holds the rest of the text.
void splitTextByWidth(const QFontMetrics& metrics, const tstring& text, int width, int maxLines,
                      std::vector<TextLine>& lines);

// The lines of a text that fit `width` pixels in the application's font,
// joined by "\n".
tstring wrapText(const tstring& text, int width);

enum WrapFlags {
    WRAP_CENTER_LINES = 1,
    WRAP_CENTER_VERTICALLY = 4,
};
// Draws a text wrapped into a rectangle; the last line that fits ends in an
// ellipsis when the text is longer. Returns the top of the drawn block;
// `lines` tells where each character was drawn.
int drawWrappedText(QPainter& painter, const tstring& text, const FontInfo& font, const QRect& rect,
                    const QColor& textColour, int flags, std::vector<TextLine>& lines);

} // namespace Utils::UI
