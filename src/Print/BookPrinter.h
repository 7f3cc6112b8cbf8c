// The printed album: an album section as pages that look like a book. A
// page holds at most two photos with their captions and, when chosen, the
// photo's note in a box beside or below it with an arrow pointing at the
// photo; section titles become black bars (smaller for deeper sections),
// inline notes grey boxes. A note or a heading stays with what follows it
// when both fit on a page; when they do not, it stands alone on its page
// rather than the album stopping there. A content area too small for a
// photo box of one inch raises AppErrorException (string 11250).
#pragma once

#include "Print/PhotosLayoutPrinter.h"

#include "Utils/Utils.h"

#include <QRect>

#include <cstddef>
#include <vector>

namespace Print {

struct DocumentItem;

struct BookCell {
    size_t item = 0;
    QRect rect;
    double aspectWidth = 1;
    double aspectHeight = 1;
    int captionWidth = 0;
    int captionHeight = 0;
    int noteWidth = 0;
    int noteHeight = 0;
    // 0 no note, 1 left of the photo, 2 right of it, 3 below it.
    int noteSide = 0;
};

struct BookPage {
    int imageCount = 0;
    int usedHeight = 0;
    int imagesWidth = 0;
    int imagesHeight = 0;
    int scale = 0;
    int firstNoteSide = 2;
    int noteSide = 2;
    std::vector<BookCell> cells;
};

class BookPrinter : public PhotosLayoutPrinter {
public:
    using PhotosLayoutPrinter::PhotosLayoutPrinter;

    void printPage(PageContext& context) override;
    void rewindPage(bool toFirstPage) override;

    // The page laid out last (for tests and the drawing).
    const BookPage& getPage() const { return page; }
    int getImageSize() const { return imageSize; }

private:
    struct State {
        size_t nextItem = 0;
        int noteSide = 2;
        bool operator==(const State&) const = default;
    };

    bool isPrintable(size_t index) const;
    bool hasNextItem() const;
    size_t takeNextItem();
    void skipEmptyNotes();
    void setUpPage();
    void layoutPage();
    bool fitImages(BookPage& candidate) const;
    QSizeF cellSize(const BookCell& cell, double scale) const;
    void placeCells();
    void drawPage();
    // Heights as drawn at a width: a heading bar, a note box.
    int drawHeading(const DocumentItem& item, int x, int y, int width, bool measureOnly) const;
    int drawNoteBox(const tstring& text, int x, int y, int width, int maxHeight, bool measureOnly) const;
    void drawImageCell(const BookCell& cell) const;

    State state;
    State prevPageState;
    bool portraitPage = true;
    int imageSize = 0;
    BookPage page;
};

} // namespace Print
