/*
 * Keeps one font's measuring context and metrics, rebuilding both only when a different font is
 * asked for.
 */
#include "Images/DCCache.h"

#include "Utils/Exceptions.h"

namespace Utils::UI {

const QFontMetrics* DCCache::getDC(const FontInfo& font, TextMetrics& metrics)
{
    if (_entry && _entry->font == font) {
        metrics = _entry->metrics;
        return _entry->dc.get();
    }
    // The old context goes before the new one is built, so pointers returned earlier dangle from
    // here on; callers must fetch again after changing fonts.
    _entry.reset();
    DCInfo info{font, font.toFont(), nullptr, {}};
    info.dc = std::make_unique<QFontMetrics>(info.qfont);
    SL_ASSERT(info.dc != NULL);
    info.metrics = {info.dc->height(), info.dc->ascent(), info.dc->descent(),
                    info.dc->averageCharWidth()};
    _entry = std::move(info);
    metrics = _entry->metrics;
    return _entry->dc.get();
}

DCCache& theDCCache()
{
    static DCCache cache;
    return cache;
}

} // namespace Utils::UI
