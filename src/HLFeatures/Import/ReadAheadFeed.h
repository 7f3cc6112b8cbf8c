// Hands the read-ahead the walked files a window at a time, in the order
// the import takes them (a folder's files, then its subfolders, as
// CBaseImport::importFolder goes).
//
// The workers read at most ReadAhead::MAX_FILES_AHEAD files ahead, so
// scheduling every file of a large walk at once would only hold a job (its
// path, its contents' holder, its index entry) for each file for the whole
// run. The feed schedules a file only while fewer than `window` files it
// scheduled lie at or after the import's current one, and asks `wanted` of
// at most `window` files a call, so that a long stretch of files not read
// ahead (known to the catalogue already) costs each step little. Everything
// runs on the import's thread: `wanted` may ask the catalogue.
//
// The tree must keep its shape while the feed walks it; a folder's files may
// be let go once the import is past them (the feed always is by then).
#pragma once

#include "HLFeatures/Import/BaseImport.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <vector>

namespace Import {

class ReadAheadFeed {
public:
    using Wanted = std::function<bool(const CBaseImport::FileData&)>;
    using Schedule = std::function<void(const std::vector<std::filesystem::path>&)>;

    static constexpr size_t DEFAULT_WINDOW = 2 * ReadAhead::MAX_FILES_AHEAD;

    ReadAheadFeed(const CBaseImport::FolderData& root, Wanted wanted, Schedule schedule,
                  size_t window = DEFAULT_WINDOW);

    // The import moves on to its next file (the first call: its first):
    // the files after it are scheduled up to the window.
    void reachNextFile();

private:
    struct Level {
        const CBaseImport::FolderData* folder = nullptr;
        size_t nextFile = 0;
        size_t nextSubfolder = 0;
    };
    // The walk's next file after the cursor, or null at the end.
    const CBaseImport::FileData* nextFile();

    Wanted wanted;
    Schedule schedule;
    const size_t window;
    std::vector<Level> cursor;
    uint64_t passed = 0;      // files the cursor has gone past
    uint64_t reached = 0;     // files the import has reached
    std::deque<uint64_t> ahead; // the places of the files scheduled and not yet left behind
};

} // namespace Import
