/*
 * Makes file names fit for storage: translateCharacters replaces or drops the characters a name
 * may not hold, and fits tests its length. The path given at construction picks the character set:
 * an absolute one keeps Unicode, a relative one limits names to ASCII.
 */
#include "Utils/DiskValidator.h"

#include "Utils/Lang.h"

namespace Utils {

namespace {

bool isWhiteSpace(wchar_t c)
{
    return c == L' ' || (c >= L'\t' && c <= L'\r');
}

} // namespace

DiskValidator::DiskValidator(const std::filesystem::path& path)
    : _unicodeNames(path.is_absolute()), _allowSpaces(true)
{
}

bool DiskValidator::fits(const tstring& name, int maxLen, int reserved)
{
    // Characters, as the limits count them, and the bytes of UTF-8 that a
    // Linux file system stores, the reserved suffix's included.
    return static_cast<int>(name.size()) <= maxLen
           && static_cast<int>(toUtf8(name).size()) + reserved <= MAX_NAME_BYTES;
}

tstring DiskValidator::translateCharacters(const tstring& name)
{
    tstring out;
    out.reserve(name.size());
    if (_unicodeNames) {
        for (wchar_t c : name) {
            const bool forbidden = c < 32 || tstring(L"*/:?\\<>|\"").find(c) != tstring::npos
                                   || (c == L' ' && !_allowSpaces);
            // Forbidden blanks and slashes become "_" so that words stay apart; other forbidden
            // characters are dropped: "a/b?c" gives "a_bc".
            if (!forbidden)
                out += c;
            else if (isWhiteSpace(c) || c == L'/' || c == L'\\')
                out += L'_';
        }
        return out;
    }
    // After the conversion only letters, digits, ".", "_", "-" and allowed spaces are kept; other
    // blanks and slashes become "_" here too.
    for (char c : Lang::toAscii(name)) {
        const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
                          || c == '.' || c == '_' || c == '-' || (c == ' ' && _allowSpaces);
        if (keep)
            out += static_cast<wchar_t>(c);
        else if (isWhiteSpace(static_cast<wchar_t>(c)) || c == '/' || c == '\\')
            out += L'_';
    }
    return out;
}

} // namespace Utils
