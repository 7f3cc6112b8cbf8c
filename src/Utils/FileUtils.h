// Files and folders: whole-file reading and writing with progress and
// cancel, existence and type queries, modified times (with the correction
// for FAT volumes, which keep local wall-clock times), folder creation and
// emptying, files with unique names, and the rules of the program's paths.
//
// Paths are std::filesystem::path with "/" separators; they are compared
// exactly as they are (Linux names are case-sensitive), after lexical
// normalisation. The "root" of a medium is its mount point. A failing system
// call becomes a SystemException whose message names the operation, the
// failing call and its argument, with the errno value; broken preconditions
// throw AssertException. Queries that answer a question answer false instead
// of throwing. Sizes and positions are 64-bit; times are 64-bit seconds.
// Any thread may use these routines on its own objects.
#pragma once

#include "Utils/Utils.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>
#include <sys/types.h>

namespace Images {
class ProgressObserver;
}

namespace Utils {

class Buffer;
namespace UI {
class ProgressThread;
}

// Whole files move in pieces of this size, so that progress is reported and
// a cancel noticed between pieces.
constexpr size_t FILE_PIECE_SIZE = 0x40000;

// What tells one state of a file from another: where it lies (device and
// inode), its size and its modification and change times (nanoseconds).
struct FileStamp {
    uint64_t device = 0;
    uint64_t inode = 0;
    int64_t size = -1;
    int64_t modified = 0;
    int64_t changed = 0;
    bool operator==(const FileStamp&) const = default;
};
// The stamp of the regular file at the path now; false when there is none.
bool getFileStamp(const std::filesystem::path& path, FileStamp& stamp);

// Reads a whole file into the buffer. After each piece the observer (when
// given) hears the percentage read; its false ends the read with
// ActivityException (REASON_USER_CANCELLED, no message). An empty file gives
// an empty buffer and no progress call. `stamp`, when given, is the stamp of
// the file the bytes are read from, taken from its descriptor before the read.
void readFile(const std::filesystem::path& path, Buffer& buffer,
              Images::ProgressObserver* observer = nullptr, FileStamp* stamp = nullptr);
// Reads at most `maxLength` bytes from the start of a file into the buffer
// (fewer for a shorter file): for a reader that needs only a file's head.
void readFileStart(const std::filesystem::path& path, Buffer& buffer, size_t maxLength);
// The SHA-1 digest of a whole file, read piece by piece (nothing beyond a
// piece is held in memory) into `digest`; returns the number of bytes read.
// `keepGoing` is asked before each piece (on the reading thread); its false
// ends the read with ActivityException (REASON_USER_CANCELLED). A failure to
// open or read is a SystemException. An empty file's digest is all zero, as
// the catalogue's signatures have it.
// `onPiece`, when given, is handed each piece once it was hashed (while it
// is still in the processor's cache), for a caller that keeps or writes the
// very bytes hashed.
uint64_t computeFileSHA1(const std::filesystem::path& path, uint8_t digest[20],
                         const std::function<bool()>& keepGoing = {},
                         const std::function<void(const uint8_t* data, size_t length)>& onPiece = {});
// Writes the whole buffer as the file's new contents. The bytes go to a new
// file beside it, which replaces the old one only when everything was
// written: a failure or a cancel (as in readFile) leaves the old file whole
// and no new one. An existing file keeps its permissions; a read-only one is
// refused; a symbolic link is written through to its target.
void writeFile(const std::filesystem::path& path, const Buffer& buffer,
               Images::ProgressObserver* observer = nullptr);

// True when the path names an existing file or folder (not a device, a
// socket or a pipe). Symbolic links are followed.
bool fileExists(const std::filesystem::path& path);
// False for a missing path or a device; otherwise true, with isFile telling
// a file from a folder.
bool getPathType(const std::filesystem::path& path, bool& isFile);
// The entry exists and its owner may not write it.
bool isReadOnly(const std::filesystem::path& path);
// Gives the owner write permission; a missing path is left alone.
void ensureFileWriteable(const std::filesystem::path& path);

// The modified time as the file system reports it.
int64_t getRawFileModifiedTime(const std::filesystem::path& path);
// Sets only the modified time.
void setRawFileModifiedTime(const std::filesystem::path& path, int64_t time);

// The path lies on a FAT volume (vfat, msdos), which keeps local times.
bool isOnFATVolume(const std::filesystem::path& path);
// From a raw modified time: `corrected`, the true instant, and `recorded`,
// the wall-clock time the volume holds (as a recorded time). Off FAT both
// are the raw time. On FAT the kernel turned the volume's wall clock into
// UTC with one fixed offset; the correction recovers the wall clock and
// converts it with the rules of that date. False when a step fails.
bool getCorrectFileModifiedTime(int64_t rawTime, const std::filesystem::path& path,
                                int64_t* corrected, int64_t* recorded);
// Sets the modified time so that a FAT volume records the wall-clock time
// that was in force at that instant.
void setCorrectFileModifiedTime(const std::filesystem::path& path, int64_t time);
// The FAT correction itself, for a volume whose kernel offset (seconds east
// of UTC that the kernel assumes for the volume's wall clock) is given.
void correctFatTime(int64_t rawTime, int64_t volumeOffset, int64_t& corrected, int64_t& recorded);
// The raw time that makes such a volume record the local wall clock of `time`.
bool fatRawTimeFor(int64_t time, int64_t volumeOffset, int64_t& rawTime);

// False when the path does not exist; otherwise its size and its times as
// getCorrectFileModifiedTime gives them (any output may be null).
bool getFileSizeAndTime(const std::filesystem::path& path, uint64_t* size, int64_t* corrected,
                        int64_t* recorded);
// What the times of a volume's files need of the volume, looked up once for
// a folder whose files are read together.
struct VolumeTimes {
    bool fat = false;
    int64_t offset = 0; // the kernel's offset on FAT (see correctFatTime)
};
VolumeTimes getVolumeTimes(const std::filesystem::path& folder);
// getFileSizeAndTime for a file (not a link) of a folder on that volume.
bool getFileSizeAndTime(const std::filesystem::path& path, const VolumeTimes& volume, uint64_t* size,
                        int64_t* corrected, int64_t* recorded);
// On a volume that ignores letter case, renames an existing entry to exactly
// the path's spelling.
void ensureThisCapitalization(const std::filesystem::path& path);

// Makes the folder and every missing parent, outermost first. A path, or a
// parent, that exists as a file fails with "createDirectoryPath: file "%s"
// already exists".
void createDirectoryPath(const std::filesystem::path& path);
// Deletes everything inside the folder; the folder itself stays. Symbolic
// links are deleted, never followed, so nothing outside the folder is
// touched. Without throwOnError every failure is passed over.
void deleteFolderContents(const std::filesystem::path& folder, bool throwOnError);
// The same for a folder open in `dirFd`; `shown` names it in failures.
void deleteFolderContentsAt(int dirFd, const std::filesystem::path& shown, bool throwOnError);
// Empties the temporary-files folder, ignoring errors; then makes sure it
// exists (keep) or removes it.
void clearTempFolder(bool keep);
// The temporary-files folder, made when missing, and private to the user
// (mode 0700, group and others' rights taken from a folder that had them):
// it holds copies of the user's photos and print jobs. Throws
// SystemException when it cannot be made or is not a folder.
std::filesystem::path getPrivateTempFolder();
// The folder holds nothing, or only entries named `exceptName` (compared
// exactly); false when it cannot be listed.
bool isFolderEmptyExcept(const std::filesystem::path& folder, const tstring& exceptName);

// Creates the requested file (or folder) or, when the name is taken, the
// first free "<name>-<n><extension>" for n from 1 to 1000, and returns its
// path. Creating rather than testing reserves the name against every other
// program. A relative path fails with "createFileWithUniqueName: path "%s"
// is invalid"; a failure other than a taken name (no permission, a missing
// folder) is reported as it is; 1000 taken numbers fail the assertion check.
std::filesystem::path createFileWithUniqueName(const std::filesystem::path& requested,
                                               bool directory, bool alwaysNumber);
// The name "<name>-<n><extension>" of a file name's bytes (n = 0: the name
// itself). When it would exceed the 255 bytes a file name may have, the name
// part is shortened first, at a UTF-8 character boundary, so the extension
// and the number always fit.
std::string numberedFileName(const std::string& fileName, int n);
std::filesystem::path createFileWithUniqueNameIn(const std::filesystem::path& folder,
                                                 const tstring& name);

// Wide text to a path and back through UTF-8, whatever the C locale is (the
// standard library's own conversion fails on non-ASCII text in the "C"
// locale). A name that is not valid UTF-8 comes back with its bad bytes
// replaced: that text no longer names the file, so it is for showing only.
std::filesystem::path pathFromText(const tstring& text);
tstring pathToText(const std::filesystem::path& path);
// The path's bytes are valid UTF-8, so pathToText and pathFromText give it
// back unchanged. A path that is not can still be used as a path (every
// helper here works on its bytes), but must never be recorded as text.
bool isTextPath(const std::filesystem::path& path);

// Writes every byte, going on after short writes and interruptions; false
// with errno set when the system refuses (EIO when it writes nothing).
bool writeAll(int fd, const void* data, size_t length);

// Asks the file system that holds `path` (a file or a folder) to write all
// it still keeps in memory to its disk (syncfs), and waits for it. False,
// logged with errno set, when the system refuses (EIO: the disk could not
// store something it was given since the path was opened, or before).
bool syncFileSystem(const std::filesystem::path& path);
// syncFileSystem once for each file system among `paths`, on a thread of its
// own: a slow disk can take seconds. The writing asked for and not yet begun
// (WritebackStarter) is dropped first, its files closed. Meanwhile the progress session, when
// given, goes on answering (its events are pumped every 50 ms) with Cancel
// off, since the data reach the disk either way. A path that no longer
// exists is passed over. False when a sync failed, with errno set and
// `failed` (when given) the first of `paths` whose file system failed.
bool syncFileSystems(const std::vector<std::filesystem::path>& paths, UI::ProgressThread* progress,
                     std::filesystem::path* failed = nullptr);
// For tests: what syncFileSystem calls in place of syncfs (false with errno
// set fails it, as a disk that lost what it was given; null puts syncfs
// back).
void setFileSystemSyncForTests(std::function<bool(const std::filesystem::path&)> sync);

// Renames `from` to `to` unless `to` exists: an entry that appears at `to`
// meanwhile is never replaced. False with errno set (EEXIST: `to` exists).
bool renameNoReplace(const std::filesystem::path& from, const std::filesystem::path& to);
// For tests: renameNoReplace meets a file system that refuses the flag
// (EINVAL), as older and network ones do, and takes the way it takes
// there; `afterLinkFails` (when set) runs when the hard link that stands
// in for the flag fails, before the caller hears of it, as another
// program's work may come in between.
void setNoReplaceFlagRefusedForTests(bool refused, std::function<void()> afterLinkFails = {});

// A new empty file in `folder` under a short hidden name of this program's
// own (".orvanel-<pid>-<n>.tmp"), created exclusively with mode 0600 and
// returned open for writing in `fd`; the path is empty and fd -1 (errno set)
// when it cannot be made. Before its first file in a folder this process
// removes the folder's leftovers of that pattern whose writer is no longer
// running (a writer killed in the middle); no other file is touched.
std::filesystem::path createTemporaryFileIn(const std::filesystem::path& folder, int& fd);
// The permissions a new file of this process gets: 0666 less its umask. A
// temporary file that becomes a file of the user's (a page, a copy, an
// edited photo) takes them before it takes its final name; one that stays
// the program's own (a print job, an attachment) stays 0600. False with
// errno set when the system refuses.
unsigned newFileMode();
bool giveNewFileMode(int fd);
bool giveNewFileMode(const std::filesystem::path& path);
// The names in an open folder, "." and ".." left out, in the order the file
// system gives them; false when it cannot be listed. Taking the names first
// keeps a walk stable while entries are deleted.
bool listFolderNames(int dirFd, std::vector<std::string>& names);
// The name is one of those temporary files (whoever wrote it).
bool isTemporaryFileName(const std::filesystem::path& path);
// The clean-up itself: our temporary files in `folder` whose process is
// gone are deleted; the count deleted.
int removeLeftoverTemporaryFiles(const std::filesystem::path& folder);
// The process lives (whoever's it is).
bool processIsRunning(pid_t pid);

// Path texts.
tstring getFileName(const std::filesystem::path& path);
// Without the "."; empty when there is none.
tstring getFileExtension(const std::filesystem::path& path);
// The folder part with a trailing "/".
tstring getDirectory(const std::filesystem::path& path);
// A new extension, with or without its ".".
void replaceExtension(std::filesystem::path& path, const tstring& extension);
// Not empty, not "." or "..", not starting with "." or " ", and free of
// \ / : * ? < > | and the double quote (names must also be valid on the
// program's targets: FAT media, web servers).
bool isValidFileName(const tstring& name);
// The form in which paths are compared: lexically normal (no ".", "..",
// doubled or trailing separators). Letter case is kept. Not empty (check).
std::filesystem::path normalizePath(const std::filesystem::path& path);
// Absolute.
bool isPathRooted(const std::filesystem::path& path);
// What std::filesystem::weakly_canonical answers for an absolute path (its
// links resolved, a tail that does not exist kept lexically normal), found
// by the kernel in a few calls instead of a look at every component; a
// relative path, or one the kernel cannot name, is resolved by the library.
std::filesystem::path resolvePath(const std::filesystem::path& path, std::error_code& ec);
// The mount point that holds the path (the "root" of its medium, with a
// trailing "/") and the rest below it; false for a relative path.
bool splitRoot(const std::filesystem::path& path, tstring& root, tstring& rest);
bool isValidAbsolutePath(const std::filesystem::path& path);
// A relative path as a link between web pages ("/" separators). An absolute
// path fails the assertion check.
tstring toUrlPath(const std::filesystem::path& relativePath);

// Deletes a temporary file when it goes out of scope, unless released.
class FileAutoDeleter {
public:
    explicit FileAutoDeleter(std::filesystem::path path) : _path(std::move(path)) {}
    ~FileAutoDeleter();
    FileAutoDeleter(const FileAutoDeleter&) = delete;
    FileAutoDeleter& operator=(const FileAutoDeleter&) = delete;
    void release() { _released = true; }
    const std::filesystem::path& path() const { return _path; }

private:
    std::filesystem::path _path;
    bool _released = false;
};

} // namespace Utils
