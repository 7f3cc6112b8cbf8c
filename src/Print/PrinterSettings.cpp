/*
 * Keeps the chosen printer or PDF destination with its paper, margins and job options, stores them
 * in the preferences, and creates the PDF file a job is drawn into. load reads the stored values
 * and checkPrinter then confirms the queue, falling back to setDefaults; many getters assert that
 * a valid state has been reached. An empty printer name means output to a PDF file. Page setup
 * values are in hundredths of a millimetre or thousandths of an inch, as _metric says; printable
 * margins are in hundredths of a millimetre for the upright paper. Paper size, margins and offset
 * are handed out in hundredths of an inch.
 */
#include "Print/PrinterSettings.h"

#include "Platform/Printing/PrintServer.h"
#include "Print/PaperNames.h"
#include "Utils/DateTime.h"
#include "Utils/Exceptions.h"
#include "Utils/FileUtils.h"
#include "Utils/Folders.h"
#include "Utils/Logging.h"
#include "Utils/Preferences.h"
#include "Utils/StringTable.h"

#include <QFile>
#include <QLocale>
#include <QPageLayout>
#include <QPdfWriter>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace Print {

PrinterSettings thePrinterSettings;

namespace {

const wchar_t* const NODE = L"/Print/Printer Settings";

// The BECAUSE texts are formatted with the queue's name and its message, the others with the name
// alone.
constexpr uint32_t IDS_QUEUE_REFUSES_BECAUSE = 13580;
constexpr uint32_t IDS_QUEUE_REFUSES = 13581;
constexpr uint32_t IDS_QUEUE_STOPPED_BECAUSE = 13582;
constexpr uint32_t IDS_QUEUE_STOPPED = 13583;

// Non-negative integers separated by commas, as "%d,%d" reads them:
// blanks before each number and a sign allowed, text after the last
// ignored.
bool parseCounts(const tstring& text, int* values, int count)
{
    // On failure the numbers read so far stay in the array, so a caller must not use it then. With
    // a count of 2, "21000, 29700" is read and "21000" alone is refused for want of a comma.
    const std::string narrow = Utils::toUtf8(text);
    const char* p = narrow.data();
    const char* const last = p + narrow.size();
    for (int i = 0; i < count; ++i) {
        if (i > 0) {
            if (p == last || *p != ',')
                return false;
            ++p;
        }
        while (p != last && (*p == ' ' || *p == '\t'))
            ++p;
        if (p != last && *p == '+')
            ++p;
        const auto [end, error] = std::from_chars(p, last, values[i]);
        if (error != std::errc() || values[i] < 0)
            return false;
        p = end;
    }
    return true;
}

PrinterSettings::JobOptions parseOptions(const tstring& text)
{
    PrinterSettings::JobOptions options;
    std::vector<tstring> lines;
    Utils::splitString(text, L'\n', lines);
    for (const tstring& line : lines) {
        // The first equals sign divides the line, so a value may hold more of them: "a=b=c" gives
        // the name "a" and the value "b=c". Lines without one, or with nothing before it, are
        // skipped.
        const size_t equals = line.find(L'=');
        if (equals == 0 || equals == tstring::npos)
            continue;
        options.emplace_back(Utils::toUtf8(line.substr(0, equals)), Utils::toUtf8(line.substr(equals + 1)));
    }
    return options;
}

tstring formatOptions(const PrinterSettings::JobOptions& options)
{
    tstring text;
    for (const auto& [name, value] : options) {
        // Pairs that parseOptions could not read back are left out: an equals sign in the name, or
        // a line break in either part, would move the boundaries.
        if (name.empty() || name.find_first_of("=\n") != std::string::npos ||
            value.find('\n') != std::string::npos)
            continue;
        text += Utils::fromUtf8(name) + L"=" + Utils::fromUtf8(value) + L"\n";
    }
    return text;
}

// For A4, 210 mm gives 826.8, rounded to 827, and 297 mm gives 1169.
int hundredthsOfInch(double millimetres) { return int(std::lround(millimetres * 100 / 25.4)); }

// The paper in portrait order, in millimetres.
QSizeF portraitMillimetres(const QPageSize& size)
{
    QSizeF mm = size.size(QPageSize::Millimeter);
    if (mm.width() > mm.height())
        mm.transpose();
    return mm;
}

// The paper in portrait order, in hundredths of an inch; exact for sizes
// defined in inches.
QSize portraitHundredthsOfInch(const QPageSize& size)
{
    QSize result;
    if (size.definitionUnits() == QPageSize::Inch) {
        const QSizeF inches = size.definitionSize();
        result = QSize(int(std::lround(inches.width() * 100)), int(std::lround(inches.height() * 100)));
    } else {
        const QSizeF mm = size.size(QPageSize::Millimeter);
        result = QSize(hundredthsOfInch(mm.width()), hundredthsOfInch(mm.height()));
    }
    if (result.width() > result.height())
        result.transpose();
    return result;
}

QPageSize pageSizeForMedia(const Platform::Printing::QueueMedia& media)
{
    // The queue reports hundredths of a millimetre. The fuzzy match turns a size within a small
    // tolerance of a standard one into that standard size; 21000 x 29700 becomes A4.
    return QPageSize(QSizeF(media.width / 100.0, media.height / 100.0), QPageSize::Millimeter,
                     QString(), QPageSize::FuzzyMatch);
}

} // namespace

