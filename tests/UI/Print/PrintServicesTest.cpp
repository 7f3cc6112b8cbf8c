// What the user is told after the print window's Print, with the tests'
// private print server: a job sent is confirmed in the main window's status
// bar with the server's job id, a queue that refuses jobs is reported with
// the server's reason before any page (or missing photo) is met, a PDF file
// written is confirmed, and the photos the run left out are counted once in
// one message.
#include "../../Data/ImageCatalogueFixture.h"

#include "Print/PhotosPrintDocument.h"
#include "Print/PrinterSettings.h"
#include "Support/LocalCupsServer.h"
#include "UI/Print/PrintServices.h"
#include "Utils/StringTable.h"

#include <QMainWindow>
#include <QStatusBar>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Print::PrintOptions;

class PrintServicesTest : public Testing::ImageCatalogueTest {
protected:
    void SetUp() override
    {
        ImageCatalogueTest::SetUp();
        cups = Testing::LocalCupsServer::instance();
        if (!cups)
            GTEST_SKIP() << Testing::LocalCupsServer::skipReason();
        cups->reset();
    }

    Data::Image photo(const std::string& name)
    {
        return image(addImage({writePicture(disk() / "photos" / name, 96, 64)}));
    }

    Testing::LocalCupsServer* cups = nullptr;
};

TEST_F(PrintServicesTest, TheUserIsToldWhatBecameOfThePrint)
{
    using namespace Testing::Answers;
    struct Case {
        const char* name;
        std::string queue;    // empty: the PDF destination
        bool refuses;         // "Paper tray removed"
        bool missingPhoto;    // one of the two photos was deleted
        bool told;            // the print window told of it, the user chose to print the rest
        std::wstring status;  // the status bar's message, "<job>" the job's id
        std::vector<std::wstring> message; // what one message box says
    };
    const fs::path pdf = dir / "Album - Trip.pdf";
    const Case cases[] = {
        {"a job sent", "Capture", false, false, false, L"Sent to Capture as job <job>.", {}},
        {"a job sent without a photo", "Capture", false, true, false, L"Sent to Capture as job <job>.",
         {L"1 photo(s) could not be read and were left out"}},
        {"a job sent without a photo the user was told of", "Capture", false, true, true,
         L"Sent to Capture as job <job>.", {L"1 photo(s) could not be read and were left out"}},
        // Said before a page is drawn: the missing photo is never asked about.
        {"a refusing queue", "Stopped", true, true, false, L"",
         {L"An error occurred while printing.\nThe printer \"Stopped\" is not accepting jobs: Paper tray removed"}},
        {"a PDF file", "", false, true, false, L"Printed to " + Utils::pathToText(pdf) + L".",
         {L"1 photo(s) could not be read and were left out"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cups->reset();
        if (!c.queue.empty())
            cups->addQueue(c.queue);
        if (c.refuses)
            cups->reject(c.queue, "Paper tray removed");
        const std::string tag = std::to_string(&c - cases);
        std::vector<Data::Image> chosen = {photo("a" + tag + ".jpg"), photo("b" + tag + ".jpg")};
        if (c.missingPhoto)
            fs::remove(disk() / "photos" / ("b" + tag + ".jpg"));

        Print::PrinterSettings settings;
        if (c.queue.empty())
            settings.setPdfDestination(pdf);
        else
            settings.setPrinter(Utils::fromUtf8(c.queue));
        settings.setPageSetup(QPageSize(QPageSize::A4), false, true, QMargins(1270, 1270, 1270, 1270));
        PrintOptions options;
        options.layout = PrintOptions::LAYOUT_CONTACT_SHEET;
        Print::PhotosPrintDocument document;
        document.setOptions(options);
        document.setItems(chosen, Data::INVALID_ID);
        document.setUnprintableAccepted(c.told);
        QMainWindow window;
        boxes.dialogs.clear();
        boxes.answers = {IGNORE, OK};

        Print::printDocument(document, settings, &window);

        // The report of the missing photo comes first, unless the user
        // was told before, or the queue refused the run before any page.
        std::vector<Testing::FakeMessageBoxes::Shown> shown = boxes.dialogs;
        if (c.missingPhoto && !c.told && !c.refuses) {
            ASSERT_FALSE(shown.empty());
            EXPECT_NE(shown.front().text.find(L"b" + Utils::fromUtf8(tag) + L".jpg"), tstring::npos);
            shown.erase(shown.begin());
        }
        if (c.message.empty()) {
            EXPECT_TRUE(shown.empty()) << Utils::toUtf8(shown.front().text);
        } else {
            ASSERT_EQ(shown.size(), 1u);
            for (const std::wstring& part : c.message)
                EXPECT_NE(shown.front().text.find(part), tstring::npos) << Utils::toUtf8(shown.front().text);
        }
        std::wstring status = c.status;
        if (const size_t at = status.find(L"<job>"); at != std::wstring::npos) {
            const auto jobs = cups->waitForJobs(1);
            ASSERT_EQ(jobs.size(), 1u);
            status.replace(at, 5, std::to_wstring(jobs.front().id));
        }
        EXPECT_EQ(window.statusBar()->currentMessage().toStdWString(), status);
        if (c.refuses) {
            EXPECT_TRUE(cups->capturedJobs().empty());
        }
    }
}

} // namespace
