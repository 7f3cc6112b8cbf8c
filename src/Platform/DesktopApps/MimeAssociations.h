// The user's default program for a file type, as the desktop keeps it: a
// MIME type (from the installed shared MIME database) mapped to a desktop
// entry by its id ("OrvanelPhotoAlbum.desktop"). Writes go to the user's
// "mimeapps.list" under $XDG_CONFIG_HOME; the machine-wide lists are read
// only.
//
// GIO keeps the desktop entries of the process in a cache that follows the
// files through the GLib main context: call from the user-interface thread
// (whose main context Qt's loop runs). Texts are UTF-8.
#pragma once

#include <string>

namespace DesktopApps {

// The desktop id of the program's own entry.
inline constexpr char OWN_DESKTOP_ID[] = "OrvanelPhotoAlbum.desktop";

// The MIME type the shared database gives a file named "x.<extension>"
// (extension without the dot); empty when the database does not know it.
std::string contentTypeOfExtension(const std::string& extension);

// Whether a desktop entry of that id is installed (and may be shown).
bool desktopEntryExists(const std::string& desktopId);

// The desktop id of the program that opens the type now (the user's choice,
// else the desktop's default); empty when no program does.
std::string getDefaultApplication(const std::string& contentType);

// Makes the installed entry the user's default for the type. False, with
// the reason, when the entry is not installed or the list cannot be
// written.
bool setDefaultApplication(const std::string& contentType, const std::string& desktopId,
                           std::string& error);

// Removes every choice the user made for the type (default, added and
// removed programs).
void resetTypeAssociations(const std::string& contentType);

// An installed program for the type other than `excludedDesktopId`: the
// first of the recommended ones, else the first of all that can open it.
// Empty when there is none.
std::string findOtherApplication(const std::string& contentType, const std::string& excludedDesktopId);

} // namespace DesktopApps
