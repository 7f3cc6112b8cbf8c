/*
 * Fills pages with the document's photos, notes and headings, at most two photos to a page. For
 * each page printPage() measures the paper, lets layoutPage() take items while they fit, and
 * paints the result when the document is drawing. layoutPage() has fitImages() choose one size for
 * the page's photos and placeCells() turn it into rectangles. What passes from page to page is
 * `state`, the next item and the side of the next note; its value at the page's start is kept so
 * that rewindPage() can go back. Measuring and painting share their functions, so that heights
 * agree.
 */
#include "Print/BookPrinter.h"

#include "Print/PageContext.h"
#include "Print/PhotosPrintDocument.h"
#include "Utils/Exceptions.h"
#include "Utils/StringTable.h"

#include <QPainter>
#include <QPolygonF>

#include <algorithm>
#include <cmath>
#include <ctime>

namespace Print {

namespace {

constexpr int GAP = 25;
const QColor NOTE_GREY(211, 211, 211);

int truncated(double value) { return int(value); }

} // namespace

// Photos are printed whatever the options say; notes and headings can be switched off, and the
// loops over the items then step over them.
bool BookPrinter::isPrintable(size_t index) const
{
    const DocumentItem& item = document.items[index];
    switch (item.kind) {
    case DocumentItem::IMAGE:
        return true;
    case DocumentItem::NOTE:
        return document.options.printedAlbum.showAlbumNotes;
    case DocumentItem::HEADING:
        return document.options.printedAlbum.showAlbumTitles;
    }
    SL_ASSERT(false);
    return false;
}

bool BookPrinter::hasNextItem() const
{
    for (size_t i = state.nextItem; i < document.items.size(); ++i)
        if (isPrintable(i))
            return true;
    return false;
}

// Needs hasNextItem() to be true. Items that are switched off are used up along with the one
// returned.
size_t BookPrinter::takeNextItem()
{
    while (state.nextItem < document.items.size() && !isPrintable(state.nextItem))
        ++state.nextItem;
    SL_ASSERT(state.nextItem < document.items.size());
    return state.nextItem++;
}

// An empty note at the top of a page breaks nothing: it is passed over.
void BookPrinter::skipEmptyNotes()
{
    for (size_t i = state.nextItem; i < document.items.size(); ++i) {
        if (!isPrintable(i))
            continue;
        const DocumentItem& item = document.items[i];
        if (item.kind != DocumentItem::NOTE || !item.noteText.empty())
            return;
        state.nextItem = i + 1;
    }
}

void BookPrinter::setUpPage()
{
    const int W = document.contentRect.width();
    const int H = document.contentRect.height();
    portraitPage = W <= H;
    const auto& album = document.options.printedAlbum;
    // A made-up item with one short line for each text, in letters that reach above and below the
    // line, gives the usual height c of a caption.
    DocumentItem sample;
    sample.image.description = L"XYij";
    sample.image.note = L"XYij";
    sample.image.timeCreated = int64_t(std::time(nullptr));
    const int c = document.drawCaptions(sample, 0, 0, 1000, album.showDate, album.showFilename,
                                        album.showDescription, true, true)
                      .height();
    // The largest side a photo may have, with two photos stacked on a portrait page or side by
    // side on a landscape one. With c = 50, a portrait page of 700 x 1000 gives min((1000 - 100 -
    // 25) / 2, 700) = 437, a landscape one of 1000 x 700 gives min(975 / 2, 650) = 487.
    imageSize = portraitPage ? std::min((H - 2 * c - GAP) / 2, W) : std::min((W - GAP) / 2, H - c);
    if (imageSize < 100)
        throw Utils::Exceptions::AppErrorException(Utils::StringTable::load(11250));
}

void BookPrinter::printPage(PageContext& context)
{
    setUpPage();
    skipEmptyNotes();
    // Saved after the empty notes are passed and before the layout moves on, so a rewound page
    // starts with the same item and note side.
    prevPageState = state;
    page = BookPage();
    if (!hasNextItem()) {
        context.morePages = false;
        return;
    }
    layoutPage();
    if (document.drawing)
        drawPage();
    // Empty notes at the end are used up here; otherwise they would announce one more page with
    // nothing on it.
    skipEmptyNotes();
    context.morePages = hasNextItem();
}

void BookPrinter::rewindPage(bool toFirstPage)
{
    if (toFirstPage) {
        state = State();
        return;
    }
    // One page back is all that is remembered: after a rewind both states are equal, and a second
    // one trips this check unless the page began at item 0.
    SL_ASSERT(!(state == prevPageState) || state.nextItem == 0);
    state = prevPageState;
}

// Adds items one at a time to a copy of the page and stops at the first that ends the page or does
// not fit. `current` is the page so far, `best` the last version that may end there, since some
// items must not be parted from the next one. With note A, note B and a photo that no longer fits,
// B may not stand last, so `best` holds A alone and B moves on with its photo.
void BookPrinter::layoutPage()
{
    const int W = document.contentRect.width();
    const int H = document.contentRect.height();
    BookPage current;
    current.firstNoteSide = current.noteSide = state.noteSide;
    bool haveBest = false;
    BookPage best;
    State bestState;
    // The longest prefix that fits, for a page on which nothing can be kept.
    BookPage fitting;
    State fittingState = state;
    while (hasNextItem()) {
        // Taking an item moves the state on; this copy puts the item back when it is refused.
        const State before = state;
        const size_t index = takeNextItem();
        const DocumentItem& item = document.items[index];
        BookPage candidate = current;
        BookCell cell;
        cell.item = index;
        bool keep = true;
        bool add = true;
        bool ends = false;
        if (!candidate.cells.empty())
            candidate.usedHeight += GAP;
        switch (item.kind) {
        case DocumentItem::IMAGE:
            ++candidate.imageCount;
            // A third photo opens the next page.
            if (candidate.imageCount == 3) {
                ends = true;
            } else if (!portraitPage && candidate.imageCount == 2) {
                // Two photos share a row on a landscape page, but just when they follow each other
                // directly; the gap added above is taken back, as it lies between them and not
                // below. With a note or heading in between, the second photo goes to the next
                // page.
                const DocumentItem& last = document.items[candidate.cells.back().item];
                if (last.kind != DocumentItem::IMAGE)
                    ends = true;
                else
                    candidate.usedHeight -= GAP;
            }
            break;
        case DocumentItem::NOTE:
            // An empty note is a page break. On a page that has cells it ends the page and is put
            // back, for skipEmptyNotes() to pass over; on an empty page it is used up without a
            // cell.
            if (item.noteText.empty()) {
                if (!candidate.cells.empty())
                    ends = true;
                add = false;
                break;
            }
            // A note right before a photo belongs to it and should not be the last thing on the
            // page. The first cell is exempt, so a page holding just that note can still be kept.
            if (!candidate.cells.empty() && index + 1 < document.items.size() &&
                document.items[index + 1].kind == DocumentItem::IMAGE)
                keep = false;
            candidate.usedHeight += drawNoteBox(item.noteText, 0, 0, W, H, true);
            break;
        case DocumentItem::HEADING: {
            if (!candidate.cells.empty()) {
                const DocumentItem* lastHeading = nullptr;
                for (const BookCell& c : candidate.cells)
                    if (document.items[c.item].kind == DocumentItem::HEADING)
                        lastHeading = &document.items[c.item];
                // A heading joins a page that has cells only below an earlier heading of the same
                // or a higher level. After one of depth 1, depth 1 or 2 stays on the page and
                // depth 0 starts a new one, as does any heading on a page that has none yet.
                if (!lastHeading || item.depth < lastHeading->depth) {
                    ends = true;
                    break;
                }
                // Extra space above a heading inside the page, on top of GAP; placeCells() must
                // add the same 50, or the cells would outgrow the height reckoned here.
                candidate.usedHeight += 50;
            }
            // The heading stays with the photo or note that follows it.
            if (hasNextItem()) {
                // hasNextItem() has just found a printable item, so this search ends inside the
                // list.
                size_t next = state.nextItem;
                while (!isPrintable(next))
                    ++next;
                if (document.items[next].kind != DocumentItem::HEADING)
                    keep = false;
            }
            candidate.usedHeight += drawHeading(item, 0, 0, W, true);
            break;
        }
        }
        if (ends) {
            state = before;
            break;
        }
        if (add)
            candidate.cells.push_back(cell);
        const bool fits = fitImages(candidate);
        // The first cell is accepted even when it is too large. Each page thus uses up at least
        // one item; a refused first item would come back on every page without end.
        if (candidate.cells.size() > 1 && (!fits || candidate.imagesHeight + candidate.usedHeight > H)) {
            state = before;
            break;
        }
        current = candidate;
        State after = state;
        // fitImages() has moved the note side on for each note put beside a photo; the next page
        // goes on from there.
        after.noteSide = current.noteSide;
        fitting = current;
        fittingState = after;
        if (keep) {
            haveBest = true;
            best = current;
            bestState = after;
        }
    }
    if (haveBest) {
        page = best;
        state = bestState;
    } else {
        // Here no version of the page could be kept, as with a heading whose photo does not fit
        // below it: the heading is printed alone rather than nothing.
        page = fitting;
        state = fittingState;
    }
    fitImages(page);
    placeCells();
}

// Measures notes and captions of the page's photos, then looks for the largest common scale at
// which they fit the space left by the other cells. Returns true without photos. When nothing
// fits, the images' width and height stay 0 and the scale is left as it was.
bool BookPrinter::fitImages(BookPage& candidate) const
{
    const int W = document.contentRect.width();
    const int H = document.contentRect.height();
    const auto& album = document.options.printedAlbum;
    candidate.imagesWidth = candidate.imagesHeight = 0;
    // Each run starts again from the page's first side, so measuring the same page twice gives the
    // same sides.
    candidate.noteSide = candidate.firstNoteSide;
    if (candidate.imageCount == 0)
        return true;
    // Pointers into candidate.cells, which must not grow while they are in use.
    std::vector<BookCell*> imageCells;
    for (BookCell& cell : candidate.cells) {
        const DocumentItem& item = document.items[cell.item];
        if (item.kind != DocumentItem::IMAGE)
            continue;
        imageCells.push_back(&cell);
        cell.noteSide = 0;
        cell.noteWidth = cell.noteHeight = 0;
        if (album.showNotes && !item.image.note.empty()) {
            // Two stacked photos, or a single one on a landscape page, leave room at the side;
            // otherwise the note goes below. Side 1 is left, 2 right and 3 below, so 3 - side
            // swaps left and right from note to note.
            const bool beside = portraitPage ? candidate.imageCount == 2 : candidate.imageCount == 1;
            if (beside) {
                cell.noteSide = candidate.noteSide;
                candidate.noteSide = 3 - candidate.noteSide;
            } else {
                cell.noteSide = 3;
            }
            // For an imageSize of 400 a note beside the photo gets 120 x 320, one below it 320 x
            // 120.
            const double boxWidth = beside ? 0.3 * imageSize : 0.8 * imageSize;
            const double boxHeight = beside ? 0.8 * imageSize : 0.3 * imageSize;
            const QSizeF note = document.drawText(item.image.note, 0, 0, boxWidth, 0, Qt::black,
                                                  QStringLiteral("Arial"), 10, QFont::Normal, false, true,
                                                  Qt::AlignLeft, true, boxHeight);
            cell.noteWidth = int(std::lround(note.width()));
            cell.noteHeight = int(std::lround(note.height()));
        }
        int captionWidth = truncated(0.8 * imageSize);
        // The caption gives way to a note beside it and to the 40 between them.
        if (cell.noteSide == 1 || cell.noteSide == 2)
            captionWidth = std::min(captionWidth, W - (cell.noteWidth + 40));
        const QSize caption = document.drawCaptions(item, 0, 0, std::max(1, captionWidth), album.showDate,
                                                    album.showFilename, album.showDescription, true, true);
        cell.captionWidth = caption.width();
        cell.captionHeight = caption.height();
        const QSize size = item.imageSize;
        // The longer side becomes 1, so the scale is the length of the photo's longer side: 3000 x
        // 2000 pixels give 1 x 0.667, at scale 300 a photo of 300 x 200.
        if (size.width() > size.height() && size.width() > 0) {
            cell.aspectWidth = 1;
            cell.aspectHeight = double(size.height()) / size.width();
        } else if (size.height() > 0) {
            cell.aspectWidth = double(size.width()) / size.height();
            cell.aspectHeight = 1;
        }
    }
    // Two photos of one shape in a row should stand level. Each is centred together with its
    // caption, so captions of 20 and 40 would set the first photo 10 lower than the second; both
    // get the taller height instead.
    if (!portraitPage && imageCells.size() == 2 && imageCells[0]->noteSide == 0 && imageCells[1]->noteSide == 0 &&
        imageCells[0]->aspectWidth == imageCells[1]->aspectWidth &&
        imageCells[0]->aspectHeight == imageCells[1]->aspectHeight) {
        const int tallest = std::max(imageCells[0]->captionHeight, imageCells[1]->captionHeight);
        imageCells[0]->captionHeight = imageCells[1]->captionHeight = tallest;
    }
    const double availableWidth = W - (portraitPage ? 0 : GAP * (candidate.imageCount - 1));
    const double availableHeight = H - candidate.usedHeight;
    // Tries whole sizes from the largest down to 80 %: an imageSize of 437 is lowered to 349 at
    // most. The first that fits is thus the largest. Stacked photos add up their heights, photos
    // in a row their widths.
    for (int s = imageSize; s >= truncated(0.8 * imageSize); --s) {
        double width = 0;
        double height = 0;
        for (const BookCell* cell : imageCells) {
            const QSizeF size = cellSize(*cell, s);
            if (portraitPage) {
                width = std::max(width, size.width());
                height += size.height();
            } else {
                width += size.width();
                height = std::max(height, size.height());
            }
        }
        if (width <= availableWidth && height <= availableHeight) {
            candidate.imagesWidth = truncated(width);
            candidate.imagesHeight = truncated(height);
            candidate.scale = s;
            return true;
        }
    }
    return false;
}

// The room a photo needs at this scale with its caption and note. drawImageCell() reckons with the
// same gaps, so a change here has to be made there too.
QSizeF BookPrinter::cellSize(const BookCell& cell, double scale) const
{
    const double iw = cell.aspectWidth * scale;
    const double ih = cell.aspectHeight * scale;
    const double w1 = std::max(iw, double(cell.captionWidth));
    const double h1 = ih + cell.captionHeight;
    switch (cell.noteSide) {
    case 0:
        return QSizeF(w1, h1);
    case 3:
        return QSizeF(std::max(w1, double(cell.noteWidth)), h1 + cell.noteHeight + 40);
    default: {
        // A caption wider than the photo sticks out by g on each side and uses up part of the 40
        // between photo and note, down to 2. With a photo 200 wide and a caption of 240, g is 20
        // and the gap beside the caption is 20.
        const int g = cell.captionWidth > iw ? truncated((cell.captionWidth - iw) / 2) : 0;
        // d is how far a centred note reaches past the photo above and below; below, the caption's
        // height already covers part of it. A note 300 high by a photo of 200 with a caption of 30
        // has d = 50, and the height is 230 + 50 + 20 = 300.
        const double d = (cell.noteHeight - ih) / 2;
        return QSizeF(cell.noteWidth + w1 + std::max(2, 40 - g),
                      h1 + std::max(0.0, d) + std::max(0.0, d - cell.captionHeight));
    }
    }
}

// Runs down the page with y, in coordinates relative to the content rectangle, and shares out the
// space that is left among the photos. Needs the sizes and the scale that fitImages() stored in
// the page.
void BookPrinter::placeCells()
{
    const int W = document.contentRect.width();
    const int H = document.contentRect.height();
    bool anyNote = false;
    for (const BookCell& cell : page.cells)
        anyNote = anyNote || cell.noteSide != 0 || document.items[cell.item].kind == DocumentItem::NOTE;
    int y = 0;
    int imagesPlaced = 0;
    bool first = true;
    for (BookCell& cell : page.cells) {
        const DocumentItem& item = document.items[cell.item];
        if (!first)
            y += GAP;
        switch (item.kind) {
        case DocumentItem::IMAGE: {
            const QSizeF size = cellSize(cell, page.scale);
            if (portraitPage) {
                int extra = std::max(0, H - page.usedHeight - page.imagesHeight);
                // A lone photo on a page with a note grows by half its height at most, so that the
                // cells after it are not pushed to the foot of the page.
                if (page.imageCount == 1 && anyNote)
                    extra = std::min(extra, truncated(size.height() / 2));
                const int height = truncated(size.height()) + extra / page.imageCount;
                cell.rect = QRect(0, y, W, height);
                y += height;
            } else {
                // The second photo of a row stands at the same y as the first, so the gap added
                // above is undone; y moves on after the last one.
                if (imagesPlaced == 1)
                    y -= GAP;
                // The spare width, less the gap between two photos, is split evenly. With W = 1000
                // and two photos of 800 together, each gets (1000 - 50 - 800 + 25) / 2 = 87 more;
                // a single photo gets the full width.
                const int width = truncated(size.width()) +
                                  std::max(0, W - GAP * page.imageCount - page.imagesWidth + GAP) / page.imageCount;
                const int height = H - page.usedHeight;
                cell.rect = QRect(imagesPlaced == 0 ? 0 : W - width, y, width, height);
                if (imagesPlaced + 1 == page.imageCount)
                    y += height;
            }
            ++imagesPlaced;
            break;
        }
        case DocumentItem::HEADING:
            if (!first)
                y += 50;
            // The height stays 0: drawPage() takes just the position and the width from it, and
            // the drawing finds the height again.
            cell.rect = QRect(0, y, W, 0);
            y += drawHeading(item, 0, y, W, true);
            break;
        case DocumentItem::NOTE:
            cell.rect = QRect(0, y, W, 0);
            y += drawNoteBox(item.noteText, 0, y, W, H, true);
            break;
        }
        first = false;
    }
}

void BookPrinter::drawPage()
{
    const QPoint origin = document.contentRect.topLeft();
    for (const BookCell& cell : page.cells) {
        const DocumentItem& item = document.items[cell.item];
        const QRect at = cell.rect.translated(origin);
        switch (item.kind) {
        case DocumentItem::HEADING:
            drawHeading(item, at.x(), at.y(), at.width(), false);
            break;
        case DocumentItem::NOTE:
            drawNoteBox(item.noteText, at.x(), at.y(), at.width(), document.contentRect.height(), false);
            break;
        case DocumentItem::IMAGE: {
            // The copy takes the shifted rectangle, so the page itself keeps its relative
            // coordinates.
            BookCell moved = cell;
            moved.rect = at;
            drawImageCell(moved);
            break;
        }
        }
    }
}

int BookPrinter::drawHeading(const DocumentItem& item, int x, int y, int width, bool measureOnly) const
{
    // Depth 0 gives 28 points and a margin of 20, depth 1 gives 24 and 16, depth 2 and deeper 20
    // and 12.
    const int depth = std::min(item.depth, 2);
    const qreal points = 28 - 4 * depth;
    const int m = 20 - 4 * depth;
    if (width <= 2 * m)
        return 0;
    const QSizeF text = document.drawText(item.sectionName, 0, 0, width - 2 * m, 0, Qt::white,
                                          QStringLiteral("Verdana"), points, QFont::Bold, false, true,
                                          Qt::AlignHCenter, true);
    const int height = 2 * m + truncated(std::ceil(text.height()));
    // Measuring returns the height the bar would have and paints nothing; the layout relies on
    // both calls giving the same value for the same width.
    if (!measureOnly) {
        document.graphics().fillRect(QRect(x, y, width, height), Qt::black);
        document.drawText(item.sectionName, x + m, y + (height - text.height()) / 2, width - 2 * m, 0, Qt::white,
                          QStringLiteral("Verdana"), points, QFont::Bold, false, false, Qt::AlignHCenter, true);
    }
    return height;
}

int BookPrinter::drawNoteBox(const tstring& text, int x, int y, int width, int maxHeight, bool measureOnly) const
{
    // The margins take 20 on each side, so below 41 no room is left for text and the note takes no
    // height.
    if (width < 41 || maxHeight < 41)
        return 0;
    const QSizeF measured = document.drawText(text, 0, 0, width - 40, 0, Qt::black, QStringLiteral("Arial"), 12,
                                              QFont::Normal, false, true, Qt::AlignLeft, true, maxHeight - 40);
    const int height = truncated(std::ceil(measured.height())) + 40;
    if (!measureOnly) {
        document.graphics().fillRect(QRect(x, y, width, height), NOTE_GREY);
        document.drawText(text, x + 20, y + 20, width - 40, 0, Qt::black, QStringLiteral("Arial"), 12, QFont::Normal,
                          false, false, Qt::AlignLeft, true, maxHeight - 40);
    }
    return height;
}

void BookPrinter::drawImageCell(const BookCell& cell) const
{
    const DocumentItem& item = document.items[cell.item];
    const auto& album = document.options.printedAlbum;
    const QSizeF size = cellSize(cell, page.scale);
    const QRect& c = cell.rect;
    // A cell smaller than its contents is left blank rather than painted over its neighbours.
    if (c.width() < truncated(size.width()) || c.height() < truncated(size.height()))
        return;
    const int iw = truncated(cell.aspectWidth * page.scale + 0.5);
    const int ih = truncated(cell.aspectHeight * page.scale + 0.5);
    const int captionHeight = cell.captionHeight;
    const int captionWidth = cell.captionWidth;
    int nw = 0;
    int nh = 0;
    int t = 0;
    // The note is measured again, because placeCells() may have made the cell larger than
    // fitImages() reckoned with and more of the text may now fit, up to 80 % of imageSize each
    // way.
    if (cell.noteSide != 0) {
        double spaceWidth = 0;
        double spaceHeight = 0;
        if (cell.noteSide == 3) {
            spaceWidth = c.width();
            spaceHeight = c.height() - captionHeight - ih - 40;
        } else {
            const int g = captionWidth > iw ? (captionWidth - iw) / 2 : 0;
            spaceWidth = c.width() - std::max(iw, captionWidth) - std::max(2, 40 - g);
            spaceHeight = c.height() < ih + 2 * captionHeight ? c.height() - captionHeight : c.height();
        }
        spaceWidth = std::min(spaceWidth, double(truncated(0.8 * imageSize)));
        spaceHeight = std::min(spaceHeight, double(truncated(0.8 * imageSize)));
        const QSizeF note = spaceWidth > 0 && spaceHeight > 0
                                ? document.drawText(item.image.note, 0, 0, spaceWidth, 0, Qt::black,
                                                    QStringLiteral("Arial"), 10, QFont::Normal, false, true,
                                                    Qt::AlignLeft, true, spaceHeight)
                                : QSizeF();
        nw = int(std::lround(note.width()));
        nh = int(std::lround(note.height()));
        // t is the length of the connector between photo and note: the space left over in the
        // cell, held between 0 and 100 so that the note does not drift away from its photo.
        t = cell.noteSide == 3 ? c.height() - captionHeight - nh - ih : c.width() - nw - (captionWidth > iw ? (captionWidth - iw) / 2 : 0) - iw;
        t = std::clamp(t, 0, 100);
    }
    // Everything is first laid out around a photo whose corner is at 0, 0; a note on the left
    // therefore has a negative x.
    QRect image(0, 0, iw, ih);
    QRect caption((iw - captionWidth) / 2, ih, captionWidth, captionHeight);
    QRect noteRect;
    QPointF from;
    QPointF to;
    switch (cell.noteSide) {
    case 3:
        noteRect = QRect((iw - nw) / 2, ih + captionHeight + t, nw, nh);
        from = QPointF(iw / 2, ih + captionHeight);
        to = from + QPointF(0, t);
        break;
    case 1:
        noteRect = QRect(-(nw + t), (ih - nh) / 2, nw, nh);
        from = QPointF(-t, ih / 2);
        to = from + QPointF(t, 0);
        break;
    case 2:
        noteRect = QRect(iw + t, (ih - nh) / 2, nw, nh);
        from = QPointF(iw, ih / 2);
        to = from + QPointF(t, 0);
        break;
    default:
        break;
    }
    QRect box = image | caption;
    if (cell.noteSide != 0)
        box |= noteRect;
    // Centres the whole group in the cell. A cell at x = 50 and 300 wide with a box from -100, 240
    // wide, gives 30 + 50 + 100 = 180, and the box then starts at 80, 30 inside the cell.
    const QPoint shift((c.width() - box.width()) / 2 + c.x() - box.x(), (c.height() - box.height()) / 2 + c.y() - box.y());
    image.translate(shift);
    caption.translate(shift);
    noteRect.translate(shift);
    from += shift;
    to += shift;
    document.printBitmap(item, image, false, false, false);
    document.drawCaptions(item, caption.x(), caption.y(), captionWidth + 1, album.showDate, album.showFilename,
                          album.showDescription, true, false);
    if (cell.noteSide == 0)
        return;
    // nw and nh were rounded and can lie a little below the measured size; the extra unit keeps
    // the last word or line from being lost.
    document.drawText(item.image.note, noteRect.x(), noteRect.y(), nw + 1, 0, Qt::black, QStringLiteral("Arial"), 10,
                      QFont::Normal, false, false, Qt::AlignLeft, true, nh + 1);
    // The arrow: a triangle with sides of 25 on the connector's middle,
    // pointing at the photo.
    const QPointF middle = (from + to) / 2;
    // Half the height of that triangle, about 10.8, so that the tip and the base lie equally far
    // from the middle.
    const double tip = 12.5 * std::sqrt(3.0) / 2;
    QPolygonF arrow;
    if (cell.noteSide == 1)
        arrow << middle + QPointF(tip, 0) << middle + QPointF(-tip, -12.5) << middle + QPointF(-tip, 12.5);
    else if (cell.noteSide == 2)
        arrow << middle + QPointF(-tip, 0) << middle + QPointF(tip, -12.5) << middle + QPointF(tip, 12.5);
    else
        arrow << middle + QPointF(0, -tip) << middle + QPointF(-12.5, tip) << middle + QPointF(12.5, tip);
    QPainter& painter = document.graphics();
    // The painter is shared with the other drawing calls, so its pen and brush are put back
    // afterwards.
    painter.save();
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::black);
    painter.drawPolygon(arrow);
    painter.restore();
}

} // namespace Print
