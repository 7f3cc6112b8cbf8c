/*
 * Appends log entries to one text file, holds back repeated warnings and errors, and moves the
 * file to numbered copies when it reaches a set size. In write, an entry of SEV_WARN or above
 * first passes admitRepeat, which lets it through or only counts it; writeLine then appends it and
 * may call rollover. The logger's lock guards the file, the rollover settings and the remembered
 * repeats; admitRepeat, rollover and the helpers ending in Locked expect it held. Untold counts
 * are mirrored in the global untoldSlots, where appendUntoldCounts reads them without that lock.
 */
#include "Utils/Logging.h"

#include "Platform/CrashCapture/SafeWriter.h"
#include "Utils/Exceptions.h"
#include "Utils/FatalError.h"
#include "Utils/Folders.h"
#include "Utils/Preferences.h"
#include "Utils/StringTable.h"
#include "Utils/FileUtils.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace Logging {

namespace {

constexpr uint32_t IDS_CANT_OPEN_LOG = 432;
constexpr uint32_t IDS_CANT_DELETE_OLD_LOG = 434;
constexpr uint32_t IDS_CANT_RENAME_LOG = 435;

const wchar_t* const LOG_NODE = L"/Log";

// Held while the logger is made or deleted; getInstance reads the pointer without it once a logger
// exists.
std::mutex instanceLock;
std::atomic<Logger*> instance{nullptr};

Logger::Clock& repeatClock()
{
    // Never freed, so entries written while the process exits still find the clock intact.
    static auto* clock = new Logger::Clock;
    return *clock;
}

std::chrono::steady_clock::time_point repeatClockNow()
{
    const Logger::Clock& clock = repeatClock();
    return clock ? clock() : std::chrono::steady_clock::now();
}

// Interned category names live as long as the process, so a handle kept in
// a static stays valid even across destroyInstance().
struct CategoryPool {
    std::mutex lock;
    std::map<std::string, std::unique_ptr<std::string>> names;
};

CategoryPool& categoryPool()
{
    static auto* pool = new CategoryPool;
    return *pool;
}

// The counts not told yet, as lines ready for a crash report's copy of the
// log, one slot per remembered repeat: the entry's line up to its count
// (with the time its first untold repeat came), and the count. Written
// under the logger's lock; read by the crash path without it, which skips a
// slot whose version is odd (being rewritten) or changed while it read.
constexpr size_t UNTOLD_LINE_BYTES = 1024;

struct UntoldSlot {
    std::atomic<uint32_t> version{0};
    std::atomic<int64_t> count{0}; // 0: nothing untold
    // Bytes used in `line`, which has no terminator.
    size_t length = 0;
    char line[UNTOLD_LINE_BYTES];
};

// Indexed by Repeat::slot. The storage is global and fixed, so reading it needs neither a Logger
// nor an allocation.
UntoldSlot untoldSlots[Logger::MAX_REPEATS_KEPT];

// Test hooks run inside appendUntoldCounts: the first between reading version and count, the
// second halfway through copying the line. Null means no pause.
std::atomic<void (*)()> untoldReadPause{nullptr};
std::atomic<void (*)()> untoldCopyPause{nullptr};

void clearUntold(size_t slot)
{
    // Zeroing the count is enough: the reader skips the slot, and publishUntold makes a new line
    // before the count leaves 0 again.
    untoldSlots[slot].count.store(0);
}

void setUntoldLine(size_t slot, const std::string& bytes)
{
    UntoldSlot& untold = untoldSlots[slot];
    // The two increments bracket the rewrite. Version 4 becomes 5 while the bytes change and 6
    // afterwards: a reader that began at 4 sees the difference at its end, and one that meets 5
    // skips the slot as odd.
    untold.version.fetch_add(1, std::memory_order_acq_rel);
    // Cut at a character's start, never inside one.
    size_t length = std::min(bytes.size(), UNTOLD_LINE_BYTES);
    // If a three-byte character starts at byte 1023, the cut at 1024 lands on its second byte; one
    // step back to 1023 leaves the whole character out.
    while (length < bytes.size() && length > 0 && (static_cast<unsigned char>(bytes[length]) & 0xC0) == 0x80)
        --length;
    std::memcpy(untold.line, bytes.data(), length);
    untold.length = length;
    untold.version.fetch_add(1, std::memory_order_acq_rel);
}

const wchar_t* levelName(int32_t severity)
{
    switch (severity) {
    case SEV_DEBUG:
        return L"DEBUG";
    case SEV_INFO:
        return L"INFO";
    case SEV_WARN:
        return L"WARN";
    case SEV_ERROR:
        return L"ERROR";
    case SEV_CRITICAL:
        return L"CRITICAL";
    default:
        return L"UNKNOWN";
    }
}

tstring localTimeText()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof(text), "%Y-%m-%d %H:%M:%S", &local);
    return Utils::fromUtf8(text);
}

