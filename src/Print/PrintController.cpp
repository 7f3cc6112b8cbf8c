/*
 * Converts points and rectangles to whole device pixels on top of each controller's own
 * pageUnitsToDevice.
 */
#include "Print/PrintController.h"

#include "Print/PageContext.h"
#include "Print/PrintDocument.h"
#include "Utils/Exceptions.h"

namespace Print {

QPoint PrintController::pointToDevice(QPainter& painter, const QPoint& point) const
{
    float p[2] = {float(point.x()), float(point.y())};
    pageUnitsToDevice(painter, p);
    return QPoint(int(p[0] + 0.5f), int(p[1] + 0.5f));
}

QRect PrintController::rectToDevice(PrintDocument& document, const PageContext& context, QPainter& painter,
                                    const QRect& rect) const
{
    SL_ASSERT(document.originAtMargins());
    const QPoint topLeft = pointToDevice(painter, rect.topLeft() + context.marginRect.topLeft());
    // Only the corner gets the margin offset; the size is a length and is scaled alone: width 101
    // at scale 0.5 gives 51.
    const QPoint size = pointToDevice(painter, QPoint(rect.width(), rect.height()));
    return QRect(topLeft, QSize(size.x(), size.y()));
}

} // namespace Print
