// Whole files moved in pieces, for the burner: never read whole into
// memory. Failures are SystemExceptions naming the call and the path.
#pragma once

#include "Utils/Exceptions.h"
#include "Utils/FileDescriptor.h"
#include "Utils/Utils.h"

#include <cstdint>
#include <filesystem>
#include <functional>

namespace BurnCD::FileStreams {

// Called after each piece (for a file copied on another thread, every 50 ms
// while it is copied and once at its end); throws to stop (a cancel).
using PieceDone = std::function<void(uint64_t bytesSoFar)>;

// A file open for reading in order.
class InputFile {
public:
    explicit InputFile(const std::filesystem::path& path);
    // Up to `length` bytes, fewer only at the end; 0 at the end.
    size_t read(void* buffer, size_t length);
    uint64_t size() const { return fileSize; }
    int descriptor() const { return fd.get(); }

private:
    std::filesystem::path path;
    Utils::FileDescriptor fd;
    uint64_t fileSize = 0;
};

// Writes everything the reader gives to the open descriptor.
void writeAll(int fd, const void* data, size_t length, const std::filesystem::path& path);

// Copies the source into a temporary file of the target's folder
// (copy_file_range, or read and write across file systems), gives it the
// modified time and gives it the target's name with a rename that never
// replaces: a file already there fails the copy (EEXIST) and stays as it
// was. Nothing appears at the target unless the copy is whole.
void copyFile(const std::filesystem::path& source, const std::filesystem::path& target, int64_t modifiedTime,
              const PieceDone& pieceDone);

// Flushes the file system that holds the path (syncfs); a failure is a
// SystemException. The flush runs on a kept thread (Utils::startAside),
// since a slow disk may take seconds: meanwhile `waiting` is called every
// 50 ms (to answer the progress window and throw on its Cancel, which
// leaves the flush to end by itself).
void syncFileSystem(const std::filesystem::path& path, const std::function<void()>& waiting);
// For tests: called on the copying thread as each piece of a large file is
// handed to the disk, with the bytes written so far (null: nothing).
void setHandedToDiskForTests(std::function<void(uint64_t bytesSoFar)> hook);

// For tests: the flush that syncFileSystem runs on its thread in place of
// Utils::syncFileSystem (null puts that back), to hold a flush while the
// run is cancelled.
void setFlushForTests(std::function<bool(const std::filesystem::path&)> flush);

// A failure to read the source; every other failure of these routines is
// one of writing (a plain SystemException).
class ReadError : public Utils::Exceptions::SystemException {
public:
    using SystemException::SystemException;
    SLException* clone() const override { return new ReadError(*this); }
};

[[noreturn]] void fail(const wchar_t* call, const std::filesystem::path& path, int error);
[[noreturn]] void failRead(const wchar_t* call, const std::filesystem::path& path, int error);

} // namespace BurnCD::FileStreams