std::filesystem::path programFilePath()
{
    auto exe = Utils::getProgramFilePath();
    // The fixed name still gives the log a file name when the program's path is unknown.
    return exe.empty() ? std::filesystem::path("OrvanelPhotoAlbum") : exe;
}

// The log's bytes: UTF-8, every line feed written as CR LF (the log has
// always been a text-mode file).
std::string logBytes(const tstring& text)
{
    const std::string utf8 = Utils::toUtf8(text);
    std::string out;
    out.reserve(utf8.size() + 16);
    for (char c : utf8) {
        if (c == '\n')
            out += '\r';
        out += c;
    }
    return out;
}

// One entry's first line: "<time> <category> <LEVEL> - <message>".
tstring logEntryLine(Category category, int32_t severity, const tstring& message)
{
    // The category is padded to 19 characters so that the levels line up.
    tstring entry = Utils::formatted(L"%s %-19hs %s - %s\n", localTimeText(), category ? category->c_str() : "",
                                     levelName(severity), message);
    if (entry.size() > Logger::MAX_ENTRY)
        entry.resize(Logger::MAX_ENTRY);
    return entry;
}

tstring errorText(int error)
{
    tstring text;
    Utils::getErrnoText(static_cast<uint32_t>(error), text);
    return text;
}

} // namespace

Logger& Logger::getInstance()
{
    // The acquire load pairs with the release store below, so a thread that sees the pointer also
    // sees the finished object.
    if (Logger* logger = instance.load(std::memory_order_acquire))
        return *logger;
    std::lock_guard guard(instanceLock);
    // Checked again under the lock, since another thread may have made the logger while this one
    // waited. The constructor runs with instanceLock held, so nothing it calls may ask for the
    // instance.
    if (!instance.load())
        instance.store(new Logger, std::memory_order_release);
    return *instance.load();
}

void Logger::destroyInstance()
{
    // References handed out by getInstance die here, so no other thread may still be using one. A
    // later getInstance makes a new logger.
    std::lock_guard guard(instanceLock);
    delete instance.exchange(nullptr);
}

Logger::Logger()
{
    // "<program>_log.txt": the program file's name, its extension (if any)
    // replaced. Only the file name counts: the folder may well hold dots.
    const auto program = programFilePath().filename();
    // A program file "album.bin" gives "album_log.txt" in the application data folder.
    _logPath = Utils::getAppDataFolder() / (program.stem().native() + "_log.txt");
    openLog();
}

Logger::~Logger()
{
    if (_file) {
        // Must come before the close, as the held-back counts are written to this file.
        tellRepeatsLocked(true);
        std::fclose(_file);
    }
    // The slots outlive the logger; counts left in them would turn up in a crash report after they
    // were told.
    for (const auto& [key, repeat] : _repeats)
        clearUntold(repeat.slot);
}

void Logger::setUntoldCopyPauseForTests(void (*pause)())
{
    untoldCopyPause.store(pause);
}

void Logger::setUntoldReadPauseForTests(void (*pause)())
{
    untoldReadPause.store(pause);
}

void Logger::setClockForTests(Clock clock)
{
    // Swapped without a lock, so set it while no other thread is logging. An empty Clock brings
    // back steady_clock.
    repeatClock() = std::move(clock);
}

void Logger::openLog()
{
    // Append mode keeps the entries of earlier runs.
    _file = std::fopen(_logPath.c_str(), "ab");
    if (!_file)
        Utils::fatalError(Utils::StringTable::get(IDS_CANT_OPEN_LOG), Utils::pathToText(_logPath));
}

void Logger::reopenLog()
{
    // The folder may have been cleaned away while the program ran: it is
    // made again. Failing that the program goes on without its log; a
    // rollover is no reason to stop it.
    _file = std::fopen(_logPath.c_str(), "ab");
    if (_file)
        return;
    std::error_code ignored;
    std::filesystem::create_directories(_logPath.parent_path(), ignored);
    _file = std::fopen(_logPath.c_str(), "ab");
}

std::filesystem::path Logger::numberedPath(const wchar_t* number) const
{
    // "<program>_log.txt" -> "<program>_log.<number>.txt"
    auto path = _logPath;
    path.replace_extension(Utils::pathFromText(tstring(L".") + number + L".txt"));
    return path;
}

