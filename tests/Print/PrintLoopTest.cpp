/*
 * Checks the loop that drives a print job: the order of copies, page ranges, the expected total
 * for the progress, cancelling, failures and the lock on setters during a run. A recording
 * controller stands in for the printer and logs the calls it receives, while a test document logs
 * the pages it draws. Comparing both shows that pages outside a range are still laid out and only
 * their delivery is skipped. Document and controller are given to each other by address, so
 * settings changed between two runs apply to the second.
 */
#include "Helpers/TestDocuments.h"

#include "Print/PrintController.h"
#include "Print/PrinterSettings.h"
#include "Utils/Exceptions.h"

#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Records what the loop asks of a destination; draws into a scrap image.
class RecordingController : public Print::PrintController {
public:
    std::vector<std::string> calls;
    // Stays at -1 until the loop announces a total, so a missing call cannot pass for a count.
    int totalPages = -1;

    void onStartPrint(Print::PrintDocument&, Print::PageContext&) override { calls.push_back("start"); }
    void onEndPrint(Print::PrintDocument&, Print::PageContext&) override { calls.push_back("end"); }
    QPainter* onStartPage(Print::PrintDocument&, Print::PageContext& context) override
    {
        ++_page;
        // The logged number is this controller's own count. onStartPrint does not reset it; only
        // rewindPage moves it back.
        calls.push_back("page " + std::to_string(_page) + (isPageWanted(context, _page, false) ? "" : " (skipped)"));
        // Begun once, at the first page, and kept active for later pages and runs, since beginning
        // an active QPainter again fails.
        if (!_painter.isActive())
            _painter.begin(&_scrap);
        return &_painter;
    }
    void onEndPage(Print::PrintDocument&, Print::PageContext&) override {}
    // The next onStartPage adds one, so true leads to page 1 and false repeats the current number:
    // after page 2 the count drops to 1 and the next page is 2 again.
    void rewindPage(bool toFirstPage) override { _page = toFirstPage ? 0 : _page - 1; }
    void clipToMargins(QPainter&, Print::PrintDocument&, Print::PageContext&) override {}
    void setTotalPages(int pages) override { totalPages = pages; }
    bool isPreview() const override { return false; }
    bool isPageWanted(const Print::PageContext& context, int n, bool) const override
    {
        int kind = 0;
        uint16_t first = 0;
        uint16_t last = 0;
        context.printerSettings->getPageRange(kind, first, last);
        // Both ends of the range are included, and without a range each page is wanted. For 2 to
        // 9, page 1 is refused and page 2 accepted.
        return kind != Print::PrinterSettings::PAGE_NUMBERS || (first <= n && n <= last);
    }
    void pageUnitsToDevice(QPainter&, float[2]) const override {}

private:
    // Must stay above the painter, so that the painter is destroyed while its image still exists.
    QImage _scrap{10, 10, QImage::Format_RGB32};
    QPainter _painter;
    int _page = 0;
};

Print::PrinterSettings pdfSettings()
{
    Print::PrinterSettings settings;
    settings.setPdfDestination("/nonexistent/out.pdf");
    settings.setPageSetup(QPageSize(QPageSize::Letter), false, false, QMargins(500, 500, 500, 500));
    return settings;
}

} // namespace

TEST(PrintLoop, CopiesCollatedAndUncollated)
{
    struct Case {
        bool collate;
        std::vector<int> pages;
    };
    // Three copies of three pages give nine drawings either way; collating repeats the whole set,
    // not collating repeats each page before the next.
    const Case cases[] = {
        {true, {1, 2, 3, 1, 2, 3, 1, 2, 3}},
        {false, {1, 1, 1, 2, 2, 2, 3, 3, 3}},
    };
    for (const Case& c : cases) {
        Print::PrinterSettings settings = pdfSettings();
        settings.setPrintChoices(3, c.collate, Print::PrinterSettings::ALL_PAGES, 1, 3);
        RecordingController controller;
        Testing::NumberedPages document(3);
        document.setPrinterSettings(&settings);
        document.setPrintController(&controller);
        document.print();
        EXPECT_EQ(document.drawn, c.pages) << "collate " << c.collate;
        // Copies do not add to the page count: nine drawings, still three pages.
        EXPECT_EQ(document.getPageCount(), 3);
        EXPECT_EQ(controller.calls.front(), "start");
        EXPECT_EQ(controller.calls.back(), "end");
        // The document is closed once per run, not once per copy.
        EXPECT_EQ(document.endPrintCalls, 1);
    }
}

