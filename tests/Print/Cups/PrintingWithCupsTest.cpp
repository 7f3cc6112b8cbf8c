/*
 * Drives the printing code against a local CUPS daemon, from listing queues up to whole print runs
 * and cancelled jobs. Queues are set up through the fixture's server object, then the settings,
 * the controller or the printing layer are called, and the result is read back from what the
 * daemon captured. Some tests pause the daemon to imitate a server that stops answering; they
 * resume it before they wait for its result.
 */
#include "Helpers/PdfTools.h"
#include "Helpers/TestDocuments.h"

#include "Platform/Printing/PrintServer.h"
#include "Print/PrinterSettings.h"
#include "Print/StandardPrintController.h"
#include "Support/FakeProgress.h"
#include "Support/LocalCupsServer.h"
#include "Support/TempDir.h"
#include "Utils/Exceptions.h"
#include "Utils/Folders.h"
#include "Utils/Preferences.h"

#include <QLocale>
#include "Support/DefaultLocale.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using Print::PrinterSettings;

namespace {

// Each test starts with a daemon that has no queue and no job.
class WithCups : public testing::Test {
protected:
    // Without a daemon GTEST_SKIP returns from here and the test body does not run, so the bodies
    // use `cups` without a null check. The daemon is shared between tests, hence the reset.
    void SetUp() override
    {
        cups = Testing::LocalCupsServer::instance();
        if (!cups)
            GTEST_SKIP() << Testing::LocalCupsServer::skipReason();
        cups->reset();
    }

    // Our temporary files left in the program's temporary folder.
    static std::vector<std::string> leftovers()
    {
        std::vector<std::string> names;
        std::error_code ignored;
        // With an error code the iterator becomes the end iterator when the folder cannot be
        // opened, so a folder that does not exist counts as having no leftovers.
        for (const auto& entry : std::filesystem::directory_iterator(Utils::getTempFolder(), ignored))
            names.push_back(entry.path().filename().string());
        return names;
    }

    Testing::LocalCupsServer* cups = nullptr;
    // German paper defaults hold in every test of this fixture, which is why A4 is expected where
    // no queue names its own paper. A nested ScopedDefaultLocale can override it for a block.
    Testing::ScopedDefaultLocale locale{QLocale(QLocale::German, QLocale::Germany)};
};

} // namespace

// Sizes are in hundredths of a millimetre: Letter is 215.9 by 279.4 mm, so 21590 by 27940. Queue
// "A" is added without the flag given to "M" and its media need only be readable, while an unknown
// queue has to fail and leave a text.
TEST_F(WithCups, TheLayerListsQueuesAndTheirPaper)
{
    cups->addQueue("A");
    cups->addQueue("M", true);
    cups->setDefault("M");
    Platform::Printing::QueueList queues;
    Platform::Printing::PrintingError error;
    ASSERT_TRUE(Platform::Printing::listQueues(queues, error)) << error.text;
    EXPECT_EQ(queues.names.size(), 2u);
    EXPECT_EQ(queues.defaultName, "M");

    Platform::Printing::QueueMedia media;
    ASSERT_TRUE(Platform::Printing::readQueueMedia("M", media, error)) << error.text;
    EXPECT_TRUE(media.known);
    EXPECT_EQ(media.width, 21590);
    EXPECT_EQ(media.height, 27940);
    EXPECT_EQ(media.leftMargin, 635);
    EXPECT_EQ(media.topMargin, 1270);
    EXPECT_TRUE(Platform::Printing::readQueueMedia("A", media, error)) << error.text;
    EXPECT_FALSE(Platform::Printing::readQueueMedia("Gone", media, error));
    EXPECT_FALSE(error.text.empty());
}

TEST_F(WithCups, NoQueueGivesThePdfDestination)
{
    PrinterSettings settings;
    // Loading does not ask the server for queues; checkPrinter does, and with none there it
    // settles on the PDF destination.
    settings.load();
    settings.checkPrinter();
    EXPECT_TRUE(settings.isPdfDestination());
    EXPECT_EQ(settings.getPageSize().id(), QPageSize::A4);
}

