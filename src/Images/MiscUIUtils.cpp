/*
 * Computes selection rectangles, paints frames and shadows, and wraps and draws text; these three
 * parts do not depend on each other. A dragged handle is reduced to a right, bottom or
 * bottom-right one by turning the picture, and the result is turned back. drawShadow looks its
 * shadow up in a static cache, renders it on first use and draws four strips around the picture.
 * wrapText and drawWrappedText both rely on splitTextByWidth, which cuts the text at LFs and has
 * splitLineByWidth break each paragraph. The cache has no lock, so shadows must be drawn from one
 * thread.
 */
#include "Images/MiscUIUtils.h"

#include "Images/FontInfo.h"
#include "Utils/Exceptions.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QRegion>
#include <list>
#include <map>
#include <tuple>

namespace Utils::UI {

namespace {

// A rectangle as x, y, width, height inside a picture of w x h.
struct Box {
    int x, y, w, h;
};

enum class Turn { NONE, HALF, CLOCKWISE, COUNTER_CLOCKWISE };

// Gives the place of a box after its picture is turned; pictureW and pictureH are the sides before
// the turn. In a 100 x 50 picture the box {10, 5, 20, 8} turned clockwise becomes {37, 10, 8, 20}:
// 50 - 5 - 8 = 37.
Box turn(const Box& r, int pictureW, int pictureH, Turn t)
{
    switch (t) {
    case Turn::HALF: return {pictureW - r.x - r.w, pictureH - r.y - r.h, r.w, r.h};
    case Turn::CLOCKWISE: return {pictureH - r.y - r.h, r.x, r.h, r.w};
    case Turn::COUNTER_CLOCKWISE: return {r.y, pictureW - r.x - r.w, r.h, r.w};
    default: return r;
    }
}

// A half turn, like no turn, undoes itself; only the quarter turns swap.
Turn inverse(Turn t)
{
    if (t == Turn::CLOCKWISE)
        return Turn::COUNTER_CLOCKWISE;
    if (t == Turn::COUNTER_CLOCKWISE)
        return Turn::CLOCKWISE;
    return t;
}

QRect moveInside(const QRect& desired, const QSize& maxSize)
{
    // A larger rectangle would give std::clamp an upper bound below 0, which it does not allow.
    SL_ASSERT(desired.width() <= maxSize.width() && desired.height() <= maxSize.height());
    const int x = std::clamp(desired.x(), 0, maxSize.width() - desired.width());
    const int y = std::clamp(desired.y(), 0, maxSize.height() - desired.height());
    return QRect(x, y, desired.width(), desired.height());
}

} // namespace

QRect constrainRectToAspectRatio(const QRect& desired, const QSize& maxSize, HitType hitType,
                                 const AspectRatio& ratio)
{
    SL_ASSERT(hitType != HT_NOTHING);
    SL_ASSERT(maxSize.width() >= 1 && maxSize.height() >= 1);
    if (hitType == HT_INSIDE)
        return moveInside(desired, maxSize);

    // Every handle becomes the right edge, the bottom edge or the
    // bottom-right corner of a turned picture.
    Turn t = Turn::NONE;
    HitType handle = hitType;
    switch (hitType) {
    case HT_LEFT: t = Turn::HALF, handle = HT_RIGHT; break;
    case HT_TOP: t = Turn::HALF, handle = HT_BOTTOM; break;
    case HT_TOP_LEFT: t = Turn::HALF, handle = HT_BOTTOM_RIGHT; break;
    case HT_TOP_RIGHT: t = Turn::CLOCKWISE, handle = HT_BOTTOM_RIGHT; break;
    case HT_BOTTOM_LEFT: t = Turn::COUNTER_CLOCKWISE, handle = HT_BOTTOM_RIGHT; break;
    default: break;
    }
    // A quarter turn exchanges the picture's sides, so the limits and the ratio are exchanged with
    // them.
    const bool sideways = (t == Turn::CLOCKWISE || t == Turn::COUNTER_CLOCKWISE);
    const int maxW = sideways ? maxSize.height() : maxSize.width();
    const int maxH = sideways ? maxSize.width() : maxSize.height();
    const int rw = sideways ? ratio.height : ratio.width;
    const int rh = sideways ? ratio.width : ratio.height;

    // After the turn the edge or corner that stays put during the drag is at the left, the top or
    // the top-left, so the code below changes only r.w and r.h and leaves r.x and r.y alone.
    Box r = turn({desired.x(), desired.y(), desired.width(), desired.height()}, maxSize.width(),
                 maxSize.height(), t);
    // The intersection with the picture.
    const int left = std::max(r.x, 0), top = std::max(r.y, 0);
    const int right = std::min(r.x + r.w, maxW), bottom = std::min(r.y + r.h, maxH);
    // A rectangle wholly outside the picture gives sides of 0 here, not negative ones.
    r = {left, top, std::max(right - left, 0), std::max(bottom - top, 0)};

    if (!ratio.isManual()) {
        if (handle == HT_RIGHT || handle == HT_BOTTOM_RIGHT) {
            // For the right edge the height follows the width and may grow to the picture's
            // bottom; a corner also stays within the desired height. A corner drag to 300 x 150 at
            // 3:2 asks for a height of 200, so the height stays 150 and the width shrinks to 225.
            const int room = handle == HT_RIGHT ? maxH - r.y : r.h;
            r.h = r.w * rh / rw;
            if (r.h > room) {
                r.h = room;
                r.w = room * rw / rh;
                SL_ASSERT(r.x + r.w <= maxW);
            }
        } else {
            // For the bottom edge the width follows the height. At 3:2 a height of 200 asks for a
            // width of 300; with room for 240 the result is 240 x 160.
            const int room = maxW - r.x;
            r.w = r.h * rw / rh;
            if (r.w > room) {
                r.w = room;
                r.h = room * rh / rw;
                SL_ASSERT(r.y + r.h <= maxH);
            }
        }
    }
    // An empty intersection or the integer divisions above can leave a side of 0; the selection
    // keeps at least one pixel.
    r.w = std::max(r.w, 1);
    r.h = std::max(r.h, 1);

    // The way back starts from the turned picture, so its sides are maxW and maxH, not those of
    // maxSize.
    const Box f = turn(r, maxW, maxH, inverse(t));
    SL_ASSERT(f.x >= 0 && f.y >= 0 && f.w <= maxSize.width() && f.h <= maxSize.height());
    return QRect(f.x, f.y, f.w, f.h);
}

void drawFrame(QPainter& painter, int left, int top, int right, int bottom, int leftWidth,
               int topWidth, int rightWidth, int bottomWidth, const QColor& colour)
{
    const int width = right - left;
    painter.fillRect(left, top, width, topWidth, colour);
    painter.fillRect(left, bottom - bottomWidth, width, bottomWidth, colour);
    // The side bands fill only what lies between the top and bottom bands, so a translucent colour
    // is not laid twice on the corners.
    const int middle = bottom - bottomWidth - (top + topWidth);
    painter.fillRect(left, top + topWidth, leftWidth, middle, colour);
    painter.fillRect(right - rightWidth, top + topWidth, rightWidth, middle, colour);
}

void drawFrameOutside(QPainter& painter, const QRect& outer, const QRect& inner)
{
    painter.save();
    // With a pen one pixel wide drawRect covers one column and one row more than the rectangle's
    // size; the clip is widened to let them through.
    const QRect whole(outer.topLeft(), QPoint(outer.right() + 1, outer.bottom() + 1));
    painter.setClipRegion(QRegion(whole).subtracted(QRegion(inner)));
    painter.drawRect(QRect(outer.left(), outer.top(), outer.width(), outer.height()));
    painter.restore();
}

// --- Shadows ---------------------------------------------------------------

namespace {

// Percentages of the background colour by distance from the picture's edge, the nearest first: 50
// keeps half its brightness, 96 nearly all. The corner tables hold the values the same lines reach
// where two of them meet.
const int LINE_VALUES[NUM_LUMIN_VALS] = {50, 62, 77, 88, 96};
const int LINE_CORNERS[NUM_LUMIN_VALS] = {60, 76, 91, 98, 100};
const int OPPOSITE_VALUES[NUM_OPPOSITE_LUMIN_VALS] = {92, 97};
const int OPPOSITE_CORNERS[NUM_OPPOSITE_LUMIN_VALS] = {98, 100};

// One shadow: the five values that determine its pixels, and the strips render() makes from them.
// The area under the picture itself is not kept.
struct ShadowBitmaps {
    QRgb colour = 0;
    int width = 0, height = 0, depth = 0, oppositeDepth = 0;
    bool rendered = false;
    QImage leftStrip, topStrip, rightStrip, bottomStrip;

