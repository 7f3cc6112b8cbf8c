/*
 * Checks where printed photo pages put their pictures, headings, notes and footers, by running
 * whole print jobs and comparing rectangles, page counts and word positions. Except in the footer
 * test, the job runs against a controller that wants no page, so the geometry is computed without
 * output and then read from the layout's own printer object. That geometry belongs to the page
 * laid out last, so a test must arrange its items so that the page it inspects comes last. The
 * footer test writes a real PDF and reads its words back. Rectangles are in hundredths of an inch,
 * while margins are given in thousandths and photo sizes in inches.
 */
#include "Helpers/PdfTools.h"

#include "Print/BookPrinter.h"
#include "Print/ContactSheetPrinter.h"
#include "Print/IndividualPhotosPrinter.h"
#include "Print/PageContext.h"
#include "Print/PhotosPrintDocument.h"
#include "Print/PrintController.h"
#include "Print/PrinterSettings.h"
#include "Print/StandardPrintController.h"
#include "Support/FakeProgress.h"
#include "Support/TempDir.h"
#include "Utils/Exceptions.h"

#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

namespace {

// Lays pages out without drawing any: no page is wanted.
class LayoutOnly : public Print::PrintController {
public:
    // The painter stays active from here to onEndPrint, so onStartPage can hand out a usable one
    // although nothing drawn with it is kept.
    void onStartPrint(Print::PrintDocument&, Print::PageContext&) override { _painter.begin(&_scrap); }
    void onEndPrint(Print::PrintDocument&, Print::PageContext&) override
    {
        if (_painter.isActive())
            _painter.end();
    }
    QPainter* onStartPage(Print::PrintDocument&, Print::PageContext&) override { return &_painter; }
    void onEndPage(Print::PrintDocument&, Print::PageContext&) override {}
    void rewindPage(bool) override {}
    void clipToMargins(QPainter&, Print::PrintDocument&, Print::PageContext&) override {}
    bool isPreview() const override { return true; }
    bool isPageWanted(const Print::PageContext&, int, bool) const override { return false; }
    void pageUnitsToDevice(QPainter&, float[2]) const override {}

private:
    // Declared before the painter and so destroyed after it: an active QPainter must not outlive
    // the image it paints on.
    QImage _scrap{10, 10, QImage::Format_RGB32};
    QPainter _painter;
};

// Letter with half-inch margins: a content area of 750 x 1000.
Print::PrinterSettings letter()
{
    Print::PrinterSettings settings;
    // LayoutOnly writes nothing here; the footer test, which does print, sets a real path instead.
    settings.setPdfDestination("/nonexistent/out.pdf");
    // Letter is 850 x 1100 units, and 500 thousandths take 50 from each side: 850 - 100 = 750 and
    // 1100 - 100 = 1000.
    settings.setPageSetup(QPageSize(QPageSize::Letter), false, false, QMargins(500, 500, 500, 500));
    return settings;
}

// An id and pixel dimensions are enough, without a file: the layouts are driven by imageSize, and
// the id tells a test which photo landed where.
Print::DocumentItem photo(QSize size, int32_t id)
{
    Print::DocumentItem item;
    item.kind = Print::DocumentItem::IMAGE;
    item.image.imageID = id;
    item.imageSize = size;
    return item;
}

Print::DocumentItem heading(const wchar_t* name, int depth)
{
    Print::DocumentItem item;
    item.kind = Print::DocumentItem::HEADING;
    item.sectionName = name;
    item.depth = depth;
    return item;
}

// Runs the document over its items and returns its page count.
int layOut(Print::PhotosPrintDocument& document, const Print::PrintOptions& options,
           std::vector<Print::DocumentItem> items)
{
    // Static because the document is given their addresses and outlives this call. Both are
    // therefore shared by the tests that come through here, so they must not be changed for a
    // single one.
    static Print::PrinterSettings settings = letter();
    static LayoutOnly controller;
    document.setOptions(options);
    // The previous run's items are replaced, not extended. The list comes in by value, so a caller
    // can go on growing or cutting its own copy and lay out again.
    document.items = std::move(items);
    document.setPrinterSettings(&settings);
    document.setPrintController(&controller);
    document.print();
    return document.getPageCount();
}

Print::PrintOptions contactSheet(int perRow)
{
    Print::PrintOptions options;
    options.layout = Print::PrintOptions::LAYOUT_CONTACT_SHEET;
    options.contactSheet.photosPerRow = perRow;
    // Without captions, cells and gaps alone decide how many rows fit, which the expected numbers
    // below rely on.
    options.contactSheet.showDescription = false;
    options.contactSheet.showFilename = false;
    options.contactSheet.showAlbumTitles = true;
    return options;
}

} // namespace