TEST_F(WithCups, TheDefaultQueueWithItsMarginsFloored)
{
    cups->addQueue("A");
    cups->addQueue("B");
    cups->setDefault("B");
    PrinterSettings settings;
    settings.load();
    settings.checkPrinter();
    EXPECT_EQ(settings.getPrinterName(), L"B");
    EXPECT_EQ(settings.getDeviceName(), L"B");
    EXPECT_EQ(settings.getPageSetupMargins(), QMargins(250, 250, 250, 250));
    EXPECT_EQ(settings.getPageSize().id(), QPageSize::A4) << "a raw queue names no paper: the locale's";
    {
        // The defaults follow the locale in force when setDefaults runs: margins go from 250 to
        // 100 and paper from A4 to Letter, while the queue stays the same.
        Testing::ScopedDefaultLocale inches(QLocale(QLocale::English, QLocale::UnitedStates));
        settings.setDefaults();
        EXPECT_EQ(settings.getPageSetupMargins(), QMargins(100, 100, 100, 100));
        EXPECT_EQ(settings.getPageSize().id(), QPageSize::Letter);
    }
}

// The only queue is chosen although no default was set. Its own paper wins over the German
// locale's A4.
TEST_F(WithCups, MarginsAreNeverBelowTheQueuesPrintableArea)
{
    cups->addQueue("M", true);
    PrinterSettings settings;
    settings.setDefaults();
    EXPECT_EQ(settings.getPrinterName(), L"M");
    EXPECT_EQ(settings.getPageSize().id(), QPageSize::Letter) << "the queue's own paper";
    // The locale's default of 250 is below what this queue can print, so the queue's 635 at the
    // sides and 1270 at top and bottom take its place.
    EXPECT_EQ(settings.getPageSetupMargins(), QMargins(635, 1270, 635, 1270));
    // The offset is in hundredths of an inch: 635 hundredths of a millimetre are 0.25 inch, so 25,
    // and 1270 are 0.5 inch, so 50.
    EXPECT_EQ(settings.getPhysicalOffset(), QPoint(25, 50));
    EXPECT_EQ(settings.getPaperDescription(), L"Letter");
}

TEST_F(WithCups, AStoredQueueThatWasDeletedGivesTheDefaultSilently)
{
    cups->addQueue("Old");
    cups->addQueue("New");
    cups->setDefault("New");
    PrinterSettings settings;
    settings.setPrinter(L"Old");
    // Landscape is stored with the old queue, so the last check can tell whether its page setup
    // went away together with the queue.
    settings.setPageSetup(QPageSize(QPageSize::A5), true, true, QMargins(1000, 1000, 1000, 1000));
    settings.save();
    cups->deleteQueue("Old");

    // A second object reads what was saved, as a new start of the program would. Only checkPrinter
    // notices that the queue is gone.
    PrinterSettings loaded;
    loaded.load();
    EXPECT_EQ(loaded.getPrinterName(), L"Old") << "the start-up load asks no server";
    loaded.checkPrinter();
    EXPECT_EQ(loaded.getPrinterName(), L"New");
    EXPECT_FALSE(loaded.isLandscape());
}

TEST_F(WithCups, APrintRunReachesTheQueueAsOneJob)
{
    if (!Testing::Pdf::available())
        GTEST_SKIP() << "poppler-utils are not installed";
    cups->addQueue("Capture");
    Testing::FakeProgress progress;
    PrinterSettings settings;
    settings.setPrinter(L"Capture");
    settings.setPageSetup(QPageSize(QPageSize::A4), false, true, QMargins(1270, 1270, 1270, 1270));
    // Two collated copies of three pages. The program writes both sets into the PDF, six pages in
    // all, and so the job itself must ask for one copy; asking for two as well would print four
    // sets.
    settings.setPrintChoices(2, true, PrinterSettings::ALL_PAGES, 1, 3);
    // Options that the program does not interpret must arrive at the server beside those it adds
    // itself, such as the paper.
    settings.setDriverOptions({{"print-quality", "5"}});
    Testing::NumberedPages document(3);
    document.setDocumentName(L"Album: Summer");
    document.setPrinterSettings(&settings);
    Print::StandardPrintController controller;
    document.setPrintController(&controller);
    document.print();

    // The daemon handles the job in its own time, so the test waits for it to be captured before
    // reading it.
    const auto jobs = cups->waitForJobs(1);
    ASSERT_EQ(jobs.size(), 1u);
    const Testing::CapturedJob& job = jobs.front();
    EXPECT_EQ(job.title(), "Album: Summer");
    EXPECT_EQ(job.copies(), "1") << "the copies are in the document";
    EXPECT_NE(job.options().find("media=A4"), std::string::npos) << job.options();
    EXPECT_NE(job.options().find("print-quality=5"), std::string::npos) << job.options();
    EXPECT_EQ(Testing::Pdf::wordTexts(job.document),
              (std::vector<QString>{"P1", "P2", "P3", "P1", "P2", "P3"}));
    // Once print() has returned, the PDF made for the job must be gone from the temporary folder.
    EXPECT_TRUE(leftovers().empty());
}

