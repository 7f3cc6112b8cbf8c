/*
 * Paints the wanted pages into a temporary PDF, then renames it into place or submits it to a
 * queue. A run goes through onStartPrint, an onStartPage and onEndPage pair for each page, and
 * onEndPrint; the page counter kept between them decides, through isPageWanted, whether a page
 * goes to the PDF or to a throwaway image. Cancel is one flag that pollCancel sets and the page
 * steps copy into the context. onEndPrint leaves through release(), which deletes the job's device
 * and with it a file not kept, while the run's results stay readable until the next start.
 */
#include "Print/StandardPrintController.h"

#include "Platform/Printing/PrintServer.h"
#include "Print/PageContext.h"
#include "Print/PrintDocument.h"
#include "Print/PrinterSettings.h"
#include "Utils/Exceptions.h"
#include "Utils/FileUtils.h"
#include "Utils/Logging.h"
#include "Utils/ProgressObserver.h"
#include "Utils/ProgressThread.h"
#include "Utils/StringTable.h"
#include "Utils/WaitAnswering.h"

#include <QPainter>
#include <QPdfWriter>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>

namespace Print {

using Utils::Exceptions::SystemException;

namespace {

// The job's options: the paper, orientation, sides and colour, the
// driver's options chosen for this queue, this run's own (the pages typed
// into the dialog), and one copy: the print loop makes the copies.
Platform::Printing::JobOptions jobOptions(const PrinterSettings& settings)
{
    Platform::Printing::JobOptions options;
    options.emplace_back("media", PrinterSettings::pageSizeKey(settings.getPageSize()).toStdString());
    if (settings.isLandscape())
        options.emplace_back("orientation-requested", "4");
    // DUPLEX_AUTO has no case of its own and goes out as long-edge, like DUPLEX_LONG_SIDE.
    switch (settings.getDuplex()) {
    case PrinterSettings::DUPLEX_NONE:
        options.emplace_back("sides", "one-sided");
        break;
    case PrinterSettings::DUPLEX_SHORT_SIDE:
        options.emplace_back("sides", "two-sided-short-edge");
        break;
    default:
        options.emplace_back("sides", "two-sided-long-edge");
        break;
    }
    options.emplace_back("print-color-mode", settings.isColor() ? "color" : "monochrome");
    for (const auto& option : settings.getDriverOptions())
        options.push_back(option);
    for (const auto& option : settings.getRunOptions())
        options.push_back(option);
    options.emplace_back("copies", "1");
    return options;
}

} // namespace

// Asked while a photo decodes: on the window's thread it polls the progress
// window, elsewhere it reads what the last poll found.
class StandardPrintController::CancelObserver : public Images::ProgressObserver {
public:
    explicit CancelObserver(StandardPrintController& owner) : _owner(owner) {}
    // True lets the decoding go on, so the cancel state is inverted. Off the window's thread only
    // the atomic flag is read, because pollCancel touches the progress window.
    bool onProgress(int) override
    {
        if (std::this_thread::get_id() == _owner._uiThread)
            return !_owner.pollCancel();
        return !_owner._cancelled.load();
    }

private:
    StandardPrintController& _owner;
};

StandardPrintController::StandardPrintController() : _discard(1, 1, QImage::Format_RGB32)
{
    // The discarded pages measure text as the PDF does: the same resolution.
    const int dotsPerMetre = int(JobDevice::RESOLUTION / 0.0254 + 0.5);
    _discard.setDotsPerMeterX(dotsPerMetre);
    _discard.setDotsPerMeterY(dotsPerMetre);
}

StandardPrintController::~StandardPrintController() { release(); }

// The asserts require that the previous run was released. The results of that run are cleared here
// and not in release(), so callers can still read them after onEndPrint.
void StandardPrintController::onStartPrint(PrintDocument& document, PageContext& context)
{
    SL_ASSERT(_device == nullptr);
    SL_ASSERT(_painter == nullptr);
    SL_ASSERT(_prog == nullptr);
    SL_ASSERT(_printingErrorOccurred == false);
    SL_ASSERT(document.originAtMargins());
    _uiThread = std::this_thread::get_id();
    _cancelled = false;
    _pagesPrinted = 0;
    _totalPages = 0;
    _curPage = 0;
    _jobId = 0;
    _delivered = false;
    _serverRefusal.clear();
    _queueStatus = {};
    _pageOpen = false;

    // A queue that refuses jobs is said before a page is drawn, with the
    // server's reason: drawing every page first would only end in the same
    // refusal.
    const PrinterSettings& settings = *context.printerSettings;
    if (!settings.isPdfDestination()) {
        _queueStatus = settings.readQueueStatus();
        // Only a refusing queue ends the run here. A stopped one still accepts the job, which then
        // waits in the queue, so printing goes on.
        if (_queueStatus.refusing) {
            _serverRefusal = Utils::toUtf8(_queueStatus.message);
            throw SystemException(Utils::formatted(L"StandardPrintController::onStartPrint(): the printer \"%s\" "
                                                   L"is not accepting jobs: %s",
                                                   settings.getPrinterName(), _queueStatus.message),
                                  SystemException::E_FAIL_CODE);
        }
    }

    _device = settings.createDC(document.getDocumentName());
    _painter = std::make_unique<QPainter>();
    if (!_painter->begin(&_device->writer())) {
        // The path is copied first because release() deletes the device that owns it; the message
        // is built afterwards.
        const tstring path = Utils::pathToText(_device->path());
        release();
        throw SystemException(
            Utils::formatted(L"StandardPrintController::onStartPrint(): QPainter::begin(\"%s\") failed", path), EIO);
    }
    _dpiX = float(_device->writer().logicalDpiX());
    _dpiY = float(_device->writer().logicalDpiY());
    // The translation applies before the scale, so both the margins and the drawing are in
    // hundredths of an inch. At 1200 dpi the factor is 12: with a left margin of 50, x = 100 lands
    // on dot (100 + 50) * 12 = 1800.
    _pageTransform = QTransform::fromScale(_dpiX / 100, _dpiY / 100)
                         .translate(context.marginRect.x(), context.marginRect.y());

    _prog = Utils::UI::ProgressThread::begin();
    _prog->setCaption(422);
    _prog->showEstimatedTime(false);
    _prog->setProgressAndMax(0, _totalPages);
}

// The maximum never falls below the pages already delivered, so a low estimate cannot push the
// progress past its end.
void StandardPrintController::setTotalPages(int pages)
{
    _totalPages = pages;
    if (_prog)
        _prog->setProgressAndMax(_pagesPrinted, std::max(_pagesPrinted, pages));
}

// Returns a painter for an unwanted page too, so the caller draws it as usual and the page count
// stays right. With the range 2 to 3, page 1 goes to the throwaway image, page 2 takes the PDF
// page already open, and page 3 calls newPage().
QPainter* StandardPrintController::onStartPage(PrintDocument&, PageContext& context)
{
    SL_ASSERT(_device != nullptr && _painter != nullptr);
    ++_curPage;
    QPainter* painter = _painter.get();
    if (isPageWanted(context, _curPage, false)) {
        // The first delivered page is the one the painter opened.
        if (_pageOpen && !_device->writer().newPage()) {
            // With this flag set, a later onEndPrint delivers nothing, even though earlier pages
            // were painted.
            _printingErrorOccurred = true;
            throw SystemException(L"StandardPrintController::onStartPage(): QPdfWriter::newPage() failed", EIO);
        }
        _pageOpen = true;
        // Shows the count of delivered pages, not the document's page number: with the range 5 to
        // 7, page 5 is shown as 1.
        if (_prog)
            _prog->setLine(1, Utils::formatted(Utils::StringTable::get(425), _pagesPrinted + 1));
    } else {
        if (!_discardPainter)
            _discardPainter = std::make_unique<QPainter>(&_discard);
        painter = _discardPainter.get();
    }
    // Restores a previous page that was left without its onEndPage, so that saved painter states
    // do not pile up.
    closePage();
    painter->save();
    _pagePainter = painter;
    painter->setTransform(_pageTransform);
    painter->setClipping(false);
    painter->setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform |
                            QPainter::TextAntialiasing);
    // A cancel is only flagged in the context; the painter is still returned and valid for this
    // page.
    if (pollCancel())
        context.cancel = true;
    return painter;
}

