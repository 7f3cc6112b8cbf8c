/*
 * Places photos of a chosen size on pages, packing as many as it can, or gives each photo copy a
 * full page. For packed pages computeBestLayout has tryLayouts build candidates with fillLayout,
 * considerLayout keeps the best one, and arrangeLayout spreads it over the content area. Filling
 * consumes photos by moving state, so each trial has to start from a saved state, and the winner's
 * end state is kept beside its layout. printPage draws only after state and bestLayout are
 * settled.
 */
#include "Print/IndividualPhotosPrinter.h"

#include "Print/PageContext.h"
#include "Print/PhotosPrintDocument.h"
#include "Utils/Exceptions.h"

#include <algorithm>

namespace Print {

namespace {

QRect boundingBox(const PhotoRows& rows)
{
    // Starts as a null rectangle, which a union ignores, so empty rows give a box of zero width
    // and height.
    QRect box;
    for (const PhotoRow& row : rows)
        for (const PhotoPlacement& placement : row)
            box |= placement.rect;
    return box;
}

int columns(const PhotoRows& rows)
{
    size_t most = 0;
    for (const PhotoRow& row : rows)
        most = std::max(most, row.size());
    return int(most);
}

int64_t visibleArea(const PhotoLayout& layout, const QRect& pageRect)
{
    for (const PhotoRows* rows : {&layout.mainBlock, &layout.rightStrip, &layout.bottomStrip})
        for (const PhotoRow& row : *rows)
            for (const PhotoPlacement& placement : row) {
                // Returns at the first photo found, which is enough because considerLayout
                // compares areas only between layouts of one photo.
                const QRect shown = placement.rect.intersected(pageRect);
                return int64_t(shown.width()) * shown.height();
            }
    return 0;
}

} // namespace

int PhotoLayout::getNumPhotos() const
{
    int count = 0;
    for (const PhotoRows* rows : {&mainBlock, &rightStrip, &bottomStrip})
        for (const PhotoRow& row : *rows)
            count += int(row.size());
    return count;
}

void PhotoLayout::clear()
{
    mainBlock.clear();
    rightStrip.clear();
    bottomStrip.clear();
}

bool IndividualPhotosPrinter::hasNextPhoto() const
{
    for (size_t i = state.nextItem; i < document.items.size(); ++i)
        if (document.items[i].kind == DocumentItem::IMAGE)
            return true;
    return false;
}

size_t IndividualPhotosPrinter::takeNextPhoto()
{
    while (state.nextItem < document.items.size() && document.items[state.nextItem].kind != DocumentItem::IMAGE)
        ++state.nextItem;
    SL_ASSERT(state.nextItem < document.items.size());
    const size_t taken = state.nextItem;
    // With 3 copies the same index is returned three times: the counter goes to 1, then 2, then
    // back to 0 as nextItem moves on. A setting below 1 still prints one copy.
    if (++state.numCopiesPrinted >= std::max(1, document.options.individualPhotos.copiesPerPhoto)) {
        ++state.nextItem;
        state.numCopiesPrinted = 0;
    }
    return taken;
}

void IndividualPhotosPrinter::printPage(PageContext& context)
{
    // Must be saved before any photo is taken, as rewindPage restores both the item and its copy
    // count, even in the middle of a photo's copies.
    prevPageState = state;
    bestLayout.clear();
    if (!hasNextPhoto()) {
        context.morePages = false;
        return;
    }
    const auto& photos = document.options.individualPhotos;
    if (photos.photosSize == PrintOptions::FULL_PAGE) {
        const size_t index = takeNextPhoto();
        const QRect& content = document.contentRect;
        bestLayout.mainBlock = {{PhotoPlacement{index, content, false}}};
        if (document.drawing) {
            const DocumentItem& item = document.items[index];
            const bool rotate = photos.allowRotatingPhotos && orientationsDiffer(item.imageSize, content.size());
            document.printBitmap(item, content, rotate, photos.cropPhotosToFit, true);
        }
    } else {
        computeBestLayout();
        if (document.drawing)
            for (const PhotoRows* rows : {&bestLayout.mainBlock, &bestLayout.rightStrip, &bestLayout.bottomStrip})
                for (const PhotoRow& row : *rows)
                    for (const PhotoPlacement& placement : row)
                        document.printBitmap(document.items[placement.item], placement.rect, placement.rotated,
                                             photos.cropPhotosToFit, true);
    }
    context.morePages = hasNextPhoto();
}

void IndividualPhotosPrinter::rewindPage(bool toFirstPage)
{
    if (toFirstPage) {
        state = State();
        return;
    }
    SL_ASSERT(!(state == prevPageState) || (state.nextItem == 0 && state.numCopiesPrinted == 0));
    state = prevPageState;
}

// Fills rect row by row from the top left, consuming photos until one does not fit at the start of
// a new row. With mustUsePhoto the first photo is placed even if it sticks out, and one must be
// left to take. The portrait flag has an effect only when rotating is allowed.
void IndividualPhotosPrinter::fillLayout(PhotoRows& target, const QRect& rect, bool portrait, bool mustUsePhoto)
{
    const auto& photos = document.options.individualPhotos;
    SL_ASSERT(!(photos.photosSize == PrintOptions::FULL_PAGE));
    target.clear();
    QPoint cursor = rect.topLeft();
    PhotoRow row;
    while (hasNextPhoto()) {
        const State saved = state;
        const size_t index = takeNextPhoto();
        const QSize imageSize = document.items[index].imageSize;
        // The size is scaled by 100, so 4 by 6 becomes 400 by 600, and the sides are swapped to
        // suit the photo's own orientation.
        QSize cell(int(photos.photosSize.width * 100), int(photos.photosSize.height * 100));
        if (orientationsDiffer(imageSize, cell))
            cell.transpose();
        bool rotated = false;
        // Turns cells that are not square to the requested orientation, so mixed photos share one
        // grid: a 600 by 400 cell becomes 400 by 600 when portrait is asked for.
        if (photos.allowRotatingPhotos && cell.width() != cell.height() && (cell.height() > cell.width()) != portrait) {
            cell.transpose();
            rotated = true;
        }
        const QRect placed(cursor, cell);
        if (rect.contains(placed) || mustUsePhoto) {
            row.push_back(PhotoPlacement{index, placed, rotated});
            cursor.rx() += cell.width();
            mustUsePhoto = false;
            continue;
        }
        // Puts the photo back. If the row has photos, it is closed and the same photo is tried
        // again below it; if the row is empty, a new row would not help and filling ends.
        state = saved;
        if (row.empty())
            break;
        const QRect box = boundingBox({row});
        target.push_back(std::move(row));
        row.clear();
        // Adds the height to y because QRect's bottom() lies one less than the true edge; the
        // tallest photo sets the next row's top.
        cursor = QPoint(rect.x(), box.y() + box.height());
    }
    if (!row.empty())
        target.push_back(std::move(row));
    SL_ASSERT(!mustUsePhoto);
}

void IndividualPhotosPrinter::considerLayout(const PhotoLayout& candidate, const QRect& pageRect)
{
    const int photos = candidate.getNumPhotos();
    const int best = bestLayout.getNumPhotos();
    // Ties keep the earlier candidate, except between single photos, where the one showing more of
    // itself on the page wins.
    const bool better = photos > best ||
                        (photos == 1 && best == 1 && visibleArea(candidate, pageRect) > visibleArea(bestLayout, pageRect));
    if (!better)
        return;
    bestLayout = candidate;
    bestState = state;
}

// Fills the main block, then tries the leftover strip below or to the right with photos turned the
// other way. On 800 by 1000 with 4 by 6 photos, portrait puts two side by side, 800 by 600; the
// 400 left below takes one of 600 by 400, making three.
void IndividualPhotosPrinter::tryLayouts(const QRect& rect, bool portrait)
{
    PhotoLayout layout;
    fillLayout(layout.mainBlock, rect, portrait, true);
    considerLayout(layout, rect);
    const PhotoPlacement& first = layout.mainBlock.front().front();
    // Strips are pointless when a lone photo already overflows the page, or when the first is
    // square and turning gains nothing.
    if (!(layout.getNumPhotos() > 1 || rect.contains(first.rect)) || first.rect.width() == first.rect.height())
        return;
    const State saved = state;
    const QRect box = boundingBox(layout.mainBlock);
    const int boxRight = box.x() + box.width();
    const int boxBottom = box.y() + box.height();
    const QRect right(boxRight, rect.y(), rect.x() + rect.width() - boxRight, rect.height());
    const QRect bottom(rect.x(), boxBottom, rect.width(), rect.y() + rect.height() - boxBottom);
    const bool canRotate = document.options.individualPhotos.allowRotatingPhotos;
    if ((portrait && bottom.height() >= first.rect.width()) || !canRotate) {
        fillLayout(layout.bottomStrip, bottom, !portrait, false);
        considerLayout(layout, rect);
    }
    if ((!portrait && right.width() >= first.rect.height()) || !canRotate) {
        layout.bottomStrip.clear();
        // The bottom strip may have consumed photos; they are offered again here. A candidate
        // never holds both strips, which arrangeLayout relies on.
        state = saved;
        fillLayout(layout.rightStrip, right, !portrait, false);
        considerLayout(layout, rect);
        layout.rightStrip.clear();
    }
}

void IndividualPhotosPrinter::computeBestLayout()
{
    const State saved = state;
    bestLayout.clear();
    bestState = state;
    const QRect& content = document.contentRect;
    tryLayouts(content, false);
    // Without rotation a second pass would give the same layouts.
    if (document.options.individualPhotos.allowRotatingPhotos) {
        state = saved;
        tryLayouts(content, true);
    }
    SL_ASSERT(bestLayout.getNumPhotos() > 0);
    // Continues after the winner's last photo, not after the last one tried.
    state = bestState;
    arrangeLayout(bestLayout);
}

void IndividualPhotosPrinter::arrangeLayout(PhotoLayout& layout) const
{
    SL_ASSERT(layout.getNumPhotos() > 0);
    const QRect& content = document.contentRect;
    const QRect mainBox = boundingBox(layout.mainBlock);
    int w = mainBox.width();
    int h = mainBox.height();
    const QRect rightBox = boundingBox(layout.rightStrip);
    const QRect bottomBox = boundingBox(layout.bottomStrip);
    if (!layout.rightStrip.empty())
        w += rightBox.width();
    else if (!layout.bottomStrip.empty())
        h += bottomBox.height();
    const int mainColumns = columns(layout.mainBlock);
    const int mainRows = int(layout.mainBlock.size());
    // Shares the spare width among the gaps around and between columns: 1000 wide with two 400
    // columns gives 200 / 3 = 66 each. Clamping to 0 keeps an oversized photo at its corner.
    const int horizontalGap = std::max(0, content.width() - w) / (mainColumns + columns(layout.rightStrip) + 1);
    const int verticalGap = std::max(0, content.height() - h) / (mainRows + int(layout.bottomStrip.size()) + 1);
    for (int r = 0; r < mainRows; ++r)
        for (size_t i = 0; i < layout.mainBlock[size_t(r)].size(); ++i)
            layout.mainBlock[size_t(r)][i].rect.translate(horizontalGap * int(i + 1), verticalGap * (r + 1));
    const int rightRows = int(layout.rightStrip.size());
    // The right strip spreads its rows over the full height on its own, as its row count may
    // differ from the main block's.
    const int rightGap = std::max(0, content.height() - rightBox.height()) / (rightRows + 1);
    for (int r = 0; r < rightRows; ++r)
        for (size_t i = 0; i < layout.rightStrip[size_t(r)].size(); ++i)
            layout.rightStrip[size_t(r)][i].rect.translate(horizontalGap * (mainColumns + 1 + int(i)), rightGap * (r + 1));
    // The bottom strip likewise has its own horizontal gap: one 600 photo in a width of 800 gets
    // 200 / 2 = 100 and is centred.
    const int bottomGap = std::max(0, content.width() - bottomBox.width()) / (columns(layout.bottomStrip) + 1);
    for (size_t r = 0; r < layout.bottomStrip.size(); ++r)
        for (size_t i = 0; i < layout.bottomStrip[r].size(); ++i)
            layout.bottomStrip[r][i].rect.translate(bottomGap * int(i + 1), verticalGap * (mainRows + 1 + int(r)));
}

} // namespace Print
