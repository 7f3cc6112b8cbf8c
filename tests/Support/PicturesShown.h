// Which photo a written picture shows: its upright pixels compared with
// each source's, the source scaled to the picture's size.
#pragma once

#include <QImage>
#include <QImageReader>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <utility>
#include <vector>

namespace Testing {

// A picture's upright pixels.
inline QImage uprightPicture(const std::filesystem::path& path)
{
    QImageReader reader(QString::fromStdString(path.string()));
    reader.setAutoTransform(true);
    return reader.read().convertToFormat(QImage::Format_RGB32);
}

// How much two pictures differ: the mean difference of their channels
// (0 to 255) once the source is scaled to the picture's size.
inline double pictureDifference(const QImage& picture, const QImage& source)
{
    if (picture.isNull() || source.isNull())
        return 255;
    const QImage scaled = source.scaled(picture.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    double total = 0;
    for (int y = 0; y < picture.height(); ++y) {
        const auto* a = reinterpret_cast<const QRgb*>(picture.constScanLine(y));
        const auto* b = reinterpret_cast<const QRgb*>(scaled.constScanLine(y));
        for (int x = 0; x < picture.width(); ++x)
            total += std::abs(qRed(a[x]) - qRed(b[x])) + std::abs(qGreen(a[x]) - qGreen(b[x])) +
                     std::abs(qBlue(a[x]) - qBlue(b[x]));
    }
    return total / (3.0 * picture.width() * picture.height());
}

// The source among `sources` that the picture shows: the one it differs
// least from, and only when that one is close (a resized, re-encoded copy)
// and clearly closer than every other; empty otherwise.
inline std::filesystem::path sourceShownBy(const std::filesystem::path& picture,
                                           const std::vector<std::filesystem::path>& sources)
{
    const QImage pixels = uprightPicture(picture);
    std::vector<std::pair<double, std::filesystem::path>> ranked;
    for (const std::filesystem::path& source : sources)
        ranked.emplace_back(pictureDifference(pixels, uprightPicture(source)), source);
    std::sort(ranked.begin(), ranked.end());
    if (ranked.empty() || ranked.front().first > 12 ||
        (ranked.size() > 1 && ranked[1].first < 2 * ranked.front().first))
        return {};
    return ranked.front().second;
}

} // namespace Testing