TEST(ContactSheet, CellsAndGapsFromTheContentArea)
{
    Print::PhotosPrintDocument document;
    std::vector<Print::DocumentItem> items;
    for (int i = 0; i < 16; ++i)
        items.push_back(photo({300, 200}, i + 1));
    EXPECT_EQ(layOut(document, contactSheet(4), items), 1);
    const auto& cells = document.getContactSheetPrinter().getPageCells();
    ASSERT_EQ(cells.size(), 16u);
    // Cell 174, column gap 18, row gap 36, no indent.
    EXPECT_EQ(cells[0].rect, QRect(0, 0, 174, 174));
    // Across, 4 x 174 + 3 x 18 = 750 fills the width exactly, so columns start 174 + 18 = 192
    // apart.
    EXPECT_EQ(cells[1].rect, QRect(192, 0, 174, 174));
    EXPECT_EQ(cells[3].rect, QRect(576, 0, 174, 174));
    EXPECT_EQ(cells[4].rect, QRect(0, 210, 174, 174));
    // Down, rows start 174 + 36 = 210 apart, so the fourth begins at 630 and ends at 804. A fifth
    // would end at 840 + 174 = 1014, beyond the height of 1000.
    EXPECT_EQ(cells[15].rect, QRect(576, 630, 174, 174));
    // A 17th photo does not fit under them.
    items.push_back(photo({300, 200}, 17));
    EXPECT_EQ(layOut(document, contactSheet(4), items), 2);
}

TEST(ContactSheet, OnePerRowIsLimitedToThreeQuartersOfTheHeight)
{
    Print::PhotosPrintDocument document;
    Print::PrinterSettings wide;
    wide.setPdfDestination("/nonexistent/out.pdf");
    // Landscape swaps the content area to 1000 x 750, so a single square cell is bounded by the
    // height, not by the width.
    wide.setPageSetup(QPageSize(QPageSize::Letter), true, false, QMargins(500, 500, 500, 500));
    LayoutOnly controller;
    document.setOptions(contactSheet(1));
    document.items = {photo({300, 200}, 1)};
    document.setPrinterSettings(&wide);
    document.setPrintController(&controller);
    document.print();
    const auto& cells = document.getContactSheetPrinter().getPageCells();
    ASSERT_EQ(cells.size(), 1u);
    EXPECT_EQ(cells[0].rect.width(), 562); // 750 x 0.75
    // The cell is centred: 438 units are left over, 219 on each side.
    EXPECT_EQ(cells[0].rect.x(), (1000 - 562) / 2);
}

TEST(ContactSheet, AHeadingNeverEndsAPage)
{
    Print::PhotosPrintDocument document;
    // Four rows of photos, then a heading and photos: the heading would
    // fit as the last row, but goes to the next page with its photos.
    std::vector<Print::DocumentItem> items;
    for (int i = 0; i < 16; ++i)
        items.push_back(photo({300, 200}, i + 1));
    // The four rows end at 804, which leaves 196 units: room for the heading, but not for a 174
    // cell below it.
    items.push_back(heading(L"Summer", 1));
    for (int i = 0; i < 4; ++i)
        items.push_back(photo({300, 200}, 100 + i));
    EXPECT_EQ(layOut(document, contactSheet(4), items), 2);
    const auto& cells = document.getContactSheetPrinter().getPageCells();
    ASSERT_EQ(cells.size(), 5u) << "the last page: the heading and its photos";
    // A cell's item is an index into document.items, so its kind is looked up there.
    EXPECT_EQ(document.items[cells[0].item].kind, Print::DocumentItem::HEADING);
}

