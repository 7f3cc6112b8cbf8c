#include "Utils/FileInfo.h"

#include "Utils/FileUtils.h"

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

} // namespace Utils
