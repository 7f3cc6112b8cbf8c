/*
 * Moves a file into the home volume's trash by its own means and leaves what that trash cannot
 * take to GIO. moveToTrash() asks a replacement function first, if one is set; otherwise
 * trashIntoHomeTrash() writes a record and renames the file, and no answer from it sends the path
 * on to trashWithGio(). findTrashedCopy() reads the same records back to map an original path to
 * its place under "files". The replacement is shared state, guarded by one mutex.
 */
#include "Platform/Trash/Trash.h"
#include "Utils/FileUtils.h"

#include <gio/gio.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <mutex>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace Platform::Trash {

namespace {

std::mutex& functionMutex()
{
    static std::mutex mutex;
    return mutex;
}

// Read or written with functionMutex() held.
TrashFunction& replacement()
{
    static TrashFunction function;
    return function;
}

TrashResult trashWithGio(const std::filesystem::path& path, std::string& errorText)
{
    GFile* file = g_file_new_for_path(path.c_str());
    GError* error = nullptr;
    const gboolean ok = g_file_trash(file, nullptr, &error);
    g_object_unref(file);
    if (ok) {
        errorText.clear();
        return TrashResult::Trashed;
    }
    TrashResult result = TrashResult::Failed;
    if (error) {
        errorText = error->message;
        // An unsupported mount is told apart because the caller may then delete for good; every
        // other error stays Failed.
        if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_NOT_SUPPORTED))
            result = TrashResult::NotSupported;
        g_error_free(error);
    } else {
        errorText = "g_file_trash failed";
    }
    return result;
}

// The home volume's trash, found from the environment of the moment. GLib
// reads HOME and XDG_DATA_HOME once per process, so a process that changes
// them (the test programs give every run a home of its own) would go on
// trashing into a home that may be gone.
std::optional<std::filesystem::path> homeTrashFolder()
{
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    // A relative value is passed over as if unset: XDG_DATA_HOME=data falls back to HOME, while
    // /data gives /data/Trash.
    if (dataHome && dataHome[0] == '/')
        return std::filesystem::path(dataHome) / "Trash";
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/')
        return std::filesystem::path(home) / ".local" / "share" / "Trash";
    return std::nullopt;
}

bool makePrivateFolder(const std::filesystem::path& folder)
{
    std::error_code error;
    // The call returns false for a folder that exists already, which is no error; hence the test
    // of the error code.
    std::filesystem::create_directories(folder, error);
    if (error)
        return false;
    ::chmod(folder.c_str(), 0700);
    return true;
}

std::string trashInfoText(const std::filesystem::path& path)
{
    // Escaping keeps the record at one line per key: a newline in a name becomes %0A and a space
    // %20, while the slashes stay.
    char* escaped = g_uri_escape_string(path.c_str(), "/", FALSE);
    const std::time_t now = std::time(nullptr);
    std::tm local {};
    localtime_r(&now, &local);
    char date[32];
    std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &local);
    std::string text = std::string("[Trash Info]\nPath=") + escaped + "\nDeletionDate=" + date + "\n";
    g_free(escaped);
    return text;
}

// Trashes a file of the home volume the freedesktop.org way: the record in
// "info" first (its exclusive creation reserves the name), then the file is
// renamed into "files". No answer means the home trash cannot take the file
// (another volume, no home trash) and GIO decides.
std::optional<TrashResult> trashIntoHomeTrash(const std::filesystem::path& path, std::string& errorText)
{
    const std::optional<std::filesystem::path> trash = homeTrashFolder();
    if (!trash)
        return std::nullopt;
    struct stat fileStatus {};
    // The link itself is judged, not its target, so a dangling link can be trashed too. A missing
    // file ends here with Failed and GIO is not asked.
    if (::lstat(path.c_str(), &fileStatus) != 0) {
        errorText = "lstat: " + std::string(std::strerror(errno));
        return TrashResult::Failed;
    }
    const std::filesystem::path files = *trash / "files";
    const std::filesystem::path info = *trash / "info";
    if (!makePrivateFolder(*trash) || !makePrivateFolder(files) || !makePrivateFolder(info))
        return std::nullopt;
    struct stat trashStatus {};
    // A rename cannot cross file systems, so a file on another device is turned away before a
    // record is written.
    if (::stat(files.c_str(), &trashStatus) != 0 || trashStatus.st_dev != fileStatus.st_dev)
        return std::nullopt;

    // The trash name comes from the last component: /a/b/ has an empty one and becomes /a/b.
    std::filesystem::path absolute = std::filesystem::absolute(path).lexically_normal();
    if (!absolute.has_filename())
        absolute = absolute.parent_path();
    for (int attempt = 0; attempt < 1000; ++attempt) {
        const std::string name = Utils::numberedFileName(absolute.filename().string(), attempt);
        const std::filesystem::path record = info / (name + ".trashinfo");
        // O_EXCL makes the creation fail when the name is taken, even by another process at the
        // same moment; the next attempt number is then tried, up to 1000 in all.
        const int fd = ::open(record.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0 && errno == EEXIST)
            continue;
        if (fd < 0)
            return std::nullopt;
        const std::string text = trashInfoText(absolute);
        const bool written = Utils::writeAll(fd, text.data(), text.size());
        // A delayed write error may show only at close, so both results count; a record that
        // failed is removed again.
        const bool closed = ::close(fd) == 0;
        if (!written || !closed) {
            ::unlink(record.c_str());
            return std::nullopt;
        }
        if (Utils::renameNoReplace(absolute, files / name)) {
            errorText.clear();
            return TrashResult::Trashed;
        }
        // Kept before unlink(), which may change errno.
        const int renameError = errno;
        ::unlink(record.c_str());
        if (renameError == EEXIST)
            continue; // a leftover in "files" without its record
        // Two mounts of one file system share a device number yet refuse the rename.
        if (renameError == EXDEV)
            return std::nullopt;
        errorText = "rename: " + std::string(std::strerror(renameError));
        return TrashResult::Failed;
    }
    return std::nullopt;
}

