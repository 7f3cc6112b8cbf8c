/*
 * Checks how texts are formatted, converted and looked up: printf-style formatting with Windows
 * codes, UTF-8 to wide text and back, and the table of numbered strings. Two of the table's tests
 * walk every row that mainRows returns, so a new string is checked without a change here. The
 * others tie fixed ids to their exact words and fail when those are edited.
 */
#include "Utils/StringTable.h"
#include "Utils/Utils.h"
#include "Utils/FileUtils.h"

#include <gtest/gtest.h>
#include <regex>
#include <set>

TEST(FormatString, WindowsCodesAreTranslated)
{
    const std::wstring wide = L"Été";
    const std::string narrow = "naïve";
    // In a wide format %s takes wide text here, as on Windows, and %hs narrow text; the C library
    // on Linux reads a plain %s as narrow.
    EXPECT_EQ(Utils::formatted(L"%s|%hs|%c|%d", wide, narrow, L'ß', -5), L"Été|naïve|ß|-5");
    EXPECT_EQ(Utils::formatted(L"%I64d %I64u", int64_t(-9000000000LL), uint64_t(18000000000ULL)),
              L"-9000000000 18000000000");
    // A long has 64 bits on 64-bit Linux but 32 on Windows. The arguments are 32-bit, and -2 must
    // still come out as -2, not as 4294967294.
    EXPECT_EQ(Utils::formatted(L"%08lx %ld %lu", 0xbeefu, -2, 7u), L"0000beef -2 7");
    EXPECT_EQ(Utils::formatted(L"%0.2f%%", 1.5), L"1.50%");
    EXPECT_EQ(Utils::formatted(L"%s", Utils::pathToText(std::filesystem::path("/a/b"))), L"/a/b");
}

TEST(FormatString, NarrowArgumentsThatAreNotUtf8KeepTheRestOfTheText)
{
    const char* latin1 = "caf\xe9.jpg";
    const std::string truncated = "\xd0";
    // The byte 0xE9 opens a three-byte UTF-8 sequence, but a dot follows. Only that byte becomes
    // U+FFFD, and the text after it survives.
    EXPECT_EQ(Utils::formatted(L"Can't open %hs: done", latin1), L"Can't open caf\uFFFD.jpg: done");
    EXPECT_EQ(Utils::formatted(L"[%hs] [%hs] %d", truncated, "ok", 7), L"[\uFFFD] [ok] 7");
    // What a null prints as is left open; only the text after it must be kept.
    EXPECT_EQ(Utils::formatted(L"%hs|", static_cast<const char*>(nullptr)).back(), L'|');
}

TEST(FormatString, LongOutputsUseTheLargeBufferAndAreCut)
{
    const std::wstring exactly1000(1000, L'a');
    EXPECT_EQ(Utils::formatted(L"%s", exactly1000).size(), 1000u);
    const std::wstring huge(150000, L'b');
    const auto cut = Utils::formatted(L"%s", huge);
    // Of 150000 characters the first 99999 are kept, and the rest is dropped without an error.
    EXPECT_EQ(cut.size(), 99999u);
    EXPECT_EQ(cut, huge.substr(0, 99999));
}

TEST(Utf8, RoundTripsAndReplacesInvalidBytes)
{
    const std::wstring text = L"Photos d'été 🌅";
    EXPECT_EQ(Utils::fromUtf8(Utils::toUtf8(text)), text);
    EXPECT_EQ(Utils::fromUtf8("a\xff" "b"), L"a\xFFFD" L"b");
    // These are the first two bytes of a three-byte sequence; together they give one replacement
    // character, not two.
    EXPECT_EQ(Utils::fromUtf8("\xe2\x82"), L"\xFFFD");
}

TEST(StringTable, IdsAreUniqueAndKnownTextsResolve)
{
    size_t count = 0;
    const auto* rows = Utils::StringTable::mainRows(count);
    std::set<uint32_t> seen;
    for (size_t i = 0; i < count; ++i)
        EXPECT_TRUE(seen.insert(rows[i].id).second) << "duplicate string id " << rows[i].id;
    EXPECT_STREQ(Utils::StringTable::get(189), L"Error");
    EXPECT_STREQ(Utils::StringTable::get(10064), L"Unexpected error: %s\n%s");
    // An unknown id gives an empty text, not a null pointer, which EXPECT_STREQ would tell apart.
    EXPECT_STREQ(Utils::StringTable::get(4000000), L"");
}

// A counted text takes its one-form for exactly one: none and two both read
// as a number ("0 files were found", never "1 file was found" for none).
TEST(StringTable, CountedTextsTakeTheOneFormForOneOnly)
{
    // The one-form's id may be the higher (13475 and 13109) or the lower (13656 and 13657), so
    // only the argument's position tells which it is. A one-form may also lack a number, as in
    // "the album inside it".
    const struct {
        int32_t count;
        uint32_t oneId, manyId;
        const wchar_t* expected;
    } cases[] = {
        {0, 13475, 13109, L"Find Missing Files completed: 0 files were found and linked to their images."},
        {1, 13475, 13109, L"Find Missing Files completed: 1 file was found and linked to its image."},
        {2, 13475, 13109, L"Find Missing Files completed: 2 files were found and linked to their images."},
        {0, 13476, 13110, L"0 images still miss their files."},
        {1, 13476, 13110, L"1 image still misses its file."},
        {2, 13476, 13110, L"2 images still miss their files."},
        {0, 13656, 13657, L"Are you sure you want to delete this album and the 0 albums inside it?"},
        {1, 13656, 13657, L"Are you sure you want to delete this album and the album inside it?"},
        {2, 13656, 13657, L"Are you sure you want to delete this album and the 2 albums inside it?"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Utils::StringTable::counted(c.count, c.oneId, c.manyId), c.expected)
            << c.count << " of string " << c.manyId;
}

// The texts speak of this program on Linux: no other system's places,
// programs or paths. (The BMP and WMF formats are named "Windows Bitmap"
// and "Windows Metafile"; those are the formats' own names.)
TEST(StringTable, TextsUseNoOtherSystemsWords)
{
    const std::set<uint32_t> formatNames = {8443, 8445};
    // The last line catches drive paths such as C:\, backslashes between word characters and the
    // *.* pattern. The word boundary after .exe lets a longer word pass.
    const std::wregex otherSystems(L"Explorer|Recycle Bin|[Rr]egistry|My Documents|My Pictures|My Computer|"
                                   L"Control Panel|right-click the desktop|Start menu|\\.exe\\b|\\bWindows\\b|"
                                   L"\\b[A-Z]:\\\\|\\w\\\\\\w|\\*\\.\\*|application('s)? data|uninstaller exits");
    size_t count = 0;
    const auto* rows = Utils::StringTable::mainRows(count);
    for (size_t i = 0; i < count; ++i) {
        // The whole row is skipped, so none of the other words are looked for in these two names.
        if (formatNames.count(rows[i].id))
            continue;
        std::wcmatch found;
        EXPECT_FALSE(std::regex_search(rows[i].text, found, otherSystems))
            << "string " << rows[i].id << " says \"" << Utils::toUtf8(found.str()) << "\"";
    }
}
