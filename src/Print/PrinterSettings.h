// The program's one printer selection: a CUPS queue or the PDF destination
// (print to a file), the paper and its orientation, the page set-up (units,
// paper size and margins as the page-setup dialog gave them), duplex, colour
// and the driver's own job options, kept in the preferences section "Print",
// child "Printer Settings". It also carries the last print dialog's choices
// (copies, collation, page range, the PDF file) for the run that follows.
//
// Loading at start-up reads the preferences only: whether the stored queue
// still exists is asked of the print server the first time the settings are
// used (checkPrinter), so that a slow or dead server never delays the
// program's start. Every server call is bounded (Platform::Printing). The
// PDF destination is always available: with no queue, or no server, the
// defaults take it. User-interface thread only.
#pragma once

#include "Utils/Utils.h"

#include <QMargins>
#include <QPageSize>
#include <QPoint>
#include <QSize>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class QFile;
class QPdfWriter;

namespace Print {

// The result of the page-setup and print dialogs.
enum PrintDlgResult {
    PRINTDLG_PRINT = 0,     // print (or OK)
    PRINTDLG_APPLY = 1,     // the settings were taken, nothing to print now
    PRINTDLG_CANCELLED = 2, // nothing changed
    PRINTDLG_FAILED = 3,    // the dialog failed; the settings are the defaults
};

// The paint device of one print job: a PDF written page by page into a
// temporary file of ours (mode 0600). Deleting it closes the file and
// removes it unless it was kept (taken into place or handed to the server).
class JobDevice {
public:
    JobDevice(std::filesystem::path path, int fd, const QPageSize& pageSize, bool landscape,
              const tstring& title);
    ~JobDevice();
    JobDevice(const JobDevice&) = delete;
    JobDevice& operator=(const JobDevice&) = delete;

    QPdfWriter& writer() { return *_writer; }
    const std::filesystem::path& path() const { return _path; }
    // Flushes the file and, when `durable`, to the disk, then closes it;
    // false (errno set) when anything written to it was lost. While the disk
    // is written (on another thread), `poll` is called every 50 ms; its true
    // stops the wait (false, ECANCELED).
    bool finish(bool durable, const std::function<bool()>& poll = {});
    // The file is no longer ours to remove.
    void keep() { _keep = true; }

    static constexpr int RESOLUTION = 1200;

private:
    std::filesystem::path _path;
    std::unique_ptr<QFile> _file;
    std::unique_ptr<QPdfWriter> _writer;
    bool _keep = false;
};

// What the print server says of a queue now: whether it takes jobs, and
// why not (its state message, as `lpstat -t` shows it).
struct QueueStatus {
    bool refusing = false; // it does not accept jobs
    bool stopped = false;  // it accepts them, but they wait in the queue
    tstring message;       // the server's reason, e.g. "Paper tray removed"; may be empty

    bool isReady() const { return !refusing && !stopped; }
    // The user's words for the queue of that name: empty when ready.
    tstring describe(const tstring& queueName) const;
};

class PrinterSettings {
public:
    enum PageRangeKind { ALL_PAGES = 0, PAGE_NUMBERS = 1 };
    // As QPrinter::DuplexMode.
    enum Duplex { DUPLEX_NONE = 0, DUPLEX_AUTO = 1, DUPLEX_LONG_SIDE = 2, DUPLEX_SHORT_SIDE = 3 };
    using JobOptions = std::vector<std::pair<std::string, std::string>>;

    PrinterSettings();
    ~PrinterSettings();

    // Reads the preferences; contacts no server. Unusable stored values
    // leave the settings to be reset by checkPrinter.
    void load();
    void save() const;
    // The first use's check, done once after load: the stored queue must
    // still exist and its media must read, else the defaults are taken,
    // silently. Afterwards the settings are valid.
    void checkPrinter();
    bool isPrinterChecked() const { return _checked; }
    // The default printer: the server's default queue, else its first,
    // else the PDF destination; its default paper (A4 or Letter by the
    // locale for the PDF destination or a queue that names none) and its
    // printable margins, raised to at least 2.5 mm or 0.1 inch.
    void setDefaults();

