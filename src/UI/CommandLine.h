// The program's command line, read the usual way:
//
//   OrvanelPhotoAlbum [OPTION...] [FILE]
//
// "--help" (or "-h") and "--version" win wherever they stand. The Qt
// toolkit's own options ("-platform offscreen", "-style=Fusion", also with
// two dashes) are left to the toolkit. Any other argument that begins with
// "-" is an unknown option, a usage error; "--" ends the options, so that a
// file whose name begins with "-" can be named. The first other argument is
// the FILE to show (a picture, or a folder to open in the Files pane); any
// further one is ignored, with a note. A line that is exactly one of the
// installer's switches ("/uninstall", ...) is that switch.
//
// "--set-preference NODE/NAME=VALUE" (also "--set-preference=...", and
// more than once) stores preferences and ends the start: the way to set
// the ones no window offers, such as "Services/Update Address".
#pragma once

#include <string>
#include <vector>

namespace AppStartup {

// The program's name on the terminal.
constexpr const char* PROGRAM_NAME = "OrvanelPhotoAlbum";

struct CommandLine {
    bool help = false;
    bool version = false;
    // The whole line was this installer switch.
    std::string installerSwitch;
    // The arguments that are neither options nor their values, in order.
    std::vector<std::string> operands;
    // The values of --set-preference, in order, each checked to be
    // NODE/NAME=VALUE.
    std::vector<std::string> preferences;
    // A usage error (unknown option, a missing value): what is wrong, as
    // "OrvanelPhotoAlbum: ..."; empty when none.
    std::string error;
};

// `arguments` without the program's own path.
CommandLine readCommandLine(const std::vector<std::string>& arguments);

// The installer's switches, each alone on a command line.
bool isInstallerSwitch(const std::string& argument);

// A --set-preference value split: the node's absolute path ("/Services"),
// the value's name and its text. False when it is not NODE/NAME=VALUE
// with a node and a name.
struct PreferenceSetting {
    std::string node;
    std::string name;
    std::string value;
};
bool splitPreferenceSetting(const std::string& text, PreferenceSetting& setting);

} // namespace AppStartup
