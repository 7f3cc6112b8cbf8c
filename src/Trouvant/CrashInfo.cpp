/*
 * Turns the hand-over file of a crashed or diagnosed program into a record, and the record into a
 * report archive. readDataFile() checks the file, reads it, deletes it and passes its lines to
 * parseDataText(), which keeps a named report file only if isAcceptedReportFile() lets it through.
 * The text getters then format the record, and nameCrashTextFrames() may rewrite the crash text on
 * disk. createReportZip() comes last, because it packs the report files as they stand on disk at
 * that moment. File errors caught here are logged and returned as false.
 */
#include "Trouvant/CrashInfo.h"

#include "Utils/Buffer.h"
#include "Utils/CrashHandler.h"
#include "Utils/Exceptions.h"
#include "Utils/FileUtils.h"
#include "Utils/Folders.h"
#include "Utils/Lang.h"
#include "Utils/Logging.h"
#include "Utils/ZipWriter.h"

#include <algorithm>
#include <climits>
#include <ctime>
#include <cwctype>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// A hand-over file is a few hundred bytes; anything far larger is not one.
constexpr off_t MAX_DATA_FILE_SIZE = 1 << 20;
constexpr size_t FIRST_REPORT_FILE_LINE = 5;

// fs::canonical resolves links and needs the path to exist. A path it cannot resolve becomes an
// empty one, which callers must treat as no match: two unresolvable folders would otherwise
// compare equal.
fs::path canonicalOrEmpty(const fs::path& path)
{
    std::error_code error;
    fs::path canonical = fs::canonical(path, error);
    return error ? fs::path() : canonical;
}

// Both paths canonical; the path lies somewhere below the folder.
bool liesBelow(const fs::path& path, const fs::path& folder)
{
    if (path.empty() || folder.empty())
        return false;
    // The comparison goes by path components, not characters. For the folder /a/b, the path /a/b/c
    // uses up the folder and leaves c, so it lies below; /a/bc differs at the second name and /a/b
    // itself leaves nothing, so both fail.
    const auto [inFolder, inPath] = std::mismatch(folder.begin(), folder.end(), path.begin(), path.end());
    return inFolder == folder.end() && inPath != path.end();
}

fs::path applicationDataFolder()
{
    const fs::path base = Utils::getSpecialFolderPath(Utils::SpecialFolder::AppData);
    // An empty base stays empty, because appending to it would give a path relative to the working
    // directory. liesBelow() then refuses everything for this folder.
    return base.empty() ? fs::path() : base / "Orvanel" / "Orvanel Photo Album";
}

// The hand-over file is taken only when it is a regular file of the user's
// own, directly inside the hand-over folder; anything else (a link, another
// user's file, a file of the user's elsewhere) is left alone.
bool isAcceptedDataFile(const fs::path& path)
{
    static const auto category = Logging::getCategory("CrashInfo::readDataFile");
    std::error_code error;
    // The error overload returns an empty path on failure, so that case ends in the same refusal
    // as an empty argument. A path ending in a slash has no file name and is refused too.
    const fs::path absolute = path.empty() ? fs::path() : fs::absolute(path, error);
    if (absolute.empty() || !absolute.has_filename()) {
        Logging::warn(category, L"No hand-over file given");
        return false;
    }
    // Only the parent is made canonical: a folder reached through a link or .. still matches,
    // while the last component stays unresolved for the lstat below.
    const fs::path folder = canonicalOrEmpty(absolute.parent_path());
    if (folder.empty() || folder != canonicalOrEmpty(CrashHandler::getHandOverFolder())) {
        Logging::warn(category, L"Not reading %s: it is not in the hand-over folder %s", Utils::pathToText(absolute),
                      Utils::pathToText(CrashHandler::getHandOverFolder()));
        return false;
    }
    struct stat info {};
    if (::lstat(absolute.c_str(), &info) != 0) {
        Logging::warn(category, L"Not reading %s: it does not exist", Utils::pathToText(absolute));
        return false;
    }
    // lstat does not follow a link, so a link fails S_ISREG here. A file of exactly 1048576 bytes
    // still passes the size test.
    if (!S_ISREG(info.st_mode) || info.st_uid != ::geteuid() || info.st_size > MAX_DATA_FILE_SIZE) {
        Logging::warn(category, L"Not reading %s: it is no hand-over file of this user", Utils::pathToText(absolute));
        return false;
    }
    return true;
}

