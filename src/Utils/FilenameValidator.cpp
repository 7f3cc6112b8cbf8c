#include "Utils/FilenameValidator.h"

#include "Utils/Exceptions.h"
#include "Utils/FileUtils.h"
#include "Utils/StringTable.h"

#include <vector>

namespace Utils {

namespace {

const tstring TRIMMED = L" _";
constexpr uint32_t IDS_FALLBACK_FILE_NAME = 7318;
constexpr uint32_t IDS_FALLBACK_DIR_NAME = 7319;

// Trims an extension; a "." in front of two or more characters stays.
void trimExtension(tstring& ext)
{
    if (ext.size() >= 2 && ext[0] == L'.') {
        tstring rest = ext.substr(1);
        trim(rest, TRIMMED);
        ext = L"." + rest;
        return;
    }
    trim(ext, TRIMMED);
}

bool onlyDots(const tstring& text)
{
    return text.find_first_not_of(L'.') == tstring::npos;
}

} // namespace

tstring FilenameValidator::getValidFileName(const tstring& requested, int reservedLength)
{
    return makeValidName(requested, getMaxFileNameLength() - reservedLength, true,
                         StringTable::load(IDS_FALLBACK_FILE_NAME), reservedLength);
}

tstring FilenameValidator::getValidDirectoryName(const tstring& requested, int reservedLength)
{
    return makeValidName(requested, getMaxDirectoryNameLength() - reservedLength, false,
                         StringTable::load(IDS_FALLBACK_DIR_NAME), reservedLength);
}

tstring FilenameValidator::makeValidName(const tstring& requested, int maxLen, bool splitExt,
                                         const tstring& fallbackName, int reserved)
{
    SL_ASSERT(!fallbackName.empty());
    SL_ASSERT(fits(fallbackName, maxLen, reserved));

    tstring base, ext;
    splitExtension(translateCharacters(requested), splitExt, base, ext);
    trim(base, TRIMMED);
    trimExtension(ext);
    // A lone "." is no extension: a name ending in a dot is refused by FAT.
    if (ext == L".")
        ext.clear();
    // "." and ".." (and any run of dots) name no file of their own.
    if (base.empty() || onlyDots(base))
        base = fallbackName;

    if (!fits(base + ext, maxLen, reserved)) {
        // The base gives way first, down to one character...
        while (base.size() > 1 && !fits(base + ext, maxLen, reserved))
            base.pop_back();
        trim(base, TRIMMED);
        if (base.empty() || onlyDots(base))
            base = fallbackName;
        // ...then the extension.
        while (!ext.empty() && !fits(base + ext, maxLen, reserved))
            ext.pop_back();
        trimExtension(ext);
        if (ext == L".")
            ext.clear();
        SL_ASSERT(fits(base + ext, maxLen, reserved));
    }
    return base + ext;
}

tstring FilenameValidator::makeValidPath(const tstring& requestedPath, bool keepSlashes)
{
    // A leading "/" stands for the base the caller joins the path to; only
    // keepSlashes keeps it, any other rooted path is a caller's error.
    const bool rootKept = keepSlashes;
    SL_ASSERT(rootKept || !Utils::isPathRooted(toUtf8(requestedPath)));
    tstring path = requestedPath;
    bool leading = false, trailing = false;
    if (keepSlashes) {
        leading = !path.empty() && path.front() == L'/';
        if (leading)
            path.erase(0, 1);
        trailing = !path.empty() && path.back() == L'/';
        if (trailing)
            path.pop_back();
    }
    std::vector<tstring> elements;
    splitString(path, L'/', elements);
    for (auto& element : elements)
        element = getValidDirectoryName(element, 0);
    tstring result;
    joinStrings(elements, L'/', result);
    if (leading)
        result.insert(0, L"/");
    if (trailing)
        result += L'/';
    return result;
}

} // namespace Utils
