// Shows a file in the desktop's file manager, selected in its folder: over
// the file managers' D-Bus interface (org.freedesktop.FileManager1), else by
// opening the folder with the desktop's program for folders. The program is
// started with an argument list, never through a shell. User-interface
// thread; the D-Bus call waits at most CALL_TIMEOUT_MS.
#pragma once

#include <filesystem>
#include <string>

namespace DesktopApps {

constexpr int FILE_MANAGER_CALL_TIMEOUT_MS = 2000;

// False, with the reason, when no file manager could be asked.
bool showInFileManager(const std::filesystem::path& file, std::string& error);

} // namespace DesktopApps