// ---------------------------------------------------------------------------

JobDevice::JobDevice(std::filesystem::path path, int fd, const QPageSize& pageSize, bool landscape,
                     const tstring& title)
    : _path(std::move(path)), _file(std::make_unique<QFile>())
{
    // Once this succeeds the QFile owns the descriptor. On failure the constructor throws and the
    // destructor will not run, so the descriptor and the file have to be cleared up here.
    if (!_file->open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        std::filesystem::remove(_path);
        throw Utils::Exceptions::SystemException(
            Utils::formatted(L"JobDevice::JobDevice().QFile::open(\"%s\") failed", Utils::pathToText(_path)),
            EIO);
    }
    _writer = std::make_unique<QPdfWriter>(_file.get());
    _writer->setResolution(RESOLUTION);
    _writer->setPageLayout(QPageLayout(pageSize, landscape ? QPageLayout::Landscape : QPageLayout::Portrait,
                                       QMarginsF(0, 0, 0, 0)));
    _writer->setTitle(QString::fromStdWString(title));
    _writer->setCreator(QStringLiteral("Orvanel Photo Album"));
}

JobDevice::~JobDevice()
{
    // The writer holds a plain pointer to the file, so it has to go first, and the file is closed
    // before its name is removed. Unless _keep is set the output is deleted, also when an
    // exception ends the run.
    _writer.reset();
    _file.reset();
    if (!_keep) {
        std::error_code ignored;
        std::filesystem::remove(_path, ignored);
    }
}

bool JobDevice::finish(bool durable, const std::function<bool()>& poll)
{
    if (!_file->isOpen())
        return false;
    // From here on, a false result has its reason in errno. It is cleared first so that a value
    // left from earlier is not taken for a flush error; if the flush sets none, EIO is used.
    errno = 0;
    bool ok = _file->flush() && _file->error() == QFileDevice::NoError;
    if (!ok && errno == 0)
        errno = EIO;
    // A disk busy with other writes may take seconds over the sync: it runs
    // on a thread of its own with its own descriptor, so that a cancel meanwhile
    // returns at once (the file is then removed; the sync ends on its own).
    struct Sync {
        std::mutex mutex;
        std::condition_variable finished;
        bool done = false;
        int result = 0;
        int code = 0;
    };
    // The duplicate lets _file be closed below while the sync thread still uses the same open
    // file. If none can be made, the sync runs in this thread, where poll is not asked.
    const int fd = ok && durable ? ::dup(_file->handle()) : -1;
    if (ok && durable && fd < 0) {
        ok = ::fsync(_file->handle()) == 0;
    } else if (fd >= 0) {
        // Ownership is shared because after a cancel this function returns while the detached
        // thread has still to write its result.
        auto sync = std::make_shared<Sync>();
        std::thread([sync, fd] {
            const int result = ::fsync(fd);
            const int code = errno;
            ::close(fd);
            std::lock_guard lock(sync->mutex);
            sync->result = result;
            sync->code = code;
            sync->done = true;
            sync->finished.notify_one();
        }).detach();
        std::unique_lock lock(sync->mutex);
        while (!sync->finished.wait_for(lock, std::chrono::milliseconds(50), [&] { return sync->done; })) {
            // The lock is released while poll runs, so the sync thread can post its result
            // meanwhile. Poll is asked about every 50 milliseconds; with an empty one the wait
            // lasts until the sync ends.
            lock.unlock();
            const bool stop = poll && poll();
            lock.lock();
            // A sync that finished while poll was running counts as finished, and the cancel is
            // not reported here.
            if (stop && !sync->done) {
                ok = false;
                errno = ECANCELED;
                break;
            }
        }
        if (sync->done && sync->result != 0) {
            ok = false;
            errno = sync->code;
        }
    }
    // Closing may change errno, so the value meant for the caller is saved around it.
    const int code = errno;
    _file->close();
    errno = code;
    return ok;
}

