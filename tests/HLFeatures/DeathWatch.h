// Kills the test program's process (SIGKILL) at a chosen moment of a copy
// into a folder tree, for the crash tests that run a copy in a child
// process: at the n-th temporary copy being written, or at the n-th copy
// taking its final name.
#pragma once

#include "Utils/FileUtils.h"
#include "Utils/MountTable.h"
#include "Utils/VolumeTable.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <csignal>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

extern char** environ;

namespace Testing {

// Dies at the n-th event of a kind in the folder tree below `root`: a
// temporary copy being written ("write": created or written to, each copy
// counted once) or a copy taking its final name ("published": written, not
// yet catalogued).
//
// The watch reads the system's notices on a thread of its own, which on a
// busy machine may fall behind the run it watches: a short run could end
// before its n-th event was read, or write into a folder it just made before
// that folder was watched. So the child calls catchUp() from its progress
// session: it returns once every notice of what happened before the call
// was read (and the process killed if the point was among them). The run
// is then never more than one progress call ahead of the watch, and a
// folder's files written before its watch began are counted from a look at
// the folder.
class DeathWatch {
public:
    DeathWatch(const std::filesystem::path& root, bool onPublish, int count)
        : onPublish(onPublish), left(count), fd(::inotify_init1(IN_CLOEXEC))
    {
        watch(root);
        thread = std::thread([this] { run(); });
    }
    ~DeathWatch()
    {
        {
            std::lock_guard lock(caughtUpLock);
            stop = true;
        }
        caughtUpChanged.notify_all();
        thread.join();
        ::close(fd);
    }

    void catchUp()
    {
        std::unique_lock lock(caughtUpLock);
        const uint64_t ticket = ++catchUpsAsked;
        caughtUpChanged.wait(lock, [&] { return catchUpsDone >= ticket || stop; });
    }

private:
    void watch(const std::filesystem::path& folder)
    {
        const int wd = ::inotify_add_watch(fd, folder.c_str(), IN_CREATE | IN_MOVED_TO | IN_MODIFY);
        folders[wd] = folder;
        // What reached a new folder before its watch did (copies written
        // ahead are moved in as soon as it exists) counts too.
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
            if (entry.is_directory())
                watch(entry.path());
            else if (onPublish != Utils::isTemporaryFileName(entry.path()))
                hit(entry.path());
        }
    }
    void hit(const std::filesystem::path& path)
    {
        if (counted.insert(path).second && --left == 0)
            ::raise(SIGKILL);
    }
    void run()
    {
        alignas(inotify_event) char buffer[8192];
        while (!stop) {
            const uint64_t asked = catchUpsAsked.load();
            pollfd waiting{fd, POLLIN, 0};
            if (::poll(&waiting, 1, asked != catchUpsDone.load() ? 0 : 20) <= 0) {
                // Nothing left to read: every notice of what happened before
                // the asks so far was read.
                if (asked != catchUpsDone.load()) {
                    std::lock_guard lock(caughtUpLock);
                    catchUpsDone = asked;
                    caughtUpChanged.notify_all();
                }
                continue;
            }
            const ssize_t length = ::read(fd, buffer, sizeof(buffer));
            for (ssize_t at = 0; at < length;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                at += ssize_t(sizeof(inotify_event) + event->len);
                if (event->len == 0)
                    continue;
                const std::filesystem::path path = folders[event->wd] / event->name;
                if ((event->mask & IN_ISDIR) && (event->mask & IN_CREATE)) {
                    watch(path);
                    continue;
                }
                const bool temporary = Utils::isTemporaryFileName(path);
                if (onPublish ? (event->mask & IN_MOVED_TO) && !temporary
                              : (event->mask & (IN_CREATE | IN_MODIFY)) && temporary)
                    hit(path);
            }
        }
    }

    bool onPublish;
    int left;
    int fd;
    std::map<int, std::filesystem::path> folders;
    std::set<std::filesystem::path> counted;
    std::atomic<bool> stop{false};
    std::mutex caughtUpLock;
    std::condition_variable caughtUpChanged;
    std::atomic<uint64_t> catchUpsAsked{0};
    std::atomic<uint64_t> catchUpsDone{0};
    std::thread thread;
};

// In a child: the mount table and device folders of the parent's fake
// system below `dir`.
inline void useFakeSystemOf(const std::filesystem::path& dir)
{
    Utils::MountTable::setSourcePath(dir / "fake-system" / "mountinfo");
    Utils::VolumeTable::DeviceFolders folders;
    folders.byLabel = dir / "fake-system/dev/disk/by-label";
    folders.byUUID = dir / "fake-system/dev/disk/by-uuid";
    folders.sysBlock = dir / "fake-system/sys/class/block";
    Utils::VolumeTable::setDeviceFolders(folders);
}

// Starts this test program again with only the named test, the variables
// given added to its environment, and its temporary folders inside `folder`
// (it is killed before it can remove them). Its pid, or -1. Descriptors not
// marked close-on-exec are inherited (a pipe to hear from the child).
inline pid_t startThisProgramAsChild(const std::string& test, const std::filesystem::path& folder,
                                     const std::vector<std::string>& variables)
{
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    std::vector<std::string> args = {self, "--gtest_filter=" + test};
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        if (std::string_view(*e).rfind("TMPDIR=", 0) != 0)
            env.emplace_back(*e);
    }
    std::filesystem::create_directories(folder / "child-tmp");
    env.push_back("TMPDIR=" + (folder / "child-tmp").string());
    env.insert(env.end(), variables.begin(), variables.end());
    std::vector<char*> argv, envp;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = 0;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    const int spawned = ::posix_spawn(&pid, self.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return spawned == 0 ? pid : -1;
}

// Waits for the child to end: the signal that ended it, or minus its exit
// status (-127 when there was no child).
inline int waitForChild(pid_t pid)
{
    if (pid < 0)
        return -127;
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFSIGNALED(status) ? WTERMSIG(status) : -WEXITSTATUS(status);
}

// Runs the child (startThisProgramAsChild) and waits for it (waitForChild).
inline int runThisProgramAsChild(const std::string& test, const std::filesystem::path& folder,
                                 const std::vector<std::string>& variables)
{
    return waitForChild(startThisProgramAsChild(test, folder, variables));
}

} // namespace Testing
