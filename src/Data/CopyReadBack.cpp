#include "Data/CopyReadBack.h"

#include "Data/Revision.h"
#include "Utils/ErrorHandler.h"
#include "Utils/Exceptions.h"
#include "Utils/FileUtils.h"
#include "Utils/Logging.h"
#include "Utils/ProgressThread.h"
#include "Utils/WaitAnswering.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>

namespace Data::CopyReadBack {

FileSig readFromDisk(const std::filesystem::path& path, uint64_t& size, const std::function<bool()>& keepGoing,
                     Utils::Buffer* bytes)
{
    uint8_t digest[FileSig::SIZE];
    if (bytes == nullptr) {
        size = Utils::computeFileSHA1(path, digest, keepGoing);
        return FileSig(digest);
    }
    // The bytes kept are those hashed, each piece taken while it is still
    // in the cache: the file is read once.
    std::error_code error;
    const uintmax_t expected = std::filesystem::file_size(path, error);
    bytes->resize(error ? 0 : size_t(expected));
    size_t kept = 0;
    size = Utils::computeFileSHA1(path, digest, keepGoing, [bytes, &kept](const uint8_t* data, size_t length) {
        if (kept + length > bytes->length()) {
            // The file grew since its size was read.
            Utils::Buffer larger(kept + length + (kept + length) / 2);
            if (kept > 0)
                std::memcpy(larger.data(), bytes->data(), kept);
            bytes->takeOver(larger);
        }
        std::memcpy(bytes->data() + kept, data, length);
        kept += length;
    });
    bytes->resize(kept);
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
                       Utils::UI::ProgressThread* progress, Utils::Buffer* bytes)
{
    static const auto category = Logging::getCategory("CopyReadBack::readBack");
    uint64_t size = 0;
    FileSig sig;
    try {
        if (!progress) {
            sig = currentReader()(path, size, {}, bytes);
        } else {
            // Aside, so that the window answers and a cancel stops the read
            // at its next piece, however large the file.
            std::atomic<bool> stop {false};
            sig = Utils::runAnswering(
                [&path, &size, &stop, bytes, reader = currentReader()] {
                    return reader(path, size, [&stop] { return !stop.load(); }, bytes);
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
    ErrorHandler::throwIfCancelled(progress);
    if (size != uint64_t(int64_t(revision.fileSize)))
        return SIZE_DIFFERS;
    if (sig.bytes != revision.fileSig)
        return BYTES_DIFFER;
    return INTACT;
}

} // namespace

Outcome readBack(const std::filesystem::path& path, const Revision& revision, Utils::UI::ProgressThread* progress)
{
    return readAndCompare(path, revision, progress, nullptr);
}

Outcome readCopy(const std::filesystem::path& path, const Revision& revision, Utils::UI::ProgressThread* progress,
                 Utils::Buffer& bytes)
{
    bytes = Utils::Buffer();
    Outcome outcome = UNREADABLE;
    try {
        outcome = readAndCompare(path, revision, progress, &bytes);
    } catch (...) {
        bytes = Utils::Buffer();
        throw;
    }
    if (outcome != INTACT)
        bytes = Utils::Buffer();
    return outcome;
}

const wchar_t* describeFailure(Outcome outcome)
{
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
