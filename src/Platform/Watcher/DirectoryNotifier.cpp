/*
 * Wraps one inotify descriptor and folds its events into sets. addFolder() and addAncestor() share
 * addWatch() and differ in the mask alone; the watch number they return is the handle that
 * readActivity() reports. If the constructor got no descriptor, its errno value is kept and handed
 * out by each later add.
 */
#include "Platform/Watcher/DirectoryNotifier.h"

#include <cerrno>
#include <sys/inotify.h>
#include <unistd.h>

namespace Platform::Watcher {

namespace {

constexpr uint32_t FOLDER_MASK = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_MODIFY
                                 | IN_ATTRIB | IN_CLOSE_WRITE | IN_DELETE_SELF | IN_MOVE_SELF
                                 | IN_ONLYDIR;

constexpr uint32_t ENTRY_EVENTS = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO;
// inotify keeps one watch per folder and would replace its mask; IN_MASK_ADD widens it instead.
// addFolder() can do without, since its mask holds all of these events.
constexpr uint32_t ANCESTOR_MASK = ENTRY_EVENTS | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_MASK_ADD;

} // namespace

DirectoryNotifier::DirectoryNotifier()
{
    // Non-blocking, since readActivity() reads until nothing is left.
    _fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (_fd < 0)
        _initErrno = errno;
}

DirectoryNotifier::~DirectoryNotifier()
{
    if (_fd >= 0)
        ::close(_fd);
}

bool DirectoryNotifier::isValid(int& err) const
{
    err = _initErrno;
    return _fd >= 0;
}

namespace {

int addWatch(int fd, int initErrno, const std::string& path, uint32_t mask, int& err)
{
    if (fd < 0) {
        err = initErrno;
        return -1;
    }
    const int wd = inotify_add_watch(fd, path.c_str(), mask);
    if (wd < 0)
        err = errno;
    return wd;
}

} // namespace

int DirectoryNotifier::addFolder(const std::string& path, int& err)
{
    return addWatch(_fd, _initErrno, path, FOLDER_MASK, err);
}

int DirectoryNotifier::addAncestor(const std::string& path, int& err)
{
    return addWatch(_fd, _initErrno, path, ANCESTOR_MASK, err);
}

void DirectoryNotifier::removeFolder(int handle)
{
    if (_fd >= 0 && handle >= 0)
        inotify_rm_watch(_fd, handle);
}

void DirectoryNotifier::readActivity(std::set<int>& active, bool& overflow, std::set<int>& gone,
                                     std::set<std::pair<int, std::string>>& entries)
{
    if (_fd < 0)
        return;
    alignas(struct inotify_event) char buf[16384];
    for (;;) {
        const ssize_t n = ::read(_fd, buf, sizeof buf);
        if (n <= 0)
            return; // EAGAIN: nothing more pending
        for (ssize_t pos = 0; pos < n;) {
            const auto* ev = reinterpret_cast<const struct inotify_event*>(buf + pos);
            pos += static_cast<ssize_t>(sizeof(struct inotify_event) + ev->len);
            // The overflow notice carries the watch number -1, so it must be looked at before such
            // numbers are skipped.
            if (ev->mask & IN_Q_OVERFLOW) {
                overflow = true;
                continue;
            }
            if (ev->wd < 0)
                continue;
            active.insert(ev->wd);
            // IN_IGNORED also follows removeFolder(), so a handle given up by the caller can turn
            // up in `gone`.
            if (ev->mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF))
                gone.insert(ev->wd);
            // The name is padded with NULs up to len, so it is read up to the first one.
            if ((ev->mask & ENTRY_EVENTS) && ev->len > 0)
                entries.emplace(ev->wd, std::string(ev->name));
        }
    }
}

} // namespace Platform::Watcher
