#include "Platform/Database/UnicodeLike.h"

#include <QChar>
#include <QString>
#include <sqlite3.h>

#include <algorithm>
#include <string>

namespace Platform::Database {

namespace {

std::u32string folded(std::string_view utf8)
{
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()))
        .toCaseFolded()
        .toStdU32String();
}

// One well-formed UTF-8 sequence (no overlong form, no surrogate, nothing
// beyond U+10FFFF) starting at a byte of 0x80 or above; false for anything
// else.
bool decodeSequence(const unsigned char*& p, const unsigned char* end, char32_t& c)
{
    const unsigned char lead = *p;
    int length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        c = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        c = lead & 0x0F;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        c = lead & 0x07;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return false;
    }
    if (end - p < length)
        return false;
    for (int i = 1; i < length; ++i) {
        const unsigned char next = p[i];
        if (next < (i == 1 ? low : 0x80) || next > (i == 1 ? high : 0xBF))
            return false;
        c = (c << 6) | (next & 0x3F);
    }
    p += length;
    return true;
}

// The same into a reused buffer, character by character (Qt folds every
// character on its own, so the result is the same), without a round trip
// through QString. A text that is not well-formed UTF-8, or that begins
// with a byte-order mark, takes the QString way, which treats those in its
// own manner.
void foldInto(std::string_view utf8, std::u32string& out)
{
    out.clear();
    const auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
    const auto* end = p + utf8.size();
    if (utf8.starts_with("\xEF\xBB\xBF")) {
        out = folded(utf8);
        return;
    }
    while (p < end) {
        const unsigned char byte = *p;
        if (byte < 0x80) {
            out.push_back(byte >= 'A' && byte <= 'Z' ? char32_t(byte - 'A' + 'a') : char32_t(byte));
            ++p;
            continue;
        }
        char32_t c = 0;
        if (!decodeSequence(p, end, c)) {
            out = folded(utf8);
            return;
        }
        out.push_back(QChar::toCaseFolded(c));
    }
}

bool needsNonAscii(const std::u32string& p, char32_t escape);

// A folded pattern as a statement keeps it, with whether one of the
// characters it must find is beyond ASCII (for the escape it was read with).
struct FoldedPattern {
    std::u32string text;
    char32_t escape = 0;
    bool needsNonAscii = false;
    // "%text%" with no wildcard inside: a match is the text found anywhere,
    // searched for directly.
    bool isContains = false;
    std::u32string contained; // escapes taken away
    std::string containedAscii; // the same when it is all ASCII, else empty
};

// Whether the pattern is "%", a text without "%" or "_" (escaped ones are
// that character), and a last "%"; the text without its escapes.
bool readContains(const std::u32string& p, char32_t escape, std::u32string& contained)
{
    contained.clear();
    if (p.size() < 2 || p.front() != U'%')
        return false;
    for (size_t i = 1; i < p.size(); ++i) {
        const char32_t c = p[i];
        if (escape != 0 && c == escape && i + 1 < p.size()) {
            contained.push_back(p[++i]);
        } else if (c == U'%') {
            return i + 1 == p.size() && !contained.empty();
        } else if (c == U'_') {
            return false;
        } else {
            contained.push_back(c);
        }
    }
    return false;
}

void analysePattern(FoldedPattern& pattern)
{
    pattern.needsNonAscii = needsNonAscii(pattern.text, pattern.escape);
    pattern.isContains = readContains(pattern.text, pattern.escape, pattern.contained);
    pattern.containedAscii.clear();
    if (pattern.isContains && !pattern.needsNonAscii) {
        for (char32_t c : pattern.contained)
            pattern.containedAscii.push_back(char(c));
    }
}

