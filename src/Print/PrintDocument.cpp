/*
 * Drives a document through its controller: beginPrint, the page loop in runPages, the
 * controller's onEndPrint, then endPrint. Settings and controller must be set before print, and
 * the setters assert that no run is going on. The page count of one run serves as the expected
 * total of the next, so a preview run can supply the printer's total. A failure in the page loop
 * is held back until both end calls were made, then rethrown.
 */
#include "Print/PrintDocument.h"

#include "Print/PageContext.h"
#include "Print/PrintController.h"
#include "Print/PrinterSettings.h"
#include "Utils/Exceptions.h"
#include "Utils/Logging.h"

#include <algorithm>
#include <exception>

namespace Print {

namespace {

const Logging::Category& printCategory()
{
    static const auto category = Logging::getCategory("PrintDocument:print");
    return category;
}

// Every failure but the user's own cancel is worth a log line.
void logFailure(std::exception_ptr failure)
{
    // Rethrowing recovers the stored exception's type; the first matching handler wins, so the
    // test for a cancel stands before the general ones.
    try {
        std::rethrow_exception(failure);
    } catch (const Utils::Exceptions::ActivityException& e) {
        if (e.getReason() != Utils::Exceptions::REASON_USER_CANCELLED)
            Logging::logException(printCategory(), e, L"Printing failed");
    } catch (const Utils::Exceptions::SLException& e) {
        Logging::logException(printCategory(), e, L"Printing failed");
    } catch (const std::exception& e) {
        Logging::error(printCategory(), L"Printing failed: %hs", e.what());
    } catch (...) {
        Logging::error(printCategory(), L"Printing failed");
    }
}

// The pages a range asks for, limited to the previous run's count.
int expectedPagesOfRange(uint16_t first, uint16_t last, int pageCount)
{
    // Pages 3 to 5 of 10 give 3; pages 8 to 12 of 5 are both lowered to 5 and give 1. The result
    // is at least 1, even when no earlier run counted a page.
    const uint16_t count = uint16_t(pageCount);
    uint16_t from = std::min(first, count);
    if (first == 0 || count == 0)
        from = 1;
    const uint16_t to = std::max(std::min(last, count), from);
    return to - from + 1;
}

} // namespace

PrintDocument::~PrintDocument() = default;

void PrintDocument::setDocumentName(const tstring& name)
{
    SL_ASSERT(!_printing);
    _documentName = name;
}

void PrintDocument::setPrinterSettings(const PrinterSettings* settings)
{
    SL_ASSERT(!_printing);
    _printerSettings = settings;
}

void PrintDocument::setPrintController(PrintController* controller)
{
    SL_ASSERT(!_printing);
    _printController = controller;
}

void PrintDocument::print()
{
    SL_ASSERT(!_printing);
    SL_ASSERT(_printerSettings != nullptr && _printController != nullptr);
    int counted = 0;
    bool cancel = false;
    _printing = true;
    try {
        // When beginPrint throws, endPrint is not called, so an override has to undo its own
        // partial work first. After a cancel endPrint is called, but the controller is not.
        beginPrint(cancel);
    } catch (...) {
        logFailure(std::current_exception());
        _pageCount = 0;
        _printing = false;
        throw;
    }
    if (cancel) {
        endPrint();
        _pageCount = counted;
        _printing = false;
        return;
    }

    PageContext context;
    context.printerSettings = _printerSettings;
    const QSize paper = _printerSettings->getPaperSize();
    const QMargins margins = _printerSettings->getMargins();
    context.marginRect = QRect(margins.left(), margins.top(), paper.width() - margins.left() - margins.right(),
                               paper.height() - margins.top() - margins.bottom());

    std::exception_ptr failure;
    try {
        // Pages finished before a failure still count, as counted is passed by reference. The
        // failed flag is set before onEndPrint, so the controller can tell that the run broke off.
        runPages(context, counted);
    } catch (...) {
        failure = std::current_exception();
        logFailure(failure);
        context.failed = true;
    }
    try {
        _printController->onEndPrint(*this, context);
    } catch (...) {
        // A failure of the run itself is the one to report.
        if (!failure) {
            failure = std::current_exception();
            logFailure(failure);
        }
    }
    try {
        endPrint();
    } catch (...) {
        if (!failure)
            failure = std::current_exception();
    }
    // Reset before the rethrow, so that the document can be printed again after a failure.
    _pageCount = counted;
    _printing = false;
    if (failure)
        std::rethrow_exception(failure);
}

void PrintDocument::runPages(PageContext& context, int& counted)
{
    PrintController& controller = *_printController;
    int collatedCopies = 1;
    int repeats = 1;
    int expectedPages = _pageCount;
    if (!controller.isPreview()) {
        const int copies = std::max<int>(1, _printerSettings->getCopies());
        // Three copies of two pages come out as 1 2 1 2 1 2 when collated, else as 1 1 1 2 2 2.
        // The other factor stays 1, so the total below is 6 either way.
        if (_printerSettings->getCollate())
            collatedCopies = copies;
        else
            repeats = copies;
        int kind = PrinterSettings::ALL_PAGES;
        uint16_t first = 0;
        uint16_t last = 0;
        _printerSettings->getPageRange(kind, first, last);
        if (kind == PrinterSettings::PAGE_NUMBERS)
            expectedPages = expectedPagesOfRange(first, last, _pageCount);
    }
    controller.onStartPrint(*this, context);
    controller.setTotalPages(repeats * collatedCopies * expectedPages);
    for (int copy = 0; copy < collatedCopies; ++copy) {
        if (copy > 0) {
            controller.rewindPage(true);
            rewindPage(true);
        }
        do {
            for (int repeat = 0; repeat < repeats; ++repeat) {
                if (repeat > 0) {
                    controller.rewindPage(false);
                    rewindPage(false);
                }
                context.graphics = controller.onStartPage(*this, context);
                if (context.cancel)
                    return;
                // Cleared before each page, so printPage must set it again whenever another page
                // follows.
                context.morePages = false;
                printPage(context);
                if (context.cancel)
                    return;
                controller.onEndPage(*this, context);
                if (context.cancel)
                    return;
                // Copies and repeats are left out, so the count is the document's pages, not the
                // sheets.
                if (copy == 0 && repeat == 0)
                    ++counted;
            }
        } while (context.morePages);
    }
}

} // namespace Print
