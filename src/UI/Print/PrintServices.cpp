/*
 * Carries the Print command from a list of photo ids to a finished job. installPrintServices
 * registers one service object; its showDialogAndPrint collects the photos, runs the print window
 * and, when that is accepted, hands the window's document to printDocument. The document is a
 * member of the dialog, so the job has to run while the dialog still exists. A finished job is
 * reported in the status bar, failures and left-out photos in a message box. The printer settings
 * are one shared object that the window edits in place.
 */
#include "UI/Print/PrintServices.h"

#include "Data/DataManager.h"
#include "Platform/Printing/PrintServer.h"
#include "Print/PrinterSettings.h"
#include "Print/StandardPrintController.h"
#include "UI/Print/CPrintDlg.h"
#include "Utils/Exceptions.h"
#include "Utils/FileUtils.h"
#include "Utils/MessageBoxService.h"
#include "Utils/Logging.h"
#include "Utils/StringTable.h"
#include "WebAlbums/PublishingServices.h"

#include <QApplication>
#include <QCursor>
#include <QMainWindow>
#include <QStatusBar>

#include <memory>

namespace Print {

namespace {

constexpr uint32_t IDS_ERROR = 189;
constexpr uint32_t IDS_WARNING = 190;
constexpr uint32_t IDS_OK = 191;
constexpr uint32_t IDS_PRINTING_FAILED = 421;
constexpr uint32_t IDS_PHOTOS_LEFT_OUT = 13200;
constexpr uint32_t IDS_JOB_SENT = 13201;
constexpr uint32_t IDS_JOB_REFUSED = 13202;
constexpr uint32_t IDS_PDF_WRITTEN = 13203;
// How long the status bar shows what became of a print.
constexpr int STATUS_MESSAGE_MS = 15000;

void showMessage(const tstring& text, uint32_t captionId, Utils::UI::MessageIcon icon)
{
    Utils::UI::ErrorDialogRequest request(text, captionId, icon);
    request.addButton(IDS_OK);
    Utils::UI::MessageBoxService::run(request);
}

void showInStatusBar(QWidget* parent, const tstring& text)
{
    // Without a parent the active window is used. If the top-level window is not a main window,
    // there is no status bar to write to and the text is dropped.
    QWidget* top = parent ? parent->window() : QApplication::activeWindow();
    if (auto* window = qobject_cast<QMainWindow*>(top))
        window->statusBar()->showMessage(QString::fromStdWString(text), STATUS_MESSAGE_MS);
}

// The Print command of the album page, the shoebox, the search results and
// image mode.
class ImagePrinterService : public WebAlbums::ImagePrinter {
public:
    void showDialogAndPrint(const std::vector<int32_t>& imageIDs, int32_t sectionID, QWidget* parent) override
    {
        std::vector<Data::Image> images;
        for (int32_t imageID : imageIDs) {
            Data::Image image;
            // Ids the catalogue cannot find are skipped. If none is left, the album is printed,
            // and without an album the command ends below, because CPrintDlg needs one or the
            // other.
            if (Data::theDataManager.getImage(imageID, image))
                images.push_back(std::move(image));
        }
        if (images.empty() && sectionID == Data::INVALID_ID)
            return;
        // The first use asks the print server whether the stored printer
        // is still there, within its bounded wait.
        QApplication::setOverrideCursor(Qt::WaitCursor);
        thePrinterSettings.checkPrinter();
        // Qt keeps override cursors on a stack, so each one set must be taken off again; here that
        // happens before the window opens.
        QApplication::restoreOverrideCursor();

        PrintOptions options;
        options.load();
        CPrintDlg dialog(std::move(images), sectionID, options, thePrinterSettings, parent);
        if (dialog.exec() != QDialog::Accepted)
            return;
        printDocument(dialog.getDocument(), thePrinterSettings, parent);
    }
};

ImagePrinterService& theImagePrinter()
{
    static ImagePrinterService printer;
    return printer;
}

} // namespace

void printDocument(PhotosPrintDocument& document, PrinterSettings& settings, QWidget* parent)
{
    static const auto category = Logging::getCategory("showDialogAndPrint");
    StandardPrintController controller;
    // The document still holds the window's preview controller, and without this change the run
    // would draw another preview instead of a job.
    document.setPrintController(&controller);
    document.setPrinterSettings(&settings);
    try {
        document.print();
    } catch (const Utils::Exceptions::ActivityException& e) {
        // Cancelled, or stopped by the user's Abort after an error shown.
        if (e.getReason() != Utils::Exceptions::REASON_USER_CANCELLED)
            Logging::logException(category, e, L"Printing failed");
        return;
    } catch (const Utils::Exceptions::SLException& e) {
        Logging::logException(category, e, L"Printing failed");
        tstring text = Utils::StringTable::load(IDS_PRINTING_FAILED);
        // At most one reason is added to the general text: a queue known to refuse jobs comes
        // first, then the server's own words about this job.
        if (controller.getQueueStatus().refusing)
            text += L"\n" + controller.getQueueStatus().describe(settings.getDeviceName());
        else if (!controller.getServerRefusal().empty())
            text += L"\n" + Utils::formatted(Utils::StringTable::get(IDS_JOB_REFUSED), settings.getDeviceName(),
                                              Utils::fromUtf8(controller.getServerRefusal()));
        showMessage(text, IDS_ERROR, Utils::UI::MessageIcon::Stop);
        return;
    }
    // A job id above 0 means a print server took the job. Delivery without an id is reported as a
    // written PDF, and with neither nothing is shown.
    if (controller.getJobId() > 0)
        showInStatusBar(parent, Utils::formatted(Utils::StringTable::get(IDS_JOB_SENT), settings.getDeviceName(),
                                                 controller.getJobId()));
    else if (controller.wasDelivered())
        showInStatusBar(parent, Utils::formatted(Utils::StringTable::get(IDS_PDF_WRITTEN),
                                                 Utils::pathToText(settings.getOutputFile())));
    // The photos left out, with those whose copies on discs are damaged.
    const tstring copies = document.getFailedCopies().describe(Data::FailedCopies::STR_NO_INTACT_COPY,
                                                               Data::FailedCopies::STR_NO_INTACT_COPIES,
                                                               Data::FailedCopies::MAX_PHOTOS_NAMED);
    if (controller.wasDelivered() && (document.getLeftOutPhotos() > 0 || !copies.empty())) {
        tstring text = document.getLeftOutPhotos() > 0
                           ? Utils::formatted(Utils::StringTable::get(IDS_PHOTOS_LEFT_OUT), document.getLeftOutPhotos())
                           : tstring();
        text += copies;
        // With no count in front, the text is the list of copies alone, and a line break at its
        // start would leave a blank first line in the message.
        if (!text.empty() && text.front() == L'\n')
            text.erase(0, 1);
        showMessage(text, IDS_WARNING, Utils::UI::MessageIcon::Exclamation);
    }
}

void installPrintServices(bool install)
{
    if (install)
        thePrinterSettings.load();
    // Clearing the registration at shut-down comes before the wait for cancelled jobs, so no new
    // print can be started through it meanwhile.
    WebAlbums::PublishingServices::registerImagePrinter(install ? &theImagePrinter() : nullptr);
    // A job cancelled late in its submission is cancelled on the print
    // server after the run returned: the shut-down waits for that, bounded.
    if (!install)
        Platform::Printing::finishJobCancels(std::chrono::seconds(2));
}

} // namespace Print
