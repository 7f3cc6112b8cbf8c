#include "Data/ImageFileSwap.h"

#include "Utils/Buffer.h"
#include "Utils/Exceptions.h"
#include "Utils/FileUtils.h"
#include "Utils/Logging.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Data {

namespace fs = std::filesystem;
using Utils::Exceptions::SystemException;

namespace {

constexpr int MAX_NUMBER = 1000;

[[noreturn]] void failMove(const fs::path& from, const fs::path& to, int error)
{
    throw SystemException(Utils::formatted(L"MoveFile(\"%s\", \"%s\") failed", Utils::pathToText(from),
                                           Utils::pathToText(to)),
                          uint32_t(error));
}

void logFailure(const char* method, const wchar_t* what, const fs::path& path, int error)
{
    const auto category = Logging::getCategory(method);
    Logging::warn(category, L"%s(\"%s\") failed: errno %d", what, Utils::pathToText(path), error);
}

// "TMP", then "TMP-1" ... in the folder, created exclusively; the open
// descriptor is the proof that nobody else owns the file.
int createTemporaryFile(const fs::path& folder, fs::path& created)
{
    for (int n = 0; n <= MAX_NUMBER; ++n) {
        const fs::path candidate =
            folder / Utils::pathFromText(n == 0 ? tstring(L"TMP") : Utils::formatted(L"TMP-%d", n));
        const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            created = candidate;
            return fd;
        }
        if (errno != EEXIST) {
            throw SystemException(Utils::formatted(L"createFileWithUniqueNameIn(%s) failed",
                                                   Utils::pathToText(candidate)),
                                  uint32_t(errno));
        }
    }
    throw SystemException(
        Utils::formatted(L"createFileWithUniqueNameIn(%s) failed", Utils::pathToText(folder / "TMP")),
        uint32_t(EEXIST));
}

bool sameFile(const fs::path& a, const fs::path& b)
{
    if (a.empty() || b.empty())
        return false;
    return Utils::normalizePath(a) == Utils::normalizePath(b);
}

} // namespace

fs::path ImageFileSwap::savedCopyRequest(const fs::path& path)
{
    tstring base, extension;
    Utils::splitExtension(Utils::getFileName(path), true, base, extension);
    return path.parent_path() / Utils::pathFromText(base + L"-saved" + extension);
}

ImageFileSwap::ImageFileSwap(const fs::path& target, const fs::path& activePath, bool preserve,
                             bool pickFreeName)
    : target(target), activePath(activePath), preserve(preserve), pickFreeName(pickFreeName)
{
    SL_ASSERT(!target.empty());
    targetIsActive = sameFile(target, activePath);
}

ImageFileSwap::~ImageFileSwap()
{
    if (state == State::Put)
        rollBack();
}

fs::path ImageFileSwap::writeTemporaryFile(const Utils::Buffer& bytes)
{
    fs::path temporary;
    const int fd = createTemporaryFile(target.parent_path(), temporary);
    const bool ok = Utils::writeAll(fd, bytes.data(), bytes.length()) && ::fsync(fd) == 0;
    const int error = errno;
    if (::close(fd) != 0 || !ok) {
        const int code = ok ? errno : error;
        ::unlink(temporary.c_str());
        throw SystemException(
            Utils::formatted(L"writeFile(%s).WriteFile() failed", Utils::pathToText(temporary)),
            uint32_t(code));
    }
    return temporary;
}

// The old target goes to a name of its own: a hard link first, so that the
// target name holds the old or the new bytes at every moment; a volume
// without hard links (FAT) gets a rename instead.
void ImageFileSwap::moveTargetAside()
{
    const bool keepAsSavedCopy = preserve && targetIsActive;
    const fs::path reserved =
        keepAsSavedCopy ? Utils::createFileWithUniqueName(savedCopyRequest(target), false, true)
                        : Utils::createFileWithUniqueName(target.parent_path() / "TMP", false, false);
    ::unlink(reserved.c_str());
    if (::link(target.c_str(), reserved.c_str()) != 0) {
        if (::rename(target.c_str(), reserved.c_str()) != 0)
            failMove(target, reserved, errno);
    }
    aside = reserved;
    if (keepAsSavedCopy)
        savedCopy = reserved;
}

void ImageFileSwap::put(const Utils::Buffer& bytes)
{
    SL_ASSERT(state == State::Ready);
    if (pickFreeName && !targetIsActive && Utils::fileExists(target)) {
        target = Utils::createFileWithUniqueName(target, false, true);
        targetReserved = true;
    }
    fs::path temporary;
    try {
        temporary = writeTemporaryFile(bytes);
        struct stat info {};
        // The name reserved here holds nothing to keep.
        if (!targetReserved && ::lstat(target.c_str(), &info) == 0) {
            struct stat followed {};
            if (::stat(target.c_str(), &followed) == 0 && S_ISDIR(followed.st_mode)) {
                throw SystemException(
                    Utils::formatted(L"MoveFile(\"%s\", \"%s\") failed", Utils::pathToText(temporary),
                                     Utils::pathToText(target)),
                    uint32_t(EISDIR));
            }
            targetHadMode = true;
            targetMode = info.st_mode & 07777;
            moveTargetAside();
        }
        if (::rename(temporary.c_str(), target.c_str()) != 0) {
            const int error = errno;
            failMove(temporary, target, error);
        }
    } catch (...) {
        if (!temporary.empty())
            ::unlink(temporary.c_str());
        if (!aside.empty() && !Utils::fileExists(target)) {
            ::rename(aside.c_str(), target.c_str());
        } else if (!aside.empty()) {
            ::unlink(aside.c_str()); // a link: the target still holds the old bytes
        }
        aside.clear();
        savedCopy.clear();
        if (targetReserved)
            ::unlink(target.c_str());
        throw;
    }
    state = State::Put;
}

void ImageFileSwap::keep()
{
    SL_ASSERT(state == State::Put);
    state = State::Kept;
    if (!aside.empty() && savedCopy.empty() && ::unlink(aside.c_str()) != 0)
        logFailure("ImageFileSwap::keep", L"DeleteFile", aside, errno);

    if (targetIsActive && targetHadMode && ::chmod(target.c_str(), targetMode) != 0)
        logFailure("ImageFileSwap::keep", L"SetFileAttributes", target, errno);

    // New bytes under another name replace the old active file.
    if (!activePath.empty() && !targetIsActive && !preserve) {
        struct stat info {};
        if (::stat(activePath.c_str(), &info) == 0) {
            if ((info.st_mode & S_IWUSR) == 0)
                ::chmod(target.c_str(), info.st_mode & 07777);
            if (::unlink(activePath.c_str()) != 0)
                logFailure("ImageFileSwap::keep", L"DeleteFile", activePath, errno);
        }
    }
}

void ImageFileSwap::rollBack()
{
    SL_ASSERT(state == State::Put);
    state = State::RolledBack;
    if (!aside.empty()) {
        // Renaming over the new file takes it away and brings the old one
        // back in one step.
        if (::rename(aside.c_str(), target.c_str()) != 0)
            logFailure("ImageFileSwap::rollBack", L"MoveFile", aside, errno);
    } else if (::unlink(target.c_str()) != 0) {
        logFailure("ImageFileSwap::rollBack", L"DeleteFile", target, errno);
    }
    aside.clear();
    savedCopy.clear();
}

} // namespace Data