// A folded ASCII needle (no capitals) anywhere in an ASCII text, letters
// compared without case.
bool containsAscii(std::string_view text, const std::string& needle)
{
    const size_t n = needle.size();
    if (n > text.size())
        return false;
    const char first = needle[0];
    const char firstUpper = first >= 'a' && first <= 'z' ? char(first - 'a' + 'A') : first;
    const size_t last = text.size() - n;
    for (size_t i = 0; i <= last; ++i) {
        if (text[i] != first && text[i] != firstUpper)
            continue;
        size_t j = 1;
        for (; j < n; ++j) {
            const auto byte = static_cast<unsigned char>(text[i + j]);
            if ((byte >= 'A' && byte <= 'Z' ? char(byte - 'A' + 'a') : char(byte)) != needle[j])
                break;
        }
        if (j == n)
            return true;
    }
    return false;
}

void deleteFoldedPattern(void* pattern)
{
    delete static_cast<FoldedPattern*>(pattern);
}

// Whether a character the pattern must match literally (not "%" or "_",
// as matchFolded reads them) is beyond ASCII. A text of ASCII characters
// alone, which fold to ASCII characters, cannot match such a pattern.
bool needsNonAscii(const std::u32string& p, char32_t escape)
{
    for (size_t pi = 0; pi < p.size(); ++pi) {
        char32_t literal = p[pi];
        if (escape != 0 && literal == escape && pi + 1 < p.size())
            literal = p[++pi];
        else if (literal == U'%' || literal == U'_')
            continue;
        if (literal >= 0x80)
            return true;
    }
    return false;
}

bool isAscii(std::string_view utf8)
{
    return std::all_of(utf8.begin(), utf8.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Iterative matching with one backtrack point for the last "%": linear for
// patterns without "%", and never recursive however long the pattern. The
// text's folded characters come from textAt(index), 0 <= index < size.
template <class TextAt>
bool matchFoldedWith(const std::u32string& p, size_t size, const TextAt& textAt, char32_t escape)
{
    size_t pi = 0, ti = 0;
    size_t starP = std::u32string::npos, starT = 0;
    while (ti < size) {
        if (pi < p.size()) {
            const char32_t c = p[pi];
            const char32_t t = textAt(ti);
            if (escape != 0 && c == escape && pi + 1 < p.size()) {
                if (p[pi + 1] == t) {
                    pi += 2;
                    ++ti;
                    continue;
                }
            } else if (c == U'%') {
                starP = ++pi;
                starT = ti;
                continue;
            } else if (c == U'_' || c == t) {
                ++pi;
                ++ti;
                continue;
            }
        }
        if (starP == std::u32string::npos)
            return false;
        pi = starP;
        ti = ++starT;
    }
    while (pi < p.size() && p[pi] == U'%')
        ++pi;
    return pi == p.size();
}

bool matchFolded(const std::u32string& p, const std::u32string& t, char32_t escape)
{
    return matchFoldedWith(p, t.size(), [&t](size_t i) { return t[i]; }, escape);
}

// An ASCII text folds byte by byte (only A to Z change): it is matched as
// it stands, without a folded copy.
bool matchAsciiText(const std::u32string& p, std::string_view text, char32_t escape)
{
    return matchFoldedWith(p, text.size(), [text](size_t i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        return char32_t(byte >= 'A' && byte <= 'Z' ? byte - 'A' + 'a' : byte);
    }, escape);
}

// The folded escape character; false unless it is exactly one character.
bool readEscape(sqlite3_value* value, char32_t& escape)
{
    const auto* esc = reinterpret_cast<const char*>(sqlite3_value_text(value));
    if (esc == nullptr)
        return false;
    if (esc[0] > 0 && esc[1] == 0) {
        escape = char32_t(esc[0] >= 'A' && esc[0] <= 'Z' ? esc[0] - 'A' + 'a' : esc[0]);
        return true;
    }
    const std::u32string e = QString::fromUtf8(esc).toStdU32String();
    if (e.size() != 1)
        return false;
    escape = QString::fromStdU32String(e).toCaseFolded().toStdU32String().front();
    return true;
}

void likeFunction(sqlite3_context* ctx, int argc, sqlite3_value** argv)
{
    const auto* pattern = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
    const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(argv[1]));
    if (!pattern || !text)
        return; // NULL, as the engine's LIKE gives
    char32_t escape = 0;
    if (argc == 3 && !readEscape(argv[2], escape)) {
        sqlite3_result_error(ctx, "ESCAPE expression must be a single character", -1);
        return;
    }
    // A query runs its LIKE once per row with the same pattern: the folded
    // pattern is kept with the statement while the engine allows it.
    auto* kept = static_cast<FoldedPattern*>(sqlite3_get_auxdata(ctx, 0));
    FoldedPattern local;
    if (kept == nullptr) {
        local.text = folded(pattern);
        local.escape = escape;
        analysePattern(local);
        sqlite3_set_auxdata(ctx, 0, new FoldedPattern(local), deleteFoldedPattern);
        kept = &local;
    } else if (kept->escape != escape) {
        kept->escape = escape;
        analysePattern(*kept);
    }
    const std::string_view textBytes(text, size_t(sqlite3_value_bytes(argv[1])));
    if (isAscii(textBytes)) {
        bool matches = false;
        if (!kept->needsNonAscii)
            matches = kept->isContains ? containsAscii(textBytes, kept->containedAscii)
                                       : matchAsciiText(kept->text, textBytes, escape);
        sqlite3_result_int(ctx, matches ? 1 : 0);
        return;
    }
    thread_local std::u32string foldedText;
    foldInto(textBytes, foldedText);
    const bool matches = kept->isContains ? foldedText.find(kept->contained) != std::u32string::npos
                                          : matchFolded(kept->text, foldedText, escape);
    sqlite3_result_int(ctx, matches ? 1 : 0);
}

} // namespace

