/*
 * Writes bytes to a temporary file in a folder and moves it to a free final name once it is
 * complete. The order is construct, write, close, publish; publishInto asserts that the descriptor
 * is no longer held. Two fields carry the state: the destructor closes fd while it is not
 * negative, and removes the temporary file unless released is set. failTemporaryFile turns the
 * errno of a failed call into the exception.
 */
#include "Utils/TemporaryFile.h"

#include "Utils/Buffer.h"
#include "Utils/Exceptions.h"
#include "Utils/FileUtils.h"
#include "Utils/ProgressObserver.h"
#include "Utils/Utils.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <utility>

namespace Utils {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void failTemporaryFile(const wchar_t* call, const fs::path& path, int error)
{
    throw Exceptions::SystemException(formatted(L"TemporaryFile: %s(\"%s\") failed", call, pathToText(path)),
                                      uint32_t(error));
}

std::function<bool(const fs::path&)>& folderSyncForTests()
{
    static std::function<bool(const fs::path&)> sync;
    return sync;
}

void syncFolderEntries(const fs::path& folder)
{
    if (const auto& sync = folderSyncForTests()) {
        if (!sync(folder))
            failTemporaryFile(L"fsync", folder, errno);
        return;
    }
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0)
        failTemporaryFile(L"open", folder, errno);
    const int result = ::fsync(dir);
    // Saved before ::close, which may overwrite errno.
    const int error = errno;
    ::close(dir);
    if (result != 0)
        failTemporaryFile(L"fsync", folder, error);
}

} // namespace

void TemporaryFile::setFolderSyncForTests(std::function<bool(const fs::path&)> sync)
{
    folderSyncForTests() = std::move(sync);
}

TemporaryFile::TemporaryFile(const fs::path& folder) : folder(folder)
{
    temporaryPath = createTemporaryFileIn(folder, fd);
    if (temporaryPath.empty())
        failTemporaryFile(L"createTemporaryFileIn", folder, errno);
}

TemporaryFile::~TemporaryFile()
{
    if (fd >= 0)
        ::close(fd);
    if (!released)
        ::unlink(temporaryPath.c_str());
}

void TemporaryFile::write(const uint8_t* data, size_t length)
{
    if (!writeAll(fd, data, length))
        failTemporaryFile(L"write", temporaryPath, errno);
}

void TemporaryFile::write(const Buffer& buffer, Images::ProgressObserver* observer)
{
    const size_t size = buffer.length();
    for (size_t done = 0; done < size;) {
        const size_t piece = std::min(FILE_PIECE_SIZE, size - done);
        write(buffer.data() + done, piece);
        done += piece;
        // The observer is asked after the last piece too, so a cancel at 100 percent still throws.
        // An empty buffer writes nothing and asks nobody.
        if (observer != nullptr && !observer->onProgress(int(uint64_t(done) * 100 / size)))
            throw Exceptions::ActivityException(tstring(), Exceptions::REASON_USER_CANCELLED);
    }
}

void TemporaryFile::close(bool durable)
{
    SL_ASSERT(fd >= 0);
    // When the flush fails, fd is still open and is left to the destructor.
    if (durable && ::fdatasync(fd) != 0)
        failTemporaryFile(L"fdatasync", temporaryPath, errno);
    const int result = ::close(fd);
    // Cleared before the result is checked: after a failed close the destructor must not close the
    // same number again, as it may already belong to another file.
    fd = -1;
    if (result != 0)
        failTemporaryFile(L"close", temporaryPath, errno);
}

fs::path TemporaryFile::publish(const std::string& requestedName, bool durable)
{
    return publishInto(folder, requestedName, durable);
}

fs::path TemporaryFile::publishInto(const fs::path& targetFolder, const std::string& requestedName, bool durable)
{
    SL_ASSERT(fd < 0 && !released);
    const fs::path target = publishFile(temporaryPath, targetFolder, requestedName, durable);
    // Set only once publishFile has returned; if it throws, the destructor still unlinks the
    // temporary path.
    released = true;
    return target;
}

fs::path TemporaryFile::publishFile(const fs::path& temporary, const fs::path& targetFolder,
                                    const std::string& requestedName, bool durable)
{
    // The round trip turns malformed UTF-8 into U+FFFD, so the final name is valid UTF-8.
    const std::string name = toUtf8(fromUtf8(requestedName));
    // Private while written; the user's file from its final name on.
    if (!giveNewFileMode(temporary))
        failTemporaryFile(L"chmod", temporary, errno);
    // Existence is not tested beforehand: the rename itself reports EEXIST and the next number is
    // tried, so a file that appears in the meantime is passed over as well. Any other error ends
    // the search, since another number would not cure it.
    for (int n = 0; n <= 1000; ++n) {
        const fs::path target = targetFolder / numberedFileName(name, n);
        if (!renameNoReplace(temporary, target)) {
            if (errno == EEXIST)
                continue;
            failTemporaryFile(L"renameNoReplace", target, errno);
        }
        if (durable) {
            try {
                syncFolderEntries(targetFolder);
            } catch (const Exceptions::SystemException&) {
                // The new name may not outlast a crash: the file goes back
                // to its temporary name, so that a failure leaves nothing
                // under a final name and the caller's retry does not find
                // a copy there and write a second one beside it. Should
                // even that rename fail, the whole file stays where it is:
                // a copy too many is better than the only one lost.
                (void)renameNoReplace(target, temporary);
                throw;
            }
        }
        return target;
    }
    SL_ASSERT_MSG(false, L"TemporaryFile::publish: 1000 numbered names are taken");
    return {};
}

} // namespace Utils
