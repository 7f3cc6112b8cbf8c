#include "Utils/MountTable.h"

#include <fstream>
#include <mutex>
#include <sstream>
#include <system_error>

namespace Utils {

namespace {

// mountinfo writes blanks, tabs, newlines and backslashes as \ooo.
std::string unescape(const std::string& field)
{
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

std::mutex sourceLock;
std::filesystem::path& sourcePath()
{
    static std::filesystem::path path = DEFAULT_SOURCE;
    return path;
}

bool isPrefixPath(const std::filesystem::path& prefix, const std::filesystem::path& path)
{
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
        while (fields >> word && word != "-") {
        }
        MountEntry entry;
        if (word != "-" || !(fields >> entry.fsType >> entry.source))
            continue;
        fields >> entry.superOptions;
        entry.mountPoint = unescape(mountPoint);
        entry.root = unescape(root);
        entry.device = device;
        entry.source = unescape(entry.source);
        mounts.push_back(std::move(entry));
    }
    return mounts;
}

void MountTable::setSourcePath(const std::filesystem::path& path)
{
    std::lock_guard<std::mutex> hold(sourceLock);
    sourcePath() = path.empty() ? std::filesystem::path(DEFAULT_SOURCE) : path;
}

std::vector<MountEntry> MountTable::read()
{
    std::filesystem::path source;
    {
        std::lock_guard<std::mutex> hold(sourceLock);
        source = sourcePath();
    }
    std::ifstream in(source);
    if (!in)
        return {};
    std::ostringstream text;
    text << in.rdbuf();
    return parse(text.str());
}

bool MountTable::findIn(const std::vector<MountEntry>& mounts, const std::filesystem::path& path,
                        MountEntry& out)
{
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
    auto resolved = std::filesystem::weakly_canonical(path, ec);
    if (ec)
        resolved = path.lexically_normal();
    return findIn(read(), resolved, out);
}

bool MountTable::option(const std::string& options, const std::string& name, std::string& value)
{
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

} // namespace Utils
