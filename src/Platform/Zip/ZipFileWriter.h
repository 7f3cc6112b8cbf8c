// Writes one new zip archive, entry by entry, with deflate.
//
// Every call returns the zip library's result (0 for success, a negative
// code otherwise) and, when the system refused something, the errno value
// through lastErrno(). The archive file is flushed to the disk when it is
// closed, and a failed flush makes the close fail.
#pragma once

#include <cstddef>
#include <string>

namespace Platform::Zip {

class ZipFileWriter {
public:
    // A local date and time of an entry (month 1-12, full year).
    struct EntryTime {
        int year = 1980, month = 1, day = 1, hour = 0, minute = 0, second = 0;
    };

    ZipFileWriter() = default;
    // Closes an archive still open; the result is lost.
    ~ZipFileWriter();
    ZipFileWriter(const ZipFileWriter&) = delete;
    ZipFileWriter& operator=(const ZipFileWriter&) = delete;

    // Creates the archive (a UTF-8 path), replacing any file of that name.
    int open(const std::string& path);
    bool isOpen() const { return _zip != nullptr; }
    // Starts an entry. A name with bytes beyond ASCII is marked as UTF-8.
    int openEntry(const std::string& utf8Name, const EntryTime& time, size_t expectedSize);
    int write(const void* data, size_t length);
    int closeEntry();
    // Writes the central directory and closes the file; the archive is
    // closed afterwards whatever the result.
    int close();

    int lastErrno() const { return _errno; }

private:
    void* _zip = nullptr;
    int _errno = 0;
};

} // namespace Platform::Zip