void StandardPrintController::onEndPage(PrintDocument&, PageContext& context)
{
    SL_ASSERT(_device != nullptr);
    // Must see the same counter as onStartPage did, so rewindPage may be called only after the
    // page has ended.
    const bool wanted = isPageWanted(context, _curPage, false);
    closePage();
    if (wanted) {
        ++_pagesPrinted;
        _totalPages = std::max(_totalPages, _pagesPrinted);
        if (_prog)
            _prog->setProgressAndMax(_pagesPrinted, _totalPages);
    }
    if (pollCancel())
        context.cancel = true;
}

void StandardPrintController::onEndPrint(PrintDocument& document, PageContext& context)
{
    // Its destructor runs on return and on throw alike, after the exception's text was built from
    // the device's path.
    struct Release {
        StandardPrintController& controller;
        ~Release() { controller.release(); }
    } releaseOnExit{*this};

    closePage();
    if (_prog)
        _prog->setProgressAndMax(_totalPages, _totalPages);
    if (_discardPainter) {
        _discardPainter->end();
        _discardPainter.reset();
    }
    // Ending the painter is what completes the PDF document, so it must come before the file is
    // flushed and closed. If it fails, finish() is not called and the run ends in the exception
    // below.
    bool written = false;
    if (_painter && _painter->isActive())
        written = _painter->end();
    _painter.reset();
    // These cases deliver nothing, and release() removes the temporary file. No printed page is
    // one of them: the range 8 to 9 of a five-page document would otherwise give the single blank
    // page that the painter opened.
    if (!_device || context.cancel || context.failed || _printingErrorOccurred || _pagesPrinted == 0)
        return;
    const std::filesystem::path& path = _device->path();
    const PrinterSettings& settings = *context.printerSettings;
    // The user's PDF file goes to the disk before it takes its place; the
    // progress window is answered meanwhile, and a Cancel there leaves no
    // file. A job for a queue is read back by the submission: no need.
    const auto poll = [this] {
        // An exception from the progress window counts as no cancel here, so the write to disk
        // carries on.
        try {
            return pollCancel();
        } catch (...) {
            return false;
        }
    };
    const bool finished = written && _device->finish(settings.isPdfDestination(), poll);
    // Tested before the result of finish(), because a cancelled wait also returns false and must
    // not be reported as a write error.
    if (_cancelled) {
        context.cancel = true;
        return;
    }
    if (!finished) {
        const int code = errno ? errno : EIO;
        throw SystemException(
            Utils::formatted(L"StandardPrintController::onEndPrint().write(\"%s\") failed", Utils::pathToText(path)),
            uint32_t(code));
    }
    if (!settings.isPdfDestination()) {
        submitToQueue(document, context);
        return;
    }
    const std::filesystem::path& target = settings.getOutputFile();
    // The job was the program's own while written; the PDF is the user's.
    if (!Utils::giveNewFileMode(path)) {
        const int code = errno;
        throw SystemException(Utils::formatted(L"StandardPrintController::onEndPrint().chmod(\"%s\") failed",
                                               Utils::pathToText(path)),
                              uint32_t(code));
    }
    // The temporary file was made beside the target, so this stays within one folder and replaces
    // an existing file in a single step. Until it succeeds, the old file is untouched.
    if (std::rename(path.c_str(), target.c_str()) != 0) {
        // errno is saved at once, since building the message could change it.
        const int code = errno;
        throw SystemException(Utils::formatted(L"StandardPrintController::onEndPrint().rename(\"%s\", \"%s\") failed",
                                               Utils::pathToText(path), Utils::pathToText(target)),
                              uint32_t(code));
    }
    _device->keep();
    _delivered = true;
}

