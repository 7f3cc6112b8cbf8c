// The catalogue connection's page cache, and a block of many writes that
// keeps it small.
#pragma once

namespace Data {

// 64 MiB while the program runs: a large catalogue stays in memory for the
// searches instead of being read again each time (the engine's default is
// 2 MiB). 2 MiB while the start-up loads the tables into memory; 1 MiB while
// a WritesPageCache lives: every table and index an import writes grows at
// its end (ascending ids), so the pages it comes back to are the few on
// each tree's last path, a small part of that, and the rest is rows written
// once (an image's row with its EXIF data fills a page).
inline constexpr const char* SEARCH_PAGE_CACHE = "PRAGMA cache_size = -65536;";
inline constexpr const char* LOADING_PAGE_CACHE = "PRAGMA cache_size = -2048;";
inline constexpr const char* WRITES_PAGE_CACHE = "PRAGMA cache_size = -1024;";

// For a long run of writes (an import): a page written once is seldom read
// again soon, and the searches' large cache would keep every page the run
// wrote, over a kilobyte an image. Blocks may nest; the outermost one's end
// sets the searches' cache again. Takes the data lock; does nothing while
// the catalogue is closed.
class WritesPageCache {
public:
    WritesPageCache();
    ~WritesPageCache();
    WritesPageCache(const WritesPageCache&) = delete;
    WritesPageCache& operator=(const WritesPageCache&) = delete;
};

} // namespace Data