bool unicodeLike(std::string_view pattern, std::string_view text, char32_t escape)
{
    return matchFolded(folded(pattern), folded(text), escape);
}

void foldCase(std::string_view utf8, std::u32string& out)
{
    foldInto(utf8, out);
}

namespace {

void appendUtf8(const std::u32string& text, std::string& out)
{
    out.reserve(out.size() + text.size());
    for (const char32_t c : text) {
        if (c < 0x80) {
            out.push_back(char(c));
        } else if (c < 0x800) {
            out.push_back(char(0xC0 | (c >> 6)));
            out.push_back(char(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out.push_back(char(0xE0 | (c >> 12)));
            out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(char(0x80 | (c & 0x3F)));
        } else {
            out.push_back(char(0xF0 | (c >> 18)));
            out.push_back(char(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(char(0x80 | (c & 0x3F)));
        }
    }
}

} // namespace

void foldCaseToUtf8(std::string_view utf8, std::string& out)
{
    out.clear();
    if (isAscii(utf8)) {
        out.assign(utf8);
        for (char& c : out) {
            if (c >= 'A' && c <= 'Z')
                c = char(c - 'A' + 'a');
        }
        return;
    }
    thread_local std::u32string folded;
    foldInto(utf8, folded);
    appendUtf8(folded, out);
}

std::string foldedContainedText(std::string_view utf8)
{
    // The pattern is folded whole, as the matching folds it; its two "%"
    // fold to themselves.
    std::string pattern = "%";
    pattern += utf8;
    pattern += '%';
    const std::u32string whole = folded(pattern);
    std::string out;
    if (whole.size() >= 2)
        appendUtf8(whole.substr(1, whole.size() - 2), out);
    return out;
}

int registerUnicodeLike(sqlite3* db)
{
    const int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC;
    int rc = sqlite3_create_function_v2(db, "like", 2, flags, nullptr, likeFunction, nullptr,
                                        nullptr, nullptr);
    if (rc != SQLITE_OK)
        return rc;
    return sqlite3_create_function_v2(db, "like", 3, flags, nullptr, likeFunction, nullptr,
                                      nullptr, nullptr);
}

} // namespace Platform::Database
