/*
 * Finds a picture's row by number, renders it for a pixel ratio and keeps the result. load looks
 * in the cache first; on a miss, render picks the row's draw function, its theme icon or its SVG,
 * in that order. The cache is shared between threads and guarded by one mutex, which is not held
 * while rendering. Failed renderings are not kept, so a later load tries again.
 */
#include "Images/ImageResources.h"

#include <QColor>
#include <QGuiApplication>
#include <QIcon>
#include <QStandardPaths>
#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>

#include <cmath>
#include <map>
#include <mutex>
#include <utility>

namespace ImageResources {

namespace {

// One frame of the busy animation: six dots on a ring, the lit one turning
// clockwise and leaving a fading trail behind it. Drawn on a 32 x 32 grid
// scaled to the pixels asked for.
QImage drawProgressFrame(uint32_t id, QSize pixels)
{
    // The ids of the frames must be consecutive: 146 is frame 2, in which dot 2 is lit.
    const int frame = static_cast<int>(id - PROGRESS_FIRST_FRAME);
    constexpr double GRID = 32;
    constexpr double RING = 10.5;
    constexpr double DOT = 3.4;
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(pixels.width() / GRID, pixels.height() / GRID);
    painter.setPen(Qt::NoPen);
    const QColor lit(49, 106, 197);
    for (int i = 0; i < PROGRESS_FRAME_COUNT; ++i) {
        // Steps behind the lit dot: 0 for the lit one, 5 for the one ahead.
        const int behind = (frame - i + PROGRESS_FRAME_COUNT) % PROGRESS_FRAME_COUNT;
        QColor colour = lit;
        // Alpha falls from 255 to 65 over the six dots. In frame 2, dot 1 is one step behind (217)
        // and dot 3 is (2 - 3 + 6) % 6 = 5 steps behind (65). Adding the count first matters, as %
        // of a negative number would be negative.
        colour.setAlpha(255 - behind * 38);
        // Dot 0 sits at the top because of the -90; y grows downwards, so larger angles go
        // clockwise. The 60 degrees fit six dots and must change with PROGRESS_FRAME_COUNT.
        const double angle = (i * 60.0 - 90.0) * M_PI / 180.0;
        const QPointF centre(GRID / 2 + RING * std::cos(angle), GRID / 2 + RING * std::sin(angle));
        const double radius = behind == 0 ? DOT + 0.6 : DOT;
        painter.setBrush(colour);
        painter.drawEllipse(centre, radius, radius);
    }
    return image;
}

// The included rows are initialisers in the field order of Row. The table stands below
// drawProgressFrame so that a row can name that function.
const Row ROWS[] = {
#include "Images/ImageResources/UIToolkit.inc"
#include "Images/ImageResources/Shell.inc"
#include "Images/ImageResources/Views.inc"
#include "Images/ImageResources/ImageMode.inc"
#include "Images/ImageResources/Wizards.inc"
#include "Images/ImageResources/Trees.inc"
};

// A linear search in which the first row wins if an id occurs twice. The pointer refers to the
// static table and stays valid.
const Row* findRow(uint32_t id)
{
    for (const Row& row : ROWS)
        if (row.id == id)
            return &row;
    return nullptr;
}

QImage renderSvg(uint32_t id, QSize pixels)
{
    QSvgRenderer renderer(QStringLiteral(":/IMAGE/%1.svg").arg(id));
    if (!renderer.isValid())
        return {};
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined pixels, so they must be cleared before anything is painted over
    // them.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    renderer.render(&painter);
    return image;
}

QImage renderThemeIcon(const char* name, QSize logical, double ratio)
{
    // The cast gives null both without an application and with a plain QCoreApplication, neither
    // of which can supply pixmaps.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return {};
    ensureFallbackIconTheme();
    const QIcon icon = QIcon::fromTheme(QString::fromLatin1(name));
    if (icon.isNull())
        return {};
    QImage image = icon.pixmap(logical, ratio).toImage();
    const QSize pixels(qRound(logical.width() * ratio), qRound(logical.height() * ratio));
    // An icon may come back smaller than asked, as QIcon does not enlarge its pictures. Scaling
    // makes a 16 x 16 entry at ratio 1.5 exactly 24 x 24 pixels, like the other kinds of picture.
    if (!image.isNull() && image.size() != pixels)
        image = image.scaled(pixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return image;
}

QImage render(const Row& row, double ratio)
{
    const QSize logical(row.width, row.height);
    const QSize pixels(qRound(row.width * ratio), qRound(row.height * ratio));
    QImage image;
    if (row.draw)
        image = row.draw(row.id, pixels);
    else if (row.themeName)
        image = renderThemeIcon(row.themeName, logical, ratio);
    else
        image = renderSvg(row.id, pixels);
    // Set only after drawing: a painter on an image that already carries ratio 2 would scale by it
    // as well, and the drawing would come out twice too large.
    if (!image.isNull())
        image.setDevicePixelRatio(ratio);
    return image;
}

// Rendered pictures by id and ratio; QImage shares its pixels, so handing
// out copies is cheap.
std::mutex theCacheMutex;
// Callers must hold theCacheMutex for as long as they use the returned map.
std::map<std::pair<uint32_t, double>, QImage>& theCache()
{
    static std::map<std::pair<uint32_t, double>, QImage> cache;
    return cache;
}

} // namespace

bool contains(uint32_t id)
{
    return findRow(id) != nullptr;
}

QSize logicalSize(uint32_t id)
{
    const Row* row = findRow(id);
    return row ? QSize(row->width, row->height) : QSize();
}

QImage load(uint32_t id, double devicePixelRatio)
{
    const Row* row = findRow(id);
    if (!row)
        return {};
    double ratio = devicePixelRatio;
    // Resolved before the key is built, so that a load with 0 and one with the application's
    // actual ratio share an entry.
    if (ratio <= 0) {
        auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
        ratio = app ? app->devicePixelRatio() : 1.0;
    }
    const std::pair key(id, ratio);
    {
        std::lock_guard lock(theCacheMutex);
        auto found = theCache().find(key);
        if (found != theCache().end())
            return found->second;
    }
    QImage image = render(*row, ratio);
    if (image.isNull())
        return image;
    std::lock_guard lock(theCacheMutex);
    // Two threads may both miss and render the same picture. emplace keeps the first entry, and
    // the later thread returns its own equal image.
    theCache().emplace(key, image);
    return image;
}

void clearCache()
{
    std::lock_guard lock(theCacheMutex);
    theCache().clear();
}

const Row* rows(size_t& count)
{
    count = std::size(ROWS);
    return ROWS;
}

void ensureFallbackIconTheme()
{
    // The set-up runs once per process; a theme chosen later is not overridden by further calls.
    static std::once_flag once;
    std::call_once(once, [] {
        const QString fallback = QIcon::fallbackThemeName();
        if (fallback.isEmpty() || fallback == QLatin1String("hicolor"))
            QIcon::setFallbackThemeName(QStringLiteral("breeze"));
        // Without a platform theme (the offscreen platform) Qt searches
        // only its resources: add the desktop's icon folders, and use breeze
        // itself, as the lookup never reaches the fallback then.
        QStringList paths = QIcon::themeSearchPaths();
        // Appended after the existing paths, so those keep precedence; a data folder "/usr/share"
        // adds "/usr/share/icons".
        for (const QString& data : QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation)) {
            const QString icons = data + QStringLiteral("/icons");
            if (!paths.contains(icons))
                paths.append(icons);
        }
        QIcon::setThemeSearchPaths(paths);
        const QString theme = QIcon::themeName();
        if (theme.isEmpty() || theme == QLatin1String("hicolor"))
            QIcon::setThemeName(QStringLiteral("breeze"));
    });
}

} // namespace ImageResources
