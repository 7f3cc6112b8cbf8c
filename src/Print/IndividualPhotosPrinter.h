// Individual photos: each photo at the chosen size (6 x 4 inches, ...), as
// many on a page as fit, turned and cropped when the options allow, each
// as many times as "Copies Per Photo" says; or one photo a page at full
// page size. A page tries landscape cells and portrait cells, with a strip
// of the other orientation right of or below the main block, keeps the
// layout that holds the most photos and spreads it over the page.
#pragma once

#include "Print/PhotosLayoutPrinter.h"

#include <QRect>

#include <cstddef>
#include <vector>

namespace Print {

struct PhotoPlacement {
    size_t item = 0;
    QRect rect;
    bool rotated = false;
};

using PhotoRow = std::vector<PhotoPlacement>;
using PhotoRows = std::vector<PhotoRow>;

struct PhotoLayout {
    PhotoRows mainBlock;
    PhotoRows rightStrip;
    PhotoRows bottomStrip;
    int getNumPhotos() const;
    void clear();
};

class IndividualPhotosPrinter : public PhotosLayoutPrinter {
public:
    using PhotosLayoutPrinter::PhotosLayoutPrinter;

    void printPage(PageContext& context) override;
    void rewindPage(bool toFirstPage) override;

    // The layout of the page laid out last (for tests and the drawing).
    const PhotoLayout& getPageLayout() const { return bestLayout; }

private:
    struct State {
        size_t nextItem = 0;
        int numCopiesPrinted = 0;
        bool operator==(const State&) const = default;
    };

    bool hasNextPhoto() const;
    size_t takeNextPhoto();
    void fillLayout(PhotoRows& target, const QRect& rect, bool portrait, bool mustUsePhoto);
    void considerLayout(const PhotoLayout& candidate, const QRect& pageRect);
    void tryLayouts(const QRect& rect, bool portrait);
    void computeBestLayout();
    void arrangeLayout(PhotoLayout& layout) const;

    State state;
    State prevPageState;
    PhotoLayout bestLayout;
    State bestState;
    size_t fullPageItem = 0;
};

} // namespace Print
