/*
 * Waits in one loop for a stop, a queued request or a notice from the notifier, and turns notices
 * into observer calls by comparing file snapshots. Public calls append to the request list under
 * the lock; processRequests applies them to the maps on the watcher thread, so callers do not
 * touch those maps. A notice goes to handleActivity, which gathers more until things settle, looks
 * up paths that may have moved and ends in onDirectoryChanged. One system handle can serve several
 * folders and lie on the way to others, so _handle2directories and _ancestorUses together decide
 * when it is given back.
 */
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
    // The text goes in as an argument, so that a "%" in a path is not read as a format sign.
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
    // No request is queued yet, so a wait made before the first watchFile returns at once.
    _requestsDone.set();
    resume();
}

FilesystemWatcher::~FilesystemWatcher()
{
    // The thread has to end first: run() changes the maps that are read below.
    stop();
    for (const auto& [handle, dirs] : _handle2directories)
        _notifier->removeFolder(handle);
    // A handle found in both maps was already removed by the loop above.
    for (const auto& [handle, uses] : _ancestorUses) {
        if (_handle2directories.count(handle) == 0)
            _notifier->removeFolder(handle);
    }
}

void FilesystemWatcher::watchFile(const std::filesystem::path& path)
{
    Synchronize::Locker lock(*this);
    _requests.push_back({WATCH, path});
    // Reset under the lock that processRequests holds while it empties the list and sets the
    // event, so the event cannot be set while a request is still queued.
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
    // Observers are called under this lock, so once another thread returns from here, no call made
    // through this registration is still running.
    Synchronize::Locker lock(*this);
    auto i = std::find(_observers.begin(), _observers.end(), observer);
    SL_ASSERT(i != _observers.end());
    _observers.erase(i);
}

bool FilesystemWatcher::waitUntilRequestsDone(int timeoutMs)
{
    // On the watcher thread itself, as in an observer's call, this would hold up the very thread
    // that carries out the requests and so run into the timeout.
    return _requestsDone.wait(timeoutMs);
}

FilesystemWatcher::Snapshot FilesystemWatcher::takeSnapshot(const std::filesystem::path& path)
{
    Snapshot snapshot;
    struct stat st {};
    // Any failure of stat counts as a missing file; two such snapshots are equal, so a file that
    // stays missing is no change.
    if (::stat(path.c_str(), &st) != 0)
        return snapshot;
    snapshot.exists = true;
    snapshot.size = static_cast<int64_t>(st.st_size);
    snapshot.modifiedTime = static_cast<int64_t>(st.st_mtim.tv_sec);
    // Two writes of the same size within one second differ only in this stamp.
    snapshot.modifiedTimeNs = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    return snapshot;
}

void FilesystemWatcher::run()
{
    for (;;) {
        int ret;
        try {
            // The result is a position: 0 to 2 for the events in their order, 3 for the notifier's
            // descriptor after them. The wait has a time limit only while some folder has no
            // handle.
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
                // The first path and snapshot stay. Watched twice, the count is 2: the first
                // unwatch takes it to 1, the second ends the watch.
                ++i->second->referenceCount;
                continue;
            }
            auto entry = std::make_unique<WatchedEntry>();
            entry->path = request.path;
            // Taken before the folder is watched: a change made between the two still differs from
            // this snapshot and shows at the folder's next comparison.
            entry->snapshot = takeSnapshot(request.path);
            // The map owns the entry and the folder keeps this plain pointer, which stays good
            // because moving the unique_ptr does not move the entry.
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
        // The folder's pointer to the entry has to go before the erase below frees it.
        stopWatchingFile(i->second.get(), key);
        _watchList.erase(i);
    }
    _requestsDone.set();
}

