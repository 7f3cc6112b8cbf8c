// Tells its observers when a watched file changes on disk.
//
// Callers name files; the watcher watches the folders that hold them and,
// once a folder has been quiet for 200 ms (or 3000 ms after a burst began),
// compares each watched file of that folder with its last snapshot
// (existence, size, modified time) and reports those that changed and
// exist. A deleted file is not reported; its reappearance is.
//
// It is a worker thread: watchFile and unwatchFile only queue the request,
// so callers never wait for the file system. Observers are called on the
// watcher's thread with its lock held, one changed file at a time; they may
// call watchFile, unwatchFile or addObserver (the lock is re-entrant) but
// must not wait for another thread. Paths are compared as they are after
// lexical normalisation (case-sensitive). Any number of folders may be
// watched up to the system's own limit; a folder beyond it is logged and
// left unwatched.
//
// One folder may be reached through several paths (a symbolic link): the
// system then gives one watch for all of them, and it stays until the last
// path is unwatched.
//
// A watch follows its path, not the folder it first found there. The
// folders on the way to a watched folder are watched for their entries too:
// when a folder on the way is moved, deleted or made anew, or a link on the
// way is pointed elsewhere, the path is looked up again and what it names
// now is watched, and its files are compared (a file there that differs
// from the last one seen is reported). A watched folder that is missing is
// also looked for every second; once it is back it is watched again and
// its files are compared, so a file that came back with it is reported.
#pragma once

#include "Utils/ActiveObject.h"
#include "Utils/Event.h"

#include <cstdint>
#include <filesystem>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace Platform::Watcher {
class DirectoryNotifier;
}

namespace Utils {

class FilesystemWatcher : public ActiveObject {
public:
    class FilesystemObserver {
    public:
        // The file (its path as first given to watchFile) changed and exists.
        virtual void onFileChanged(const std::filesystem::path& path, int64_t size,
                                   int64_t modifiedTime) = 0;
        virtual ~FilesystemObserver() = default;
    };

    FilesystemWatcher();
    ~FilesystemWatcher() override;

    // A full path with a folder part. The same file may be watched several
    // times; it stays watched until as many unwatchFile calls were made.
    void watchFile(const std::filesystem::path& path);
    // Unwatching a file that is not watched is logged and otherwise ignored.
    void unwatchFile(const std::filesystem::path& path);
    void addObserver(FilesystemObserver* observer);
    // Fails "i != observers.end()" for an observer that is not registered.
    void removeObserver(FilesystemObserver* observer);

    // The notice that the watcher thread has carried out every request queued
    // so far (for callers that must know a watch is in place).
    bool waitUntilRequestsDone(int timeoutMs);

protected:
    void init() override {}
    void run() override;
    bool shouldCollectOnExit() override { return false; }

private:
    enum RequestKind { WATCH = 0, UNWATCH = 1 };
    struct Request {
        RequestKind kind;
        std::filesystem::path path;
    };
    struct Snapshot {
        bool exists = false;
        int64_t size = 0;
        int64_t modifiedTime = 0;    // seconds
        int64_t modifiedTimeNs = 0;  // the full stamp, compared
        bool operator==(const Snapshot&) const = default;
    };
    struct WatchedEntry {
        std::filesystem::path path; // as first given
        Snapshot snapshot;
        int32_t referenceCount = 1;
    };
    struct WatchedDirectory {
        std::filesystem::path path;
        int handle = -1; // -1: not watched by the system
        bool failureLogged = false;
        // The folder the handle watches, as it was when the watch began.
        uint64_t device = 0;
        uint64_t inode = 0;
        // Each folder on the way with the name of the next step, the last
        // one being the parent with the folder's own name.
        std::vector<std::pair<int, std::string>> ancestors;
        std::vector<WatchedEntry*> watchedEntries;
    };

    static Snapshot takeSnapshot(const std::filesystem::path& path);

    void processRequests();
    void startWatchingFile(WatchedEntry* entry, const std::filesystem::path& key);
    void stopWatchingFile(WatchedEntry* entry, const std::filesystem::path& key);
    // False when the folder cannot be watched now (logged once).
    bool openDirectoryHandle(WatchedDirectory& dir);
    void closeDirectoryHandle(WatchedDirectory& dir);
    void watchAncestors(WatchedDirectory& dir);
    void releaseAncestors(WatchedDirectory& dir);
    void releaseHandleIfUnused(int handle);
    // Looks the folder's path up again and watches what it names now;
    // `watchEnded`: the system's watch of the folder moved or ended.
    void relookDirectory(WatchedDirectory& dir, bool watchEnded);
    bool hasUnwatchedDirectories() const;
    // Tries the folders that are not watched again.
    void retryUnwatchedDirectories();
    void handleActivity();
    void onDirectoryChanged(WatchedDirectory& dir);

    std::list<Request> _requests;
    Synchronize::Event _requestEvent{Synchronize::Event::AUTO_RESET};
    Synchronize::Event _requestsDone{Synchronize::Event::MANUAL_RESET};
    std::vector<FilesystemObserver*> _observers;
    // The rest is touched only by the watcher thread.
    std::unique_ptr<Platform::Watcher::DirectoryNotifier> _notifier;
    std::map<std::filesystem::path, std::unique_ptr<WatchedEntry>> _watchList;
    std::map<std::filesystem::path, std::unique_ptr<WatchedDirectory>> _watchedDirectories;
    // The folders that share each system watch (several paths of one folder).
    std::map<int, std::vector<WatchedDirectory*>> _handle2directories;
    // How many watched folders have each system watch on their way.
    std::map<int, int> _ancestorUses;
};

} // namespace Utils
