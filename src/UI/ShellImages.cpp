/*
 * Renders the SVG resource with the given number onto a transparent image.
 */
#include "UI/ShellImages.h"

#include <QPainter>
#include <QString>
#include <QSvgRenderer>

namespace UI::ShellImages {

QImage render(uint32_t id, qreal devicePixelRatio)
{
    QSvgRenderer renderer(QStringLiteral(":/shell/%1.svg").arg(id));
    if (!renderer.isValid())
        return {};
    const QSize size = renderer.defaultSize();
    QImage image((QSizeF(size) * devicePixelRatio).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(image.size())));
    painter.end();
    // Set only after painting, since a painter on an image with a ratio scales by it. At ratio 2,
    // a 500 x 300 picture fills 1000 x 600 pixels.
    image.setDevicePixelRatio(devicePixelRatio);
    return image;
}

} // namespace UI::ShellImages
