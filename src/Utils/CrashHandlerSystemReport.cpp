// The system report of the crash handler: the machine as a crash report
// describes it, read from the system's own files.
#include "Utils/CrashHandler.h"

#include "Utils/DateTime.h"
#include "Utils/Exceptions.h"
#include "Utils/VersionInfo.h"
#include "Utils/FileUtils.h"
#include "Utils/Folders.h"

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <map>
#include <sstream>
#include <sys/statvfs.h>
#include <sys/utsname.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Returns an empty string for a file that cannot be opened, which callers cannot tell from an
// empty file. The parsers and loops fed with it then find no lines and fall back to their
// defaults.
std::string readSmallFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return {};
    std::ostringstream text;
    // Copies until end of file without asking for the size first, since files under /proc report a
    // size of 0.
    text << in.rdbuf();
    return text.str();
}

// Strips blanks, tabs and line ends from both ends. Text made of nothing else becomes empty, so
// callers can test the result with empty().
std::string trim(const std::string& text)
{
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return {};
    const auto last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

// "key<blanks>: value" lines, as /proc/cpuinfo and /proc/meminfo have them.
// The first value of each key wins; every key is counted.
struct KeyValues {
    std::map<std::string, std::string> values;
    std::map<std::string, int> counts;

    explicit KeyValues(const std::string& text)
    {
        std::istringstream lines(text);
        std::string line;
        while (std::getline(lines, line)) {
            // Splits at the first colon, so a value may hold further colons. Lines without one,
            // such as the blank lines between the processors in /proc/cpuinfo, are skipped.
            const auto colon = line.find(':');
            if (colon == std::string::npos)
                continue;
            const std::string key = trim(line.substr(0, colon));
            ++counts[key];
            // emplace leaves an existing entry alone, which is what makes the first value win.
            // With eight "processor" lines, 0 to 7, the value stays "0" while the count reaches 8.
            values.emplace(key, trim(line.substr(colon + 1)));
        }
    }

    // An absent key and a key with an empty value both give an empty string. Where the difference
    // matters, look in counts.
    std::string get(const std::string& key) const
    {
        const auto i = values.find(key);
        return i == values.end() ? std::string() : i->second;
    }
};

std::string orUnknown(const std::string& text)
{
    return text.empty() ? std::string("Unknown") : text;
}

// "Wed Jan 02 02:03:55 1980", in local time, whatever the user's language.
std::string fixedDateText(int64_t time)
{
    // Fixed English names, indexed by tm_wday (0 is Sunday) and tm_mon (0 is January). strftime's
    // names would follow the locale.
    static const char* const DAYS[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const MONTHS[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const time_t value = static_cast<time_t>(time);
    struct tm local;
    // localtime_r returns null when the year does not fit into struct tm; the fields must not be
    // used then.
    if (!localtime_r(&value, &local))
        return "unknown";
    char text[64];
    std::snprintf(text, sizeof(text), "%s %s %02d %02d:%02d:%02d %d", DAYS[local.tm_wday], MONTHS[local.tm_mon],
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, local.tm_year + 1900);
    return text;
}

// Our programs: the running one, and the main program and the crash-report
// program beside it.
std::vector<fs::path> ourPrograms()
{
    const fs::path self = Utils::getProgramFilePath();
    std::vector<fs::path> programs;
    for (const char* name : {"OrvanelPhotoAlbum", "Trouvant"})
        programs.push_back(self.parent_path() / name);
    // When self is one of the two names it is already listed, so it is not added twice. Under
    // another file name it goes first, which makes three entries.
    if (std::find(programs.begin(), programs.end(), self) == programs.end())
        programs.insert(programs.begin(), self);
    return programs;
}

// Every shared library mapped into this process, in the order of the map.
std::vector<fs::path> loadedLibraries()
{
    std::vector<fs::path> libraries;
    std::istringstream lines(readSmallFile("/proc/self/maps"));
    std::string line;
    while (std::getline(lines, line)) {
        // A mapping's path starts at the line's first slash. Anonymous memory and entries such as
        // [heap] have none and are skipped.
        const auto slash = line.find('/');
        if (slash == std::string::npos)
            continue;
        const fs::path path = line.substr(slash);
        // Searches for ".so" anywhere in the file name, not just at its end, so that versioned
        // names such as "libc.so.6" match.
        if (path.filename().string().find(".so") == std::string::npos)
            continue;
        // One library has several lines in the map, one for each mapped segment, but is to be
        // listed once.
        if (std::find(libraries.begin(), libraries.end(), path) == libraries.end())
            libraries.push_back(path);
    }
    return libraries;
}

// Mount points in /proc/self/mounts write blanks and the like as octal
// escapes ("\040").
std::string unescapeMountField(const std::string& field)
{
    std::string text;
    for (size_t i = 0; i < field.size(); ++i) {
        // The size check makes sure that three characters follow the backslash. "\040" is read as
        // octal 40, which is 32, a blank; i += 3 and the loop's own ++i then step over all four
        // characters. A backslash that does not fit this form is copied as it is.
        if (field[i] == '\\' && i + 3 < field.size() && std::isdigit(static_cast<unsigned char>(field[i + 1]))) {
            text += static_cast<char>(std::strtol(field.substr(i + 1, 3).c_str(), nullptr, 8));
            i += 3;
            continue;
        }
        text += field[i];
    }
    return text;
}

bool isNetworkFileSystem(const std::string& type)
{
    static const char* const NETWORK[] = {"nfs", "nfs4", "cifs", "smb3", "smbfs", "fuse.sshfs", "9p", "afs"};
    return std::find(std::begin(NETWORK), std::end(NETWORK), type) != std::end(NETWORK);
}

// Looks the device up by its file name in /sys/class/block. A device with no entry there, such as
// the source of a root that is no block device, counts as not removable, so driveType calls it
// "fixed".
bool isRemovableDevice(const std::string& device)
{
    const fs::path block = fs::path("/sys/class/block") / fs::path(device).filename();
    std::error_code error;
    // The entry is a symbolic link into the device tree, and resolving it puts a partition's
    // folder inside its disk's: for sda1 the path ends in "sda/sda1", so parent_path() is the
    // disk. For a whole disk the parent has no "removable" file, which reads as empty and does not
    // match.
    const fs::path resolved = fs::canonical(block, error);
    if (error)
        return false;
    // A partition's flag is its disk's.
    for (const fs::path& folder : {resolved, resolved.parent_path()}) {
        if (trim(readSmallFile(folder / "removable")) == "1")
            return true;
    }
    return false;
}

// The order of the tests matters. Optical drives usually carry the removable flag too, so they
// must be recognised before isRemovableDevice is asked; as "removable" they would get past the
// check in writeDrives that keeps it from querying them.
std::string driveType(const std::string& device, const std::string& fileSystem)
{
    if (isNetworkFileSystem(fileSystem))
        return "network";
    if (fileSystem == "iso9660" || fileSystem == "udf" || device.rfind("/dev/sr", 0) == 0)
        return "optical";
    if (isRemovableDevice(device))
        return "removable";
    return "fixed";
}

void writeDrives(tstring& out)
{
    std::istringstream lines(readSmallFile("/proc/self/mounts"));
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string device, mountPoint, fileSystem;
        if (!(fields >> device >> mountPoint >> fileSystem))
            continue;
        // Unescaped only after the line was split at blanks; done earlier, a mount point with a
        // blank in its name would fall apart into two fields.
        mountPoint = unescapeMountField(mountPoint);
        // Real media, network shares and the root; not the system's own
        // pseudo file systems.
        if (device.rfind("/dev/", 0) != 0 && !isNetworkFileSystem(fileSystem) && mountPoint != "/")
            continue;
        const std::string type = driveType(device, fileSystem);
        // Leaves the line open. Each path below has to end it with its own line feed, or the next
        // drive would continue on the same line.
        out += Utils::formatted(L"    Drive %hs (Type %hs) - ", mountPoint, type);
        // Network shares may hang and optical media spin up: only their type.
        if (type != "fixed" && type != "removable") {
            out += L"\n";
            continue;
        }
        out += Utils::formatted(L"Filesystem: %hs", fileSystem);
        struct statvfs space;
        if (statvfs(mountPoint.c_str(), &space) != 0) {
            out += L", Disk space: unknown\n";
            continue;
        }
        // Block counts are in units of f_frsize, not f_bsize. f_bavail is what an unprivileged
        // user may still use, without the blocks reserved for root. Both products are computed in
        // 64 bits: 2,000,000 blocks of 4096 bytes are 8,192,000,000 bytes, more than 32 bits hold.
        const uint64_t available = static_cast<uint64_t>(space.f_bavail) * space.f_frsize;
        const uint64_t total = static_cast<uint64_t>(space.f_blocks) * space.f_frsize;
        out += Utils::formatted(L", Disk space: %s of %s\n", Utils::formatByteSize(available),
                            Utils::formatByteSize(total));
    }
}

} // namespace

// Replaces whatever out held. The helpers put "Unknown", "unknown" or a default in place of what
// they cannot read, so a missing source costs its own line and not the rest of the report.
void CrashHandler::writeSystemInformation(tstring& out)
{
    out.clear();
    out += L"Orvanel programs:\n";
    for (const auto& program : ourPrograms())
        out += writeFileVersionInfo(program);
    out += L"\nLibraries:\n";
    for (const auto& library : loadedLibraries())
        out += writeFileVersionInfo(library);

    int processors = 1;
    tstring processor, system, desktop;
    getProcessorName(processors, processor);
    getOperatingSystemName(system);
    getDesktopSessionName(desktop);
    out += L"\nSystem information:\n";
    out += Utils::formatted(L"  %d processor(s): %s\n", processors, processor);
    out += Utils::formatted(L"  OS: %s\n", system);
    out += Utils::formatted(L"  Physical memory: %I64u MB\n", getPhysicalMemoryMB());
    out += Utils::formatted(L"  Desktop session: %s\n", desktop);
    out += L"  Drives:\n";
    writeDrives(out);
}

// Also works for a path that does not exist, as when one of the programs from ourPrograms is not
// installed: the error_code overload does not throw, and the block then says that the timestamp is
// unknown.
tstring CrashHandler::writeFileVersionInfo(const std::filesystem::path& path)
{
    tstring out = Utils::formatted(L"  File: %s\n", Utils::pathToText(path));
    std::error_code error;
    const auto modified = fs::last_write_time(path, error);
    if (error)
        out += L"  File timestamp: unknown\n";
    else
        out += Utils::formatted(L"  File timestamp: %hs\n", fixedDateText(Utils::fileTimeToTime(modified)));
    // A SystemException ends here, as a line in the block, so that one file without version
    // information does not stop the list. Other exceptions reach the caller.
    try {
        out += Utils::formatted(L"  Version: %s\n", Utils::getVersionInfoString(path, L"FileVersion"));
    } catch (const Utils::Exceptions::SystemException&) {
        out += L"  Can't get version information.\n";
    }
    return out;
}

void CrashHandler::getProcessorName(int& count, tstring& text)
{
    parseProcessorInfo(readSmallFile("/proc/cpuinfo"), count, text);
}

void CrashHandler::parseProcessorInfo(const std::string& cpuinfo, int& count, tstring& text)
{
    const KeyValues info(cpuinfo);
    const auto processors = info.counts.find("processor");
    // The count is the number of "processor" lines, so it counts logical processors. Text without
    // such a line still gives 1.
    count = processors == info.counts.end() ? 1 : std::max(1, processors->second);

    std::string identifier = "Unknown";
    const std::string vendor = info.get("vendor_id");
    // Both fields are required, because other architectures' cpuinfo lacks them; the identifier
    // then stays "Unknown". A missing model or stepping is replaced on its own, as in "<vendor>
    // Family 6 Model Unknown Stepping 3".
    if (!vendor.empty() && !info.get("cpu family").empty())
        identifier = vendor + " Family " + info.get("cpu family") + " Model " + orUnknown(info.get("model")) +
                     " Stepping " + orUnknown(info.get("stepping"));

    std::string speed = info.get("cpu MHz");
    // Cuts the fraction off: "2400.000" becomes "2400". Without a point, find gives npos and
    // substr keeps the whole text; an absent speed ends as "Unknown MHz".
    speed = orUnknown(speed.substr(0, speed.find('.')));
    text = Utils::fromUtf8(orUnknown(info.get("model name")) + ", " + identifier + ", " + speed + " MHz");
}

void CrashHandler::getOperatingSystemName(tstring& text)
{
    text = parseOperatingSystemName(readSmallFile("/etc/os-release"));
    struct utsname names;
    // The kernel's name, release and machine type are an addition; if uname fails, the name from
    // os-release stands alone.
    if (uname(&names) == 0)
        text += Utils::formatted(L" (%hs %hs %hs)", names.sysname, names.release, names.machine);
}

tstring CrashHandler::parseOperatingSystemName(const std::string& osRelease)
{
    std::map<std::string, std::string> values;
    std::istringstream lines(osRelease);
    std::string line;
    while (std::getline(lines, line)) {
        const auto equals = line.find('=');
        // line[0] is valid here, since a line in which '=' was found is not empty.
        if (equals == std::string::npos || line[0] == '#')
            continue;
        std::string value = trim(line.substr(equals + 1));
        // Removes one pair of matching quotes. The size check comes first because a lone quote is
        // both front and back, and size() - 2 would wrap around.
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
            value = value.substr(1, value.size() - 2);
        // A repeated key overwrites the earlier value, as in a shell assignment; KeyValues does
        // the opposite and keeps the first.
        values[trim(line.substr(0, equals))] = value;
    }
    if (!values["PRETTY_NAME"].empty())
        return Utils::fromUtf8(values["PRETTY_NAME"]);
    // operator[] yields an empty string for an absent key, so trim drops the joining blank when
    // NAME or VERSION is missing. With both missing nothing is left, and the result is "Unknown".
    const std::string name = trim(values["NAME"] + " " + values["VERSION"]);
    return Utils::fromUtf8(orUnknown(name));
}

void CrashHandler::getDesktopSessionName(tstring& text)
{
    // getenv returns null for an unset variable, from which a std::string must not be built. Unset
    // and empty variables are treated alike below.
    auto variable = [](const char* name) {
        const char* value = getenv(name);
        return std::string(value ? value : "");
    };
    std::string desktop = variable("XDG_CURRENT_DESKTOP");
    if (desktop.empty())
        desktop = variable("DESKTOP_SESSION");
    const std::string session = variable("XDG_SESSION_TYPE");
    std::string name = orUnknown(desktop);
    // The session type is added in brackets, as in "Unknown (wayland)" when only that variable is
    // set.
    if (!session.empty())
        name += " (" + session + ")";
    text = Utils::fromUtf8(name);
}

uint64_t CrashHandler::getPhysicalMemoryMB()
{
    return parsePhysicalMemoryMB(readSmallFile("/proc/meminfo"));
}

// Returns 0 when there is no MemTotal line or its value does not start with a number.
uint64_t CrashHandler::parsePhysicalMemoryMB(const std::string& meminfo)
{
    const KeyValues info(meminfo);
    const std::string total = info.get("MemTotal");
    if (total.empty())
        return 0;
    char* end = nullptr;
    // The value carries its unit, as in "16316412 kB"; strtoull stops at the blank. Divided by
    // 1024 that is 15933 with 1020 left over, so the result is 15934.
    const unsigned long long kilobytes = std::strtoull(total.c_str(), &end, 10);
    // Rounded up; a divide first cannot overflow whatever the size.
    return kilobytes / 1024 + (kilobytes % 1024 ? 1 : 0);
}
