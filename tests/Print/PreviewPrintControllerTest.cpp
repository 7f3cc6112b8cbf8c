/*
 * Checks that a page rendered for the screen matches the page that gets printed: same proportions,
 * same clipping, same positions and same page breaks. A helper runs a document through a preview
 * controller and takes the bitmap of one requested page. The comparison tests then run the same
 * document object again through the standard controller into a PDF, and measure both results.
 * Those two tests are skipped where the PDF tools are not installed.
 */
#include "Helpers/PdfTools.h"
#include "Helpers/TestDocuments.h"

#include "Print/PreviewPrintController.h"
#include "Print/PrintController.h"
#include "Print/PrinterSettings.h"
#include "Print/StandardPrintController.h"
#include "Support/FakeProgress.h"
#include "Support/TempDir.h"

#include <QPainter>
#include <gtest/gtest.h>

#include <cstdlib>

namespace {

Print::PrinterSettings letterSettings(bool landscape = false)
{
    Print::PrinterSettings settings;
    settings.setPdfDestination("/nonexistent/out.pdf");
    settings.setPageSetup(QPageSize(QPageSize::Letter), landscape, false, QMargins(500, 500, 500, 500));
    return settings;
}

// Page is read as the request and written back as the page really shown. The controller dies with
// this call, so a document that is printed again needs another controller set first; the settings
// belong to the caller and must outlive later runs.
QImage preview(Print::PrintDocument& document, const Print::PrinterSettings& settings, int& page, QSize area,
               qreal ratio = 1.0)
{
    Print::PreviewPrintController controller;
    controller.setRequest(page, area.width(), area.height(), ratio);
    document.setPrinterSettings(&settings);
    document.setPrintController(&controller);
    document.print();
    return controller.takeBitmap(page);
}

// Page 1 blackens the whole content area, page 2 draws nothing.
class BlackThenBlank : public Print::PrintDocument {
protected:
    // Counting restarts with each run, so one document can be previewed several times.
    void beginPrint(bool&) override { _page = 0; }
    void endPrint() override {}
    void printPage(Print::PageContext& context) override
    {
        ++_page;
        // The clip has to be set before the fill, which deliberately reaches far beyond the paper
        // on all sides: what stays white is then the work of the clip alone.
        getPrintController()->clipToMargins(*context.graphics, *this, context);
        if (_page == 1)
            context.graphics->fillRect(QRect(-1000, -1000, 5000, 5000), Qt::black);
        context.morePages = _page < 2;
    }
    void rewindPage(bool) override {}

private:
    int _page = 0;
};

// Compares edge by edge, so a shift and a change of size both count. Two empty rectangles also
// match, so a caller must check separately that something was drawn.
bool within(const QRect& a, const QRect& b, int pixels)
{
    return std::abs(a.left() - b.left()) <= pixels && std::abs(a.top() - b.top()) <= pixels &&
           std::abs(a.right() - b.right()) <= pixels && std::abs(a.bottom() - b.bottom()) <= pixels;
}

std::vector<QString> manyParagraphs()
{
    std::vector<QString> paragraphs;
    const QString words = QStringLiteral(
        "Summer by the lake, with the boats drawn up on the shingle and the evening light on the water; "
        "we walked to the old mill and back while the children collected pebbles of every colour. ");
    // Lengths cycle through one to five repeats, so page ends fall at varying places within
    // paragraphs; number 8, for example, has 1 + 7 % 5 = 3.
    for (int i = 0; i < 60; ++i)
        paragraphs.push_back(QStringLiteral("%1. ").arg(i + 1) + words.repeated(1 + i % 5));
    return paragraphs;
}

} // namespace

TEST(PreviewPrintController, APageBeyondTheLastShowsTheLast)
{
    const auto settings = letterSettings();
    Testing::NumberedPages document(3);
    int page = 7;
    const QImage beyond = preview(document, settings, page, QSize(300, 300));
    // The requested 7 has been replaced by the last page's number.
    EXPECT_EQ(page, 3);
    EXPECT_EQ(document.getPageCount(), 3);
    int third = 3;
    const QImage direct = preview(document, settings, third, QSize(300, 300));
    EXPECT_EQ(beyond, direct);
    int first = 1;
    // Page 1 must look different, or the equality above would also hold for a render that ignores
    // the page number.
    EXPECT_NE(preview(document, settings, first, QSize(300, 300)), direct);
}