// Does not keep the file: once the submission has returned, the caller's release() removes it. The
// worker uses this function's locals by reference, so it must have ended before the function
// returns.
void StandardPrintController::submitToQueue(PrintDocument& document, PageContext& context)
{
    static const auto category = Logging::getCategory("StandardPrintController::onEndPrint");
    const PrinterSettings& settings = *context.printerSettings;
    const std::string queue = Utils::toUtf8(settings.getPrinterName());
    const std::string path = _device->path().string();
    const std::string title = Utils::toUtf8(document.getDocumentName());
    const Platform::Printing::JobOptions options = jobOptions(settings);

    // The file may be tens of megabytes: it goes on a worker while the
    // progress window stays responsive and its Cancel is heard (the worker
    // then stops, and is waited for).
    int jobId = 0;
    Platform::Printing::PrintingError error;
    // Written by the window's thread and read by the worker, hence atomic.
    std::atomic<bool> stop{false};
    const bool ok = Utils::runAnswering(
        [&] {
            return Platform::Printing::submitPdfFile(
                queue, path, title, options, [&stop] { return stop.load(); }, jobId, error);
        },
        [&] {
            // Starts as true so that an exception from the poll stops the submission instead of
            // leaving it without a way to cancel.
            bool cancel = true;
            try {
                cancel = pollCancel();
            } catch (...) {
            }
            if (cancel)
                stop = true;
        },
        std::chrono::milliseconds(50));
    // Success is tested before cancel: a Cancel pressed too late to stop the submission still
    // leaves a sent job, and the run counts as delivered.
    if (ok) {
        Logging::info(category, L"Job %d of \"%hs\" sent to \"%hs\"", jobId, title, queue);
        _jobId = jobId;
        _delivered = true;
        return;
    }
    if (error.cancelled) {
        context.cancel = true;
        return;
    }
    _serverRefusal = error.text;
    // The queue began to refuse jobs while the pages were drawn: its
    // reason says more than the refusal of the job.
    const QueueStatus status = settings.readQueueStatus();
    if (status.refusing)
        _queueStatus = status;
    throw SystemException(Utils::formatted(L"StandardPrintController::onEndPrint(): printing \"%hs\" on \"%hs\" failed: %hs",
                                           title, queue, error.text),
                          SystemException::E_FAIL_CODE);
}

