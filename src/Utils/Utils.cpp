/*
 * Provides text helpers: printf-style formatting with Windows codes, conversion between wide text
 * and UTF-8, replacing, joining and splitting, and thin wrappers for checksums. formatImpl hands
 * its arguments to vformatString, which has translateFormat rewrite the codes before the C library
 * formats. The functions with Ansi in their names go through toUtf8 and fromUtf8, so narrow text
 * means UTF-8 here. Those two replace malformed input by U+FFFD, while isValidUtf8 and
 * fromUtf8Strict report it.
 */
#include "Utils/Utils.h"

#include "Platform/Crypto/Crc32.h"
#include "Platform/Crypto/Sha1.h"
#include "Utils/Exceptions.h"
#include "Utils/StringBuilder.h"

#include <clocale>
#include <cwchar>
#include <locale.h>
#include <algorithm>
#include <vector>

namespace Utils {

namespace {

// vswprintf does not tell how much room it would have needed, so two sizes are tried in turn: a
// result of up to 999 characters fits the first, one of up to 99999 the second.
constexpr size_t STACK_CHARS = 1000;
constexpr size_t HEAP_CHARS = 100000;

// Rewrites one format from the Windows printf codes to the C library's wide
// printf codes: %s -> %ls, %hs -> %s, %c -> %lc, %hc -> %c, %S -> %s,
// %I64d -> %lld, %ld -> %d (a Windows long is 32 bits).
std::wstring translateFormat(const wchar_t* format)
{
    std::wstring out;
    out.reserve(wcslen(format) + 8);
    // Plain text is copied through; a specification is taken apart in the order flags, width and
    // precision, length, conversion. The length is held back in len until the conversion letter is
    // known, because it acts differently on text and numbers: %I64d gives %lld, but %hs gives %s.
    for (const wchar_t* p = format; *p;) {
        if (*p != L'%') {
            out += *p++;
            continue;
        }
        out += *p++;
        if (*p == L'%') {
            out += *p++;
            continue;
        }
        // flags, width, precision
        while (*p && wcschr(L"-+ #0", *p))
            out += *p++;
        while (*p && (iswdigit(*p) || *p == L'*' || *p == L'.'))
            out += *p++;
        // length modifier
        enum { NONE, SHORT, LONG, LONG64, SIZE } len = NONE;
        if (*p == L'h') {
            len = SHORT;
            ++p;
            if (*p == L'h') {
                // Written at once, with len reset, so that the integer case below adds no further
                // h.
                out += L"hh";
                ++p;
                len = NONE;
            }
        } else if (*p == L'l') {
            ++p;
            len = LONG;
            if (*p == L'l') {
                ++p;
                len = LONG64;
            }
        } else if (*p == L'I' && p[1] == L'6' && p[2] == L'4') {
            p += 3;
            len = LONG64;
        } else if (*p == L'I' && p[1] == L'3' && p[2] == L'2') {
            // len stays NONE: a plain int already has 32 bits.
            p += 3;
        } else if (*p == L'I' || *p == L'z') {
            ++p;
            len = SIZE;
        } else if (*p == L'L') {
            ++p;
            out += L'L';
        }
        const wchar_t conv = *p;
        // The format ends inside a specification; this leaves the outer loop with what has been
        // copied so far.
        if (!conv)
            break;
        ++p;
        switch (conv) {
        case L's':
            out += (len == SHORT) ? L"s" : L"ls";
            break;
        case L'S':
            out += (len == LONG) ? L"ls" : L"s";
            break;
        case L'c':
            out += (len == SHORT) ? L"c" : L"lc";
            break;
        case L'C':
            out += (len == LONG) ? L"lc" : L"c";
            break;
        case L'd': case L'i': case L'u': case L'x': case L'X': case L'o':
            if (len == SHORT)
                out += L'h';
            else if (len == LONG64)
                out += L"ll";
            else if (len == SIZE)
                out += L'z';
            out += conv;
            break;
        default:
            out += conv;
            break;
        }
    }
    return out;
}

} // namespace

void vformatString(tstring& out, const wchar_t* format, va_list args)
{
    if (!format) {
        out.clear();
        return;
    }
    const std::wstring fmt = translateFormat(format);
    // Narrow arguments ("%hs") are UTF-8 whatever the process's locale is.
    static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(nullptr));
    // uselocale affects the calling thread only. Restore puts the previous locale back on every
    // way out, including an exception while the large buffer is allocated.
    const locale_t previous = utf8 ? uselocale(utf8) : locale_t(nullptr);
    struct Restore {
        locale_t previous;
        ~Restore() { if (previous) uselocale(previous); }
    } restore{previous};
    wchar_t stackBuf[STACK_CHARS];
    va_list copy;
    // vswprintf uses up the list it is given, so each attempt gets its own copy and args stays
    // usable for the second.
    va_copy(copy, args);
    const int n = vswprintf(stackBuf, STACK_CHARS, fmt.c_str(), copy);
    va_end(copy);
    if (n >= 0 && static_cast<size_t>(n) < STACK_CHARS) {
        out.assign(stackBuf, static_cast<size_t>(n));
        return;
    }
    std::vector<wchar_t> heapBuf(HEAP_CHARS);
    va_copy(copy, args);
    const int m = vswprintf(heapBuf.data(), HEAP_CHARS, fmt.c_str(), copy);
    va_end(copy);
    if (m >= 0) {
        out.assign(heapBuf.data(), static_cast<size_t>(m));
        return;
    }
    // Too long even for the large buffer: keep what fits, as the C library
    // wrote it. glibc fills the buffer up to its end and terminates it.
    heapBuf[HEAP_CHARS - 1] = L'\0';
    out.assign(heapBuf.data());
}