TEST(PreviewPrintController, TheRenderKeepsThePapersProportions)
{
    struct Case {
        bool landscape;
        qreal ratio;
        QSize pixels;
    };
    // The 300 x 300 area is in logical pixels. The short side is truncated before the ratio is
    // applied, so the last case gives 2 x 231 = 462 and not 600 x 8.5 / 11 = 463.
    const Case cases[] = {
        {true, 1.0, {300, 231}},  // 11 x 8.5 inches: 231.8, the fitted side truncated
        {false, 1.0, {231, 300}},
        {true, 2.0, {600, 462}},  // sharp on a high-density screen
    };
    for (const Case& c : cases) {
        const auto settings = letterSettings(c.landscape);
        Testing::NumberedPages document(1);
        int page = 1;
        const QImage image = preview(document, settings, page, QSize(300, 300), c.ratio);
        EXPECT_EQ(image.size(), c.pixels) << c.landscape << " " << c.ratio;
        EXPECT_EQ(image.devicePixelRatio(), c.ratio);
    }
}

TEST(PreviewPrintController, EveryPageStartsWhite)
{
    const auto settings = letterSettings();
    BlackThenBlank document;
    // Reaching page 2 means running through the black page 1 first, so paint left over from it
    // would show up here.
    int page = 2;
    const QImage image = preview(document, settings, page, QSize(850, 1100));
    EXPECT_EQ(Testing::Pdf::darkPixels(image, image.rect()), QRect());
    page = 1;
    // 850 x 1100 pixels for Letter make one pixel per layout unit, so the expected rectangle is
    // simply the content area behind margins of 50.
    const QImage black = preview(document, settings, page, QSize(850, 1100));
    // The margins' area only: the clip holds.
    EXPECT_EQ(Testing::Pdf::darkPixels(black, black.rect()), QRect(50, 50, 750, 1000));
}

TEST(PreviewPrintController, ThePreviewIsThePrintedPage)
{
    if (!Testing::Pdf::available())
        GTEST_SKIP() << "poppler-utils are not installed";
    Testing::TempDir folder;
    Testing::FakeProgress progress;
    auto settings = letterSettings();
    settings.setPdfDestination(folder / "out.pdf");

    // At 850 x 1100 the preview has 100 pixels per inch, as pdftoppm -r 100.
    Testing::NumberedPages document(2);
    int page = 2;
    const QImage shown = preview(document, settings, page, QSize(850, 1100));
    ASSERT_EQ(shown.size(), QSize(850, 1100));
    Print::StandardPrintController printer;
    // Only the controller is exchanged; the document still points to the settings given in
    // preview(), whose destination is the temporary file.
    document.setPrintController(&printer);
    document.print();
    const QImage printed = Testing::Pdf::render(folder / "out.pdf", 2, 100);
    ASSERT_EQ(printed.size(), QSize(850, 1100));

    // Document coordinates start at the margins, hence the shift by 50. The extra 20 pixels around
    // keep a slightly displaced edge inside the searched area, where it can be measured instead of
    // cut off.
    const QRect rectArea = Testing::NumberedPages::RECT.translated(50, 50).adjusted(-20, -20, 20, 20);
    EXPECT_TRUE(within(Testing::Pdf::darkPixels(shown, rectArea), Testing::Pdf::darkPixels(printed, rectArea), 1))
        << "rectangle";
    const QRect textArea(50 + Testing::NumberedPages::TEXT_AT.x() - 10, 50 + Testing::NumberedPages::TEXT_AT.y() - 10,
                         200, 80);
    const QRect shownText = Testing::Pdf::darkPixels(shown, textArea);
    const QRect printedText = Testing::Pdf::darkPixels(printed, textArea);
    // Guards the next check, which two blank areas would pass.
    EXPECT_FALSE(shownText.isEmpty());
    EXPECT_TRUE(within(shownText, printedText, 1)) << "text: preview " << shownText.x() << "," << shownText.y()
                                                   << " " << shownText.width() << "x" << shownText.height()
                                                   << ", print " << printedText.x() << "," << printedText.y() << " "
                                                   << printedText.width() << "x" << printedText.height();
}

TEST(PreviewPrintController, TextBreaksPagesAlikeOnThePreviewAndInThePdf)
{
    if (!Testing::Pdf::available())
        GTEST_SKIP() << "poppler-utils are not installed";
    Testing::TempDir folder;
    Testing::FakeProgress progress;
    auto settings = letterSettings();
    settings.setPdfDestination(folder / "out.pdf");

    Testing::FlowingText document(manyParagraphs());
    int page = 1;
    // At 400 pixels for 11 inches this preview has about 36 pixels per inch, so breaks computed
    // from screen pixels would hardly agree with the PDF.
    preview(document, settings, page, QSize(400, 400));
    // A copy, because the second run records its own starts in the same member.
    const std::vector<int> previewStarts = document.pageStarts;
    const int previewPages = document.getPageCount();
    // With a single page there would be no breaks to compare.
    ASSERT_GT(previewPages, 3);

    Print::StandardPrintController printer;
    document.setPrintController(&printer);
    document.print();
    EXPECT_EQ(document.pageStarts, previewStarts);
    EXPECT_EQ(document.getPageCount(), previewPages);
    // The finished file is counted too, not just the document's own tally.
    EXPECT_EQ(Testing::Pdf::info(folder / "out.pdf").pages, previewPages);
}