TEST(IndividualPhotos, SixByFourOnLetter)
{
    Print::PhotosPrintDocument document;
    Print::PrintOptions options;
    options.layout = Print::PrintOptions::LAYOUT_INDIVIDUAL_PHOTOS;
    options.individualPhotos.photosSize = {6, 4};
    std::vector<Print::DocumentItem> items;
    for (int i = 0; i < 3; ++i)
        items.push_back(photo({3000, 2000}, i + 1));
    // Two cells take 800 of the 1000 units of height, so the third photo opens a second page.
    EXPECT_EQ(layOut(document, options, items), 2);
    // A page: two landscape cells one above the other, spread.
    items.resize(2);
    // With three photos the page left to inspect would be the second, holding one photo; two items
    // make the full page the last.
    EXPECT_EQ(layOut(document, options, items), 1);
    const auto& layout = document.getIndividualPhotosPrinter().getPageLayout();
    ASSERT_EQ(layout.getNumPhotos(), 2);
    ASSERT_EQ(layout.mainBlock.size(), 2u);
    // Across, (750 - 600) / 2 = 75. Down, the spare 200 is split into three gaps of 66, rounded
    // down, so the second cell starts at 66 + 400 + 66 = 532.
    EXPECT_EQ(layout.mainBlock[0][0].rect, QRect(75, 66, 600, 400));
    EXPECT_EQ(layout.mainBlock[1][0].rect, QRect(75, 532, 600, 400));
    EXPECT_FALSE(layout.mainBlock[0][0].rotated);
}

TEST(IndividualPhotos, CopiesPerPhotoComeBeforeTheNextPhoto)
{
    Print::PhotosPrintDocument document;
    Print::PrintOptions options;
    options.layout = Print::PrintOptions::LAYOUT_INDIVIDUAL_PHOTOS;
    options.individualPhotos.photosSize = {3, 2};
    options.individualPhotos.copiesPerPhoto = 3;
    EXPECT_EQ(layOut(document, options, {photo({300, 200}, 1), photo({300, 200}, 2)}), 1);
    const auto& layout = document.getIndividualPhotosPrinter().getPageLayout();
    std::vector<int32_t> order;
    // Block, right strip, bottom strip is the order in which the copies are expected to fill the
    // page; walking them otherwise would mix up the sequence.
    for (const auto* rows : {&layout.mainBlock, &layout.rightStrip, &layout.bottomStrip})
        for (const auto& row : *rows)
            for (const auto& placement : row)
                order.push_back(document.items[placement.item].image.imageID);
    EXPECT_EQ(order, (std::vector<int32_t>{1, 1, 1, 2, 2, 2}));
}

TEST(PrintedAlbum, TwoPhotosStackOnAPortraitPage)
{
    Print::PhotosPrintDocument document;
    Print::PrintOptions options;
    options.layout = Print::PrintOptions::LAYOUT_PRINTED_ALBUM;
    options.printedAlbum.showAlbumTitles = false;
    options.printedAlbum.showDescription = false;
    // The third photo has to go to a second page, which shows that a page takes two.
    EXPECT_EQ(layOut(document, options, {photo({300, 200}, 1), photo({300, 200}, 2), photo({300, 200}, 3)}), 2);
    // Three photos stacked on 1000 units could be at most 333 high, so this bound also rules out
    // pictures shrunk to fit more on a page.
    EXPECT_GT(document.getBookPrinter().getImageSize(), 400);
}

