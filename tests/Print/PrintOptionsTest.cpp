/*
 * Checks the print options' trip to and from the stored preferences, the texts and orientations of
 * photo sizes, and the search that names a paper by its size. The option tests put raw values
 * under /Print, call load() and read the fields, or call save() and read the stored text, so
 * reading and writing are each held against fixed strings. That store is shared state: the first
 * test counts on finding no other test's values in it. The paper tests work in tenths of a
 * millimetre.
 */
#include "DecimalCommaLocale.h"

#include "Print/PaperNames.h"
#include "Print/PrintOptions.h"
#include "Utils/Exceptions.h"
#include "Utils/Preferences.h"

#include <QLocale>
#include "Support/DefaultLocale.h"

#include <gtest/gtest.h>

using Print::PhotoSize;
using Print::PrintOptions;

TEST(PrintOptions, DefaultsWhenNothingIsStored)
{
    PrintOptions options;
    options.load();
    EXPECT_EQ(options.layout, PrintOptions::LAYOUT_INDIVIDUAL_PHOTOS);
    EXPECT_EQ(options.contactSheet.photosPerRow, 4);
    EXPECT_FALSE(options.contactSheet.showAlbumTitles);
    EXPECT_TRUE(options.contactSheet.showDescription);
    EXPECT_FALSE(options.contactSheet.showDate);
    EXPECT_TRUE(options.contactSheet.showFilename);
    EXPECT_EQ(options.individualPhotos.photosSize, (PhotoSize{6, 4}));
    EXPECT_TRUE(options.individualPhotos.allowRotatingPhotos);
    EXPECT_TRUE(options.individualPhotos.cropPhotosToFit);
    EXPECT_EQ(options.individualPhotos.copiesPerPhoto, 1);
    EXPECT_TRUE(options.printedAlbum.showAlbumTitles);
    EXPECT_TRUE(options.printedAlbum.showAlbumNotes);
    EXPECT_TRUE(options.printedAlbum.showDescription);
    EXPECT_FALSE(options.printedAlbum.showDate);
    EXPECT_FALSE(options.printedAlbum.showFilename);
    EXPECT_TRUE(options.printedAlbum.showNotes);
    // getFooter() picks a footer by the layout field, so the field is set to 0, 1 and 2 in turn to
    // reach the footer of each layout.
    for (int layout = 0; layout < 3; ++layout) {
        options.layout = layout;
        EXPECT_FALSE(options.getFooter().showPageNumbers);
        EXPECT_FALSE(options.getFooter().showCurrentDate);
    }
}

TEST(PrintOptions, OutOfRangeValuesReadAsTheirDefaultsWhichAreWrittenBack)
{
    // Each bad value sits in a different group: layout 3 is one past the last layout, 2, while 12
    // photos per row and 0 copies are refused in the groups below.
    const Preferences print(L"/Print");
    print.putInt(L"Layout", 3);
    print.node(L"Contact Sheet").putInt(L"Photos Per Row", 12);
    print.node(L"Individual Photos").putInt(L"Copies Per Photo", 0);
    PrintOptions options;
    options.load();
    EXPECT_EQ(options.layout, 1);
    EXPECT_EQ(options.contactSheet.photosPerRow, 4);
    EXPECT_EQ(options.individualPhotos.copiesPerPhoto, 1);
    // Read with an empty fallback, so a key that load() had removed instead of rewritten would not
    // pass for the default.
    EXPECT_EQ(print.node(L"Contact Sheet").get(L"Photos Per Row", L""), L"4");
    EXPECT_EQ(print.get(L"Layout", L""), L"1");
}