// Taking jobs and printing them are separate states: a disabled queue still accepts jobs and only
// holds them back, while a rejecting one is not stopped.
TEST_F(WithCups, TheLayerReadsWhetherAQueueTakesJobsAndWhyNot)
{
    struct Case {
        const char* name;
        std::string setUp; // "reject", "disable" or ""
        bool accepting;
        bool stopped;
        std::string message;
    };
    const Case cases[] = {
        {"ready", "", true, false, ""},
        {"refusing", "reject", false, false, "Paper tray removed"},
        {"stopped", "disable", true, true, "Paper jam in tray 2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs the same queue name in a new state, so the one from the previous round
        // is removed first.
        cups->reset();
        cups->addQueue("Queue");
        if (c.setUp == "reject")
            cups->reject("Queue", c.message);
        if (c.setUp == "disable")
            cups->disable("Queue", c.message);
        Platform::Printing::QueueState state;
        Platform::Printing::PrintingError error;
        ASSERT_TRUE(Platform::Printing::readQueueState("Queue", state, error)) << error.text;
        EXPECT_EQ(state.acceptingJobs, c.accepting);
        EXPECT_EQ(state.stopped, c.stopped);
        // A ready queue has no expected message, and whatever the server says about it is left
        // unchecked.
        if (!c.message.empty()) {
            EXPECT_EQ(state.message, c.message);
        }
    }
    // A queue that doesn't exist makes the reading itself fail, unlike one that refuses jobs,
    // which is read successfully.
    Platform::Printing::QueueState state;
    Platform::Printing::PrintingError error;
    EXPECT_FALSE(Platform::Printing::readQueueState("Gone", state, error));
    EXPECT_FALSE(error.text.empty());
}

// The queue's refusal comes before any page is drawn (and so before any
// photo is fetched or its absence asked about), in the server's words.
TEST_F(WithCups, ARejectingQueueIsAnErrorWithItsReasonBeforeAnyPage)
{
    cups->addQueue("Refuser");
    cups->reject("Refuser", "Paper tray removed");
    Testing::FakeProgress progress;
    PrinterSettings settings;
    settings.setPrinter(L"Refuser");
    settings.setPageSetup(QPageSize(QPageSize::A4), false, true, QMargins(1270, 1270, 1270, 1270));
    Testing::NumberedPages document(2);
    document.setDocumentName(L"2 images");
    document.setPrinterSettings(&settings);
    Print::StandardPrintController controller;
    document.setPrintController(&controller);
    // FAIL returns from the test, so the checks below run only after the expected exception.
    // Another exception type passes through the handler and also fails the test.
    try {
        document.print();
        FAIL() << "the refused job was reported as printed";
    } catch (const Utils::Exceptions::SystemException& e) {
        EXPECT_NE(e.getMessage().find(L"not accepting jobs: Paper tray removed"), tstring::npos)
            << Utils::toUtf8(e.getMessage());
    }
    EXPECT_TRUE(document.drawn.empty()) << "pages were drawn for a queue that refuses jobs";
    // The controller keeps the status it read after the exception, so that a caller can still tell
    // why the run ended.
    EXPECT_TRUE(controller.getQueueStatus().refusing);
    EXPECT_EQ(controller.getQueueStatus().message, L"Paper tray removed");
    EXPECT_EQ(controller.getQueueStatus().describe(L"Refuser"),
              L"The printer \"Refuser\" is not accepting jobs: Paper tray removed");
    EXPECT_TRUE(leftovers().empty());
    EXPECT_TRUE(cups->capturedJobs().empty());

    // Taking jobs again, the same run reaches the queue.
    cups->accept("Refuser");
    // beginPrint resets the document's page counter but not this list, so it is emptied to show
    // the second run alone.
    document.drawn.clear();
    document.print();
    EXPECT_EQ(document.drawn, (std::vector<int>{1, 2}));
    EXPECT_FALSE(controller.getQueueStatus().refusing);
    EXPECT_EQ(cups->waitForJobs(1).size(), 1u);
}

TEST_F(WithCups, ACancelDuringTheSubmissionCancelsTheJobWithoutWaitingForTheServer)
{
    cups->addQueue("Capture");
    Testing::TempDir folder;
    // Two megabytes are sent in several blocks, so the callback is asked again after the first one
    // has gone out.
    const auto pdf = folder.writeFile("doc.pdf", std::string(2 * 1024 * 1024, 'x'));
    Platform::Printing::PrintingError error;
    int jobId = 0;
    int asked = 0;
    // The first block goes out; then the user cancels just as the server
    // stops answering.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(Platform::Printing::submitPdfFile("Capture", pdf.string(), "Cancelled", {},
                                                   [&] {
                                                       // Returning true means cancel here. Pausing the
                                                       // server inside the second call makes sure that it
                                                       // is silent at the very moment the cancel has to be
                                                       // sent.
                                                       if (++asked == 1)
                                                           return false;
                                                       cups->pause();
                                                       return true;
                                                   },
                                                   jobId, error));
    // Measured before the server resumes, so the time covers nothing but the call itself.
    const auto waited = std::chrono::steady_clock::now() - start;
    cups->resume();
    EXPECT_TRUE(error.cancelled);
    // A cancelled submission gives its caller no job number, so there is none to wait for or
    // cancel again.
    EXPECT_EQ(jobId, 0);
    EXPECT_LT(waited, std::chrono::milliseconds(Platform::Printing::SERVER_TIMEOUT_MS))
        << "the call waited for the server's answer to the cancel";
    // The job is cancelled on the server afterwards all the same.
    EXPECT_TRUE(Platform::Printing::finishJobCancels(std::chrono::seconds(20)));
    EXPECT_TRUE(cups->pendingJobs().empty());
    // A job sent afterwards is the only one printed.
    ASSERT_TRUE(Platform::Printing::submitPdfFile("Capture", pdf.string(), "Whole", {}, nullptr, jobId, error))
        << error.text;
    const auto jobs = cups->waitForJobs(1);
    // A cancelled job that was printed after all could arrive a little later than the whole one.
    // The pause gives it time to show up before the count.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_EQ(cups->capturedJobs().size(), 1u);
    EXPECT_EQ(cups->capturedJobs().front().title(), "Whole");
}

// A held job stays pending until it is cancelled, so the list of pending jobs tells whether a
// cancel arrived.
TEST_F(WithCups, TheProgramsEndGivesUpACancelTheServerDoesNotAnswer)
{
    cups->addQueue("Capture");
    Testing::TempDir folder;
    const int held = cups->holdJob("Capture", folder.writeFile("doc.txt", "held"));
    ASSERT_EQ(cups->pendingJobs(), std::vector<int>{held});
    cups->pause();
    Platform::Printing::cancelJobLater("Capture", held);
    // The paused server cannot answer within 100 milliseconds, so the wait ends with false instead
    // of blocking the program's end.
    EXPECT_FALSE(Platform::Printing::finishJobCancels(std::chrono::milliseconds(100)));
    cups->resume();
    // Cancels handed over afterwards are done again.
    Platform::Printing::cancelJobLater("Capture", held);
    EXPECT_TRUE(Platform::Printing::finishJobCancels(std::chrono::seconds(20)));
    EXPECT_TRUE(cups->pendingJobs().empty());
}