// The original path a trash record names, or empty.
std::filesystem::path trashedFrom(const std::filesystem::path& record, std::string& date)
{
    gchar* contents = nullptr;
    gsize length = 0;
    if (!g_file_get_contents(record.c_str(), &contents, &length, nullptr))
        return {};
    const std::string text(contents, length);
    g_free(contents);
    std::filesystem::path original;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = text.substr(start, end - start);
        if (line.rfind("Path=", 0) == 0) {
            // A malformed escape gives null and sets no path; a record without one is passed over
            // by findTrashedCopy().
            if (char* unescaped = g_uri_unescape_string(line.c_str() + 5, nullptr)) {
                original = unescaped;
                g_free(unescaped);
            }
        } else if (line.rfind("DeletionDate=", 0) == 0) {
            date = line.substr(13);
        }
        start = end + 1;
    }
    if (!original.is_absolute())
        return {};
    original = original.lexically_normal();
    // The same trimming of a trailing slash as when the record is written.
    return original.has_filename() ? original : original.parent_path();
}

} // namespace

std::filesystem::path findTrashedCopy(const std::filesystem::path& path)
{
    const std::optional<std::filesystem::path> trash = homeTrashFolder();
    if (!trash || !path.is_absolute())
        return {};
    const std::filesystem::path wanted = path.lexically_normal();
    std::filesystem::path found;
    std::string foundDate;
    std::error_code ec;
    // A missing folder sets ec and skips the loop; an error on the way ends it with the best copy
    // so far.
    for (std::filesystem::directory_iterator i(*trash / "info", ec), end; !ec && i != end; i.increment(ec)) {
        const std::filesystem::path record = i->path();
        if (record.extension() != ".trashinfo")
            continue;
        std::string date;
        const std::filesystem::path original = trashedFrom(record, date);
        if (original.empty())
            continue;
        // The file itself, or a folder above it.
        const std::filesystem::path inside = wanted.lexically_relative(original);
        // For /p/a/b.jpg a record of /p/a gives b.jpg, one of the file itself gives ".", and one
        // of /p/c gives ../a/b.jpg, which is no match.
        if (inside.empty() || *inside.begin() == "..")
            continue;
        // stem() drops just the last extension: a.jpg.trashinfo stands for files/a.jpg.
        std::filesystem::path copy = *trash / "files" / record.stem();
        if (inside != ".")
            copy /= inside;
        std::error_code exists;
        // Links are not followed, so a trashed link counts even when its target is gone.
        if (!std::filesystem::exists(std::filesystem::symlink_status(copy, exists)))
            continue;
        // The dates are ISO 8601 text: their order is the time's.
        if (found.empty() || date > foundDate) {
            found = copy;
            foundDate = date;
        }
    }
    return found;
}

TrashResult moveToTrash(const std::filesystem::path& path, std::string& errorText)
{
    TrashFunction function;
    {
        // Copied under the lock and called outside it, so that a slow function does not hold up
        // setTrashFunction() and may even call it.
        std::lock_guard<std::mutex> lock(functionMutex());
        function = replacement();
    }
    if (function)
        return function(path, errorText);
    if (const std::optional<TrashResult> result = trashIntoHomeTrash(path, errorText))
        return *result;
    return trashWithGio(path, errorText);
}

void setTrashFunction(TrashFunction function)
{
    std::lock_guard<std::mutex> lock(functionMutex());
    replacement() = std::move(function);
}

} // namespace Platform::Trash