// ---------------------------------------------------------------------------

PrinterSettings::PrinterSettings() = default;
PrinterSettings::~PrinterSettings() = default;

void PrinterSettings::load()
{
    const Preferences node(NODE);
    // Validity returns at the very end, once units, paper, margins and page size have been read.
    // When one of them is malformed, other fields may already hold stored values; checkPrinter
    // then replaces them through setDefaults.
    _valid = false;
    // Makes the next checkPrinter look at the queue again. The output file, run options, copies
    // and page range cleared below belong to one run, and save does not write them.
    _checked = false;
    _printableMargins = {};
    _outputFile.clear();
    _runOptions.clear();
    resetRunChoices();

    const tstring units = node.get(L"PSDLG Units", L"");
    int paper[2] = {};
    int margins[4] = {};
    const bool usable = (units == L"c" || units == L"i") &&
                        parseCounts(node.get(L"PSDLG Paper Size", L""), paper, 2) &&
                        parseCounts(node.get(L"Margins", L""), margins, 4);
    const QPageSize pageSize = pageSizeFromKey(QString::fromStdWString(node.get(L"Page Size", L"")));
    _printerName = node.get(L"Printer Name", L"");
    _landscape = node.get(L"Orientation", L"Portrait") == L"Landscape";
    _duplex = node.getIntInRange(L"Duplex", DUPLEX_NONE, DUPLEX_NONE, DUPLEX_SHORT_SIDE);
    _color = node.get(L"Color Mode", L"color") != L"grayscale";
    _driverOptions = parseOptions(node.get(L"Driver Options", L""));
    if (!usable || !pageSize.isValid())
        return;
    _metric = units == L"c";
    _pageSetupPaperSize = QSize(paper[0], paper[1]);
    _margins = QMargins(margins[0], margins[1], margins[2], margins[3]);
    _pageSize = pageSize;
    _valid = true;
}

void PrinterSettings::save() const
{
    // Without this, a failed load followed by a save would overwrite the stored settings with
    // half-read ones.
    if (!_valid)
        return;
    Preferences::Batch batch;
    const Preferences node(NODE);
    node.put(L"PSDLG Units", _metric ? L"c" : L"i");
    node.put(L"PSDLG Paper Size",
             Utils::formatted(L"%d,%d", _pageSetupPaperSize.width(), _pageSetupPaperSize.height()));
    node.put(L"Margins", Utils::formatted(L"%d,%d,%d,%d", _margins.left(), _margins.top(),
                                          _margins.right(), _margins.bottom()));
    node.put(L"Printer Name", _printerName);
    node.put(L"Page Size", pageSizeKey(_pageSize).toStdWString());
    node.put(L"Orientation", _landscape ? L"Landscape" : L"Portrait");
    node.putInt(L"Duplex", _duplex);
    node.put(L"Color Mode", _color ? L"color" : L"grayscale");
    node.put(L"Driver Options", formatOptions(_driverOptions));
}