TEST(PrintOptions, PhotosSizeIsReadAndWrittenInTheCLocaleWhateverTheUsersNumbers)
{
    // Must live to the end of the test, since both load() and save() have to run while the decimal
    // comma is in force. Without that locale the checks would prove nothing, so the test is
    // skipped.
    Testing::DecimalCommaLocale german;
    if (!german.failure().empty())
        GTEST_SKIP() << german.failure();
    struct Case {
        const wchar_t* stored;
        PhotoSize expected;
    };
    // Blanks before a number are accepted, and -1.0,-1.0 is the one negative pair that stands for
    // a real choice. Text that is not two usable numbers gives the default 6 x 4, and so do zero
    // sizes and nan.
    const Case cases[] = {
        {L"5.0,3.5", {5, 3.5f}},
        {L"10.0,8.0", {10, 8}},
        {L" 7.0, 5.0", {7, 5}},
        {L"-1.0,-1.0", PrintOptions::FULL_PAGE},
        {L"5,0,3,5", {6, 4}}, // what a decimal-comma printf would have written
        {L"junk", {6, 4}},
        {L"5.0", {6, 4}},
        {L"", {6, 4}},
        {L"0.0,0.0", {6, 4}},
        {L"nan,4.0", {6, 4}},
    };
    for (const Case& c : cases) {
        Preferences(L"/Print/Individual Photos").put(L"Photos Size", c.stored);
        // A new object for each case, so a size left from the case before cannot pass for the one
        // just read.
        PrintOptions options;
        options.load();
        EXPECT_EQ(options.individualPhotos.photosSize, c.expected) << Utils::toUtf8(c.stored);
    }
    // The way back: 5 is written with one decimal as 5.0, and the point stays a point although the
    // locale prints a comma.
    PrintOptions options;
    options.individualPhotos.photosSize = {5, 3.5f};
    options.save();
    EXPECT_EQ(Preferences(L"/Print/Individual Photos").get(L"Photos Size", L""), L"5.0,3.5");
    options.individualPhotos.photosSize = PrintOptions::FULL_PAGE;
    options.save();
    EXPECT_EQ(Preferences(L"/Print/Individual Photos").get(L"Photos Size", L""), L"-1.0,-1.0");
}

TEST(PrintOptions, EachLayoutKeepsItsOwnFooterKeys)
{
    // The three footers hold three different pairs of flags, page numbers first and date second,
    // so a footer written under another layout's node would show.
    PrintOptions options;
    options.contactSheet.footer = {true, false};
    options.individualPhotos.footer = {false, true};
    options.printedAlbum.footer = {true, true};
    options.save();
    struct Case {
        const wchar_t* node;
        const wchar_t* pageNumbers;
        const wchar_t* date;
    };
    const Case cases[] = {
        {L"/Print/Contact Sheet", L"true", L"false"},
        {L"/Print/Individual Photos", L"false", L"true"},
        {L"/Print/Printed Album", L"true", L"true"},
    };
    // All three nodes use the same two key names; the node's path alone keeps the footers apart.
    for (const Case& c : cases) {
        EXPECT_EQ(Preferences(c.node).get(L"Show Page Numbers", L""), c.pageNumbers);
        EXPECT_EQ(Preferences(c.node).get(L"Show Current Date", L""), c.date);
    }
    PrintOptions loaded;
    loaded.load();
    // load() has filled all three footers whatever the layout was, so changing the field is enough
    // to switch between them.
    loaded.layout = PrintOptions::LAYOUT_CONTACT_SHEET;
    EXPECT_TRUE(loaded.getFooter().showPageNumbers);
    EXPECT_FALSE(loaded.getFooter().showCurrentDate);
    loaded.layout = PrintOptions::LAYOUT_INDIVIDUAL_PHOTOS;
    EXPECT_FALSE(loaded.getFooter().showPageNumbers);
    EXPECT_TRUE(loaded.getFooter().showCurrentDate);
    loaded.layout = PrintOptions::LAYOUT_PRINTED_ALBUM;
    EXPECT_TRUE(loaded.getFooter().showPageNumbers);
    // No layout has the number 5, and getFooter() raises the assertion instead of falling back on
    // some footer.
    loaded.layout = 5;
    EXPECT_THROW(loaded.getFooter(), Utils::Exceptions::AssertException);
}

TEST(PrintOptions, PhotoSizeTexts)
{
    // Same order as PHOTO_SIZES. A fraction is shown just where there is one: 8 stays 8, 3.5 keeps
    // its decimal.
    const wchar_t* const expected[] = {L"Full Page", L"10\" x 8\"", L"7\" x 5\"", L"6\" x 4\"", L"5\" x 3.5\"", L"3\" x 2\""};
    for (int i = 0; i < Print::PHOTO_SIZES_COUNT; ++i)
        EXPECT_EQ(Print::getPhotoSizeText(Print::PHOTO_SIZES[i]), expected[i]);
    // The array has one entry more than the count says: a 0 x 0 size that closes the table.
    EXPECT_EQ(Print::PHOTO_SIZES[Print::PHOTO_SIZES_COUNT], (PhotoSize{0, 0}));
}

