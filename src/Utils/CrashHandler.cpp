#include "Utils/CrashHandler.h"

#include "Platform/CrashCapture/CrashDumpWriter.h"
#include "Platform/CrashCapture/CrashSignals.h"
#include "Platform/CrashCapture/ModuleSymbols.h"
#include "Platform/CrashCapture/ProcessMaps.h"
#include "Platform/CrashCapture/SafeProcess.h"
#include "Platform/CrashCapture/SafeWriter.h"
#include "Platform/CrashCapture/SignalNames.h"
#include "Platform/CrashCapture/StackWalker.h"
#include "Utils/CriticalErrorNotifier.h"
#include "Utils/Exceptions.h"
#include "Utils/Folders.h"
#include "Utils/Logging.h"
#include "Utils/MessageBoxService.h"
#include "Utils/StringTable.h"
#include "Utils/VersionInfo.h"

#include <atomic>
#include <cctype>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <cxxabi.h>
#include <exception>
#include <fcntl.h>
#include <fstream>
#include <mutex>
#include <sstream>
#include <pthread.h>
#include <sys/stat.h>
#include <ucontext.h>
#include <unistd.h>

using namespace Platform::CrashCapture;

namespace {

// ---------------------------------------------------------------------------
// The error context.

// A plain lock, never held across a call: the crash path reads the context
// from whatever thread crashed.
struct ErrorContext {
    std::mutex lock;
    tstring text;
    std::thread::id thread;
};

ErrorContext& errorContext()
{
    static ErrorContext context;
    return context;
}

// What a signal handler may read of the context without a lock: the thread
// that set it and whether it is set. The text itself is read only by that
// thread, which therefore cannot be changing it at the same time.
std::atomic<bool> contextSet{false};
std::atomic<pthread_t> contextThread{};
char contextUtf8[4096];

// ---------------------------------------------------------------------------
// What the crash path needs, worked out ahead of time by install(), so that
// the signal handler only reads fixed buffers.

struct PreparedState {
    char program[PATH_MAX] = {};
    char reporter[PATH_MAX] = {};
    bool reporterSet = false; // by setReporterProgram
    char crashFolder[PATH_MAX] = {}; // of the crash files; the hand-over folder takes them when it cannot
    char stem[256] = {};             // the program file's name without its extension
    char logPath[PATH_MAX] = {};
    char rolloverPath[PATH_MAX] = {};
    char productName[256] = {};  // string 128
    char buildType[64] = {};
    char caption[256] = {};      // the program's file name
    char reporterFailed[1024] = {}; // string 132 with string 128
    char internalError[1024] = {};  // string 130
};

PreparedState prepared;
std::mutex preparedLock; // install() and setReporterProgram(), never the crash path

void copyInto(char* buffer, size_t capacity, const std::string& text)
{
    SafeText(buffer, capacity).text(text.c_str(), text.size());
}

// The folder of the crash files: the application-data folder, or the
// hand-over folder when that cannot be made (no crash path may end in a fatal
// error of its own).
std::filesystem::path crashFolder()
{
    std::filesystem::path folder;
    if (Utils::getSpecialFolderSubdir(Utils::SpecialFolder::AppData,
                                      std::filesystem::path("Orvanel") / "Orvanel Photo Album", folder))
        return folder;
    return CrashHandler::getHandOverFolder();
}

void prepare()
{
    std::lock_guard guard(preparedLock);
    const std::filesystem::path program = Utils::getProgramFilePath();
    copyInto(prepared.program, sizeof(prepared.program), program.string());
    copyInto(prepared.caption, sizeof(prepared.caption), program.filename().string());
    if (!prepared.reporterSet)
        copyInto(prepared.reporter, sizeof(prepared.reporter), (program.parent_path() / "Trouvant").string());

    // Named after the program file: its extension (if it has one) gives way
    // to the suffix. Only the file name counts, never a dot in a folder name.
    const std::filesystem::path folder = crashFolder();
    const std::string stem = program.empty() ? std::string("OrvanelPhotoAlbum") : program.stem().string();
    copyInto(prepared.crashFolder, sizeof(prepared.crashFolder), folder.string());
    copyInto(prepared.stem, sizeof(prepared.stem), stem);

    // The log's own names (Logging::Logger): asking the logger here would
    // open the log as a side effect, and the crash path copies the log with
    // plain system calls because the logger's copyForReport takes its lock.
    copyInto(prepared.logPath, sizeof(prepared.logPath), (folder / (stem + "_log.txt")).string());
    copyInto(prepared.rolloverPath, sizeof(prepared.rolloverPath), (folder / (stem + "_log.1.txt")).string());

    copyInto(prepared.buildType, sizeof(prepared.buildType), Utils::getBuildType());
    const tstring product = Utils::StringTable::load(128);
    copyInto(prepared.productName, sizeof(prepared.productName), Utils::toUtf8(product));
    copyInto(prepared.reporterFailed, sizeof(prepared.reporterFailed),
             Utils::toUtf8(Utils::formatted(Utils::StringTable::get(132), product)));
    copyInto(prepared.internalError, sizeof(prepared.internalError),
             Utils::toUtf8(Utils::StringTable::load(130)));
}

// The files of one report: each crash's (and each diagnostic report's) under
// a name of its own, "<program>_<yyyymmdd>-<hhmmss>-<process id>", so that a
// later crash never replaces what an earlier one's Trouvant is still to
// send.
struct ReportFileNames {
    char dump[PATH_MAX] = {};      // "<name>_dump.dmp"
    char crashText[PATH_MAX] = {}; // "<name>_crash.txt"
    char logCopy[PATH_MAX] = {};   // "<name>_log.0.txt"
};

// The UTC date and time of `seconds` since the epoch as "yyyymmdd-hhmmss",
// worked out by hand: the C library's calls may take locks.
void writeTimeStamp(SafeText& out, int64_t seconds)
{
    const int64_t days = seconds / 86400;
    const int64_t inDay = seconds % 86400;
    // Days to a civil date (proleptic Gregorian), era by era of 400 years.
    const int64_t z = days + 719468;
    const int64_t era = z / 146097;
    const int64_t dayOfEra = z - era * 146097;
    const int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const int64_t mp = (5 * dayOfYear + 2) / 153;
    const int64_t day = dayOfYear - (153 * mp + 2) / 5 + 1;
    const int64_t month = mp < 10 ? mp + 3 : mp - 9;
    const int64_t year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
    const auto twoDigits = [&out](int64_t value) { out.dec(value / 10).dec(value % 10); };
    out.dec(year);
    twoDigits(month);
    twoDigits(day);
    out.text("-");
    twoDigits(inDay / 3600);
    twoDigits(inDay / 60 % 60);
    twoDigits(inDay % 60);
}

// Names the report's files in `folder` for now and this process.
// Async-signal-safe.
bool nameReportFiles(const char* folder, ReportFileNames& names)
{
    struct timespec now = {};
    clock_gettime(CLOCK_REALTIME, &now);
    bool complete = true;
    for (auto [path, suffix] : {std::pair<char*, const char*>{names.dump, "_dump.dmp"},
                                {names.crashText, "_crash.txt"},
                                {names.logCopy, "_log.0.txt"}}) {
        SafeText name(path, PATH_MAX);
        name.text(folder).text("/").text(prepared.stem[0] ? prepared.stem : "OrvanelPhotoAlbum").text("_");
        writeTimeStamp(name, now.tv_sec);
        name.text("-").dec(getpid()).text(suffix);
        complete = complete && name.complete();
    }
    return complete && folder[0];
}

// ---------------------------------------------------------------------------
// One crash, as the crash path collects it.

constexpr size_t MAX_FRAMES = 128;
constexpr size_t MAX_PIECE = 2999; // each formatted piece of the crash text
// The report (files, hand-over file, Trouvant) has this long; when it is not
// done by then, the watchdog writes what was collected and hands that over.
constexpr unsigned REPORT_SECONDS = 3;
// What the watchdog itself has for that.
constexpr unsigned WATCHDOG_REPORT_SECONDS = 2;
constexpr unsigned OBSERVERS_SECONDS = 5;

// What ended the process.
enum class CrashKind { SIGNAL, CPP_EXCEPTION, TERMINATE_WITHOUT_EXCEPTION };

struct CrashRecord {
    CrashKind kind = CrashKind::SIGNAL;
    int signal = 0;
    int signalCode = 0;
    uintptr_t dataAddress = 0; // for a fault that gives one, else 0
    pid_t processId = 0;       // of the crashed process
    pid_t senderPid = 0;       // for a signal a process sent
    uid_t senderUid = 0;
    bool stackOverflow = false;
    uintptr_t faultAddress = 0;
    long threadId = 0;
    ucontext_t context;
    bool hasContext = false;
    StackFrame frames[MAX_FRAMES];
    size_t frameCount = 0;
    size_t firstFrame = 0; // frames before it belong to the crash path itself
    bool hasType = false;
    char typeName[1024] = {};
    char what[1024] = {};                     // the exception's text, on one line
    char description[MAX_PIECE * 4 + 1] = {}; // UTF-8 of at most MAX_PIECE characters
    bool reportFailed = false;
    bool inErrorContext = false; // crashed on the thread that set the error context
    bool byWatchdog = false;     // the crash path did not finish the report in time
    ReportFileNames names;         // in the crash folder
    ReportFileNames elsewhereNames; // in the hand-over folder, for what the crash folder cannot take
    char writtenDump[PATH_MAX] = {};
    char writtenCrashText[PATH_MAX] = {};
};

CrashRecord record;
ProcessMaps maps;
std::atomic<long> handlingThread{0};

// How far the crash path got, for the watchdog.
enum CrashStage : int {
    STAGE_NONE,
    STAGE_COLLECTING, // stack walk, module map
    STAGE_WRITING,    // the dump and the crash text
    STAGE_HANDING_OVER, // the log's copy and the hand-over file
    STAGE_LAUNCHING,  // the hand-over file is complete: Trouvant starts
    STAGE_REPORTED,   // observers and message box
    STAGE_WATCHDOG,   // the watchdog writes the report itself
};
std::atomic<int> crashStage{STAGE_NONE};
std::terminate_handler previousTerminate = nullptr;
bool terminateInstalled = false;

// A fault just beyond the stack pointer in memory that is not there (the
// guard page) is the stack running out.
bool isStackOverflow(int signal, int code, uintptr_t dataAddress, uintptr_t sp)
{
    if (signal != SIGSEGV || !SignalNames::hasFaultAddress(code) || !sp)
        return false;
    const uintptr_t distance = dataAddress > sp ? dataAddress - sp : sp - dataAddress;
    const MemoryRegion* region = maps.find(dataAddress);
    return distance < 65536 && (!region || !region->readable);
}

// ---------------------------------------------------------------------------
// The crash text.

const char* const MODULES_HEADING = "Modules:";

const char* fileNameOf(const char* path)
{
    const char* name = path;
    for (const char* p = path; *p; ++p) {
        if (*p == '/')
            name = p + 1;
    }
    return name;
}

// Where a frame's function is looked up: a return address points after its
// call, so one byte earlier; the interrupted instruction of a signal is
// itself.
uintptr_t lookupAddress(uintptr_t ip, bool interrupted)
{
    return interrupted ? ip : ip - 1;
}

// "  #<n> <address> <module's file name>+0x<offset from the module's
// start>" (no module when the address lies in none), then the function when
// it is known.
void writeFrame(SafeWriter& out, size_t index, const StackFrame& frame, bool readable)
{
    const bool interrupted = index == record.firstFrame && record.kind == CrashKind::SIGNAL;
    out.text("  #").dec(static_cast<int64_t>(index - record.firstFrame)).text(" ").hex(frame.ip, 16);
    if (const MemoryRegion* region = maps.find(lookupAddress(frame.ip, interrupted)); region && region->path[0] == '/')
        out.text(" ").text(fileNameOf(region->path)).text("+0x").hex(frame.ip - maps.moduleBase(*region));
    if (frame.named) {
        char name[1024];
        if (readable)
            StackWalker::demangle(frame.name, name, sizeof(name));
        else
            SafeText(name, sizeof(name)).text(frame.name);
        out.text(" ").text(name).text("+0x").hex(frame.offset);
    }
    out.text("\n");
}

// What ended the process, on the crash text's first line: the signal with
// what its si_code says (and who sent it, or the address it concerns), or
// the C++ exception with its type and text.
void writeCause(SafeWriter& out)
{
    switch (record.kind) {
    case CrashKind::CPP_EXCEPTION:
        out.text("Uncaught C++ exception");
        if (!record.hasType) {
            out.text(" of unknown type");
            return;
        }
        out.text(": ").text(record.typeName);
        if (record.what[0])
            out.text(": ").text(record.what);
        return;
    case CrashKind::TERMINATE_WITHOUT_EXCEPTION:
        out.text("Abnormal end: std::terminate() called without an exception");
        return;
    case CrashKind::SIGNAL:
        break;
    }
    const int code = record.signalCode;
    out.text("Signal: ").text(SignalNames::name(record.signal)).text(" (").dec(record.signal).text(")");
    if (record.stackOverflow)
        out.text(" stack overflow");
    else if (SignalNames::isFault(code) || record.signal == SIGABRT)
        out.text(" ").text(SignalNames::meaning(record.signal));
    out.text(", ");
    if (const char* name = SignalNames::codeName(record.signal, code); name[0])
        out.text(name).text(": ");
    else
        out.text("si_code ").dec(code).text(": ");
    out.text(SignalNames::codeMeaning(record.signal, code));
    if (SignalNames::isSentByProcess(code)) {
        if (record.senderPid == record.processId)
            out.text(" from the program itself");
        else
            out.text(" from process ").dec(record.senderPid).text(" (user ").dec(record.senderUid).text(")");
    }
    if (SignalNames::hasFaultAddress(code))
        out.text(", at address ").hex(record.dataAddress, 16);
}

// A signal that no instruction of the program caused has no fault address.
void writeNoFaultAddress(SafeWriter& out)
{
    out.text("none, not a fault: ");
    if (!SignalNames::isSentByProcess(record.signalCode))
        out.text("the signal did not come from an instruction of the program");
    else if (record.senderPid == record.processId)
        out.text("the program raised the signal itself");
    else
        out.text("the signal was sent by process ").dec(record.senderPid);
}

// An address of the program's code, with the file mapped there and the
// offset in that file of the byte at the address.
void writeCodeAddress(SafeWriter& out, uintptr_t address)
{
    out.hex(address, 16);
    const MemoryRegion* region = maps.find(address);
    if (region && region->path[0] == '/')
        out.text(", at offset 0x")
            .hex(region->fileOffset + (address - region->start), 8)
            .text(" in the file ")
            .text(region->path);
    else
        out.text(", in no mapped file");
}

// The signal's siginfo_t as the kernel gave it.
void writeSignalFields(SafeWriter& out)
{
    const int code = record.signalCode;
    out.text("Signal info: si_signo ").dec(record.signal).text(" (").text(SignalNames::name(record.signal)).text("), si_code ");
    out.dec(code);
    if (const char* name = SignalNames::codeName(record.signal, code); name[0])
        out.text(" (").text(name).text(")");
    if (SignalNames::isSentByProcess(code))
        out.text(", si_pid ").dec(record.senderPid).text(", si_uid ").dec(record.senderUid);
    if (SignalNames::hasFaultAddress(code))
        out.text(", si_addr ").hex(record.dataAddress, 16);
    out.text("\n");
}

// The files of code mapped into the process, as the map gave them: what
// names the frames' functions afterwards (nameStackFrames).
void writeModules(SafeWriter& out)
{
    out.text("\n").text(MODULES_HEADING).text("\n");
    for (size_t i = 0; i < maps.count(); ++i) {
        const MemoryRegion& region = maps.at(i);
        if (region.executable && region.path[0] == '/')
            out.text("  ").text(region.line).text("\n");
    }
}

// Writes the whole crash text. Async-signal-safe when readable is false
// (frames named by the crash path then keep their raw names; those of a
// signal have none: nameStackFrames adds them afterwards).
bool writeCrashText(int fd, bool readable)
{
    SafeWriter out(fd, true);
    writeCause(out);
    out.text("\n");

    out.text("Fault address:  ");
    if (record.kind == CrashKind::SIGNAL && !SignalNames::isFault(record.signalCode))
        writeNoFaultAddress(out);
    else
        writeCodeAddress(out, record.faultAddress);
    out.text("\n");

    if (record.kind == CrashKind::SIGNAL)
        writeSignalFields(out);
    if (record.kind == CrashKind::CPP_EXCEPTION) {
        if (record.hasType) {
            out.text("\nException type: ").text(record.typeName).text("\n");
            if (record.description[0])
                out.text(record.description).text("\n");
        } else {
            out.text("\nException type: unknown, no RTTI data\n");
        }
    }
    if (record.reportFailed)
        out.text("\nAn exception occurred while generating the report.");
    if (record.byWatchdog)
        out.text("\nThe crash handler did not finish the report within ")
            .dec(REPORT_SECONDS)
            .text(" seconds: its watchdog wrote this one, with the frames found by then.\n");

    out.text("\nThread: ").dec(record.threadId).text("\nStack trace:\n");
    for (size_t i = record.firstFrame; i < record.frameCount; ++i)
        writeFrame(out, i, record.frames[i], readable);
    writeModules(out);
    return out.flush();
}

int createReportFile(const char* path)
{
    return ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
}

bool writeFileOrRemove(const char* path, bool (*write)(int fd))
{
    if (!path[0])
        return false;
    int fd = createReportFile(path);
    if (fd < 0)
        return false;
    bool ok = write(fd);
    ok = ::close(fd) == 0 && ok;
    if (!ok)
        ::unlink(path);
    return ok;
}

bool writeDump(int fd)
{
    CrashDumpInfo info;
    info.signal = record.signal;
    info.signalCode = record.signalCode;
    info.faultAddress = record.signal ? record.dataAddress : record.faultAddress;
    info.context = record.hasContext ? &record.context : nullptr;
    info.threadId = record.threadId;
    info.frames = record.frames;
    info.frameCount = record.frameCount;
    info.maps = &maps;
    return CrashDumpWriter::write(fd, info);
}

bool writeRawCrashText(int fd)
{
    return writeCrashText(fd, false);
}

bool writeReadableCrashText(int fd)
{
    return writeCrashText(fd, true);
}

const char* handOverFolder();

// This crash's file names, in the crash folder and in the hand-over folder.
void nameCrashFiles()
{
    nameReportFiles(prepared.crashFolder, record.names);
    nameReportFiles(handOverFolder(), record.elsewhereNames);
}

// Writes one crash file at `path`, or at `elsewhere` when the crash folder
// cannot take it (a full disk, a folder gone): the path written, in
// `written`, or nothing.
void writeCrashFile(const char* path, const char* elsewhere, bool (*write)(int fd), char* written, size_t capacity)
{
    written[0] = '\0';
    for (const char* at : {path, elsewhere}) {
        if (writeFileOrRemove(at, write)) {
            SafeText(written, capacity).text(at);
            return;
        }
    }
}

// The crash text first: it is what the report is read from; the dump (which
// is larger, and copies memory) after it.
void writeReport(bool inSignalHandler)
{
    writeCrashFile(record.names.crashText, record.elsewhereNames.crashText,
                   inSignalHandler ? writeRawCrashText : writeReadableCrashText, record.writtenCrashText,
                   sizeof(record.writtenCrashText));
    writeCrashFile(record.names.dump, record.elsewhereNames.dump, writeDump, record.writtenDump,
                   sizeof(record.writtenDump));
}

// ---------------------------------------------------------------------------
// The hand-over file and the start of Trouvant. Async-signal-safe.

bool isDirectory(const char* path)
{
    struct stat info;
    return path && path[0] == '/' && ::stat(path, &info) == 0 && S_ISDIR(info.st_mode);
}

const char* handOverFolder()
{
    for (const char* variable : {"XDG_RUNTIME_DIR", "TMPDIR"}) {
        const char* folder = getenv(variable);
        if (isDirectory(folder) && safeLength(folder) < PATH_MAX - 16)
            return folder;
    }
    return "/tmp";
}

// Opens a file only when that cannot wait (a pipe without its other end, a
// device) and it is a regular file; -1 otherwise.
int openRegularFileAtOnce(const char* path, int flags)
{
    int fd = ::open(path, flags | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return -1;
    struct stat info;
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool isRegularFile(const char* path)
{
    struct stat info;
    return path[0] && ::stat(path, &info) == 0 && S_ISREG(info.st_mode);
}

// The log's report copy, with the counts of the repeated entries that the
// log does not tell yet at its end. Either file being something else than a
// regular file (a pipe would wait for its other end) leaves the copy out.
bool copyLog(const char* from, const char* to)
{
    int in = openRegularFileAtOnce(from, O_RDONLY);
    if (in < 0)
        return false;
    int out = openRegularFileAtOnce(to, O_WRONLY | O_CREAT | O_TRUNC);
    if (out < 0) {
        ::close(in);
        return false;
    }
    bool ok = true;
    char chunk[16384];
    for (;;) {
        ssize_t n = ::read(in, chunk, sizeof(chunk));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            ok = false;
        if (n <= 0)
            break;
        SafeWriter writer(out);
        ok = writer.bytes(chunk, static_cast<size_t>(n)).flush();
        if (!ok)
            break;
    }
    ok = ok && Logging::Logger::appendUntoldCounts(out);
    ::close(in);
    ok = ::close(out) == 0 && ok;
    if (!ok)
        ::unlink(to);
    return ok;
}

// Who writes a hand-over file: the crash path and its watchdog each write
// theirs under a name of their own first, so that one can remove what the
// other left half-written.
enum class HandOverWriter { CRASH_PATH, WATCHDOG };

// "<hand-over folder>/.TMP-<process id>.part" (".w.part" for the watchdog):
// where the hand-over file is written before it takes its name.
bool handOverPartPath(HandOverWriter writer, char* path, size_t capacity)
{
    SafeText name(path, capacity);
    name.text(handOverFolder()).text("/.TMP-").dec(getpid());
    name.text(writer == HandOverWriter::WATCHDOG ? ".w.part" : ".part");
    return name.complete();
}

// Gives the written file the first free name of "TMP", "TMP-1" to
// "TMP-1000", never replacing a file that has it.
bool nameHandOverFile(const char* partPath, char* path, size_t capacity)
{
    const char* folder = handOverFolder();
    for (int n = 0; n <= 1000; ++n) {
        SafeText name(path, capacity);
        name.text(folder).text("/TMP");
        if (n)
            name.text("-").dec(n);
        if (!name.complete())
            return false;
        if (::link(partPath, path) == 0)
            return true;
        if (errno == EEXIST)
            continue;
        // A file system without links.
        if (::renameat2(AT_FDCWD, partPath, AT_FDCWD, path, RENAME_NOREPLACE) == 0)
            return true;
        if (errno != EEXIST)
            return false;
    }
    return false;
}

// A text the program wants shown before the report (the error context),
// on one line: backslash, line feed and carriage return escaped.
void writeMessageLine(SafeWriter& out, const char* message)
{
    out.text("\n").text(CrashHandler::HAND_OVER_MESSAGE_PREFIX);
    for (const char* p = message; *p; ++p) {
        if (*p == '\\')
            out.text("\\\\");
        else if (*p == '\n')
            out.text("\\n");
        else if (*p == '\r')
            out.text("\\r");
        else
            out.bytes(p, 1);
    }
}

// Writes the hand-over file, complete, under its name ("TMP" ...) in
// `handOver`; false, with nothing left behind, when it cannot be. The log's
// copy is made only with `log` (at its first path, else at its second).
bool writeHandOver(HandOverWriter writer, char* handOver, size_t capacity, const char* dumpPath,
                   const char* crashTextPath, bool diagnostic, const ReportFileNames* log[2], const char* message)
{
    char partPath[PATH_MAX];
    if (!handOverPartPath(writer, partPath, sizeof(partPath)))
        return false;
    int fd = ::open(partPath, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0 && errno == EEXIST) {
        // Left by a process of the same id, long gone.
        ::unlink(partPath);
        fd = ::open(partPath, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    }
    if (fd < 0)
        return false;
    bool ok;
    {
        SafeWriter out(fd);
        out.text(diagnostic ? "Diagnostic" : "Normal").text("\n").text(prepared.productName);
        // The reader drops empty lines: a build without a build type says
        // "None", as Debian's builds name it.
        out.text("\n2\n").text(prepared.buildType[0] ? prepared.buildType : "None").text("\n");
        out.text(prepared.program);
        if (dumpPath[0])
            out.text("\n").text(dumpPath);
        if (crashTextPath[0])
            out.text("\n").text(crashTextPath);
        for (int i = 0; log && i < 2; ++i) {
            if (log[i] && copyLog(prepared.logPath, log[i]->logCopy)) {
                out.text("\n").text(log[i]->logCopy);
                break;
            }
        }
        if (log && isRegularFile(prepared.rolloverPath))
            out.text("\n").text(prepared.rolloverPath);
        if (message && message[0])
            writeMessageLine(out, message);
        ok = out.flush();
    }
    ok = ::close(fd) == 0 && ok;
    ok = ok && nameHandOverFile(partPath, handOver, capacity);
    ::unlink(partPath);
    return ok;
}

// Starts Trouvant on a written hand-over file, which goes when it cannot.
bool launchReporter(const char* handOver)
{
    const char* argv[] = {prepared.reporter, handOver, nullptr};
    if (prepared.reporter[0] && SafeProcess::startDetached(prepared.reporter, argv))
        return true;
    ::unlink(handOver);
    return false;
}

bool startReporter(const char* dumpPath, const char* crashTextPath, bool diagnostic)
{
    // Not a crash: the log's copy under the logger's own name for it.
    ReportFileNames names;
    SafeText(names.logCopy, sizeof(names.logCopy)).text(prepared.crashFolder).text("/").text(prepared.stem).text(
        "_log.0.txt");
    const ReportFileNames* log[2] = {&names, nullptr};
    char handOver[PATH_MAX];
    return writeHandOver(HandOverWriter::CRASH_PATH, handOver, sizeof(handOver), dumpPath, crashTextPath, diagnostic,
                         log, nullptr) &&
           launchReporter(handOver);
}

// The crash path's log copies: this crash's names.
const ReportFileNames** crashLogNames()
{
    static const ReportFileNames* log[2] = {&record.names, &record.elsewhereNames};
    return log;
}

// ---------------------------------------------------------------------------
// The crash path.

void writeToStandardError(const char* caption, const char* text)
{
    SafeWriter out(STDERR_FILENO);
    out.text(caption).text(": ").text(text).text("\n");
}

// Trouvant could not be started: message 132 on standard error and at the
// end of the crash text (`crashText`, when one was written), which is all
// the user gets of a signal's crash path.
void tellReporterNotStarted(const char* crashText)
{
    writeToStandardError(prepared.productName, prepared.reporterFailed);
    if (!crashText[0])
        return;
    const int fd = ::open(crashText, O_WRONLY | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return;
    {
        SafeWriter out(fd, true);
        out.text("\n").text(prepared.productName).text(": ").text(prepared.reporterFailed).text("\n");
    }
    ::close(fd);
}

bool writeWatchdogCrashText(int fd)
{
    return writeCrashText(fd, false);
}

// The error context's text when the crash is in it, for the hand-over file.
const char* crashMessage()
{
    return record.inErrorContext ? contextUtf8 : nullptr;
}

// The watchdog's report, whatever stage the crash path was in (`stage`):
// the crash text of what it collected by now (the frames the stack walk had
// found), unless it was written already; the dump only when that was
// complete; the hand-over file (with the log's copy only when the crash
// path had not begun it, for that may be what hangs) in place of the one
// the crash path may have left half-written; then Trouvant.
void writeReportFromWatchdog(int stage)
{
    char crashText[PATH_MAX] = {};
    if (stage >= STAGE_HANDING_OVER && record.writtenCrashText[0] && ::access(record.writtenCrashText, F_OK) == 0) {
        SafeText(crashText, sizeof(crashText)).text(record.writtenCrashText);
    } else {
        record.byWatchdog = true;
        if (record.frameCount == 0) {
            while (record.frameCount < MAX_FRAMES && record.frames[record.frameCount].visible)
                ++record.frameCount;
        }
        char partPath[PATH_MAX];
        for (const char* path : {record.names.crashText, record.elsewhereNames.crashText}) {
            SafeText part(partPath, sizeof(partPath));
            part.text(path).text(".part");
            if (path[0] && part.complete() && writeFileOrRemove(partPath, writeWatchdogCrashText) &&
                ::rename(partPath, path) == 0) {
                SafeText(crashText, sizeof(crashText)).text(path);
                break;
            }
        }
    }
    // The context's text is said once; after an exception in the context the
    // program shows it itself and no Trouvant starts, as on the crash path.
    if (record.inErrorContext && stage < STAGE_HANDING_OVER)
        writeToStandardError(prepared.caption, contextUtf8);
    if (record.inErrorContext && record.kind != CrashKind::SIGNAL)
        return;
    char crashPathPart[PATH_MAX];
    if (handOverPartPath(HandOverWriter::CRASH_PATH, crashPathPart, sizeof(crashPathPart)))
        ::unlink(crashPathPart);
    char handOver[PATH_MAX];
    if (!writeHandOver(HandOverWriter::WATCHDOG, handOver, sizeof(handOver), record.writtenDump, crashText, false,
                       stage < STAGE_HANDING_OVER ? crashLogNames() : nullptr, crashMessage()) ||
        !launchReporter(handOver))
        tellReporterNotStarted(crashText);
}

// Runs when the crash path is not done in time, on whichever thread the
// alarm reaches: everything here is async-signal-safe. Until Trouvant is
// being started, it finishes the report itself, from whatever stage the
// crash path is in; after, or when it takes too long in turn, it ends the
// process (removing its own half-written hand-over file).
void watchdogExpired(int)
{
    int stage = crashStage.load();
    while (stage < STAGE_LAUNCHING && !crashStage.compare_exchange_weak(stage, STAGE_WATCHDOG)) {
    }
    if (stage >= STAGE_LAUNCHING) {
        char part[PATH_MAX];
        if (stage == STAGE_WATCHDOG && handOverPartPath(HandOverWriter::WATCHDOG, part, sizeof(part)))
            ::unlink(part);
        _exit(1);
    }
    writeToStandardError(prepared.caption, "the crash report took too long; writing what was collected");
    alarm(WATCHDOG_REPORT_SECONDS);
    writeReportFromWatchdog(stage);
    _exit(1);
}

// Ends the process when the steps that follow take longer than `seconds`
// (0 switches the watchdog off). The first call comes first thing in the
// crash path.
void startWatchdog(unsigned seconds)
{
    struct sigaction action = {};
    action.sa_handler = watchdogExpired;
    sigemptyset(&action.sa_mask);
    // A second expiry while the watchdog writes ends the process there.
    action.sa_flags = SA_NODEFER;
    sigaction(SIGALRM, &action, nullptr);
    // The crashed thread may have blocked the alarm; another thread may not
    // exist.
    sigset_t alarmOnly;
    sigemptyset(&alarmOnly);
    sigaddset(&alarmOnly, SIGALRM);
    sigprocmask(SIG_UNBLOCK, &alarmOnly, nullptr);
    alarm(seconds);
}

// Moves the crash path on to `stage`; false once the watchdog has taken the
// report over.
bool tryAdvanceTo(CrashStage stage)
{
    int current = crashStage.load();
    while (current != STAGE_WATCHDOG) {
        if (crashStage.compare_exchange_weak(current, stage))
            return true;
    }
    return false;
}

// The same, waiting for the watchdog to end the process once it has taken
// over.
void advanceTo(CrashStage stage)
{
    if (tryAdvanceTo(stage))
        return;
    for (;;)
        pause();
}

// Takes the crash for the calling thread. A crash on the thread that is
// already handling one ends the process here; one on another thread waits
// for the first to end it, which it always does: every step that could hang
// runs under a watchdog, or waits for the user to close a message box.
void enterCrash()
{
    const long self = CrashSignals::currentThreadId();
    long expected = 0;
    if (handlingThread.compare_exchange_strong(expected, self))
        return;
    if (expected == self) {
        writeToStandardError(prepared.caption, prepared.internalError);
        _exit(1);
    }
    for (;;) {
        struct timespec step = {1, 0};
        nanosleep(&step, nullptr);
    }
}

bool crashIsInErrorContext()
{
    return contextSet.load() && pthread_equal(contextThread.load(), pthread_self());
}

// The crash path's first steps, on the crashing thread: claims the crash
// and arms the watchdog, before anything that could hang.
void beginCrash()
{
    enterCrash();
    crashStage.store(STAGE_COLLECTING);
    startWatchdog(REPORT_SECONDS);
    record.inErrorContext = crashIsInErrorContext();
    nameCrashFiles();
}

void tellObservers()
{
    try {
        Utils::CriticalErrorNotifier::notifyCriticalError();
    } catch (...) {
        // Nothing may keep the report from going on now.
    }
}

// The error context (captioned with the program's file name), or message 132
// when Trouvant could not be started (captioned with the product's name).
void showMessageBox(bool errorContext)
{
    auto* service = Utils::UI::MessageBoxService::instance();
    if (!service)
        return;
    try {
        tstring text;
        std::thread::id thread;
        if (errorContext && !CrashHandler::getErrorContext(text, thread))
            return;
        if (!errorContext)
            text = Utils::formatted(Utils::StringTable::get(132), Utils::StringTable::get(128));
        const tstring caption = errorContext ? Utils::fromUtf8(prepared.caption) : Utils::StringTable::load(128);
        service->showMessageBox(caption, text, Utils::UI::MessageIcon::Stop);
    } catch (...) {
    }
}

// Returns only when a debugger is attached, which is then to see the crash.
//
// The report goes first: files, hand-over file, Trouvant. Only then come the
// observers and the message box, whose code is not ours to vouch for: should
// one of them crash again or hang, the report is already on its way.
//
// Inside a signal handler everything up to the report is async-signal-safe
// (the crashed thread may hold the allocator's lock, or any other), all of
// it under the watchdog armed on entry.
void handleCrash(bool inSignalHandler)
{
    advanceTo(STAGE_WRITING);
    writeReport(inSignalHandler);

    // The error context's text goes to standard error and, after a signal,
    // to Trouvant, which shows it before the report. After an exception (a
    // step of start-up that failed) the program shows it itself, and
    // starts no Trouvant.
    advanceTo(STAGE_HANDING_OVER);
    const bool inContext = record.inErrorContext;
    if (inContext)
        writeToStandardError(prepared.caption, contextUtf8);
    const bool handOverReport = inSignalHandler || !inContext;
    bool started = false;
    char handOver[PATH_MAX];
    if (handOverReport && writeHandOver(HandOverWriter::CRASH_PATH, handOver, sizeof(handOver), record.writtenDump,
                                        record.writtenCrashText, false, crashLogNames(), crashMessage())) {
        if (!tryAdvanceTo(STAGE_LAUNCHING)) {
            // The watchdog hands over its own.
            ::unlink(handOver);
            for (;;)
                pause();
        }
        started = launchReporter(handOver);
    }
    if (handOverReport && !started)
        tellReporterNotStarted(record.writtenCrashText);
    advanceTo(STAGE_REPORTED);

    // Inside a signal handler the report is all: the observers' code and a
    // message box allocate and take locks that the crashed thread may hold,
    // and the process ends now, its windows with it. After an exception the
    // observers run (a hang cannot keep the process alive), then the
    // message box of the error context, or the one saying that Trouvant
    // could not be started.
    if (!inSignalHandler) {
        startWatchdog(OBSERVERS_SECONDS);
        tellObservers();
    }
    startWatchdog(0);
    if (!inSignalHandler && !started)
        showMessageBox(inContext);

    if (CrashSignals::isDebuggerAttached())
        return;
    _exit(1);
}

void onSignal(int signal, siginfo_t* info, void* context)
{
    beginCrash();
    record.kind = CrashKind::SIGNAL;
    record.processId = getpid();
    record.signal = signal;
    record.signalCode = info ? info->si_code : SI_KERNEL;
    // si_addr shares its place with si_pid: only a fault has an address.
    if (info && SignalNames::hasFaultAddress(info->si_code))
        record.dataAddress = reinterpret_cast<uintptr_t>(info->si_addr);
    if (info && SignalNames::isSentByProcess(info->si_code)) {
        record.senderPid = info->si_pid;
        record.senderUid = info->si_uid;
    }
    record.threadId = CrashSignals::currentThreadId();
    record.hasContext = context != nullptr;
    if (context)
        record.context = *static_cast<ucontext_t*>(context);
    record.faultAddress = CrashDumpWriter::instructionPointer(context);
    maps.load();
    record.stackOverflow = isStackOverflow(signal, record.signalCode, record.dataAddress,
                                           CrashDumpWriter::stackPointer(context));
    record.frameCount = context ? StackWalker::walkFrom(context, record.frames, MAX_FRAMES) : 0;
    record.firstFrame = 0;
    handleCrash(true);
    CrashSignals::restoreDefault(signal);
    raise(signal);
}

bool nameStartsWith(const StackFrame& frame, const char* prefix)
{
    if (!frame.named)
        return false;
    for (size_t i = 0; prefix[i]; ++i) {
        if (frame.name[i] != prefix[i])
            return false;
    }
    return true;
}

// The trace starts at std::terminate (what the crash path added on top is
// left out); the fault address is where the exception was thrown.
void locateThrow()
{
    record.firstFrame = 0;
    for (size_t i = 0; i < record.frameCount; ++i) {
        if (nameStartsWith(record.frames[i], "_ZN10__cxxabiv111__terminate") ||
            nameStartsWith(record.frames[i], "_ZSt9terminatev")) {
            record.firstFrame = i;
            break;
        }
    }
    record.faultAddress = record.frameCount > record.firstFrame ? record.frames[record.firstFrame].ip : 0;
    for (size_t i = record.firstFrame; i + 1 < record.frameCount; ++i) {
        if (nameStartsWith(record.frames[i], "__cxa_throw") || nameStartsWith(record.frames[i], "__cxa_rethrow") ||
            nameStartsWith(record.frames[i], "_ZSt17rethrow_exception")) {
            record.faultAddress = record.frames[i + 1].ip;
            break;
        }
    }
}

// The exception's text for the crash text's first line: its first line.
void keepFirstLine(const std::string& text)
{
    copyInto(record.what, sizeof(record.what), text.substr(0, text.find_first_of("\r\n")));
}

// The thrown object's type and text and, for our own exceptions, their
// description.
void describeCurrentException()
{
    try {
        const std::type_info* type = abi::__cxa_current_exception_type();
        if (!type) {
            // std::terminate without an exception (a joinable thread
            // destroyed, a direct call): an abnormal end like abort().
            record.kind = CrashKind::TERMINATE_WITHOUT_EXCEPTION;
            return;
        }
        record.hasType = true;
        StackWalker::demangle(type->name(), record.typeName, sizeof(record.typeName));
        try {
            std::rethrow_exception(std::current_exception());
        } catch (const Utils::Exceptions::SLException& e) {
            const tstring text = e.getFullDescription().substr(0, MAX_PIECE);
            copyInto(record.description, sizeof(record.description), Utils::toUtf8(text));
            keepFirstLine(Utils::toUtf8(e.getMessage().empty() ? e.getDescription() : e.getMessage()));
        } catch (const std::exception& e) {
            keepFirstLine(e.what());
        } catch (...) {
        }
    } catch (...) {
        record.reportFailed = true;
    }
}

[[noreturn]] void onTerminate()
{
    beginCrash();
    record.kind = CrashKind::CPP_EXCEPTION;
    record.processId = getpid();
    record.threadId = CrashSignals::currentThreadId();
    record.hasContext = getcontext(&record.context) == 0;
    maps.load();
    record.frameCount = StackWalker::walk(record.frames, MAX_FRAMES);
    locateThrow();
    describeCurrentException();
    handleCrash(false);
    CrashSignals::restoreDefault(SIGABRT);
    std::abort();
}

// ---------------------------------------------------------------------------
// Naming the frames of a crash text afterwards, in another process.

// The lines of a text and the line end it uses.
struct TextLines {
    std::vector<std::string> lines;
    std::string lineEnd = "\n";
};

TextLines splitLines(const std::string& text)
{
    TextLines result;
    if (text.find("\r\n") != std::string::npos)
        result.lineEnd = "\r\n";
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        result.lines.push_back(std::move(line));
        start = end + 1;
    }
    return result;
}

bool readBytes(const std::filesystem::path& path, std::string& bytes)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::ostringstream all;
    all << in.rdbuf();
    bytes = all.str();
    return !in.bad();
}

// The module map of a crash text's module list (kept since the frames lost
// their names), else of the dump's copy of the whole map.
bool loadCrashedMaps(const TextLines& text, const std::filesystem::path& dumpPath, ProcessMaps& map)
{
    std::string listed;
    bool inList = false;
    for (const std::string& line : text.lines) {
        if (line == MODULES_HEADING) {
            inList = true;
            continue;
        }
        if (inList && line.rfind("  ", 0) != 0)
            break;
        if (inList)
            listed += line.substr(2) + "\n";
    }
    if (!listed.empty())
        return map.parse(listed.data(), listed.size());

    // The dump: "Stack: <start> <count>\n", the stack's bytes, "\nMaps:\n"
    // and the map's text.
    std::string dump;
    if (dumpPath.empty() || !readBytes(dumpPath, dump) || dump.rfind("ORVANEL CRASH DUMP ", 0) != 0)
        return false;
    size_t from = 0;
    if (size_t stack = dump.find("\nStack: "); stack != std::string::npos) {
        std::istringstream fields(dump.substr(stack + 8, 64));
        std::string start;
        size_t count = 0;
        if (fields >> start >> count)
            from = dump.find('\n', stack + 1) + 1 + count;
    }
    const size_t maps = dump.find("\nMaps:\n", from > 0 ? from - 1 : 0);
    if (maps == std::string::npos)
        return false;
    const std::string text2 = dump.substr(maps + 7);
    return map.parse(text2.data(), text2.size());
}

std::string demangled(const std::string& raw)
{
    char name[1024];
    StackWalker::demangle(raw.c_str(), name, sizeof(name));
    return name;
}

bool isHex(const std::string& text)
{
    return !text.empty() && text.find_first_not_of("0123456789ABCDEFabcdef") == std::string::npos;
}

// Adds its function to a frame line that has none ("  #3 <address>
// <module>+0x<offset>"), and makes a raw name readable; true when the line
// changed.
bool nameFrameLine(std::string& line, bool signalReport, const ProcessMaps& map, AddressNamer& namer)
{
    // "  #<index> <16 hex digits>"
    const size_t blank = line.find(' ', 3);
    if (line.rfind("  #", 0) != 0 || blank == std::string::npos || line.size() < blank + 17)
        return false;
    const std::string indexText = line.substr(3, blank - 3);
    const std::string ipText = line.substr(blank + 1, 16);
    if (indexText.empty() || indexText.size() > 9 || indexText.find_first_not_of("0123456789") != std::string::npos ||
        !isHex(ipText))
        return false;
    const size_t index = std::stoul(indexText);
    const uintptr_t ip = std::stoull(ipText, nullptr, 16);
    const bool interrupted = signalReport && index == 0;

    // The line as the crash path wrote it: the module's file name and the
    // offset follow the address (the map may list the module's code alone,
    // so the offset is taken as it stands).
    std::string start = line.substr(0, blank + 17);
    const MemoryRegion* region = map.find(lookupAddress(ip, interrupted));
    if (region && region->path[0] == '/') {
        const std::string module = std::string(" ") + fileNameOf(region->path) + "+0x";
        if (line.compare(start.size(), module.size(), module) != 0)
            return false;
        size_t end = start.size() + module.size();
        while (end < line.size() && std::isxdigit(static_cast<unsigned char>(line[end])))
            ++end;
        start = line.substr(0, end);
    }
    const std::string rest = line.substr(start.size());
    if (rest.empty()) {
        std::string raw;
        uintptr_t functionStart = 0;
        if (!namer.name(lookupAddress(ip, interrupted), raw, functionStart))
            return false;
        char offset[24];
        offset[formatHex(ip - functionStart, 1, offset)] = '\0';
        line += " " + demangled(raw) + "+0x" + offset;
        return true;
    }
    // A raw name a crash path of before left ("_ZN...+0x1F").
    const size_t plus = rest.rfind("+0x");
    if (rest.rfind(" _Z", 0) == 0 && plus != std::string::npos && isHex(rest.substr(plus + 3))) {
        line = start + " " + demangled(rest.substr(1, plus - 1)) + rest.substr(plus);
        return true;
    }
    return false;
}

} // namespace

bool CrashHandler::nameStackFrames(const std::filesystem::path& crashTextPath, const std::filesystem::path& dumpPath)
{
    std::string bytes;
    if (!readBytes(crashTextPath, bytes))
        return false;
    TextLines text = splitLines(bytes);
    auto map = std::make_unique<ProcessMaps>();
    if (text.lines.empty() || !loadCrashedMaps(text, dumpPath, *map))
        return false;
    const std::string& first = text.lines.front();
    const bool signalReport = first.rfind("Signal: ", 0) == 0 || first.rfind("Exception code: SIG", 0) == 0;

    AddressNamer namer(*map);
    bool changed = false;
    bool inTrace = false;
    for (std::string& line : text.lines) {
        if (line == "Stack trace:")
            inTrace = true;
        else if (inTrace && line.rfind("  #", 0) != 0)
            break;
        else if (inTrace)
            changed = nameFrameLine(line, signalReport, *map, namer) || changed;
    }
    if (!changed)
        return false;

    std::string named;
    for (size_t i = 0; i < text.lines.size(); ++i)
        named += text.lines[i] + (i + 1 < text.lines.size() || bytes.ends_with("\n") ? text.lineEnd : "");
    std::filesystem::path part = crashTextPath;
    part += ".part";
    int fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    bool ok;
    {
        SafeWriter out(fd);
        ok = out.bytes(named.data(), named.size()).flush();
    }
    ok = ::close(fd) == 0 && ok;
    if (!ok || ::rename(part.c_str(), crashTextPath.c_str()) != 0) {
        ::unlink(part.c_str());
        return false;
    }
    return true;
}

CrashHandler::CrashHandler()
{
    install();
}

CrashHandler::~CrashHandler()
{
    uninstall();
}

void CrashHandler::install()
{
    CrashDumpWriter::noteProcessStrings();
    StackWalker::prepare();
    try {
        prepare();
    } catch (...) {
        // Whatever could not be worked out stays empty; the crash path then
        // leaves that file or line out.
    }
    CrashSignals::install(onSignal);
    std::terminate_handler previous = std::set_terminate(onTerminate);
    if (!terminateInstalled)
        previousTerminate = previous;
    terminateInstalled = true;
}

void CrashHandler::uninstall()
{
    CrashSignals::uninstall();
    if (terminateInstalled)
        std::set_terminate(previousTerminate);
    terminateInstalled = false;
}

CrashHandler::ThreadGuard::ThreadGuard() : _stack(std::make_unique<ThreadSignalStack>()) {}

CrashHandler::ThreadGuard::~ThreadGuard() = default;

void CrashHandler::getReportFilePaths(std::filesystem::path& dumpPath, std::filesystem::path& crashTextPath)
{
    prepare();
    std::filesystem::path folder;
    std::string stem;
    {
        std::lock_guard guard(preparedLock);
        folder = prepared.crashFolder;
        stem = prepared.stem;
    }
    // The last crash's: its stamp sorts last among the names of the folder,
    // and so do the files of those written before stamps.
    const std::string textSuffix = "_crash.txt";
    std::string newest;
    std::error_code error;
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (name.starts_with(stem + "_") && name.ends_with(textSuffix) && name > newest)
            newest = name;
    }
    const std::string base = newest.empty() ? stem : newest.substr(0, newest.size() - textSuffix.size());
    dumpPath = folder / (base + "_dump.dmp");
    crashTextPath = folder / (base + textSuffix);
}

bool CrashHandler::startCrashReporter(const std::filesystem::path& dumpPath,
                                      const std::filesystem::path& crashTextPath, bool diagnostic)
{
    prepare();
    std::lock_guard guard(preparedLock);
    return startReporter(dumpPath.c_str(), crashTextPath.c_str(), diagnostic);
}

void CrashHandler::setReporterProgram(const std::filesystem::path& program)
{
    {
        std::lock_guard guard(preparedLock);
        prepared.reporterSet = !program.empty();
        copyInto(prepared.reporter, sizeof(prepared.reporter), program.string());
    }
    if (program.empty())
        prepare();
}

std::filesystem::path CrashHandler::getReporterProgram()
{
    prepare();
    std::lock_guard guard(preparedLock);
    return prepared.reporter;
}

std::filesystem::path CrashHandler::getHandOverFolder()
{
    return handOverFolder();
}

void CrashHandler::setErrorContext(const wchar_t* text)
{
    auto& context = errorContext();
    std::lock_guard guard(context.lock);
    context.thread = std::this_thread::get_id();
    if (text)
        context.text = text;
    else
        context.text.clear();
    contextSet.store(false);
    copyInto(contextUtf8, sizeof(contextUtf8), Utils::toUtf8(context.text));
    contextThread.store(pthread_self());
    contextSet.store(!context.text.empty());
}

bool CrashHandler::getErrorContext(tstring& text, std::thread::id& thread)
{
    auto& context = errorContext();
    std::lock_guard guard(context.lock);
    text = context.text;
    thread = context.thread;
    return !text.empty();
}

void CrashHandler::ErrorContextScope::end()
{
    if (_ended)
        return;
    _ended = true;
    CrashHandler::setErrorContext(nullptr);
}
