// A checker of a finished web album: every page is read, every href and
// src resolved against the page's own file URL must name a file of the
// album (an anchor "#name" must exist in its page), and every <img> states
// the size its file decodes to.
#pragma once

#include "Images/CNBitmap.h"
#include "Support/TempDir.h"

#include <QImageReader>
#include <QRegularExpression>
#include <QUrl>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace Testing {

inline QSize decodedSize(const std::filesystem::path& path)
{
    if (path.extension() == ".jpg" || path.extension() == ".jpeg") {
        CNBitmap bitmap;
        bitmap.readMetadata(true, path, nullptr);
        return bitmap.getSize();
    }
    return QImageReader(QString::fromStdString(path.string())).size();
}

// The number of links checked; failures are reported as test failures.
inline int checkAlbumLinks(const std::filesystem::path& album)
{
    namespace fs = std::filesystem;
    const QRegularExpression link(QStringLiteral("(?:href|src)=\"([^\"]*)\""));
    const QRegularExpression image(QStringLiteral("<img src=\"([^\"]*)\" width=\"(\\d+)\" height=\"(\\d+)\""));
    const fs::path albumRoot = fs::weakly_canonical(album);
    int links = 0;
    for (const auto& entry : fs::recursive_directory_iterator(album)) {
        if (entry.path().extension() != ".html")
            continue;
        const QUrl page = QUrl::fromLocalFile(QString::fromStdString(entry.path().string()));
        const QString text = QString::fromStdString(readWholeFile(entry.path()));
        for (auto match = link.globalMatch(text); match.hasNext();) {
            const QString target = match.next().captured(1);
            const QUrl url(QString(target).replace(QStringLiteral("&amp;"), QStringLiteral("&")), QUrl::StrictMode);
            if (!url.scheme().isEmpty() && url.scheme() != "file")
                continue; // the user's home page
            const QUrl resolved = page.resolved(url);
            const fs::path file = resolved.toLocalFile().toStdString();
            ++links;
            if (!fs::is_regular_file(file)) {
                ADD_FAILURE() << entry.path() << ": " << target.toStdString() << " names no file";
                continue;
            }
            const std::string inside = fs::weakly_canonical(file).string();
            EXPECT_EQ(inside.rfind(albumRoot.string(), 0), 0u) << target.toStdString() << " leaves the album";
            if (resolved.hasFragment()) {
                const std::string anchor = "name=\"" + resolved.fragment().toStdString() + "\"";
                EXPECT_NE(readWholeFile(file).find(anchor), std::string::npos)
                    << entry.path() << ": no anchor for " << target.toStdString();
            }
        }
        for (auto match = image.globalMatch(text); match.hasNext();) {
            const auto m = match.next();
            const QUrl resolved = page.resolved(QUrl(m.captured(1), QUrl::StrictMode));
            const fs::path file = resolved.toLocalFile().toStdString();
            // The blank spacer stands in for a missing title image at a
            // thumbnail's size.
            if (!fs::is_regular_file(file) || file.filename() == "blank.gif")
                continue;
            EXPECT_EQ(decodedSize(file), QSize(m.captured(2).toInt(), m.captured(3).toInt()))
                << entry.path() << ": " << m.captured(1).toStdString();
        }
    }
    return links;
}

} // namespace Testing