// The text's leading decimal number: blanks, a sign and digits; reading ends
// at the first other character, no digits give 0, and a number beyond the
// 32-bit range gives the nearest end of it.
int32_t leadingInteger(const tstring& text)
{
    size_t i = 0;
    while (i < text.size() && std::iswspace(static_cast<wint_t>(text[i])))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == L'+' || text[i] == L'-'))
        negative = text[i++] == L'-';
    int64_t value = 0;
    // Capping after each digit keeps the next value * 10 well inside 64 bits, however many digits
    // follow. The cap is one above INT32_MAX so that a negative number can reach INT32_MIN:
    // "-9999999999" gives -2147483648, while the line below cuts "9999999999" to 2147483647.
    for (; i < text.size() && text[i] >= L'0' && text[i] <= L'9'; ++i)
        value = std::min<int64_t>(value * 10 + (text[i] - L'0'), int64_t(INT32_MAX) + 1);
    value = negative ? -value : std::min<int64_t>(value, INT32_MAX);
    return static_cast<int32_t>(value);
}

// The message line's text with its escapes undone ("\\", "\n", "\r"); any
// other backslash stays as it is.
tstring unescapedMessage(const tstring& text)
{
    tstring result;
    // Going left to right and consuming both characters of a pair keeps an escaped backslash from
    // joining what follows: two backslashes and an n give one backslash and an n, not a line
    // break. A backslash at the very end has no partner and is copied.
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == L'\\' && i + 1 < text.size()) {
            const wchar_t next = text[i + 1];
            if (next == L'\\' || next == L'n' || next == L'r') {
                result += next == L'n' ? L'\n' : next == L'r' ? L'\r' : L'\\';
                ++i;
                continue;
            }
        }
        result += text[i];
    }
    return result;
}

} // namespace

fs::path CrashInfo::getTempFolder()
{
    return CrashHandler::getHandOverFolder();
}

fs::path CrashInfo::getReportFolder()
{
    // Beside the crash files, which outlive the session; the hand-over
    // folder (emptied at logout) only when there is no such folder.
    const fs::path folder = applicationDataFolder();
    // With the error overload, a folder that cannot be examined counts as absent instead of
    // throwing.
    std::error_code error;
    return !folder.empty() && fs::is_directory(folder, error) ? folder : getTempFolder();
}

bool CrashInfo::isAcceptedReportFile(const fs::path& path)
{
    static const auto category = Logging::getCategory("CrashInfo::readDataFile");
    struct stat info {};
    if (!path.is_absolute() || ::lstat(path.c_str(), &info) != 0)
        return false; // a report that was never written: nothing to say
    if (!S_ISREG(info.st_mode)) {
        Logging::warn(category, L"Report file %s left out: it is no regular file", Utils::pathToText(path));
        return false;
    }
    const fs::path folder = canonicalOrEmpty(path.parent_path());
    // The name is joined to the resolved parent, so links and .. in the folder part do not hide
    // where the file lies. If the parent cannot be resolved, only the bare name is left, which
    // lies below neither folder.
    const fs::path file = folder / path.filename();
    if (!liesBelow(file, canonicalOrEmpty(applicationDataFolder())) &&
        !liesBelow(file, canonicalOrEmpty(getTempFolder()))) {
        Logging::warn(category, L"Report file %s left out: it is neither in the application-data folder nor in "
                                L"the hand-over folder",
                      Utils::pathToText(path));
        return false;
    }
    return true;
}

bool CrashInfo::readDataFile(const fs::path& path)
{
    static const auto category = Logging::getCategory("CrashInfo::readDataFile");
    if (!isAcceptedDataFile(path))
        return false;
    Utils::Buffer bytes;
    try {
        Utils::readFile(path, bytes);
    } catch (const Utils::Exceptions::SLException& e) {
        Logging::logException(category, e, L"Can't read the hand-over file %s", Utils::pathToText(path));
        // A file that could not be read stays on disk, since this return comes before the unlink.
        return false;
    }
    // Gone before anything in it is looked at: an invalid file goes too.
    ::unlink(path.c_str());

    tstring text;
    Lang::fromUTF8(text, bytes.data(), bytes.length());
    std::vector<tstring> lines;
    Utils::splitString(text, Utils::LF, lines);
    // parseDataText() indexes the first five lines unchecked, so this test has to come before it.
    if (lines.size() < FIRST_REPORT_FILE_LINE) {
        Logging::warn(category, L"The hand-over file %s has %d lines", Utils::pathToText(path),
                      static_cast<int>(lines.size()));
        return false;
    }
    parseDataText(lines);
    return true;
}

// The fixed fields are overwritten, but report files are appended to those already in the record.
void CrashInfo::parseDataText(const std::vector<tstring>& lines)
{
    diagnosticMode = lines[0] == L"Diagnostic";
    productName = lines[1];
    productId = leadingInteger(lines[2]);
    configuration = lines[3];
    applicationFile = lines[4];
    const tstring messagePrefix = Utils::fromUtf8(CrashHandler::HAND_OVER_MESSAGE_PREFIX);
    for (size_t i = FIRST_REPORT_FILE_LINE; i < lines.size(); ++i) {
        // rfind with position 0 can match only at the start of the line, so a path that merely
        // contains the prefix is not taken for a message. Of several message lines the last one
        // wins.
        if (lines[i].rfind(messagePrefix, 0) == 0) {
            programMessage = unescapedMessage(lines[i].substr(messagePrefix.size()));
            continue;
        }
        const fs::path file = Utils::pathFromText(lines[i]);
        if (isAcceptedReportFile(file))
            addReportFile(file);
    }
}

