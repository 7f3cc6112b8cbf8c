/*
 * Wraps the system's file calls: whole-file reads and writes, syncing, renames, attributes,
 * folders and path texts. Many failures leave through fail as a SystemException with the errno
 * value, and a cancel leaves as an ActivityException. writeFile fills a temporary file beside the
 * target and renames it into place; the form of the temporary names lets a later process recognise
 * and delete what a dead one left. Times on FAT volumes are converted through the volume's offset
 * and the local time zone, in both directions.
 */
#include "Utils/FileUtils.h"
#include "Utils/FolderEntries.h"

#include "Platform/Crypto/Sha1.h"
#include "Utils/Buffer.h"
#include "Utils/DateTime.h"
#include "Utils/Exceptions.h"
#include "Utils/FileDescriptor.h"
#include "Utils/Folders.h"
#include "Utils/Logging.h"
#include "Utils/MountTable.h"
#include "Utils/VolumeTable.h"
#include "Utils/ProgressObserver.h"
#include "Utils/ProgressThread.h"
#include "Utils/TzTimeConverter.h"
#include "Utils/WaitAnswering.h"
#include "Utils/WritebackStarter.h"

#include <atomic>
#include <chrono>
#include <future>
#include <csignal>
#include <mutex>
#include <set>
#include <sys/syscall.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <cwctype>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

