// Folders removed on a thread of their own. On a disk busy writing (a disc
// image flushed, a thousand photos copied) each removal may wait the better
// part of a second for the file system's journal: an operation that was
// cancelled leaves what it made to be removed aside, and returns at once.
#pragma once

#include <filesystem>

namespace Utils {

// Removes the folder with everything in it, as deleteFolderContents does
// (links removed, never followed; failures passed over), then the folder,
// without waiting. Should the program end first, what is left stays.
void removeFolderAside(const std::filesystem::path& folder);
// Returns once every removal removeFolderAside began has ended.
void waitForRemovalsAside();

} // namespace Utils
