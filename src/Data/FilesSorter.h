// Orders files medium by medium, so that a long operation handles the files
// of one medium together: connected media first, fixed drives before other
// drives, media with more files before media with fewer, files without a
// medium last.
//
// A file is the caller's opaque pointer: the sorter never reads or frees
// it, and the caller keeps the items alive until it has read the list.
// Fill, sort once, then read by index. Not shared between threads.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

namespace Data {

class FilesSorter {
public:
    // Files without a medium are added under INVALID_ID.
    void addFile(int32_t mediaID, void* file);
    // Builds the sorted list; files added later need another sort.
    void sort();
    int32_t getNumFiles() const { return int32_t(sortedFiles.size()); }
    void* getFile(int32_t index) const;

private:
    struct MediaFiles {
        int32_t mediaID;
        std::vector<void*> files;
    };

    std::map<int32_t, MediaFiles> medias;
    std::vector<void*> sortedFiles;
};

} // namespace Data
