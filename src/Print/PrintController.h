// Where the pages of a print run go: a printer or a PDF file
// (StandardPrintController) or the page preview (PreviewPrintController).
// The print loop of PrintDocument calls these operations in this order:
// onStartPrint, setTotalPages, then per page onStartPage and onEndPage
// (with rewindPage for copies), and onEndPrint once at the end of every run
// that started, also after a failure. User-interface thread only.
#pragma once

#include <QPoint>
#include <QRect>

class QPainter;

namespace Images {
class ProgressObserver;
}

namespace Print {

class PrintDocument;
struct PageContext;

class PrintController {
public:
    virtual ~PrintController() = default;

    virtual void onStartPrint(PrintDocument& document, PageContext& context) = 0;
    virtual void onEndPrint(PrintDocument& document, PageContext& context) = 0;
    // Starts a page; the painter to draw it with, in page units.
    virtual QPainter* onStartPage(PrintDocument& document, PageContext& context) = 0;
    virtual void onEndPage(PrintDocument& document, PageContext& context) = 0;
    // Page numbering for copies: true starts again at the first page, false
    // repeats the page just ended.
    virtual void rewindPage(bool toFirstPage) = 0;
    // Clips the painter to the margins' area.
    virtual void clipToMargins(QPainter& painter, PrintDocument& document, PageContext& context) = 0;
    virtual void setTotalPages(int pages) { (void)pages; }
    virtual bool isPreview() const = 0;
    // Whether page n (from 1) is to be delivered. `lenient`: no page follows.
    virtual bool isPageWanted(const PageContext& context, int n, bool lenient) const = 0;
    // Page units to the device's pixels, in place.
    virtual void pageUnitsToDevice(QPainter& painter, float point[2]) const = 0;
    // What a long step of a page (decoding a large photo) asks whether to go
    // on; null when nothing can cancel the run.
    virtual Images::ProgressObserver* getProgressObserver() { return nullptr; }

    // A point through pageUnitsToDevice, rounded.
    QPoint pointToDevice(QPainter& painter, const QPoint& point) const;
    // A rectangle given relative to the margins' corner in the device's
    // pixels, relative to the paper's corner. Its size tells at what size a
    // photo is worth decoding for this device.
    QRect rectToDevice(PrintDocument& document, const PageContext& context, QPainter& painter,
                       const QRect& rect) const;
};

} // namespace Print
