// The PDF read back by poppler-utils, as the tests of printing check it.
#pragma once

#include <QImage>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <filesystem>
#include <string>
#include <vector>

namespace Testing::Pdf {

// poppler-utils are installed (pdfinfo answers).
bool available();

struct Info {
    int pages = 0;
    QSizeF pageSize; // points
};
Info info(const std::filesystem::path& pdf);

struct Word {
    int page = 0; // from 1
    QString text;
    QRectF box; // points, from the page's top-left corner
};
// Every word with its box (pdftotext -bbox).
std::vector<Word> words(const std::filesystem::path& pdf);
// The words in page order, as one text each.
std::vector<QString> wordTexts(const std::filesystem::path& pdf);

// Page n rendered at `dpi` (pdftoppm).
QImage render(const std::filesystem::path& pdf, int page, int dpi);

// The bounding box of the pixels darker than `threshold` (all channels)
// inside `area`; empty when there are none.
QRect darkPixels(const QImage& image, const QRect& area, int threshold = 128);

} // namespace Testing::Pdf
