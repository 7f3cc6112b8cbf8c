/*
 * Takes a snapshot of the matching names in findFile and walks it with a cursor. The cursor starts
 * before the first name, so findNext must succeed once before the getters have a current entry.
 * The getters join folder and name and query the file when called, so an entry deleted after the
 * listing still comes up, as a missing one.
 */
#include "Utils/FileFindEx.h"

#include "Utils/Exceptions.h"
#include "Utils/FileUtils.h"

#include <algorithm>
#include <fnmatch.h>
#include <sys/stat.h>
#include <system_error>

namespace Utils::UI {

bool CFileFindEx::findFile(const std::filesystem::path& pathOrPattern)
{
    close();
    const std::string last = pathOrPattern.filename().string();
    // Only "*" and "?" select a listing. A name with just "[" is looked up literally, while inside
    // a pattern fnmatch reads brackets as a set.
    if (last.find_first_of("*?") == std::string::npos) {
        auto text = pathOrPattern.native();
        while (text.size() > 1 && text.back() == '/')
            text.pop_back();
        const std::filesystem::path path = text;
        struct stat st {};
        // lstat looks at the entry itself, so a dangling link is found too.
        if (::lstat(path.c_str(), &st) == 0) {
            _root = path.parent_path();
            _names.push_back(path.filename().string());
        }
        return !_names.empty();
    }
    _root = pathOrPattern.parent_path();
    std::error_code ec;
    for (std::filesystem::directory_iterator it(_root, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (::fnmatch(last.c_str(), name.c_str(), 0) == 0)
            _names.push_back(name);
    }
    std::sort(_names.begin(), _names.end());
    return !_names.empty();
}

bool CFileFindEx::findNext()
{
    if (_next >= _names.size())
        return false;
    ++_next;
    _hasCurrent = true;
    return true;
}

void CFileFindEx::close()
{
    _root.clear();
    _names.clear();
    _next = 0;
    _hasCurrent = false;
}

std::filesystem::path CFileFindEx::getFilePath() const
{
    // _next is one past the current entry: after the first findNext it is 1 and the current name
    // is _names[0].
    const std::string* curFile = _hasCurrent ? &_names[_next - 1] : nullptr;
    SL_ASSERT(curFile != NULL);
    return _root / *curFile;
}

tstring CFileFindEx::getFileName() const
{
    return Utils::pathToText(getFilePath().filename());
}

void CFileFindEx::getFileInfo(FileInfo& info) const
{
    info = FileInfo(getFilePath());
}

bool CFileFindEx::isDirectory() const
{
    return FileInfo(getFilePath()).isDirectory();
}

bool CFileFindEx::getLastWriteTime(int64_t& time) const
{
    if (!_hasCurrent)
        return false;
    const FileInfo info(getFilePath());
    if (!info.exists())
        return false;
    time = info.lastWriteTime;
    return true;
}

} // namespace Utils::UI
