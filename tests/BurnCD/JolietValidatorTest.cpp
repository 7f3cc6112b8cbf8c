/*
 * Checks, with literal inputs and expected results, how requested text becomes labels and names
 * fit for a Joliet disc. A forbidden character is replaced or dropped, the rest is cut to length,
 * and a label with nothing left falls back to a fixed word. The ASCII variant runs the same entry
 * points with a narrower character set.
 */
#include "BurnCD/JolietValidator.h"

#include <gtest/gtest.h>

namespace {

using BurnCD::AsciiJolietValidator;
using BurnCD::JolietValidator;

TEST(JolietValidator, VolumeLabels)
{
    struct Case {
        tstring requested;
        tstring expected;
    };
    const Case cases[] = {
        {L"My/Photos: 2007?", L"My_Photos 2007"},
        {L"?*:<>|", L"Label"},
        {L"    ", L"Label"},
        {L"Summer holidays 2007", L"Summer holidays"}, // cut to 16, the blank trimmed
        {L"abcdefghijklmno_xyz", L"abcdefghijklmno"},  // cut, the underscore trimmed
        {L"Caf\u00e9", L"Caf\u00e9"},
        {L"Party \U0001F389 2007", L"Party  2007"},   // beyond U+FFFF: no UCS-2 form
    };
    JolietValidator validator;
    for (const Case& c : cases)
        EXPECT_EQ(validator.getValidVolumeLabel(c.requested), c.expected) << c.requested;
}

TEST(JolietValidator, FileAndDirectoryNames)
{
    JolietValidator validator;
    EXPECT_EQ(validator.getValidFileName(L"_photo_.jpeg", 0), L"photo.jpeg");
    // 66 + 4 = 70 characters: the cut to 64 comes out of the stem, so 60 of them and the extension
    // remain.
    const tstring longName = tstring(66, L'p') + L".jpg";
    EXPECT_EQ(validator.getValidFileName(longName, 0), tstring(60, L'p') + L".jpg");
    const tstring album = L"The very long name of the summer album of 2007 at sea";
    // Directory names are cut harder, here to 40 characters.
    EXPECT_EQ(validator.getValidDirectoryName(album, 0), L"The very long name of the summer album o");
    EXPECT_EQ(validator.getValidDirectoryName(L"a\u0001b\\c", 0), L"ab_c");
    // A character above U+FFFF is dropped, and the length counts characters.
    const tstring emoji = tstring(70, L'\U0001F600') + L"x.jpg";
    EXPECT_EQ(validator.getValidFileName(emoji, 0), L"x.jpg");
}

TEST(JolietValidator, AsciiKeepsLatin1Only)
{
    JolietValidator joliet;
    AsciiJolietValidator ascii;
    EXPECT_EQ(joliet.translateCharacters(L"\u00e9t\u00e9 \u03b1\u65e5"), L"\u00e9t\u00e9 \u03b1\u65e5");
    // The blank before the dropped characters stays: translating does not trim.
    EXPECT_EQ(ascii.translateCharacters(L"\u00e9t\u00e9 \u03b1\u65e5"), L"\u00e9t\u00e9 ");
    EXPECT_EQ(ascii.getValidVolumeLabel(L"\u65e5\u672c"), L"Label");
}

} // namespace