void Logger::setLevel(int32_t level)
{
    SL_ASSERT(level >= SEV_NONE && level <= SEV_CRITICAL);
    Utils::Synchronize::Locker locker(*this);
    _threshold = level + 1;
}

Category Logger::internCategory(const char* name)
{
    auto& pool = categoryPool();
    std::lock_guard guard(pool.lock);
    // The first use of a name leaves a null pointer here, filled just below. Equal names therefore
    // give the same handle, and the string does not move when the map grows.
    auto& stored = pool.names[name];
    if (!stored)
        stored = std::make_unique<std::string>(name);
    return stored.get();
}

void Logger::write(Category category, int32_t severity, const tstring& message,
                   const Utils::Exceptions::SLException* exception)
{
    if (!isEnabled(severity))
        return;
    // The repeat key below uses the shortened text, so messages that differ only beyond
    // MAX_MESSAGE count as the same one.
    const tstring text = message.size() > MAX_MESSAGE ? message.substr(0, MAX_MESSAGE) : message;
    const tstring description = exception ? exception->getFullDescription() : tstring();
    ToldLines told;
    bool written = true;
    // Entries below SEV_WARN are never held back. They take this path only while counts are
    // waiting, because any enabled entry may be the one that finds a count due.
    if (severity >= SEV_WARN || _repeatsUntold.load()) {
        Utils::Synchronize::Locker locker(*this);
        if (severity >= SEV_WARN) {
            // Without the time: the entry as it would read.
            tstring key = Utils::formatted(L"%hs\n%d\n%s", category ? category->c_str() : "", severity, text);
            // The same message with a different exception is a different entry and is written in
            // full.
            if (exception)
                key += L"\n" + description;
            written = admitRepeat(key, category, severity, text, told);
        }
        // Runs after admitRepeat, which may have set an earlier due time, and tells other entries
        // whose interval has passed. The flag then says whether any count is still waiting.
        tellRepeatsLocked(false, told);
        _repeatsUntold.store(_nextRepeatDue != std::chrono::steady_clock::time_point::max());
    }
    // Written without the lock: the first line reads the preferences.
    for (const auto& [line, level] : told)
        writeLine(line, level);
    if (!written)
        return;
    tstring entry = logEntryLine(category, severity, text);
    if (exception) {
        const tstring more = Utils::formatted(L"  %s\n", description);
        // logEntryLine has already cut the entry to MAX_ENTRY, so this subtraction cannot wrap
        // below zero.
        entry += more.substr(0, MAX_ENTRY - entry.size());
    }
    writeLine(entry, severity);
}

// Returns true when the entry is new and must be written, false when it was only counted. Lines
// that fall due go into `told`, for the caller to write once the lock is released. The caller must
// hold the lock.
bool Logger::admitRepeat(const tstring& key, Category category, int32_t severity, const tstring& message,
                         ToldLines& told)
{
    const auto at = repeatClockNow();
    const auto found = _repeats.find(key);
    if (found == _repeats.end()) {
        if (_repeats.size() >= MAX_REPEATS_KEPT) {
            // The one written longest ago makes room, its count told.
            auto oldest = _repeats.begin();
            for (auto it = _repeats.begin(); it != _repeats.end(); ++it)
                if (it->second.lastWritten < oldest->second.lastWritten)
                    oldest = it;
            if (oldest->second.untold > 0)
                told.emplace_back(repeatLine(oldest->second), oldest->second.severity);
            clearUntold(oldest->second.slot);
            _slotsInUse.reset(oldest->second.slot);
            _repeats.erase(oldest);
        }
        size_t slot = 0;
        // The map holds fewer than MAX_REPEATS_KEPT entries here, each with one slot, so a free
        // slot is always found.
        while (_slotsInUse.test(slot))
            ++slot;
        _slotsInUse.set(slot);
        _repeats.emplace(key, Repeat{category, severity, message, at, 0, slot});
        return true;
    }
    Repeat& repeat = found->second;
    // Counted before the interval is checked, so the line told includes this repeat: four held
    // back and a fifth after the interval read "5 more times".
    ++repeat.untold;
    if (at - repeat.lastWritten >= REPEAT_INTERVAL) {
        told.emplace_back(repeatLine(repeat), repeat.severity);
        repeat.untold = 0;
        repeat.lastWritten = at;
    } else {
        // Kept at the earliest due time of all entries, which lets tellRepeatsLocked return early
        // without walking the map.
        _nextRepeatDue = std::min(_nextRepeatDue, repeat.lastWritten + REPEAT_INTERVAL);
    }
    publishUntold(repeat);
    return false;
}

