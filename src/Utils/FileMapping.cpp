/*
 * Opens a file, takes its size from the open descriptor and maps that many bytes for reading. Each
 * resource goes into a member as soon as it is obtained, so after a throw close or the destructor
 * can still give it back. When fstat or the mapping fails, close must run before the object can
 * map again.
 */
#include "Utils/FileMapping.h"

#include "Utils/Exceptions.h"
#include "Utils/FileUtils.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

using Utils::Exceptions::SystemException;

FileMapping::~FileMapping()
{
    close();
}

void FileMapping::mapEntireFile(const std::filesystem::path& path)
{
    SL_ASSERT(_fd == -1 && _memPtr == nullptr);
    _ownsFile = true;
    _offset = 0;
    _size = 0;
    _fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (_fd < 0) {
        throw SystemException(
            Utils::formatted(L"FileMapping::mapEntireFile(%s).open() failed", Utils::pathToText(path)), errno);
    }
    struct stat st {};
    if (::fstat(_fd, &st) != 0) {
        throw SystemException(
            Utils::formatted(L"FileMapping::mapEntireFile(%s).fstat() failed", Utils::pathToText(path)), errno);
    }
    _size = uint64_t(st.st_size);
    createMapping(path);
}

void FileMapping::createMapping(const std::filesystem::path& name)
{
    SL_ASSERT(_fd != -1);
    SL_ASSERT(_memPtr == nullptr);
    // mmap refuses a length of 0, so the call is skipped and the exception carries EINVAL.
    const int error = _size == 0 ? EINVAL : 0;
    void* memory = error ? MAP_FAILED
                         : ::mmap(nullptr, size_t(_size), PROT_READ, MAP_SHARED, _fd, off_t(_offset));
    if (memory == MAP_FAILED) {
        throw SystemException(
            Utils::formatted(L"FileMapping::createMapping(%s).mmap() failed", Utils::pathToText(name)),
            error ? error : errno);
    }
    _memPtr = static_cast<const uint8_t*>(memory);
}

void FileMapping::close()
{
    // munmap needs the mapped length, so the members are reset only afterwards; the reset makes a
    // second close do nothing.
    if (_memPtr)
        ::munmap(const_cast<uint8_t*>(_memPtr), size_t(_size));
    if (_fd >= 0 && _ownsFile)
        ::close(_fd);
    _fd = -1;
    _ownsFile = false;
    _offset = 0;
    _size = 0;
    _memPtr = nullptr;
}