void PrinterSettings::checkPrinter()
{
    // The check is made once after a load, and setDefaults counts as one too. If the stored queue
    // can't be read, the paper, margins and options are replaced along with the printer, not just
    // its name.
    if (_checked)
        return;
    _checked = true;
    if (!_valid) {
        setDefaults();
        return;
    }
    if (isPdfDestination())
        return;
    if (!readPhysicalPage())
        setDefaults();
}

void PrinterSettings::setDefaults()
{
    static const auto category = Logging::getCategory("PrinterSettings::setDefaults");
    _checked = true;
    Platform::Printing::QueueList queues;
    Platform::Printing::PrintingError error;
    std::string queue;
    // The system's default queue is preferred, then the first one listed. With neither, the name
    // stays empty and the destination is a PDF file.
    if (Platform::Printing::listQueues(queues, error)) {
        if (!queues.defaultName.empty())
            queue = queues.defaultName;
        else if (!queues.names.empty())
            queue = queues.names.front();
    } else {
        Logging::info(category, L"No printers: %hs", error.text);
    }

    QPageSize paper = localePaper();
    _printableMargins = {};
    if (!queue.empty()) {
        Platform::Printing::QueueMedia media;
        if (Platform::Printing::readQueueMedia(queue, media, error)) {
            // A queue whose media is not known is still used, with the locale's paper and zero
            // printable margins. One that can't be read at all is dropped in favour of PDF output.
            if (media.known) {
                paper = pageSizeForMedia(media);
                _printableMargins = QMargins(media.leftMargin, media.topMargin, media.rightMargin,
                                             media.bottomMargin);
            }
        } else {
            Logging::warn(category, L"Can't read the printer \"%hs\": %hs", queue, error.text);
            queue.clear();
        }
    }
    _printerName = Utils::fromUtf8(queue);
    _outputFile.clear();
    _driverOptions.clear();
    _runOptions.clear();
    _pageSize = paper;
    _landscape = false;
    _duplex = DUPLEX_NONE;
    _color = true;
    _metric = Utils::isMetricLocale(QLocale());
    // The upright size in page setup units: A4 gives 21000 x 29700 in metric, Letter 8500 x 11000
    // in inches.
    const QSizeF mm = portraitMillimetres(paper);
    _pageSetupPaperSize = _metric ? QSize(int(std::lround(mm.width() * 100)), int(std::lround(mm.height() * 100)))
                                  : QSize(int(std::lround(mm.width() * 1000 / 25.4)),
                                          int(std::lround(mm.height() * 1000 / 25.4)));
    // The zeroed margins are raised to the smallest allowed by applyMarginFloors, which reads
    // _metric, _landscape and _printableMargins, so those must be set by now.
    _margins = {};
    applyMarginFloors();
    resetRunChoices();
    _valid = true;
}

void PrinterSettings::applyMarginFloors()
{
    // At least 2.5 mm or 0.1 inch, whatever the printer can do. Margins already above the limits
    // are kept.
    const int floor = _metric ? 250 : 100;
    // The printable margins in the page's orientation, in our units
    // (rounded up: a margin must lie inside the printable area).
    QMargins printable = _printableMargins;
    if (_landscape)
        printable = QMargins(printable.bottom(), printable.left(), printable.top(), printable.right());
    // A printable margin of 423 stays 423 in metric units; in thousandths of an inch it is 166.5,
    // rounded up to 167.
    auto inUnits = [this](int hundredthsOfMm) {
        return _metric ? hundredthsOfMm : int(std::ceil(hundredthsOfMm * 1000.0 / 2540.0));
    };
    _margins = QMargins(std::max({_margins.left(), floor, inUnits(printable.left())}),
                        std::max({_margins.top(), floor, inUnits(printable.top())}),
                        std::max({_margins.right(), floor, inUnits(printable.right())}),
                        std::max({_margins.bottom(), floor, inUnits(printable.bottom())}));
}

void PrinterSettings::resetRunChoices()
{
    _copies = 1;
    _collate = false;
    _pageRange = ALL_PAGES;
    _firstPage = 0;
    _lastPage = 0;
}

bool PrinterSettings::isPdfDestination() const
{
    SL_ASSERT(isValid());
    return _printerName.empty();
}

const tstring& PrinterSettings::getPrinterName() const
{
    SL_ASSERT(isValid());
    return _printerName;
}

