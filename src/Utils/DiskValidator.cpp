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
    : _isNTFS(path.is_absolute()), _allowSpaces(true)
{
}

int DiskValidator::measure(const tstring& name)
{
    // Characters, as the limits count them; but a name of more UTF-8 bytes
    // than a Linux file system stores counts as its byte length, so that the
    // fix-up shortens it until it fits.
    const int bytes = static_cast<int>(toUtf8(name).size());
    return bytes > MAX_NAME_BYTES ? bytes : static_cast<int>(name.size());
}

tstring DiskValidator::translateCharacters(const tstring& name)
{
    tstring out;
    out.reserve(name.size());
    if (_isNTFS) {
        for (wchar_t c : name) {
            const bool forbidden = c < 32 || tstring(L"*/:?\\<>|\"").find(c) != tstring::npos
                                   || (c == L' ' && !_allowSpaces);
            if (!forbidden)
                out += c;
            else if (isWhiteSpace(c) || c == L'/' || c == L'\\')
                out += L'_';
        }
        return out;
    }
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
