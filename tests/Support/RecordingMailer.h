// A desktop whose default mail program is a recorder, for tests that hand a
// message to the real xdg-email of the system (xdg-utils): a generic
// desktop (XDG_CURRENT_DESKTOP=X-Generic, a display named), a
// "mimeapps.list" in the test's own $XDG_CONFIG_HOME that makes the
// recorder's desktop entry the handler of "x-scheme-handler/mailto", and
// nothing of the system's desktop entries. xdg-email hands the mailto
// address to xdg-open, which starts the entry's Exec line with it; the
// recorder writes each address it gets on a line of its own.
//
// The environment is changed while the object lives and put back after.
// Not for tests that run threads reading the environment meanwhile.
#pragma once

#include "Support/TempDir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace Testing {

// A mailto address taken apart: the fields percent-decoded, in order.
struct MailtoFields {
    std::string recipients;
    std::multimap<std::string, std::string> fields;

    std::string field(const std::string& name) const
    {
        const auto found = fields.find(name);
        return found == fields.end() ? std::string() : found->second;
    }
    std::vector<std::string> all(const std::string& name) const
    {
        std::vector<std::string> values;
        for (auto [i, end] = fields.equal_range(name); i != end; ++i)
            values.push_back(i->second);
        return values;
    }

    // Each "%" and two hex digits is the byte they name, the last three
    // characters too; a "%" without two hex digits after it stays as it is.
    static std::string percentDecoded(const std::string& text)
    {
        std::string out;
        for (size_t i = 0; i < text.size(); ++i) {
            if (text[i] == '%' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
                std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
                out += char(std::stoi(text.substr(i + 1, 2), nullptr, 16));
                i += 2;
            } else {
                out += text[i];
            }
        }
        return out;
    }

    // Fails (nullopt) unless the text is "mailto:" followed by an address.
    static std::optional<MailtoFields> parse(const std::string& address)
    {
        if (address.rfind("mailto:", 0) != 0)
            return std::nullopt;
        MailtoFields parsed;
        const std::string rest = address.substr(7);
        const size_t query = rest.find('?');
        parsed.recipients = percentDecoded(rest.substr(0, query));
        if (query == std::string::npos)
            return parsed;
        std::istringstream pairs(rest.substr(query + 1));
        for (std::string pair; std::getline(pairs, pair, '&');) {
            const size_t equals = pair.find('=');
            parsed.fields.emplace(pair.substr(0, equals),
                                  equals == std::string::npos ? std::string() : percentDecoded(pair.substr(equals + 1)));
        }
        return parsed;
    }
};

// Lines of a shell script (a fake xdg-email) that write "yes" or "no" to
// `record`, one line for each "attach" field of the mailto argument:
// whether `test` (a test(1) operator such as -f or -s) holds for its path
// when the script runs. Plain sh and coreutils' printf, which decodes \xHH.
inline std::string attachmentCheckScript(const std::string& test, const std::filesystem::path& record)
{
    return "for a in \"$@\"; do\n"
           "  case \"$a\" in mailto:*\\?*)\n"
           "    set -f; IFS='&'\n"
           "    for pair in ${a#*\\?}; do\n"
           "      case \"$pair\" in attach=*)\n"
           "        p=$(/usr/bin/printf \"$(printf '%s' \"${pair#attach=}\" | sed 's/%\\(..\\)/\\\\x\\1/g')\")\n"
           "        if [ " + test + " \"$p\" ]; then echo yes; else echo no; fi >> '" + record.string() + "';;\n"
           "      esac\n"
           "    done\n"
           "    unset IFS; set +f;;\n"
           "  esac\n"
           "done\n";
}

class RecordingMailer {
public:
    static constexpr const char* XDG_EMAIL = "/usr/bin/xdg-email";

    RecordingMailer()
    {
        const auto applications = _dir / "data" / "applications";
        std::filesystem::create_directories(applications);
        std::filesystem::create_directories(_dir / "config");
        std::filesystem::create_directories(_dir / "system-data");
        std::filesystem::create_directories(_dir / "system-config");
        std::filesystem::create_directories(_dir / "runtime");
        const auto recorder = _dir / "bin" / "record-mail";
        std::filesystem::create_directories(recorder.parent_path());
        std::ofstream(recorder) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << recordFile().string() << "'\n";
        ::chmod(recorder.c_str(), 0755);
        std::ofstream(applications / "orvanel-recording-mailer.desktop")
            << "[Desktop Entry]\nType=Application\nName=Recording Mailer\nExec=" << recorder.string()
            << " %u\nMimeType=x-scheme-handler/mailto;\n";
        std::ofstream(_dir / "config" / "mimeapps.list")
            << "[Default Applications]\nx-scheme-handler/mailto=orvanel-recording-mailer.desktop\n";

        set("XDG_CURRENT_DESKTOP", "X-Generic");
        set("XDG_CONFIG_HOME", (_dir / "config").string());
        set("XDG_DATA_HOME", (_dir / "data").string());
        set("XDG_DATA_DIRS", (_dir / "system-data").string());
        set("XDG_CONFIG_DIRS", (_dir / "system-config").string());
        set("XDG_RUNTIME_DIR", (_dir / "runtime").string());
        // xdg-open asks the desktop's handler of a scheme only with a display.
        if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY"))
            set("DISPLAY", ":0");
        for (const char* name : {"MAILER", "BROWSER", "KDE_FULL_SESSION", "GNOME_DESKTOP_SESSION_ID",
                                 "MATE_DESKTOP_SESSION_ID", "DESKTOP_SESSION", "LXQT_SESSION_CONFIG"})
            unset(name);
    }
    ~RecordingMailer()
    {
        for (auto it = _saved.rbegin(); it != _saved.rend(); ++it) {
            if (it->second)
                ::setenv(it->first.c_str(), it->second->c_str(), 1);
            else
                ::unsetenv(it->first.c_str());
        }
    }
    RecordingMailer(const RecordingMailer&) = delete;
    RecordingMailer& operator=(const RecordingMailer&) = delete;

    // Empty when the real xdg-email can be used.
    static std::string skipReason()
    {
        return ::access(XDG_EMAIL, X_OK) == 0 ? std::string() : "xdg-email (xdg-utils) is not installed";
    }

    // The addresses the mail program was given, in order.
    std::vector<std::string> received() const
    {
        std::vector<std::string> lines;
        std::ifstream in(recordFile());
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }

private:
    std::filesystem::path recordFile() const { return _dir / "received"; }

    void remember(const char* name)
    {
        const char* value = std::getenv(name);
        _saved.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
    }
    void set(const char* name, const std::string& value)
    {
        remember(name);
        ::setenv(name, value.c_str(), 1);
    }
    void unset(const char* name)
    {
        remember(name);
        ::unsetenv(name);
    }

    TempDir _dir;
    std::vector<std::pair<std::string, std::optional<std::string>>> _saved;
};

} // namespace Testing