TEST(PrintOptions, OrientationsDiffer)
{
    struct Case {
        QSizeF a;
        QSizeF b;
        bool differ;
    };
    // Sizes differ when one is wide and the other tall: 6 x 4 against 8 x 5 are both wide, so
    // false. A square has no orientation and differs from nothing.
    const Case cases[] = {
        {{6, 4}, {4, 6}, true},   {{4, 6}, {6, 4}, true},    {{6, 4}, {8, 5}, false},
        {{4, 6}, {5, 8}, false},  {{5, 5}, {4, 6}, false},   {{4, 6}, {5, 5}, false},
        {{5, 5}, {5, 5}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Print::orientationsDiffer(c.a, c.b), c.differ) << c.a.width() << "x" << c.a.height();
        EXPECT_EQ(Print::orientationsDiffer(c.a, c.b.width(), c.b.height()), c.differ);
    }
}

TEST(PaperNames, TheTableHoldsItsRowsInOrder)
{
    // Worked by hand: A4 in millimetres, the 9.27 x 12.69 inch A4 Extra.
    const auto* a4 = Print::PaperNames::findPaper(2100, 2970, 9);
    // ASSERT rather than EXPECT, because the next lines read through the pointer.
    ASSERT_NE(a4, nullptr);
    EXPECT_EQ(Print::PaperNames::rowWidth(*a4), 2100);
    EXPECT_EQ(Print::PaperNames::rowHeight(*a4), 2970);
    // 9.27 inch is 2354.58 tenths of a millimetre and 12.69 inch is 3223.26; both are asked for
    // without the fraction.
    const auto* extra = Print::PaperNames::findPaper(2354, 3223, 53);
    ASSERT_NE(extra, nullptr);
    EXPECT_STREQ(extra->name, L"A4 Extra");
    EXPECT_EQ(Print::PaperNames::findPaper(0, 0, 73), nullptr) << "rows without a size never match";
    const auto* iso = Print::PaperNames::findPaper(2010, 2760, 65);
    ASSERT_NE(iso, nullptr);
    EXPECT_STREQ(iso->name, L"B5 (IS0) Extra");
}

TEST(PaperNames, Lookup)
{
    struct Case {
        int width;
        int height;
        int code;
        const wchar_t* name; // null: no row
    };
    // With code 256 the size alone decides, so the first fitting row wins; with 10 or 55 the code
    // chooses among rows of the same size. In the fourth case each A4 side is 0.1 mm off, which
    // leaves those rows equally near.
    const Case cases[] = {
        {2100, 2970, 9, L"A4"},
        {2100, 2970, 256, L"A4"},          // the first row within 1 mm
        {2100, 2970, 10, L"A4 Small"},     // an exact match with the code
        {2101, 2969, 55, L"A4 Transverse"}, // a tie broken by the code
        {2159, 2794, 1, L"Letter"},
        {2159, 2794, 2, L"Letter Small"},  // exact beats the first row within 1 mm
        {2159, 2794, 256, L"Letter"},
        {2165, 2794, 256, L"Letter"},      // 0.6 mm off
        {2175, 2794, 256, nullptr},        // 1.6 mm off
        {1000, 1500, 256, nullptr},
    };
    for (const Case& c : cases) {
        const auto* row = Print::PaperNames::findPaper(c.width, c.height, c.code);
        if (!c.name) {
            EXPECT_EQ(row, nullptr) << c.width << "x" << c.height;
            continue;
        }
        ASSERT_NE(row, nullptr) << c.width << "x" << c.height;
        EXPECT_STREQ(row->name, c.name) << c.width << "x" << c.height << " code " << c.code;
    }
}

TEST(PaperNames, Description)
{
    {
        // The block ends this locale's scope before the American one is set below.
        Testing::ScopedDefaultLocale metric(QLocale(QLocale::German, QLocale::Germany));
        int width = 1000;
        int height = 1500;
        // No row fits, so the size itself is described in the locale's unit, 1000 tenths of a
        // millimetre being 10.0 cm, and the width is left as it was.
        EXPECT_EQ(Print::PaperNames::describePaper(width, height, 256), L"10.0 x 15.0 cm");
        EXPECT_EQ(width, 1000);
        width = 2101;
        height = 2969;
        // Width and height go in and come out: 2101 x 2969 is near enough to A4, and the caller
        // gets the row's exact 2100 x 2970 back.
        EXPECT_EQ(Print::PaperNames::describePaper(width, height, 9), L"A4");
        EXPECT_EQ(width, 2100);
        EXPECT_EQ(height, 2970);
    }
    Testing::ScopedDefaultLocale inches(QLocale(QLocale::English, QLocale::UnitedStates));
    // 127.0 mm is 5 inches and 177.8 mm is 7 inches.
    int width = 1270;
    int height = 1778;
    EXPECT_EQ(Print::PaperNames::describePaper(width, height, 256), L"5.0\" x 7.0\"");
}
