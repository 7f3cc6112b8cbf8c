/*
 * Fills pages with rows of square photo cells and full-width heading bars, then paints them. The
 * shared state is the index of the next document item: printPage saves it, layoutPage consumes
 * items and records cells in pageCells, and drawPage paints just those cells. Layout runs whether
 * or not the document is drawing, so page breaks do not depend on painting. rewindPage goes back
 * to the start saved by the last printPage.
 */
#include "Print/ContactSheetPrinter.h"

#include "Print/PageContext.h"
#include "Print/PhotosPrintDocument.h"
#include "Utils/Exceptions.h"

#include <QPainter>

#include <algorithm>

namespace Print {

bool ContactSheetPrinter::isPrintable(size_t index) const
{
    const DocumentItem& item = document.items[index];
    if (item.kind == DocumentItem::IMAGE)
        return true;
    return item.kind == DocumentItem::HEADING && document.options.contactSheet.showAlbumTitles;
}

bool ContactSheetPrinter::hasNextItem() const
{
    // Looks ahead without moving state, so trailing notes or hidden headings do not announce
    // another page.
    for (size_t i = state; i < document.items.size(); ++i)
        if (isPrintable(i))
            return true;
    return false;
}

size_t ContactSheetPrinter::takeNextItem()
{
    while (state < document.items.size() && !isPrintable(state))
        ++state;
    SL_ASSERT(state < document.items.size());
    return state++;
}

void ContactSheetPrinter::printPage(PageContext& context)
{
    prevPageState = state;
    pageCells.clear();
    if (!hasNextItem()) {
        context.morePages = false;
        return;
    }
    layoutPage();
    if (document.drawing)
        drawPage();
    context.morePages = hasNextItem();
}

void ContactSheetPrinter::rewindPage(bool toFirstPage)
{
    if (toFirstPage) {
        state = 0;
        return;
    }
    // Only one page can be taken back, since a single start is kept; an unmoved state is accepted
    // only at the very beginning.
    SL_ASSERT(state != prevPageState || state == 0);
    state = prevPageState;
}

void ContactSheetPrinter::layoutPage()
{
    const QRect& content = document.contentRect;
    const int W = content.width();
    const int H = content.height();
    const int X0 = content.x();
    const int Y0 = content.y();
    const auto& sheet = document.options.contactSheet;
    const int n = std::max(1, sheet.photosPerRow);
    // Content of 1000 by 1400 with 4 photos per row gives base 250, g 25, gaps of 40 between rows
    // and 25 between columns, and cells of (1000 - 75) / 4 = 231. The height cap matters with few
    // photos per row: 1000 by 800 with one photo gives a 600 cell, centred by an indent of 200.
    const int maxCell = int(H * 0.75);
    const int base = std::min(W / n, maxCell);
    const int g = int(base * 0.1);
    const int rowGap = std::min(2 * g, 40);
    const int columnGap = std::min(g, 40);
    const int cellSize = std::min((W - (n - 1) * columnGap) / n, maxCell);
    const int indent = (W - (n - 1) * columnGap - n * cellSize) / 2;

    int x = X0 + indent;
    int y = Y0;
    int rowsPlaced = 0;
    int rowHeight = 0;
    std::vector<SheetCell> row;
    size_t rowStart = state;
    size_t headingStart = state;
    auto isHeading = [this](const SheetCell& cell) {
        return document.items[cell.item].kind == DocumentItem::HEADING;
    };
    while (hasNextItem()) {
        const size_t before = state;
        // The position before the item, past what is not printed.
        size_t at = before;
        // Needs no bounds check, because hasNextItem has just found a printable item at or after
        // state.
        while (!isPrintable(at))
            ++at;
        const size_t index = takeNextItem();
        const bool image = document.items[index].kind == DocumentItem::IMAGE;
        // An image joins an empty row or an unfilled row of images; a heading keeps a row to
        // itself.
        const bool joins = image && (row.empty() || (int(row.size()) < n && !isHeading(row.back())));
        if (!joins && !row.empty()) {
            pageCells.insert(pageCells.end(), row.begin(), row.end());
            row.clear();
            ++rowsPlaced;
            y += rowHeight + rowGap;
            x = X0 + indent;
            rowStart = at;
            if (!image)
                headingStart = at;
            rowHeight = 0;
        }
        if (image) {
            if (!row.empty())
                x += columnGap;
            SheetCell cell{index, QRect(x, y, cellSize, cellSize), cellSize};
            // Only the height is used here. Width and caption switches must stay the same as in
            // drawPage, or the reserved space no longer fits what is drawn.
            const QSize captions = document.drawCaptions(document.items[index], x, y + cellSize, cellSize,
                                                         sheet.showDate, sheet.showFilename, sheet.showDescription,
                                                         false, true);
            cell.height = cellSize + captions.height();
            x += cellSize;
            rowHeight = std::max(rowHeight, cell.height);
            row.push_back(cell);
        } else {
            SL_ASSERT(row.empty());
            // y has already moved down one rowGap, so a heading below other rows gets two.
            if (rowsPlaced > 0)
                y += rowGap;
            row.push_back(SheetCell{index, QRect(X0, y, W, 40), 40});
            rowHeight = 40;
        }
        // The first row is exempt: even one taller than the page is placed, so each page consumes
        // something.
        if (rowsPlaced > 0 && y + rowHeight > Y0 + H) {
            // The page is full; a heading never ends it.
            if (image && rowsPlaced >= 2 && !pageCells.empty() && isHeading(pageCells.back())) {
                // The overflowing row is not in pageCells yet, so the heading is the last entry.
                // Requiring two placed rows leaves something on the page; giving back a lone
                // heading would start the next page identically, without end.
                pageCells.pop_back();
                state = headingStart;
            } else {
                state = rowStart;
            }
            return;
        }
    }
    pageCells.insert(pageCells.end(), row.begin(), row.end());
}

void ContactSheetPrinter::drawPage()
{
    const auto& sheet = document.options.contactSheet;
    QPainter& painter = document.graphics();
    for (const SheetCell& cell : pageCells) {
        const DocumentItem& item = document.items[cell.item];
        if (item.kind == DocumentItem::HEADING) {
            painter.fillRect(cell.rect, Qt::black);
            // This first call supplies the text height that centres the name in the 40-high bar: a
            // height of 24 leaves 8 above.
            const QSizeF text = document.drawText(item.sectionName, 0, 0, cell.rect.width() - 20, 1, Qt::white,
                                                  QStringLiteral("Verdana"), 16, QFont::Bold, false, true,
                                                  Qt::AlignLeft, true);
            document.drawText(item.sectionName, cell.rect.x() + 20, cell.rect.y() + (40 - text.height()) / 2,
                              cell.rect.width() - 20, 1, Qt::white, QStringLiteral("Verdana"), 16, QFont::Bold, false,
                              false, Qt::AlignLeft, true);
            continue;
        }
        document.printBitmap(item, cell.rect, false, false, false);
        document.drawCaptions(item, cell.rect.x(), cell.rect.y() + cell.rect.height(), cell.rect.width(),
                              sheet.showDate, sheet.showFilename, sheet.showDescription, false, false);
    }
}

} // namespace Print
