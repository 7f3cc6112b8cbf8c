// The files known to give no picture: a damaged picture, a file that is no
// picture at all (a text file named .jpg), one that cannot be read. Each is
// remembered as it was when it failed (its size, modification and change
// times), so that the views that would read it again (thumbnails, the print
// window) know at once that it fails, until the file changes or goes: then
// it is tried again. Only what this run met is known. Any thread.
#pragma once

#include "Utils/Utils.h"

#include <filesystem>

namespace Images::UnreadablePictures {

// The file at the path, as it is now, gave no picture: why, as a log or
// the user would read it.
void remember(const std::filesystem::path& path, const tstring& reason);
// Whether the file, as it is now, is one that gave no picture (why in
// `reason`, when given). A file changed or gone since is forgotten.
bool isKnown(const std::filesystem::path& path, tstring* reason = nullptr);

} // namespace Images::UnreadablePictures
