/*
 * Checks the text helpers of Utils, the indenting StringBuilder and the two checksums against
 * fixed results. Most helpers change their argument or fill an output parameter, so the tests
 * often reuse one variable, which also shows that old content is replaced. Broken preconditions
 * must end in an AssertException and not in a changed text.
 */
#include "Utils/Exceptions.h"
#include "Utils/StringBuilder.h"
#include "Utils/Utils.h"

#include <gtest/gtest.h>

using Utils::Exceptions::AssertException;

TEST(Text, ReplaceAllNeverSearchesAnInsertedReplacement)
{
    struct Case {
        std::wstring text, search, replacement, expected;
        size_t count;
    };
    // In the first two cases the replacement contains the search text. Going on behind each
    // inserted piece is what lets the loop end: three "&" become six, and the count stays 3.
    const Case cases[] = {
        {L"a&b&&c", L"&", L"&&", L"a&&b&&&&c", 3},
        {L"aaa", L"a", L"aa", L"aaaaaa", 3},
        {L"abab", L"ab", L"", L"", 2},
        {L"xyz", L"q", L"r", L"xyz", 0},
    };
    for (const auto& c : cases) {
        std::wstring text = c.text;
        EXPECT_EQ(Utils::replaceAll(text, c.search, c.replacement), c.count) << c.text;
        EXPECT_EQ(text, c.expected);
    }
    std::wstring text = L"x";
    // An empty search text would match at every position, so it is refused.
    EXPECT_THROW(Utils::replaceAll(text, L"", L"y"), AssertException);
}

TEST(Text, TrimRemovesTheGivenCharactersAtBothEnds)
{
    std::wstring text = L" \t a b \n";
    Utils::trim(text, L" \t\n");
    EXPECT_EQ(text, L"a b");
    // With nothing but blanks the trimming from both ends must meet and leave an empty text.
    text = L"   ";
    Utils::trim(text, L" ");
    EXPECT_EQ(text, L"");
}

TEST(Text, LineEndsConvertAndTheCaretFollows)
{
    std::wstring text = L"a\nb\nc";
    // Position 3 lies just before the second line feed. One \r is inserted ahead of it, so the
    // caret moves to 4, before the \r\n that now stands there.
    int pos = 3;
    Utils::lfToCrlf(text, pos);
    EXPECT_EQ(text, L"a\r\nb\r\nc");
    EXPECT_EQ(pos, 4);

    text = L"a\nb";
    // A position of -1 stays as it is, although a \r is inserted.
    pos = -1;
    Utils::lfToCrlf(text, pos);
    EXPECT_EQ(pos, -1);

    text = L"a\r\nb";
    Utils::crlfToLf(text);
    EXPECT_EQ(text, L"a\nb");

    // A \r without its \n fits neither form, so both directions refuse the text.
    text = L"a\rb";
    EXPECT_THROW(Utils::crlfToLf(text), AssertException);
    EXPECT_THROW(Utils::lfToCrlf(text), AssertException);
    text = L"ab";
    // The text has two characters, so 3 lies beyond its end.
    pos = 3;
    EXPECT_THROW(Utils::lfToCrlf(text, pos), AssertException);
}

TEST(Text, JoinAndSplitDropEmptyPieces)
{
    std::wstring joined;
    // Separators inside a piece are removed, or splitting the result would give other pieces:
    // "a;b" goes in as "ab". Empty pieces add no separator.
    Utils::joinStrings({L"a;b", L"", L"c"}, L';', joined);
    EXPECT_EQ(joined, L"ab;c");
    // ";" is empty once its separator is gone and counts as an empty piece. The earlier "ab;c"
    // must not remain either.
    Utils::joinStrings({L";", L""}, L';', joined);
    EXPECT_EQ(joined, L"");

    std::vector<std::wstring> parts;
    Utils::splitString(L";a;;b;", L';', parts);
    EXPECT_EQ(parts, (std::vector<std::wstring>{L"a", L"b"}));

    std::vector<std::pair<size_t, size_t>> pieces;
    Utils::findSeparators(L";a;;b;", L';', pieces);
    // Pairs of start and length. Unlike splitString this keeps empty pieces, so four separators
    // give five pairs, and the last starts at 6, the length of the text.
    EXPECT_EQ(pieces, (std::vector<std::pair<size_t, size_t>>{{0, 0}, {1, 1}, {3, 0}, {4, 1}, {6, 0}}));
}

TEST(Text, SplitExtensionTakesTheLastDot)
{
    struct Case {
        std::wstring name;
        bool split;
        std::wstring base, extension;
    };
    // The flag false leaves the whole name in the base. The extension keeps its dot, so base and
    // extension together always give the name again.
    const Case cases[] = {
        {L"photo.tar.gz", true, L"photo.tar", L".gz"},
        {L"photo", true, L"photo", L""},
        {L"photo.jpg", false, L"photo.jpg", L""},
        {L".hidden", true, L"", L".hidden"},
    };
    for (const auto& c : cases) {
        std::wstring base, ext;
        Utils::splitExtension(c.name, c.split, base, ext);
        EXPECT_EQ(base, c.base) << c.name;
        EXPECT_EQ(ext, c.extension) << c.name;
    }
}

