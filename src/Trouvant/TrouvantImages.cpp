/*
 * Renders SVG resources into pixmaps of a given logical size; a missing or invalid resource gives
 * a null pixmap, which appIcon leaves out.
 */
#include "Trouvant/TrouvantImages.h"

#include <QPainter>
#include <QSvgRenderer>

#include <cmath>

namespace TrouvantImages {

namespace {

QPixmap render(const QString& resource, int size, qreal devicePixelRatio)
{
    QSvgRenderer renderer(resource);
    if (!renderer.isValid())
        return QPixmap();
    // Rounded up to whole pixels: 48 at ratio 1.25 gives 60, and 16 at 1.1 gives 18.
    const int pixels = static_cast<int>(std::ceil(size * devicePixelRatio));
    QPixmap pixmap(pixels, pixels);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    renderer.render(&painter);
    painter.end();
    // Set after painting, so the drawing fills all the pixels first and is then shown at the
    // logical size.
    pixmap.setDevicePixelRatio(devicePixelRatio);
    return pixmap;
}

} // namespace

QIcon appIcon()
{
    QIcon icon;
    for (int size : {16, 32, 48}) {
        const QPixmap pixmap = render(QStringLiteral(":/trouvant/trouvant.svg"), size, 1.0);
        if (!pixmap.isNull())
            icon.addPixmap(pixmap);
    }
    return icon;
}

QPixmap titlePicture(qreal devicePixelRatio)
{
    return render(QStringLiteral(":/trouvant/title.svg"), TITLE_SIZE, devicePixelRatio);
}

} // namespace TrouvantImages
