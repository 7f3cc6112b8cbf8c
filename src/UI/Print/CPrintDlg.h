// The print window: what to print (the chosen photos or the whole album),
// the layout (contact sheet, individual photos, printed album) with its
// settings and footer, the printer and page set-up, and a live preview of
// any page. Every change redraws the preview at once. Print runs Qt's print
// dialog and ends the window when the user chose to print; Apply keeps the
// options and the printer settings; Cancel keeps the stored options.
//
// Before any job the window says what will not print: a queue that refuses
// jobs (or is stopped) is named with the print server's reason under the
// printer, and photos with no file left or whose file gives no picture
// (damaged, or no picture at all) are listed under the preview, their
// places on the previewed pages drawn empty, crossed out, with their names;
// Print asks whether to print the other photos. Each photo's picture is
// tried once while the window is open; the window hears from the catalogue
// when one is found to fail (or comes back) and says so at once.
#pragma once

#include "Data/DataManager.h"
#include "Data/Image.h"
#include "Print/PhotosPrintDocument.h"
#include "Print/PreviewPrintController.h"
#include "Print/PrintOptions.h"

#include <QDialog>
#include <QImage>

#include <cstdint>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QStackedWidget;
class QToolButton;

namespace Print {

class PrinterSettings;

class CPrintDlg : public QDialog, private Data::DataManager::DataManagerObserver {
    Q_OBJECT
public:
    CPrintDlg(std::vector<Data::Image> images, int32_t sectionID, const PrintOptions& options,
              PrinterSettings& settings, QWidget* parent = nullptr);
    ~CPrintDlg() override;

    PhotosPrintDocument& getDocument() { return document; }
    const PrintOptions& getOptions() const { return options; }
    int getCurPage() const { return curPage; }
    int getPageCount() const { return pageCount; }
    const QImage& getPageBitmap() const { return pageBmp; }
    // The text of the page line ("Page 1 of 3", or the error when the page
    // cannot be laid out).
    QString getPageLine() const;
    // Redraws the preview (every option change does; the first page comes
    // once the window has shown).
    void refreshPreview();
    bool hasPreview() const { return previewed; }
    // The PDF file proposed for the job: "Album - Trip.pdf", "3 images.pdf".
    tstring getJobFileName() const;
    // What the window says under the preview of the photos that cannot be
    // printed (empty when there are none), and under the printer's name of
    // a queue that refuses jobs or is stopped (empty when it is ready).
    QString getUnprintableLine() const;
    QString getPrinterStatusLine() const;

private:
    class PreviewWidget;

    void buildControls();
    void loadControls();
    void saveControls();
    void enableControls();
    void optionChanged();
    void layoutChanged(int layout);
    void showPage(int page);
    void onPageSetup();
    void onApply();
    void onPrint();
    void setModified(bool modified);
    // Asks the print server about the chosen queue.
    void refreshPrinterStatus();
    void showUnprintablePhotos();
    // A photo's thumbnail was made, or found not to come.
    void onImageChanged(const Data::Image& image, const std::vector<Data::DataManager::ImgInstInfo>& placements,
                        ThumbnailState state, const QImage* thumbnail,
                        const std::vector<int32_t>* requestIDs) override;
    // Before the job: the photos that cannot be printed, and whether the
    // user prints the others.
    bool confirmUnprintablePhotos();

    std::vector<Data::Image> images;
    int32_t sectionID;
    PrintOptions options;
    PrinterSettings& settings;
    PhotosPrintDocument document;
    PreviewPrintController previewController;
    int curPage = 1;
    int pageCount = 0;
    QImage pageBmp;
    QString previewError;
    bool initialized = false;
    bool previewed = false;
    bool modified = false;

    QRadioButton* selectedPhotos = nullptr;
    QRadioButton* entireAlbum = nullptr;
    QRadioButton* layouts[3] = {};
    QStackedWidget* settingsPages = nullptr;
    QSpinBox* photosPerRow = nullptr;
    QCheckBox* sheetTitles = nullptr;
    QCheckBox* sheetDescription = nullptr;
    QCheckBox* sheetDate = nullptr;
    QCheckBox* sheetFilename = nullptr;
    QComboBox* photoSizes = nullptr;
    QCheckBox* cropToFit = nullptr;
    QSpinBox* copiesPerPhoto = nullptr;
    QCheckBox* albumTitles = nullptr;
    QCheckBox* albumNotes = nullptr;
    QCheckBox* albumDescription = nullptr;
    QCheckBox* albumDate = nullptr;
    QCheckBox* albumFilename = nullptr;
    QCheckBox* albumPhotoNotes = nullptr;
    QCheckBox* footerPageNumbers = nullptr;
    QCheckBox* footerDate = nullptr;
    PreviewWidget* preview = nullptr;
    QToolButton* previousPage = nullptr;
    QToolButton* nextPage = nullptr;
    QLabel* pageLine = nullptr;
    QLabel* unprintableLine = nullptr;
    QLabel* printerStatus = nullptr;
    QLabel* printerName = nullptr;
    QLabel* paperSize = nullptr;
    QLabel* orientation = nullptr;
    QPushButton* pageSetup = nullptr;
    QPushButton* printButton = nullptr;
    QPushButton* applyButton = nullptr;
};

} // namespace Print