void Logger::publishUntold(const Repeat& repeat)
{
    if (repeat.untold == 0) {
        clearUntold(repeat.slot);
        return;
    }
    // The line is made when the first untold repeat comes; later ones only
    // change the count.
    if (untoldSlots[repeat.slot].count.load() == 0) {
        const tstring start = Utils::formatted(L"%s %-19hs %s - %s (\u2026 ", localTimeText(),
                                               repeat.category ? repeat.category->c_str() : "",
                                               levelName(repeat.severity), repeat.message);
        setUntoldLine(repeat.slot, logBytes(start));
    }
    // Stored after the line is complete; the other way round, a reader could pair the new count
    // with the slot's previous text.
    untoldSlots[repeat.slot].count.store(repeat.untold);
}

// Finishes each prepared line with its count and writes it to `fd`, giving the same ending as
// repeatLine. It takes no lock, so a slot caught in the middle of a change is left out instead of
// waited for.
bool Logger::appendUntoldCounts(int fd)
{
    Platform::CrashCapture::SafeWriter out(fd);
    for (UntoldSlot& untold : untoldSlots) {
        // The version first: a slot given to another entry between the
        // reads changes it, so the count read after it is never paired
        // with another entry's line.
        const uint32_t version = untold.version.load(std::memory_order_acquire);
        if ((version & 1) != 0)
            continue;
        if (const auto pause = untoldReadPause.load())
            pause();
        const int64_t count = untold.count.load(std::memory_order_acquire);
        if (count <= 0)
            continue;
        char line[UNTOLD_LINE_BYTES];
        // Bounded because `length` may be changing during this read; the version check below comes
        // only after the copy.
        const size_t length = std::min(untold.length, sizeof(line));
        for (size_t i = 0; i < length / 2; ++i)
            line[i] = untold.line[i];
        if (const auto pause = untoldCopyPause.load())
            pause();
        for (size_t i = length / 2; i < length; ++i)
            line[i] = untold.line[i];
        // Keeps the reads of the line ahead of the second look at the version; otherwise a change
        // during the copy could go unnoticed.
        std::atomic_thread_fence(std::memory_order_acquire);
        if (untold.version.load(std::memory_order_relaxed) != version)
            continue;
        out.bytes(line, length).dec(count).text(count == 1 ? " more time)\r\n" : " more times)\r\n");
    }
    return out.flush();
}

// Collects a line for every waiting count whose interval has passed, or for every waiting count
// with `all`. Entries stay remembered afterwards, so further repeats are still held back.
void Logger::tellRepeatsLocked(bool all, ToldLines& told)
{
    const auto at = repeatClockNow();
    if (!all && at < _nextRepeatDue)
        return;
    // Rebuilt from the entries that keep waiting; if none do, it stays at max and write clears
    // _repeatsUntold.
    _nextRepeatDue = std::chrono::steady_clock::time_point::max();
    for (auto& [key, repeat] : _repeats) {
        if (repeat.untold == 0)
            continue;
        if (all || at - repeat.lastWritten >= REPEAT_INTERVAL) {
            told.emplace_back(repeatLine(repeat), repeat.severity);
            repeat.untold = 0;
            // Starts a new interval, and also makes this entry one of the last to be dropped when
            // room is needed.
            repeat.lastWritten = at;
            publishUntold(repeat);
        } else {
            _nextRepeatDue = std::min(_nextRepeatDue, repeat.lastWritten + REPEAT_INTERVAL);
        }
    }
}

// For callers that hold the lock and have _file open. Lines go straight to appendLocked, so no
// rollover can start here.
void Logger::tellRepeatsLocked(bool all)
{
    ToldLines told;
    tellRepeatsLocked(all, told);
    for (const auto& [line, level] : told)
        if (isEnabled(level))
            appendLocked(line);
}

tstring Logger::repeatLine(const Repeat& repeat)
{
    const wchar_t* format = repeat.untold == 1 ? L"%s (\u2026 %I64d more time)" : L"%s (\u2026 %I64d more times)";
    return logEntryLine(repeat.category, repeat.severity, Utils::formatted(format, repeat.message, repeat.untold));
}

// Reads the preferences before taking the lock, so several threads may get here at once; only the
// first stores its values.
void Logger::readRolloverSettings()
{
    const Preferences prefs(LOG_NODE);
    const int32_t threshold =
        prefs.getIntInRange(L"Rollover Threshold", DEFAULT_ROLLOVER_THRESHOLD, 0, -1);
    const int32_t maxFiles = prefs.getIntInRange(L"Max Rollover Files", 1, 1, 0);
    const int32_t next = prefs.getIntInRange(L"Next Rollover File", 1, 1, maxFiles);
    Utils::Synchronize::Locker locker(*this);
    // A later thread's values may be stale: if the first has already rolled over from file 1 to 2,
    // storing 1 again would overwrite the newest copy.
    if (_settingsRead.load())
        return;
    _rolloverThreshold = threshold;
    _maxRolloverFiles = maxFiles;
    _nextRolloverFile = next;
    _settingsRead.store(true);
}

