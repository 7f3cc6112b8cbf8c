// The print window's page preview: the document is printed through it
// exactly as for the printer, every page is painted into an off-screen
// image with the paper's proportions, and the one page asked for is kept.
// It also counts the pages. The image is the render size times the
// caller's device pixel ratio, so that the preview is sharp on high-density
// screens. User-interface thread only.
#pragma once

#include "Print/PrintController.h"

#include <QImage>
#include <QSize>
#include <QTransform>

#include <memory>

namespace Print {

class PreviewPrintController : public PrintController {
public:
    PreviewPrintController();
    ~PreviewPrintController() override;

    // The page to keep (from 1) and the area (logical pixels) its image
    // must fit; a previously kept page is dropped.
    void setRequest(int pageNum, int width, int height, qreal devicePixelRatio = 1.0);
    // Hands over the kept page. A page number beyond the document's last
    // page is lowered to it (the image shows that page).
    QImage takeBitmap(int& pageNum);
    int getPageCount() const { return _numPages; }

    void onStartPrint(PrintDocument& document, PageContext& context) override;
    void onEndPrint(PrintDocument& document, PageContext& context) override;
    QPainter* onStartPage(PrintDocument& document, PageContext& context) override;
    void onEndPage(PrintDocument& document, PageContext& context) override;
    void rewindPage(bool toFirstPage) override;
    void clipToMargins(QPainter& painter, PrintDocument& document, PageContext& context) override;
    bool isPreview() const override { return true; }
    bool isPageWanted(const PageContext& context, int n, bool lenient) const override;
    void pageUnitsToDevice(QPainter& painter, float point[2]) const override;

private:
    int _requestedPageNum = 0;
    QSize _bitmapDimensions;
    qreal _devicePixelRatio = 1.0;
    QImage _requestedPageBmp;
    QImage _render;
    std::unique_ptr<QPainter> _painter;
    QTransform _pageTransform;
    float _scaleX = 0;
    float _scaleY = 0;
    bool _pageOpen = false;
    int _curPage = 0;
    int _numPages = 0;
};

} // namespace Print
