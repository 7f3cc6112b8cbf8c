// Version information of program files.
//
// Our own programs carry their version information in an ELF section of
// their own, ".orvanel.version": "Name=Value" texts, each ended by a NUL.
// A program declares it once, in any of its .cpp files:
//
//   ORVANEL_VERSION_INFO("FileVersion=2.0.0.1\0FileDescription=Orvanel Photo Album\0");
//
// Shared libraries have no such section; their "FileVersion" is the version
// in their file name (libQt6Core.so.6.4.2 gives "6.4.2").
#pragma once

#include "Utils/Utils.h"

#include <filesystem>

#define ORVANEL_VERSION_INFO(entries)                                                          \
    [[gnu::used, gnu::section(".orvanel.version")]] static const char orvanelVersionInfo[] =   \
        entries

namespace Utils {

// A value of a file's version information ("FileVersion", "FileDescription",
// ...). Throws SystemException when the file cannot be read, carries no
// version information, or not that value (or an empty one).
tstring getVersionInfoString(const std::filesystem::path& path, const tstring& valueName);

// The build type of this build as CMake names it: "Release",
// "RelWithDebInfo", "Debug", ... (empty for a build configured without one).
const char* getBuildType();

} // namespace Utils