void FilesystemWatcher::startWatchingFile(WatchedEntry* entry, const std::filesystem::path& key)
{
    // Files given as "/a/./b/x" and "/a/b/y" share the folder key "/a/b".
    const std::filesystem::path dirKey = key.parent_path();
    auto i = _watchedDirectories.find(dirKey);
    if (i == _watchedDirectories.end()) {
        auto dir = std::make_unique<WatchedDirectory>();
        dir->path = entry->path.parent_path();
        i = _watchedDirectories.emplace(dirKey, std::move(dir)).first;
        // The way first, so that nothing done to it after the folder was
        // found goes unseen.
        watchAncestors(*i->second);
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
        // One message per run of failures: the retries would otherwise log the same folder again
        // and again. A success clears the flag.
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
    // relookDirectory compares these two numbers to tell whether the path still names the folder
    // being watched.
    struct stat st {};
    const bool found = ::stat(dir.path.c_str(), &st) == 0;
    dir.device = found ? uint64_t(st.st_dev) : 0;
    dir.inode = found ? uint64_t(st.st_ino) : 0;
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
            // Erased first, because releaseHandleIfUnused looks for the handle in this map.
            _handle2directories.erase(i);
            releaseHandleIfUnused(dir.handle);
        }
    }
    dir.handle = -1;
}

void FilesystemWatcher::releaseHandleIfUnused(int handle)
{
    // With files watched in both "/a" and "/a/b", the handle of "/a" can be in both maps; it is
    // removed only when neither needs it.
    if (_handle2directories.count(handle) == 0 && _ancestorUses.count(handle) == 0)
        _notifier->removeFolder(handle);
}

// Only the names on the way are of interest: what is on the way and not
// there yet (a folder still to be made) is watched once a lookup finds it.
// The new watches are taken before the old ones are given up, so that a
// folder on both ways keeps its watch.
void FilesystemWatcher::watchAncestors(WatchedDirectory& dir)
{
    std::vector<std::pair<int, std::string>> ancestors;
    const std::filesystem::path path = dir.path.lexically_normal();
    std::filesystem::path prefix;
    // For "/a/b" the parts are "/", "a" and "b". The first only starts the prefix; then "/" is
    // watched with the name "a", and "/a" with the name "b". A trailing "/" would add an empty
    // part, which is skipped.
    for (const std::filesystem::path& part : path) {
        if (part.empty())
            continue;
        if (prefix.empty()) {
            prefix = part;
            continue;
        }
        int err = 0;
        const int handle = _notifier->addAncestor(prefix.native(), err);
        if (handle < 0)
            break;
        ++_ancestorUses[handle];
        ancestors.emplace_back(handle, part.native());
        prefix /= part;
    }
    releaseAncestors(dir);
    dir.ancestors = std::move(ancestors);
}

void FilesystemWatcher::releaseAncestors(WatchedDirectory& dir)
{
    for (const auto& [handle, name] : dir.ancestors) {
        auto i = _ancestorUses.find(handle);
        // Each folder counts once per step of its way, so the handle goes only when the last such
        // step is given up.
        if (i == _ancestorUses.end() || --i->second > 0)
            continue;
        _ancestorUses.erase(i);
        releaseHandleIfUnused(handle);
    }
    dir.ancestors.clear();
}

void FilesystemWatcher::relookDirectory(WatchedDirectory& dir, bool watchEnded)
{
    // The way is watched before the folder is looked up, so that a change made on it after the
    // lookup still brings a notice.
    watchAncestors(dir);
    struct stat st {};
    if (::stat(dir.path.c_str(), &st) != 0) {
        if (dir.handle < 0)
            return;
        logWarning("FilesystemWatcher::handleActivity",
                   formatted(L"The folder \"%s\" was removed or moved; it is watched again when it is back",
                             pathToText(dir.path)));
        // The handle is now -1, which gives run() its time limit and so leads to the regular
        // retries.
        closeDirectoryHandle(dir);
        return;
    }
    // A deleted folder's number may go to the next folder made: after the
    // system's watch ended, the folder is always watched anew.
    if (!watchEnded && dir.handle >= 0 && uint64_t(st.st_dev) == dir.device &&
        uint64_t(st.st_ino) == dir.inode)
        return;
    // Closed first, since opening overwrites dir.handle and would leave this folder listed under
    // the old one.
    closeDirectoryHandle(dir);
    openDirectoryHandle(dir);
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
        if (dir->handle >= 0)
            continue;
        relookDirectory(*dir, false);
        if (dir->handle >= 0)
            back.push_back(dir.get());
    }
    // Files that came back with their folder gave no notice of their own, so they are compared
    // here.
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
    // dir lives in the map, so its handle and its way are released before the erase destroys it.
    closeDirectoryHandle(dir);
    releaseAncestors(dir);
    _watchedDirectories.erase(i);
}

