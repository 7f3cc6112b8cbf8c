/*
 * Turns the notices of one system notifier into directoryChanged signals that carry the paths as
 * they were added. Two maps are kept in step: path to handle finds duplicates, handle to paths
 * turns a notice back into names, several when paths share a handle. Folders come in at once
 * through addPath, or through a queue that a zero timer empties in short turns.
 */
#include "UI/Views/FolderWatcher.h"

#include "Platform/Watcher/DirectoryNotifier.h"
#include "Utils/Logging.h"

#include <QElapsedTimer>
#include <QSocketNotifier>
#include <QTimer>

#include <sys/stat.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {
// How long the watches added later may hold one turn of the event loop.
constexpr qint64 SOON_TURN_NS = 5'000'000;
} // namespace

FolderWatcher::FolderWatcher(QObject* parent)
    : QObject(parent), notifier(std::make_unique<Platform::Watcher::DirectoryNotifier>())
{
    int err = 0;
    if (!notifier->isValid(err)) {
        static const auto category = Logging::getCategory("FolderWatcher::FolderWatcher");
        Logging::warn(category, L"inotify_init1 failed: errno %d; folders changed by other programs are not followed",
                      err);
        return;
    }
    // Reached only with a valid notifier, since its descriptor is what the event loop waits on
    // here.
    readable = new QSocketNotifier(notifier->fd(), QSocketNotifier::Read, this);
    connect(readable, &QSocketNotifier::activated, this, &FolderWatcher::readNotices);
}

// Defined here because the header only declares DirectoryNotifier, and unique_ptr needs the
// complete type to delete it.
FolderWatcher::~FolderWatcher() = default;

void FolderWatcher::addPath(const QString& path)
{
    if (path.isEmpty() || handles.contains(path))
        return;
    int err = 0;
    const int handle = notifier->addFolder(path.toStdString(), err);
    if (handle < 0)
        return;
    handles.insert(path, handle);
    paths.insert(handle, path);
}

void FolderWatcher::addPathSoon(const QString& path)
{
    if (path.isEmpty() || handles.contains(path))
        return;
    // The coarse clock is the one the file system stamps its changes with.
    struct timespec now {};
    clock_gettime(CLOCK_REALTIME_COARSE, &now);
    // The time is taken at the ask, so that addSomeSoon can tell a change made while the folder
    // waited.
    soon.push_back({path, now});
    if (soonPosted)
        return;
    soonPosted = true;
    QTimer::singleShot(0, this, &FolderWatcher::addSomeSoon);
}

void FolderWatcher::addSomeSoon()
{
    soonPosted = false;
    std::vector<QString> changed;
    QElapsedTimer turn;
    turn.start();
    while (!soon.empty() && turn.nsecsElapsed() < SOON_TURN_NS) {
        const Soon asked = std::move(soon.front());
        soon.pop_front();
        if (handles.contains(asked.path))
            continue;
        addPath(asked.path);
        // Changed since it was asked for, before its watch was there.
        struct stat st {};
        // The watch is set before the time is read; the other way round, a change between the two
        // would be missed. An equal stamp counts as changed, because the coarse clock stands still
        // between ticks: asked at 100 s 4000 ns, a folder stamped 100 s 4000 ns is told, one
        // stamped 100 s 3999 ns is not.
        if (handles.contains(asked.path) && ::stat(asked.path.toStdString().c_str(), &st) == 0
            && (st.st_mtim.tv_sec > asked.askedAt.tv_sec
                || (st.st_mtim.tv_sec == asked.askedAt.tv_sec && st.st_mtim.tv_nsec >= asked.askedAt.tv_nsec)))
            changed.push_back(asked.path);
    }
    if (!soon.empty()) {
        soonPosted = true;
        QTimer::singleShot(0, this, &FolderWatcher::addSomeSoon);
    }
    for (const QString& path : changed)
        emit directoryChanged(path);
}

void FolderWatcher::removeAll()
{
    // A timer already posted still fires, finds the queue empty and does nothing.
    soon.clear();
    for (const int handle : paths.uniqueKeys())
        notifier->removeFolder(handle);
    handles.clear();
    paths.clear();
}

void FolderWatcher::readNotices()
{
    std::set<int> active, gone;
    std::set<std::pair<int, std::string>> entries;
    bool overflow = false;
    notifier->readActivity(active, overflow, gone, entries);
    // Dropped notices: any folder may have changed.
    if (overflow) {
        for (const int handle : paths.uniqueKeys())
            active.insert(handle);
    }
    // Paths are collected before the gone handles are dropped, as the lookup by handle finds
    // nothing afterwards.
    std::vector<QString> changed;
    for (const int handle : active)
        for (const QString& path : paths.values(handle))
            changed.push_back(path);
    // A folder removed or moved away is no longer watched under its path.
    for (const int handle : gone) {
        for (const QString& path : paths.values(handle))
            handles.remove(path);
        paths.remove(handle);
        notifier->removeFolder(handle);
    }
    // Told last: a receiver may add folders again.
    for (const QString& path : changed)
        emit directoryChanged(path);
}
