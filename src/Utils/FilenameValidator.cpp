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
                         StringTable::load(IDS_FALLBACK_FILE_NAME));
}

tstring FilenameValidator::getValidDirectoryName(const tstring& requested, int reservedLength)
{
    return makeValidName(requested, getMaxDirectoryNameLength() - reservedLength, false,
                         StringTable::load(IDS_FALLBACK_DIR_NAME));
}

tstring FilenameValidator::makeValidName(const tstring& requested, int maxLen, bool splitExt,
                                         const tstring& fallbackName)
{
    SL_ASSERT(!fallbackName.empty());
    SL_ASSERT(maxLen >= measure(fallbackName));

    tstring base, ext;
    splitExtension(translateCharacters(requested), splitExt, base, ext);
    trim(base, TRIMMED);
    trimExtension(ext);
    // "." and ".." (and any run of dots) name no file of their own.
    if (base.empty() || onlyDots(base))
        base = fallbackName;

    if (measure(base + ext) > maxLen) {
        // The base gives way first, down to one character...
        while (base.size() > 1 && measure(base + ext) > maxLen)
            base.pop_back();
        trim(base, TRIMMED);
        if (base.empty() || onlyDots(base))
            base = fallbackName;
        // ...then the extension.
        const int overflow = measure(base + ext) - maxLen;
        SL_ASSERT(overflow <= measure(ext));
        while (!ext.empty() && measure(base + ext) > maxLen)
            ext.pop_back();
        trimExtension(ext);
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
