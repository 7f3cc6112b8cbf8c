// The base of the three layouts of a photos print document: contact sheet,
// individual photos, printed album. A layout printer lays out the next page
// from its position in the document's items and draws it when the document
// is drawing (not only laying out).
#pragma once

namespace Print {

class PhotosPrintDocument;
struct PageContext;

class PhotosLayoutPrinter {
public:
    explicit PhotosLayoutPrinter(PhotosPrintDocument& document) : document(document) {}
    virtual ~PhotosLayoutPrinter() = default;

    virtual void beginPrint() {}
    virtual void endPrint() {}
    // Lays out the next page, draws it when the document is drawing, and
    // sets the context's morePages.
    virtual void printPage(PageContext& context) = 0;
    // true: back to the first item; false: back to the start of the page
    // laid out last.
    virtual void rewindPage(bool toFirstPage) = 0;

protected:
    PhotosPrintDocument& document;
};

} // namespace Print
