#include "UI/Utils/ImageResources.h"

#include <QColor>
#include <QPainter>
#include <QString>

#include <cmath>

namespace Utils::UI::ImageResources {

namespace {

// One frame of the busy animation: six dots on a ring, the lit one turning
// clockwise and leaving a fading trail behind it.
QImage drawProgressFrame(int frame)
{
    constexpr int SIZE = 32;
    constexpr double RING = 10.5;
    constexpr double DOT = 3.4;
    QImage image(SIZE, SIZE, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const QColor lit(49, 106, 197);
    for (int i = 0; i < PROGRESS_FRAME_COUNT; ++i) {
        // Steps behind the lit dot: 0 for the lit one, 5 for the one ahead.
        const int behind = (frame - i + PROGRESS_FRAME_COUNT) % PROGRESS_FRAME_COUNT;
        QColor colour = lit;
        colour.setAlpha(255 - behind * 38);
        const double angle = (i * 60.0 - 90.0) * M_PI / 180.0;
        const QPointF centre(SIZE / 2.0 + RING * std::cos(angle),
                             SIZE / 2.0 + RING * std::sin(angle));
        const double radius = behind == 0 ? DOT + 0.6 : DOT;
        painter.setBrush(colour);
        painter.drawEllipse(centre, radius, radius);
    }
    return image;
}

} // namespace

QImage load(uint32_t id)
{
    if (id >= PROGRESS_FIRST_FRAME && id < PROGRESS_FIRST_FRAME + PROGRESS_FRAME_COUNT)
        return drawProgressFrame(static_cast<int>(id - PROGRESS_FIRST_FRAME));
    return QImage(QStringLiteral(":/images/%1.png").arg(id));
}

} // namespace Utils::UI::ImageResources