tstring CrashInfo::getAppInfoText() const
{
    tstring text = Utils::formatted(L"Name: %s\n", productName);
    text += Utils::formatted(L"Product ID: %d\n", productId);
    text += Utils::formatted(L"Configuration: %s\n", configuration);
    text += L"\nApplication File: \n";
    text += CrashHandler::writeFileVersionInfo(Utils::pathFromText(applicationFile));
    return text;
}

// Both input fields are empty until setUserInput() has run; their headings are written even then.
tstring CrashInfo::getUserInfoText() const
{
    tstring text;
    if (diagnosticMode)
        text += L"(Diagnostic Mode)\n\n";
    text += Utils::formatted(L"-- Email address:\n%s\n\n", emailAddress);
    text += Utils::formatted(L"-- What the user did:\n%s", userDescription);
    return text;
}

void CrashInfo::nameCrashTextFrames() const
{
    static const auto category = Logging::getCategory("CrashInfo::nameCrashTextFrames");
    fs::path crashText, dump;
    // The files are recognised by the end of their names, and of several of a kind the last one is
    // used. Without a dump the path stays empty and is passed on that way.
    for (const auto& file : reportFiles) {
        const std::string name = file.filename().string();
        if (name.ends_with("_crash.txt"))
            crashText = file;
        else if (name.ends_with("_dump.dmp"))
            dump = file;
    }
    if (crashText.empty())
        return;
    try {
        if (CrashHandler::nameStackFrames(crashText, dump))
            Logging::info(category, L"Named the functions of %s", Utils::pathToText(crashText));
    } catch (const std::exception& e) {
        // The report goes as it is.
        Logging::warn(category, L"Could not name the functions of %s: %hs", Utils::pathToText(crashText), e.what());
    }
}

// The path is taken unchecked and duplicates are kept; parseDataText() runs isAcceptedReportFile()
// before it calls this.
void CrashInfo::addReportFile(const fs::path& path)
{
    reportFiles.push_back(path);
}

void CrashInfo::setUserInput(const tstring& description, const tstring& email)
{
    userDescription = description;
    emailAddress = email;
}

bool CrashInfo::createReportZip(fs::path& out) const
{
    // Beside the crash files; in the hand-over folder when that folder
    // cannot take the archive (a full disk, which may be why the crash's
    // files lie there too).
    for (const fs::path& folder : {getReportFolder(), getTempFolder()}) {
        // A failed attempt leaves `out` untouched, so the second folder starts afresh.
        if (writeReportZipIn(folder, out))
            return true;
    }
    return false;
}

bool CrashInfo::writeReportZipIn(const fs::path& folder, fs::path& out) const
{
    static const auto category = Logging::getCategory("CrashInfo::createReportZip");
    fs::path zipPath;
    try {
        zipPath = Utils::createFileWithUniqueNameIn(folder, L"ErrorReport.zip");
    } catch (const Utils::Exceptions::SLException& e) {
        Logging::logException(category, e, L"Can't create the report archive in %s", Utils::pathToText(folder));
        return false;
    }
    // The file already exists at this point. Each exit before release() deletes it, and its mode
    // is narrowed to the owner before any report data is written.
    Utils::FileAutoDeleter unfinished(zipPath);
    ::chmod(zipPath.c_str(), S_IRUSR | S_IWUSR);
    try {
        ZipWriter zip;
        zip.open(zipPath);
        for (const auto& file : reportFiles) {
            Utils::Buffer contents;
            // The inner handler drops just this one file; an SLException from the archive itself
            // reaches the outer handler and gives up the whole archive.
            try {
                Utils::readFile(file, contents);
            } catch (const Utils::Exceptions::SystemException& e) {
                Logging::logException(category, e, L"Report file %s left out", Utils::pathToText(file));
                continue;
            }
            int64_t time = 0;
            // When the file's own time cannot be had, the entry gets the current time.
            if (!Utils::getFileSizeAndTime(file, nullptr, &time, nullptr))
                time = static_cast<int64_t>(std::time(nullptr));
            zip.addFile(Utils::getFileName(file), contents, time);
        }
        // close() stays inside the try block, so an archive that cannot be completed counts as
        // failed and is deleted.
        zip.close();
    } catch (const Utils::Exceptions::SLException& e) {
        Logging::logException(category, e, L"Can't write the report archive %s", Utils::pathToText(zipPath));
        return false;
    }
    unfinished.release();
    out = zipPath;
    return true;
}
