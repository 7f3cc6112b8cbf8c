/*
 * Drives the print and page setup dialogs against the tests' CUPS server and checks the result
 * code and the PrinterSettings they leave behind. Both calls block in the dialog's own event loop,
 * so each test first hands its clicks to whenModal and only then opens the dialog; the actions run
 * from a timer inside that loop. The fixture empties the server before a test, which then adds the
 * queues it needs before opening a dialog. Actions must end in accept or reject, or the blocking
 * call would not return.
 */
#include "Print/PrinterSettings.h"
#include "Support/DefaultLocale.h"
#include "Support/FakeMessageBoxes.h"
#include "Support/LocalCupsServer.h"
#include "Support/TempDir.h"
#include "UI/Print/PrinterDialogs.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QLocale>
#include <QPageSetupDialog>
#include <QPrintDialog>
#include <QRadioButton>
#include <QSpinBox>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

using Print::PrinterSettings;

namespace {

// Runs `act` on the modal dialog as soon as one shows (checked every 20 ms
// for at most 20 s); the dialog's own exec then returns.
void whenModal(std::function<void(QDialog&)> act)
{
    // On the heap and without a parent, because whenModal returns before the dialog exists; the
    // timer frees itself in its own handler.
    auto* timer = new QTimer;
    auto started = std::make_shared<QElapsedTimer>();
    started->start();
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, [timer, act, started] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!dialog && started->elapsed() < 20000)
            return;
        // Stopped before `act` runs: accepting may open a message box with its own event loop, and
        // a timer still ticking there would run the actions a second time. deleteLater waits until
        // this handler has returned, as the timer must not be destroyed while its signal is being
        // delivered.
        timer->stop();
        timer->deleteLater();
        if (dialog)
            act(*dialog);
    });
    timer->start();
}

// Finds a control by object name and type at any depth. A missing one fails the test but does not
// stop it, since ASSERT macros need a void function; callers therefore check for null and still
// get to close the dialog.
template <typename T>
T* child(QWidget& parent, const char* name)
{
    T* widget = parent.findChild<T*>(QLatin1String(name));
    EXPECT_NE(widget, nullptr) << "no " << name;
    return widget;
}

class PrinterDialogs : public testing::Test {
protected:
    void SetUp() override
    {
        cups = Testing::LocalCupsServer::instance();
        // A skip in SetUp keeps the test body from running, so the tests use `cups` without
        // checking it.
        if (!cups)
            GTEST_SKIP() << Testing::LocalCupsServer::skipReason();
        cups->reset();
    }

    Testing::LocalCupsServer* cups = nullptr;
    Testing::TempDir folder;
    // Germany uses A4 and metric units, which the page setup test expects of the defaults whatever
    // the machine's own locale is.
    Testing::ScopedDefaultLocale locale{QLocale(QLocale::German, QLocale::Germany)};
};

} // namespace

TEST_F(PrinterDialogs, ThePrintDialogAllowsAtLeast10000Pages)
{
    struct Case {
        uint16_t pages;
        int maximum;
    };
    // The limit is the larger of 10000 and the page count: 5 pages still give 10000, while 20000
    // pages give 20000.
    for (const Case& c : {Case{5, 10000}, Case{20000, 20000}}) {
        PrinterSettings settings;
        settings.setDefaults();
        int maximum = 0;
        whenModal([&maximum](QDialog& dialog) {
            if (auto* print = qobject_cast<QPrintDialog*>(&dialog))
                maximum = print->maxPage();
            // Outside the cast's condition, so a dialog of another type is closed too; `maximum`
            // then stays 0 and the check below fails instead of the test hanging.
            dialog.reject();
        });
        EXPECT_EQ(Print::PrinterDialogs::doPrintDlg(settings, nullptr, c.pages, folder / "job.pdf"),
                  Print::PRINTDLG_CANCELLED);
        EXPECT_EQ(maximum, c.maximum) << c.pages;
    }
}

