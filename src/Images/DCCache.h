#pragma once

#include "Images/FontInfo.h"

#include <QFontMetrics>
#include <memory>
#include <optional>

namespace Utils::UI {

// The metrics of a font that text measuring needs.
struct TextMetrics {
    int height = 0;
    int ascent = 0;
    int descent = 0;
    int averageCharWidth = 0;
};

// Keeps the measuring context of the last font asked for, so that text can
// be measured many times without making a font each time. User-interface
// thread only.
class DCCache {
public:
    // The measuring context of the font, and its metrics. The context
    // belongs to the cache and stays valid until getDC is asked for another
    // font.
    const QFontMetrics* getDC(const FontInfo& font, TextMetrics& metrics);

private:
    struct DCInfo {
        FontInfo font;
        QFont qfont;
        std::unique_ptr<QFontMetrics> dc;
        TextMetrics metrics;
    };
    std::optional<DCInfo> _entry; // at most one
};

// The program's one cache.
DCCache& theDCCache();

} // namespace Utils::UI
