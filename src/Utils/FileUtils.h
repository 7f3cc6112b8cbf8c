// Files and folders: whole-file reading and writing with progress and
// cancel, existence and type queries, modified times, folder creation and
// emptying, files with unique names.
//
// Paths are std::filesystem::path. A failing system call becomes a
// SystemException whose message names the operation, the failing call and
// its argument, with the errno value; broken preconditions throw
// AssertException. Queries that answer a question answer false instead of
// throwing. Sizes and positions are 64-bit.
#pragma once

#include "Utils/Utils.h"

#include <cstdint>
#include <filesystem>

namespace Utils {

// True when the path names an existing file or folder (not a device, a
// socket or a pipe). Symbolic links are followed.
bool fileExists(const std::filesystem::path& path);
// False for a missing path or a device; otherwise true, with isFile telling
// a file from a folder.
bool getPathType(const std::filesystem::path& path, bool& isFile);

// Makes the folder and every missing parent, outermost first. A path, or a
// parent, that exists as a file fails with "createDirectoryPath: file "%s"
// already exists".
void createDirectoryPath(const std::filesystem::path& path);

} // namespace Utils
