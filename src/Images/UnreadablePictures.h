// The files known to give no picture: a damaged picture, a file that is no
// picture at all (a text file named .jpg). Each is remembered as it was
// when its bytes were read (device, inode, size, modification and change
// times, from the descriptor they were read from, before the read), so that
// the views that would read it again (thumbnails, image mode, the print
// window) know at once that it fails, until the file changes, is replaced
// or goes: then it is tried again. A failure that is not the file's (a
// read that failed, memory that ran short, a cancel) is not remembered.
// Only what this run met is known. Any thread.
#pragma once

#include "Utils/FileUtils.h"
#include "Utils/Utils.h"

#include <filesystem>

namespace Utils::Exceptions {
class SLException;
}

namespace Images::UnreadablePictures {

// The bytes read from the file at the path, as `readStamp` describes it,
// gave no picture: `failure` says why. Failures that are not the file's
// are left out (the file is tried again).
void remember(const std::filesystem::path& path, const Utils::FileStamp& readStamp,
              const Utils::Exceptions::SLException& failure);
// Whether the file, as it is now, is one that gave no picture (why in
// `reason`, when given). A file changed, replaced or gone since is forgotten.
bool isKnown(const std::filesystem::path& path, tstring* reason = nullptr);

} // namespace Images::UnreadablePictures
