// Writes a new zip archive of in-memory files (the database backup, the
// crash report).
//
// open, addFile for each entry, close. Entries are deflated; an entry's time
// is the local time of the given time value, at the two-second resolution
// of the format. Names beyond ASCII are stored as UTF-8 and marked so.
// Failures raise AppErrorException with the zip library's result (and the
// system's error as the inner exception when there was one). An archive in
// which any entry failed is never reported as written: close raises.
#pragma once

#include "Utils/Utils.h"

#include <cstdint>
#include <filesystem>
#include <memory>

namespace Platform::Zip {
class ZipFileWriter;
}

namespace Utils {
class Buffer;
}

class ZipWriter {
public:
    ZipWriter();
    // Closes an archive still open; an error in doing so is not raised.
    ~ZipWriter();
    ZipWriter(const ZipWriter&) = delete;
    ZipWriter& operator=(const ZipWriter&) = delete;

    // Creates the archive, replacing an existing file of that name.
    void open(const std::filesystem::path& path);
    void addFile(const tstring& filename, const Utils::Buffer& data, int64_t time);
    void close();

    bool isOpen() const { return zf != nullptr; }

private:
    std::filesystem::path _path;
    std::unique_ptr<Platform::Zip::ZipFileWriter> zf;
    bool _entryFailed = false;
};
