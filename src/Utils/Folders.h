// The program's own folders, under the user's XDG folders.
//
//   application data  $XDG_DATA_HOME/Orvanel/Orvanel Photo Album   logs, crash files
//   documents         <documents>/Orvanel Photo Album              the album database,
//                                                                  the thumbnail cache,
//                                                                  default output folders
//   pictures          <pictures>                                   default photo folder
//   temporary files   <documents folder above>/Temp
//
// <documents> and <pictures> are the user's XDG user directories
// (XDG_DOCUMENTS_DIR, XDG_PICTURES_DIR), by default ~/Documents and
// ~/Pictures. Every XDG_* and HOME variable is honoured at each call, so tests
// run in a temp folder. The first three folders are made when missing; a
// folder that cannot be made is a fatal error (message box, exit code 1).
#pragma once

#include "Utils/Utils.h"

#include <filesystem>

namespace Utils {

enum class SpecialFolder {
    AppData,   // $XDG_DATA_HOME, else ~/.local/share
    Documents, // the user's documents folder
    Pictures,  // the user's pictures folder
};

std::filesystem::path getAppDataFolder();
std::filesystem::path getDocumentsFolder();
std::filesystem::path getPicturesFolder();
// The documents folder + "Temp"; not created here.
std::filesystem::path getTempFolder();

// The user's folder itself; empty when it cannot be found.
std::filesystem::path getSpecialFolderPath(SpecialFolder folder);
// The special folder + `subfolder` (empty: the folder itself), made when
// missing. False when it cannot be found or made, or exists but is no folder.
bool getSpecialFolderSubdir(SpecialFolder folder, const std::filesystem::path& subfolder,
                            std::filesystem::path& out);

// The running program's file (from /proc/self/exe); empty when the system
// does not tell.
std::filesystem::path getProgramFilePath();

// The path of a data file of the program: `fileName` in the "Data" folder
// beside the program file (the build folder), else in the installed
// program's "<prefix>/share/OrvanelPhotoAlbum" (the program in <prefix>/bin),
// else in the "Data" folder one level above the program's folder. None
// existing fails the assertion check.
std::filesystem::path getProgramDataPath(const std::filesystem::path& fileName);
// The same, or an empty path when there is no data folder at any place.
std::filesystem::path findProgramDataPath(const std::filesystem::path& fileName);
// The same for a program file in `programFolder`.
std::filesystem::path findProgramDataPathFor(const std::filesystem::path& programFolder,
                                             const std::filesystem::path& fileName);

} // namespace Utils