tstring PrinterSettings::getDeviceName() const
{
    SL_ASSERT(isValid());
    return _printerName.empty() ? Utils::StringTable::load(11200) : _printerName;
}

bool PrinterSettings::isLandscape() const
{
    SL_ASSERT(isValid());
    return _landscape;
}

QPageSize PrinterSettings::getPageSize() const
{
    SL_ASSERT(isValid());
    return _pageSize;
}

uint16_t PrinterSettings::getCopies() const
{
    SL_ASSERT(isValid());
    return _copies;
}

bool PrinterSettings::getCollate() const
{
    SL_ASSERT(isValid());
    return _collate;
}

void PrinterSettings::getPageRange(int& kind, uint16_t& firstPage, uint16_t& lastPage) const
{
    SL_ASSERT(isValid());
    kind = _pageRange;
    firstPage = _firstPage;
    lastPage = _lastPage;
}

tstring PrinterSettings::getPaperDescription() const
{
    SL_ASSERT(isValid());
    const QSizeF mm = portraitMillimetres(_pageSize);
    int width = int(std::lround(mm.width() * 10));
    int height = int(std::lround(mm.height() * 10));
    const int code = _pageSize.windowsId() ? _pageSize.windowsId() : 256;
    return PaperNames::describePaper(width, height, code);
}

QSize PrinterSettings::getPaperSize() const
{
    SL_ASSERT(isValid());
    const QSize portrait = portraitHundredthsOfInch(_pageSize);
    return _landscape ? portrait.transposed() : portrait;
}

QPoint PrinterSettings::getPhysicalOffset() const
{
    SL_ASSERT(isValid());
    // A landscape page lies on the paper turned a quarter anticlockwise:
    // its left edge is the paper's bottom, its top the paper's left.
    const int x = _landscape ? _printableMargins.bottom() : _printableMargins.left();
    const int y = _landscape ? _printableMargins.left() : _printableMargins.top();
    // Hundredths of a millimetre divided by 25.4 are hundredths of an inch: 635 gives 25.
    return QPoint(int(std::lround(x / 25.4)), int(std::lround(y / 25.4)));
}

QMargins PrinterSettings::getMargins() const
{
    SL_ASSERT(isValid());
    // Whole-number division drops the fraction: in metric units 2540 gives 100 and 250 gives 9;
    // 1000 thousandths of an inch give 100.
    auto toHundredthsOfInch = [this](int value) { return _metric ? value * 10 / 254 : value / 10; };
    return QMargins(toHundredthsOfInch(_margins.left()), toHundredthsOfInch(_margins.top()),
                    toHundredthsOfInch(_margins.right()), toHundredthsOfInch(_margins.bottom()));
}

bool PrinterSettings::isMetric() const { return _metric; }

QSize PrinterSettings::getPageSetupPaperSize() const { return _pageSetupPaperSize; }

QMargins PrinterSettings::getPageSetupMargins() const { return _margins; }

int PrinterSettings::getDuplex() const { return _duplex; }

bool PrinterSettings::isColor() const { return _color; }

const PrinterSettings::JobOptions& PrinterSettings::getDriverOptions() const { return _driverOptions; }

const PrinterSettings::JobOptions& PrinterSettings::getRunOptions() const { return _runOptions; }

const std::filesystem::path& PrinterSettings::getOutputFile() const { return _outputFile; }

std::unique_ptr<JobDevice> PrinterSettings::createDC(const tstring& title) const
{
    SL_ASSERT(isValid());
    std::filesystem::path folder;
    if (isPdfDestination()) {
        // load and setDefaults clear the output file, so setPdfDestination has to supply one
        // before a PDF run.
        SL_ASSERT(!_outputFile.empty());
        // The temporary file is made beside the output file, where a rename between the two stays
        // within one file system. A bare file name has no parent folder, hence the ".".
        folder = _outputFile.parent_path();
        if (folder.empty())
            folder = ".";
    } else {
        // The job is a copy of the user's photos: private to the user.
        folder = Utils::getPrivateTempFolder();
    }
    int fd = -1;
    std::filesystem::path path = Utils::createTemporaryFileIn(folder, fd);
    if (path.empty()) {
        // errno is saved before the message is built, as the calls that build it may change it.
        const int code = errno;
        throw Utils::Exceptions::SystemException(
            Utils::formatted(L"PrinterSettings::createDC().createTemporaryFileIn(\"%s\") failed",
                             Utils::pathToText(folder)),
            uint32_t(code));
    }
    return std::make_unique<JobDevice>(std::move(path), fd, _pageSize, _landscape, title);
}

