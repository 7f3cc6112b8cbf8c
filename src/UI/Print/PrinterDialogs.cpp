/*
 * Runs Qt's page-setup and print dialogs on a temporary QPrinter and carries the user's choices
 * back into a PrinterSettings. Both entry points bring the settings up to date with prepare, build
 * the printer with makePrinter, run the dialog and read the printer back only after OK. The
 * QPrinter is the one channel between dialog and settings, so a choice that is not read back is
 * lost with it. In the print dialog the destination is read first, because it decides whether the
 * CUPS options are kept.
 */
#include "UI/Print/PrinterDialogs.h"

#include "Utils/DateTime.h"
#include "Utils/Exceptions.h"
#include "Utils/FileUtils.h"
#include "Utils/Logging.h"
#include "Utils/MessageBoxService.h"
#include "Utils/StringTable.h"

#include <QLineEdit>
#include <QLocale>
#include <QPageLayout>
#include <QPageSetupDialog>
#include <QPrintDialog>
#include <QPrintEngine>
#include <QPrinter>
#include <QPrinterInfo>

#include <algorithm>
#include <cmath>
#include <memory>

namespace Print::PrinterDialogs {

namespace {

// The print engine's property holding the dialog's CUPS options: a flat
// list of names and values.
const auto CUPS_OPTIONS = QPrintEngine::PrintEnginePropertyKey(0xfe00);

constexpr uint32_t IDS_ERROR = 189;
constexpr uint32_t IDS_OK = 191;
constexpr uint32_t IDS_CHOOSE_ANOTHER_PRINTER = 13584;

QPageLayout::Unit layoutUnit(bool metric) { return metric ? QPageLayout::Millimeter : QPageLayout::Inch; }

// Settings units (hundredths of a millimetre, thousandths of an inch) and
// the dialogs' (millimetres, inches).
double toLayoutUnits(int value, bool metric) { return metric ? value / 100.0 : value / 1000.0; }
// Rounds instead of truncating so that a margin survives the trip through the dialog: 29
// hundredths become 0.29 mm, and 0.29 * 100 is slightly below 29 in floating point, which a plain
// cast would turn into 28.
int fromLayoutUnits(double value, bool metric) { return int(std::lround(metric ? value * 100 : value * 1000)); }

QString fileText(const std::filesystem::path& file) { return QString::fromStdWString(Utils::pathToText(file)); }

// The settings' queue, or the PDF destination with `pdfFile`; then the
// paper, orientation, margins and the job's choices.
void applySettings(QPrinter* printer, const PrinterSettings& settings, const std::filesystem::path& pdfFile)
{
    // A null info stands for the PDF destination, and it is also what Qt returns for a queue name
    // it does not find, so a queue that has vanished ends up on the PDF branch too.
    const QPrinterInfo info = settings.isPdfDestination()
                                  ? QPrinterInfo()
                                  : QPrinterInfo::printerInfo(QString::fromStdWString(settings.getPrinterName()));
    if (info.isNull()) {
        printer->setOutputFormat(QPrinter::PdfFormat);
        printer->setOutputFileName(fileText(pdfFile));
    } else {
        printer->setPrinterName(info.printerName());
    }
    const bool metric = settings.isMetric();
    const QMargins margins = settings.getPageSetupMargins();
    // Set after the destination, because choosing a printer can make Qt adjust the paper and
    // margins already on the QPrinter. Metric margins of 1270 arrive here as 12.7 mm, inch margins
    // of 500 as 0.5 in.
    printer->setPageLayout(QPageLayout(
        settings.getPageSize(), settings.isLandscape() ? QPageLayout::Landscape : QPageLayout::Portrait,
        QMarginsF(toLayoutUnits(margins.left(), metric), toLayoutUnits(margins.top(), metric),
                  toLayoutUnits(margins.right(), metric), toLayoutUnits(margins.bottom(), metric)),
        layoutUnit(metric)));
    // The settings keep the duplex mode as the number of the QPrinter enum, 0 to 3; doPrintDlg
    // clamps to that range when it stores it, which keeps this cast valid.
    printer->setDuplex(QPrinter::DuplexMode(settings.getDuplex()));
    printer->setColorMode(settings.isColor() ? QPrinter::Color : QPrinter::GrayScale);
    // A stored count of 0 is raised to 1.
    printer->setCopyCount(std::max<int>(1, settings.getCopies()));
    printer->setCollateCopies(settings.getCollate());
}

// The caller owns the printer and must keep it alive as long as the dialog built on it, since the
// dialog holds only a pointer.
std::unique_ptr<QPrinter> makePrinter(const PrinterSettings& settings, const std::filesystem::path& pdfFile)
{
    auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    applySettings(printer.get(), settings, pdfFile);
    return printer;
}

// Asks for the margins in the settings' unit, whatever unit the layout itself carries, so the
// numbers stored match the metric flag stored beside them. 12.7 mm is stored as 1270.
void readPageLayout(PrinterSettings& settings, const QPrinter& printer)
{
    const bool metric = settings.isMetric();
    const QPageLayout layout = printer.pageLayout();
    const QMarginsF margins = layout.margins(layoutUnit(metric));
    settings.setPageSetup(layout.pageSize(), layout.orientation() == QPageLayout::Landscape, metric,
                          QMargins(fromLayoutUnits(margins.left(), metric), fromLayoutUnits(margins.top(), metric),
                                   fromLayoutUnits(margins.right(), metric),
                                   fromLayoutUnits(margins.bottom(), metric)));
}

// Options that belong to one job only: the pages typed into the dialog and
// the job's own scheduling. The copies are the print loop's.
bool isRunOption(const std::string& name)
{
    // rfind with position 0 is a prefix test: "job-priority" matches, while a name with "job-"
    // further in does not.
    return name == "page-ranges" || name.rfind("job-", 0) == 0;
}

// These names are dropped from the option lists because doPrintDlg takes copies and collation from
// the QPrinter itself. The comparison is case-sensitive, hence both spellings of collate.
bool isCopiesOption(const std::string& name)
{
    return name == "copies" || name == "Collate" || name == "collate" || name == "multiple-document-handling";
}

// Splits the engine's flat list into driver options and options for one run. For example
// "page-ranges", "2-4", "media", "A4" gives page-ranges=2-4 to the run and media=A4 to the driver.
void readCupsOptions(PrinterSettings& settings, QPrinter& printer, bool toQueue)
{
    PrinterSettings::JobOptions driver;
    PrinterSettings::JobOptions run;
    const QStringList flat = printer.printEngine()->property(CUPS_OPTIONS).toStringList();
    // Testing i + 1 leaves out a last name that has no value, and makes an empty list a loop of no
    // steps.
    for (qsizetype i = 0; i + 1 < flat.size(); i += 2) {
        const std::string name = flat[i].toStdString();
        const std::string value = flat[i + 1].toStdString();
        if (name.empty() || isCopiesOption(name))
            continue;
        (isRunOption(name) ? run : driver).emplace_back(name, value);
    }
    // For a file both lists are overwritten with empty ones, so options read for an earlier queue
    // do not linger.
    settings.setDriverOptions(toQueue ? driver : PrinterSettings::JobOptions());
    settings.setRunOptions(toQueue ? run : PrinterSettings::JobOptions());
}

// Either sign is enough: the PDF format, or a file name set on a printer of another format.
bool printsToFile(const QPrinter& printer)
{
    return printer.outputFormat() == QPrinter::PdfFormat || !printer.outputFileName().isEmpty();
}

// Qt's print dialog, kept open when the queue chosen refuses jobs: the user
// reads the server's reason at once and may choose another destination.
class QueueCheckingPrintDialog : public QPrintDialog {
public:
    using QPrintDialog::QPrintDialog;

