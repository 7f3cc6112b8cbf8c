// Text, number, date and time routines that every module of both programs
// calls.
//
// Format strings follow the Windows printf codes throughout the program:
// "%s" is a wide string, "%hs" a narrow one, "%c" a wide character,
// "%I64d"/"%I64u" 64-bit integers and "%ld"/"%lx" 32-bit ones. formatString
// translates them for the C library, so every text of the system stands as
// it was written. Arguments may be std::wstring or std::string as well as
// plain C strings; a path is passed as path.wstring().
#pragma once

#include <cstdarg>
#include <cstdint>
#include <filesystem>
#include <string>
#include <type_traits>

using tstring = std::wstring;

namespace Utils {

constexpr wchar_t CR = L'\r';
constexpr wchar_t LF = L'\n';

// Formats with a va_list; the format uses the Windows codes above.
void vformatString(tstring& out, const wchar_t* format, va_list args);

namespace FormatDetail {
// Turns the argument types that C varargs cannot carry into ones they can.
inline const wchar_t* arg(const std::wstring& s) { return s.c_str(); }
inline const char* arg(const std::string& s) { return s.c_str(); }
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
    FormatDetail::formatImpl(out, format, FormatDetail::arg(args)...);
}

// The same, returning the text.
template <typename... Args>
tstring formatted(const wchar_t* format, const Args&... args)
{
    tstring out;
    FormatDetail::formatImpl(out, format, FormatDetail::arg(args)...);
    return out;
}

// UTF-8 <-> wide text. Invalid UTF-8 sequences become U+FFFD.
std::string toUtf8(const tstring& text);
tstring fromUtf8(const std::string& text);

} // namespace Utils
