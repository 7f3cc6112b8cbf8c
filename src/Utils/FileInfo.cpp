/*
 * Fills FileInfo records from a single path or from a folder listing, through one lookup that
 * examines the entry itself and then, for a link, its target. listFolderEntries yields records
 * with bare names; listFolder runs it and adds the full paths afterwards.
 */
#include "Utils/FileInfo.h"

#include "Utils/FolderEntries.h"

#include "Utils/FileDescriptor.h"
#include "Utils/FileUtils.h"

#include <algorithm>
#include <fcntl.h>
#include <sys/stat.h>

namespace Utils {

namespace {

// Fills the record of `name` in the folder `dirFd` (AT_FDCWD: `name` is the
// path itself): the entry's own kind, then what a link leads to. A missing
// entry or a dangling link keeps mode 0.
void lookUp(FileInfo& info, int dirFd, const char* name)
{
    struct stat st {};
    if (::fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
        return;
    info.isSymlink = S_ISLNK(st.st_mode);
    // Leaving here keeps isSymlink set with mode 0, which is how listFolderEntries tells a
    // dangling link, which it keeps, from an entry that has vanished.
    if (info.isSymlink && ::fstatat(dirFd, name, &st, 0) != 0)
        return;
    info.mode = st.st_mode;
    info.size = S_ISDIR(st.st_mode) ? 0 : uint64_t(st.st_size);
    info.lastWriteTime = int64_t(st.st_mtim.tv_sec);
    info.deviceID = uint64_t(st.st_dev);
    info.inode = uint64_t(st.st_ino);
}

} // namespace

FileInfo::FileInfo(const std::filesystem::path& requested)
{
    auto text = requested.native();
    // "/a//" becomes "/a"; the length test keeps "/" itself.
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    path = text;
    lookUp(*this, AT_FDCWD, path.c_str());
}

bool FileInfo::isDirectory() const
{
    return S_ISDIR(mode);
}

bool FileInfo::isRegularFile() const
{
    return S_ISREG(mode);
}

void FileInfo::getSizeAndTime(uint64_t* outSize, int64_t* corrected, int64_t* recorded) const
{
    if (outSize)
        *outSize = size;
    if (!getCorrectFileModifiedTime(lastWriteTime, path, corrected, recorded)) {
        if (corrected)
            *corrected = 0;
        if (recorded)
            *recorded = 0;
    }
}

bool listFolderEntries(const std::filesystem::path& folder, std::vector<FolderEntry>& entries,
                       const std::function<void()>& afterEach)
{
    entries.clear();
    // Stays open to the end of the function, because the lookups below are relative to it.
    const FileDescriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    std::vector<std::string> names;
    if (!dir || !listFolderNames(dir.get(), names))
        return false;
    // Plain byte order, so "B" comes before "a" and no locale plays a part.
    std::sort(names.begin(), names.end());
    entries.reserve(names.size());
    for (std::string& name : names) {
        FolderEntry entry;
        lookUp(entry.info, dir.get(), name.c_str());
        if (entry.info.exists() || entry.info.isSymlink) {
            entry.name = std::move(name);
            entries.push_back(std::move(entry));
        }
        // Runs for entries that were left out as well, once for each name read.
        if (afterEach)
            afterEach();
    }
    return true;
}

std::string entryPath(const std::filesystem::path& folder, const std::string& name)
{
    // Joins as bytes: "/photos/" and "a.jpg" give "/photos/a.jpg", and "/" gives "/a.jpg" without
    // a doubled slash.
    std::string path = folder.native();
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    if (path != "/")
        path += '/';
    return path += name;
}

bool listFolder(const std::filesystem::path& folder, std::vector<FileInfo>& entries,
                const std::function<void()>& afterEach)
{
    entries.clear();
    std::vector<FolderEntry> listed;
    if (!listFolderEntries(folder, listed, afterEach))
        return false;
    entries.reserve(listed.size());
    for (FolderEntry& entry : listed) {
        entry.info.path = entryPath(folder, entry.name);
        entries.push_back(std::move(entry.info));
    }
    return true;
}

} // namespace Utils
