// What a command line asks before the program starts (CommandLine.h reads
// it): the usage, the version, a usage error, or one of the installer's
// switches. A start whose one argument is exactly a switch does its job and
// ends, before the single-instance hand-over, any window or the catalogue; a
// switch is never handed to a running instance:
//
//   /registerFileAssociations    every image format becomes the program's;
//                                1 when its desktop entry is not installed
//   /uninstall                   every format is given back, then the
//                                dialog that may delete the catalogue; 1,
//                                without the dialog, while an instance runs
//   /askToDeleteFiles            nothing
//   /unregisterFileAssociations  nothing
//   --help, -h                   the command line's usage on standard output
//   --version                    the About box's version line on standard
//                                output
//
// "--help" and "--version" win wherever they stand. An unknown option ends
// the start with what is wrong and the usage on standard error, exit code
// USAGE_ERROR_EXIT_CODE. Only "/uninstall" needs the display.
#pragma once

#include <functional>
#include <optional>

namespace UI {
class CUninstallerDeleteFilesDlg;
}

namespace AppStartup {

struct SwitchHooks {
    // Called with the uninstall dialog before it runs (tests answer it).
    std::function<void(UI::CUninstallerDeleteFilesDlg&)> onUninstallDialog;
};

constexpr int USAGE_ERROR_EXIT_CODE = 2;

// The exit code when the start ends here; nothing when the program is to
// start.
std::optional<int> handleCommandLineSwitches(int& argc, char** argv, const SwitchHooks& hooks = {});

} // namespace AppStartup
