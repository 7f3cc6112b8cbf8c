/*
 * Prints numbered pages through the controller into a PDF file and reads that file back with the
 * poppler tools. The fixture supplies the folder, the settings and a progress double that records
 * calls and can ask for a cancel; print() joins document, settings and controller for one run. The
 * tests follow the pages to their places on the paper and through ranges and copies. They also
 * check that a run which is cancelled, fails or has no page to print leaves the output path as it
 * was and no other file beside it.
 */
#include "Helpers/PdfTools.h"
#include "Helpers/TestDocuments.h"

#include "Print/PrinterSettings.h"
#include "Print/StandardPrintController.h"
#include "Support/FakeProgress.h"
#include "Support/TempDir.h"
#include "Utils/Exceptions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {

// Letter, portrait, half-inch margins, to a PDF file in a temp folder.
class PdfDestination : public testing::Test {
protected:
    void SetUp() override
    {
        if (!Testing::Pdf::available())
            GTEST_SKIP() << "poppler-utils (pdfinfo, pdftotext, pdftoppm) are not installed";
        settings.setPdfDestination(output);
        // Not metric, so 500 is in thousandths of an inch: half an inch, or 50 of the page's
        // units.
        settings.setPageSetup(QPageSize(QPageSize::Letter), false, false, QMargins(500, 500, 500, 500));
    }

    // Prints and returns the words of the file, in order.
    void print(Testing::NumberedPages& document)
    {
        // Handed over by address and gone when this method returns, so each run gives the document
        // a new controller.
        Print::StandardPrintController controller;
        document.setDocumentName(L"Test job");
        document.setPrinterSettings(&settings);
        document.setPrintController(&controller);
        document.print();
    }

    // Everything in the folder but the file asked for.
    std::vector<std::string> otherFiles() const
    {
        // A temporary file left behind by an unfinished run would turn up here, since it would lie
        // beside the output.
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
            if (entry.path() != output)
                names.push_back(entry.path().filename().string());
        return names;
    }

    Testing::TempDir folder;
    // Built from folder, so it must stay declared after it.
    std::filesystem::path output = folder / "out.pdf";
    Print::PrinterSettings settings;
    // The tests never pass it to the controller, yet it records the calls for the progress window,
    // and setting its cancelled flag stops a run.
    Testing::FakeProgress progress;
};

// A point is 1/72 inch and a page unit 1/100 inch, so one unit is 0.72 points.
constexpr double POINTS_PER_UNIT = 72.0 / 100.0;

} // namespace

TEST_F(PdfDestination, PagesLandOnThePaperAtTheirPlaces)
{
    Testing::NumberedPages document(3);
    print(document);
    const auto info = Testing::Pdf::info(output);
    EXPECT_EQ(info.pages, 3);
    // Letter is 8.5 x 11 inches: 8.5 * 72 = 612 and 11 * 72 = 792 points.
    EXPECT_NEAR(info.pageSize.width(), 612, 0.5);
    EXPECT_NEAR(info.pageSize.height(), 792, 0.5);

    // The text's box starts at margin + place, within 0.02 inch.
    const auto words = Testing::Pdf::words(output);
    ASSERT_EQ(words.size(), 3u);
    for (int page = 1; page <= 3; ++page) {
        const auto& word = words[size_t(page - 1)];
        EXPECT_EQ(word.page, page);
        EXPECT_EQ(word.text, QStringLiteral("P%1").arg(page));
        // The page's origin is inside the margin, hence the 50 units added to the place; the
        // tolerance of 1.44 points is 0.02 inch.
        EXPECT_NEAR(word.box.left(), (50 + Testing::NumberedPages::TEXT_AT.x()) * POINTS_PER_UNIT, 1.44);
        EXPECT_NEAR(word.box.top(), (50 + Testing::NumberedPages::TEXT_AT.y()) * POINTS_PER_UNIT, 1.44);
    }
    // At 100 dpi one pixel is one page unit.
    const QImage image = Testing::Pdf::render(output, 2, 100);
    const QRect expected = Testing::NumberedPages::RECT.translated(50, 50);
    // The search area is 20 pixels larger on each side, so a rectangle that has moved a little is
    // still found and its distance reported.
    const QRect found = Testing::Pdf::darkPixels(image, expected.adjusted(-20, -20, 20, 20));
    EXPECT_LE(std::abs(found.left() - expected.left()), 2) << found.left();
    EXPECT_LE(std::abs(found.top() - expected.top()), 2) << found.top();
    EXPECT_LE(std::abs(found.right() - expected.right()), 2) << found.right();
    EXPECT_LE(std::abs(found.bottom() - expected.bottom()), 2) << found.bottom();
    EXPECT_TRUE(otherFiles().empty());
    // The progress window: its caption, each page's line, closed at the end.
    EXPECT_EQ(progress.calls.front(), L"begin");
    EXPECT_NE(std::find(progress.calls.begin(), progress.calls.end(), L"caption Printing"), progress.calls.end());
    EXPECT_NE(std::find(progress.calls.begin(), progress.calls.end(), L"line 1 Page 3"), progress.calls.end());
    EXPECT_EQ(progress.calls.back(), L"deleted");
}

