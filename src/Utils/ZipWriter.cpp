#include "Utils/ZipWriter.h"

#include "Utils/FileUtils.h"

#include "Platform/Zip/ZipFileWriter.h"
#include "Utils/Buffer.h"
#include "Utils/Exceptions.h"

#include <ctime>

using Utils::Exceptions::AppErrorException;
using Utils::Exceptions::SystemException;

namespace {

// The library's failure, with the system's error inside when there was one.
AppErrorException zipError(const tstring& message, int err)
{
    if (err == 0)
        return AppErrorException(message);
    const SystemException cause(L"", static_cast<uint32_t>(err));
    return AppErrorException(message, &cause);
}

} // namespace

ZipWriter::ZipWriter() = default;

ZipWriter::~ZipWriter()
{
    try {
        if (zf)
            close();
    } catch (...) {
        // Destruction while an exception passes: the first error is the one
        // worth reporting.
    }
}

void ZipWriter::open(const std::filesystem::path& path)
{
    SL_ASSERT(zf == NULL);
    _path = path;
    _entryFailed = false;
    auto writer = std::make_unique<Platform::Zip::ZipFileWriter>();
    if (writer->open(path.string()) != 0)
        throw zipError(Utils::formatted(L"zipOpen2(%s) failed", Utils::pathToText(path)), writer->lastErrno());
    zf = std::move(writer);
}

void ZipWriter::addFile(const tstring& filename, const Utils::Buffer& data, int64_t time)
{
    SL_ASSERT(zf != NULL);
    // A name must survive the trip to UTF-8 unchanged (no stray surrogate or
    // value beyond Unicode), or the archive would hold another name.
    const std::string name = Utils::toUtf8(filename);
    const tstring testFilename = Utils::fromUtf8(name);
    SL_ASSERT(testFilename == filename);

    const time_t t = static_cast<time_t>(time);
    struct tm local {};
    localtime_r(&t, &local);
    Platform::Zip::ZipFileWriter::EntryTime entryTime;
    entryTime.year = local.tm_year + 1900;
    entryTime.month = local.tm_mon + 1;
    entryTime.day = local.tm_mday;
    entryTime.hour = local.tm_hour;
    entryTime.minute = local.tm_min;
    entryTime.second = local.tm_sec;
    // An entry's date holds the years 1980 to 2107 only: an earlier time is
    // stored as the first instant it can hold, a later one as the last.
    if (entryTime.year < 1980)
        entryTime = Platform::Zip::ZipFileWriter::EntryTime{};
    else if (entryTime.year > 2107)
        entryTime = {2107, 12, 31, 23, 59, 58};

    int rc = zf->openEntry(name, entryTime, data.length());
    if (rc != 0) {
        _entryFailed = true;
        throw zipError(Utils::formatted(L"zipOpenNewFileInZip(%s) failed: %d", filename, rc),
                       zf->lastErrno());
    }
    if (data.length() > 0 && (rc = zf->write(data.data(), data.length())) != 0) {
        _entryFailed = true;
        zf->closeEntry();
        throw zipError(Utils::formatted(L"zipWriteInFileInZip(%s, length %I64u) failed: %d", filename,
                                        static_cast<uint64_t>(data.length()), rc),
                       zf->lastErrno());
    }
    if ((rc = zf->closeEntry()) != 0) {
        _entryFailed = true;
        throw zipError(Utils::formatted(L"zipCloseFileInZip(%s) failed: %d", filename, rc),
                       zf->lastErrno());
    }
}

void ZipWriter::close()
{
    SL_ASSERT(zf != NULL);
    std::unique_ptr<Platform::Zip::ZipFileWriter> writer = std::move(zf);
    const int rc = writer->close();
    if (rc != 0)
        throw zipError(Utils::formatted(L"zipClose(%s) failed: %d", Utils::pathToText(_path), rc),
                       writer->lastErrno());
    if (_entryFailed)
        throw AppErrorException(Utils::formatted(
            L"zipClose(%s) failed: an entry could not be written, the archive is incomplete",
            Utils::pathToText(_path)));
}
