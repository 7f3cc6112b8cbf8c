#include "UI/CommandLine.h"

#include "Utils/StringTable.h"
#include "Utils/Utils.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace AppStartup {

namespace {

constexpr uint32_t IDS_UNKNOWN_OPTION = 13605;
constexpr uint32_t IDS_OPTION_NEEDS_VALUE = 13606;
constexpr uint32_t IDS_NOT_A_PREFERENCE_SETTING = 13608;
constexpr std::string_view SET_PREFERENCE = "--set-preference";

// The toolkit's options that take a value, as "-name value" or
// "-name=value".
constexpr std::array<std::string_view, 18> TOOLKIT_OPTIONS_WITH_VALUE = {
    "platform",    "platformpluginpath", "platformtheme", "plugin",   "qwindowgeometry", "qwindowicon",
    "qwindowtitle", "session",           "display",       "geometry", "style",           "stylesheet",
    // The X11 conventions.
    "name",        "title",              "visual",        "ncols",    "im",              "inputstyle",
};
// The toolkit's options that stand alone or take their value after "=".
constexpr std::array<std::string_view, 10> TOOLKIT_FLAGS = {
    "reverse", "widgetcount", "nograb", "dograb", "qmljsdebugger", "dialogs", "fontengine", "sync", "cmap", "noxim",
};

template <size_t N>
bool contains(const std::array<std::string_view, N>& names, std::string_view name)
{
    return std::find(names.begin(), names.end(), name) != names.end();
}

std::string usageError(uint32_t id, const std::string& argument)
{
    return Utils::toUtf8(
        Utils::formatted(Utils::StringTable::get(id), Utils::fromUtf8(PROGRAM_NAME), Utils::fromUtf8(argument)));
}

} // namespace

bool splitPreferenceSetting(const std::string& text, PreferenceSetting& setting)
{
    const size_t equals = text.find('=');
    if (equals == std::string::npos)
        return false;
    const std::string path = text.substr(0, equals);
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos || slash + 1 == path.size())
        return false;
    std::string node = path.substr(0, slash);
    while (!node.empty() && node.front() == '/')
        node.erase(0, 1);
    if (node.empty())
        return false;
    setting.node = "/" + node;
    setting.name = path.substr(slash + 1);
    setting.value = text.substr(equals + 1);
    return true;
}

bool isInstallerSwitch(const std::string& argument)
{
    return argument == "/registerFileAssociations" || argument == "/uninstall" ||
           argument == "/askToDeleteFiles" || argument == "/unregisterFileAssociations";
}

CommandLine readCommandLine(const std::vector<std::string>& arguments)
{
    CommandLine line;
    if (arguments.size() == 1 && isInstallerSwitch(arguments.front())) {
        line.installerSwitch = arguments.front();
        return line;
    }
    bool optionsEnded = false;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (optionsEnded || argument.size() < 2 || argument.front() != '-') {
            line.operands.push_back(argument);
            continue;
        }
        if (argument == "--") {
            optionsEnded = true;
            continue;
        }
        if (argument == "--help" || argument == "-h") {
            line.help = true;
            continue;
        }
        if (argument == "--version") {
            line.version = true;
            continue;
        }
        if (argument == SET_PREFERENCE || argument.starts_with(std::string(SET_PREFERENCE) + "=")) {
            std::string value;
            if (argument != SET_PREFERENCE) {
                value = argument.substr(SET_PREFERENCE.size() + 1);
            } else if (i + 1 < arguments.size()) {
                value = arguments[++i];
            } else {
                if (line.error.empty())
                    line.error = usageError(IDS_OPTION_NEEDS_VALUE, argument);
                continue;
            }
            PreferenceSetting setting;
            if (!splitPreferenceSetting(value, setting) && line.error.empty())
                line.error = usageError(IDS_NOT_A_PREFERENCE_SETTING, value);
            line.preferences.push_back(value);
            continue;
        }
        // The toolkit takes one dash or two alike.
        std::string_view name(argument);
        name.remove_prefix(name.starts_with("--") ? 2 : 1);
        const size_t equals = name.find('=');
        const std::string_view bare = name.substr(0, equals);
        const bool valueGiven = equals != std::string_view::npos;
        if (contains(TOOLKIT_FLAGS, bare) || (valueGiven && contains(TOOLKIT_OPTIONS_WITH_VALUE, bare)))
            continue;
        if (contains(TOOLKIT_OPTIONS_WITH_VALUE, bare)) {
            if (i + 1 < arguments.size()) {
                ++i;
                continue;
            }
            if (line.error.empty())
                line.error = usageError(IDS_OPTION_NEEDS_VALUE, argument);
            continue;
        }
        if (line.error.empty())
            line.error = usageError(IDS_UNKNOWN_OPTION, argument);
    }
    return line;
}

} // namespace AppStartup
