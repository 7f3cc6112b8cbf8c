/*
 * Keeps a persistent list of the folders that copy runs write into, and uses it to delete the
 * partial files of writers that have ended. note(), forget() and removeLeftovers() each read the
 * whole list from the preferences, change it in memory and store it whole; nothing is held between
 * calls. An entry is identified by its writer's text form together with its folder. A run notes a
 * folder before its first temporary file and forgets it once those files are gone, so the entries
 * that removeLeftovers() finds for ended writers come from runs that never got to forget().
 */
#include "HLFeatures/Import/UnfinishedCopies.h"

#include "Utils/Buffer.h"
#include "Utils/FileDescriptor.h"
#include "Utils/FileUtils.h"
#include "Utils/Logging.h"
#include "Utils/Preferences.h"

#include <algorithm>
#include <fstream>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Import::UnfinishedCopies {

namespace fs = std::filesystem;

namespace {

const wchar_t* const UNFINISHED_COPIES = L"Unfinished Copies";

struct CopyingFolder {
    Writer writer;
    fs::path folder;
    bool madeByRun = false;
};

// A file that cannot be opened gives an empty string, as getline then leaves the line empty.
std::string firstLineOf(const char* path)
{
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

// "<pid>" as earlier versions stored it, or "<pid>/<host>/<boot>/<pid
// namespace>": none of the three holds a "/".
std::string writerText(const Writer& writer)
{
    // One filled part is enough to write all three, so the field count stays four: pid 812 on host
    // "box" with the rest empty becomes "812/box//".
    std::string text = std::to_string(writer.pid);
    if (!writer.host.empty() || !writer.boot.empty() || !writer.pidNamespace.empty())
        text += '/' + writer.host + '/' + writer.boot + '/' + writer.pidNamespace;
    return text;
}

// Splits at every "/" and keeps empty pieces, so "812" gives one part and "812/box//" four; any
// other count is refused. The writer passed in is changed only when the answer is true.
bool parseWriter(const std::string& text, Writer& writer)
{
    std::vector<std::string> parts;
    for (size_t at = 0;;) {
        const size_t slash = text.find('/', at);
        parts.push_back(text.substr(at, slash == std::string::npos ? std::string::npos : slash - at));
        if (slash == std::string::npos)
            break;
        at = slash + 1;
    }
    const std::string& pid = parts[0];
    // At most ten digits get through, so stoll cannot overflow (9999999999 fits a long long); the
    // range check after it then refuses what is above 2147483647.
    if ((parts.size() != 1 && parts.size() != 4) || pid.empty() || pid.size() > 10 ||
        pid.find_first_not_of("0123456789") != std::string::npos)
        return false;
    const long long value = std::stoll(pid);
    if (value <= 0 || value > INT32_MAX)
        return false;
    // Starting from an empty Writer leaves the three place fields empty for a bare pid, which is
    // how writerIsGone() tells such an entry.
    writer = Writer();
    writer.pid = pid_t(value);
    if (parts.size() == 4) {
        writer.host = parts[1];
        writer.boot = parts[2];
        writer.pidNamespace = parts[3];
    }
    return true;
}

// Whether the entry's writer is known to be gone.
bool writerIsGone(const Writer& writer, const Writer& self)
{
    // Stored by an earlier version: judged on this machine, as then.
    const bool placed = !writer.host.empty() || !writer.boot.empty() || !writer.pidNamespace.empty();
    // The order matters: a different boot proves an end only on the same machine, and a pid can be
    // compared only within the same namespace.
    if (placed && writer.host != self.host)
        return false;
    if (placed && writer.boot != self.boot)
        return true;
    if (placed && writer.pidNamespace != self.pidNamespace)
        return false;
    // Called while this process copies nothing: an entry of its own id is
    // an earlier process's that had the same id.
    return writer.pid == self.pid || !Utils::processIsRunning(writer.pid);
}

// The writer's own partial copies in the folder (".orvanel-<pid>-<n>.tmp",
// ours by their owner); another writer's stay, whatever its state.
int removeWritersCopies(const fs::path& folder, pid_t writer)
{
    // Listing, checking and deleting all go through this one descriptor, so they concern the same
    // folder even if its path is renamed meanwhile. A folder that cannot be opened counts as zero
    // files.
    Utils::FileDescriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    std::vector<std::string> names;
    if (!dir || !Utils::listFolderNames(dir.get(), names))
        return 0;
    // The closing "-" keeps writer 12 from matching ".orvanel-123-1.tmp".
    const std::string prefix = ".orvanel-" + std::to_string(writer) + "-";
    int removed = 0;
    for (const std::string& name : names) {
        if (name.rfind(prefix, 0) != 0 || !Utils::isTemporaryFileName(name))
            continue;
        struct stat st {};
        // A symbolic link is judged as itself, not by its target, so it is no regular file and
        // stays.
        if (::fstatat(dir.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) ||
            st.st_uid != ::geteuid())
            continue;
        if (::unlinkat(dir.get(), name.c_str(), 0) == 0)
            ++removed;
    }
    return removed;
}

Preferences importPreferences()
{
    return Preferences(L"/Import");
}

// Stored as "<pid>\0<folder>\0<made: 0 or 1>\0" for each entry: a
// folder's name may hold any byte but NUL.
std::vector<CopyingFolder> readEntries()
{
    std::vector<CopyingFolder> entries;
    Utils::Buffer stored;
    if (!importPreferences().getByteArray(UNFINISHED_COPIES, stored))
        return entries;
    // Built with an explicit length, because the text holds NUL bytes that would otherwise end it
    // early.
    const std::string text(reinterpret_cast<const char*>(stored.data()), stored.length());
    size_t at = 0;
    // For "812\0/a\0" followed by "1\0", the NULs are found at 3, 6 and 8 and the next entry
    // starts at 9. A tail lacking one of its three NULs ends the reading, and the entries before
    // it are kept.
    while (at < text.size()) {
        const size_t pidEnd = text.find('\0', at);
        if (pidEnd == std::string::npos)
            break;
        const size_t folderEnd = text.find('\0', pidEnd + 1);
        if (folderEnd == std::string::npos)
            break;
        const size_t madeEnd = text.find('\0', folderEnd + 1);
        if (madeEnd == std::string::npos)
            break;
        const std::string writerField = text.substr(at, pidEnd - at);
        const std::string folder = text.substr(pidEnd + 1, folderEnd - pidEnd - 1);
        const bool made = text.compare(folderEnd + 1, madeEnd - folderEnd - 1, "1") == 0;
        // Moved on before the entry is judged, so one with an empty folder or unreadable writer is
        // skipped alone; it disappears from the store at the next writeEntries().
        at = madeEnd + 1;
        Writer writer;
        if (!folder.empty() && parseWriter(writerField, writer))
            entries.push_back({writer, fs::path(folder), made});
    }
    return entries;
}

void writeEntries(const std::vector<CopyingFolder>& entries)
{
    std::string text;
    for (const CopyingFolder& entry : entries) {
        text += writerText(entry.writer);
        // Appended as a character: the string literal "\0" would count as empty and add nothing.
        text += '\0';
        text += entry.folder.native();
        text += '\0';
        text += entry.madeByRun ? '1' : '0';
        text += '\0';
    }
    Utils::Buffer value(text.size());
    // An empty list is stored as an empty value; memcpy wants valid pointers even for zero bytes,
    // so it is skipped then.
    if (!text.empty())
        std::memcpy(value.data(), text.data(), text.size());
    importPreferences().putByteArray(UNFINISHED_COPIES, value);
}

} // namespace

Writer thisWriter()
{
    Writer self;
    self.pid = ::getpid();
    // Zeroed, and offered to gethostname one byte short, so that a name cut to fit still ends in a
    // NUL.
    char host[256] = {};
    if (::gethostname(host, sizeof host - 1) == 0)
        self.host = host;
    self.boot = firstLineOf("/proc/sys/kernel/random/boot_id");
    // "pid:[4026531836]": the namespace's number.
    std::error_code error;
    const std::string link = fs::read_symlink("/proc/self/ns/pid", error).string();
    const size_t open = link.find('['), close = link.find(']');
    // In "pid:[4026531836]" the brackets are at 4 and 15, so ten characters are taken from 5. If
    // the link cannot be read, the namespace stays empty.
    if (!error && open != std::string::npos && close != std::string::npos && close > open)
        self.pidNamespace = link.substr(open + 1, close - open - 1);
    // "/" separates the fields in writerText(); one inside a part would make five parts, and
    // parseWriter() would refuse the entry.
    for (std::string* part : {&self.host, &self.boot, &self.pidNamespace})
        std::erase(*part, '/');
    return self;
}

void note(const fs::path& folder, bool madeByRun, const Writer& writer)
{
    std::vector<CopyingFolder> entries = readEntries();
    for (const CopyingFolder& entry : entries) {
        // A folder noted twice by one writer keeps its first entry, and with it the first
        // madeByRun.
        if (writerText(entry.writer) == writerText(writer) && entry.folder == folder)
            return;
    }
    entries.push_back({writer, folder, madeByRun});
    writeEntries(entries);
}

// Zero stands for this process; another pid is taken to run in this process's host, boot and
// namespace.
void note(const fs::path& folder, bool madeByRun, pid_t writer)
{
    Writer self = thisWriter();
    if (writer != 0)
        self.pid = writer;
    note(folder, madeByRun, self);
}

void forget(const std::vector<fs::path>& folders)
{
    if (folders.empty())
        return;
    // Compared as whole text, so an entry with the same pid but another host, boot or namespace
    // stays.
    const std::string self = writerText(thisWriter());
    std::vector<CopyingFolder> entries = readEntries();
    const size_t before = entries.size();
    std::erase_if(entries, [&](const CopyingFolder& entry) {
        return writerText(entry.writer) == self &&
               std::find(folders.begin(), folders.end(), entry.folder) != folders.end();
    });
    if (entries.size() != before)
        writeEntries(entries);
}

// Must run while this process has no copies under way, since entries under its own pid count as
// left over. The entry of a writer that is gone is dropped whether or not its folder could be
// opened.
int removeLeftovers()
{
    static const auto category = Logging::getCategory("UnfinishedCopies::removeLeftovers");
    std::vector<CopyingFolder> entries = readEntries();
    if (entries.empty())
        return 0;
    const Writer self = thisWriter();
    int removed = 0;
    std::vector<CopyingFolder> kept;
    for (const CopyingFolder& entry : entries) {
        if (!writerIsGone(entry.writer, self)) {
            kept.push_back(entry);
            continue;
        }
        const int here = removeWritersCopies(entry.folder, entry.writer.pid);
        if (here > 0)
            Logging::info(category, L"Removed %d partial copies in \"%s\"", here, Utils::pathToText(entry.folder));
        removed += here;
        // Made for copies and left with none: the next run makes it anew
        // under its own name. A folder holding anything stays.
        if (entry.madeByRun && ::rmdir(entry.folder.c_str()) == 0)
            Logging::info(category, L"Removed the empty folder \"%s\"", Utils::pathToText(entry.folder));
    }
    // Entries are only ever left out of the kept list, so equal sizes mean nothing changed and the
    // store need not be written.
    if (kept.size() != entries.size())
        writeEntries(kept);
    return removed;
}

} // namespace Import::UnfinishedCopies
