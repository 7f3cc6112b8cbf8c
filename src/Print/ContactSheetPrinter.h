// The contact sheet: the photos as rows of equal square cells with their
// captions under them, and (when chosen) a black bar with each album
// section's name. A heading never ends a page: it moves to the next page
// with the photos that follow it.
#pragma once

#include "Print/PhotosLayoutPrinter.h"

#include <QRect>

#include <cstddef>
#include <vector>

namespace Print {

// One placed cell: the item (its index in the document's items), the
// photo's square or the heading bar, and the cell's height with captions.
struct SheetCell {
    size_t item = 0;
    QRect rect;
    int height = 0;
};

class ContactSheetPrinter : public PhotosLayoutPrinter {
public:
    using PhotosLayoutPrinter::PhotosLayoutPrinter;

    void printPage(PageContext& context) override;
    void rewindPage(bool toFirstPage) override;

    // The cells of the page laid out last (for tests and the drawing).
    const std::vector<SheetCell>& getPageCells() const { return pageCells; }

private:
    bool isPrintable(size_t index) const;
    bool hasNextItem() const;
    size_t takeNextItem();
    void layoutPage();
    void drawPage();

    size_t state = 0;
    size_t prevPageState = 0;
    std::vector<SheetCell> pageCells;
};

} // namespace Print
