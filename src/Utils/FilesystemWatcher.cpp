#include "Utils/FilesystemWatcher.h"

#include "Platform/Watcher/DirectoryNotifier.h"
#include "Utils/Exceptions.h"
#include "Utils/FileUtils.h"
#include "Utils/Logging.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <set>
#include <sys/stat.h>

namespace Utils {

namespace {

using Synchronize::Event;

// A folder is compared once it has been quiet this long...
constexpr int SETTLE_QUIET_MS = 200;
// ...or this long after its burst of changes began.
constexpr int SETTLE_LIMIT_MS = 3000;
// A folder that is not watched (missing, moved away) is looked for this often.
constexpr int RETRY_MS = 1000;

void logError(const char* category, const tstring& text)
{
    Logging::error(Logging::getCategory(category), L"%s", text);
}

void logWarning(const char* category, const tstring& text)
{
    Logging::warn(Logging::getCategory(category), L"%s", text);
}

} // namespace

FilesystemWatcher::FilesystemWatcher()
    : ActiveObject(PRIORITY_NORMAL), _notifier(std::make_unique<Platform::Watcher::DirectoryNotifier>())
{
    int err = 0;
    if (!_notifier->isValid(err)) {
        tstring text;
        getErrnoText(static_cast<uint32_t>(err), text);
        logError("FilesystemWatcher::FilesystemWatcher",
                 formatted(L"inotify_init1() failed: %s; no file is watched", text));
    }
    _requestsDone.set();
    resume();
}

FilesystemWatcher::~FilesystemWatcher()
{
    stop();
    for (const auto& [handle, dirs] : _handle2directories)
        _notifier->removeFolder(handle);
}

void FilesystemWatcher::watchFile(const std::filesystem::path& path)
{
    Synchronize::Locker lock(*this);
    _requests.push_back({WATCH, path});
    _requestsDone.reset();
    _requestEvent.set();
}

void FilesystemWatcher::unwatchFile(const std::filesystem::path& path)
{
    Synchronize::Locker lock(*this);
    _requests.push_back({UNWATCH, path});
    _requestsDone.reset();
    _requestEvent.set();
}

void FilesystemWatcher::addObserver(FilesystemObserver* observer)
{
    Synchronize::Locker lock(*this);
    _observers.push_back(observer);
}

void FilesystemWatcher::removeObserver(FilesystemObserver* observer)
{
    Synchronize::Locker lock(*this);
    auto i = std::find(_observers.begin(), _observers.end(), observer);
    SL_ASSERT(i != _observers.end());
    _observers.erase(i);
}

bool FilesystemWatcher::waitUntilRequestsDone(int timeoutMs)
{
    return _requestsDone.wait(timeoutMs);
}

FilesystemWatcher::Snapshot FilesystemWatcher::takeSnapshot(const std::filesystem::path& path)
{
    Snapshot snapshot;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return snapshot;
    snapshot.exists = true;
    snapshot.size = static_cast<int64_t>(st.st_size);
    snapshot.modifiedTime = static_cast<int64_t>(st.st_mtim.tv_sec);
    snapshot.modifiedTimeNs = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    return snapshot;
}

void FilesystemWatcher::run()
{
    for (;;) {
        int ret;
        try {
            ret = Event::waitAny({&getStopEvent(), &getMessageEvent(), &_requestEvent},
                                 hasUnwatchedDirectories() ? RETRY_MS : Event::INFINITE_WAIT,
                                 {_notifier->fd()});
        } catch (const Exceptions::SystemException& e) {
            // Watching ends; requests are still taken but never carried out.
            Logging::logException(Logging::getCategory("FilesystemWatcher::run"), e,
                                  L"Waiting for changes failed");
            return;
        }
        switch (ret) {
        case Event::WAIT_TIMEOUT:
            retryUnwatchedDirectories();
            break;
        case 0:
            return;
        case 1:
            // The watcher takes no mailbox messages.
            SL_ASSERT(false);
            break;
        case 2:
            processRequests();
            break;
        case 3:
            handleActivity();
            break;
        default:
            SL_ASSERT(ret >= 0 && ret <= 3);
        }
    }
}

void FilesystemWatcher::processRequests()
{
    Synchronize::Locker lock(*this);
    while (!_requests.empty()) {
        const Request request = _requests.front();
        _requests.pop_front();
        const std::filesystem::path key = normalizePath(request.path);
        auto i = _watchList.find(key);
        if (request.kind == WATCH) {
            if (i != _watchList.end()) {
                ++i->second->referenceCount;
                continue;
            }
            auto entry = std::make_unique<WatchedEntry>();
            entry->path = request.path;
            entry->snapshot = takeSnapshot(request.path);
            WatchedEntry* raw = entry.get();
            _watchList.emplace(key, std::move(entry));
            startWatchingFile(raw, key);
            continue;
        }
        if (i == _watchList.end()) {
            logWarning("FilesystemWatcher::processRequests",
                       formatted(L"unwatchFile(\"%s\"): the file is not watched", Utils::pathToText(request.path)));
            continue;
        }
        if (i->second->referenceCount > 1) {
            --i->second->referenceCount;
            continue;
        }
        stopWatchingFile(i->second.get(), key);
        _watchList.erase(i);
    }
    _requestsDone.set();
}

void FilesystemWatcher::startWatchingFile(WatchedEntry* entry, const std::filesystem::path& key)
{
    const std::filesystem::path dirKey = key.parent_path();
    auto i = _watchedDirectories.find(dirKey);
    if (i == _watchedDirectories.end()) {
        auto dir = std::make_unique<WatchedDirectory>();
        dir->path = entry->path.parent_path();
        i = _watchedDirectories.emplace(dirKey, std::move(dir)).first;
    }
    WatchedDirectory& dir = *i->second;
    // A folder that could not be watched (or vanished) is tried again.
    if (dir.handle < 0)
        openDirectoryHandle(dir);
    dir.watchedEntries.push_back(entry);
}

bool FilesystemWatcher::openDirectoryHandle(WatchedDirectory& dir)
{
    int err = 0;
    const int handle = _notifier->addFolder(dir.path.native(), err);
    if (handle < 0) {
        if (dir.failureLogged)
            return false;
        dir.failureLogged = true;
        tstring text;
        getErrnoText(static_cast<uint32_t>(err), text);
        logError("FilesystemWatcher::startWatchingFile",
                 err == ENOSPC ? formatted(L"The folder \"%s\" is not watched: the system's limit of "
                                           L"watched folders is reached (fs.inotify.max_user_watches)",
                                           pathToText(dir.path))
                               : formatted(L"The folder \"%s\" is not watched yet: %s", pathToText(dir.path),
                                           text));
        return false;
    }
    dir.handle = handle;
    dir.failureLogged = false;
    _handle2directories[handle].push_back(&dir);
    return true;
}

void FilesystemWatcher::closeDirectoryHandle(WatchedDirectory& dir)
{
    if (dir.handle < 0)
        return;
    auto i = _handle2directories.find(dir.handle);
    if (i != _handle2directories.end()) {
        auto& sharing = i->second;
        sharing.erase(std::remove(sharing.begin(), sharing.end(), &dir), sharing.end());
        // The system's watch serves every path of the folder: it goes with the last.
        if (sharing.empty()) {
            _notifier->removeFolder(dir.handle);
            _handle2directories.erase(i);
        }
    }
    dir.handle = -1;
}

bool FilesystemWatcher::hasUnwatchedDirectories() const
{
    return std::any_of(_watchedDirectories.begin(), _watchedDirectories.end(),
                       [](const auto& item) { return item.second->handle < 0; });
}

void FilesystemWatcher::retryUnwatchedDirectories()
{
    std::vector<WatchedDirectory*> back;
    for (auto& [key, dir] : _watchedDirectories) {
        if (dir->handle < 0 && openDirectoryHandle(*dir))
            back.push_back(dir.get());
    }
    for (WatchedDirectory* dir : back)
        onDirectoryChanged(*dir);
}

void FilesystemWatcher::stopWatchingFile(WatchedEntry* entry, const std::filesystem::path& key)
{
    auto i = _watchedDirectories.find(key.parent_path());
    SL_ASSERT(i != _watchedDirectories.end());
    WatchedDirectory& dir = *i->second;
    auto j = std::find(dir.watchedEntries.begin(), dir.watchedEntries.end(), entry);
    SL_ASSERT(j != dir.watchedEntries.end());
    dir.watchedEntries.erase(j);
    if (!dir.watchedEntries.empty())
        return;
    closeDirectoryHandle(dir);
    _watchedDirectories.erase(i);
}

void FilesystemWatcher::handleActivity()
{
    std::set<int> active, gone;
    bool overflow = false;
    _notifier->readActivity(active, overflow, gone);

    // Settle: wait until no notice came for a while, or the limit passed.
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        const int ret = Event::waitAny({&getStopEvent()}, SETTLE_QUIET_MS, {_notifier->fd()});
        if (ret == 0)
            return;
        if (ret == Event::WAIT_TIMEOUT)
            break;
        _notifier->readActivity(active, overflow, gone);
        if (std::chrono::steady_clock::now() - start >= std::chrono::milliseconds(SETTLE_LIMIT_MS))
            break;
    }