TEST(Text, MultiStringEndsWithTwoZeros)
{
    std::vector<wchar_t> wide;
    Utils::buildMultiString({L"a", L"bc"}, wide);
    // Each string ends with a zero and one more zero ends the list.
    EXPECT_EQ(wide, (std::vector<wchar_t>{L'a', 0, L'b', L'c', 0, 0}));
    std::vector<char> narrow;
    Utils::buildMultiStringA({L"\u00e9"}, narrow);
    // The narrow form is UTF-8: U+00E9 takes the two bytes C3 A9.
    EXPECT_EQ(narrow, (std::vector<char>{'\xc3', '\xa9', 0, 0}));
    EXPECT_THROW(Utils::buildMultiString({}, wide), AssertException);
}

TEST(Text, SmallHelpers)
{
    EXPECT_EQ(Utils::escapeAmpersands(L"Tom & Jerry"), L"Tom && Jerry");
    EXPECT_TRUE(Utils::endsWith(L"a/", L'/'));
    EXPECT_FALSE(Utils::endsWith(L"", L'/'));
    std::wstring path = L"";
    Utils::ensureTrailingBackslash(path);
    // An empty path gets the separator too, while the path below that already ends with one gets
    // no second.
    EXPECT_EQ(path, L"\\");
    path = L"/a/";
    Utils::ensureTrailingSlash(path);
    EXPECT_EQ(path, L"/a/");
    EXPECT_STREQ(Utils::boolToString(false), L"false");
    EXPECT_EQ(Utils::listToString({}), L"(empty)");
    EXPECT_EQ(Utils::listToString({L"x", L"y"}), L"x\ny");
}

TEST(Text, BytesToHexMarksLeftOutBytes)
{
    const uint8_t bytes[] = {0x00, 0xAB, 0x10, 0xFF, 0x7F};
    // The last argument limits the bytes shown; the dots appear only when some are left out, here
    // two of five.
    EXPECT_EQ(Utils::bytesToHex(bytes, 5, 3), L"00 AB 10 ...");
    EXPECT_EQ(Utils::bytesToHex(bytes, 5, 10), L"00 AB 10 FF 7F");
    EXPECT_EQ(Utils::bytesToHex(bytes, 0, 10), L"");
}

TEST(StringBuilder, IndentsEveryLineOfAMultiLineValue)
{
    StringBuilder b;
    b.appendLine(L"Report");
    b.indent();
    b.indent();
    b.appendLine(L"%s", L"a\nb");
    b.unindent();
    b.unindent();
    // One unindent more than there were indents: the level stays at zero and the next line starts
    // at the margin.
    b.unindent();
    b.appendLine(L"%d items", 2);
    // Two levels make six blanks, three for each, and they stand before both lines of the value.
    // No line feed follows the last line.
    EXPECT_EQ(b.getText(), L"Report\n      a\n      b\n2 items");

    StringBuilder flat;
    flat.appendLine(L"a\nb");
    EXPECT_EQ(flat.getText(), L"a\nb");
}

TEST(StringBuilder, TooDeepIndentationFailsTheCheck)
{
    StringBuilder b;
    // 334 levels of three blanks are 1002 blanks. The indent calls themselves succeed; the check
    // comes when a line is added.
    for (int i = 0; i < 334; ++i)
        b.indent();
    EXPECT_THROW(b.appendLine(L"x"), AssertException);
}

TEST(Checksums, Crc32MatchesPublishedValues)
{
    EXPECT_EQ(Utils::crc32("123456789", 9), 0xCBF43926u);
    EXPECT_EQ(Utils::crc32("", 0), 0u);
    const char fox[] = "The quick brown fox jumps over the lazy dog";
    // The size of the array includes the closing zero, which must not enter the checksum.
    EXPECT_EQ(Utils::crc32(fox, sizeof(fox) - 1), 0x414FA339u);
}

TEST(Checksums, Sha1MatchesFips180Vectors)
{
    struct Case {
        std::string input;
        const wchar_t* digest;
    };
    // The 56-byte text leaves no room in its 64-byte block for the padding and the length, so a
    // second block is needed. The million letters fill exactly 15625 blocks, and the padding gets
    // one of its own.
    const Case cases[] = {
        {"abc", L"A9 99 3E 36 47 06 81 6A BA 3E 25 71 78 50 C2 6C 9C D0 D8 9D"},
        {"", L"DA 39 A3 EE 5E 6B 4B 0D 32 55 BF EF 95 60 18 90 AF D8 07 09"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         L"84 98 3E 44 1C 3B D2 6E BA AE 4A A1 F9 51 29 E5 E5 46 70 F1"},
        {std::string(1000000, 'a'), L"34 AA 97 3C D4 C4 DA A4 F6 1E EB 2B DB AD 27 31 65 34 01 6F"},
    };
    for (const auto& c : cases) {
        uint8_t digest[20];
        Utils::computeSHA1(c.input.data(), c.input.size(), digest);
        // A limit equal to the digest's length shows all 20 bytes without dots.
        EXPECT_EQ(Utils::bytesToHex(digest, 20, 20), c.digest) << c.input.substr(0, 10);
    }
}