void PrinterSettings::setPrinter(const tstring& queueName)
{
    SL_ASSERT(!queueName.empty());
    // Driver options belong to one queue, so a change of queue drops them and choosing the same
    // one again keeps them. _printableMargins still describes the former queue until
    // readPhysicalPage is called.
    if (queueName != _printerName)
        _driverOptions.clear();
    _printerName = queueName;
    _outputFile.clear();
    _valid = true;
}

void PrinterSettings::setPdfDestination(const std::filesystem::path& outputFile)
{
    if (!_printerName.empty())
        _driverOptions.clear();
    _printerName.clear();
    _printableMargins = {};
    _outputFile = outputFile;
    _valid = true;
}

void PrinterSettings::setPageSetup(const QPageSize& pageSize, bool landscape, bool metric,
                                   const QMargins& margins)
{
    SL_ASSERT(pageSize.isValid());
    _pageSize = pageSize;
    _landscape = landscape;
    _metric = metric;
    // The margins are taken as given, in the units `metric` selects and for the page as turned;
    // applyMarginFloors has to be called separately to hold them to the limits.
    _margins = margins;
    const QSizeF mm = portraitMillimetres(pageSize);
    QSize paper = metric ? QSize(int(std::lround(mm.width() * 100)), int(std::lround(mm.height() * 100)))
                         : QSize(int(std::lround(mm.width() * 1000 / 25.4)),
                                 int(std::lround(mm.height() * 1000 / 25.4)));
    // Unlike _pageSize, which is kept as given, this size follows the orientation: A4 landscape in
    // metric units is stored as 29700 x 21000.
    _pageSetupPaperSize = landscape ? paper.transposed() : paper;
}

void PrinterSettings::convertUnits(bool metric)
{
    // Without this return, a repeated call would scale the numbers twice. 1000 thousandths of an
    // inch become 2540 hundredths of a millimetre and back again, but fractions are dropped: 250
    // gives 98, which gives 248.
    if (metric == _metric)
        return;
    auto convert = [metric](int value) { return metric ? value * 254 / 100 : value * 100 / 254; };
    _margins = QMargins(convert(_margins.left()), convert(_margins.top()), convert(_margins.right()),
                        convert(_margins.bottom()));
    _pageSetupPaperSize = QSize(convert(_pageSetupPaperSize.width()), convert(_pageSetupPaperSize.height()));
    _metric = metric;
}

void PrinterSettings::setPrintChoices(uint16_t copies, bool collate, int rangeKind, uint16_t firstPage,
                                      uint16_t lastPage)
{
    _copies = copies;
    _collate = collate;
    _pageRange = rangeKind;
    _firstPage = firstPage;
    _lastPage = lastPage;
}

void PrinterSettings::setDuplex(int duplex)
{
    SL_ASSERT(duplex >= DUPLEX_NONE && duplex <= DUPLEX_SHORT_SIDE);
    _duplex = duplex;
}

void PrinterSettings::setColor(bool color) { _color = color; }

void PrinterSettings::setDriverOptions(JobOptions options) { _driverOptions = std::move(options); }

void PrinterSettings::setRunOptions(JobOptions options) { _runOptions = std::move(options); }

bool PrinterSettings::readPhysicalPage()
{
    static const auto category = Logging::getCategory("PrinterSettings::readPhysicalPage");
    if (_printerName.empty()) {
        _printableMargins = {};
        return true;
    }
    Platform::Printing::QueueMedia media;
    Platform::Printing::PrintingError error;
    // On failure the old printable margins stay and the caller decides what follows; checkPrinter
    // turns to setDefaults. Success refreshes the limits but does not raise _margins to them.
    if (!Platform::Printing::readQueueMedia(Utils::toUtf8(_printerName), media, error)) {
        Logging::info(category, L"Can't read the printer \"%s\": %hs", _printerName, error.text);
        return false;
    }
    _printableMargins = media.known ? QMargins(media.leftMargin, media.topMargin, media.rightMargin,
                                               media.bottomMargin)
                                    : QMargins();
    return true;
}

