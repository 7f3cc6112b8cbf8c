#include "UI/Print/PrintServices.h"

#include "Data/DataManager.h"
#include "Platform/Printing/PrintServer.h"
#include "Print/PrinterSettings.h"
#include "Print/StandardPrintController.h"
#include "UI/Print/CPrintDlg.h"
#include "UI/Utils/CErrorDialog.h"
#include "Utils/Exceptions.h"
#include "Utils/Logging.h"
#include "Utils/StringTable.h"
#include "WebAlbums/PublishingServices.h"

#include <QApplication>
#include <QCursor>

#include <memory>

namespace Print {

namespace {

// The Print command of the album page, the shoebox, the search results and
// image mode.
class ImagePrinterService : public WebAlbums::ImagePrinter {
public:
    void showDialogAndPrint(const std::vector<int32_t>& imageIDs, int32_t sectionID, QWidget* parent) override
    {
        static const auto category = Logging::getCategory("showDialogAndPrint");
        std::vector<Data::Image> images;
        for (int32_t imageID : imageIDs) {
            Data::Image image;
            if (Data::theDataManager.getImage(imageID, image))
                images.push_back(std::move(image));
        }
        if (images.empty() && sectionID == Data::INVALID_ID)
            return;
        // The first use asks the print server whether the stored printer
        // is still there, within its bounded wait.
        QApplication::setOverrideCursor(Qt::WaitCursor);
        thePrinterSettings.checkPrinter();
        QApplication::restoreOverrideCursor();

        PrintOptions options;
        options.load();
        CPrintDlg dialog(std::move(images), sectionID, options, thePrinterSettings, parent);
        if (dialog.exec() != QDialog::Accepted)
            return;
        StandardPrintController controller;
        PhotosPrintDocument& document = dialog.getDocument();
        document.setPrintController(&controller);
        document.setPrinterSettings(&thePrinterSettings);
        try {
            document.print();
        } catch (const Utils::Exceptions::ActivityException& e) {
            // Cancelled, or stopped after an error the user was shown.
            if (e.getReason() != Utils::Exceptions::REASON_USER_CANCELLED)
                Logging::logException(category, e, L"Printing failed");
        } catch (const Utils::Exceptions::SLException& e) {
            Logging::logException(category, e, L"Printing failed");
            Utils::UI::CErrorDialog error(Utils::StringTable::load(421), 189, Utils::UI::MessageIcon::Stop, parent);
            error.addButton(191);
            error.DoModal();
        }
    }
};

ImagePrinterService& theImagePrinter()
{
    static ImagePrinterService printer;
    return printer;
}

} // namespace

void installPrintServices(bool install)
{
    if (install)
        thePrinterSettings.load();
    WebAlbums::PublishingServices::registerImagePrinter(install ? &theImagePrinter() : nullptr);
    // A job cancelled late in its submission is cancelled on the print
    // server after the run returned: the shut-down waits for that, bounded.
    if (!install)
        Platform::Printing::finishJobCancels(std::chrono::seconds(2));
}

} // namespace Print
