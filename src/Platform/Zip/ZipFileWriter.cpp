#include "Platform/Zip/ZipFileWriter.h"

#include <minizip/ioapi.h>
#include <minizip/zip.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <unistd.h>

namespace Platform::Zip {

namespace {

// The general-purpose flag that marks an entry name as UTF-8.
constexpr unsigned long UTF8_NAME_FLAG = 1u << 11;
// Made on Unix (host 3) by version 6.3 of the format, the first that
// defines that flag: readers honour it only then, and take the entries'
// permissions from the external attributes.
constexpr unsigned long VERSION_MADE_BY = (3u << 8) | 63u;
// A regular file readable by everyone, writable by its owner (0100644).
constexpr unsigned long UNIX_FILE_ATTRIBUTES = 0100644ul << 16;
// zipWriteInFileInZip takes 32-bit lengths.
constexpr size_t MAX_WRITE = 1u << 30;

voidpf ZCALLBACK openFile(voidpf opaque, const void* filename, int mode)
{
    int* lastErrno = static_cast<int*>(opaque); // the writer's errno field
    if (!filename)
        return nullptr;
    const char* fmode = nullptr;
    if ((mode & ZLIB_FILEFUNC_MODE_READWRITEFILTER) == ZLIB_FILEFUNC_MODE_READ)
        fmode = "rbe";
    else if (mode & ZLIB_FILEFUNC_MODE_EXISTING)
        fmode = "r+be";
    else if (mode & ZLIB_FILEFUNC_MODE_CREATE)
        fmode = "wbe";
    if (!fmode)
        return nullptr;
    FILE* file = std::fopen(static_cast<const char*>(filename), fmode);
    if (!file)
        *lastErrno = errno;
    return file;
}

// Closing flushes the archive to the disk: a full disk or a failing device
// shows here, not after the archive was reported as written.
int ZCALLBACK closeFile(voidpf opaque, voidpf stream)
{
    int* lastErrno = static_cast<int*>(opaque); // the writer's errno field
    if (!stream)
        return -1;
    FILE* file = static_cast<FILE*>(stream);
    int result = 0;
    if (std::fflush(file) != 0 || fsync(fileno(file)) != 0) {
        *lastErrno = errno;
        result = -1;
    }
    if (std::fclose(file) != 0) {
        if (result == 0)
            *lastErrno = errno;
        result = -1;
    }
    return result;
}

int ZCALLBACK testError(voidpf opaque, voidpf stream)
{
    int* lastErrno = static_cast<int*>(opaque); // the writer's errno field
    const int err = std::ferror(static_cast<FILE*>(stream));
    if (err && *lastErrno == 0)
        *lastErrno = EIO;
    return err;
}

} // namespace

ZipFileWriter::~ZipFileWriter()
{
    close();
}

int ZipFileWriter::open(const std::string& path)
{
    if (_zip)
        return ZIP_PARAMERROR;
    _errno = 0;
    zlib_filefunc64_def funcs;
    fill_fopen64_filefunc(&funcs);
    funcs.zopen64_file = openFile;
    funcs.zclose_file = closeFile;
    funcs.zerror_file = testError;
    funcs.opaque = &_errno; // the file functions record what the system said
    _zip = zipOpen2_64(path.c_str(), APPEND_STATUS_CREATE, nullptr, &funcs);
    if (!_zip)
        return ZIP_ERRNO;
    return ZIP_OK;
}

int ZipFileWriter::openEntry(const std::string& utf8Name, const EntryTime& time, size_t expectedSize)
{
    if (!_zip)
        return ZIP_PARAMERROR;
    zip_fileinfo info{};
    info.external_fa = UNIX_FILE_ATTRIBUTES;
    info.tmz_date.tm_sec = static_cast<uInt>(time.second);
    info.tmz_date.tm_min = static_cast<uInt>(time.minute);
    info.tmz_date.tm_hour = static_cast<uInt>(time.hour);
    info.tmz_date.tm_mday = static_cast<uInt>(time.day);
    info.tmz_date.tm_mon = static_cast<uInt>(time.month - 1);
    info.tmz_date.tm_year = static_cast<uInt>(time.year);
    const bool ascii = std::all_of(utf8Name.begin(), utf8Name.end(),
                                   [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    const int zip64 = expectedSize >= 0xffffffffu ? 1 : 0;
    return zipOpenNewFileInZip4_64(_zip, utf8Name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
                                   Z_DEFLATED, Z_DEFAULT_COMPRESSION, 0, -MAX_WBITS, DEF_MEM_LEVEL,
                                   Z_DEFAULT_STRATEGY, nullptr, 0, VERSION_MADE_BY,
                                   ascii ? 0 : UTF8_NAME_FLAG, zip64);
}

int ZipFileWriter::write(const void* data, size_t length)
{
    if (!_zip)
        return ZIP_PARAMERROR;
    const auto* bytes = static_cast<const unsigned char*>(data);
    do {
        const size_t piece = std::min(length, MAX_WRITE);
        const int rc = zipWriteInFileInZip(_zip, bytes, static_cast<unsigned>(piece));
        if (rc != ZIP_OK)
            return rc;
        bytes += piece;
        length -= piece;
    } while (length > 0);
    return ZIP_OK;
}

int ZipFileWriter::closeEntry()
{
    if (!_zip)
        return ZIP_PARAMERROR;
    return zipCloseFileInZip(_zip);
}

int ZipFileWriter::close()
{
    if (!_zip)
        return ZIP_OK;
    const int rc = zipClose(_zip, nullptr);
    _zip = nullptr;
    return rc;
}

} // namespace Platform::Zip