    // QDialog's accept and reject both end in done, so this one override sees every OK before the
    // dialog closes.
    void done(int result) override
    {
        // Only OK on a named queue asks for the queue's status; Cancel and printing to a file go
        // straight to the base class.
        if (result == QDialog::Accepted && !printsToFile(*printer()) && !printer()->printerName().isEmpty()) {
            const tstring queue = printer()->printerName().toStdWString();
            const QueueStatus status = PrinterSettings::readQueueStatus(queue);
            if (status.refusing) {
                Utils::UI::ErrorDialogRequest request(
                    status.describe(queue) + L"\n" + Utils::StringTable::load(IDS_CHOOSE_ANOTHER_PRINTER), IDS_ERROR,
                    Utils::UI::MessageIcon::Stop);
                request.addButton(IDS_OK);
                Utils::UI::MessageBoxService::run(request);
                // Without the call to the base class the dialog is not closed, and its exec goes
                // on running.
                return;
            }
        }
        QPrintDialog::done(result);
    }
};

// Must run before makePrinter: the margins and the metric flag have to be in their final unit when
// they are put on the printer, and readPageLayout uses the same flag on the way back.
void prepare(PrinterSettings& settings)
{
    settings.checkPrinter();
    settings.convertUnits(Utils::isMetricLocale(QLocale()));
}

} // namespace

PrintDlgResult doPageSetupDlg(PrinterSettings& settings, QWidget* owner)
{
    prepare(settings);
    auto printer = makePrinter(settings, settings.getOutputFile());
    QPageSetupDialog dialog(printer.get(), owner);
    if (dialog.exec() != QDialog::Accepted)
        return PRINTDLG_CANCELLED;
    // Only the paper, orientation and margins are taken over; anything else on the printer is
    // discarded with it.
    readPageLayout(settings, *printer);
    return PRINTDLG_PRINT;
}

PrintDlgResult doPrintDlg(PrinterSettings& settings, QWidget* owner, uint16_t numPages,
                          const std::filesystem::path& pdfFile)
{
    static const auto category = Logging::getCategory("PrinterSettings::doPrintDlg");
    SL_ASSERT(numPages > 0);
    prepare(settings);
    // Keeps the copies and collation but resets the range, so the pages chosen for an earlier
    // document are not applied to this one.
    settings.setPrintChoices(settings.getCopies(), settings.getCollate(), PrinterSettings::ALL_PAGES, 1, numPages);
    auto printer = makePrinter(settings, pdfFile);
    printer->setPrintRange(QPrinter::AllPages);
    printer->setFromTo(1, numPages);

    QueueCheckingPrintDialog dialog(printer.get(), owner);
    // While it is built, Qt's dialog selects the print server's default
    // queue on the printer (so Enter would print on paper) and proposes a
    // file of its own: the settings' destination and the job's file are put
    // back before it shows.
    if (auto* file = dialog.findChild<QLineEdit*>(QStringLiteral("filename")))
        file->setText(fileText(pdfFile));
    if (settings.isPdfDestination())
        applySettings(printer.get(), settings, pdfFile);
    // The upper limit is 10000 or the page count, whichever is larger: 20 pages give 10000, 12000
    // pages give 12000.
    dialog.setMinMax(1, std::max<int>(10000, numPages));
    dialog.setOption(QAbstractPrintDialog::PrintToFile, true);
    // Selection and current page are switched off because the code below can store only all pages
    // or a range of page numbers.
    dialog.setOption(QAbstractPrintDialog::PrintSelection, false);
    dialog.setOption(QAbstractPrintDialog::PrintCurrentPage, false);
    dialog.setOption(QAbstractPrintDialog::PrintPageRange, true);
    dialog.setOption(QAbstractPrintDialog::PrintCollateCopies, true);
    if (dialog.exec() != QDialog::Accepted)
        return PRINTDLG_CANCELLED;

    const bool toFile = printsToFile(*printer);
    if (toFile) {
        settings.setPdfDestination(Utils::pathFromText(printer->outputFileName().toStdWString()));
    } else {
        settings.setPrinter(printer->printerName().toStdWString());
        // The queue may have been deleted while the dialog was open. The settings then fall back
        // to their defaults and nothing more is read from the printer.
        if (!settings.readPhysicalPage()) {
            Logging::warn(category, L"The printer \"%s\" chosen in the print dialog is gone",
                          printer->printerName().toStdWString());
            settings.setDefaults();
            return PRINTDLG_FAILED;
        }
    }
    readPageLayout(settings, *printer);
    // Qt reports page 0 when no range is set, so a range without a first page counts as all pages.
    const bool range = printer->printRange() == QPrinter::PageRange && printer->fromPage() > 0;
    // Copies are held to 1..65535 to fit 16 bits. The last page is never below the first: 5 to 3
    // is stored as 5 to 5. Without a range the stored pages are 1 to numPages.
    settings.setPrintChoices(uint16_t(std::clamp(printer->copyCount(), 1, 0xffff)), printer->collateCopies(),
                             range ? PrinterSettings::PAGE_NUMBERS : PrinterSettings::ALL_PAGES,
                             uint16_t(range ? printer->fromPage() : 1),
                             uint16_t(range ? std::max(printer->fromPage(), printer->toPage()) : numPages));
    settings.setDuplex(std::clamp(int(printer->duplex()), 0, 3));
    settings.setColor(printer->colorMode() == QPrinter::Color);
    readCupsOptions(settings, *printer, !toFile);
    return PRINTDLG_PRINT;
}

} // namespace Print::PrinterDialogs
