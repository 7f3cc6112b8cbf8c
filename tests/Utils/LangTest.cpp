/*
 * Checks the conversions of wide text to plain ASCII and Windows-1252, and to UTF-8 and back, by
 * comparing exact bytes and texts, including characters the target can't hold.
 */
#include "Utils/Buffer.h"
#include "Utils/Lang.h"

#include <gtest/gtest.h>

TEST(Lang, ToAsciiFoldsAccentsAndDropsWhatHasNoLikeness)
{
    struct Case {
        const wchar_t* text;
        const char* expected;
    };
    // Symbols without a likeness and control characters vanish, while the Japanese letters leave a
    // question mark each.
    const Case cases[] = {
        {L"Café Müller", "Cafe Muller"},
        {L"\u20AC100", "e100"},          // euro sign, byte 0x80
        {L"3\u00D74", "34"},             // multiplication sign
        {L"a\tb\x01" L"c", "abc"},       // control characters
        {L"xox", "xox"},                 // a plain x stays
        {L"e\u0301te\u0301", "ete"},     // combining accents compose first
        {L"\u0104\u0107\u017C", "Acz"}, // letters outside the code page lose accents
        {L"\u00C6sop \u00DF", "Asop S"}, // 0xC6 -> A, 0xDF -> S
        {L"\u65E5\u672C", "??"},
        {L"\u201Cq\u201D \u2013", "\"q\" -"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Lang::toAscii(c.text), c.expected) << c.text;
}

TEST(Lang, ToUSAnsiGivesWindows1252Bytes)
{
    EXPECT_EQ(Lang::toUSAnsi(L""), "");
    EXPECT_EQ(Lang::toUSAnsi(L"\u20AC\u00E9\u0178"), "\x80\xE9\x9F");
    // The letter and its combining accent are composed first, so they give the single byte for á.
    EXPECT_EQ(Lang::toUSAnsi(L"a\u0301"), "\xE1");
    EXPECT_EQ(Lang::toUSAnsi(L"\U0001F600"), "?");
}

TEST(Lang, Utf8BothWays)
{
    Utils::Buffer bytes;
    Lang::toUTF8(L"", bytes);
    EXPECT_EQ(bytes.length(), 0u);
    Lang::toUTF8(L"Grüße", bytes);
    // ü and ß take two bytes each, so five letters make seven, with no terminator counted.
    ASSERT_EQ(bytes.length(), 7u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data()), 7), "Gr\xC3\xBC\xC3\x9F" "e");
    EXPECT_EQ(Lang::toUTF8String(L"\u20AC"), "\xE2\x82\xAC");

    tstring text = L"old";
    // A length of 0 clears the old text, whatever the pointer holds.
    Lang::fromUTF8(text, "abc", 0);
    EXPECT_EQ(text, L"");
    // Five bytes are passed, but reading ends at the zero byte after "ab".
    Lang::fromUTF8(text, "ab\0cd", 5);
    EXPECT_EQ(text, L"ab");
    Lang::fromUTF8(text, "Gr\xC3\xBC\xC3\x9F" "e", 7);
    EXPECT_EQ(text, L"Grüße");
}
