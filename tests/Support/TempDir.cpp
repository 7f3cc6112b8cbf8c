/*
 * Makes uniquely named folders for tests and cleans them up by two routes that share one locked
 * list of live folders. The constructor enters its folder in the list; the destructor strikes it
 * out and deletes it, while the sweep deletes what the list still holds for a process whose
 * destructors don't run. The rest are helpers for writing, reading and finding test files and for
 * masking the random folder names in text.
 */
#include "Support/TempDir.h"

#include "Support/TestPaths.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <unistd.h>
#include <utility>
#include <vector>

namespace Testing {

namespace {

// The folders made and not yet removed, for a process that ends without
// running destructors. Each keeps the process that made it: a forked child
// never removes its parent's folders.
struct LiveFolders {
    std::mutex lock;
    std::vector<std::pair<std::filesystem::path, pid_t>> paths;
};

LiveFolders& liveFolders()
{
    // Allocated and not deleted, so the list and its mutex stay usable in exit handlers, whatever
    // order statics are destroyed in.
    static auto* live = new LiveFolders;
    return *live;
}

void removeFolder(const std::filesystem::path& path)
{
    // Errors go into ec instead of being thrown, because this runs in a destructor and at exit.
    std::error_code ec;
    // Tests may leave read-only folders behind; make them writable first.
    for (auto it = std::filesystem::recursive_directory_iterator(path, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        // The rights are added before increment descends into the folder. Links are left out,
        // since permissions follows them and would change a target outside the tree.
        if (it->is_directory(ec) && !it->is_symlink(ec))
            std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, ec);
    }
    std::filesystem::permissions(path, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(path, ec);
}

} // namespace

TempDir::TempDir()
{
    // mkdtemp overwrites the six X in place, so afterwards this string is the folder's real name.
    std::string pattern = (std::filesystem::temp_directory_path() / "orvanel-test-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed for " + pattern);
    _path = pattern;
    auto& live = liveFolders();
    std::lock_guard guard(live.lock);
    live.paths.emplace_back(_path, ::getpid());
}

TempDir::~TempDir()
{
    {
        // The inner block frees the lock before the slower deletion starts.
        auto& live = liveFolders();
        std::lock_guard guard(live.lock);
        std::erase_if(live.paths, [this](const auto& entry) { return entry.first == _path; });
    }
    removeFolder(_path);
}

void removeLiveTempDirs()
{
    auto& live = liveFolders();
    std::lock_guard guard(live.lock);
    const pid_t self = ::getpid();
    for (const auto& [path, maker] : live.paths) {
        // After a fork the child's copy of the list still names the parent's folders; their pid
        // differs, so they are only forgotten by the clear below.
        if (maker == self)
            removeFolder(path);
    }
    live.paths.clear();
}

std::filesystem::path TempDir::writeFile(const std::filesystem::path& rel,
                                         const std::string& bytes) const
{
    // `rel` must be relative: an absolute path would replace _path in the join.
    const auto full = _path / rel;
    std::filesystem::create_directories(full.parent_path());
    std::ofstream out(full, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + full.string());
    return full;
}

namespace {

// One body for narrow and wide text. "/tmp/orvanel-test-Ab3xYz/a" becomes "/tmp/<test folder>/a";
// `from` marks the end of what has been copied or replaced so far.
template <typename Text>
Text withoutRandomNames(const Text& text)
{
    static const std::string prefix = "orvanel-test-";
    constexpr size_t RANDOM_LETTERS = 6; // mkdtemp's XXXXXX
    const Text wanted(prefix.begin(), prefix.end());
    const std::string placeholder = "<test folder>";
    const auto isRandomLetter = [](auto c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    };
    Text out;
    size_t from = 0;
    for (size_t at = text.find(wanted); at != Text::npos; at = text.find(wanted, from)) {
        const size_t end = at + wanted.size() + RANDOM_LETTERS;
        // The length is tested first so that the iterators stay within the text. On a mismatch, as
        // in "orvanel-test-12", the prefix is copied unchanged and the search goes on behind it,
        // so the loop always advances.
        if (end > text.size() ||
            !std::all_of(text.begin() + std::ptrdiff_t(at + wanted.size()), text.begin() + std::ptrdiff_t(end),
                         isRandomLetter)) {
            out.append(text, from, at + wanted.size() - from);
            from = at + wanted.size();
            continue;
        }
        out.append(text, from, at - from);
        out.append(placeholder.begin(), placeholder.end());
        from = end;
    }
    out.append(text, from, Text::npos);
    return out;
}

} // namespace

std::string withoutTestFolderNames(const std::string& text) { return withoutRandomNames(text); }

std::wstring withoutTestFolderNames(const std::wstring& text) { return withoutRandomNames(text); }

std::string readWholeFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path.string());
    std::ostringstream ss;
    // An empty file sets only the failbit of ss, and the result is an empty string.
    ss << in.rdbuf();
    return ss.str();
}

std::filesystem::path sampleDataDir()
{
    std::filesystem::path dir = testDataDir();
    std::error_code ec;
    if (!std::filesystem::is_directory(dir / "photos", ec))
        return {};
    return std::filesystem::canonical(dir, ec);
}

} // namespace Testing
