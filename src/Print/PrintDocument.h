// A printable document and the print loop. A subclass draws its pages one
// after another; the loop repeats pages or the whole document for copies,
// keeps to the chosen page range through the controller, and counts the
// pages. Geometry is in page units (hundredths of an inch) from the
// margins' corner: originAtMargins always holds.
//
// A run: beginPrint (which may cancel), the controller's onStartPrint,
// pages, then onEndPrint and endPrint whatever happened. A failure is
// logged and passed on after that clean-up; a cancel (the context's
// `cancel`) ends the run quietly. User-interface thread only.
#pragma once

#include "Utils/Utils.h"

namespace Print {

class PrintController;
class PrinterSettings;
struct PageContext;

class PrintDocument {
public:
    virtual ~PrintDocument();

    // None of these while a run is going on (assertion check "!printing").
    void setDocumentName(const tstring& name);
    void setPrinterSettings(const PrinterSettings* settings);
    void setPrintController(PrintController* controller);

    const tstring& getDocumentName() const { return _documentName; }
    PrintController* getPrintController() const { return _printController; }
    // The pages of the last run (its first copy); 1 before any run. The
    // next run sizes its progress by it.
    int getPageCount() const { return _pageCount; }
    bool isPrinting() const { return _printing; }
    bool originAtMargins() const { return true; }

    // Runs the print loop; passes on any exception after cleaning up.
    void print();

protected:
    // Prepares a run; setting `cancel` ends it at once.
    virtual void beginPrint(bool& cancel) = 0;
    // Releases what the run holds; called after every run that began.
    virtual void endPrint() = 0;
    // Draws the next page into the context's painter and sets `morePages`
    // when another follows.
    virtual void printPage(PageContext& context) = 0;
    // true: the next printPage draws the first page again; false: the page
    // just drawn.
    virtual void rewindPage(bool toFirstPage) = 0;

private:
    void runPages(PageContext& context, int& counted);

    tstring _documentName;
    const PrinterSettings* _printerSettings = nullptr;
    PrintController* _printController = nullptr;
    bool _printing = false;
    int _pageCount = 1;
};

} // namespace Print