TEST(PrintedAlbum, ALongNoteBeforeAPhotoStandsAloneInsteadOfStoppingTheAlbum)
{
    Print::PhotosPrintDocument document;
    Print::PrintOptions options;
    options.layout = Print::PrintOptions::LAYOUT_PRINTED_ALBUM;
    Print::DocumentItem note;
    note.kind = Print::DocumentItem::NOTE;
    // 120 sentences of 68 characters make 8160, far more than could share a page with a photo.
    for (int i = 0; i < 120; ++i)
        note.noteText += L"A long walk by the lake in the evening light, and back by the mill. ";
    // Only a lower bound is checked, because the exact count depends on how the installed fonts
    // break the text.
    const int pages = layOut(document, options, {heading(L"Summer", 0), note, photo({300, 200}, 1), photo({300, 200}, 2)});
    EXPECT_GE(pages, 2) << "the photos after the note are printed";
}

TEST(PrintedAlbum, APageTooSmallIsAnError)
{
    Print::PhotosPrintDocument document;
    Print::PrintOptions options;
    options.layout = Print::PrintOptions::LAYOUT_PRINTED_ALBUM;
    Print::PrinterSettings tiny;
    tiny.setPdfDestination("/nonexistent/out.pdf");
    // Four inches off the left and right leave 850 - 800 = 50 units of width.
    tiny.setPageSetup(QPageSize(QPageSize::Letter), false, false, QMargins(4000, 500, 4000, 500));
    LayoutOnly controller;
    document.setOptions(options);
    document.items = {photo({300, 200}, 1)};
    document.setPrinterSettings(&tiny);
    document.setPrintController(&controller);
    EXPECT_THROW(document.print(), Utils::Exceptions::AppErrorException);
}

TEST(PhotosPrintDocument, TheFooterLiesAtTheBottomRightAndShortensTheContent)
{
    if (!Testing::Pdf::available())
        GTEST_SKIP() << "poppler-utils are not installed";
    Testing::TempDir folder;
    Testing::FakeProgress progress;
    Print::PrinterSettings settings = letter();
    settings.setPdfDestination(folder / "out.pdf");
    Print::PrintOptions options = contactSheet(4);
    options.contactSheet.footer.showPageNumbers = true;
    Print::PhotosPrintDocument document;
    document.setOptions(options);
    // Heading bars only: the sheet needs no photo files.
    for (int i = 0; i < 40; ++i)
        document.items.push_back(heading(L"Summer", 0));
    Print::StandardPrintController controller;
    document.setPrinterSettings(&settings);
    document.setPrintController(&controller);
    document.print();
    // The checks below read page 3, so it must exist.
    ASSERT_GE(document.getPageCount(), 3);

    std::vector<Testing::Pdf::Word> page3;
    // The bars say "Summer", so on this page these two words can only come from the footer.
    for (const auto& word : Testing::Pdf::words(folder / "out.pdf"))
        if (word.page == 3 && (word.text == QLatin1String("Page") || word.text == QLatin1String("3")))
            page3.push_back(word);
    ASSERT_EQ(page3.size(), 2u);
    // The union of both word boxes stands for the whole footer line.
    const QRectF footer = page3[0].box | page3[1].box;
    // PDF positions are in points, 72 to the inch, against 100 layout units: the right edge 800
    // becomes 576 and the bottom edge 1050 becomes 756.
    constexpr double pointsPerUnit = 72.0 / 100.0;
    // The content area's right and bottom edges: 50 + 750 and 50 + 1000.
    EXPECT_NEAR(footer.right(), 800 * pointsPerUnit, 2);
    EXPECT_NEAR(footer.bottom(), 1050 * pointsPerUnit, 3);
    const double textHeight = footer.height() / pointsPerUnit;
    // The footer takes twice its text height from the content. The measured height is converted
    // back to units first, and the tolerance covers the difference between a word's box and the
    // font's line height.
    EXPECT_NEAR(document.contentRect.height(), 1000 - 2 * textHeight, 6);
}