TEST(PrintLoop, RangesSizeTheProgressFromThePreviousCount)
{
    struct Case {
        uint16_t copies;
        uint16_t first;
        uint16_t last;
        int expectedTotal;
    };
    // The range is cut to the 5 known pages and multiplied by the copies: 2 to 9 becomes 2 to 5,
    // so 4 pages, or 8 for two copies.
    const Case cases[] = {
        {1, 2, 9, 4},  // pages 2 to 5 of the 5 counted before
        {2, 2, 9, 8},
        {1, 7, 9, 1},  // beyond the previous count: one page expected
        {1, 3, 3, 1},
    };
    for (const Case& c : cases) {
        Print::PrinterSettings settings = pdfSettings();
        RecordingController controller;
        Testing::NumberedPages document(5);
        document.setPrinterSettings(&settings);
        document.setPrintController(&controller);
        // Without this run there would be no earlier count to cut the range to.
        document.print(); // counts the 5 pages
        settings.setPrintChoices(c.copies, true, Print::PrinterSettings::PAGE_NUMBERS, c.first, c.last);
        controller.calls.clear();
        document.print();
        EXPECT_EQ(controller.totalPages, c.expectedTotal) << c.first << "-" << c.last << " x" << c.copies;
        // The range 3 to 3 still counts 5, so a partial print does not spoil the count for the
        // next one.
        EXPECT_EQ(document.getPageCount(), 5) << "every page is laid out";
    }
    // Page 1 is laid out but not delivered.
    Print::PrinterSettings settings = pdfSettings();
    // The end at 9 lies beyond the document; the run simply stops after page 5.
    settings.setPrintChoices(1, true, Print::PrinterSettings::PAGE_NUMBERS, 2, 9);
    RecordingController controller;
    Testing::NumberedPages document(5);
    document.setPrinterSettings(&settings);
    document.setPrintController(&controller);
    document.print();
    const std::vector<std::string> expected = {"start",  "page 1 (skipped)", "page 2", "page 3",
                                               "page 4", "page 5",           "end"};
    EXPECT_EQ(controller.calls, expected);
}

TEST(PrintLoop, ACancelInBeginPrintCallsNoController)
{
    Print::PrinterSettings settings = pdfSettings();
    RecordingController controller;
    Testing::NumberedPages document(3);
    document.cancelAtBegin = true;
    document.setPrinterSettings(&settings);
    document.setPrintController(&controller);
    document.print();
    // Not even "start" or "end" is logged, although the document itself still gets its endPrint
    // call.
    EXPECT_TRUE(controller.calls.empty());
    EXPECT_EQ(document.getPageCount(), 0);
    EXPECT_EQ(document.endPrintCalls, 1);
    EXPECT_FALSE(document.isPrinting());
}

TEST(PrintLoop, AFailureEndsTheRunAndIsPassedOn)
{
    Print::PrinterSettings settings = pdfSettings();
    RecordingController controller;
    Testing::NumberedPages document(5);
    document.throwAtPage = 3;
    document.setPrinterSettings(&settings);
    document.setPrintController(&controller);
    // The exception reaches the caller only after the controller and the document have been
    // closed, as the next checks show.
    EXPECT_THROW(document.print(), Utils::Exceptions::AppErrorException);
    EXPECT_EQ(controller.calls.back(), "end");
    EXPECT_EQ(document.endPrintCalls, 1);
    // Only completed pages count: the run broke off on page 3.
    EXPECT_EQ(document.getPageCount(), 2);
    EXPECT_FALSE(document.isPrinting());
    // A new run may start.
    document.throwAtPage = 0;
    document.print();
    // The count starts afresh and does not continue from the 2 of the failed run.
    EXPECT_EQ(document.getPageCount(), 5);
}

TEST(PrintLoop, SettersAreRefusedDuringARun)
{
    Print::PrinterSettings settings = pdfSettings();
    RecordingController controller;
    Testing::NumberedPages document(2);
    document.setPrinterSettings(&settings);
    document.setPrintController(&controller);
    bool refused = false;
    // Runs inside print(), after a page, when the document is still printing.
    document.afterPage = [&](int, Print::PageContext&) {
        try {
            document.setDocumentName(L"x");
        } catch (const Utils::Exceptions::AssertException&) {
            // Caught here, within the callback: let through, the exception would end the run as a
            // failure and print() would throw.
            refused = true;
        }
    };
    document.print();
    EXPECT_TRUE(refused);
}
