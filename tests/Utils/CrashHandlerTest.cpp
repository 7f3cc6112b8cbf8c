/*
 * Runs a small crashing program in many modes and checks what each crash leaves: the crash text,
 * the dump, the log copy, the hand-over file and the start of the reporter. Most tests make a
 * record folder, put a shell script in the reporter's place, run the child and compare the files
 * with expected text, which is built from the child's process id. The script puts its arguments
 * file in place last, so a test waits for that file before it reads the hand-over text. The tests
 * share the folders named by XDG_DATA_HOME and XDG_RUNTIME_DIR, where a file left behind can
 * change what a later check finds. Some later tests call CrashHandler in the test process itself
 * and put its settings back afterwards.
 */
#include "Utils/CrashHandler.h"

#include "Platform/CrashCapture/ModuleSymbols.h"
#include "Platform/CrashCapture/ProcessMaps.h"
#include "Platform/CrashCapture/SafeWriter.h"
#include "Support/SmallDisk.h"
#include "Support/TempDir.h"
#include "Utils/Logging.h"
#include "Utils/StringTable.h"

#include <QProcess>
#include <algorithm>
#include <csignal>
#include <ctime>
#include <functional>
#include <unistd.h>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <ranges>
#include <regex>
#include <sys/stat.h>
#include <tuple>
#include <thread>
#include <vector>
#include "Support/TestPaths.h"

namespace fs = std::filesystem;

namespace {

// XDG_DATA_HOME must be set before any test calls this: a path can't be built from the null
// pointer getenv gives for a missing variable.
fs::path appDataFolder()
{
    return fs::path(getenv("XDG_DATA_HOME")) / "Orvanel" / "Orvanel Photo Album";
}

// Read from the environment at each call, so it follows changes of XDG_RUNTIME_DIR and must not be
// called while a test has the variable unset.
fs::path runtimeFolder()
{
    return getenv("XDG_RUNTIME_DIR");
}

// What a crash left in the runtime folder: hand-over files ("TMP", "TMP-1"
// ...) and the ones being written (".TMP-<process id>.part").
std::vector<std::string> runtimeFolderLeftovers()
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(runtimeFolder())) {
        const std::string name = entry.path().filename().string();
        // A search with rfind from position 0 can match at the start only, which makes it a prefix
        // test: "TMP-1" and ".TMP-42.part" are taken, "MYTMP" is not.
        if (name.rfind("TMP", 0) == 0 || name.rfind(".TMP", 0) == 0)
            names.push_back(name);
    }
    // A directory gives its entries in no set order; sorted, the names can be compared with a
    // whole expected list.
    std::sort(names.begin(), names.end());
    return names;
}

// Finished hand-over files only: the ones being written begin with a dot and don't match. The
// order is whatever the directory gives, so a caller that takes the first entry counts on there
// being just one.
std::vector<fs::path> handOverFiles()
{
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(runtimeFolder())) {
        if (entry.path().filename().string().rfind("TMP", 0) == 0)
            files.push_back(entry.path());
    }
    return files;
}

// Polls for up to 30 seconds and gives false when the time is over, so that the caller fails
// instead of hanging. It sees existence, not completeness: a file waited for should appear in one
// step, as the reporter script does it with a rename.
bool waitForFile(const fs::path& path)
{
    // The steady clock keeps the limit at 30 seconds even when the system time is changed
    // meanwhile.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
        if (fs::exists(path))
            return true;
        std::this_thread::yield();
    }
    return false;
}

// A regular file's bytes (a pipe would wait for a writer).
std::string readIfThere(const fs::path& path)
{
    // A missing file and an empty one both give an empty string; a test that must tell them apart
    // checks for existence first.
    return fs::is_regular_file(path) ? Testing::readWholeFile(path) : std::string();
}

// A stand-in for Trouvant: keeps a copy of the hand-over file and its own
// arguments in the record folder (arguments last, so that once they are
// there the copy is too), and leaves the hand-over file where it is.
class FakeReporter {
public:
    // Writes the record folder's paths into the script itself, because the program under test
    // decides which arguments the script gets. The copy of the hand-over file comes first, then
    // the arguments under a temporary name, then the rename to "args.txt", which is the sign that
    // everything is there.
    explicit FakeReporter(const fs::path& records) : _records(records)
    {
        _program = _dir.writeFile("Trouvant", "#!/bin/sh\n"
                                              "cp \"$1\" \"" + (records / "handover.txt").string() + "\"\n"
                                              "printf '%s\\n' \"$@\" > \"" + (records / "args.part").string() + "\"\n"
                                              "mv \"" + (records / "args.part").string() + "\" \"" +
                                                  (records / "args.txt").string() + "\"\n");
        // Without the execute permission the script could not be started as a program.
        fs::permissions(_program, fs::perms::owner_all);
    }
    const fs::path& program() const { return _program; }
    // To be called before handOver() or arguments() when a start is expected: both give an empty
    // string as long as the script has not written its files.
    bool waitUntilStarted() const { return waitForFile(_records / "args.txt"); }
    std::string handOver() const { return readIfThere(_records / "handover.txt"); }
    std::string arguments() const { return readIfThere(_records / "args.txt"); }

private:
    Testing::TempDir _dir;
    fs::path _records;
    fs::path _program;
};

// The file of one report that the process `pid` left in the
// application-data folder: "crash_child_<yyyymmdd>-<hhmmss>-<pid><suffix>",
// each crash's under a name of its own. Its path even when it is not there
// (a name of the pid's alone, which no crash makes).
fs::path crashFile(qint64 pid, const std::string& suffix, const fs::path& folder = appDataFolder())
{
    // The dots of the suffix are escaped, so "_log.0.txt" becomes "_log\.0\.txt" and matches
    // literally. The match is on the whole name: a search for process 42 does not take the files
    // of process 142 or 421.
    const std::regex name("crash_child_[0-9]{8}-[0-9]{6}-" + std::to_string(pid) + std::regex_replace(suffix, std::regex("\\."), "\\."));
    std::error_code error;
    // With the error code a folder that does not exist ends the loop at once instead of throwing,
    // and the name below is returned.
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        if (std::regex_match(it->path().filename().string(), name))
            return it->path();
    }
    // Lets callers use the result without a special case: reading this path gives an empty string
    // and a check for existence gives false.
    return folder / ("crash_child_no-such-crash-" + std::to_string(pid) + suffix);
}

// What one run of the child left. The initial values are also the result of a run that did not
// finish in time, so the usual checks for a normal end with exit code 1 fail on them.
struct CrashRun {
    int exitCode = -1;
    bool exitedNormally = false;
    std::string errorOutput;
    // The key to the crash's files: readCrashFiles needs it set before the call.
    qint64 pid = 0;
    fs::path crashTextPath;
    fs::path dumpPath;
    fs::path logCopyPath;
    std::string crashText;
    std::string dump;
    // The content of "message.txt" in the record folder; empty when the child wrote none.
    std::string message;
    bool observerTold = false;
};

// The files the crash of process `pid` left, read (its frames named, as
// the crash-report program does).
void readCrashFiles(CrashRun& run)
{
    // The paths are looked up after the crash, because the time in the names is known only then.
    run.crashTextPath = crashFile(run.pid, "_crash.txt");
    run.dumpPath = crashFile(run.pid, "_dump.dmp");
    run.logCopyPath = crashFile(run.pid, "_log.0.txt");
    // Must come before the crash text is read, as it rewrites that file with the function names
    // the tests look for. Its result is not checked: false can simply mean that there was nothing
    // left to name.
    CrashHandler::nameStackFrames(run.crashTextPath, run.dumpPath);
    run.crashText = readIfThere(run.crashTextPath);
    run.dump = readIfThere(run.dumpPath);
}

// Starts the child with the mode, the reporter's path and the record folder as its arguments,
// waits for its end and gathers the traces. It does not wait for the reporter, which may still be
// running when this returns; the tests do that themselves.
CrashRun runCrashChild(const std::string& mode, const fs::path& reporter, const fs::path& records,
                       const fs::path& program = Testing::builtFile("tests/Utils/crash_child"),
                       const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment())
{
    QProcess child;
    child.setProcessEnvironment(environment);
    child.start(QString::fromStdString(program.string()), {QString::fromStdString(mode), QString::fromStdString(reporter.string()),
                                   QString::fromStdString(records.string())});
    CrashRun run;
    // Taken while the child counts as running: QProcess gives 0 once it has seen the end, and the
    // report files are found by this number.
    if (child.waitForStarted(60000))
        run.pid = child.processId();
    // A child that hangs is killed after a minute. The early return leaves the exit code at -1 and
    // reads no files.
    if (!child.waitForFinished(60000)) {
        child.kill();
        child.waitForFinished();
        return run;
    }
    // False when a signal ended the child. The crash handler is expected to end the process
    // itself, so tests ask for a normal exit as well as for code 1.
    run.exitedNormally = child.exitStatus() == QProcess::NormalExit;
    run.exitCode = child.exitCode();
    run.errorOutput = child.readAllStandardError().toStdString();
    readCrashFiles(run);
    run.message = readIfThere(records / "message.txt");
    run.observerTold = fs::exists(records / "observer.txt");
    return run;
}

