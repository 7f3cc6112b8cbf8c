#include "Images/UnreadablePictures.h"

#include <sys/stat.h>

#include <cstdint>
#include <mutex>
#include <unordered_map>

namespace Images::UnreadablePictures {

namespace {

// Files remembered at most; the one remembered first makes room.
constexpr size_t MAX_UNREADABLE_KEPT = 4096;

struct FileStamp {
    int64_t size = -1;
    int64_t modified = 0; // nanoseconds
    int64_t changed = 0;
    bool operator==(const FileStamp&) const = default;
};

struct Unreadable {
    FileStamp stamp;
    tstring reason;
    uint64_t order = 0;
};

struct KnownUnreadable {
    std::mutex lock;
    std::unordered_map<std::string, Unreadable> files;
    uint64_t nextOrder = 0;
};

KnownUnreadable& unreadableFiles()
{
    static auto* files = new KnownUnreadable;
    return *files;
}

bool stampOf(const std::filesystem::path& path, FileStamp& stamp)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    stamp.size = int64_t(st.st_size);
    stamp.modified = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    stamp.changed = int64_t(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    return true;
}

} // namespace

void remember(const std::filesystem::path& path, const tstring& reason)
{
    FileStamp stamp;
    if (!stampOf(path, stamp))
        return; // gone: nothing to remember it by
    KnownUnreadable& all = unreadableFiles();
    std::lock_guard guard(all.lock);
    auto found = all.files.find(path.native());
    if (found == all.files.end() && all.files.size() >= MAX_UNREADABLE_KEPT) {
        auto first = all.files.begin();
        for (auto it = all.files.begin(); it != all.files.end(); ++it)
            if (it->second.order < first->second.order)
                first = it;
        all.files.erase(first);
    }
    all.files[path.native()] = Unreadable{stamp, reason, all.nextOrder++};
}

bool isKnown(const std::filesystem::path& path, tstring* reason)
{
    KnownUnreadable& all = unreadableFiles();
    {
        std::lock_guard guard(all.lock);
        if (all.files.empty() || all.files.count(path.native()) == 0)
            return false;
    }
    // The disk is asked without the lock.
    FileStamp stamp;
    const bool there = stampOf(path, stamp);
    std::lock_guard guard(all.lock);
    const auto found = all.files.find(path.native());
    if (found == all.files.end())
        return false;
    if (!there || !(found->second.stamp == stamp)) {
        all.files.erase(found);
        return false;
    }
    if (reason)
        *reason = found->second.reason;
    return true;
}

} // namespace Images::UnreadablePictures