namespace FormatDetail {
NarrowArg::NarrowArg(const char* text) : _text(text)
{
    // Null and valid text keep the caller's pointer. Other text is repaired into _fixed and _text
    // points into that member, so this object has to live until the formatting is done.
    // Unrepaired, a bad byte could make vswprintf fail for the whole line.
    if (!text || isValidUtf8(text))
        return;
    _fixed = toUtf8(fromUtf8(text));
    _text = _fixed.c_str();
}

void formatImpl(tstring& out, const wchar_t* format, ...)
{
    va_list args;
    va_start(args, format);
    vformatString(out, format, args);
    va_end(args);
}
} // namespace FormatDetail

std::string toUtf8(const tstring& text)
{
    std::string out;
    out.reserve(text.size());
    for (wchar_t wc : text) {
        auto c = static_cast<uint32_t>(wc);
        // One wchar_t is taken as one whole code point, so a surrogate is not half of a pair but
        // an error. A negative wchar_t became a huge value in the cast and is caught here too.
        if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
            c = 0xFFFD;
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            // U+20AC gives E2 82 AC: shifted by 12 it leaves 2, the middle six bits are 0x02 and
            // the low six 0x2C.
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

tstring fromUtf8(const std::string& text)
{
    tstring out;
    out.reserve(text.size());
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const size_t n = text.size();
    for (size_t i = 0; i < n;) {
        const unsigned char b = s[i];
        uint32_t c = 0;
        size_t extra = 0;
        // The smallest code point that needs this many bytes. Anything below it is an overlong
        // form: C0 AF would decode to 0x2F, which is under 0x80, and becomes U+FFFD.
        uint32_t min = 0;
        if (b < 0x80) {
            out += static_cast<wchar_t>(b);
            ++i;
            continue;
        }
        if ((b & 0xE0) == 0xC0) {
            c = b & 0x1F; extra = 1; min = 0x80;
        } else if ((b & 0xF0) == 0xE0) {
            c = b & 0x0F; extra = 2; min = 0x800;
        } else if ((b & 0xF8) == 0xF0) {
            c = b & 0x07; extra = 3; min = 0x10000;
        } else {
            out += L'\xFFFD';
            ++i;
            continue;
        }
        // Ends up as the number of bytes consumed, lead byte included. The loop stops in front of
        // a byte that is no continuation, so E2 82 41 gives one U+FFFD for the first two bytes and
        // then the letter A.
        size_t k = 1;
        for (; k <= extra && i + k < n && (s[i + k] & 0xC0) == 0x80; ++k)
            c = (c << 6) | (s[i + k] & 0x3F);
        if (k <= extra || c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
            out += L'\xFFFD';
            i += k;
            continue;
        }
        out += static_cast<wchar_t>(c);
        i += k;
    }
    return out;
}

// ---------------------------------------------------------------------------

size_t replaceAll(tstring& text, const tstring& search, const tstring& replacement)
{
    // An empty search text would match at every position and the loop would not end.
    SL_ASSERT(!search.empty());
    size_t count = 0;
    // The search resumes behind the inserted text, so replacing "&" by "&&" does not find its own
    // output again.
    for (size_t pos = text.find(search); pos != tstring::npos;
         pos = text.find(search, pos + replacement.size())) {
        text.replace(pos, search.size(), replacement);
        ++count;
    }
    return count;
}

void trim(tstring& text, const tstring& characters)
{
    const size_t first = text.find_first_not_of(characters);
    // Reached for an empty text and for one made up only of the given characters.
    if (first == tstring::npos) {
        text.clear();
        return;
    }
    const size_t last = text.find_last_not_of(characters);
    text = text.substr(first, last - first + 1);
}

void crlfToLf(tstring& str)
{
    replaceAll(str, L"\r\n", L"\n");
    // A CR still present stood alone, without an LF after it; callers must not pass such text.
    SL_ASSERT(str.find(CR) == str.npos);
}

void lfToCrlf(tstring& str, int& pos)
{
    SL_ASSERT(str.find(CR) == str.npos);
    if (pos != -1) {
        SL_ASSERT(pos >= 0 && pos <= (int) str.length());
        // Each LF in front of pos grows to two characters, so pos moves on by their number. This
        // has to be counted before the text changes: in "a\nb" position 2 becomes 3 and still
        // points at the b.
        pos += static_cast<int>(std::count(str.begin(), str.begin() + pos, LF));
    }
    replaceAll(str, L"\n", L"\r\n");
}

void lfToCrlf(tstring& str)
{
    int pos = -1;
    lfToCrlf(str, pos);
}

tstring escapeAmpersands(const tstring& text)
{
    tstring out = text;
    replaceAll(out, L"&", L"&&");
    return out;
}

void joinStrings(const std::vector<tstring>& texts, wchar_t separator, tstring& out)
{
    out.clear();
    for (const auto& text : texts) {
        tstring piece = text;
        // A separator inside a text would split it in two when read back, so it is dropped: "a,b",
        // "" and "c" joined by a comma give "ab,c".
        std::erase(piece, separator);
        if (piece.empty())
            continue;
        if (!out.empty())
            out += separator;
        out += piece;
    }
}

// Gives start and length of each piece instead of copies. Empty pieces count, so n separators make
// n + 1 pieces: "a,,b" gives (0,1), (2,0), (3,1), and an empty text gives (0,0). splitString then
// leaves out those of length 0.
void findSeparators(const tstring& text, wchar_t separator,
                    std::vector<std::pair<size_t, size_t>>& pieces)
{
    pieces.clear();
    size_t start = 0;
    for (size_t pos = text.find(separator); pos != tstring::npos; pos = text.find(separator, start)) {
        pieces.emplace_back(start, pos - start);
        start = pos + 1;
    }
    pieces.emplace_back(start, text.size() - start);
}

void splitString(const tstring& text, wchar_t separator, std::vector<tstring>& out)
{
    out.clear();
    std::vector<std::pair<size_t, size_t>> pieces;
    findSeparators(text, separator, pieces);
    for (const auto& [start, length] : pieces) {
        if (length > 0)
            out.push_back(text.substr(start, length));
    }
}

// Cuts at the last dot, which stays with the extension, so base + extension is the name again:
// "a.tar.gz" gives "a.tar" and ".gz". With split false the whole name is the base, as a folder
// name needs. base must not be the same object as name, since name is read again after base is
// assigned.
void splitExtension(const tstring& name, bool split, tstring& base, tstring& extension)
{
    const size_t dot = split ? name.rfind(L'.') : tstring::npos;
    if (dot == tstring::npos) {
        base = name;
        extension.clear();
        return;
    }
    base = name.substr(0, dot);
    extension = name.substr(dot);
}

void buildMultiString(const std::vector<tstring>& filenames, std::vector<wchar_t>& out)
{
    SL_ASSERT(!filenames.empty());
    out.clear();
    for (const auto& name : filenames) {
        out.insert(out.end(), name.begin(), name.end());
        out.push_back(L'\0');
    }
    // The second null in a row ends the list: "a" and "bc" become a, null, b, c, null, null. An
    // empty name in the middle would read as that end.
    out.push_back(L'\0');
}

void buildMultiStringA(const std::vector<tstring>& filenames, std::vector<char>& out)
{
    SL_ASSERT(!filenames.empty());
    out.clear();
    for (const auto& name : filenames) {
        const std::string narrow = toAnsiString(name);
        out.insert(out.end(), narrow.begin(), narrow.end());
        out.push_back('\0');
    }
    out.push_back('\0');
}

bool endsWith(const tstring& text, wchar_t character)
{
    return !text.empty() && text.back() == character;
}

void ensureTrailingBackslash(tstring& text)
{
    if (!endsWith(text, L'\\'))
        text += L'\\';
}

void ensureTrailingSlash(tstring& text)
{
    if (!endsWith(text, L'/'))
        text += L'/';
}

const wchar_t* boolToString(bool value)
{
    return value ? L"true" : L"false";
}

tstring listToString(const std::vector<tstring>& texts)
{
    StringBuilder builder;
    // Spelled out so that an empty list can be told from a list with one empty text.
    if (texts.empty())
        builder.appendLine(L"(empty)");
    for (const auto& text : texts)
        builder.appendLine(L"%s", text);
    return builder.getText();
}

tstring bytesToHex(const void* bytes, size_t length, size_t maximum)
{
    const auto* p = static_cast<const uint8_t*>(bytes);
    const size_t count = std::min(length, maximum);
    tstring out;
    for (size_t i = 0; i < count; ++i) {
        if (i > 0)
            out += L' ';
        out += formatted(L"%02X", unsigned(p[i]));
    }
    // Shows that bytes were cut off: 01 02 03 with a maximum of 2 gives "01 02 ...".
    if (count < length)
        out += L" ...";
    return out;
}

void ansiToWide(tstring& out, const std::string& narrow)
{
    out = fromUtf8(narrow);
}

bool isValidUtf8(const std::string& text)
{
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const size_t n = text.size();
    for (size_t i = 0; i < n;) {
        const unsigned char b = s[i];
        if (b < 0x80) {
            ++i;
            continue;
        }
        size_t extra = 0;
        uint32_t c = 0, min = 0;
        if ((b & 0xE0) == 0xC0) {
            c = b & 0x1F, extra = 1, min = 0x80;
        } else if ((b & 0xF0) == 0xE0) {
            c = b & 0x0F, extra = 2, min = 0x800;
        } else if ((b & 0xF8) == 0xF0) {
            c = b & 0x07, extra = 3, min = 0x10000;
        } else {
            return false;
        }
        // The last continuation byte sits at i + extra; testing that index first keeps the loop
        // below inside the text.
        if (i + extra >= n)
            return false;
        for (size_t k = 1; k <= extra; ++k) {
            if ((s[i + k] & 0xC0) != 0x80)
                return false;
            c = (c << 6) | (s[i + k] & 0x3F);
        }
        // The same limits as in fromUtf8. The two must stay in step, because NarrowArg relies on
        // this answer to decide whether a repair is needed.
        if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
            return false;
        i += extra + 1;
    }
    return true;
}

bool fromUtf8Strict(const std::string& text, tstring& out)
{
    // Only valid UTF-8 survives the round trip unchanged: invalid and
    // overlong sequences come back as U+FFFD.
    tstring decoded = fromUtf8(text);
    // A genuine U+FFFD in the input encodes back to the same bytes and is accepted. On failure out
    // keeps its old value.
    if (toUtf8(decoded) != text)
        return false;
    out = std::move(decoded);
    return true;
}

void wideToAnsi(std::string& out, const tstring& text, bool)
{
    out = toUtf8(text);
}

std::string toAnsiString(const tstring& text)
{
    return toUtf8(text);
}

void assignAnsi(tstring& out, const char* narrow)
{
    // A std::string must not be built from a null pointer, so null is read as empty text.
    out = fromUtf8(narrow ? narrow : "");
}

uint32_t crc32(const void* bytes, size_t length)
{
    return Platform::Crypto::crc32(0, bytes, length);
}

// The array bound in the parameter is not enforced by the language: the caller has to provide 20
// bytes.
void computeSHA1(const void* bytes, size_t length, uint8_t digest[20])
{
    const bool ok = Platform::Crypto::sha1(bytes, length, digest);
    SL_ASSERT(ok);
}

} // namespace Utils