// Undoes the save() made in onStartPage. Clearing the pointer makes a second call harmless, which
// release() and onEndPrint rely on.
void StandardPrintController::closePage()
{
    if (_pagePainter && _pagePainter->isActive())
        _pagePainter->restore();
    _pagePainter = nullptr;
}

// Can be called at any stage of a run, even twice. The painter ends before the device goes,
// because a QPainter must not outlive what it paints on.
void StandardPrintController::release()
{
    closePage();
    if (_discardPainter && _discardPainter->isActive())
        _discardPainter->end();
    _discardPainter.reset();
    if (_painter && _painter->isActive())
        _painter->end();
    _painter.reset();
    _device.reset();
    if (_prog) {
        // The member is cleared before end(), so from then on pollCancel and setTotalPages find no
        // window to use.
        Utils::UI::ProgressThread* prog = _prog;
        _prog = nullptr;
        prog->end();
    }
    // A pointer handed out by getProgressObserver is not valid after this.
    _observer.reset();
    _printingErrorOccurred = false;
}

// Moves only the page counter, so pages drawn again are tested against the range under the same
// numbers. The PDF and the count of delivered pages keep growing.
void StandardPrintController::rewindPage(bool toFirstPage)
{
    if (toFirstPage) {
        _curPage = 0;
        return;
    }
    SL_ASSERT(_curPage > 0);
    --_curPage;
}

void StandardPrintController::clipToMargins(QPainter& painter, PrintDocument& document, PageContext& context)
{
    SL_ASSERT(document.originAtMargins());
    // The rectangle starts at 0, 0 because the page transform already puts the origin at the
    // margin corner. It replaces a clip set earlier instead of narrowing it.
    painter.setClipRect(QRect(0, 0, context.marginRect.width(), context.marginRect.height()), Qt::ReplaceClip);
}

// Both ends of the range are included: 3 to 3 prints one page, and a first page above the last
// prints none. The last argument has no effect here.
bool StandardPrintController::isPageWanted(const PageContext& context, int n, bool) const
{
    int kind = PrinterSettings::ALL_PAGES;
    uint16_t first = 0;
    uint16_t last = 0;
    context.printerSettings->getPageRange(kind, first, last);
    if (kind != PrinterSettings::PAGE_NUMBERS)
        return true;
    return first <= n && n <= last;
}

// Scales only and adds no margin: at 1200 dpi, 50 hundredths of an inch become 600 dots. The
// resolution is known only once onStartPrint has run.
void StandardPrintController::pageUnitsToDevice(QPainter&, float point[2]) const
{
    point[0] = point[0] * _dpiX / 100;
    point[1] = point[1] * _dpiY / 100;
}

Images::ProgressObserver* StandardPrintController::getProgressObserver()
{
    if (!_observer)
        _observer = std::make_unique<CancelObserver>(*this);
    return _observer.get();
}

// Once set, the flag holds until the next onStartPrint, and the window is not asked again. Without
// a window the answer is the flag as it stands.
bool StandardPrintController::pollCancel()
{
    if (_cancelled)
        return true;
    if (_prog && _prog->isCancelled())
        _cancelled = true;
    return _cancelled;
}

} // namespace Print
