/*
 * Renders SVG resources at the primary screen's pixel ratio and hands them out as cursors or a
 * plain picture. Both public functions go through render, which returns a null image for a
 * resource that does not load; zoomCursor then falls back to a cross.
 */
#include "UI/BigImage/ViewerPictures.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QSvgRenderer>

namespace ViewerPictures {

namespace {

double screenRatio()
{
    QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->devicePixelRatio() : 1.0;
}

QImage render(const QString& resource, int logicalSide)
{
    QSvgRenderer renderer(resource);
    if (!renderer.isValid())
        return QImage();
    const double ratio = screenRatio();
    // A logical side of 32 at a ratio of 1.5 gives 48 device pixels.
    const int side = qRound(logicalSide * ratio);
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        renderer.render(&painter);
    }
    image.setDevicePixelRatio(ratio);
    return image;
}

} // namespace

QCursor zoomCursor(Magnifier kind)
{
    // Indexed by kind, so the order must match Magnifier.
    static const QString files[] = {":/imagemode/magnifier.svg", ":/imagemode/magnifier-plus.svg",
                                    ":/imagemode/magnifier-minus.svg"};
    const QImage image = render(files[kind], 32);
    if (image.isNull())
        return QCursor(Qt::CrossCursor);
    // The hot spot is the lens's centre.
    return QCursor(QPixmap::fromImage(image), 13, 13);
}

QImage readingPicture()
{
    return render(":/imagemode/reading.svg", 48);
}

} // namespace ViewerPictures