TEST_F(PdfDestination, RangesAndCopies)
{
    struct Case {
        uint16_t copies;
        bool collate;
        int kind;
        uint16_t first;
        uint16_t last;
        std::vector<QString> words;
    };
    // Collated copies repeat the whole run, P1 P2 P3 P1 P2 P3; without collating each page is
    // repeated before the next one, P1 P1 P2 P2 P3 P3.
    const Case cases[] = {
        {1, false, Print::PrinterSettings::PAGE_NUMBERS, 2, 3, {"P2", "P3"}},
        {2, true, Print::PrinterSettings::ALL_PAGES, 1, 3, {"P1", "P2", "P3", "P1", "P2", "P3"}},
        {2, false, Print::PrinterSettings::ALL_PAGES, 1, 3, {"P1", "P1", "P2", "P2", "P3", "P3"}},
        {1, false, Print::PrinterSettings::PAGE_NUMBERS, 3, 3, {"P3"}},
    };
    for (const Case& c : cases) {
        // The settings belong to the fixture and last through the loop, so each case sets all five
        // choices anew. The output file is replaced each time as well.
        settings.setPrintChoices(c.copies, c.collate, c.kind, c.first, c.last);
        Testing::NumberedPages document(3);
        print(document);
        EXPECT_EQ(Testing::Pdf::wordTexts(output), c.words) << c.copies << " " << c.collate << " " << c.first;
        // Catches an extra blank page, which the list of words would not show.
        EXPECT_EQ(Testing::Pdf::info(output).pages, int(c.words.size()));
    }
}

TEST_F(PdfDestination, ACancelLeavesNoFileAndAnOldOneAsItWas)
{
    // The case without a file has to come first, because the second one leaves its file in the
    // folder.
    for (bool existing : {false, true}) {
        if (existing)
            folder.writeFile("out.pdf", "the user's own file");
        Testing::NumberedPages document(5);
        // The cancel is raised once page 2 is drawn, so the controller has to notice it before
        // page 3.
        document.afterPage = [this](int page, Print::PageContext&) {
            if (page == 2)
                progress.cancelled = true;
        };
        print(document);
        // Cleared for the next pass, which would otherwise start out cancelled.
        progress.cancelled = false;
        EXPECT_EQ(document.drawn, (std::vector<int>{1, 2}));
        if (existing)
            EXPECT_EQ(Testing::readWholeFile(output), "the user's own file");
        else
            EXPECT_FALSE(std::filesystem::exists(output));
        EXPECT_TRUE(otherFiles().empty());
    }
}

TEST_F(PdfDestination, AFailedPageWritesNothing)
{
    folder.writeFile("out.pdf", "the user's own file");
    Testing::NumberedPages document(5);
    // Pages 1 and 2 have been printed by then, so there is unfinished output to throw away.
    document.throwAtPage = 3;
    EXPECT_THROW(print(document), Utils::Exceptions::AppErrorException);
    EXPECT_EQ(Testing::readWholeFile(output), "the user's own file");
    EXPECT_TRUE(otherFiles().empty());
    // The progress window is closed on the way out of an exception too.
    EXPECT_EQ(progress.calls.back(), L"deleted");
}

TEST_F(PdfDestination, NoWantedPageWritesNoFile)
{
    // Pages 7 to 9 of a document of three: nothing is drawn, and no empty PDF is made.
    settings.setPrintChoices(1, false, Print::PrinterSettings::PAGE_NUMBERS, 7, 9);
    Testing::NumberedPages document(3);
    print(document);
    EXPECT_FALSE(std::filesystem::exists(output));
    EXPECT_TRUE(otherFiles().empty());
}

TEST_F(PdfDestination, AFolderThatCannotBeWrittenRaisesSystemException)
{
    // The subfolder is never created, so the temporary file beside the output cannot be made.
    settings.setPdfDestination(folder / "missing" / "out.pdf");
    Testing::NumberedPages document(2);
    try {
        print(document);
        FAIL() << "no exception";
    } catch (const Utils::Exceptions::SystemException& e) {
        EXPECT_NE(e.getMessage().find(L"createTemporaryFileIn"), tstring::npos);
    }
    EXPECT_TRUE(otherFiles().empty());
    // The failure may come before the progress window opens; if it did open, it must have been
    // closed.
    EXPECT_EQ(progress.calls.empty() ? L"" : progress.calls.back(), progress.calls.empty() ? L"" : L"deleted");
}
