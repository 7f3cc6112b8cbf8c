#include "Utils/FileUtils.h"

#include "Utils/Exceptions.h"

#include <cerrno>
#include <sys/stat.h>

namespace Utils {

namespace {

using Exceptions::SystemException;

// The entry's type after following links; false when it is missing or
// cannot be examined.
bool statPath(const std::filesystem::path& path, struct stat& st)
{
    return ::stat(path.c_str(), &st) == 0;
}

bool isFileOrFolder(const struct stat& st)
{
    return S_ISREG(st.st_mode) || S_ISDIR(st.st_mode);
}

std::filesystem::path withoutTrailingSlash(const std::filesystem::path& path)
{
    auto text = path.native();
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    return text;
}

} // namespace

bool fileExists(const std::filesystem::path& path)
{
    struct stat st {};
    return statPath(path, st) && isFileOrFolder(st);
}

bool getPathType(const std::filesystem::path& path, bool& isFile)
{
    struct stat st {};
    if (!statPath(path, st) || !isFileOrFolder(st))
        return false;
    isFile = !S_ISDIR(st.st_mode);
    return true;
}

void createDirectoryPath(const std::filesystem::path& requested)
{
    const auto path = withoutTrailingSlash(requested);
    bool isFile = false;
    if (getPathType(path, isFile)) {
        if (!isFile)
            return;
        throw SystemException(formatted(L"createDirectoryPath: file \"%s\" already exists",
                                        path.wstring()),
                              ENOTDIR);
    }
    const auto parent = path.parent_path();
    if (!parent.empty() && parent != path) {
        if (getPathType(parent, isFile)) {
            if (isFile) {
                throw SystemException(
                    formatted(L"createDirectoryPath: file \"%s\" already exists", parent.wstring()),
                    ENOTDIR);
            }
        } else {
            createDirectoryPath(parent);
        }
    }
    if (::mkdir(path.c_str(), 0777) == 0)
        return;
    const int error = errno;
    // Another process may have made it meanwhile.
    if (error == EEXIST && getPathType(path, isFile) && !isFile)
        return;
    throw SystemException(
        formatted(L"createDirectoryPath: CreateDirectory(\"%s\") failed", path.wstring()), error);
}

} // namespace Utils
