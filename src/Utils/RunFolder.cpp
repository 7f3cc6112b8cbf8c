#include "Utils/RunFolder.h"

#include "Utils/Exceptions.h"
#include "Utils/FileDescriptor.h"
#include "Utils/FileUtils.h"
#include "Utils/Logging.h"
#include "Utils/RemovalsAside.h"
#include "Utils/Utils.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace Utils {

namespace fs = std::filesystem;

namespace {

// Names tried before a folder that keeps being taken from under its maker
// is given up.
constexpr int MAX_ATTEMPTS = 1000;

[[noreturn]] void fail(const wchar_t* call, const fs::path& path, int error)
{
    throw Exceptions::SystemException(formatted(L"%s(\"%s\") failed", call, pathToText(path)), uint32_t(error));
}

bool sameEntry(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The folder just made at `path`, opened and locked: true with `lockedFd`
// set (-1 never; an unlockable file system's folder is kept unlocked, as
// logged). False when a cleaner holds it or removed it meanwhile (the name
// leads elsewhere or nowhere): the maker takes another name. A folder that
// cannot even be opened is removed again and fails.
bool lockNewFolder(const fs::path& path, int& lockedFd)
{
    static const auto category = Logging::getCategory("Utils::RunFolder");
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd && errno == ENOENT)
        return false;
    if (!fd) {
        const int error = errno;
        ::rmdir(path.c_str());
        fail(L"open", path, error);
    }
    int rc = 0;
    while ((rc = ::flock(fd.get(), LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
    }
    const int error = rc != 0 ? errno : 0;
    if (rc != 0 && error == EWOULDBLOCK)
        return false;
    struct stat opened {}, named {};
    if (::fstat(fd.get(), &opened) != 0 || ::lstat(path.c_str(), &named) != 0 || !sameEntry(opened, named))
        return false;
    if (rc != 0)
        Logging::warn(category, L"flock(\"%s\") failed: errno %d; the folder is not locked", pathToText(path),
                      error);
    lockedFd = fd.release();
    return true;
}

} // namespace

RunFolder::RunFolder(fs::path folder, int lockedFd) : folder(std::move(folder)), lockFd(lockedFd) {}

RunFolder::~RunFolder()
{
    if (lockFd >= 0)
        ::close(lockFd);
}

RunFolder::RunFolder(RunFolder&& other) noexcept : folder(std::move(other.folder)), lockFd(other.lockFd)
{
    other.folder.clear();
    other.lockFd = -1;
}

RunFolder& RunFolder::operator=(RunFolder&& other) noexcept
{
    if (this == &other)
        return *this;
    if (lockFd >= 0)
        ::close(lockFd);
    folder = std::move(other.folder);
    lockFd = other.lockFd;
    other.folder.clear();
    other.lockFd = -1;
    return *this;
}

RunFolder RunFolder::createNumbered(const fs::path& requested)
{
    const fs::path folder = requested.parent_path();
    const std::string name = requested.filename().native();
    for (int n = 0; n < MAX_ATTEMPTS; ++n) {
        const fs::path candidate = folder / (n == 0 ? name : name + "-" + std::to_string(n));
        if (::mkdir(candidate.c_str(), 0777) != 0) {
            if (errno == EEXIST)
                continue;
            fail(L"mkdir", candidate, errno);
        }
        int fd = -1;
        if (lockNewFolder(candidate, fd))
            return RunFolder(candidate, fd);
    }
    fail(L"mkdir", requested, EEXIST);
}

RunFolder RunFolder::createRandom(const fs::path& base, const std::string& prefix)
{
    for (int attempt = 0; attempt < MAX_ATTEMPTS; ++attempt) {
        std::string pattern = (base / (prefix + "XXXXXX")).native();
        if (::mkdtemp(pattern.data()) == nullptr)
            fail(L"mkdtemp", pattern, errno);
        int fd = -1;
        if (lockNewFolder(pattern, fd))
            return RunFolder(pattern, fd);
    }
    fail(L"mkdtemp", base / prefix, EEXIST);
}

bool RunFolder::isRandomName(const std::string& name, const std::string& prefix)
{
    // The six letters or digits of mkdtemp.
    const size_t randomLength = 6;
    if (name.size() != prefix.size() + randomLength || name.compare(0, prefix.size(), prefix) != 0)
        return false;
    return name.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", prefix.size()) ==
           std::string::npos;
}

bool RunFolder::remove()
{
    if (folder.empty())
        return true;
    static const auto category = Logging::getCategory("Utils::RunFolder::remove");
    if (lockFd >= 0)
        deleteFolderContentsAt(lockFd, folder, false);
    else
        deleteFolderContents(folder, false);
    const bool removed = ::rmdir(folder.c_str()) == 0;
    if (!removed)
        Logging::warn(category, L"rmdir(\"%s\") failed: errno %d", pathToText(folder), errno);
    folder.clear();
    if (lockFd >= 0)
        ::close(lockFd);
    lockFd = -1;
    return removed;
}

void RunFolder::removeAside()
{
    if (folder.empty())
        return;
    removeFolderAside(folder, lockFd);
    folder.clear();
    lockFd = -1;
}

bool RunFolder::keepAs(const fs::path& target)
{
    static const auto category = Logging::getCategory("Utils::RunFolder::keepAs");
    if (folder.empty()) {
        errno = ENOENT;
        return false;
    }
    // A folder may be entered wherever its files may be read.
    const unsigned fileMode = newFileMode();
    const mode_t mode = mode_t(fileMode | ((fileMode & 0444) >> 2));
    if ((lockFd >= 0 ? ::fchmod(lockFd, mode) : ::chmod(folder.c_str(), mode)) != 0)
        return false;
    if (!renameNoReplace(folder, target)) {
        // A file system without the flag refuses the hard link that stands
        // in for it on a folder: a plain rename, which never replaces a
        // folder that holds anything, once the name was seen free.
        if (errno != EPERM)
            return false;
        struct stat existing {};
        if (::lstat(target.c_str(), &existing) == 0) {
            errno = EEXIST;
            return false;
        }
        if (::rename(folder.c_str(), target.c_str()) != 0)
            return false;
    }
    FileDescriptor parent(::open(target.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!parent || ::fsync(parent.get()) != 0)
        Logging::warn(category, L"fsync(\"%s\") failed: errno %d", pathToText(target.parent_path()), errno);
    folder.clear();
    if (lockFd >= 0)
        ::close(lockFd);
    lockFd = -1;
    return true;
}

int removeLeftoverRunFolders(const fs::path& base, const std::function<bool(const std::string& name)>& isRunFolderName)
{
    static const auto category = Logging::getCategory("Utils::removeLeftoverRunFolders");
    FileDescriptor dir(::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat baseFacts {};
    std::vector<std::string> names;
    if (!dir || ::fstat(dir.get(), &baseFacts) != 0 || !listFolderNames(dir.get(), names))
        return 0;
    int removed = 0;
    for (const std::string& name : names) {
        if (!isRunFolderName(name))
            continue;
        struct stat named {};
        if (::fstatat(dir.get(), name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(named.st_mode) ||
            named.st_uid != ::geteuid() || named.st_dev != baseFacts.st_dev)
            continue;
        FileDescriptor folder(::openat(dir.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        struct stat opened {};
        if (!folder || ::fstat(folder.get(), &opened) != 0 || !sameEntry(opened, named))
            continue;
        // Held: a live run's (or a file system without locks, where a live
        // run cannot be told from a dead one).
        if (::flock(folder.get(), LOCK_EX | LOCK_NB) != 0)
            continue;
        // Between the look and the lock a maker may have removed and
        // reused the name: only the folder that was locked goes.
        if (::fstatat(dir.get(), name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 || !sameEntry(opened, named))
            continue;
        const fs::path path = base / name;
        deleteFolderContentsAt(folder.get(), path, false);
        if (::unlinkat(dir.get(), name.c_str(), AT_REMOVEDIR) != 0) {
            Logging::warn(category, L"rmdir(\"%s\") failed: errno %d", pathToText(path), errno);
            continue;
        }
        Logging::info(category, L"Removed \"%s\", left by a run that did not end", pathToText(path));
        ++removed;
    }
    return removed;
}

} // namespace Utils