    // The settings name a queue or the PDF destination.
    bool isValid() const { return _valid; }
    bool isPdfDestination() const;
    // The queue's name; empty for the PDF destination.
    const tstring& getPrinterName() const;
    // The queue's name, or "Print to File (PDF)".
    tstring getDeviceName() const;
    bool isLandscape() const;
    QPageSize getPageSize() const;
    uint16_t getCopies() const;
    bool getCollate() const;
    void getPageRange(int& kind, uint16_t& firstPage, uint16_t& lastPage) const;
    // The paper's name and size, in portrait order.
    tstring getPaperDescription() const;
    // The paper in the page's orientation, in hundredths of an inch.
    QSize getPaperSize() const;
    // The queue's printable margins, left and top, in the page's
    // orientation, in hundredths of an inch; 0 for the PDF destination.
    QPoint getPhysicalOffset() const;
    // Left, top, right and bottom in hundredths of an inch.
    QMargins getMargins() const;
    bool isMetric() const;
    // As the page-setup dialog gave them: hundredths of a millimetre when
    // metric, else thousandths of an inch.
    QSize getPageSetupPaperSize() const;
    QMargins getPageSetupMargins() const;
    int getDuplex() const;
    bool isColor() const;
    // The options the user chose in the print dialog's driver properties:
    // stored, and used only with the queue they were chosen for.
    const JobOptions& getDriverOptions() const;
    // Options of the next job only (the pages typed into the dialog).
    const JobOptions& getRunOptions() const;
    // The PDF destination's file for the next run (not stored).
    const std::filesystem::path& getOutputFile() const;

    // The job's paint device, sized to the paper in its orientation at
    // JobDevice::RESOLUTION: for a queue in the program's temporary folder,
    // for the PDF destination beside its file. Throws SystemException when
    // the file cannot be made.
    std::unique_ptr<JobDevice> createDC(const tstring& title) const;

    // Changes from the dialogs. A new printer forgets the driver options.
    void setPrinter(const tstring& queueName);
    void setPdfDestination(const std::filesystem::path& outputFile);
    // The page set-up in the given units (hundredths of a millimetre or
    // thousandths of an inch).
    void setPageSetup(const QPageSize& pageSize, bool landscape, bool metric, const QMargins& margins);
    // The stored margins and paper size in other units.
    void convertUnits(bool metric);
    void setPrintChoices(uint16_t copies, bool collate, int rangeKind, uint16_t firstPage,
                         uint16_t lastPage);
    void setDuplex(int duplex);
    void setColor(bool color);
    void setDriverOptions(JobOptions options);
    void setRunOptions(JobOptions options);
    // Reads the queue's printable margins; false when the queue cannot be
    // read (gone, or no server).
    bool readPhysicalPage();
    // Asks the print server whether the settings' queue takes jobs now.
    // Ready for the PDF destination, and for a queue that cannot be asked
    // (gone, or no server: the job's submission then says why).
    QueueStatus readQueueStatus() const;
    static QueueStatus readQueueStatus(const tstring& queueName);

    // "Page Size" as stored: QPageSize::key(), or "Custom.<w>x<h>mm".
    static QString pageSizeKey(const QPageSize& size);
    static QPageSize pageSizeFromKey(const QString& key);
    // The size of the paper the locale uses: A4, or Letter where the
    // locale does not measure in metric units.
    static QPageSize localePaper();

private:
    void resetRunChoices();
    // Margins (and the page-setup paper size) floored at 2.5 mm or 0.1
    // inch and at the queue's printable margins.
    void applyMarginFloors();

    bool _valid = false;
    bool _checked = false;
    tstring _printerName;
    std::filesystem::path _outputFile;
    QPageSize _pageSize;
    bool _landscape = false;
    // The queue's printable margins in hundredths of a millimetre, portrait.
    QMargins _printableMargins;
    bool _metric = true;
    QSize _pageSetupPaperSize;
    QMargins _margins;
    int _duplex = DUPLEX_NONE;
    bool _color = true;
    JobOptions _driverOptions;
    JobOptions _runOptions;
    uint16_t _copies = 1;
    bool _collate = false;
    int _pageRange = ALL_PAGES;
    uint16_t _firstPage = 0;
    uint16_t _lastPage = 0;
};

// The program's printer settings, loaded at start-up.
extern PrinterSettings thePrinterSettings;

} // namespace Print
