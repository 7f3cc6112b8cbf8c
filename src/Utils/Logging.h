// The program's log: one file per program, UTF-8, in the application-data
// folder ("<program>_log.txt"), rolled over into "<program>_log.<n>.txt" when
// it grows past the "Log" preferences' "Rollover Threshold".
//
// Every entry names a category ("Class::method"), interned once with
// getCategory, and a level:
//
//     static const auto category = Logging::getCategory("Importer::run");
//     Logging::warn(category, L"Can't read %s", Utils::pathToText(path));
//
// which writes the line
//
//     2024-05-01 12:00:00 Importer::run       WARN - Can't read /x.jpg
//
// Entries below the level are dropped before any formatting. Any thread may
// log; lines are never interleaved.
//
// A warning or error that comes again word for word (the same category,
// level, message and exception: the same failure of the same file) is
// written once, with its exception, and then only counted: at most once a
// minute a line tells how many more times it came,
//
//     2024-05-01 12:01:00 Importer::run       WARN - Can't read /x.jpg (… 243 more times)
//
// so that one failure met over and over cannot push the rest of the run out
// of the log. Counts not told yet are written when the log is closed (the
// program closes it as it ends: destroyInstance) and when it is copied for a
// report; the crash path, which may take no lock and allocate nothing, adds
// them to its copy with appendUntoldCounts.
#pragma once

#include "Utils/Synchronize.h"
#include "Utils/Utils.h"

#include <atomic>
#include <bitset>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace Utils::Exceptions {
class SLException;
}

namespace Logging {

enum Severity : int32_t {
    SEV_NONE = 0, // a level only: everything is written
    SEV_DEBUG = 1,
    SEV_INFO = 2,
    SEV_WARN = 3,
    SEV_ERROR = 4,
    SEV_CRITICAL = 5,
};

// An interned category name. Handles stay valid for the whole process, and
// equal names give equal handles.
using Category = const std::string*;

class Logger : public Utils::Synchronize::Synchronized {
public:
    // Entries are cut to this many characters...
    static constexpr size_t MAX_MESSAGE = 9999;
    // ... and whole entries (with an exception's lines) to this many.
    static constexpr size_t MAX_ENTRY = 10198;
    static constexpr int32_t DEFAULT_ROLLOVER_THRESHOLD = 100000;
    // A rollover that fails is tried again at twice the size, up to this.
    static constexpr int64_t MAX_ROLLOVER_THRESHOLD = INT32_MAX;
    // A repeated warning or error is counted, and its count told at most
    // this often.
    static constexpr std::chrono::seconds REPEAT_INTERVAL{60};
    // Repeated entries remembered at most (the oldest told and forgotten
    // first).
    static constexpr size_t MAX_REPEATS_KEPT = 256;
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    // The clock the repeats are timed by (empty: the steady clock).
    static void setClockForTests(Clock clock);
    // Called by appendUntoldCounts between its reads of a slot's version
    // and of its count (none: nothing is called).
    static void setUntoldReadPauseForTests(void (*pause)());
    // The same, halfway through the copy of a slot's line.
    static void setUntoldCopyPauseForTests(void (*pause)());

    // The logger, created (and the log file opened) on first use; two
    // threads that log first at once get the same one.
    static Logger& getInstance();
    // Closes the log; the next use opens it again. Called when the program
    // ends.
    static void destroyInstance();

    bool isEnabled(int32_t severity) const { return severity >= _threshold.load(); }
    void setLevel(int32_t level);

    // Formats and writes one entry (with the exception's full description on
    // the following lines, when given).
    void write(Category category, int32_t severity, const tstring& message,
               const Utils::Exceptions::SLException* exception);
    // Appends text to the log as it stands.
    void writeLine(const tstring& text, int32_t severity);

    // The current log (n = 0) or rollover file n.
    void getReportLogPath(int n, std::filesystem::path& out);
    // Copies the log to "<program>_log.0.txt" for a crash report; the path
    // is set either way.
    bool copyForReport(std::filesystem::path& out);

    static Category internCategory(const char* name);

