#include "Images/UnreadablePictures.h"

#include "Utils/Exceptions.h"

#include <cstdint>
#include <mutex>
#include <unordered_map>

namespace Images::UnreadablePictures {

namespace {

// Files remembered at most; the one remembered first makes room.
constexpr size_t MAX_UNREADABLE_KEPT = 4096;

struct Unreadable {
    Utils::FileStamp stamp;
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

// A failed read (or a memory shortage, told as the system's ENOMEM) and a
// cancel say nothing of the file's bytes.
bool isFailureOfTheBytes(const Utils::Exceptions::SLException& failure)
{
    return dynamic_cast<const Utils::Exceptions::SystemException*>(&failure) == nullptr &&
           dynamic_cast<const Utils::Exceptions::ActivityException*>(&failure) == nullptr;
}

} // namespace

void remember(const std::filesystem::path& path, const Utils::FileStamp& readStamp,
              const Utils::Exceptions::SLException& failure)
{
    if (!isFailureOfTheBytes(failure))
        return;
    const tstring reason = failure.getMessage();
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
    all.files[path.native()] = Unreadable{readStamp, reason, all.nextOrder++};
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
    Utils::FileStamp stamp;
    const bool there = Utils::getFileStamp(path, stamp);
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