void FilesystemWatcher::handleActivity()
{
    // The sets merge repeated notices: a hundred writes to one folder lead to one comparison.
    std::set<int> active, gone;
    std::set<std::pair<int, std::string>> entries;
    bool overflow = false;
    _notifier->readActivity(active, overflow, gone, entries);

    // Settle: wait until no notice came for a while, or the limit passed.
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        // Notices 100 ms apart would never leave a quiet gap of 200 ms, so the limit below ends
        // the wait. Only the stop event is listed: a stop drops what was gathered, and requests
        // stay queued until the folders are compared.
        const int ret = Event::waitAny({&getStopEvent()}, SETTLE_QUIET_MS, {_notifier->fd()});
        if (ret == 0)
            return;
        if (ret == Event::WAIT_TIMEOUT)
            break;
        _notifier->readActivity(active, overflow, gone, entries);
        if (std::chrono::steady_clock::now() - start >= std::chrono::milliseconds(SETTLE_LIMIT_MS))
            break;
    }

    // Collected before any folder is looked up again, since that changes the handles the notices
    // refer to.
    std::set<WatchedDirectory*> changed;
    for (const auto& [handle, dirs] : _handle2directories) {
        // After an overflow the notices are incomplete, so each folder with a handle counts as
        // changed.
        if (overflow || active.count(handle))
            changed.insert(dirs.begin(), dirs.end());
    }
    // A folder whose path may name another folder now: it moved or went, or
    // something on its way did.
    const auto wayChanged = [&](const WatchedDirectory& dir) {
        if (overflow || (dir.handle >= 0 && gone.count(dir.handle)))
            return true;
        // For "/a/b", replacing "b" matches the step made of the handle of "/a" and the name "b";
        // another name changing in "/a" does not match.
        return std::any_of(dir.ancestors.begin(), dir.ancestors.end(), [&](const auto& step) {
            return gone.count(step.first) || entries.count(step);
        });
    };
    std::vector<WatchedDirectory*> relook;
    for (auto& [key, dir] : _watchedDirectories) {
        if (wayChanged(*dir))
            relook.push_back(dir.get());
    }
    // A folder that went away is compared too: its files are missing now,
    // so that their return is a change.
    for (WatchedDirectory* dir : relook) {
        relookDirectory(*dir, dir->handle >= 0 && gone.count(dir->handle));
        changed.insert(dir);
    }
    // The pointers stay good while observers run: an unwatchFile call from one only queues, and
    // folders are erased later on this thread.
    for (WatchedDirectory* dir : changed)
        onDirectoryChanged(*dir);
}

void FilesystemWatcher::onDirectoryChanged(WatchedDirectory& dir)
{
    for (WatchedEntry* entry : dir.watchedEntries) {
        const Snapshot now = takeSnapshot(entry->path);
        const bool changed = !(now == entry->snapshot);
        // Stored for a missing file too: a file deleted and then restored with the same size and
        // time still differs in exists, and is reported.
        entry->snapshot = now;
        if (!changed || !now.exists)
            continue;
        Synchronize::Locker lock(*this);
        // An observer may add or remove observers while it is told.
        const std::vector<FilesystemObserver*> observers = _observers;
        // The copy keeps the loop valid while _observers changes; the search skips an observer
        // that an earlier one removed and that may be gone by now.
        for (FilesystemObserver* observer : observers) {
            if (std::find(_observers.begin(), _observers.end(), observer) != _observers.end())
                observer->onFileChanged(entry->path, now.size, now.modifiedTime);
        }
    }
}

} // namespace Utils