namespace Utils {

namespace {

using Exceptions::ActivityException;
using Exceptions::SystemException;

// The format must hold exactly one %s, for the path. The error is passed by value, so formatting
// the text cannot change it.
[[noreturn]] void fail(const wchar_t* format, const std::filesystem::path& path, int error)
{
    throw SystemException(formatted(format, Utils::pathToText(path)), uint32_t(error));
}

bool statPath(const std::filesystem::path& path, struct stat& st)
{
    // Follows links. On false, errno still holds the reason, which callers such as
    // ensureFileWriteable read.
    return ::stat(path.c_str(), &st) == 0;
}

bool isFileOrFolder(const struct stat& st)
{
    return S_ISREG(st.st_mode) || S_ISDIR(st.st_mode);
}

std::filesystem::path withoutTrailingSlash(const std::filesystem::path& path)
{
    // "/a/b//" gives "/a/b", and "//" gives "/". A path that ends in "/" has an empty filename(),
    // so callers that need the last name strip it first.
    auto text = path.native();
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    return text;
}

void reportProgress(Images::ProgressObserver* observer, uint64_t done, uint64_t total)
{
    if (!observer)
        return;
    // Rounds down: 1 of 3 equal pieces gives 33, and 100 comes only when done reaches total.
    const int percent = total ? int(done * 100 / total) : 100;
    // An observer cancels by returning false; the exception then unwinds the read or write, whose
    // holders close the descriptor and delete the temporary file.
    if (!observer->onProgress(percent))
        throw ActivityException(tstring(), Exceptions::REASON_USER_CANCELLED, 0);
}

// Reads exactly `count` bytes unless the file ends first; the count read, or
// -1 with errno set.
ssize_t readFully(int fd, uint8_t* into, size_t count)
{
    size_t done = 0;
    while (done < count) {
        // read may deliver less than asked for, so the loop goes on from where it stopped; a
        // signal before any byte arrived (EINTR) is simply retried.
        const ssize_t n = ::read(fd, into + done, count - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return -1;
        if (n == 0)
            break;
        done += size_t(n);
    }
    return ssize_t(done);
}

// createTemporaryFileIn builds names from this prefix and suffix, and temporaryFileWriter takes
// them apart. After a change, files left under the former names are no longer recognised.
constexpr char TEMPORARY_PREFIX[] = ".orvanel-";
constexpr char TEMPORARY_SUFFIX[] = ".tmp";

// The writer's process id when `name` is one of our temporary files
// (".orvanel-<pid>-<n>.tmp"), else 0.
pid_t temporaryFileWriter(const std::string& name)
{
    const std::string prefix = TEMPORARY_PREFIX, suffix = TEMPORARY_SUFFIX;
    if (name.size() <= prefix.size() + suffix.size() || name.compare(0, prefix.size(), prefix) != 0
        || name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
        return 0;
    // ".orvanel-123-7.tmp" leaves "123-7", from which the writer 123 is taken.
    const std::string middle = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
    const size_t dash = middle.find('-');
    if (dash == 0 || dash == std::string::npos || dash + 1 == middle.size())
        return 0;
    const auto digits = [](const std::string& text) {
        // Ten digits hold the largest pid accepted below (2147483647) and the largest 32-bit
        // counter, and they keep stoll from overflowing and throwing.
        return !text.empty() && text.size() <= 10
               && text.find_first_not_of("0123456789") == std::string::npos;
    };
    const std::string pid = middle.substr(0, dash);
    if (!digits(pid) || !digits(middle.substr(dash + 1)))
        return 0;
    const long long value = std::stoll(pid);
    // kill treats 0 and negative ids as process groups, so no such value may reach
    // processIsRunning; 0 therefore means "not ours".
    return value > 0 && value <= INT32_MAX ? pid_t(value) : 0;
}

} // namespace

bool processIsRunning(pid_t pid)
{
    // Signal 0 sends nothing and only tests whether the process exists. EPERM means that it does
    // but belongs to another user. An id that has been given to a new process counts as running
    // too.
    return ::kill(pid, 0) == 0 || errno == EPERM;
}

namespace {

// The offset (seconds east of UTC) with which the kernel reads the wall
// clock of the FAT volume that holds the path; false off FAT.
bool fatVolumeOffset(const std::filesystem::path& path, int64_t& offset)
{
    // An existing path's file system is told by its device number, without
    // resolving the path; the mount points are the way for any other.
    MountEntry mount;
    struct stat st {};
    const bool byDevice = !path.empty() && ::stat(path.c_str(), &st) == 0 && MountTable::findDevice(uint64_t(st.st_dev), mount);
    if (!byDevice && !MountTable::findMount(std::filesystem::absolute(path), mount))
        return false;
    if (mount.fsType != "vfat" && mount.fsType != "msdos")
        return false;
    std::string value;
    if (MountTable::option(mount.superOptions, "time_offset", value)) {
        // The option counts minutes east of UTC: 120 gives 7200 seconds.
        offset = std::stoll(value) * 60;
        return true;
    }
    if (mount.superOptions.find("tz=UTC") != std::string::npos) {
        offset = 0;
        return true;
    }
    // Without a mount option the kernel uses its own time-zone setting.
    struct timeval now {};
    struct timezone tz {};
    ::gettimeofday(&now, &tz);
    // tz_minuteswest counts minutes west, so the sign turns: -60 gives 3600 seconds east.
    offset = -int64_t(tz.tz_minuteswest) * 60;
    return true;
}

bool namesEqualIgnoringCase(const tstring& a, const tstring& b)
{
    // Folds character by character, so spellings whose lengths differ never match, and the length
    // test can come first.
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (std::towlower(wint_t(a[i])) != std::towlower(wint_t(b[i])))
            return false;
    }
    return true;
}

// Deletes what the open folder holds. Every step goes through the folder's
// descriptor and never follows a link, so a link swapped in meanwhile
// cannot lead the walk elsewhere.
void deleteContentsAt(int dirFd, const std::filesystem::path& shown, bool throwOnError)
{
    std::vector<std::string> names;
    // A folder that cannot be listed is left as it is without an exception, even with
    // throwOnError. If it is a subfolder that still holds something, its removal in the calling
    // round fails and reports that.
    if (!listFolderNames(dirFd, names))
        return;
    for (const auto& name : names) {
        const auto path = shown / name;
        struct stat st {};
        if (::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue; // gone meanwhile
        if (S_ISDIR(st.st_mode)) {
            FileDescriptor sub(::openat(dirFd, name.c_str(),
                                    O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (sub)
                deleteContentsAt(sub.get(), path, throwOnError);
            // Tried even when the subfolder could not be opened: an empty one can still be
            // removed, and otherwise this is where the failure is reported.
            if (::unlinkat(dirFd, name.c_str(), AT_REMOVEDIR) != 0 && throwOnError)
                fail(L"Can't remove directory: %s", path, errno);
            continue;
        }
        // A link to a folder comes here as well, since the lookup does not follow it: the link
        // goes and its target stays.
        if (::unlinkat(dirFd, name.c_str(), 0) != 0 && throwOnError)
            fail(L"Can't delete file: %s", path, errno);
    }
}

} // namespace

bool listFolderNames(int dirFd, std::vector<std::string>& names)
{
    // closedir closes the descriptor it was given, so it gets a duplicate and the caller's stays
    // open. Both share one read position, hence the rewind below; without it a second listing of
    // the same descriptor would start where the first one ended. Names are appended in the file
    // system's order, so callers that need another order sort them.
    const int copy = ::dup(dirFd);
    if (copy < 0)
        return false;
    DIR* dir = ::fdopendir(copy);
    if (!dir) {
        ::close(copy);
        return false;
    }
    ::rewinddir(dir);
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    ::closedir(dir);
    return true;
}


// ---------------------------------------------------------------------------
// Whole files

namespace {

// An open regular file and its status; a failure names the caller's
// operation ("readFile(%s).open() failed").
int openFileToRead(const std::filesystem::path& path, const wchar_t* operation, struct stat& st)
{
    const tstring prefix = tstring(operation) + L"(%s).";
    // Not blocking: a named pipe in place of a file must not hang the read.
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd)
        fail((prefix + L"open() failed").c_str(), path, errno);
    if (::fstat(fd.get(), &st) != 0)
        fail((prefix + L"fstat() failed").c_str(), path, errno);
    // The check is made on the open descriptor, so what is checked is also what is read. A folder
    // gives EISDIR; a pipe or a device gives EINVAL.
    if (!S_ISREG(st.st_mode))
        fail((prefix + L"open() failed").c_str(), path, S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
    // From here the caller owns the descriptor; on the throws above, the holder has closed it.
    return fd.release();
}

FileStamp stampOf(const struct stat& st)
{
    FileStamp stamp;
    stamp.device = uint64_t(st.st_dev);
    stamp.inode = uint64_t(st.st_ino);
    stamp.size = int64_t(st.st_size);
    // Seconds and nanoseconds in one number: 2 s and 5 ns give 2000000005. Signed 64 bits reach
    // into the year 2262.
    stamp.modified = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    stamp.changed = int64_t(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    return stamp;
}

} // namespace

bool getFileStamp(const std::filesystem::path& path, FileStamp& stamp)
{
    struct stat st {};
    // Follows links, as readFile does, so the stamps of both describe the same file. On false the
    // stamp is left untouched.
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    stamp = stampOf(st);
    return true;
}

void readFile(const std::filesystem::path& path, Buffer& buffer, Images::ProgressObserver* observer,
              FileStamp* stamp)
{
    struct stat st {};
    FileDescriptor fd(openFileToRead(path, L"readFile", st));
    // Taken before the first byte is read, so a change made during the read shows up as a
    // difference from a later stamp.
    if (stamp)
        *stamp = stampOf(st);
    const auto size = uint64_t(st.st_size);
    try {
        buffer.resize(size_t(size));
    } catch (const SystemException& e) {
        // Throws anew with the path and the size in the text and passes the buffer's own exception
        // along.
        throw SystemException(formatted(L"readFile(%s).buf.resize(%I64u) failed", Utils::pathToText(path), size),
                              &e);
    }
    uint64_t done = 0;
    // Works in pieces so that progress is told and a cancel takes effect between them. With a
    // piece size P, a file of 2P + 10 bytes is read as P, P and 10. What is appended after the
    // fstat is not read.
    while (done < size) {
        const size_t piece = size_t(std::min<uint64_t>(FILE_PIECE_SIZE, size - done));
        const ssize_t n = readFully(fd.get(), buffer.data() + done, piece);
        if (n < 0)
            fail(L"readFile(%s).read() failed", path, errno);
        if (size_t(n) != piece)
            fail(L"readFile(%s).read() failed", path, EIO); // the file shrank meanwhile
        done += piece;
        reportProgress(observer, done, size);
    }
}

void readFileStart(const std::filesystem::path& path, Buffer& buffer, size_t maxLength)
{
    struct stat st {};
    FileDescriptor fd(openFileToRead(path, L"readFileStart", st));
    // The smaller value is chosen in 64 bits before it is narrowed to size_t. A file of 1000 bytes
    // with a maxLength of 4096 gives 1000.
    const size_t size = size_t(std::min<uint64_t>(uint64_t(st.st_size), maxLength));
    buffer.resize(size);
    const ssize_t n = readFully(fd.get(), buffer.data(), size);
    if (n < 0)
        fail(L"readFileStart(%s).read() failed", path, errno);
    // A file that shrank meanwhile gives what it still holds.
    buffer.resize(size_t(n));
}

uint64_t computeFileSHA1(const std::filesystem::path& path, uint8_t digest[20], const std::function<bool()>& keepGoing,
                         const std::function<void(const uint8_t* data, size_t length)>& onPiece)
{
    struct stat st {};
    FileDescriptor fd(openFileToRead(path, L"computeFileSHA1", st));
    Platform::Crypto::Sha1 sha1;
    std::vector<uint8_t> piece(FILE_PIECE_SIZE);
    uint64_t done = 0;
    // Reads up to the end of the file rather than up to the size from fstat, so bytes appended
    // meanwhile are hashed and counted too. keepGoing is asked before each piece, and also before
    // the read that finds the end.
    for (;;) {
        if (keepGoing && !keepGoing())
            throw ActivityException(tstring(), Exceptions::REASON_USER_CANCELLED, 0);
        const ssize_t n = readFully(fd.get(), piece.data(), piece.size());
        if (n < 0)
            fail(L"computeFileSHA1(%s).read() failed", path, errno);
        if (n == 0)
            break;
        if (!sha1.update(piece.data(), size_t(n)))
            fail(L"computeFileSHA1(%s).update() failed", path, EIO);
        // Gets the bytes just hashed, in file order, so a caller can use them without a second
        // read. The next round overwrites the buffer, so the pointer must not be kept.
        if (onPiece)
            onPiece(piece.data(), size_t(n));
        done += uint64_t(n);
    }
    // An empty file gets twenty zero bytes instead of the SHA-1 of no data, and the return value 0
    // tells the caller so.
    if (done == 0) {
        std::fill(digest, digest + 20, uint8_t(0));
        return 0;
    }
    if (!sha1.finish(digest))
        fail(L"computeFileSHA1(%s).finish() failed", path, EIO);
    return done;
}

void writeFile(const std::filesystem::path& path, const Buffer& buffer,
               Images::ProgressObserver* observer)
{
    auto target = path;
    struct stat link {};
    // rename replaces the name it is given. Without this step a link to an existing file would
    // itself become a plain file, and the file it led to would keep the old contents.
    if (::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
        std::error_code ec;
        target = std::filesystem::weakly_canonical(path, ec);
        if (ec)
            fail(L"writeFile(%s).open() failed", path, ec.value());
    }
    struct stat existing {};
    const bool exists = ::stat(target.c_str(), &existing) == 0;
    if (exists && S_ISDIR(existing.st_mode))
        fail(L"writeFile(%s).open() failed", path, EISDIR);
    // rename asks only for write permission on the folder and would replace a read-only file
    // without complaint, so the owner's write bit is tested here.
    if (exists && !(existing.st_mode & S_IWUSR))
        fail(L"writeFile(%s).open() failed", path, EACCES);

    int rawFd = -1;
    // Must lie in the target's folder, because rename works only within one file system.
    const auto temp = createTemporaryFileIn(target.parent_path(), rawFd);
    if (rawFd < 0)
        fail(L"writeFile(%s).open() failed", path, errno);
    FileDescriptor fd(rawFd);
    // Until release, every throw below, a cancel included, deletes the temporary file. The target
    // keeps its old contents up to the rename.
    FileAutoDeleter deleter(temp);
    if (exists) {
        // The new contents keep the old file's permissions and owner.
        if (::fchmod(fd.get(), existing.st_mode & 07777) != 0)
            fail(L"writeFile(%s).fchmod() failed", path, errno);
        // Giving a file to another owner usually needs privileges, so a failure is accepted and
        // the file keeps the owner it was created with.
        [[maybe_unused]] const int ignored = ::fchown(fd.get(), existing.st_uid, existing.st_gid);
    } else if (!giveNewFileMode(fd.get())) {
        fail(L"writeFile(%s).fchmod() failed", path, errno);
    }
    const uint64_t size = buffer.length();
    uint64_t done = 0;
    while (done < size) {
        const size_t piece = size_t(std::min<uint64_t>(FILE_PIECE_SIZE, size - done));
        if (!writeAll(fd.get(), buffer.data() + done, piece))
            fail(L"writeFile(%s).write() failed", path, errno);
        done += piece;
        reportProgress(observer, done, size);
    }
    // The data has to reach the disk before the new name does; otherwise a power failure after the
    // rename could leave the target empty or incomplete.
    if (::fsync(fd.get()) != 0)
        fail(L"writeFile(%s).fsync() failed", path, errno);
    // Closed by hand because close can still report a write error, for example on a network file
    // system, which the destructor would drop.
    if (!fd.close())
        fail(L"writeFile(%s).close() failed", path, errno);
    if (::rename(temp.c_str(), target.c_str()) != 0)
        fail(L"writeFile(%s).rename() failed", path, errno);
    // The temporary name is gone after the rename, so the deleter must not act on it.
    deleter.release();
}

bool writeAll(int fd, const void* data, size_t length)
{
    const auto* from = static_cast<const uint8_t*>(data);
    while (length > 0) {
        // write may take only part of the data; the pointer and the rest are moved on by what it
        // took.
        const ssize_t n = ::write(fd, from, length);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        // A result of 0 sets no errno and would keep the loop running forever, so it is reported
        // as an I/O error.
        if (n == 0) {
            errno = EIO;
            return false;
        }
        from += n;
        length -= size_t(n);
    }
    return true;
}

namespace {

std::function<bool(const std::filesystem::path&)>& fileSystemSyncForTests()
{
    // Empty by default, and then syncFileSystem calls syncfs. No lock guards it, so it has to be
    // set while no other thread syncs.
    static std::function<bool(const std::filesystem::path&)> sync;
    return sync;
}

} // namespace

void setFileSystemSyncForTests(std::function<bool(const std::filesystem::path&)> sync)
{
    fileSystemSyncForTests() = std::move(sync);
}

bool syncFileSystem(const std::filesystem::path& path)
{
    static const auto category = Logging::getCategory("Utils::syncFileSystem");
    // syncfs accepts a descriptor of anything on the file system, so opening the path for reading
    // is enough, whether it is a file or a folder. O_NONBLOCK keeps a named pipe from holding up
    // the open.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    bool ok = fd >= 0;
    if (ok) {
        const auto& syncForTests = fileSystemSyncForTests();
        ok = syncForTests ? syncForTests(path) : ::syncfs(fd) == 0;
    }
    // Saved before the logging and the close, which may change errno, and restored at the end
    // because syncFileSystems reads it.
    const int error = errno;
    if (!ok)
        Logging::warn(category, L"syncfs(%s) failed: errno %d", pathToText(path), error);
    if (fd >= 0)
        ::close(fd);
    errno = error;
    return ok;
}

bool syncFileSystems(const std::vector<std::filesystem::path>& paths, UI::ProgressThread* progress,
                     std::filesystem::path* failed)
{
    // One path of each file system: syncing one syncs them all.
    std::vector<std::filesystem::path> roots;
    std::set<dev_t> devices;
    for (const auto& path : paths) {
        struct stat info {};
        // insert(...).second is true only for a device number not seen before: three paths on two
        // file systems give two roots. A path that stat cannot reach is passed over.
        if (::stat(path.c_str(), &info) == 0 && devices.insert(info.st_dev).second)
            roots.push_back(path);
    }
    if (roots.empty())
        return true;
    // Every file system is synced; the first failure is told.
    struct Outcome {
        // errno belongs to one thread, so the error travels in the result and is set again for the
        // caller at the end, whichever thread did the work.
        int error = 0;
        std::filesystem::path failed;
    };
    const auto syncRoots = [roots] {
        // The sync writes the files whose writing was still to be asked
        // for: none of them stays open after it.
        WritebackStarter::instance().settle();
        Outcome outcome;
        for (const auto& root : roots) {
            // Later failures do not replace the first, but the loop still syncs the remaining
            // roots.
            if (!syncFileSystem(root) && outcome.failed.empty())
                outcome = {errno, root};
        }
        return outcome;
    };
    Outcome outcome;
    if (progress == nullptr) {
        outcome = syncRoots();
    } else {
        // A sync under way cannot be broken off, so cancelling is switched off while it runs.
        progress->enableCancel(false);
        outcome = runAnswering(
            syncRoots,
            [progress] {
                int64_t current = 0, maximum = 0;
                progress->getProgress(current, maximum);
            },
            std::chrono::milliseconds(50));
        progress->enableCancel(true);
    }
    if (outcome.failed.empty())
        return true;
    if (failed != nullptr)
        *failed = outcome.failed;
    errno = outcome.error;
    return false;
}

namespace {

std::atomic<bool> noReplaceFlagRefusedForTests{false};

std::function<void()>& afterLinkFailsForTests()
{
    static std::function<void()> hook;
    return hook;
}

} // namespace

void setNoReplaceFlagRefusedForTests(bool refused, std::function<void()> afterLinkFails)
{
    // Stored before the flag, because renameNoReplace looks at the hook only after it has seen the
    // flag set.
    afterLinkFailsForTests() = std::move(afterLinkFails);
    noReplaceFlagRefusedForTests.store(refused);
}

bool renameNoReplace(const std::filesystem::path& from, const std::filesystem::path& to)
{
    const bool refusedForTests = noReplaceFlagRefusedForTests.load(std::memory_order_relaxed);
    if (refusedForTests)
        errno = EINVAL;
    else if (::syscall(SYS_renameat2, AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    // Other errors, above all EEXIST for a taken name, are final. These two are what a file system
    // or a kernel without the flag gives, and only they lead to the hard link.
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    // A file system without the flag: a hard link is never made over an
    // existing name either.
    if (::link(from.c_str(), to.c_str()) != 0) {
        if (refusedForTests && afterLinkFailsForTests()) {
            // The hook may run calls that change errno, while the caller has to see why link
            // failed.
            const int error = errno;
            afterLinkFailsForTests()();
            errno = error;
        }
        return false;
    }
    ::unlink(from.c_str());
    // Between link and unlink both names lead to the file, so an interruption there leaves it
    // reachable.
    return true;
}

std::filesystem::path createTemporaryFileIn(const std::filesystem::path& folder, int& fd)
{
    static std::mutex cleanedLock;
    static std::set<std::filesystem::path> cleaned;
    {
        std::lock_guard guard(cleanedLock);
        // insert(...).second is true on this process's first use of the folder, so leftovers are
        // cleared once for each folder. The lock is held during the clearing, and other threads
        // wait until it is done.
        if (cleaned.insert(folder).second)
            removeLeftoverTemporaryFiles(folder);
    }
    // Shared by all threads, so no two try the same number at once. A file left by an earlier
    // process with the same pid can still hold a name; the open then fails with EEXIST and the
    // next number is tried.
    static std::atomic<unsigned> counter{0};
    const std::string pid = std::to_string(::getpid());
    for (int attempt = 0; attempt < 100; ++attempt) {
        const auto candidate =
            folder / (TEMPORARY_PREFIX + pid + "-" + std::to_string(counter++) + TEMPORARY_SUFFIX);
        // O_EXCL makes the open fail rather than reuse an existing file. With 0600 only the owner
        // can read the contents until writeFile sets the final mode.
        fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0)
            return candidate;
        // Any error but a taken name would only repeat, so it ends the search. Callers recognise
        // failure by the negative descriptor and find the reason in errno.
        if (errno != EEXIST)
            return {};
    }
    errno = EEXIST;
    fd = -1;
    return {};
}

unsigned newFileMode()
{
    // The umask can only be read here without changing it for a moment
    // (which would race with other threads making files).
    static const unsigned mode = [] {
        // Stands when the status file cannot be read or has no such line.
        unsigned umask = 022;
        FileDescriptor fd(::open("/proc/self/status", O_RDONLY | O_CLOEXEC));
        char text[4096];
        const ssize_t length = fd ? ::read(fd.get(), text, sizeof text - 1) : -1;
        if (length > 0) {
            text[length] = '\0';
            // The newline ties the match to the start of a line. The search text has 7 characters,
            // so the number begins after them; strtoul skips the tab and reads it as octal.
            if (const char* line = std::strstr(text, "\nUmask:"))
                umask = unsigned(std::strtoul(line + 7, nullptr, 8)) & 0777;
        }
        // A umask of 022 gives 0644. The result is kept in a static, so a umask changed later has
        // no effect.
        return 0666u & ~umask;
    }();
    return mode;
}

bool giveNewFileMode(int fd)
{
    return ::fchmod(fd, mode_t(newFileMode())) == 0;
}

bool giveNewFileMode(const std::filesystem::path& path)
{
    return ::chmod(path.c_str(), mode_t(newFileMode())) == 0;
}

bool isTemporaryFileName(const std::filesystem::path& path)
{
    return temporaryFileWriter(path.filename().native()) != 0;
}

bool isTemporaryEntryName(const std::string& name)
{
    return temporaryFileWriter(name) != 0;
}

int removeLeftoverTemporaryFiles(const std::filesystem::path& folder)
{
    // The parent path of a bare file name is empty and means the current folder.
    FileDescriptor dir(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    std::vector<std::string> names;
    if (!dir || !listFolderNames(dir.get(), names))
        return 0;
    int removed = 0;
    for (const auto& name : names) {
        const pid_t writer = temporaryFileWriter(name);
        // A file whose writer is alive may still be in use, this process's own files included.
        if (writer == 0 || processIsRunning(writer))
            continue;
        struct stat st {};
        // Only regular files of the current user are removed; a folder or a link that happens to
        // bear such a name stays.
        if (::fstatat(dir.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)
            || st.st_uid != ::geteuid())
            continue;
        if (::unlinkat(dir.get(), name.c_str(), 0) == 0)
            ++removed;
    }
    return removed;
}

// ---------------------------------------------------------------------------
// Queries and attributes

bool fileExists(const std::filesystem::path& path)
{
    struct stat st {};
    return statPath(path, st) && isFileOrFolder(st);
}

bool getPathType(const std::filesystem::path& path, bool& isFile)
{
    struct stat st {};
    // Devices, pipes and sockets count as absent, just as in fileExists. On false, isFile is left
    // as it was.
    if (!statPath(path, st) || !isFileOrFolder(st))
        return false;
    isFile = !S_ISDIR(st.st_mode);
    return true;
}

bool isReadOnly(const std::filesystem::path& path)
{
    struct stat st {};
    // Judges by the owner's write bit alone, not by whether this user may write. A missing path is
    // not read-only.
    return statPath(path, st) && !(st.st_mode & S_IWUSR);
}

void ensureFileWriteable(const std::filesystem::path& path)
{
    struct stat st {};
    if (!statPath(path, st)) {
        // A missing file is no obstacle, as the writer can create it.
        if (errno == ENOENT)
            return;
        fail(L"ensureFileWriteable.stat(\"%s\") failed", path, errno);
    }
    if (st.st_mode & S_IWUSR)
        return;
    // Adds the one bit and keeps the rest: 0444 becomes 0644.
    const mode_t mode = (st.st_mode & 07777) | S_IWUSR;
    if (::chmod(path.c_str(), mode) != 0) {
        throw SystemException(formatted(L"ensureFileWriteable.chmod(\"%s\",0%o) failed",
                                        Utils::pathToText(path), unsigned(mode)),
                              uint32_t(errno));
    }
}

int64_t getRawFileModifiedTime(const std::filesystem::path& path)
{
    struct stat st {};
    if (!statPath(path, st))
        fail(L"getRawFileModifiedTime(\"%s\"): stat() failed", path, errno);
    return int64_t(st.st_mtim.tv_sec);
}

void setRawFileModifiedTime(const std::filesystem::path& path, int64_t time)
{
    struct timespec times[2] = {};
    // Leaves the access time alone; only the second element, the modified time, is set, to a whole
    // second.
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = time_t(time);
    if (::utimensat(AT_FDCWD, path.c_str(), times, 0) != 0)
        fail(L"setRawFileModifiedTime(\"%s\"): utimensat() failed", path, errno);
}

bool isOnFATVolume(const std::filesystem::path& path)
{
    int64_t offset = 0;
    return fatVolumeOffset(path, offset);
}

void correctFatTime(int64_t rawTime, int64_t volumeOffset, int64_t& corrected, int64_t& recorded)
{
    // FAT stores a local wall clock, which the kernel turned into rawTime with one fixed offset.
    // Adding the offset brings the stored clock back, and the time zone rules of that date then
    // give the true UTC. Say the clock shows 12:00 in summer, the offset is 3600 and local time is
    // two hours ahead: rawTime is 11:00, recorded 12:00 and corrected 10:00.
    recorded = rawTime + volumeOffset;
    // Stays in place when the conversion below fails.
    corrected = rawTime;
    SystemTime utc;
    int64_t time = 0;
    if (TzTimeConverter::localToUTC(systemTimeFromTime(recorded), utc) &&
        timeFromSystemTime(utc, time))
        corrected = time;
}

bool fatRawTimeFor(int64_t time, int64_t volumeOffset, int64_t& rawTime)
{
    SystemTime local;
    int64_t wallClock = 0;
    if (!TzTimeConverter::utcToLocal(systemTimeFromTime(time), local) ||
        !timeFromSystemTime(local, wallClock))
        return false;
    // The reverse of correctFatTime: 10:00 UTC is 12:00 on a clock two hours ahead, and an offset
    // of 3600 gives the raw time 11:00, which the kernel stores as 12:00.
    rawTime = wallClock - volumeOffset;
    return true;
}

VolumeTimes getVolumeTimes(const std::filesystem::path& folder)
{
    // One mount lookup serves a whole folder: a caller can pass the result to getFileSizeAndTime
    // for each file instead of having it looked up every time.
    VolumeTimes volume;
    volume.fat = fatVolumeOffset(folder, volume.offset);
    return volume;
}

namespace {

void correctTimes(int64_t rawTime, const VolumeTimes& volume, int64_t* corrected, int64_t* recorded)
{
    // Off FAT both outputs are the raw time unchanged.
    int64_t fixed = rawTime;
    int64_t wallClock = rawTime;
    if (volume.fat)
        correctFatTime(rawTime, volume.offset, fixed, wallClock);
    if (corrected)
        *corrected = fixed;
    if (recorded)
        *recorded = wallClock;
}

} // namespace

bool getCorrectFileModifiedTime(int64_t rawTime, const std::filesystem::path& path,
                                int64_t* corrected, int64_t* recorded)
{
    correctTimes(rawTime, getVolumeTimes(path), corrected, recorded);
    return true;
}

void setCorrectFileModifiedTime(const std::filesystem::path& path, int64_t time)
{
    int64_t offset = 0;
    int64_t raw = time;
    // Off FAT the time is set as given. On FAT a time that cannot be converted is refused with
    // EINVAL, before the file is touched.
    if (fatVolumeOffset(path, offset) && !fatRawTimeFor(time, offset, raw))
        fail(L"setCorrectFileModifiedTime(\"%s\") failed", path, EINVAL);
    setRawFileModifiedTime(path, raw);
}

bool getFileSizeAndTime(const std::filesystem::path& path, uint64_t* size, int64_t* corrected,
                        int64_t* recorded)
{
    return getFileSizeAndTime(path, getVolumeTimes(path), size, corrected, recorded);
}

bool getFileSizeAndTime(const std::filesystem::path& path, const VolumeTimes& volume, uint64_t* size,
                        int64_t* corrected, int64_t* recorded)
{
    // Cleared first, so that a failing stat leaves zeros rather than the caller's former values.
    if (size)
        *size = 0;
    if (corrected)
        *corrected = 0;
    if (recorded)
        *recorded = 0;
    struct stat st {};
    if (!statPath(path, st))
        return false;
    if (size)
        *size = uint64_t(st.st_size);
    correctTimes(int64_t(st.st_mtim.tv_sec), volume, corrected, recorded);
    return true;
}

void ensureThisCapitalization(const std::filesystem::path& requested)
{
    const auto path = withoutTrailingSlash(requested);
    const auto folder = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
    const std::string wanted = path.filename().native();
    std::error_code ec;
    std::filesystem::path found;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        const std::string name = entry.path().filename().native();
        // Ends the search even if another spelling came up earlier: on a case-sensitive file
        // system "IMG.jpg" and "img.jpg" can exist side by side, and then nothing may be renamed.
        if (name == wanted)
            return;
        if (found.empty() && namesEqualIgnoringCase(fromUtf8(name), fromUtf8(wanted)))
            found = entry.path();
    }
    // An error in the listing takes precedence; without one, no entry matched in any spelling.
    if (ec || found.empty())
        fail(L"ensureThisCapitalization(\"%s\") failed", path, ec ? ec.value() : ENOENT);
    if (::rename(found.c_str(), path.c_str()) != 0)
        fail(L"ensureThisCapitalization(\"%s\") failed", path, errno);
}

// ---------------------------------------------------------------------------
// Folders

void createDirectoryPath(const std::filesystem::path& requested)
{
    const auto path = withoutTrailingSlash(requested);
    bool isFile = false;
    if (getPathType(path, isFile)) {
        if (!isFile)
            return;
        fail(L"createDirectoryPath: file \"%s\" already exists", path, ENOTDIR);
    }
    const auto parent = path.parent_path();
    // Makes missing ancestors first: for "/a/b/c" with only "/a" present, the inner call makes
    // "/a/b". The root is its own parent, so the second test ends the recursion there.
    if (!parent.empty() && parent != path) {
        if (!getPathType(parent, isFile))
            createDirectoryPath(parent);
        else if (isFile)
            fail(L"createDirectoryPath: file \"%s\" already exists", parent, ENOTDIR);
    }
    if (::mkdir(path.c_str(), 0777) == 0)
        return;
    // Saved because getPathType calls stat, which may overwrite errno before the failure is
    // reported.
    const int error = errno;
    // Another process may have made it meanwhile.
    if (error == EEXIST && getPathType(path, isFile) && !isFile)
        return;
    fail(L"createDirectoryPath: mkdir(\"%s\") failed", path, error);
}

void deleteFolderContents(const std::filesystem::path& folder, bool throwOnError)
{
    FileDescriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd)
        return; // nothing to list, as an empty listing
    deleteContentsAt(fd.get(), folder, throwOnError);
}

void deleteFolderContentsAt(int dirFd, const std::filesystem::path& shown, bool throwOnError)
{
    deleteContentsAt(dirFd, shown, throwOnError);
}

void clearTempFolder(bool keep)
{
    const auto temp = getTempFolder();
    // Entries that cannot be deleted are passed over; the rmdir below then fails quietly and the
    // folder stays.
    deleteFolderContents(temp, false);
    if (!keep) {
        ::rmdir(temp.c_str());
        return;
    }
    try {
        getPrivateTempFolder();
    } catch (const Exceptions::SLException&) {
        // A temp folder that cannot be made shows when it is used.
    }
}

std::filesystem::path getPrivateTempFolder()
{
    const auto temp = getTempFolder();
    createDirectoryPath(temp.parent_path());
    // The folder is made here rather than by createDirectoryPath, so that it is closed to other
    // users from its first moment. An existing one goes on to the checks below.
    if (::mkdir(temp.c_str(), 0700) != 0 && errno != EEXIST)
        fail(L"getPrivateTempFolder: mkdir(\"%s\") failed", temp, errno);
    struct stat status {};
    // lstat does not follow a link, so a link in the folder's place is refused with ENOTDIR, even
    // if it leads to a folder.
    if (::lstat(temp.c_str(), &status) != 0)
        fail(L"getPrivateTempFolder: lstat(\"%s\") failed", temp, errno);
    if (!S_ISDIR(status.st_mode))
        fail(L"getPrivateTempFolder: \"%s\" is not a folder", temp, ENOTDIR);
    // Takes the rights of group and others away from an existing folder: 0755 becomes 0700.
    if ((status.st_mode & 077) != 0 && ::chmod(temp.c_str(), status.st_mode & 0700) != 0)
        fail(L"getPrivateTempFolder: chmod(\"%s\") failed", temp, errno);
    return temp;
}

bool isFolderEmptyExcept(const std::filesystem::path& folder, const tstring& exceptName)
{
    std::error_code ec;
    std::filesystem::directory_iterator it(folder, ec);
    // A folder that cannot be read counts as not empty, so nobody takes unknown contents for none.
    if (ec)
        return false;
    for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
        if (ec)
            return false;
        // With an empty exceptName any entry at all makes the folder non-empty.
        if (exceptName.empty() || it->path().filename().native() != toUtf8(exceptName))
            return false;
    }
    // A failed increment turns the iterator into the end iterator, which leaves the loop before
    // the test inside it, so the error is checked once more.
    return !ec;
}

std::filesystem::path createFileWithUniqueName(const std::filesystem::path& requested,
                                               bool directory, bool alwaysNumber)
{
    const auto path = withoutTrailingSlash(requested);
    if (!isValidAbsolutePath(path) || !path.has_filename())
        fail(L"createFileWithUniqueName: path \"%s\" is invalid", path, EINVAL);
    // The name's own bytes, so that a name that is not valid UTF-8 is kept.
    const auto folder = path.parent_path();
    const std::string fileName = path.filename().native();
    // Number 0 stands for the name as given, so "a.jpg" is tried first, then "a-1.jpg" and so on
    // up to 1000. alwaysNumber skips the plain name.
    for (int n = alwaysNumber ? 1 : 0; n <= 1000; ++n) {
        const auto candidate = folder / numberedFileName(fileName, n);
        if (directory) {
            // Creating is itself the test for a free name: mkdir, like open with O_EXCL below,
            // fails on an existing entry in one step, so two processes cannot both get the same
            // name.
            if (::mkdir(candidate.c_str(), 0777) == 0)
                return candidate;
            if (errno != EEXIST)
                fail(L"createFileWithUniqueName: mkdir(\"%s\") failed", candidate, errno);
            continue;
        }
        const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            ::close(fd);
            // The file stays behind empty and closed, which holds the name until the caller fills
            // it.
            return candidate;
        }
        if (errno != EEXIST)
            fail(L"createFileWithUniqueName: open(\"%s\") failed", candidate, errno);
    }
    throw Exceptions::AssertException(
        L"createFileWithUniqueName: tried 1000 numbers but they were all in use", L"false", __FILE__,
        __LINE__);
}

std::string numberedFileName(const std::string& fileName, int n)
{
    if (n == 0)
        return fileName;
    constexpr size_t MAX_NAME_BYTES = 255;
    const std::string suffix = "-" + std::to_string(n);
    const size_t dot = fileName.rfind('.');
    // ".name" is a name, not an extension; an extension too long to leave
    // room for any name is kept with the name.
    const bool hasExtension = dot != std::string::npos && dot > 0 &&
                              fileName.size() - dot + suffix.size() < MAX_NAME_BYTES;
    // "a.jpg" with n = 2 becomes "a", "-2" and ".jpg", so "a-2.jpg"; ".name" becomes ".name-2".
    std::string base = hasExtension ? fileName.substr(0, dot) : fileName;
    const std::string extension = hasExtension ? fileName.substr(dot) : std::string();
    // What a 255-byte name leaves for the base: with ".jpg" and "-2" that is 249 bytes. The length
    // test for the extension above keeps it above zero.
    const size_t room = MAX_NAME_BYTES - extension.size() - suffix.size();
    if (base.size() > room) {
        size_t cut = room;
        // Bytes of the form 10xxxxxx continue a UTF-8 character. Moving back to a byte that starts
        // one drops a character that straddles the limit as a whole instead of halving it.
        while (cut > 0 && (static_cast<unsigned char>(base[cut]) & 0xC0) == 0x80)
            --cut;
        base.resize(cut);
    }
    return base + suffix + extension;
}

std::filesystem::path createFileWithUniqueNameIn(const std::filesystem::path& folder,
                                                 const tstring& name)
{
    return createFileWithUniqueName(folder / pathFromText(name), false, false);
}

// ---------------------------------------------------------------------------
// Path texts

tstring getFileName(const std::filesystem::path& path)
{
    return Utils::pathToText(path.filename());
}

tstring getFileExtension(const std::filesystem::path& path)
{
    const tstring extension = Utils::pathToText(path.extension());
    // The library's extension includes the dot: "a.tar.gz" gives "gz", while ".name" and "name"
    // give an empty text.
    return extension.empty() ? extension : extension.substr(1);
}

tstring getDirectory(const std::filesystem::path& path)
{
    tstring folder = Utils::pathToText(path.parent_path());
    ensureTrailingSlash(folder);
    return folder;
}

void replaceExtension(std::filesystem::path& path, const tstring& extension)
{
    // The library adds the dot if the extension lacks one; an empty extension removes the present
    // one.
    path.replace_extension(extension);
}

bool isValidFileName(const tstring& name)
{
    if (name.empty() || name == L"." || name == L"..")
        return false;
    // Leading dots and spaces are refused as well, so a hidden file's name is not valid here even
    // though the file system would take it.
    if (name[0] == L'.' || name[0] == L' ')
        return false;
    // The zero character needs a search of its own, because it ends the list given to
    // find_first_of.
    return name.find_first_of(L"\\/:*?<>|\"") == tstring::npos && name.find(L'\0') == tstring::npos;
}

std::filesystem::path normalizePath(const std::filesystem::path& path)
{
    SL_ASSERT(!path.empty());
    // Works on the text alone: "/a/../b/" gives "/b" even when "/a" is a link that leads
    // elsewhere. splitRoot therefore resolves links before it calls this.
    return withoutTrailingSlash(path.lexically_normal());
}

bool isPathRooted(const std::filesystem::path& path)
{
    return path.is_absolute();
}

namespace {

// The path the kernel gives for what the path leads to (ENOENT or ENOTDIR
// when it leads nowhere; another error when it cannot tell).
int kernelPathOf(const std::string& path, std::string& real)
{
    // O_PATH needs no read permission on the file and does not open a pipe or a device for use.
    // The descriptor's entry under /proc then gives the path with its links already followed.
    const FileDescriptor fd(::open(path.c_str(), O_PATH | O_CLOEXEC));
    if (!fd)
        return errno;
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd.get());
    char buffer[PATH_MAX + 1];
    const ssize_t length = ::readlink(link, buffer, sizeof buffer);
    // A result that fills the buffer may have been cut, and a text without a leading "/" is no
    // usable path.
    if (length <= 0 || size_t(length) >= sizeof buffer || buffer[0] != '/')
        return EINVAL;
    real.assign(buffer, size_t(length));
    // Gone since it was opened: only a fresh look can tell what is there.
    static const std::string deleted = " (deleted)";
    // A file whose real name ends this way gives EINVAL too; resolvePath then falls back on
    // weakly_canonical.
    if (real.size() >= deleted.size() && real.compare(real.size() - deleted.size(), deleted.size(), deleted) == 0)
        return EINVAL;
    return 0;
}

} // namespace

std::filesystem::path resolvePath(const std::filesystem::path& path, std::error_code& ec)
{
    ec.clear();
    const std::string& text = path.native();
    // Relative and empty paths are left to the library.
    if (text.empty() || text[0] != '/')
        return std::filesystem::weakly_canonical(path, ec);
    // The longest leading part that exists, from the whole path back: no
    // later part can exist where an earlier one does not.
    size_t end = text.size();
    std::string real;
    for (;;) {
        const int error = kernelPathOf(end == 0 ? std::string("/") : text.substr(0, end), real);
        if (error == 0)
            break;
        // Any other error, such as a denied permission, does not show that the part is missing, so
        // going further back would be wrong and the library decides.
        if ((error != ENOENT && error != ENOTDIR) || end == 0)
            return std::filesystem::weakly_canonical(path, ec);
        // One step back: the trailing separators, else the last name.
        if (text[end - 1] == '/') {
            // Separators and names are removed in separate rounds, because "/x/" fails for a file
            // "/x" that does exist. With only "/photos" present, "/photos/new/a.jpg" shrinks to
            // "/photos/new/", "/photos/new" and "/photos/", which is found.
            while (end > 0 && text[end - 1] == '/')
                --end;
        } else {
            while (end > 0 && text[end - 1] != '/')
                --end;
        }
    }
    if (end == text.size())
        return std::filesystem::path(std::move(real));
    std::filesystem::path result(std::move(real));
    // The rest may begin with "/", and appending an absolute path would replace the result, so its
    // leading separators are dropped.
    const std::filesystem::path tail = std::filesystem::path(text.substr(end)).relative_path();
    for (const std::filesystem::path& part : tail)
        result /= part;
    // Only separators left: they still say "a folder".
    if (tail.empty())
        result /= "";
    // Settles "." and ".." in the part that does not exist. The leading part holds no links any
    // more, so doing this on the text is correct.
    return result.lexically_normal();
}

bool splitRoot(const std::filesystem::path& path, tstring& root, tstring& rest)
{
    if (!path.is_absolute())
        return false;
    std::error_code ec;
    auto resolved = resolvePath(path, ec);
    // A path that cannot be resolved is split as it stands.
    if (ec)
        resolved = path;
    resolved = normalizePath(resolved);
    // The root is the volume that holds the path: bind mounts and system
    // mounts are no media of their own.
    MountEntry mount;
    // Remains the root when the table finds no volume for the path.
    std::filesystem::path mountPoint = "/";
    if (VolumeTable::findMountOf(resolved, mount))
        mountPoint = mount.mountPoint;
    root = Utils::pathToText(mountPoint);
    ensureTrailingSlash(root);
    // With a volume at "/media/card", "/media/card/a/b.jpg" gives the root "/media/card/" and the
    // rest "a/b.jpg". For the mount point itself the relative path is ".", which becomes an empty
    // rest.
    rest = pathToText(resolved.lexically_relative(mountPoint));
    if (rest == L".")
        rest.clear();
    return true;
}

std::filesystem::path pathFromText(const tstring& text)
{
    return std::filesystem::path(toUtf8(text));
}

tstring pathToText(const std::filesystem::path& path)
{
    return fromUtf8(path.native());
}

bool isTextPath(const std::filesystem::path& path)
{
    return isValidUtf8(path.native());
}

bool isValidAbsolutePath(const std::filesystem::path& path)
{
    return path.is_absolute();
}

tstring toUrlPath(const std::filesystem::path& relativePath)
{
    SL_ASSERT(!relativePath.is_absolute());
    // Only separators are settled here; characters special to URLs are not percent-encoded.
    return Utils::pathToText(relativePath.generic_string());
}

FileAutoDeleter::~FileAutoDeleter()
{
    // Does nothing once released or with an empty path, and the result of unlink is dropped, as a
    // destructor has no way to report it.
    if (!_released && !_path.empty())
        ::unlink(_path.c_str());
}

} // namespace Utils