TEST_F(PrinterDialogs, CancelChangesNothingButTheRange)
{
    cups->addQueue("Office");
    PrinterSettings settings;
    settings.setDefaults();
    // Four different margins, so that two sides swapped on the way would show.
    settings.setPageSetup(QPageSize(QPageSize::A5), true, true, QMargins(1000, 1100, 1200, 1300));
    settings.setPrintChoices(4, true, PrinterSettings::PAGE_NUMBERS, 2, 3);
    settings.setDuplex(PrinterSettings::DUPLEX_LONG_SIDE);
    whenModal([](QDialog& dialog) { dialog.reject(); });
    EXPECT_EQ(Print::PrinterDialogs::doPrintDlg(settings, nullptr, 7, folder / "job.pdf"), Print::PRINTDLG_CANCELLED);
    EXPECT_EQ(settings.getPrinterName(), L"Office");
    EXPECT_EQ(settings.getPageSize().id(), QPageSize::A5);
    EXPECT_TRUE(settings.isLandscape());
    EXPECT_EQ(settings.getPageSetupMargins(), QMargins(1000, 1100, 1200, 1300));
    EXPECT_EQ(settings.getCopies(), 4);
    EXPECT_TRUE(settings.getCollate());
    EXPECT_EQ(settings.getDuplex(), PrinterSettings::DUPLEX_LONG_SIDE);
    // Start values that differ from the expected ones, so a getter that fills in nothing fails.
    int kind = -1;
    uint16_t first = 0;
    uint16_t last = 0;
    settings.getPageRange(kind, first, last);
    // The range is the exception to Cancel: pages 2 to 3 were set above, yet opening the dialog
    // for 7 pages leaves all pages, 1 to 7.
    EXPECT_EQ(kind, PrinterSettings::ALL_PAGES);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(last, 7);

    // Armed again because each whenModal call serves a single dialog.
    whenModal([](QDialog& dialog) { dialog.reject(); });
    EXPECT_EQ(Print::PrinterDialogs::doPageSetupDlg(settings, nullptr), Print::PRINTDLG_CANCELLED);
    EXPECT_EQ(settings.getPageSize().id(), QPageSize::A5);
}

TEST_F(PrinterDialogs, OkReadsTheChoicesBack)
{
    cups->addQueue("Office");
    cups->addQueue("Photo");
    cups->setDefault("Office");
    PrinterSettings settings;
    settings.setDefaults();
    // Checked first, since reading "Photo" back proves a change only if the settings began
    // elsewhere.
    ASSERT_EQ(settings.getPrinterName(), L"Office");
    whenModal([](QDialog& dialog) {
        auto* printers = child<QComboBox>(dialog, "printers");
        if (printers)
            printers->setCurrentIndex(printers->findText(QStringLiteral("Photo")));
        if (auto* copies = child<QSpinBox>(dialog, "copies"))
            copies->setValue(3);
        if (auto* collate = child<QCheckBox>(dialog, "collate"))
            collate->setChecked(true);
        if (auto* range = child<QRadioButton>(dialog, "printRange"))
            range->setChecked(true);
        if (auto* from = child<QSpinBox>(dialog, "from"))
            from->setValue(2);
        if (auto* to = child<QSpinBox>(dialog, "to"))
            to->setValue(4);
        dialog.accept();
    });
    EXPECT_EQ(Print::PrinterDialogs::doPrintDlg(settings, nullptr, 5, folder / "job.pdf"), Print::PRINTDLG_PRINT);
    EXPECT_EQ(settings.getPrinterName(), L"Photo");
    EXPECT_EQ(settings.getCopies(), 3);
    EXPECT_TRUE(settings.getCollate());
    int kind = -1;
    uint16_t first = 0;
    uint16_t last = 0;
    settings.getPageRange(kind, first, last);
    EXPECT_EQ(kind, PrinterSettings::PAGE_NUMBERS);
    EXPECT_EQ(first, 2);
    EXPECT_EQ(last, 4);
    // Copies and range have their own getters, so they must not turn up among the driver options
    // as well.
    for (const auto& [name, value] : settings.getDriverOptions())
        EXPECT_TRUE(name != "copies" && name != "page-ranges") << name;
}

// Choosing a queue that refuses jobs says so at once, with the server's
// reason, and keeps the dialog open for another choice.
TEST_F(PrinterDialogs, AQueueThatRefusesJobsIsSaidWithItsReasonWhenChosen)
{
    cups->addQueue("Office");
    cups->addQueue("Refuser");
    cups->reject("Refuser", "Paper tray removed");
    cups->setDefault("Office");
    Testing::FakeMessageBoxes boxes;
    PrinterSettings settings;
    settings.setDefaults();
    bool keptOpen = false;
    whenModal([&](QDialog& dialog) {
        auto* printers = child<QComboBox>(dialog, "printers");
        if (!printers)
            return dialog.reject();
        printers->setCurrentIndex(printers->findText(QStringLiteral("Refuser")));
        dialog.accept();
        // Taken between the two accepts, as the second one closes the dialog.
        keptOpen = dialog.isVisible() && dialog.result() != QDialog::Accepted;
        printers->setCurrentIndex(printers->findText(QStringLiteral("Office")));
        dialog.accept();
    });
    EXPECT_EQ(Print::PrinterDialogs::doPrintDlg(settings, nullptr, 2, folder / "job.pdf"), Print::PRINTDLG_PRINT);
    EXPECT_TRUE(keptOpen) << "the refusing queue was taken";
    ASSERT_EQ(boxes.dialogs.size(), 1u);
    // Compares the first line only; whatever the message says after a line break is left open.
    EXPECT_EQ(boxes.dialogs.front().text.substr(0, boxes.dialogs.front().text.find(L'\n')),
              L"The printer \"Refuser\" is not accepting jobs: Paper tray removed");
    EXPECT_EQ(settings.getPrinterName(), L"Office");
}

