/*
 * Paints each page of a run into one off-screen image and copies out the page asked for.
 * setRequest must come first, because the start of a run asserts a requested page; the run then
 * paints through onStartPage, clipToMargins and onEndPage, and takeBitmap hands over the copy
 * afterwards. The page counters are reset when a run starts, not when it ends, so the count stays
 * readable between runs.
 */
#include "Print/PreviewPrintController.h"

#include "Images/ImageUtils.h"
#include "Print/PageContext.h"
#include "Print/PrintDocument.h"
#include "Print/PrinterSettings.h"
#include "Utils/Exceptions.h"

#include <QPainter>

#include <cmath>

namespace Print {

PreviewPrintController::PreviewPrintController() = default;

PreviewPrintController::~PreviewPrintController() = default;

void PreviewPrintController::setRequest(int pageNum, int width, int height, qreal devicePixelRatio)
{
    SL_ASSERT(pageNum > 0 && width > 0 && height > 0);
    SL_ASSERT(devicePixelRatio > 0);
    _requestedPageNum = pageNum;
    _bitmapDimensions = QSize(width, height);
    _devicePixelRatio = devicePixelRatio;
    _requestedPageBmp = QImage();
}

QImage PreviewPrintController::takeBitmap(int& pageNum)
{
    // Needs a finished run, when _numPages is final: with 4 pages and page 9 requested, pageNum
    // comes back as 4. The image is moved out, so a second call without a new run trips the
    // assertion below.
    SL_ASSERT(pageNum == _requestedPageNum || pageNum > _numPages);
    SL_ASSERT(!_requestedPageBmp.isNull());
    if (pageNum > _numPages)
        pageNum = _numPages;
    QImage bitmap = std::move(_requestedPageBmp);
    _requestedPageBmp = QImage();
    return bitmap;
}

void PreviewPrintController::onStartPrint(PrintDocument& document, PageContext& context)
{
    SL_ASSERT(_requestedPageNum > 0);
    SL_ASSERT(_painter == nullptr);
    _requestedPageBmp = QImage();
    rewindPage(true);

    const QSize paper = context.printerSettings->getPaperSize();
    const QSize renderSize = ImageUtils::fitSize(paper, _bitmapDimensions, true, true);
    const QSize pixels(std::max(1, int(std::lround(renderSize.width() * _devicePixelRatio))),
                       std::max(1, int(std::lround(renderSize.height() * _devicePixelRatio))));
    _render = QImage(pixels, QImage::Format_RGB32);
    _render.fill(Qt::white);
    _painter = std::make_unique<QPainter>(&_render);
    SL_ASSERT(_painter->isActive());

    // Taken from the rounded pixel size, so the paper's edges meet the image's edges on both axes.
    // The margin shift below is in page units and gets scaled: a margin of 50 at scale 0.5 puts
    // the origin at pixel 25.
    _scaleX = float(pixels.width()) / float(paper.width());
    _scaleY = float(pixels.height()) / float(paper.height());
    SL_ASSERT(document.originAtMargins());
    // The preview shows the whole paper: no printable-area offset applies.
    _pageTransform = QTransform::fromScale(_scaleX, _scaleY).translate(context.marginRect.x(), context.marginRect.y());
}

QPainter* PreviewPrintController::onStartPage(PrintDocument&, PageContext&)
{
    SL_ASSERT(_painter != nullptr);
    ++_curPage;
    if (_pageOpen)
        _painter->restore();
    _painter->save();
    _pageOpen = true;
    _painter->setTransform(_pageTransform);
    _painter->setClipping(false);
    _painter->setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform | QPainter::TextAntialiasing);
    return _painter.get();
}

void PreviewPrintController::clipToMargins(QPainter& painter, PrintDocument& document, PageContext& context)
{
    // The previous page is still in the image, so it is wiped here in raw pixels; restore then
    // brings back the page transform, in whose units the clip is set.
    painter.save();
    painter.resetTransform();
    painter.setClipping(false);
    painter.fillRect(QRect(QPoint(0, 0), painter.device() ? QSize(painter.device()->width(), painter.device()->height())
                                                            : _render.size()),
                     Qt::white);
    painter.restore();
    SL_ASSERT(document.originAtMargins());
    painter.setClipRect(QRect(0, 0, context.marginRect.width(), context.marginRect.height()), Qt::ReplaceClip);
}

void PreviewPrintController::onEndPage(PrintDocument&, PageContext& context)
{
    SL_ASSERT(_painter != nullptr);
    _painter->restore();
    _pageOpen = false;
    ++_numPages;
    // The last page passes lenient as true, so a request for page 9 of 4 keeps page 4. The copy is
    // needed because the next page paints over _render.
    if (!isPageWanted(context, _curPage, !context.morePages))
        return;
    SL_ASSERT(_requestedPageBmp.isNull());
    _requestedPageBmp = _render.copy();
    _requestedPageBmp.setDevicePixelRatio(_devicePixelRatio);
}

void PreviewPrintController::onEndPrint(PrintDocument&, PageContext&)
{
    // A run that ended after some page but before the wanted one yields a blank page instead of a
    // null image.
    if (_requestedPageBmp.isNull() && _numPages > 0) {
        _requestedPageBmp = QImage(_render.size(), QImage::Format_RGB32);
        _requestedPageBmp.fill(Qt::white);
        _requestedPageBmp.setDevicePixelRatio(_devicePixelRatio);
    }
    if (_painter) {
        if (_pageOpen)
            _painter->restore();
        _pageOpen = false;
        _painter->end();
        _painter.reset();
    }
    _render = QImage();
}

void PreviewPrintController::rewindPage(bool toFirstPage)
{
    if (toFirstPage) {
        _curPage = 0;
        _numPages = 0;
        return;
    }
    SL_ASSERT(_curPage > 0);
    --_curPage;
    --_numPages;
}

bool PreviewPrintController::isPageWanted(const PageContext&, int n, bool lenient) const
{
    return n == _requestedPageNum || (lenient && n < _requestedPageNum);
}

void PreviewPrintController::pageUnitsToDevice(QPainter&, float point[2]) const
{
    point[0] *= _scaleX;
    point[1] *= _scaleY;
}

} // namespace Print
