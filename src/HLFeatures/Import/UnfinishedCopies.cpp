#include "HLFeatures/Import/UnfinishedCopies.h"

#include "Utils/Buffer.h"
#include "Utils/FileUtils.h"
#include "Utils/Logging.h"
#include "Utils/Preferences.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>
#include <unistd.h>

namespace Import::UnfinishedCopies {

namespace fs = std::filesystem;

namespace {

const wchar_t* const UNFINISHED_COPIES = L"Unfinished Copies";

struct CopyingFolder {
    pid_t writer = 0;
    fs::path folder;
    bool madeByRun = false;
};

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
    const std::string text(reinterpret_cast<const char*>(stored.data()), stored.length());
    size_t at = 0;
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
        const std::string pid = text.substr(at, pidEnd - at);
        const std::string folder = text.substr(pidEnd + 1, folderEnd - pidEnd - 1);
        const bool made = text.compare(folderEnd + 1, madeEnd - folderEnd - 1, "1") == 0;
        at = madeEnd + 1;
        if (pid.empty() || pid.size() > 10 || pid.find_first_not_of("0123456789") != std::string::npos ||
            folder.empty())
            continue;
        const long long value = std::stoll(pid);
        if (value > 0 && value <= INT32_MAX)
            entries.push_back({pid_t(value), fs::path(folder), made});
    }
    return entries;
}

void writeEntries(const std::vector<CopyingFolder>& entries)
{
    std::string text;
    for (const CopyingFolder& entry : entries) {
        text += std::to_string(entry.writer);
        text += '\0';
        text += entry.folder.native();
        text += '\0';
        text += entry.madeByRun ? '1' : '0';
        text += '\0';
    }
    Utils::Buffer value(text.size());
    if (!text.empty())
        std::memcpy(value.data(), text.data(), text.size());
    importPreferences().putByteArray(UNFINISHED_COPIES, value);
}

} // namespace

void note(const fs::path& folder, bool madeByRun, pid_t writer)
{
    if (writer == 0)
        writer = ::getpid();
    std::vector<CopyingFolder> entries = readEntries();
    for (const CopyingFolder& entry : entries) {
        if (entry.writer == writer && entry.folder == folder)
            return;
    }
    entries.push_back({writer, folder, madeByRun});
    writeEntries(entries);
}

void forget(const std::vector<fs::path>& folders)
{
    if (folders.empty())
        return;
    const pid_t self = ::getpid();
    std::vector<CopyingFolder> entries = readEntries();
    const size_t before = entries.size();
    std::erase_if(entries, [&](const CopyingFolder& entry) {
        return entry.writer == self && std::find(folders.begin(), folders.end(), entry.folder) != folders.end();
    });
    if (entries.size() != before)
        writeEntries(entries);
}

int removeLeftovers()
{
    static const auto category = Logging::getCategory("UnfinishedCopies::removeLeftovers");
    std::vector<CopyingFolder> entries = readEntries();
    if (entries.empty())
        return 0;
    // Called while this process copies nothing: an entry of its own id is
    // an earlier process's that had the same id.
    const pid_t self = ::getpid();
    int removed = 0;
    std::vector<CopyingFolder> kept;
    for (const CopyingFolder& entry : entries) {
        if (entry.writer != self && Utils::processIsRunning(entry.writer)) {
            kept.push_back(entry);
            continue;
        }
        const int here = Utils::removeLeftoverTemporaryFiles(entry.folder);
        if (here > 0)
            Logging::info(category, L"Removed %d partial copies in \"%s\"", here, Utils::pathToText(entry.folder));
        removed += here;
        // Made for copies and left with none: the next run makes it anew
        // under its own name. A folder holding anything stays.
        if (entry.madeByRun && ::rmdir(entry.folder.c_str()) == 0)
            Logging::info(category, L"Removed the empty folder \"%s\"", Utils::pathToText(entry.folder));
    }
    if (kept.size() != entries.size())
        writeEntries(kept);
    return removed;
}

} // namespace Import::UnfinishedCopies
