/*
 * Reads the mount table, keeps the parsed result and answers which entry holds a path or a device.
 * At the centre is current: under sourceLock it decides whether the kept ReadTable still holds,
 * and otherwise has parse build a new list. read, findMount and findDevice go through it. Lists
 * are handed out as shared pointers to const vectors, so a caller's list stays intact when a later
 * call replaces the kept one. parse, findIn, option and hasFlag work on their arguments alone and
 * need no lock.
 */
#include "Utils/MountTable.h"

#include "Utils/FileUtils.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <fstream>
#include <mutex>
#include <sstream>
#include <system_error>

namespace Utils {

namespace {

// mountinfo writes blanks, tabs, newlines and backslashes as \ooo.
std::string unescape(const std::string& field)
{
    // Takes one field at a time: "My\040Disk" has the octal digits 040, which is 32, a blank, and
    // becomes "My Disk". A backslash without three octal digits after it is copied as it stands.
    std::string out;
    for (size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size()) {
            const std::string digits = field.substr(i + 1, 3);
            if (digits.size() == 3 && digits.find_first_not_of("01234567") == std::string::npos) {
                out += static_cast<char>(std::stoi(digits, nullptr, 8));
                i += 3;
                continue;
            }
        }
        out += field[i];
    }
    return out;
}

const char* const DEFAULT_SOURCE = "/proc/self/mountinfo";

// Guards sourcePath() and readTable(). It is not recursive, so a function that holds it must not
// call current().
std::mutex sourceLock;
std::filesystem::path& sourcePath()
{
    static std::filesystem::path path = DEFAULT_SOURCE;
    return path;
}

// The last table read, kept while its source does not change: the kernel
// says when its table changes (poll() on an open mountinfo reports
// POLLPRI after each mount or unmount); any other file is read again and
// compared. Guarded by sourceLock.
struct ReadTable {
    std::filesystem::path source;
    int fd = -1;
    std::string text;
    std::shared_ptr<const std::vector<MountEntry>> entries;
    bool valid = false;

    // Closes the descriptor as well, so the next look opens the source anew. Lists already handed
    // out live on through their callers' shared pointers.
    void forget()
    {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
        text.clear();
        entries.reset();
        valid = false;
    }

    void take(const std::string& read)
    {
        // A new list each time, never a change to the old one, which callers may still be reading.
        entries = std::make_shared<const std::vector<MountEntry>>(MountTable::parse(read));
        valid = true;
    }
};

ReadTable& readTable()
{
    static ReadTable table;
    return table;
}

bool isKernelTable(const std::filesystem::path& source)
{
    // Decides how current() notices changes: by poll() for a path under /proc/, by comparing the
    // text for any other.
    const std::string& text = source.native();
    return text.rfind("/proc/", 0) == 0;
}

// Whether the kernel's table changed since the last look (or cannot tell).
bool kernelTableChanged(int fd)
{
    // The timeout of 0 makes this a look without waiting. A poll that fails counts as a change, so
    // doubt costs a fresh read rather than a stale table.
    pollfd entry{fd, POLLPRI, 0};
    const int ready = ::poll(&entry, 1, 0);
    return ready != 0 && (ready < 0 || (entry.revents & (POLLPRI | POLLERR | POLLNVAL)) != 0);
}

bool readWhole(int fd, std::string& text)
{
    text.clear();
    // The descriptor stays open between looks and the last read left it at the end, so without
    // going back to the start the text would come out empty.
    if (::lseek(fd, 0, SEEK_SET) != 0)
        return false;
    char buffer[16384];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0)
            return false;
        if (got == 0)
            return true;
        text.append(buffer, size_t(got));
    }
}

bool isPrefixPath(const std::filesystem::path& prefix, const std::filesystem::path& path)
{
    // Compares whole path components, not characters: "/media/usb" is a prefix of "/media/usb/a"
    // but not of "/media/usb2/a", where "usb" meets "usb2".
    auto p = path.begin();
    for (auto q = prefix.begin(); q != prefix.end(); ++q, ++p) {
        if (q->empty())
            continue; // a trailing separator
        if (p == path.end() || *p != *q)
            return false;
    }
    return true;
}

} // namespace

std::vector<MountEntry> MountTable::parse(const std::string& mountinfo)
{
    // Lines that lack a required field are skipped, and the rest of the table is still returned in
    // its order, which findIn relies on.
    std::vector<MountEntry> mounts;
    std::istringstream lines(mountinfo);
    std::string line;
    while (std::getline(lines, line)) {
        // id parent major:minor root mountpoint options [optional...] - fstype source superoptions
        std::istringstream fields(line);
        std::string id, parent, device, root, mountPoint, options;
        if (!(fields >> id >> parent >> device >> root >> mountPoint >> options))
            continue;
        std::string word;
        // The number of optional fields varies, so they are passed over up to the lone "-". If the
        // line ends first, word holds something else and the line is dropped below.
        while (fields >> word && word != "-") {
        }
        MountEntry entry;
        if (word != "-" || !(fields >> entry.fsType >> entry.source))
            continue;
        // May be missing without harm: superOptions then stays empty and the entry is kept.
        fields >> entry.superOptions;
        // Decoded only after the line was split at blanks; decoding first would break a mount
        // point with a blank in its name into two fields.
        entry.mountPoint = unescape(mountPoint);
        entry.root = unescape(root);
        entry.device = device;
        entry.mountOptions = options;
        entry.source = unescape(entry.source);
        mounts.push_back(std::move(entry));
    }
    return mounts;
}