QueueStatus PrinterSettings::readQueueStatus() const
{
    if (!isValid() || _printerName.empty())
        return {};
    return readQueueStatus(_printerName);
}

QueueStatus PrinterSettings::readQueueStatus(const tstring& queueName)
{
    static const auto category = Logging::getCategory("PrinterSettings::readQueueStatus");
    QueueStatus status;
    Platform::Printing::QueueState state;
    Platform::Printing::PrintingError error;
    // A queue that can't be read is logged and gets a default status, the same as a PDF
    // destination gets.
    if (!Platform::Printing::readQueueState(Utils::toUtf8(queueName), state, error)) {
        Logging::info(category, L"Can't read the state of the printer \"%s\": %hs", queueName, error.text);
        return status;
    }
    status.refusing = !state.acceptingJobs;
    status.stopped = state.stopped;
    status.message = Utils::fromUtf8(state.message);
    if (!status.isReady())
        Logging::info(category, L"The printer \"%s\" %s: %s", queueName,
                      status.refusing ? L"does not accept jobs" : L"is stopped", status.message);
    return status;
}

tstring QueueStatus::describe(const tstring& queueName) const
{
    if (isReady())
        return {};
    // A queue that both refuses jobs and is stopped is described as refusing.
    const uint32_t id = refusing ? (message.empty() ? IDS_QUEUE_REFUSES : IDS_QUEUE_REFUSES_BECAUSE)
                                 : (message.empty() ? IDS_QUEUE_STOPPED : IDS_QUEUE_STOPPED_BECAUSE);
    return message.empty() ? Utils::formatted(Utils::StringTable::get(id), queueName)
                           : Utils::formatted(Utils::StringTable::get(id), queueName, message);
}

QString PrinterSettings::pageSizeKey(const QPageSize& size)
{
    if (size.id() != QPageSize::Custom)
        return size.key();
    const QSizeF mm = size.size(QPageSize::Millimeter);
    return QStringLiteral("Custom.%1x%2mm").arg(mm.width()).arg(mm.height());
}

QPageSize PrinterSettings::pageSizeFromKey(const QString& key)
{
    if (key.startsWith(QLatin1String("Custom.")) && key.endsWith(QLatin1String("mm"))) {
        // Cuts off the 7 characters of "Custom." and the 2 of "mm": "Custom.100x150mm" has 16, and
        // the 7 left are "100x150".
        const QStringList parts = key.mid(7, key.size() - 9).split(QLatin1Char('x'));
        bool okWidth = false;
        bool okHeight = false;
        const double width = parts.size() == 2 ? parts[0].toDouble(&okWidth) : 0;
        const double height = parts.size() == 2 ? parts[1].toDouble(&okHeight) : 0;
        if (!okWidth || !okHeight || !(width > 0) || !(height > 0) || width > 10000 || height > 10000)
            return QPageSize();
        // The exact match keeps a custom size close to a standard one as it was stored, where the
        // fuzzy match in pageSizeForMedia would change it.
        return QPageSize(QSizeF(width, height), QPageSize::Millimeter, QString(), QPageSize::ExactMatch);
    }
    // Compares the key with those of Qt's standard sizes in turn. One that matches none gives an
    // invalid size, and load then leaves the settings invalid.
    for (int id = 0; id <= QPageSize::LastPageSize; ++id) {
        const auto pageId = QPageSize::PageSizeId(id);
        if (pageId != QPageSize::Custom && QPageSize::key(pageId) == key)
            return QPageSize(pageId);
    }
    return QPageSize();
}

QPageSize PrinterSettings::localePaper()
{
    return QPageSize(Utils::isMetricLocale(QLocale()) ? QPageSize::A4 : QPageSize::Letter);
}

} // namespace Print
