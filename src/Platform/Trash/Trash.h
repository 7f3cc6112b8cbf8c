// Moves files to the desktop's trash (the freedesktop.org trash that file
// managers show), so that a deleted picture can still be taken back.
//
// Where a file lies on a mount that keeps no trash (a FAT stick without a
// ".Trash-<uid>" folder that can be made, a network share, a system mount)
// the answer is NotSupported and nothing has happened to the file: the
// caller decides whether to delete it for good. Any thread.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

namespace Platform::Trash {

enum class TrashResult {
    Trashed,      // the file is in the trash, no longer at its path
    NotSupported, // its mount keeps no trash; the file is untouched
    Failed,       // anything else (missing file, no permission); see the text
};

// Moves one file (or folder) to the trash. The text says why it failed.
TrashResult moveToTrash(const std::filesystem::path& path, std::string& errorText);

// Where a file that was at `path` lies in the home volume's trash now: the
// file itself trashed, or inside a trashed folder that held it. The most
// recently trashed copy; empty when the trash holds none.
std::filesystem::path findTrashedCopy(const std::filesystem::path& path);

// Tests put their own trash in place of the desktop's; an empty function
// restores the real one.
using TrashFunction = std::function<TrashResult(const std::filesystem::path&, std::string&)>;
void setTrashFunction(TrashFunction function);

} // namespace Platform::Trash
