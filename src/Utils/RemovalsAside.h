// Files and folders removed on a thread of their own. On a disk busy writing
// (a disc image flushed, a thousand photos copied) each removal may wait the
// better part of a second for the file system's journal: an operation that
// was cancelled leaves what it made to be removed aside, and returns at once.
// The program waits for the removals under way before it ends, so none is
// left half done.
#pragma once

#include <filesystem>
#include <utility>
#include <vector>

namespace Utils {

// Removes the folder with everything in it, as deleteFolderContents does
// (links removed, never followed; failures passed over), then the folder,
// without waiting; then closes the descriptor (when not -1: the lock of a
// RunFolder, held until its folder is gone).
void removeFolderAside(const std::filesystem::path& folder, int descriptor = -1);
// Removes the file and closes the descriptor that still holds it open (when
// not -1), without waiting: a long file's blocks are freed at the last of
// the two.
void removeFileAside(const std::filesystem::path& file, int descriptor);
// The same for several files, one after the other on one thread.
void removeFilesAside(std::vector<std::pair<std::filesystem::path, int>> files);
// Returns once every removal begun aside has ended.
void waitForRemovalsAside();

} // namespace Utils
