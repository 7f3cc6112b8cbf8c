/*
 * Walks the folder tree lazily with a stack of levels, making at most one schedule call per step
 * of the import. Files are numbered from 0 in walk order, and comparing those places with the
 * import's own count shows which are behind it. The caller must therefore step once for every
 * file, wanted or not.
 */
#include "HLFeatures/Import/ReadAheadFeed.h"

#include <algorithm>
#include <utility>

namespace Import {

ReadAheadFeed::ReadAheadFeed(const CBaseImport::FolderData& root, Wanted wanted, Schedule schedule,
                             size_t window)
    : wanted(std::move(wanted)), schedule(std::move(schedule)), window(std::max<size_t>(window, 1))
{
    cursor.push_back({&root});
}

const CBaseImport::FileData* ReadAheadFeed::nextFile()
{
    while (!cursor.empty()) {
        Level& level = cursor.back();
        if (level.nextFile < level.folder->files.size())
            return &level.folder->files[level.nextFile++];
        if (level.nextSubfolder < level.folder->subfolders.size()) {
            const CBaseImport::FolderData* subfolder = level.folder->subfolders[level.nextSubfolder++].get();
            // May reallocate the stack, so `level` must not be used after this.
            cursor.push_back({subfolder});
            continue;
        }
        cursor.pop_back();
    }
    return nullptr;
}

void ReadAheadFeed::reachNextFile()
{
    const uint64_t current = reached++;
    // The current file still fills a slot: with a window of 2 and all files wanted, the first call
    // schedules places 0 and 1, the second drops 0 and adds 2.
    while (!ahead.empty() && ahead.front() < current)
        ahead.pop_front();
    std::vector<std::filesystem::path> paths;
    size_t asked = 0;
    while (ahead.size() < window && asked < window) {
        const CBaseImport::FileData* file = nextFile();
        if (file == nullptr)
            break;
        const uint64_t place = passed++;
        // Left behind already: the import has read it itself.
        if (place < current)
            continue;
        ++asked;
        if (!wanted(*file))
            continue;
        paths.push_back(file->path());
        ahead.push_back(place);
    }
    if (!paths.empty())
        schedule(paths);
}

} // namespace Import
