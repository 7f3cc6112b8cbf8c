// The main window's tool commands: backup, export, restore, refresh, the
// finding and deleting of files, the media library and the database
// summary. One row per command gives its handler and the rule that enables
// it; a command without a handler yet shows disabled.
//
// install(frame) adds the commands to the window as a command target and
// installs what the tools take from the shell: the album the window shows
// (for the album page and the image restorer) and the backup reminder's
// Backup command. install(nullptr) removes all of it, before the window
// goes. User-interface thread only.
#pragma once

#include <cstdint>

class CMainFrame;

namespace ToolCommands {

constexpr uint32_t ID_BACKUP = 7500;
constexpr uint32_t ID_DELETE_UNNEEDED_FILES = 7700;
constexpr uint32_t ID_EXPORT = 7100;
constexpr uint32_t ID_RESTORE = 7200;
constexpr uint32_t ID_REFRESH_IMAGES = 7800;
constexpr uint32_t ID_FIND_MISSING_FILES = 8200;
constexpr uint32_t ID_FIND_UNUSED_FILES = 8230;
constexpr uint32_t ID_MEDIA_LIBRARY = 6400;
constexpr uint32_t ID_DATABASE_SUMMARY = 7600;

void install(CMainFrame* frame);

} // namespace ToolCommands
