// Prints to the chosen destination: a CUPS queue or a PDF file. The pages
// are painted into a PDF (a temporary file of ours, page by page as they
// come) under the "Printing" progress window; at the end the PDF file
// takes the chosen name, or the file is submitted to the queue as one job
// on a worker thread while the window stays responsive. A cancel (polled
// at every page start and end, and by the decoding of each photo) or a
// failure delivers nothing: no job, no file, and a file already under the
// chosen name stays as it was. A queue that refuses jobs when the run
// starts raises SystemException with the server's reason before any page
// is drawn; one that refuses the job at its end, with the server's text.
// One run at a time; user-interface thread only.
#pragma once

#include "Print/PrintController.h"
#include "Print/PrinterSettings.h"

#include <QImage>
#include <QTransform>

#include <atomic>
#include <memory>
#include <string>
#include <thread>

namespace Utils::UI {
class ProgressThread;
}

namespace Print {

class JobDevice;

class StandardPrintController : public PrintController {
public:
    StandardPrintController();
    ~StandardPrintController() override;

    void onStartPrint(PrintDocument& document, PageContext& context) override;
    void onEndPrint(PrintDocument& document, PageContext& context) override;
    QPainter* onStartPage(PrintDocument& document, PageContext& context) override;
    void onEndPage(PrintDocument& document, PageContext& context) override;
    void rewindPage(bool toFirstPage) override;
    void clipToMargins(QPainter& painter, PrintDocument& document, PageContext& context) override;
    void setTotalPages(int pages) override;
    bool isPreview() const override { return false; }
    bool isPageWanted(const PageContext& context, int n, bool lenient) const override;
    void pageUnitsToDevice(QPainter& painter, float point[2]) const override;
    Images::ProgressObserver* getProgressObserver() override;

    // After a run: the id the print server gave the job (0: no job was
    // sent, as for a PDF file), and the server's own words when it refused
    // the job (empty otherwise).
    int getJobId() const { return _jobId; }
    // The last run delivered its pages: the job was sent, or the PDF file
    // took its name.
    bool wasDelivered() const { return _delivered; }
    const std::string& getServerRefusal() const { return _serverRefusal; }
    // The queue's state when it refused the run: before any page was drawn,
    // or when the job was refused (refusing is false otherwise).
    const QueueStatus& getQueueStatus() const { return _queueStatus; }

private:
    class CancelObserver;

    // Asks the progress window; true once the user pressed Cancel.
    bool pollCancel();
    void submitToQueue(PrintDocument& document, PageContext& context);
    void release();
    void closePage();

    std::unique_ptr<JobDevice> _device;
    std::unique_ptr<QPainter> _painter;
    // Pages outside the range are drawn here and thrown away.
    QImage _discard;
    std::unique_ptr<QPainter> _discardPainter;
    // The painter of the page in progress (its state saved at the start).
    QPainter* _pagePainter = nullptr;
    QTransform _pageTransform;
    Utils::UI::ProgressThread* _prog = nullptr;
    std::unique_ptr<CancelObserver> _observer;
    std::atomic<bool> _cancelled{false};
    std::thread::id _uiThread;
    float _dpiX = 0;
    float _dpiY = 0;
    int _pagesPrinted = 0;
    int _totalPages = 0;
    int _curPage = 0;
    int _jobId = 0;
    bool _delivered = false;
    std::string _serverRefusal;
    QueueStatus _queueStatus;
    bool _pageOpen = false;
    bool _printingErrorOccurred = false;
};

} // namespace Print
