/*
 * Converts wide text to and from UTF-8 and Windows-1252, and folds it to ASCII. The steps build on
 * each other: toAscii folds the bytes that toUSAnsi produces, and both directions of Windows-1252
 * share the CP1252_HIGH table. No conversion here reports an error; what cannot be expressed is
 * replaced or dropped.
 */
#include "Utils/Lang.h"

#include "Utils/Buffer.h"

#include <QList>
#include <QString>
#include <cstring>

namespace Lang {

namespace {

// Unicode code points of the bytes 0x80-0x9F of Windows-1252; 0 marks the
// five bytes the code page leaves undefined (they stand for themselves).
constexpr char32_t CP1252_HIGH[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

// The byte of a code point in Windows-1252; false when it has none.
bool toCp1252(char32_t c, char& byte)
{
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) {
        byte = static_cast<char>(c);
        return true;
    }
    // U+20AC matches entry 0 and gives byte 0x80. U+0081 meets a 0 entry, which stands for itself,
    // and gives 0x81. U+0080 matches nothing.
    for (int i = 0; i < 32; ++i) {
        const char32_t mapped = CP1252_HIGH[i] ? CP1252_HIGH[i] : char32_t(0x80 + i);
        if (c == mapped) {
            byte = static_cast<char>(0x80 + i);
            return true;
        }
    }
    return false;
}

// The folding table, indexed by a Windows-1252 byte; 'x' drops the byte
// (except 'x' itself).
constexpr char ASCII_FOLDING_HIGH[] =
    "ex,xxxxx^xS<OxZx"
    "x`'\"\"x--~xs>oxzY"
    " !cxxY|xxca<xxR-"
    "xx23'xxxx10>xxx?"
    "AAAAAAACEEEEIIII"
    "DNOOOOOxOUUUUYxS"
    "aaaaaaaceeeeiiii"
    "dnoooooxouuuuyxy";
// Eight rows of 16 and the terminator; a missing character would shift all later entries.
static_assert(sizeof(ASCII_FOLDING_HIGH) == 128 + 1);

char foldToAscii(unsigned char byte)
{
    if (byte < 0x20 || byte == 0x7F)
        return 'x';
    if (byte < 0x80)
        return static_cast<char>(byte);
    // Byte 0xE9 (é) reads index 105, an "e".
    return ASCII_FOLDING_HIGH[byte - 0x80];
}

} // namespace

void toUTF8(const tstring& text, Utils::Buffer& out)
{
    const std::string bytes = Utils::toUtf8(text);
    out.release();
    if (bytes.empty())
        return;
    out.resize(bytes.size());
    std::memcpy(out.data(), bytes.data(), bytes.size());
}

std::string toUTF8String(const tstring& text)
{
    return Utils::toUtf8(text);
}

void fromUTF8(tstring& out, const void* bytes, size_t size)
{
    out.clear();
    // Checked before `bytes` is touched, so a null pointer is fine with size 0.
    if (size == 0)
        return;
    const char* p = static_cast<const char*>(bytes);
    out = Utils::fromUtf8(std::string(p, strnlen(p, size)));
}

std::string toUSAnsi(const tstring& text)
{
    std::string out;
    if (text.empty())
        return out;
    const QString composed = QString::fromStdWString(text).normalized(QString::NormalizationForm_C);
    for (char32_t c : composed.toUcs4()) {
        char byte;
        if (toCp1252(c, byte)) {
            out += byte;
            continue;
        }
        const QString one = QString::fromUcs4(&c, 1);
        if (one.at(0).isMark())
            continue; // an accent with nothing to compose with
        // Only canonical decomposition is tried: "ā" splits into "a" and a macron and gives "a".
        // "й" gives "?", because its base "и" is not in the code page either.
        const auto base = one.normalized(QString::NormalizationForm_D).toUcs4();
        out += (!base.isEmpty() && base[0] != c && toCp1252(base[0], byte)) ? byte : '?';
    }
    return out;
}

tstring fromUSAnsi(const std::string& bytes)
{
    tstring text;
    text.reserve(bytes.size());
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x80 && byte < 0xA0 && CP1252_HIGH[byte - 0x80])
            text += static_cast<wchar_t>(CP1252_HIGH[byte - 0x80]);
        else
            text += static_cast<wchar_t>(byte);
    }
    return text;
}

std::string toAscii(const tstring& text)
{
    std::string out;
    for (char byte : toUSAnsi(text)) {
        const char folded = foldToAscii(static_cast<unsigned char>(byte));
        // A real "x" is kept by looking at the byte before folding; the sign "×" also folds to 'x'
        // and is dropped.
        if (folded != 'x' || byte == 'x')
            out += folded;
    }
    return out;
}

} // namespace Lang