void Logger::writeLine(const tstring& text, int32_t severity)
{
    if (!isEnabled(severity))
        return;
    if (!_settingsRead.load())
        readRolloverSettings();
    // Carries the new number out of the locked block, so the preference is stored after the lock
    // is released; 0 means nothing to store.
    int32_t nextToStore = 0;
    {
        Utils::Synchronize::Locker locker(*this);
        // The file is null after a rollover that could not reopen it; entries are then dropped.
        if (!_file)
            return;
        appendLocked(text);
        // The open file's own size: the log may have been deleted under us.
        struct stat st {};
        if (_rolloverThreshold > 0 && fstat(fileno(_file), &st) == 0 && st.st_size >= _rolloverThreshold)
            nextToStore = rollover();
    }
    if (nextToStore > 0)
        Preferences(LOG_NODE).putInt(L"Next Rollover File", nextToStore);
}

void Logger::appendLocked(const tstring& text)
{
    const std::string bytes = logBytes(text);
    std::fwrite(bytes.data(), 1, bytes.size(), _file);
    // Flushed at each entry, so the text survives a crash of the process and the fstat in
    // writeLine sees the full size.
    std::fflush(_file);
}

// Moves the full log to the next numbered file and starts a fresh one. Returns the number to use
// next time, or 0 when the move failed. Needs the lock and an open file.
int32_t Logger::rollover()
{
    SL_ASSERT(_file != nullptr);
    std::fclose(_file);
    _file = nullptr;

    const int32_t next = _nextRolloverFile;
    const auto rolloverPath = numberedPath(std::to_wstring(next).c_str());

    tstring error;
    // A missing old file is the normal case until every number has been used once.
    if (::unlink(rolloverPath.c_str()) != 0 && errno != ENOENT) {
        error = Utils::formatted(Utils::StringTable::get(IDS_CANT_DELETE_OLD_LOG),
                                 Utils::pathToText(rolloverPath), errorText(errno));
    } else if (::rename(_logPath.c_str(), rolloverPath.c_str()) != 0) {
        error = Utils::formatted(Utils::StringTable::get(IDS_CANT_RENAME_LOG), Utils::pathToText(_logPath),
                                 Utils::pathToText(rolloverPath), errorText(errno));
    }
    if (error.empty())
        _nextRolloverFile = next >= _maxRolloverFiles ? 1 : next + 1;
    else // try again at twice the size
        _rolloverThreshold = std::min(_rolloverThreshold * 2, MAX_ROLLOVER_THRESHOLD);

    reopenLog();
    // After a failed move the reopened file is normally the old log, so the reason is noted right
    // where the entries go on.
    if (!error.empty() && _file)
        appendLocked(Utils::formatted(L"\n-----\n%s\n-----\n", error));
    return error.empty() ? _nextRolloverFile : 0;
}

void Logger::getReportLogPath(int n, std::filesystem::path& out)
{
    Utils::Synchronize::Locker locker(*this);
    // 0 is the current log and 2 is "<program>_log.2.txt"; the file need not exist.
    out = n == 0 ? _logPath : numberedPath(std::to_wstring(n).c_str());
}

bool Logger::copyForReport(std::filesystem::path& out)
{
    Utils::Synchronize::Locker locker(*this);
    // Rollover numbers start at 1, so this copy never replaces a rolled-over log.
    out = numberedPath(L"0");
    if (_file) {
        // The report tells how often the repeated failures came.
        tellRepeatsLocked(true);
        std::fclose(_file);
        _file = nullptr;
    }
    std::error_code ec;
    // Copied with the lock held, so no other thread's entry lands in the middle of it.
    const bool copied = std::filesystem::copy_file(
        _logPath, out, std::filesystem::copy_options::overwrite_existing, ec);
    // Runs whether or not the copy worked, so logging can go on; failing to open the log is fatal
    // here, unlike in a rollover.
    openLog();
    return copied && !ec;
}

Category getCategory(const char* name)
{
    SL_ASSERT(name != NULL);
    return Logger::internCategory(name);
}

void setLevel(int32_t level)
{
    Logger::getInstance().setLevel(level);
}

bool isDebugEnabled()
{
    return Logger::getInstance().isEnabled(SEV_DEBUG);
}

} // namespace Logging
