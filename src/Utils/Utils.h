// Text, number, date and time routines that every module of both programs
// calls.
//
// Format strings follow the Windows printf codes throughout the program:
// "%s" is a wide string, "%hs" a narrow one, "%c" a wide character,
// "%I64d"/"%I64u" 64-bit integers and "%ld"/"%lx" 32-bit ones. formatString
// translates them for the C library, so every text of the system stands as
// it was written. Arguments may be std::wstring or std::string as well as
// plain C strings; a path is passed as pathToText(path) (Utils/FileUtils.h).
#pragma once

#include <cstdarg>
#include <cstdint>
#include <filesystem>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

using tstring = std::wstring;

namespace Utils {

constexpr wchar_t CR = L'\r';
constexpr wchar_t LF = L'\n';

// Formats with a va_list; the format uses the Windows codes above.
void vformatString(tstring& out, const wchar_t* format, va_list args);

namespace FormatDetail {
// A narrow argument ("%hs") whose bytes are made valid UTF-8, bad bytes
// replaced, so that the C library formats it and the rest of the text
// (it would stop at the first byte it cannot decode). Lives until the end
// of the formatting call.
class NarrowArg {
public:
    explicit NarrowArg(const char* text);
    NarrowArg(const NarrowArg&) = delete;
    NarrowArg& operator=(const NarrowArg&) = delete;
    const char* get() const { return _text; }

private:
    std::string _fixed;
    const char* _text;
};

inline NarrowArg hold(const std::string& s) { return NarrowArg(s.c_str()); }
inline NarrowArg hold(const char* s) { return NarrowArg(s); }
inline NarrowArg hold(char* s) { return NarrowArg(s); }
template <std::size_t N>
inline NarrowArg hold(const char (&s)[N])
{
    return NarrowArg(s);
}
template <typename T>
inline const T& hold(const T& v)
{
    return v;
}

// Turns the argument types that C varargs cannot carry into ones they can.
inline const char* arg(const NarrowArg& s) { return s.get(); }
inline const wchar_t* arg(const std::wstring& s) { return s.c_str(); }
template <typename T>
    requires(std::is_arithmetic_v<T> || std::is_pointer_v<T> || std::is_enum_v<T>)
inline T arg(T v)
{
    return v;
}
// Arrays of characters (string literals) decay to pointers.
template <typename C, std::size_t N>
inline const C* arg(const C (&s)[N])
{
    return s;
}

void formatImpl(tstring& out, const wchar_t* format, ...);
} // namespace FormatDetail

// Formats into `out`. Output is cut after 99999 characters.
template <typename... Args>
void formatString(tstring& out, const wchar_t* format, const Args&... args)
{
    FormatDetail::formatImpl(out, format, FormatDetail::arg(FormatDetail::hold(args))...);
}

// The same, returning the text.
template <typename... Args>
tstring formatted(const wchar_t* format, const Args&... args)
{
    tstring out;
    FormatDetail::formatImpl(out, format, FormatDetail::arg(FormatDetail::hold(args))...);
    return out;
}

// UTF-8 <-> wide text. Invalid UTF-8 sequences become U+FFFD.
std::string toUtf8(const tstring& text);
tstring fromUtf8(const std::string& text);
// Strict decoding for files that must be valid UTF-8: false (and `out`
// untouched) when any sequence is invalid.
bool fromUtf8Strict(const std::string& text, tstring& out);
// Every sequence is valid UTF-8 (no overlong forms, surrogates or values
// beyond U+10FFFF).
bool isValidUtf8(const std::string& text);

// ---------------------------------------------------------------------------
// Text helpers. Texts inside the program end lines with LF alone; edit
// controls and files written for people use CR LF.

// Replaces every occurrence, left to right; an inserted replacement is never
// searched again. Returns the number of replacements. `search` must not be
// empty.
size_t replaceAll(tstring& text, const tstring& search, const tstring& replacement);
// Removes every leading and trailing character that occurs in `characters`.
void trim(tstring& text, const tstring& characters);
// CR LF -> LF. A CR not followed by LF fails the assertion check.
void crlfToLf(tstring& text);
// LF -> CR LF. The text must hold no CR. `position` (a caret, or -1 for
// none) is moved so that it keeps pointing at the same character.
void lfToCrlf(tstring& text, int& position);
void lfToCrlf(tstring& text);
// Every "&" doubled, for menu items and labels.
tstring escapeAmpersands(const tstring& text);
// The texts joined by `separator`; the separator is removed from inside
// each text and texts left empty are skipped, so that splitString gives
// the list back.
void joinStrings(const std::vector<tstring>& texts, wchar_t separator, tstring& out);
// (start, length) of each piece between separators: n separators give n + 1
// pieces, empty ones included.
void findSeparators(const tstring& text, wchar_t separator,
                    std::vector<std::pair<size_t, size_t>>& pieces);
// The non-empty pieces between separators.
void splitString(const tstring& text, wchar_t separator, std::vector<tstring>& out);
// With `split` and a "." in the name: base before the last ".", extension
// from it (with the "."); otherwise the whole name and an empty extension.
void splitExtension(const tstring& name, bool split, tstring& base, tstring& extension);
// The texts each followed by a zero, and one more zero at the end. The list
// must not be empty.
void buildMultiString(const std::vector<tstring>& texts, std::vector<wchar_t>& out);
void buildMultiStringA(const std::vector<tstring>& texts, std::vector<char>& out);
bool endsWith(const tstring& text, wchar_t character);
void ensureTrailingBackslash(tstring& text);
void ensureTrailingSlash(tstring& text);
const wchar_t* boolToString(bool value);
// One line per text, or "(empty)".
tstring listToString(const std::vector<tstring>& texts);
// The first min(length, maximum) bytes as "%02X" separated by blanks, with
// " ..." when bytes were left out.
tstring bytesToHex(const void* bytes, size_t length, size_t maximum);

// The system's narrow text. On Linux it is UTF-8, so every text converts;
// `noBestFit` is kept for callers and changes nothing.
void ansiToWide(tstring& out, const std::string& narrow);
void wideToAnsi(std::string& out, const tstring& text, bool noBestFit);
std::string toAnsiString(const tstring& text);
void assignAnsi(tstring& out, const char* narrow);

// ---------------------------------------------------------------------------
// Checksums.

// The CRC-32 of zip and PNG (IEEE 802.3); 0 for no bytes.
uint32_t crc32(const void* bytes, size_t length);
// The SHA-1 digest (FIPS 180-1) of the bytes.
void computeSHA1(const void* bytes, size_t length, uint8_t digest[20]);

} // namespace Utils
