/*
 * Checks a stored file against the size and SHA-1 of a revision, and can pass the bytes it hashes
 * on to memory or to an open descriptor. The three public reads differ mainly in the sink they
 * give readAndCompare, which runs the current reader and turns the result into an Outcome. A sink
 * receives its pieces before the verdict is known, so whatever it has kept is dropped again when
 * the check fails or an exception passes through.
 */
#include "Data/CopyReadBack.h"

#include "Data/Revision.h"
#include "Utils/ErrorHandler.h"
#include "Utils/Exceptions.h"
#include "Utils/FileUtils.h"
#include "Utils/Logging.h"
#include "Utils/ProgressThread.h"
#include "Utils/WaitAnswering.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>

namespace Data::CopyReadBack {

FileSig readFromDisk(const std::filesystem::path& path, uint64_t& size, const std::function<bool()>& keepGoing,
                     const PieceSink& sink)
{
    uint8_t digest[FileSig::SIZE];
    size = Utils::computeFileSHA1(path, digest, keepGoing, sink);
    return FileSig(digest);
}

namespace {

std::mutex& readerMutex()
{
    static std::mutex mutex;
    return mutex;
}

CopyReader& copyReader()
{
    static CopyReader reader = readFromDisk;
    return reader;
}

CopyReader currentReader()
{
    // The reader is copied out under the lock and called after its release, so a long read does
    // not hold up setCopyReaderForTests.
    std::lock_guard<std::mutex> lock(readerMutex());
    return copyReader();
}

} // namespace

void setCopyReaderForTests(CopyReader reader)
{
    std::lock_guard<std::mutex> lock(readerMutex());
    copyReader() = reader ? std::move(reader) : CopyReader(readFromDisk);
}

namespace {

Outcome readAndCompare(const std::filesystem::path& path, const Revision& revision,
                       Utils::UI::ProgressThread* progress, const PieceSink& sink)
{
    static const auto category = Logging::getCategory("CopyReadBack::readBack");
    uint64_t size = 0;
    FileSig sig;
    try {
        if (!progress) {
            sig = currentReader()(path, size, {}, sink);
        } else {
            // Aside, so that the window answers and a cancel stops the read
            // at its next piece, however large the file.
            std::atomic<bool> stop {false};
            sig = Utils::runAnswering(
                [&path, &size, &stop, &sink, reader = currentReader()] {
                    return reader(path, size, [&stop] { return !stop.load(); }, sink);
                },
                [progress, &stop] {
                    if (progress->isCancelled())
                        stop = true;
                },
                std::chrono::milliseconds(50));
        }
    } catch (const Utils::Exceptions::ActivityException&) {
        ErrorHandler::throwIfCancelled(progress);
        throw;
    } catch (const Utils::Exceptions::SystemException& e) {
        Logging::logException(category, e, L"Could not read: %s", Utils::pathToText(path));
        return UNREADABLE;
    }
    // A cancel that arrives after the last piece still ends the call here instead of yielding a
    // verdict.
    ErrorHandler::throwIfCancelled(progress);
    // Compared before the signature, so a truncated copy is reported as SIZE_DIFFERS although its
    // hash would differ too.
    if (size != uint64_t(int64_t(revision.fileSize)))
        return SIZE_DIFFERS;
    if (sig.bytes != revision.fileSig)
        return BYTES_DIFFER;
    return INTACT;
}

} // namespace

Outcome readBack(const std::filesystem::path& path, const Revision& revision, Utils::UI::ProgressThread* progress)
{
    return readAndCompare(path, revision, progress, {});
}

Outcome readCopy(const std::filesystem::path& path, const Revision& revision, Utils::UI::ProgressThread* progress,
                 Utils::Buffer& bytes)
{
    // The bytes kept are those hashed, each piece taken while it is still
    // in the cache.
    std::error_code error;
    const uintmax_t expected = std::filesystem::file_size(path, error);
    bytes = Utils::Buffer();
    bytes.resize(error ? 0 : size_t(expected));
    size_t kept = 0;
    const PieceSink keep = [&bytes, &kept](const uint8_t* data, size_t length) {
        // With 100 bytes expected and all of them kept, a further piece of 20 makes a buffer of
        // 120 + 60 = 180 bytes; the spare half saves a copy for each later piece.
        if (kept + length > bytes.length()) {
            // The file grew since its size was read.
            Utils::Buffer larger(kept + length + (kept + length) / 2);
            if (kept > 0)
                std::memcpy(larger.data(), bytes.data(), kept);
            bytes.takeOver(larger);
        }
        std::memcpy(bytes.data() + kept, data, length);
        kept += length;
    };
    Outcome outcome = UNREADABLE;
    try {
        outcome = readAndCompare(path, revision, progress, keep);
    } catch (...) {
        bytes = Utils::Buffer();
        throw;
    }
    if (outcome != INTACT)
        bytes = Utils::Buffer();
    else
        bytes.resize(kept);
    return outcome;
}

Outcome copyInto(const std::filesystem::path& path, const Revision& revision, Utils::UI::ProgressThread* progress,
                 int destination, int& writeError)
{
    writeError = 0;
    uint64_t offset = 0;
    const PieceSink write = [destination, &writeError, &offset](const uint8_t* data, size_t length) {
        for (size_t done = 0; writeError == 0 && done < length;) {
            // pwrite may take only part of a piece, so the loop goes on from done: if 1000 of 4096
            // bytes went in, the next call writes 3096 at offset + 1000. An EINTR matches no
            // branch and is simply tried again.
            const ssize_t n = ::pwrite(destination, data + done, length - done, off_t(offset + done));
            if (n < 0 && errno != EINTR)
                writeError = errno;
            else if (n == 0)
                writeError = EIO; // a write that takes nothing would never end
            else if (n > 0)
                done += size_t(n);
        }
        // Moves on even after a failed write: later pieces are then skipped, but the read runs on,
        // so the outcome still tells the state of the source.
        offset += length;
    };
    Outcome outcome = UNREADABLE;
    try {
        outcome = readAndCompare(path, revision, progress, write);
    } catch (...) {
        static_cast<void>(::ftruncate(destination, 0));
        throw;
    }
    if (outcome != INTACT || writeError != 0)
        static_cast<void>(::ftruncate(destination, 0));
    // INTACT speaks of the source alone; a caller must check writeError as well before relying on
    // the destination.
    return outcome;
}

const wchar_t* describeFailure(Outcome outcome)
{
    // INTACT leaves the switch for the final return, which also serves a value outside the enum.
    switch (outcome) {
    case INTACT:
        break;
    case UNREADABLE:
        return L"unreadable";
    case SIZE_DIFFERS:
        return L"its size differs from the catalogue's";
    case BYTES_DIFFER:
        return L"its bytes differ from the catalogue's";
    }
    return L"intact";
}

} // namespace Data::CopyReadBack
