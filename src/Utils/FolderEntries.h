// A folder's entries by name, for a walk of a large tree that builds a full
// path only for what it keeps.
#pragma once

#include "Utils/FileInfo.h"

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace Utils {

struct FolderEntry {
    std::string name;
    FileInfo info; // its path left empty
};

// What listFolder gives, each entry with its name instead of its path.
bool listFolderEntries(const std::filesystem::path& folder, std::vector<FolderEntry>& entries,
                       const std::function<void()>& afterEach = {});

// The path of an entry of the folder, as listFolder writes it.
std::string entryPath(const std::filesystem::path& folder, const std::string& name);

// Whether the entry is one of our temporary files (isTemporaryFileName of
// its path), told from its name alone.
bool isTemporaryEntryName(const std::string& name);

} // namespace Utils
