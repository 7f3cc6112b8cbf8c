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
#include <mutex>

namespace Data::CopyReadBack {

namespace {

FileSig readCopyFromFile(const std::filesystem::path& path, uint64_t& size, const std::function<bool()>& keepGoing)
{
    uint8_t digest[FileSig::SIZE];
    size = Utils::computeFileSHA1(path, digest, keepGoing);
    return FileSig(digest);
}

std::mutex& readerMutex()
{
    static std::mutex mutex;
    return mutex;
}

CopyReader& copyReader()
{
    static CopyReader reader = readCopyFromFile;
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
    copyReader() = reader ? std::move(reader) : CopyReader(readCopyFromFile);
}

Outcome readBack(const std::filesystem::path& path, const Revision& revision, Utils::UI::ProgressThread* progress)
{
    static const auto category = Logging::getCategory("CopyReadBack::readBack");
    uint64_t size = 0;
    FileSig sig;
    try {
        if (!progress) {
            sig = currentReader()(path, size, {});
        } else {
            // Aside, so that the window answers and a cancel stops the read
            // at its next piece, however large the file.
            std::atomic<bool> stop {false};
            sig = Utils::runAnswering(
                [&path, &size, &stop, reader = currentReader()] {
                    return reader(path, size, [&stop] { return !stop.load(); });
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