// The first four lines of a hand-over file: the mode, the program's title, "2" and the build type.
// Each ends with a line feed, so the caller goes on directly with the fifth, the program's path.
std::string expectedHandOverStart(const char* mode)
{
    return std::string(mode) + "\nOrvanel Photo Album\n2\n" + Testing::configuredBuildType() + "\n";
}

// The hand-over text of an ordinary crash with both report files: the dump first, then the crash
// text. It has no line feed at the end, so a test that expects more, such as a log copy or a
// message, adds "\n" before it.
std::string crashChildHandOver(const CrashRun& run)
{
    return expectedHandOverStart("Normal") + fs::canonical(Testing::builtFile("tests/Utils/crash_child")).string() + "\n" +
           run.dumpPath.string() + "\n" + run.crashTextPath.string();
}

// True when a line feed has no carriage return right before it: "a\r\nb" gives false, "a\nb" gives
// true, and so does a line feed at the very start, where there is nothing before it to look at.
bool hasBareLineFeed(const std::string& text)
{
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r'))
            return true;
    }
    return false;
}

} // namespace

// Runs one child per mode and puts the same checks on each. The modes cover faults, stack
// overflows on several kinds of thread, uncaught exceptions and std::terminate() without one.
TEST(CrashHandler, EachKindOfCrashLeavesItsReportAndStartsTheReporter)
{
    struct Case {
        const char* mode;
        // What the crash text must begin with. It stops where the rest may vary: after "at address
        // " when the address is not fixed, and after "SEGV_" for a stack overflow, which can be
        // reported with either of two codes.
        const char* codeLine;
        const char* detail;   // the signal line, or the exception's type and description
        const char* function; // a function of the crashing stack
    } cases[] = {
        {"null-write",
         "Signal: SIGSEGV (11) segmentation fault, SEGV_MAPERR: address not mapped to object, at address "
         "0000000000000000\r\n",
         "\r\nSignal info: si_signo 11 (SIGSEGV), si_code 1 (SEGV_MAPERR), si_addr 0000000000000000\r\n",
         "crashByNullWrite"},
        {"abort", "Signal: SIGABRT (6) aborted, SI_TKILL: sent by tkill() or tgkill() from the program itself\r\n",
         "\r\nFault address:  none, not a fault: the program raised the signal itself\r\n"
         "Signal info: si_signo 6 (SIGABRT), si_code -6 (SI_TKILL), si_pid ",
         "abort"},
        {"divide", "Signal: SIGFPE (8) arithmetic error, FPE_INTDIV: integer divide by zero, at address ",
         "\r\nSignal info: si_signo 8 (SIGFPE), si_code 1 (FPE_INTDIV), si_addr ", "crashByDivision"},
        {"trap", "Signal: SIGILL (4) illegal instruction, ILL_ILLOPN: illegal operand, at address ",
         "\r\nSignal info: si_signo 4 (SIGILL), si_code 2 (ILL_ILLOPN), si_addr ", "crashByTrap"},
        {"vanished-mapping", "Signal: SIGBUS (7) bus error, BUS_ADRERR: nonexistent physical address, at address ",
         "\r\nSignal info: si_signo 7 (SIGBUS), si_code 2 (BUS_ADRERR), si_addr ", "crashByVanishedMapping"},
        {"stack-overflow", "Signal: SIGSEGV (11) stack overflow, SEGV_", "\r\nSignal info: si_signo 11 (SIGSEGV), si_code ",
         "recurseForever"},
        {"worker-stack-overflow", "Signal: SIGSEGV (11) stack overflow, SEGV_",
         "\r\nSignal info: si_signo 11 (SIGSEGV), si_code ", "recurseForever"},
        {"pool-stack-overflow", "Signal: SIGSEGV (11) stack overflow, SEGV_",
         "\r\nSignal info: si_signo 11 (SIGSEGV), si_code ", "recurseForever"},
        {"global-pool-stack-overflow", "Signal: SIGSEGV (11) stack overflow, SEGV_",
         "\r\nSignal info: si_signo 11 (SIGSEGV), si_code ", "recurseForever"},
        {"thread-stack-overflow", "Signal: SIGSEGV (11) stack overflow, SEGV_",
         "\r\nSignal info: si_signo 11 (SIGSEGV), si_code ", "recurseForever"},
        {"null-call",
         "Signal: SIGSEGV (11) segmentation fault, SEGV_MAPERR: address not mapped to object, at address "
         "0000000000000000\r\n",
         "\r\nSignal info: si_signo 11 (SIGSEGV), si_code 1 (SEGV_MAPERR), si_addr 0000000000000000\r\n",
         "crashByNullCall"},
        // Threads started with every signal blocked, as GLib starts "gmain".
        {"blocked-thread-stack-overflow", "Signal: SIGSEGV (11) stack overflow, SEGV_",
         "\r\nSignal info: si_signo 11 (SIGSEGV), si_code ", "recurseForever"},
        {"blocked-thread-null-call",
         "Signal: SIGSEGV (11) segmentation fault, SEGV_MAPERR: address not mapped to object, at address "
         "0000000000000000\r\n",
         "\r\nSignal info: si_signo 11 (SIGSEGV), si_code 1 (SEGV_MAPERR), si_addr 0000000000000000\r\n",
         "crashByNullCall"},
        {"worker-exception",
         "Uncaught C++ exception: Utils::Exceptions::AssertException: AssertException: 1 + 1 == 3 at ",
         "\r\n\r\nException type: Utils::Exceptions::AssertException\r\nAssertException: ", "throwOnWorker"},
        {"main-loop-exception", "Uncaught C++ exception: std::bad_alloc: std::bad_alloc\r\n",
         "\r\n\r\nException type: std::bad_alloc\r\n\r\nThread: ", "crashInMainLoop"},
        {"terminate", "Abnormal end: std::terminate() called without an exception\r\nFault address:  ",
         "\r\nThread: ", "terminateWithoutException"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        Testing::TempDir records;
        // Made anew for each case, so that files from the case before can't pass for a start of
        // this one's reporter.
        FakeReporter reporter(records.path());
        CrashRun run = runCrashChild(c.mode, reporter.program(), records.path());
        EXPECT_TRUE(run.exitedNormally);
        EXPECT_EQ(run.exitCode, 1);

        // Searching from position 0 gives 0 only if the text begins with the expected line.
        EXPECT_EQ(run.crashText.rfind(c.codeLine, 0), 0u) << run.crashText;
        EXPECT_NE(run.crashText.find("\r\nFault address:  "), std::string::npos);
        EXPECT_NE(run.crashText.find(c.detail), std::string::npos) << run.crashText;
        EXPECT_NE(run.crashText.find("\r\nStack trace:\r\n  #0 "), std::string::npos) << run.crashText;
        EXPECT_NE(run.crashText.find(c.function), std::string::npos) << run.crashText;
        // The crash text keeps to "\r\n" throughout, even where it takes in text from elsewhere,
        // such as an exception's description.
        EXPECT_FALSE(hasBareLineFeed(run.crashText));

        EXPECT_EQ(run.dump.rfind("ORVANEL CRASH DUMP 1\n", 0), 0u);
        EXPECT_NE(run.dump.find("\nMaps:\n"), std::string::npos);

        // Asserted first, because the arguments and the copied hand-over text below exist only
        // once the script has run.
        ASSERT_TRUE(reporter.waitUntilStarted());
        const auto files = handOverFiles();
        ASSERT_EQ(files.size(), 1u);
        // The script prints one line per argument, so this also proves that the reporter got the
        // path and nothing else.
        EXPECT_EQ(reporter.arguments(), files[0].string() + "\n");
        EXPECT_EQ(reporter.handOver(), crashChildHandOver(run));
        // The file names the user's own paths, so nobody but the owner may read it.
        EXPECT_EQ(fs::status(files[0]).permissions(), fs::perms::owner_read | fs::perms::owner_write);
        // The exact list shows two things: the name was the plain "TMP", and no ".part" file
        // stayed behind.
        EXPECT_EQ(runtimeFolderLeftovers(), std::vector<std::string>{"TMP"});
        // The observers' code may take the locks a signal interrupted: they
        // are told only after an exception.
        EXPECT_EQ(run.observerTold, std::string(c.codeLine).rfind("Signal: ", 0) != 0);
        // The reporter did start, so the program must not have shown a message of its own.
        EXPECT_EQ(run.message, "");
        fs::remove(files[0]);
    }
}

// Starts the crash child to wait for a signal; its process id once it is
// ready, else 0.
qint64 startWaitingForASignal(QProcess& child, const FakeReporter& reporter, const fs::path& records)
{
    // The reporter and the records must outlive the child, which uses both after the signal. The
    // QProcess stays with the caller, who waits for its end.
    child.start(QString::fromStdString(Testing::builtFile("tests/Utils/crash_child").string()),
                {QStringLiteral("wait-for-signal"), QString::fromStdString(reporter.program().string()),
                 QString::fromStdString(records.string())});
    // A signal sent before "ready.txt" is there could reach the child too early, so callers send
    // none when this gives 0.
    return waitForFile(records / "ready.txt") ? child.processId() : 0;
}

// A signal sent with kill() carries the sender's process and user ids where a real fault has its
// address. The report must name the sender and must not print those ids as an address.
TEST(CrashHandler, ASignalSentByAnotherProcessNamesItsSenderAndNoFaultAddress)
{
    // Both normally come from a memory fault, so the name of the signal alone does not tell the
    // two causes apart.
    for (int signal : {SIGSEGV, SIGBUS}) {
        SCOPED_TRACE(signal);
        Testing::TempDir records;
        FakeReporter reporter(records.path());
        QProcess child;
        const qint64 pid = startWaitingForASignal(child, reporter, records.path());
        ASSERT_NE(pid, 0) << "the child did not get ready";
        ASSERT_EQ(::kill(static_cast<pid_t>(pid), signal), 0);
        ASSERT_TRUE(child.waitForFinished(60000));
        EXPECT_EQ(child.exitCode(), 1);
        ASSERT_TRUE(reporter.waitUntilStarted());

        // The child was not started by runCrashChild, so the record is filled here; the process id
        // is all that readCrashFiles needs.
        CrashRun run;
        run.pid = pid;
        readCrashFiles(run);
        const std::string crashText = run.crashText;
        const std::string name = signal == SIGSEGV ? "SIGSEGV" : "SIGBUS";
        const std::string number = std::to_string(signal);
        // The sender is this test process, so its own ids are the ones expected in the report.
        const std::string sender = std::to_string(::getpid()), user = std::to_string(::getuid());
        // The first three lines are compared in full, so an address slipping in between them would
        // fail the test.
        EXPECT_EQ(crashText.rfind("Signal: " + name + " (" + number + "), SI_USER: sent by kill() from process " +
                                      sender + " (user " + user + ")\r\n"
                                      "Fault address:  none, not a fault: the signal was sent by process " + sender +
                                      "\r\n"
                                      "Signal info: si_signo " + number + " (" + name + "), si_code 0 (SI_USER), si_pid " +
                                      sender + ", si_uid " + user + "\r\n",
                                  0),
                  0u)
            << crashText;
        EXPECT_NE(crashText.find("\r\nStack trace:\r\n  #0 "), std::string::npos) << crashText;
        // The signal goes to whichever thread the system picks; its frames
        // are named.
        EXPECT_TRUE(std::regex_search(crashText, std::regex("\r\n  #[0-9]+ [0-9A-F]{16} [^ ]+\\+0x[0-9A-F]+ [^ ]+\\+0x")))
            << crashText;
        // The dump gives no address either: si_addr holds the sender there.
        EXPECT_NE(run.dump.find("\nSignal: " + number + " Code: 0 Address: 0000000000000000\n"),
                  std::string::npos);
        EXPECT_EQ(reporter.handOver(), crashChildHandOver(run));
        // Removed within the loop, so that the next signal's child finds the runtime folder
        // without them.
        for (const auto& file : handOverFiles())
            fs::remove(file);
    }
}

// Takes the offset out of the report's text and looks it up in the program file, which proves the
// number usable without the crashed process's memory map.
TEST(CrashHandler, FaultAddressGivesTheFileAndTheOffsetInItOfTheFaultingInstruction)
{
    Testing::TempDir records;
    FakeReporter reporter(records.path());
    CrashRun run = runCrashChild("null-write", reporter.program(), records.path());
    // The search includes the line end before the label; adding 2 skips "\r\n", so that the line
    // starts at "Fault".
    const size_t start = run.crashText.find("\r\nFault address:  ") + 2;
    const std::string line = run.crashText.substr(start, run.crashText.find("\r\n", start) - start);
    const std::string program = fs::canonical(Testing::builtFile("tests/Utils/crash_child")).string();
    ASSERT_TRUE(line.ends_with(" in the file " + program)) << line;
    const size_t at = line.find(", at offset 0x");
    ASSERT_NE(at, std::string::npos) << line;
    // The offset is the instruction's place in the file itself.
    Platform::CrashCapture::ModuleSymbols symbols;
    ASSERT_TRUE(symbols.load(program));
    std::string function;
    uint64_t offset = 0;
    // ", at offset 0x" is 14 characters long, so the digits begin at `at + 14`. The conversion
    // stops at the first character that is no hexadecimal digit: "1A2B in the file" gives 0x1A2B,
    // which is 6699.
    ASSERT_TRUE(symbols.findByFileOffset(std::stoull(line.substr(at + 14), nullptr, 16), function, offset)) << line;
    // Only a part of the name is asked for, since the file's symbol may come in a longer form than
    // the plain function name.
    EXPECT_NE(function.find("crashByNullWrite"), std::string::npos) << function;
    // The frames carry readable names.
    EXPECT_NE(run.crashText.find("(anonymous namespace)::crashByNullWrite()+0x"), std::string::npos) << run.crashText;
    ASSERT_TRUE(reporter.waitUntilStarted());
    for (const auto& file : handOverFiles())
        fs::remove(file);
}

// After a call to address zero the instruction pointer lies in no function, so a stack walk that
// looks up the current place first has nothing to go on. The callers must still be found, without
// a gap.
TEST(CrashHandler, ACallThroughANullFunctionPointerNamesEveryCallerAfterAddressZero)
{
    Testing::TempDir records;
    FakeReporter reporter(records.path());
    CrashRun run = runCrashChild("null-call", reporter.program(), records.path());
    EXPECT_NE(run.crashText.find("\r\nFault address:  0000000000000000, in no mapped file\r\n"), std::string::npos)
        << run.crashText;
    // Frame 0 is the address called, in no module; then the callers, each
    // named, down to main.
    const std::string program = fs::path(Testing::builtFile("tests/Utils/crash_child")).filename().string();
    // One frame line up to the function's name: the number, 16 hexadecimal digits, the module and
    // the offset in it. The plus signs are escaped because they stand for themselves here.
    const std::string frame = "  #[0-9]+ [0-9A-F]{16} " + program + "\\+0x[0-9A-F]+ ";
    // The lines follow each other directly in the pattern, so a caller left out or a false frame
    // in between fails the test.
    EXPECT_TRUE(std::regex_search(run.crashText,
                                  std::regex("\r\nStack trace:\r\n  #0 0000000000000000\r\n" + frame +
                                             "\\(anonymous namespace\\)::crashByNullCall\\(\\)\\+0x[0-9A-F]+\r\n" + frame +
                                             "\\(anonymous namespace\\)::callThroughNull\\(\\)\\+0x[0-9A-F]+\r\n" + frame +
                                             "main\\+0x")))
        << run.crashText;
    // The dump's frames begin the same way.
    const size_t frames = run.dump.find("\nFrames: ");
    ASSERT_NE(frames, std::string::npos);
    // The first search finds the first indented line after the heading, the second the first such
    // line with address zero. With frames present they meet at the same place only if the zero
    // address comes first.
    EXPECT_EQ(run.dump.find("\n  ", frames + 1), run.dump.find("\n  0000000000000000 ", frames + 1)) << run.dump.substr(frames, 200);
    ASSERT_TRUE(reporter.waitUntilStarted());
    for (const auto& file : handOverFiles())
        fs::remove(file);
}

// The library's own symbol table leaves out its internal functions, so their names can only come
// from the separate debugging file.
TEST(CrashHandler, FramesInAStrippedLibraryAreNamedFromItsInstalledDebuggingFile)
{
    // abort() raises the signal in a function the C library does not export.
    std::string libc;
    for (const auto& line : Testing::readWholeFile("/proc/self/maps") | std::views::split('\n')) {
        const std::string text(line.begin(), line.end());
        // The library has several mappings, each line ending in the same path; the last one found
        // is kept. The path starts at the first slash of the line, as the columns before it
        // contain none.
        if (text.ends_with("/libc.so.6"))
            libc = text.substr(text.find('/'));
    }
    ASSERT_FALSE(libc.empty());
    const std::string debugFile = Platform::CrashCapture::ModuleSymbols::debugFileOf(libc);
    // Checked before the test may be skipped, so the place to look is tested even on a machine
    // without the debugging file.
    EXPECT_EQ(debugFile.rfind("/usr/lib/debug/.build-id/", 0), 0u) << debugFile;
    if (!fs::exists(debugFile))
        GTEST_SKIP() << "the C library's debugging file is not installed (" << debugFile << ")";
    Testing::TempDir records;
    FakeReporter reporter(records.path());
    CrashRun run = runCrashChild("abort", reporter.program(), records.path());
    EXPECT_NE(run.crashText.find(" libc.so.6+0x"), std::string::npos) << run.crashText;
    // An internal function of the C library: its name in the report shows that the debugging file
    // was used.
    EXPECT_NE(run.crashText.find(" __pthread_kill_implementation+0x"), std::string::npos) << run.crashText;
    ASSERT_TRUE(reporter.waitUntilStarted());
    for (const auto& file : handOverFiles())
        fs::remove(file);
}

// Memory allocation is not allowed in a signal handler, because the interrupted code may hold the
// allocator's lock. One mode counts the calls, the other makes any call block.
TEST(CrashHandler, TheSignalPathAllocatesNothingBeforeTheReportIsWritten)
{
    // The crash program's own allocator notes every call between the fault
    // and the critical-error observers. With "fault-in-allocator" the fault
    // comes inside it while it holds its lock, so that any allocation of the
    // crash path would wait for ever.
    struct Case {
        const char* mode;
        // Kept in the order of the stack, because the check below looks for each name after the
        // one before it.
        std::vector<std::string> functions; // named in the report, innermost first
    } cases[] = {
        {"count-allocations", {"(anonymous namespace)::crashByNullWrite()+0x", "main+0x"}},
        {"fault-in-allocator",
         {"(anonymous namespace)::faultInsideAllocator()+0x", " malloc+0x", "(anonymous namespace)::allocateWithFault()+0x",
          "main+0x"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        // The child counts until "TMP" appears.
        for (const auto& file : handOverFiles())
            fs::remove(file);
        Testing::TempDir records;
        FakeReporter reporter(records.path());
        CrashRun run = runCrashChild(c.mode, reporter.program(), records.path());
        EXPECT_TRUE(run.exitedNormally);
        EXPECT_EQ(run.exitCode, 1);
        ASSERT_TRUE(reporter.waitUntilStarted());
        EXPECT_EQ(reporter.handOver(), crashChildHandOver(run));
        // Exactly "TMP" is needed, not "TMP-1": the appearance of that name is what ends the
        // counting in the child.
        EXPECT_EQ(reporter.arguments(), (runtimeFolder() / "TMP").string() + "\n");
        // Asked for separately, because a missing file would read as empty too and look like a run
        // without allocations.
        ASSERT_TRUE(fs::exists(records / "allocations.txt"));
        EXPECT_EQ(readIfThere(records / "allocations.txt"), "");

        EXPECT_EQ(run.crashText.rfind("Signal: SIGSEGV (11) segmentation fault, SEGV_MAPERR", 0), 0u) << run.crashText;
        // A blocked crash path could still give a report through the watchdog. Its absence from
        // the text shows that the crash path got through alone.
        EXPECT_EQ(run.crashText.find("watchdog"), std::string::npos) << run.crashText;
        // The search starts at the stack trace, so a name in the lines above it does not count.
        size_t from = run.crashText.find("\r\nStack trace:\r\n");
        for (const auto& function : c.functions) {
            // Each search goes on from where the last name was found, which checks the order too.
            // Once a name is missing, the position is npos and the searches for the names after it
            // fail as well.
            from = run.crashText.find(function, from);
            EXPECT_NE(from, std::string::npos) << function << "\n" << run.crashText;
        }
        fs::remove(handOverFiles().at(0));
    }
}

// The names a crash of process `pid` would give its file ending in `suffix`
// within the next `seconds` seconds.
std::vector<fs::path> namesOfACrashWithin(qint64 pid, const std::string& suffix, int seconds)
{
    // The time in a report's name is known only when the crash happens, so a test that must put
    // something in its way needs the name for every second that may come.
    std::vector<fs::path> names;
    const std::time_t now = std::time(nullptr);
    for (int i = 0; i < seconds; ++i) {
        const std::time_t at = now + i;
        std::tm utc {};
        // The stamp is made in universal time, so the result does not depend on the machine's time
        // zone.
        gmtime_r(&at, &utc);
        char stamp[32];
        std::strftime(stamp, sizeof(stamp), "%Y%m%d-%H%M%S", &utc);
        names.push_back(appDataFolder() / ("crash_child_" + std::string(stamp) + "-" + std::to_string(pid) + suffix));
    }
    return names;
}

// Blocks the report at one of its two files in turn. The crash path then waits inside open(), and
// the watchdog must write the crash text and start the reporter.
TEST(CrashHandler, AReportThatHangsIsWrittenAndHandedOverByTheWatchdog)
{
    // A report file that is a pipe nobody reads: opening it never returns.
    for (const char* stuck : {"_dump.dmp", "_crash.txt"}) {
        SCOPED_TRACE(stuck);
        // The child may not have made this folder yet, and the pipes can't be created without it.
        fs::create_directories(appDataFolder());
        Testing::TempDir records;
        FakeReporter reporter(records.path());
        QProcess child;
        const qint64 pid = startWaitingForASignal(child, reporter, records.path());
        ASSERT_NE(pid, 0) << "the child did not get ready";
        // Ten names cover the second of the crash with some to spare. They are worked out after
        // the child is ready, so its start-up takes nothing from that time.
        const auto pipes = namesOfACrashWithin(pid, stuck, 10);
        for (const auto& pipe : pipes)
            ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0) << pipe;
        ASSERT_EQ(::kill(static_cast<pid_t>(pid), SIGSEGV), 0);
        // Without a working watchdog the child would stay in open() for good, and this wait would
        // run out after a minute.
        ASSERT_TRUE(child.waitForFinished(60000));
        EXPECT_EQ(child.exitCode(), 1);
        ASSERT_TRUE(reporter.waitUntilStarted());
        // The pipes of the seconds the crash did not take go first.
        for (const auto& pipe : pipes) {
            // A pipe left here would match the pattern for this process id and could be taken for
            // the report. The check for a pipe spares a regular file that has one of these names.
            if (fs::is_fifo(pipe))
                fs::remove(pipe);
        }
        CrashRun run;
        run.pid = pid;
        readCrashFiles(run);
        EXPECT_TRUE(fs::is_regular_file(run.crashTextPath)) << run.crashTextPath;
        // The crash text alone: the dump was not complete.
        EXPECT_EQ(reporter.handOver(), expectedHandOverStart("Normal") +
                                           fs::canonical(Testing::builtFile("tests/Utils/crash_child")).string() + "\n" +
                                           run.crashTextPath.string());
        EXPECT_EQ(run.crashText.rfind("Signal: SIGSEGV (11), SI_USER", 0), 0u) << run.crashText;
        EXPECT_NE(run.crashText.find("its watchdog wrote this one"), std::string::npos) << run.crashText;
        // Read here directly, since the error output of a child started by hand is not in the
        // CrashRun.
        EXPECT_NE(child.readAllStandardError().toStdString().find("the crash report took too long"), std::string::npos);
        for (const auto& file : handOverFiles())
            fs::remove(file);
    }
}

// Builds a report in the older form out of this process's own memory map, so that its addresses
// really lead to a known function, and has it named by the current code.
TEST(CrashHandler, NamingTheFramesReadsReportsOfBeforeAndLeavesNamedOnesAlone)
{
    // A report of before: "Exception code:", no module list (the dump's map
    // serves), one frame left with its raw name, one with none.
    Testing::TempDir folder;
    const fs::path program = fs::canonical("/proc/self/exe");
    const std::string maps = Testing::readWholeFile("/proc/self/maps");
    // A function whose name is known serves as the place of the crash.
    const auto here = reinterpret_cast<uintptr_t>(&CrashHandler::nameStackFrames);
    auto map = std::make_unique<Platform::CrashCapture::ProcessMaps>();
    ASSERT_TRUE(map->parse(maps.data(), maps.size()));
    const auto* region = map->find(here);
    ASSERT_NE(region, nullptr);
    char address[24] = {}, offset[24] = {};
    // Five bytes into the function, so the named frames must end in "+0x5".
    Platform::CrashCapture::formatHex(here + 5, 16, address);
    Platform::CrashCapture::formatHex(here + 5 - map->moduleBase(*region), 1, offset);
    const std::string frameStart = std::string("  #1 ") + address + " " + program.filename().string() + "+0x" + offset;
    const std::string named = "  #2 00000000DEADBEEF elsewhere+0x10 someFunction()+0x4";
    // Three frames: one with a raw symbol name, one without any and one that is readable already.
    // The third names a module that is not in the map, so it must come back exactly as it was.
    const std::string text = "Exception code: SIGSEGV (11) segmentation fault\r\nThread: 1\r\nStack trace:\r\n" +
                             frameStart + " _ZN12CrashHandler15nameStackFramesERKNSt10filesystem7__cxx114pathES4_+0x5\r\n" +
                             frameStart + "\r\n" + named + "\r\n";
    const fs::path crashText = folder.writeFile("old_crash.txt", text);
    // The stack section announces 3 bytes and holds "xyz". The map after it is this process's own
    // and is the only source for the modules, as the text has no list of them.
    const fs::path dump = folder.writeFile("old_dump.dmp", "ORVANEL CRASH DUMP 1\nStack: 0000000000001000 3\nxyz\nMaps:\n" + maps);

    ASSERT_TRUE(CrashHandler::nameStackFrames(crashText, dump));
    const std::string readable = " CrashHandler::nameStackFrames(std::filesystem::__cxx11::path const&, "
                                 "std::filesystem::__cxx11::path const&)+0x5\r\n";
    // The whole text is compared, so lines that are not frames and the "\r\n" line ends must
    // survive the rewriting too.
    EXPECT_EQ(Testing::readWholeFile(crashText),
              "Exception code: SIGSEGV (11) segmentation fault\r\nThread: 1\r\nStack trace:\r\n" + frameStart + readable +
                  frameStart + readable + named + "\r\n");
    // The rewritten file must still be readable and writable by its owner only.
    EXPECT_EQ(fs::status(crashText).permissions(), fs::perms::owner_read | fs::perms::owner_write);
    // Named once, the text stays as it is.
    EXPECT_FALSE(CrashHandler::nameStackFrames(crashText, dump));
}

// On Linux the environment's strings lie at the top of the main thread's stack, so a dump that
// copies the stack to its end would carry them.
TEST(CrashHandler, TheReportCarriesNoneOfTheEnvironment)
{
    const std::string marker = "MARKER_7f3a9c_NOT_FOR_THE_REPORT";
    // One mode for each way into the crash handler: a signal and an uncaught exception.
    for (const char* mode : {"null-write", "worker-exception"}) {
        Testing::TempDir records;
        FakeReporter reporter(records.path());
        // The marker goes into a copy given to the child, so this process's own environment stays
        // as it is.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("ORVANEL_TEST_SECRET", QString::fromStdString(marker));
        CrashRun run = runCrashChild(mode, reporter.program(), records.path(), Testing::builtFile("tests/Utils/crash_child"), environment);
        ASSERT_TRUE(reporter.waitUntilStarted()) << mode;
        // Asserted first: in a dump without a stack section the absence of the marker would prove
        // nothing.
        ASSERT_NE(run.dump.find("\nStack: "), std::string::npos) << mode;
        EXPECT_EQ(run.dump.find(marker), std::string::npos) << mode;
        EXPECT_EQ(run.dump.find("ORVANEL_TEST_SECRET"), std::string::npos) << mode;
        EXPECT_EQ(run.crashText.find(marker), std::string::npos) << mode;
        EXPECT_EQ(reporter.handOver().find(marker), std::string::npos) << mode;
    }
}

// Repeated warnings are held back as a count, which would be lost with the process. The crash
// handler must add it to the report's copy without touching the log.
TEST(CrashHandler, TheReportsCopyOfTheLogEndsWithTheCountsTheLogHasNotToldYet)
{
    // Within the minute a repeated warning is only counted; the log itself
    // holds it once.
    const std::string warning = "CrashChild::warn    WARN - Can't read /photos/été.jpg";
    for (const char* mode : {"warnings-then-null-write", "warnings-then-exception"}) {
        SCOPED_TRACE(mode);
        // An old log would put lines of another run before the ones compared here.
        fs::remove(appDataFolder() / "crash_child_log.txt");
        Testing::TempDir records;
        FakeReporter reporter(records.path());
        CrashRun run = runCrashChild(mode, reporter.program(), records.path());
        EXPECT_EQ(run.exitCode, 1);
        ASSERT_TRUE(reporter.waitUntilStarted());
        EXPECT_NE(reporter.handOver().find(run.logCopyPath.string()), std::string::npos);

        const std::string log = readIfThere(appDataFolder() / "crash_child_log.txt");
        // The log ends with the first warning, so the count was not written there.
        EXPECT_TRUE(log.ends_with(warning + "\r\n")) << log;
        const std::string copy = readIfThere(run.logCopyPath);
        // The copy must be the log followed by something more; the assertion also makes sure that
        // cutting off the log's length below leaves just the added part.
        ASSERT_TRUE(copy.starts_with(log)) << copy;
        // The one line added: a time, the warning and the count. With three equal warnings, the
        // first is written in full and the other two make "2 more times".
        EXPECT_TRUE(std::regex_match(copy.substr(log.size()),
                                     std::regex("[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} " + warning +
                                                " \\(\u2026 2 more times\\)\r\n")))
            << copy;
        for (const auto& file : handOverFiles())
            fs::remove(file);
    }
}

// The two files are treated differently: the current log is listed as a copy under the crash's own
// name, the rollover file under its own path.
TEST(CrashHandler, HandOverFileListsTheLogCopyAndTheFirstRolloverFile)
{
    fs::create_directories(appDataFolder());
    Testing::TempDir records;
    FakeReporter reporter(records.path());
    std::ofstream(appDataFolder() / "crash_child_log.txt") << "the log's lines\n";
    std::ofstream(appDataFolder() / "crash_child_log.1.txt") << "older lines\n";
    const CrashRun run = runCrashChild("null-write", reporter.program(), records.path());
    ASSERT_TRUE(reporter.waitUntilStarted());
    // The order counts: the five fixed lines, the dump, the crash text, the log copy and then the
    // rollover file.
    EXPECT_EQ(reporter.handOver(), crashChildHandOver(run) + "\n" + run.logCopyPath.string() +
                                       "\n" + (appDataFolder() / "crash_child_log.1.txt").string());
    EXPECT_EQ(Testing::readWholeFile(run.logCopyPath), "the log's lines\n");
}

// The context belongs to one thread. The text explains a failed step of start-up, so it must not
// appear for a crash that comes from another thread at the same time.
TEST(CrashHandler, ErrorContextIsShownOnlyForACrashOnItsOwnThread)
{
    // Begins with a line feed, because the hand-over text it is added to has none at its end.
    const std::string messageLine = "\nMessage: Error initializing the albums database.";
    struct Case {
        const char* mode;
        // Whether the crash comes on the thread that set the context, and its text is therefore
        // expected.
        bool inContext;
        bool reporterStarts; // else the program shows the text itself
        bool observerTold;   // after an exception only
    } cases[] = {
        // A step of start-up that failed: the program says so, no report.
        {"context", true, false, true},
        // A signal: Trouvant shows the text, then offers the report.
        {"context-null-write", true, true, false},
        // The fault comes inside the allocator while it holds its lock: the
        // text must reach the user without an allocation.
        {"context-fault-in-allocator", true, true, false},
        {"context-other-thread", false, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        Testing::TempDir records;
        FakeReporter reporter(records.path());
        CrashRun run = runCrashChild(c.mode, reporter.program(), records.path());
        EXPECT_TRUE(run.exitedNormally);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_FALSE(run.crashText.empty());
        EXPECT_EQ(run.crashText.find("watchdog"), std::string::npos) << run.crashText;
        EXPECT_EQ(run.errorOutput.find("took too long"), std::string::npos) << run.errorOutput;
        EXPECT_EQ(run.observerTold, c.observerTold);
        // Compares presence with the expectation, so the case on another thread also checks that
        // the text is absent.
        EXPECT_EQ(run.errorOutput.find("crash_child: Error initializing the albums database.") != std::string::npos,
                  c.inContext)
            << run.errorOutput;
        if (!c.reporterStarts) {
            // The start is synchronous: a hand-over file would exist by now.
            EXPECT_TRUE(runtimeFolderLeftovers().empty());
            // The title and the text, each on its own line, as the child recorded them.
            EXPECT_EQ(run.message, "crash_child\nError initializing the albums database.");
            // The checks below wait for a reporter, which this case must not start.
            continue;
        }
        // No message box of the program's own: Trouvant shows the text.
        EXPECT_EQ(run.message, "");
        ASSERT_TRUE(reporter.waitUntilStarted());
        EXPECT_EQ(reporter.handOver(), crashChildHandOver(run) + (c.inContext ? messageLine : ""));
        EXPECT_EQ(runtimeFolderLeftovers(), std::vector<std::string>{"TMP"});
        for (const auto& file : handOverFiles())
            fs::remove(file);
    }
}

// Covers a stall before the report is written and one after it. The hand-over text must list just
// the files that are complete at that point.
TEST(CrashHandler, AHandOverThatStallsIsFinishedByTheWatchdog)
{
    // The crash path stops for ever at one step, as on a stuck file system
    // or in a debugger: the watchdog, armed before the stack walk, hands the
    // report over itself, complete as far as the crash path got.
    const std::string program = fs::canonical(Testing::builtFile("tests/Utils/crash_child")).string();
    struct Case {
        const char* mode;
        bool byWatchdog; // the crash text is the watchdog's
        // A function, because the expected text contains the paths of the crash's files, which are
        // known only after the run.
        std::function<std::string(const CrashRun&)> handOver;
    } cases[] = {
        // Before the dump and the crash text: the watchdog writes the text
        // and copies the log.
        {"stalled-walk", true,
         [&](const CrashRun& run) {
             return expectedHandOverStart("Normal") + program + "\n" + run.crashTextPath.string() + "\n" +
                    run.logCopyPath.string();
         }},
        // The report is written, the log's copy hangs: that is left out.
        {"stalled-log-copy", false, [](const CrashRun& run) { return crashChildHandOver(run); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        fs::create_directories(appDataFolder());
        // A rollover file left over would be listed in the hand-over text as one line more than
        // expected.
        fs::remove(appDataFolder() / "crash_child_log.1.txt");
        // There must be a log, or there would be no copy to make or to stall on.
        std::ofstream(appDataFolder() / "crash_child_log.txt") << "the log's lines\n";
        Testing::TempDir records;
        FakeReporter reporter(records.path());
        CrashRun run = runCrashChild(c.mode, reporter.program(), records.path());
        EXPECT_TRUE(run.exitedNormally);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_NE(run.errorOutput.find("the crash report took too long"), std::string::npos) << run.errorOutput;
        ASSERT_TRUE(reporter.waitUntilStarted());
        EXPECT_EQ(reporter.handOver(), c.handOver(run));
        EXPECT_EQ(run.crashText.rfind("Signal: SIGSEGV (11) segmentation fault, SEGV_MAPERR", 0), 0u) << run.crashText;
        // Tells who wrote the text: the watchdog's version says so itself, the crash path's does
        // not.
        EXPECT_EQ(run.crashText.find("its watchdog wrote this one") != std::string::npos, c.byWatchdog) << run.crashText;
        // One hand-over file, complete; nothing half-written beside it.
        EXPECT_EQ(runtimeFolderLeftovers(), std::vector<std::string>{"TMP"});
        // While a log exists, a crash's hand-over text gets a line for its copy, which tests
        // without a log do not expect.
        fs::remove(appDataFolder() / "crash_child_log.txt");
        for (const auto& file : handOverFiles())
            fs::remove(file);
    }
}

// Both the crash path and the watchdog are able to say the text, so between them they must do it
// exactly once.
TEST(CrashHandler, AWatchdogInAFailedStartUpStepSaysItsTextOnceAndStartsNoReporter)
{
    // The program ends a failed step of start-up itself, with its own text
    // and no report; a crash path that stalls there, before it said the
    // text or after, leaves the same to the watchdog. After a signal in the
    // step Trouvant shows the text, which standard error has once too.
    const std::string text = "crash_child: Error initializing the albums database.";
    struct Case {
        const char* mode;
        bool reporterStarts;
    } cases[] = {
        {"context-stalled-terminate", false},
        {"context-stalled-after-text", false},
        {"context-null-write-stalled-after-text", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        Testing::TempDir records;
        FakeReporter reporter(records.path());
        CrashRun run = runCrashChild(c.mode, reporter.program(), records.path());
        EXPECT_TRUE(run.exitedNormally);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_NE(run.errorOutput.find("the crash report took too long"), std::string::npos) << run.errorOutput;
        // The second search starts one character after the first hit, so it finds a repetition and
        // not the same text again.
        const size_t first = run.errorOutput.find(text);
        ASSERT_NE(first, std::string::npos) << run.errorOutput;
        EXPECT_EQ(run.errorOutput.find(text, first + 1), std::string::npos) << run.errorOutput;
        if (!c.reporterStarts) {
            // The start is synchronous, and the stand-in leaves the
            // hand-over file where it is: one would exist by now.
            EXPECT_TRUE(runtimeFolderLeftovers().empty());
            // Read without waiting: the script that writes these files was not started, so both
            // stay empty.
            EXPECT_EQ(reporter.arguments(), "");
            EXPECT_EQ(reporter.handOver(), "");
        } else {
            ASSERT_TRUE(reporter.waitUntilStarted());
            EXPECT_EQ(reporter.handOver(), crashChildHandOver(run) + "\nMessage: Error initializing the albums database.");
            EXPECT_EQ(runtimeFolderLeftovers(), std::vector<std::string>{"TMP"});
        }
        for (const auto& file : handOverFiles())
            fs::remove(file);
    }
}

// The pipe stands either at a fixed name beside the log or in place of the log. Neither may delay
// the crash path long enough to wake the watchdog.
TEST(CrashHandler, ALogOrLogCopyThatIsNoRegularFileIsLeftOutAtOnce)
{
    // A pipe nobody reads or writes: opening it would wait for ever.
    for (const char* pipe : {"crash_child_log.0.txt", "crash_child_log.txt"}) {
        SCOPED_TRACE(pipe);
        fs::create_directories(appDataFolder());
        // mkfifo fails when the name is taken, and an old rollover file would add a line to the
        // hand-over text, so all three names are cleared first.
        fs::remove(appDataFolder() / "crash_child_log.txt");
        fs::remove(appDataFolder() / "crash_child_log.0.txt");
        fs::remove(appDataFolder() / "crash_child_log.1.txt");
        // When the pipe takes the log's own name, no regular log is written, as the name must stay
        // free.
        if (std::string(pipe) != "crash_child_log.txt")
            std::ofstream(appDataFolder() / "crash_child_log.txt") << "the log's lines\n";
        ASSERT_EQ(::mkfifo((appDataFolder() / pipe).c_str(), 0600), 0);
        Testing::TempDir records;
        FakeReporter reporter(records.path());
        CrashRun run = runCrashChild("null-write", reporter.program(), records.path());
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.errorOutput.find("took too long"), std::string::npos) << run.errorOutput;
        ASSERT_TRUE(reporter.waitUntilStarted());
        // A pipe at the name copies had before is left alone: the copy has
        // a name of its own.
        const bool logIsPipe = std::string(pipe) == "crash_child_log.txt";
        // With a pipe as the log there is nothing to copy and no line for it. In the other case
        // the log is regular, and its copy is listed as usual.
        EXPECT_EQ(reporter.handOver(), crashChildHandOver(run) + (logIsPipe ? "" : "\n" + run.logCopyPath.string()));
        EXPECT_EQ(run.crashText.find("watchdog"), std::string::npos) << run.crashText;
        // Still a pipe afterwards, so the crash handler neither replaced nor removed it.
        EXPECT_TRUE(fs::is_fifo(appDataFolder() / pipe));
        EXPECT_EQ(runtimeFolderLeftovers(), std::vector<std::string>{"TMP"});
        fs::remove(appDataFolder() / "crash_child_log.txt");
        fs::remove(appDataFolder() / "crash_child_log.0.txt");
        for (const auto& file : handOverFiles())
            fs::remove(file);
    }
}

// After an exception the program may show a message of its own, which the child records instead.
TEST(CrashHandler, TellsTheUserWhenTheReporterCannotBeStarted)
{
    Testing::TempDir records;
    // Nothing is at this path, so the start itself must fail.
    CrashRun run = runCrashChild("worker-exception", records / "no-such-program", records.path());
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.message, "Orvanel Photo Album\nOrvanel Photo Album has encountered a problem and needs to "
                           "close.\n\nIn addition, we failed to run the Trouvant application.");
    // With no reporter to read it, the hand-over file must be taken away again.
    EXPECT_TRUE(runtimeFolderLeftovers().empty());
    // The report itself stays, although it could not be handed over.
    EXPECT_FALSE(run.crashText.empty());
}

// The counterpart for a signal: the same words go to standard error and to the end of the crash
// text, ways that need no allocation.
TEST(CrashHandler, WithoutAReporterASignalsCrashPathSaysSoOnTheTerminalAndInTheCrashTextAndEnds)
{
    // No window from inside a signal handler: the fault may have come inside
    // the allocator, holding its lock, and a message box allocates (it would
    // wait for ever; the child is killed after a minute).
    const std::string told = "Orvanel Photo Album: Orvanel Photo Album has encountered a problem and needs to "
                             "close.\n\nIn addition, we failed to run the Trouvant application.\n";
    for (const char* mode : {"null-write", "fault-in-allocator"}) {
        SCOPED_TRACE(mode);
        Testing::TempDir records;
        // In "fault-in-allocator" an attempt to show a message box would block on the lock, so a
        // normal end also shows that none was tried.
        CrashRun run = runCrashChild(mode, records / "no-such-program", records.path());
        EXPECT_TRUE(run.exitedNormally);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_NE(run.errorOutput.find(told), std::string::npos) << run.errorOutput;
        EXPECT_EQ(run.errorOutput.find("took too long"), std::string::npos) << run.errorOutput;
        EXPECT_EQ(run.message, "");
        EXPECT_EQ(run.crashText.rfind("Signal: SIGSEGV (11) segmentation fault", 0), 0u) << run.crashText;
        // The crash text has the same words as the terminal but ends its lines with "\r\n", so the
        // expected text is converted first.
        std::string toldInText = told;
        toldInText = std::regex_replace(toldInText, std::regex("\n"), "\r\n");
        // The line end in front makes sure that the words begin on a line of their own, and
        // ends_with that nothing follows them.
        EXPECT_TRUE(run.crashText.ends_with("\r\n" + toldInText)) << run.crashText;
        EXPECT_TRUE(runtimeFolderLeftovers().empty());
    }
}

// Runs the child twice from a copied folder: first with a reporter only in the development place,
// which must be ignored, then with one beside the program.
TEST(CrashHandler, StartsOnlyTheReporterInTheProgramsOwnFolder)
{
    // <root>/bin/program/crash_child, and a development build's reporter at
    // <root>/Trouvant/Debug/Trouvant (two levels above the program's folder).
    Testing::TempDir root;
    Testing::TempDir records;
    const fs::path folder = root / "bin" / "program";
    fs::create_directories(folder);
    // The reporter is looked for beside the running program, so the program itself has to be
    // copied into the folder under test.
    fs::copy_file(Testing::builtFile("tests/Utils/crash_child"), folder / "crash_child");
    fs::create_directories(root / "Trouvant" / "Debug");
    FakeReporter development(records.path());
    // A copy of the script still writes to the same record folder, as the paths are part of its
    // text.
    fs::copy_file(development.program(), root / "Trouvant" / "Debug" / "Trouvant");

    // An empty reporter path leaves the choice to the program's own rule.
    CrashRun run = runCrashChild("worker-exception", "", records.path(), folder / "crash_child");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.message.find("we failed to run the Trouvant application"), std::string::npos);
    EXPECT_TRUE(handOverFiles().empty());

    // Only this file is new in the second run, so a start can have no other cause.
    fs::copy_file(development.program(), folder / "Trouvant");
    run = runCrashChild("worker-exception", "", records.path(), folder / "crash_child");
    EXPECT_TRUE(development.waitUntilStarted());
    // The failed first run left no hand-over file, so the one found here comes from the second.
    EXPECT_EQ(handOverFiles().size(), 1u);
}

// Only the first crash may write. The other must neither add to its files nor start a second
// reporter.
TEST(CrashHandler, TwoCrashesAtOnceMakeOneReport)
{
    Testing::TempDir records;
    FakeReporter reporter(records.path());
    CrashRun run = runCrashChild("two-at-once", reporter.program(), records.path());
    EXPECT_EQ(run.exitCode, 1);
    ASSERT_TRUE(reporter.waitUntilStarted());
    EXPECT_EQ(handOverFiles().size(), 1u);
    EXPECT_EQ(run.crashText.rfind("Uncaught C++ exception: Utils::Exceptions::AppErrorException: two at once\r\n", 0),
              0u)
        << run.crashText;
    // One "Exception type" line and no other after it: the text holds a single report, not two
    // written into each other.
    const auto first = run.crashText.find("Exception type: ");
    ASSERT_NE(first, std::string::npos);
    EXPECT_EQ(run.crashText.find("Exception type: ", first + 1), std::string::npos);
}

// The second crash comes while the first is being handled. It must not start the handling over
// again, but end the process with the first report kept.
TEST(CrashHandler, ACrashWhileHandlingOneEndsTheProcessAfterTheReport)
{
    Testing::TempDir records;
    FakeReporter reporter(records.path());
    CrashRun run = runCrashChild("nested", reporter.program(), records.path());
    EXPECT_TRUE(run.exitedNormally);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.errorOutput.find("The program has encountered an internal error and will be terminated."),
              std::string::npos)
        << run.errorOutput;
    // The report is about the exception that came first, and it was written before the second one
    // could stop the work.
    EXPECT_NE(run.crashText.find("Exception type: std::runtime_error"), std::string::npos);
    EXPECT_TRUE(reporter.waitUntilStarted());
}

// The observers are the program's own code, so the crash handler can't rely on their return.
TEST(CrashHandler, AnObserverThatHangsCannotKeepTheProcessAlive)
{
    Testing::TempDir records;
    FakeReporter reporter(records.path());
    CrashRun run = runCrashChild("hanging-observer", reporter.program(), records.path());
    // runCrashChild kills a child after a minute and then leaves this false, so a process kept
    // alive by its observer fails here.
    EXPECT_TRUE(run.exitedNormally);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(reporter.waitUntilStarted());
}

// Calls the crash handler in the test process. The two paths lead nowhere, so they can be in the
// hand-over text only if no check for existence drops them.
TEST(CrashHandler, DiagnosticModeListsTheGivenFilesWhetherOrNotTheyExist)
{
    Testing::TempDir records;
    FakeReporter reporter(records.path());
    // The setting stays in this process until it is changed, so it is put back with an empty path
    // as soon as the reporter has been started.
    CrashHandler::setReporterProgram(reporter.program());
    // A name that is taken is never reused or overwritten.
    std::ofstream(runtimeFolder() / "TMP") << "someone else's";
    ASSERT_TRUE(CrashHandler::startCrashReporter("/nowhere/a_dump.dmp", "/nowhere/a_crash.txt", true));
    CrashHandler::setReporterProgram({});
    ASSERT_TRUE(reporter.waitUntilStarted());
    // "TMP" is taken by the file made above, so the next free name is "TMP-1".
    EXPECT_EQ(reporter.arguments(), (runtimeFolder() / "TMP-1").string() + "\n");
    EXPECT_EQ(reporter.handOver(), expectedHandOverStart("Diagnostic") + fs::canonical("/proc/self/exe").string() +
                                       "\n/nowhere/a_dump.dmp\n/nowhere/a_crash.txt");
    EXPECT_EQ(Testing::readWholeFile(runtimeFolder() / "TMP"), "someone else's");
}

// Four fixed lines and the program's path make five. Empty paths must add no blank lines.
TEST(CrashHandler, HandOverFileWithoutReportFilesHasExactlyFiveLines)
{
    Testing::TempDir records;
    FakeReporter reporter(records.path());
    CrashHandler::setReporterProgram(reporter.program());
    ASSERT_TRUE(CrashHandler::startCrashReporter({}, {}, false));
    CrashHandler::setReporterProgram({});
    ASSERT_TRUE(reporter.waitUntilStarted());
    EXPECT_EQ(reporter.handOver(), expectedHandOverStart("Normal") + fs::canonical("/proc/self/exe").string());
}

// Uses the real logger in this process, where the crash handler can ask it for its paths instead
// of working them out from the program's name.
TEST(CrashHandler, HandOverFileNamesTheLoggersOwnFiles)
{
    // Removes a logger that an earlier test may have left, so that this test starts with a new
    // one.
    Logging::Logger::destroyInstance();
    static const auto category = Logging::getCategory("CrashHandlerTest");
    Logging::warn(category, L"a line before the report");
    fs::path log, rollover;
    Logging::Logger::getInstance().getReportLogPath(0, log);
    Logging::Logger::getInstance().getReportLogPath(1, rollover);
    // The rollover file has to exist to be listed, and a single warning would not make the logger
    // create one.
    std::ofstream(rollover) << "older lines\n";

    Testing::TempDir records;
    FakeReporter reporter(records.path());
    CrashHandler::setReporterProgram(reporter.program());
    ASSERT_TRUE(CrashHandler::startCrashReporter({}, {}, true));
    CrashHandler::setReporterProgram({});
    ASSERT_TRUE(reporter.waitUntilStarted());

    // The copy the crash handler made holds what was logged ...
    const std::string handOver = reporter.handOver();
    // Finds the line after the program's path. No dump or crash text was given, so that line is
    // the log copy.
    const auto copyStart = handOver.find('\n', handOver.find(fs::canonical("/proc/self/exe").string())) + 1;
    const fs::path copied = handOver.substr(copyStart, handOver.find('\n', copyStart) - copyStart);
    // Read before copyForReport is called below, so that the content checked is the one the crash
    // handler copied.
    EXPECT_NE(readIfThere(copied).find("a line before the report"), std::string::npos) << handOver;
    // ... under the name the logger gives its report copy.
    fs::path copy;
    Logging::Logger::getInstance().copyForReport(copy);
    Logging::Logger::destroyInstance();
    EXPECT_EQ(handOver, expectedHandOverStart("Diagnostic") + fs::canonical("/proc/self/exe").string() + "\n" +
                            copy.string() + "\n" + rollover.string());
}

// Goes through the choices in order: XDG_RUNTIME_DIR, then TMPDIR if that folder exists, then
// "/tmp".
TEST(CrashHandler, HandOverFolderIsTheUsersOwnRuntimeFolder)
{
    EXPECT_EQ(CrashHandler::getHandOverFolder(), runtimeFolder());
    // Kept as a string of its own, because the pointer from getenv need not stay valid once the
    // environment is changed.
    const std::string savedRuntime = getenv("XDG_RUNTIME_DIR");
    const char* tmpdir = getenv("TMPDIR");
    // An optional keeps a variable that was not set apart from an empty one, so the end of the
    // test can restore either.
    const std::optional<std::string> savedTmpdir = tmpdir ? std::optional<std::string>(tmpdir) : std::nullopt;
    unsetenv("XDG_RUNTIME_DIR");
    Testing::TempDir own;
    setenv("TMPDIR", own.path().c_str(), 1);
    EXPECT_EQ(CrashHandler::getHandOverFolder(), own.path());
    // A folder that does not exist must be passed over, not returned or created.
    setenv("TMPDIR", "/nonexistent-folder", 1);
    EXPECT_EQ(CrashHandler::getHandOverFolder(), fs::path("/tmp"));
    if (savedTmpdir)
        setenv("TMPDIR", savedTmpdir->c_str(), 1);
    else
        unsetenv("TMPDIR");
    // Needed by the tests that follow, as runtimeFolder() can't do without the variable.
    setenv("XDG_RUNTIME_DIR", savedRuntime.c_str(), 1);
}

// The rule for the names is shown twice, before any crash and after some. Without crash files the
// paths are the plain names, which need not exist.
TEST(CrashHandler, ReportFilesAreNamedAfterTheProgramInTheApplicationDataFolder)
{
    fs::path dump, crashText;
    CrashHandler::getReportFilePaths(dump, crashText);
    EXPECT_EQ(dump, appDataFolder() / "test_utils_dump.dmp");
    EXPECT_EQ(crashText, appDataFolder() / "test_utils_crash.txt");
    EXPECT_EQ(CrashHandler::getReporterProgram(), fs::canonical("/proc/self/exe").parent_path() / "Trouvant");
    // Once crashes left theirs, the last one's.
    for (const char* name : {"test_utils_20261217-235959-77_crash.txt", "test_utils_20261218-000001-5_crash.txt",
                             "test_utils_20261218-000001-5_dump.dmp", "other_20261219-000000-1_crash.txt"})
        std::ofstream(appDataFolder() / name) << "x";
    // The newest time wins, not the highest process id: the pair of process 5 is two seconds
    // younger than the file of process 77. The youngest file belongs to another program and is
    // ignored.
    CrashHandler::getReportFilePaths(dump, crashText);
    EXPECT_EQ(dump, appDataFolder() / "test_utils_20261218-000001-5_dump.dmp");
    EXPECT_EQ(crashText, appDataFolder() / "test_utils_20261218-000001-5_crash.txt");
}

// Two crashes with different causes and different logs, so that a file taken over or overwritten
// by the second shows in its content.
TEST(CrashHandler, EachCrashKeepsItsOwnFilesAndASecondLeavesTheFirstsReportAsItWas)
{
    fs::create_directories(appDataFolder());
    std::ofstream(appDataFolder() / "crash_child_log.txt") << "the first run's lines\n";
    Testing::TempDir firstRecords;
    FakeReporter first(firstRecords.path());
    const CrashRun one = runCrashChild("null-write", first.program(), firstRecords.path());
    ASSERT_TRUE(first.waitUntilStarted());
    // Overwrites the log of the first run. Only the copy made at the first crash still has the old
    // lines.
    std::ofstream(appDataFolder() / "crash_child_log.txt") << "the second run's lines\n";
    Testing::TempDir secondRecords;
    FakeReporter second(secondRecords.path());
    const CrashRun two = runCrashChild("abort", second.program(), secondRecords.path());
    ASSERT_TRUE(second.waitUntilStarted());

    // Each hand-over file names its own crash's files, which are still
    // there as that crash wrote them.
    EXPECT_EQ(first.handOver(), crashChildHandOver(one) + "\n" + one.logCopyPath.string());
    EXPECT_EQ(second.handOver(), crashChildHandOver(two) + "\n" + two.logCopyPath.string());
    for (const auto& [run, cause, log] :
         {std::tuple{&one, "Signal: SIGSEGV (11)", "the first run's lines\n"},
          std::tuple{&two, "Signal: SIGABRT (6)", "the second run's lines\n"}}) {
        SCOPED_TRACE(cause);
        // Read from the disk again: the text kept in the CrashRun was taken before the second
        // crash and could not show a change made by it.
        EXPECT_EQ(readIfThere(run->crashTextPath).rfind(cause, 0), 0u) << run->crashTextPath;
        EXPECT_EQ(readIfThere(run->dumpPath).rfind("ORVANEL CRASH DUMP 1\n", 0), 0u) << run->dumpPath;
        EXPECT_EQ(readIfThere(run->logCopyPath), log) << run->logCopyPath;
    }
    for (const auto& file : handOverFiles())
        fs::remove(file);
}

// The data folder becomes a full 64 KiB disk, so writing there fails and both files must go to the
// runtime folder, where the reporter is told to find them.
TEST(CrashHandler, ACrashFolderWithNoRoomLeftPutsTheReportInTheRuntimeFolder)
{
    const Testing::SmallDisk disk(getenv("XDG_DATA_HOME"), 64 * 1024);
    // The disk can't be mounted everywhere, so the test is skipped with the reason instead of
    // failing.
    if (!disk.mounted())
        GTEST_SKIP() << disk.whyNot();
    fs::create_directories(appDataFolder());
    Testing::SmallDisk::fillUp(appDataFolder());
    Testing::TempDir records;
    FakeReporter reporter(records.path());
    CrashRun run = runCrashChild("null-write", reporter.program(), records.path());
    EXPECT_EQ(run.exitCode, 1);
    ASSERT_TRUE(reporter.waitUntilStarted());
    // The paths from the run point to the full folder. This second record has the same process id
    // but the files of the runtime folder, which is all that crashChildHandOver needs.
    CrashRun elsewhere;
    elsewhere.pid = run.pid;
    elsewhere.crashTextPath = crashFile(run.pid, "_crash.txt", runtimeFolder());
    elsewhere.dumpPath = crashFile(run.pid, "_dump.dmp", runtimeFolder());
    EXPECT_EQ(reporter.handOver(), crashChildHandOver(elsewhere));
    EXPECT_EQ(readIfThere(elsewhere.crashTextPath).rfind("Signal: SIGSEGV (11) segmentation fault", 0), 0u);
    EXPECT_EQ(readIfThere(elsewhere.dumpPath).rfind("ORVANEL CRASH DUMP 1\n", 0), 0u);
    // If anything had stayed there, crashFile would have found it and given its real path;
    // otherwise the path is the made-up name, which does not exist.
    EXPECT_FALSE(fs::exists(run.crashTextPath)) << "a half-written file stayed in the full folder";
    for (const auto& file : handOverFiles())
        fs::remove(file);
}
