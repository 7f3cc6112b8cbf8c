#include "Utils/FileInfo.h"

#include "Utils/FileUtils.h"

#include "Utils/FileDescriptor.h"

#include <algorithm>
#include <fcntl.h>
#include <sys/stat.h>

namespace Utils {

FileInfo::FileInfo(const std::filesystem::path& requested)
{
    auto text = requested.native();
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    path = text;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0)
        return;
    isSymlink = S_ISLNK(st.st_mode);
    if (isSymlink && ::stat(path.c_str(), &st) != 0)
        return; // a dangling link
    mode = st.st_mode;
    size = S_ISDIR(st.st_mode) ? 0 : uint64_t(st.st_size);
    lastWriteTime = int64_t(st.st_mtim.tv_sec);
    deviceID = uint64_t(st.st_dev);
    inode = uint64_t(st.st_ino);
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
        struct stat st {};
        if (::fstatat(dir.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
            FileInfo& info = entries.emplace_back();
            info.path = base + name;
            info.isSymlink = S_ISLNK(st.st_mode);
            if (!info.isSymlink || ::fstatat(dir.get(), name.c_str(), &st, 0) == 0) {
                info.mode = st.st_mode;
                info.size = S_ISDIR(st.st_mode) ? 0 : uint64_t(st.st_size);
                info.lastWriteTime = int64_t(st.st_mtim.tv_sec);
                info.deviceID = uint64_t(st.st_dev);
                info.inode = uint64_t(st.st_ino);
            }
        }
        if (afterEach)
            afterEach();
    }
    return true;
}

} // namespace Utils