TEST_F(PrinterDialogs, AQueueDeletedWhileTheDialogIsOpenGivesTheDefault)
{
    cups->addQueue("Office");
    cups->addQueue("Doomed");
    cups->setDefault("Office");
    PrinterSettings settings;
    settings.setPrinter(L"Doomed");
    settings.setPageSetup(QPageSize(QPageSize::A4), false, true, QMargins(1000, 1000, 1000, 1000));
    whenModal([this](QDialog& dialog) {
        // Deleted once the dialog is already showing, so the queue vanishes between opening and
        // OK. The call then reports failure and moves the settings to the server's default.
        cups->deleteQueue("Doomed");
        dialog.accept();
    });
    EXPECT_EQ(Print::PrinterDialogs::doPrintDlg(settings, nullptr, 3, folder / "job.pdf"), Print::PRINTDLG_FAILED);
    ASSERT_TRUE(settings.isValid());
    EXPECT_EQ(settings.getPrinterName(), L"Office");
}

// The dialog opens on the destination of the settings, whatever queue the
// server calls its default, with the job's file proposed; Enter takes them.
TEST_F(PrinterDialogs, ThePrintDialogOpensOnTheChosenDestinationWithTheJobsFile)
{
    struct Case {
        const char* name;
        bool queues;     // the server has queues, "Office" its default
        bool pdf;        // else the settings name "Photo"
        QString shown;   // the destination the dialog shows
    };
    const QString pdf = QStringLiteral("Print to File (PDF)");
    for (const Case& c : {Case{"no queue", false, true, pdf}, Case{"a default queue", true, true, pdf},
                          Case{"another queue", true, false, QStringLiteral("Photo")}}) {
        SCOPED_TRACE(c.name);
        cups->reset();
        if (c.queues) {
            cups->addQueue("Office");
            cups->addQueue("Photo");
            cups->setDefault("Office");
        }
        PrinterSettings settings;
        settings.setDefaults();
        // No output file is given, so the name found in the dialog can come only from `proposed`.
        if (c.pdf)
            settings.setPdfDestination({});
        else
            settings.setPrinter(L"Photo");
        const std::filesystem::path proposed = folder / "Album - Trip.pdf";
        QString shown;
        QString file;
        whenModal([&](QDialog& dialog) {
            if (auto* printers = child<QComboBox>(dialog, "printers"))
                shown = printers->currentText();
            if (auto* line = child<QLineEdit>(dialog, "filename"))
                file = line->text();
            dialog.accept();
        });
        EXPECT_EQ(Print::PrinterDialogs::doPrintDlg(settings, nullptr, 2, proposed), Print::PRINTDLG_PRINT);
        EXPECT_EQ(shown, c.shown);
        // Checked for "Photo" too: the file is proposed even when a queue is the destination.
        EXPECT_EQ(file, QString::fromStdString(proposed.string()));
        EXPECT_EQ(settings.isPdfDestination(), c.pdf);
        if (c.pdf) {
            EXPECT_EQ(settings.getOutputFile(), proposed);
        } else {
            EXPECT_EQ(settings.getPrinterName(), L"Photo");
        }
    }
}

TEST_F(PrinterDialogs, PageSetupReadsThePaperBack)
{
    PrinterSettings settings;
    settings.setDefaults();
    whenModal([](QDialog& dialog) {
        // click() also emits clicked(), as a user's press does; setChecked() would emit only
        // toggled().
        if (auto* landscape = child<QRadioButton>(dialog, "landscape"))
            landscape->click();
        dialog.accept();
    });
    EXPECT_EQ(Print::PrinterDialogs::doPageSetupDlg(settings, nullptr), Print::PRINTDLG_PRINT);
    EXPECT_TRUE(settings.isLandscape());
    EXPECT_EQ(settings.getPageSize().id(), QPageSize::A4);
    EXPECT_TRUE(settings.isMetric());
}