    bool matches(QRgb c, int w, int h, int d, int od) const
    {
        return colour == c && width == w && height == h && depth == d && oppositeDepth == od;
    }
    void render();
};

// The step j of n from value s to value t, rounded.
int stepValue(int s, int t, int j, int n)
{
    // The last step gives t exactly. From 50 to 60 in 4 steps, step 1 is 50 + int(2.5 + 0.5) = 53.
    // Adding 0.5 before cutting rounds properly only while t is not below s.
    return s + int(double(j) * (t - s) / n + 0.5);
}

void ShadowBitmaps::render()
{
    const int od = oppositeDepth;
    QImage image(od + width + depth, od + height + depth, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QRgb ramp[101];
    for (int i = 0; i <= 100; ++i)
        ramp[i] = qRgb(qRed(colour) * i / 100, qGreen(colour) * i / 100, qBlue(colour) * i / 100);
    // Points outside the image are dropped: the corner loops below have fixed lengths and run past
    // the edges of a very small picture.
    auto set = [&image, &ramp](int x, int y, int value) {
        if (image.rect().contains(x, y))
            image.setPixel(x, y, ramp[std::clamp(value, 0, 100)]);
    };
    // The picture's place inside the image, with right and bottom one past its last pixel.
    const int x = od, y = od, right = od + width, bottom = od + height;
    for (int k = 0; k < depth; ++k) {
        for (int row = y; row < bottom; ++row)
            set(right + k, row, LINE_VALUES[k]);
        for (int col = x; col < right; ++col)
            set(col, bottom + k, LINE_VALUES[k]);
    }
    for (int k = 0; k < od; ++k) {
        for (int row = y; row < bottom; ++row)
            set(x - 1 - k, row, OPPOSITE_VALUES[k]);
        for (int col = x; col < right; ++col)
            set(col, y - 1 - k, OPPOSITE_VALUES[k]);
    }
    int remembered[2] = {100, 100}; // the first depth line at rows y - 1 and y - 2
    for (int k = 0; k < depth; ++k) {
        const int s = LINE_VALUES[k];
        // The bottom-right corner: each line starts to fade three pixels before the picture's end,
        // and the k + 4 steps bring both lines to the same pixel, (right + k, bottom + k).
        const int n = k + 4;
        for (int j = 1; j <= n; ++j) {
            const int v = stepValue(s, LINE_CORNERS[k], j, n);
            set(right + k, bottom - 4 + j, v);
            set(right - 4 + j, bottom + k, v);
        }
        // The far ends fade to 100, the plain background, over six pixels beside the picture and
        // od beyond it. The last step, y + 6 - far, is row 0 of the image, so the shadow has no
        // visible end.
        const int far = od + 6;
        for (int j = 1; j <= far; ++j) {
            const int v = stepValue(s, 100, j, far);
            set(right + k, y + 6 - j, v);
            set(x + 6 - j, bottom + k, v);
            if (k == 0 && (j == 7 || j == 8))
                remembered[j - 7] = v;
        }
    }
    for (int k = 0; k < od; ++k) {
        const int o = OPPOSITE_VALUES[k];
        for (int j = 1; j <= 3; ++j) {
            // The third step lands on the pixel where the first depth line already crosses this
            // one and aims at the value remembered from there, so the two join smoothly. With an
            // oppositeDepth of 2 the remembered values are 94 and 100.
            const int v = stepValue(o, remembered[std::min(k, 1)], j, 3);
            set(x - 1 - k, bottom - 3 + j, v);
            set(right - 3 + j, y - 1 - k, v);
        }
        // The top-left corner: k + 3 steps, two of them beside the picture, bring both lines to (x
        // - 1 - k, y - 1 - k).
        const int n = k + 3;
        for (int j = 1; j <= n; ++j) {
            const int v = stepValue(o, OPPOSITE_CORNERS[k], j, n);
            set(x - 1 - k, y + 2 - j, v);
            set(x + 2 - j, y - 1 - k, v);
        }
    }
    // The painter's own format: drawn as they are, with no conversion at
    // every paint.
    image.convertTo(QImage::Format_ARGB32_Premultiplied);
    // The left and right strips run the full height and hold the corners; the top and bottom ones
    // span only the picture's width, so no pixel is drawn twice.
    leftStrip = image.copy(0, 0, od, od + height + depth);
    topStrip = image.copy(od, 0, width, od);
    rightStrip = image.copy(od + width, 0, depth, od + height + depth);
    bottomStrip = image.copy(od, od + height, width, depth);
    rendered = true;
}

// The shadows drawn lately, the most recent first, and an index over them:
// a view that shows many picture sizes keeps only the shadows it is drawing.
struct ShadowCache {
    using Key = std::tuple<QRgb, int, int, int, int>;
    std::list<ShadowBitmaps> recent;
    // The stored iterators stay valid while other entries come, go or move, as std::list
    // guarantees. An entry must leave the index whenever it leaves the list.
    std::map<Key, std::list<ShadowBitmaps>::iterator> index;
};

ShadowCache& shadowCache()
{
    static ShadowCache cache;
    return cache;
}

} // namespace

size_t cachedShadowCount()
{
    return shadowCache().recent.size();
}

void drawShadow(QPainter& painter, const QColor& colour, int x, int y, int width, int height,
                int depth, int oppositeDepth)
{
    // The depths index the value tables in render(), which have no entries beyond these limits.
    SL_ASSERT(depth <= NUM_LUMIN_VALS);
    SL_ASSERT(oppositeDepth <= NUM_OPPOSITE_LUMIN_VALS);
    if (width <= 0 || height <= 0)
        return;
    const QRgb rgb = colour.rgb();
    auto& cache = shadowCache();
    // The key must hold every value render() reads, or two different shadows would share an entry.
    // rgb() ignores the colour's alpha, so colours differing only in that share one.
    const ShadowCache::Key key{rgb, width, height, depth, oppositeDepth};
    auto found = cache.index.find(key);
    std::list<ShadowBitmaps>::iterator it;
    if (found != cache.index.end()) {
        it = found->second;
        // Splicing moves the entry to the front without copying its images, and the iterator in
        // the index stays good.
        cache.recent.splice(cache.recent.begin(), cache.recent, it);
    } else {
        if (cache.recent.size() >= MAX_CACHED_SHADOWS) {
            const ShadowBitmaps& oldest = cache.recent.back();
            // The index entry goes first: `oldest` refers into the list and is gone after
            // pop_back().
            cache.index.erase({oldest.colour, oldest.width, oldest.height, oldest.depth, oldest.oppositeDepth});
            cache.recent.pop_back();
        }
        ShadowBitmaps shadow;
        shadow.colour = rgb;
        shadow.width = width;
        shadow.height = height;
        shadow.depth = depth;
        shadow.oppositeDepth = oppositeDepth;
        it = cache.recent.insert(cache.recent.begin(), std::move(shadow));
        cache.index.emplace(key, it);
    }
    // render() sets the flag as its last step, so an entry whose rendering was broken off by an
    // exception is rendered at the next draw.
    if (!it->rendered)
        it->render();
    painter.drawImage(x - oppositeDepth, y - oppositeDepth, it->leftStrip);
    painter.drawImage(x, y - oppositeDepth, it->topStrip);
    painter.drawImage(x + width, y - oppositeDepth, it->rightStrip);
    painter.drawImage(x, y + height, it->bottomStrip);
}

// --- Text --------------------------------------------------------------------

namespace {

bool isBreak(wchar_t c)
{
    return c == L' ' || c == L'\n' || c == L'\t';
}

std::vector<int> boundaries(const QFontMetrics& metrics, const QString& text)
{
    // Each prefix is measured whole instead of adding up character widths, so kerning is counted.
    // The last entry is the width of the full text.
    std::vector<int> out{0};
    for (qsizetype i = 1; i <= text.size(); ++i)
        out.push_back(metrics.horizontalAdvance(text.left(i)));
    return out;
}

// Breaks one paragraph (no LF). Lines are counted from 1; line number
// `lastLine` takes the whole rest.
void splitLineByWidth(const QFontMetrics& metrics, const tstring& string, int width, int lastLine,
                      std::vector<TextLine>& lines)
{
    SL_ASSERT(string.find(Utils::LF) == tstring::npos);
    const QString text = QString::fromStdWString(string);
    const int n = int(text.size());
    if (n == 0) {
        // An empty paragraph still yields a line, so blank lines in the text keep their height.
        lines.push_back({0, 0, {0}, false, metrics.height()});
        return;
    }
    int offset = 0;
    int lineNo = 0;
    while (offset < n) {
        ++lineNo;
        int fit = n - offset;
        // Most lines are the whole rest: one measure says so.
        if (lineNo != lastLine && metrics.horizontalAdvance(text.mid(offset)) > width) {
            fit = 0;
            while (fit < n - offset && metrics.horizontalAdvance(text.mid(offset, fit + 1)) <= width)
                ++fit;
        }
        int end = offset + fit;
        if (end < n) {
            // Goes back to just after the last break character. With room for four characters "ab
            // cd" is cut after the blank, giving "ab" and "cd". A word without a break is cut
            // where the width ends, but after at least one character, or the loop would never
            // advance when a single character is too wide.
            int cut = end;
            while (cut > offset && !isBreak(string[size_t(cut - 1)]))
                --cut;
            end = cut > offset ? cut : offset + std::max(fit, 1);
        }
        TextLine line;
        line.offset = offset;
        line.length = end - offset;
        // One blank is dropped, also at the end of the paragraph; `end` still counts it, so the
        // next line starts after it.
        if (line.length > 0 && string[size_t(end - 1)] == L' ') {
            --line.length;
            line.droppedBlank = true;
        }
        line.charPositions = boundaries(metrics, text.mid(offset, line.length));
        line.height = metrics.height();
        lines.push_back(std::move(line));
        offset = end;
        // A line that ended right before a blank skips it, so the next line does not begin with
        // one. droppedBlank stays false in this case.
        if (!lines.back().droppedBlank && offset < n && string[size_t(offset)] == L' ')
            ++offset;
    }
}

} // namespace

void splitTextByWidth(const QFontMetrics& metrics, const tstring& text, int width, int maxLines,
                      std::vector<TextLine>& lines)
{
    SL_ASSERT(width > 0);
    lines.clear();
    size_t start = 0;
    while (true) {
        const size_t lf = text.find(Utils::LF, start);
        const bool last = lf == tstring::npos;
        const tstring paragraph = text.substr(start, last ? tstring::npos : lf - start);
        const int lastLine = (last && maxLines > 0) ? std::max(maxLines - int(lines.size()), 1) : 0;
        const size_t first = lines.size();
        splitLineByWidth(metrics, paragraph, width, lastLine, lines);
        // splitLineByWidth counts from the paragraph's start; callers need offsets into the whole
        // text.
        for (size_t i = first; i < lines.size(); ++i)
            lines[i].offset += int(start);
        if (last)
            return;
        // A text that ends in LF goes round once more and gets an empty last line.
        start = lf + 1;
    }
}

tstring wrapText(const tstring& text, int width)
{
    std::vector<TextLine> lines;
    splitTextByWidth(QFontMetrics(QGuiApplication::font()), text, width, 0, lines);
    tstring out;
    for (const TextLine& line : lines) {
        if (!out.empty())
            out += Utils::LF;
        out += text.substr(size_t(line.offset), size_t(line.length));
    }
    return out;
}

int drawWrappedText(QPainter& painter, const tstring& text, const FontInfo& font, const QRect& rect,
                    const QColor& textColour, int flags, std::vector<TextLine>& lines)
{
    painter.save();
    painter.setFont(font.toFont());
    painter.setPen(textColour);
    painter.setBackgroundMode(Qt::TransparentMode);
    // Taken after setFont(), so that lines are measured in the font they are drawn in.
    const QFontMetrics metrics = painter.fontMetrics();
    const int lineHeight = std::max(metrics.height(), 1);
    // Only whole lines count: a height of 50 with lines of 16 gives 3.
    const int fitting = rect.height() / lineHeight;
    lines.clear();
    if (fitting <= 0 || rect.width() <= 0) {
        painter.restore();
        return rect.top();
    }
    splitTextByWidth(metrics, text, rect.width(), fitting, lines);
    // More lines than fit come from LFs, as the split limits only the last paragraph.
    const bool cut = int(lines.size()) > fitting;
    if (cut)
        lines.resize(size_t(fitting));
    int top = rect.top();
    if (flags & WRAP_CENTER_VERTICALLY)
        top += (rect.height() - int(lines.size()) * lineHeight) / 2;
    const int bottom = rect.top() + rect.height();
    for (size_t i = 0; i < lines.size(); ++i) {
        TextLine& line = lines[i];
        const int y = top + int(i) * lineHeight;
        QString shown = QString::fromStdWString(text.substr(size_t(line.offset), size_t(line.length)));
        if (cut && i + 1 == lines.size()) {
            // The dots are added first, so that a last line with room to spare shows the cut too;
            // elidedText then shortens the whole if it is too wide.
            const QString full = shown + QStringLiteral("...");
            shown = metrics.elidedText(full, Qt::ElideRight, rect.width());
            // The leading characters of the line that survived the shortening.
            int kept = 0;
            while (kept < line.length && kept < shown.size() && shown[kept] == full[kept])
                ++kept;
            // The line now describes only the source characters still visible; the ellipsis has no
            // position in charPositions.
            line.length = kept;
            line.charPositions = boundaries(metrics, full.left(kept));
        }
        const QRect lineRect(rect.left(), y, rect.width(), std::min(lineHeight, bottom - y));
        const int align = Qt::AlignTop | ((flags & WRAP_CENTER_LINES) ? Qt::AlignHCenter : Qt::AlignLeft);
        painter.drawText(lineRect, align | Qt::TextSingleLine, shown);
        if (flags & WRAP_CENTER_LINES) {
            // Measured with the ellipsis, as drawn, so the positions match the centred text. They
            // stay relative to the rectangle's left edge, and the first is then no longer 0.
            const int shift = (rect.width() - metrics.horizontalAdvance(shown)) / 2;
            for (int& x : line.charPositions)
                x += shift;
        }
    }
    painter.restore();
    return top;
}

} // namespace Utils::UI
