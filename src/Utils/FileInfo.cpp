#include "Utils/FileInfo.h"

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

bool listFolder(const std::filesystem::path& folder, std::vector<FileInfo>& entries,
                const std::function<void()>& afterEach)
{
    entries.clear();
    const FileDescriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    std::vector<std::string> names;
    if (!dir || !listFolderNames(dir.get(), names))
        return false;
    std::sort(names.begin(), names.end());
    std::string base = folder.native();
    while (base.size() > 1 && base.back() == '/')
        base.pop_back();
    if (base != "/")
        base += '/';
    entries.reserve(names.size());
    for (const std::string& name : names) {
        FileInfo info;
        lookUp(info, dir.get(), name.c_str());
        if (info.exists() || info.isSymlink) {
            info.path = base + name;
            entries.push_back(std::move(info));
        }
        if (afterEach)
            afterEach();
    }
    return true;
}

} // namespace Utils