    std::vector<WatchedDirectory*> changed;
    for (const auto& [handle, dirs] : _handle2directories) {
        if (overflow || active.count(handle))
            changed.insert(changed.end(), dirs.begin(), dirs.end());
    }
    for (int handle : gone) {
        auto i = _handle2directories.find(handle);
        if (i == _handle2directories.end())
            continue;
        const std::vector<WatchedDirectory*> dirs = i->second;
        for (WatchedDirectory* dir : dirs) {
            logWarning("FilesystemWatcher::handleActivity",
                       formatted(L"The folder \"%s\" was removed or moved; it is watched again when it "
                                 L"is back",
                                 pathToText(dir->path)));
            closeDirectoryHandle(*dir);
        }
    }
    // A folder that went away is compared too: its files are missing now,
    // so that their return is a change.
    for (WatchedDirectory* dir : changed)
        onDirectoryChanged(*dir);
}

void FilesystemWatcher::onDirectoryChanged(WatchedDirectory& dir)
{
    for (WatchedEntry* entry : dir.watchedEntries) {
        const Snapshot now = takeSnapshot(entry->path);
        const bool changed = !(now == entry->snapshot);
        entry->snapshot = now;
        if (!changed || !now.exists)
            continue;
        Synchronize::Locker lock(*this);
        // An observer may add or remove observers while it is told.
        const std::vector<FilesystemObserver*> observers = _observers;
        for (FilesystemObserver* observer : observers) {
            if (std::find(_observers.begin(), _observers.end(), observer) != _observers.end())
                observer->onFileChanged(entry->path, now.size, now.modifiedTime);
        }
    }
}

} // namespace Utils
