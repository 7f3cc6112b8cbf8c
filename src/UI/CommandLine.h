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
// the ones no window offers, such as "Services/Update Address". Only those
// are taken (settablePreferences; the store's names, any letter case), and
// an address of the maker's services only when the program would use it (an
// https one); anything else is a usage error that lists them.
#pragma once

#include <string>
#include <vector>

namespace AppStartup {

// The program's name on the terminal.
constexpr const char* PROGRAM_NAME = "OrvanelPhotoAlbum";

// A --set-preference value split: the node's absolute path ("/Services"),
// the value's name and its text.
struct PreferenceSetting {
    std::string node;
    std::string name;
    std::string value;
};

// The preferences --set-preference sets, as "NODE/NAME" (the node without
// its leading "/"), in the order the usage error lists them.
const std::vector<std::string>& settablePreferences();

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
    // The preferences to store, in order, as the store names them.
    std::vector<PreferenceSetting> settings;
    // A usage error (unknown option, a missing value): what is wrong, as
    // "OrvanelPhotoAlbum: ..."; empty when none.
    std::string error;
};

// `arguments` without the program's own path.
CommandLine readCommandLine(const std::vector<std::string>& arguments);

// The installer's switches, each alone on a command line.
bool isInstallerSwitch(const std::string& argument);

// False when the text is not NODE/NAME=VALUE with a node and a name.
bool splitPreferenceSetting(const std::string& text, PreferenceSetting& setting);
// Why the setting may not be stored (a usage error, as
// "OrvanelPhotoAlbum: ..."): a preference --set-preference does not set, or
// a service address the program would not use. Empty when it may; the
// setting then takes the store's spelling of the node and the name.
std::string refusalOfPreferenceSetting(PreferenceSetting& setting);

} // namespace AppStartup