    // Appends the lines of the counts not told yet to `fd`, as the log would
    // have them; true when everything was written. Safe in a signal handler
    // (no lock, no allocation) and without a logger: a count that was being
    // changed at that moment is left out.
    static bool appendUntoldCounts(int fd);

private:
    // A warning or error seen before, with what is not written of it yet.
    struct Repeat {
        Category category = nullptr;
        int32_t severity = SEV_NONE;
        tstring message;
        std::chrono::steady_clock::time_point lastWritten;
        int64_t untold = 0;
        size_t slot = 0; // of the lines appendUntoldCounts writes
    };

    Logger();
    ~Logger();

    using ToldLines = std::vector<std::pair<tstring, int32_t>>;
    // Under the lock: whether the entry is written now. A repeat is counted
    // instead; when its count is due, the line that tells it goes to
    // `told` (with its level). `key` is the entry without its time.
    bool admitRepeat(const tstring& key, Category category, int32_t severity, const tstring& message,
                     ToldLines& told);
    // Under the lock: the lines of the counts due (all of them when `all`).
    void tellRepeatsLocked(bool all, ToldLines& told);
    // Under the lock: writes them at once, without rollover.
    void tellRepeatsLocked(bool all);
    static tstring repeatLine(const Repeat& repeat);
    // Under the lock, after a repeat's count changed: what
    // appendUntoldCounts would write of it.
    static void publishUntold(const Repeat& repeat);

    void openLog();
    // After a rollover: never fatal.
    void reopenLog();
    // Reads the "Log" preferences once. Called without the logger's lock:
    // preferences take the registry's locks, which a thread inside a
    // preferences batch holds while it logs.
    void readRolloverSettings();
    void appendLocked(const tstring& text);
    // Renames the log aside; the rollover number to store next (0: none).
    int32_t rollover();
    std::filesystem::path numberedPath(const wchar_t* number) const;

    std::atomic<int32_t> _threshold{SEV_INFO};
    std::filesystem::path _logPath;
    FILE* _file = nullptr;
    std::atomic<bool> _settingsRead{false};
    int64_t _rolloverThreshold = DEFAULT_ROLLOVER_THRESHOLD;
    int32_t _maxRolloverFiles = 1;
    int32_t _nextRolloverFile = 1;
    // Under the lock: the repeated entries by their text.
    std::map<tstring, Repeat> _repeats;
    // Under the lock: the slots of the remembered repeats.
    std::bitset<MAX_REPEATS_KEPT> _slotsInUse;
    // When the next count is due.
    std::chrono::steady_clock::time_point _nextRepeatDue = std::chrono::steady_clock::time_point::max();
    // Whether a count waits to be told (_nextRepeatDue is set): an entry that
    // cannot repeat takes the lock for the counts only then.
    std::atomic<bool> _repeatsUntold{false};
};

Category getCategory(const char* name);

// Threshold = level + 1; the level is SEV_NONE .. SEV_CRITICAL.
void setLevel(int32_t level);
bool isDebugEnabled();

template <typename... Args>
void log(Category category, int32_t severity, const wchar_t* format, const Args&... args)
{
    Logger& logger = Logger::getInstance();
    if (!logger.isEnabled(severity))
        return;
    logger.write(category, severity, Utils::formatted(format, args...), nullptr);
}

template <typename... Args>
void debug(Category category, const wchar_t* format, const Args&... args)
{
    log(category, SEV_DEBUG, format, args...);
}
template <typename... Args>
void info(Category category, const wchar_t* format, const Args&... args)
{
    log(category, SEV_INFO, format, args...);
}
template <typename... Args>
void warn(Category category, const wchar_t* format, const Args&... args)
{
    log(category, SEV_WARN, format, args...);
}
template <typename... Args>
void error(Category category, const wchar_t* format, const Args&... args)
{
    log(category, SEV_ERROR, format, args...);
}
template <typename... Args>
void critical(Category category, const wchar_t* format, const Args&... args)
{
    log(category, SEV_CRITICAL, format, args...);
}

// An ERROR entry followed by the exception's full description.
template <typename... Args>
void logException(Category category, const Utils::Exceptions::SLException& exception,
                  const wchar_t* format, const Args&... args)
{
    Logger& logger = Logger::getInstance();
    if (!logger.isEnabled(SEV_ERROR))
        return;
    logger.write(category, SEV_ERROR, Utils::formatted(format, args...), &exception);
}

} // namespace Logging
