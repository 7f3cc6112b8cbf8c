/*
 * Turns the argument list into a CommandLine: help and version flags, an installer switch, file
 * operands, preferences to store, or a usage error. readCommandLine walks the arguments once from
 * left to right and keeps going after an error, recording just the first one. A preference
 * argument goes through splitPreferenceSetting and then refusalOfPreferenceSetting, which checks
 * it against a fixed table and rewrites it in the table's spelling. That table is built on first
 * use and also supplies the names listed in the error for an unknown preference.
 */
#include "UI/CommandLine.h"

#include "Utils/ServiceAddresses.h"
#include "Utils/StringTable.h"
#include "Utils/Utils.h"

#include <QString>

#include <algorithm>
#include <array>
#include <string_view>

namespace AppStartup {

namespace {

constexpr uint32_t IDS_UNKNOWN_OPTION = 13605;
constexpr uint32_t IDS_OPTION_NEEDS_VALUE = 13606;
constexpr uint32_t IDS_NOT_A_PREFERENCE_SETTING = 13608;
constexpr uint32_t IDS_NOT_AN_HTTPS_ADDRESS = 13926;
constexpr uint32_t IDS_UNKNOWN_PREFERENCE = 13927;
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

// The message text comes from the string table and takes the program's name and the offending
// argument, in that order.
std::string usageError(uint32_t id, const std::string& argument)
{
    return Utils::toUtf8(
        Utils::formatted(Utils::StringTable::get(id), Utils::fromUtf8(PROGRAM_NAME), Utils::fromUtf8(argument)));
}

// The preferences no window offers, which the programs read: the addresses
// of the maker's services (ServiceAddresses) and the certificate of a
// private report server.
struct SettablePreference {
    std::wstring node; // without the leading "/"
    std::wstring name;
    // True makes refusalOfPreferenceSetting check the value as an address; otherwise the value is
    // taken as it is.
    bool isServiceAddress;
};

std::vector<SettablePreference> makeSettablePreferences()
{
    using Utils::ServiceAddresses::Service;
    std::vector<SettablePreference> known;
    for (Service service : {Service::Update, Service::Report, Service::WebSite, Service::ConnectivityCheck}) {
        const Utils::ServiceAddresses::Location location = Utils::ServiceAddresses::locationOf(service);
        // The location's node begins with "/", which is cut off here to match SettablePreference:
        // "/Services" becomes "Services".
        known.push_back({std::wstring(location.node).substr(1), location.name, true});
    }
    known.push_back({L"Trouvant", L"Report CA File", false});
    return known;
}

const std::vector<SettablePreference>& settable()
{
    // Built once, on the first call, and kept until the program ends, so the returned reference
    // stays valid.
    static const std::vector<SettablePreference> known = makeSettablePreferences();
    return known;
}

bool sameName(const std::wstring& a, const std::wstring& b)
{
    // Letter case is ignored, so "services/update address" finds "Services/Update Address".
    return QString::fromStdWString(a).compare(QString::fromStdWString(b), Qt::CaseInsensitive) == 0;
}

} // namespace

const std::vector<std::string>& settablePreferences()
{
    static const std::vector<std::string> names = [] {
        std::vector<std::string> all;
        for (const SettablePreference& preference : settable())
            all.push_back(Utils::toUtf8(preference.node + L"/" + preference.name));
        return all;
    }();
    return names;
}

// Expects a node with its leading "/", as splitPreferenceSetting produces; substr(1) would throw
// on an empty node. A match rewrites node and name in the table's spelling, even if the address is
// then refused. An unknown preference leaves the setting as it was, so the error quotes what the
// user typed.
std::string refusalOfPreferenceSetting(PreferenceSetting& setting)
{
    const std::wstring node = Utils::fromUtf8(setting.node.substr(1));
    const std::wstring name = Utils::fromUtf8(setting.name);
    for (const SettablePreference& preference : settable()) {
        if (!sameName(node, preference.node) || !sameName(name, preference.name))
            continue;
        // Appended, not `"/" + ...`: GCC 12 at -O3 warns of an overflow
        // there that cannot happen (-Wstringop-overflow).
        setting.node = '/';
        setting.node += Utils::toUtf8(preference.node);
        setting.name = Utils::toUtf8(preference.name);
        // An empty address sets it back to none; any other is used only
        // when it passes the rule the programs apply before a request.
        tstring address = Utils::fromUtf8(setting.value);
        // The check works on a trimmed copy, so a value of nothing but blanks counts as empty;
        // setting.value itself keeps its text.
        Utils::trim(address, L" \t\r\n");
        if (!preference.isServiceAddress || address.empty() || Utils::ServiceAddresses::isAllowedAddress(address))
            return {};
        return Utils::toUtf8(Utils::formatted(Utils::StringTable::get(IDS_NOT_AN_HTTPS_ADDRESS),
                                              Utils::fromUtf8(PROGRAM_NAME), Utils::fromUtf8(setting.value),
                                              preference.node + L"/" + preference.name));
    }
    std::wstring names;
    for (const std::string& known : settablePreferences())
        names += L"\n  " + Utils::fromUtf8(known);
    return Utils::toUtf8(Utils::formatted(Utils::StringTable::get(IDS_UNKNOWN_PREFERENCE), Utils::fromUtf8(PROGRAM_NAME),
                                          Utils::fromUtf8(setting.node.substr(1) + "/" + setting.name), names));
}

// Splits at the first "=" and at the last "/" before it, so the value may contain both characters
// and the node may have several levels. "//A/B/Name=x=1" gives the node "/A/B", the name "Name"
// and the value "x=1". When it returns false, setting is untouched.
bool splitPreferenceSetting(const std::string& text, PreferenceSetting& setting)
{
    const size_t equals = text.find('=');
    if (equals == std::string::npos)
        return false;
    const std::string path = text.substr(0, equals);
    const size_t slash = path.rfind('/');
    // Refuses a text with no slash before the "=", and one whose name is empty, such as "A/=x".
    if (slash == std::string::npos || slash + 1 == path.size())
        return false;
    std::string node = path.substr(0, slash);
    // Extra leading slashes are dropped and exactly one is put back below. "/Name=x" has nothing
    // left as its node and is refused.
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
    // A switch counts only when it stands alone. Next to other arguments, "/uninstall" doesn't
    // begin with "-" and is read as an operand like any path.
    if (arguments.size() == 1 && isInstallerSwitch(arguments.front())) {
        line.installerSwitch = arguments.front();
        return line;
    }
    bool optionsEnded = false;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        // An empty argument and a lone "-" are operands too, and after "--" everything is.
        if (optionsEnded || argument.size() < 2 || argument.front() != '-') {
            line.operands.push_back(argument);
            continue;
        }
        if (argument == "--") {
            optionsEnded = true;
            continue;
        }
        if (argument == "--help" || argument == "-h") {
            // The loop goes on, so help is noticed even after an unknown option has set the error;
            // the caller gets both.
            line.help = true;
            continue;
        }
        if (argument == "--version") {
            line.version = true;
            continue;
        }
        // The "=" is part of the prefix test, so that a longer option that merely starts with the
        // same letters falls through to the unknown ones.
        if (argument == SET_PREFERENCE || argument.starts_with(std::string(SET_PREFERENCE) + "=")) {
            std::string value;
            if (argument != SET_PREFERENCE) {
                value = argument.substr(SET_PREFERENCE.size() + 1);
            } else if (i + 1 < arguments.size()) {
                // Takes the next argument as the value even if it begins with "-", and moves past
                // it so that it isn't read again.
                value = arguments[++i];
            } else {
                if (line.error.empty())
                    line.error = usageError(IDS_OPTION_NEEDS_VALUE, argument);
                continue;
            }
            PreferenceSetting setting;
            if (!splitPreferenceSetting(value, setting)) {
                if (line.error.empty())
                    line.error = usageError(IDS_NOT_A_PREFERENCE_SETTING, value);
            } else if (const std::string refusal = refusalOfPreferenceSetting(setting); !refusal.empty()) {
                if (line.error.empty())
                    line.error = refusal;
            }
            // Reached after a failed check as well, so the two lists stay the same length but are
            // fit for use only when error is empty.
            line.preferences.push_back(value);
            line.settings.push_back(setting);
            continue;
        }
        // The toolkit takes one dash or two alike.
        std::string_view name(argument);
        name.remove_prefix(name.starts_with("--") ? 2 : 1);
        const size_t equals = name.find('=');
        // The name without its value: "-style=Fusion" gives "style". With no "=" the count is npos
        // and the whole name is kept.
        const std::string_view bare = name.substr(0, equals);
        const bool valueGiven = equals != std::string_view::npos;
        // These take up a single argument, so nothing after them is skipped. A flag passes with or
        // without "=".
        if (contains(TOOLKIT_FLAGS, bare) || (valueGiven && contains(TOOLKIT_OPTIONS_WITH_VALUE, bare)))
            continue;
        if (contains(TOOLKIT_OPTIONS_WITH_VALUE, bare)) {
            if (i + 1 < arguments.size()) {
                // Skips the value as well; otherwise "offscreen" in "-platform offscreen" would
                // end up as an operand and be taken for the file to show.
                ++i;
                continue;
            }
            if (line.error.empty())
                line.error = usageError(IDS_OPTION_NEEDS_VALUE, argument);
            continue;
        }
        // Keeps the first error, as above, so the message names the leftmost mistake.
        if (line.error.empty())
            line.error = usageError(IDS_UNKNOWN_OPTION, argument);
    }
    return line;
}

} // namespace AppStartup
