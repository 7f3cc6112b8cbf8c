/*
 * Replaces an image file in steps that can be undone from what is still on disk. put() writes the
 * bytes to a temporary file, moves the old target aside and renames the temporary file onto the
 * target; keep() then disposes of the old bytes, while rollBack() or the destructor brings them
 * back. The state field allows one successful put(), followed by either keep() or rollBack(). The
 * aside path carries the old file between these calls and is empty when there was none.
 */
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

[[noreturn]] void failMove(const fs::path& from, const fs::path& to, int error, const char* call = "rename")
{
    throw SystemException(Utils::formatted(L"%hs(\"%s\", \"%s\") failed", call, Utils::pathToText(from),
                                           Utils::pathToText(to)),
                          uint32_t(error));
}

void logFailure(const char* method, const wchar_t* what, const fs::path& path, int error)
{
    const auto category = Logging::getCategory(method);
    Logging::warn(category, L"%s(\"%s\") failed: errno %d", what, Utils::pathToText(path), error);
}

// `request` itself (n = 0) or "<name>-<n><extension>", on the name's bytes.
fs::path numbered(const fs::path& request, int n)
{
    if (n == 0)
        return request;
    // For "photo-saved.jpg" and n = 1 this gives "photo-saved-1.jpg". "a.tar.gz" splits at the
    // last dot into "a.tar-1.gz", and the leading dot of ".hidden" starts no extension, giving
    // ".hidden-1".
    const std::string name = request.filename().native();
    const size_t dot = name.rfind('.');
    const bool hasExtension = dot != std::string::npos && dot > 0;
    const std::string base = hasExtension ? name.substr(0, dot) : name;
    const std::string extension = hasExtension ? name.substr(dot) : std::string();
    return request.parent_path() / (base + "-" + std::to_string(n) + extension);
}

// The volume cannot make hard links (FAT, some network shares).
bool noHardLinks(int error)
{
    // EMLINK is a file at its limit of links: a rename adds none, so it takes the same way out.
    return error == EPERM || error == EOPNOTSUPP || error == EXDEV || error == EMLINK;
}

bool sameFile(const fs::path& a, const fs::path& b)
{
    // An empty path matches nothing, so without a connected active file the target does not count
    // as the active one.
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
    // Settled before put() can change the target: a free name is picked only when the target is
    // not the active file, so the answer stays right.
    targetIsActive = sameFile(target, activePath);
}

ImageFileSwap::~ImageFileSwap()
{
    if (state == State::Put)
        rollBack();
}

fs::path ImageFileSwap::writeTemporaryFile(const Utils::Buffer& bytes)
{
    int fd = -1;
    const fs::path temporary = Utils::createTemporaryFileIn(target.parent_path(), fd);
    if (fd < 0) {
        throw SystemException(Utils::formatted(L"writeFile(%s).open() failed", Utils::pathToText(target)),
                              uint32_t(errno));
    }
    // The chain stops at the first failure, whose errno is saved before close() can overwrite it.
    // fsync comes before the rename in put(), so the target name is not given to bytes still
    // waiting to be written.
    const bool ok = Utils::giveNewFileMode(fd) && Utils::writeAll(fd, bytes.data(), bytes.length()) &&
                    ::fsync(fd) == 0;
    const int error = errno;
    // close() stands first so that it runs even after a failed write; its own failure counts too,
    // as some file systems report a write error only then.
    if (::close(fd) != 0 || !ok) {
        const int code = ok ? errno : error;
        ::unlink(temporary.c_str());
        throw SystemException(
            Utils::formatted(L"writeFile(%s).write() failed", Utils::pathToText(temporary)),
            uint32_t(code));
    }
    return temporary;
}

// The old target goes to a name of its own: a hard link first, so that the
// target name holds the old or the new bytes at every moment; a volume
// without hard links (FAT) gets a rename instead. Neither step ever replaces
// a file: a name that is taken (even one taken a moment ago) is passed over.
void ImageFileSwap::moveTargetAside()
{
    const bool keepAsSavedCopy = preserve && targetIsActive;
    const fs::path request = keepAsSavedCopy ? savedCopyRequest(target) : target.parent_path() / "TMP";
    for (int n = keepAsSavedCopy ? 1 : 0; n <= MAX_NUMBER; ++n) {
        const fs::path candidate = numbered(request, n);
        if (::link(target.c_str(), candidate.c_str()) != 0) {
            const int error = errno;
            if (error == EEXIST)
                continue;
            if (!noHardLinks(error))
                failMove(target, candidate, error, "link");
            if (!Utils::renameNoReplace(target, candidate)) {
                if (errno == EEXIST)
                    continue;
                failMove(target, candidate, errno, "renameat2");
            }
        }
        aside = candidate;
        if (keepAsSavedCopy)
            savedCopy = candidate;
        return;
    }
    failMove(target, request, EEXIST, "link");
}

void ImageFileSwap::put(const Utils::Buffer& bytes)
{
    SL_ASSERT(state == State::Ready);
    // After this the target is the picked name, held by an empty file, so getTargetPath() must be
    // asked again after put().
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
            // stat follows links where lstat does not: a directory, or a link to one, is refused
            // here while nothing has been moved yet.
            struct stat followed {};
            if (::stat(target.c_str(), &followed) == 0 && S_ISDIR(followed.st_mode)) {
                throw SystemException(
                    Utils::formatted(L"rename(\"%s\", \"%s\") failed", Utils::pathToText(temporary),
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
        // A missing target means the old file was renamed aside and has to go back. With a hard
        // link both names are one file; renaming one onto the other would do nothing and leave the
        // extra name, so that name is deleted.
        if (!aside.empty() && !Utils::fileExists(target)) {
            ::rename(aside.c_str(), target.c_str());
        } else if (!aside.empty()) {
            ::unlink(aside.c_str()); // a link: the target still holds the old bytes
        }
        // The state is still Ready here, so the destructor leaves the disk alone.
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
        logFailure("ImageFileSwap::keep", L"unlink", aside, errno);

    if (targetIsActive && targetHadMode && ::chmod(target.c_str(), targetMode) != 0)
        logFailure("ImageFileSwap::keep", L"chmod", target, errno);

    // New bytes under another name replace the old active file.
    if (!activePath.empty() && !targetIsActive && !preserve) {
        struct stat info {};
        if (::stat(activePath.c_str(), &info) == 0) {
            // A read-only old file, say 0444, hands its mode to the new one; with a writable one,
            // say 0644, the new file keeps the mode it has.
            if ((info.st_mode & S_IWUSR) == 0)
                ::chmod(target.c_str(), info.st_mode & 07777);
            if (::unlink(activePath.c_str()) != 0)
                logFailure("ImageFileSwap::keep", L"unlink", activePath, errno);
        }
    }
}

void ImageFileSwap::rollBack()
{
    SL_ASSERT(state == State::Put);
    state = State::RolledBack;
    // With no old file, or with a name reserved by put(), aside is empty and the new file is
    // simply deleted.
    if (!aside.empty()) {
        // Renaming over the new file takes it away and brings the old one
        // back in one step.
        if (::rename(aside.c_str(), target.c_str()) != 0)
            logFailure("ImageFileSwap::rollBack", L"rename", aside, errno);
    } else if (::unlink(target.c_str()) != 0) {
        logFailure("ImageFileSwap::rollBack", L"unlink", target, errno);
    }
    aside.clear();
    savedCopy.clear();
}

} // namespace Data