void MountTable::setSourcePath(const std::filesystem::path& path)
{
    std::lock_guard<std::mutex> hold(sourceLock);
    sourcePath() = path.empty() ? std::filesystem::path(DEFAULT_SOURCE) : path;
    // Dropped under the same lock as the path change, so no caller gets the old source's list for
    // the new path.
    readTable().forget();
}

std::vector<MountEntry> MountTable::read()
{
    return *current();
}

std::shared_ptr<const std::vector<MountEntry>> MountTable::current()
{
    // Returned on failure, so callers may dereference the result without a null check.
    static const auto none = std::make_shared<const std::vector<MountEntry>>();
    std::lock_guard<std::mutex> hold(sourceLock);
    ReadTable& table = readTable();
    const std::filesystem::path& source = sourcePath();
    if (table.source != source) {
        table.forget();
        table.source = source;
    }
    if (isKernelTable(source)) {
        // Needs an open descriptor, since poll() reports changes relative to what that descriptor
        // has seen. The look comes before the read, so a mount made during the read is reported at
        // the next call.
        if (table.valid && table.fd >= 0 && !kernelTableChanged(table.fd))
            return table.entries;
        // Open only the first time or after forget(). O_CLOEXEC keeps the long-lived descriptor
        // out of programs the process starts.
        if (table.fd < 0)
            table.fd = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
        std::string text;
        if (table.fd < 0 || !readWhole(table.fd, text)) {
            table.forget();
            return none;
        }
        table.take(text);
        return table.entries;
    }
    std::ifstream in(source);
    if (!in) {
        table.forget();
        return none;
    }
    std::ostringstream text;
    text << in.rdbuf();
    // An unchanged text keeps the old list, which is how callers get the same object again.
    if (!table.valid || text.str() != table.text) {
        table.text = text.str();
        table.take(table.text);
    }
    return table.entries;
}

bool MountTable::findIn(const std::vector<MountEntry>& mounts, const std::filesystem::path& path,
                        MountEntry& out)
{
    // Every match is a prefix of the same path, so the longer one lies deeper: for "/media/usb/a",
    // "/media/usb" (10) beats "/" (1).
    const MountEntry* best = nullptr;
    size_t bestLength = 0;
    for (const auto& entry : mounts) {
        const size_t length = entry.mountPoint.native().size();
        // Later entries are mounted over earlier ones at the same point.
        if (isPrefixPath(entry.mountPoint, path) && (!best || length >= bestLength)) {
            best = &entry;
            bestLength = length;
        }
    }
    if (!best)
        return false;
    out = *best;
    return true;
}

bool MountTable::findMount(const std::filesystem::path& path, MountEntry& out)
{
    if (!path.is_absolute())
        return false;
    std::error_code ec;
    // When the path cannot be resolved, its "." and ".." are still removed by text alone, without
    // following links, so a match remains possible.
    auto resolved = resolvePath(path, ec);
    if (ec)
        resolved = path.lexically_normal();
    return findIn(*current(), resolved, out);
}

bool MountTable::findDevice(uint64_t device, MountEntry& out)
{
    {
        // Held for this block only, because current() below takes the same lock and would
        // otherwise deadlock.
        std::lock_guard<std::mutex> hold(sourceLock);
        if (!isKernelTable(sourcePath()))
            return false;
    }
    // Built in the table's own form: major 8 and minor 17 give "8:17". The first entry with that
    // device wins when it is mounted at several places.
    const std::string wanted = std::to_string(major(dev_t(device))) + ":" + std::to_string(minor(dev_t(device)));
    const auto table = current();
    for (const MountEntry& entry : *table) {
        if (entry.device == wanted) {
            out = entry;
            return true;
        }
    }
    return false;
}

bool MountTable::option(const std::string& options, const std::string& name, std::string& value)
{
    // With name "tz", the item "tz=UTC" matches on its first three characters and gives "UTC".
    // Including the "=" keeps "tzone=1" from matching. value is left alone when nothing is found.
    std::istringstream list(options);
    std::string item;
    while (std::getline(list, item, ',')) {
        if (item.compare(0, name.size() + 1, name + "=") == 0) {
            value = item.substr(name.size() + 1);
            return true;
        }
    }
    return false;
}

bool MountTable::hasFlag(const std::string& options, const std::string& flag)
{
    // Compares whole items, so "ro" is not found in "errors=remount-ro".
    std::istringstream list(options);
    std::string item;
    while (std::getline(list, item, ',')) {
        if (item == flag)
            return true;
    }
    return false;
}

} // namespace Utils
