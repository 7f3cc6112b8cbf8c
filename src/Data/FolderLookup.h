// The catalogue's answers for the files of one folder, for a walk that meets
// many of them: the folder's medium, its place on the medium and the clock
// of its volume are found once, and each file listed there is then looked up
// by its name, its state told from the size and time the listing read. A
// file that is a link, or lies on another device than the folder (a file
// mounted there), is looked up by its path as getFileByPath does.
#pragma once

#include "Data/DataManager.h"
#include "Data/FilesManager.h"
#include "Utils/FileUtils.h"

#include <cstdint>
#include <filesystem>
#include <string>

namespace Data {

class FolderLookup {
public:
    // What a folder listing read of one file.
    struct Listed {
        const std::string& name; // in the folder given to the lookup
        uint64_t size = 0;
        int64_t rawTime = 0; // the modification time as the file system reports it
        bool isSymlink = false;
        uint64_t deviceID = 0;
    };

    // Resolves the folder (an absolute path) once.
    explicit FolderLookup(const std::filesystem::path& folder);

    // The answer of getFileByPath for the file's path.
    int32_t findFile(const Listed& file) const;
    // The answer of getActiveFileState(fileID) for the catalogued file that
    // findFile gave for `file`, without looking at the disk again.
    DataManager::FileState getFileState(int32_t fileID, const Listed& file) const;

private:
    bool takesByName(const Listed& file) const;

    std::filesystem::path folder;
    bool resolved = false;
    int32_t mediaID = INVALID_ID;
    // The folder's path on its medium in UTF-8, "" or ending in "/".
    FilesManager::FolderKey prefix;
    uint64_t deviceID = 0;
    Utils::VolumeTimes volume;
};

} // namespace Data
