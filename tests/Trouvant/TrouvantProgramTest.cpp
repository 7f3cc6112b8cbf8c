// The real program, started by the crash handler of a program that crashed.
#include "TrouvantTestSupport.h"

#include <QProcess>
#include <QTest>

#include <csignal>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <regex>
#include "Support/TestPaths.h"

namespace fs = std::filesystem;
using namespace TrouvantTesting;

namespace {

std::vector<std::string> commandLineOf(const fs::path& process)
{
    std::ifstream in(process / "cmdline", std::ios::binary);
    std::vector<std::string> arguments;
    std::string argument;
    while (std::getline(in, argument, '\0'))
        arguments.push_back(argument);
    return arguments;
}

// The Trouvant started with a hand-over file of this test's folder.
std::optional<pid_t> findTrouvant()
{
    const std::string program = Testing::builtFile("bin/Trouvant").string();
    const std::string canonical = fs::canonical(program).string();
    const std::string folder = handOverFolder().string() + "/";
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        const auto arguments = commandLineOf(entry.path());
        if (arguments.size() == 2 && (arguments[0] == program || arguments[0] == canonical) && arguments[1].rfind(folder, 0) == 0)
            return static_cast<pid_t>(std::stol(name));
    }
    return std::nullopt;
}

// Running, as opposed to ended (gone, or a zombie not yet reaped).
bool isRunning(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat;
    if (!std::getline(in, stat))
        return false;
    const size_t end = stat.rfind(')');
    return end != std::string::npos && end + 2 < stat.size() && stat[end + 2] != 'Z';
}

bool has(const std::vector<std::string>& names, const std::string& name)
{
    return std::find(names.begin(), names.end(), name) != names.end();
}

// Ends the program at the end of the test whatever happened.
struct KillAtEnd {
    std::optional<pid_t> pid;
    ~KillAtEnd()
    {
        if (pid && isRunning(*pid))
            ::kill(*pid, SIGKILL);
    }
};

// Waits until the crash-report program runs and has read its report: its
// texts written, the hand-over file gone.
bool waitUntilReportRead(KillAtEnd& trouvant)
{
    return QTest::qWaitFor(
        [&] {
            if (!trouvant.pid)
                trouvant.pid = findTrouvant();
            const auto names = folderListing(handOverFolder());
            return trouvant.pid && has(names, "AppInfo.txt") && has(names, "SysInfo.txt") && !has(names, "TMP");
        },
        60000);
}

} // namespace

namespace {

// The last crash's file of `program` in the application-data folder
// ("<program>_<yyyymmdd>-<hhmmss>-<pid><suffix>": each crash's under a name
// of its own, the last one's sorting last); a path of no file when there is
// none.
fs::path lastCrashFile(const std::string& program, const std::string& suffix)
{
    std::string last;
    std::error_code error;
    for (fs::directory_iterator it(appDataFolder(), error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (name.starts_with(program + "_") && name.ends_with(suffix) && name > last)
            last = name;
    }
    return appDataFolder() / (last.empty() ? program + "_none" + suffix : last);
}

} // namespace

TEST(TrouvantProgram, StartsAfterARealCrashAndEndsCleanlyOnSigterm)
{
    Testing::TempDir records;
    QProcess child;
    const auto built = [](const char* relative) {
        return QString::fromStdString(Testing::builtFile(relative).string());
    };
    child.start(built("tests/Utils/crash_child"),
                {QStringLiteral("null-write"), built("bin/Trouvant"), QString::fromStdString(records.path().string())});
    ASSERT_TRUE(child.waitForFinished(60000));

    KillAtEnd trouvant;
    const bool reportWritten = waitUntilReportRead(trouvant);
    ASSERT_TRUE(reportWritten) << "hand-over folder: " << ::testing::PrintToString(folderListing(handOverFolder()))
                               << "\nthe crashed program said: " << child.readAllStandardError().toStdString()
                               << ::testing::PrintToString(folderListing(records.path()));
    const fs::path dump = lastCrashFile("crash_child", "_dump.dmp");
    const fs::path crashText = lastCrashFile("crash_child", "_crash.txt");
    EXPECT_TRUE(fs::exists(dump));
    EXPECT_TRUE(fs::exists(crashText));
    // Named by the crash-report program: the crash path wrote addresses only.
    const std::string text = Testing::readWholeFile(crashText);
    EXPECT_NE(text.find("  #0 "), std::string::npos) << text;
    EXPECT_NE(text.find(" (anonymous namespace)::crashByNullWrite()+0x"), std::string::npos) << text;

    ASSERT_EQ(::kill(*trouvant.pid, SIGTERM), 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !isRunning(*trouvant.pid); }, 60000));
    EXPECT_TRUE(folderListing(handOverFolder()).empty())
        << ::testing::PrintToString(folderListing(handOverFolder()));
    EXPECT_TRUE(fs::exists(dump));
    EXPECT_TRUE(fs::exists(crashText));
}

namespace {

// What the crash-report program made of a report of the main program.
struct ProgramReport {
    std::string crashText; // the crash handler's
    std::string appInfo;   // the crash-report program's
};

// Runs the main program until the crash-report program has read the report
// of its crash (written its report texts and deleted the hand-over file),
// then ends the crash-report program. `crash` makes the program crash.
ProgramReport reportOfProgramCrash(const QProcessEnvironment& environment,
                                   const std::function<void(QProcess&)>& crash)
{
    QProcess program;
    program.setProcessEnvironment(environment);
    program.setProcessChannelMode(QProcess::MergedChannels);
    program.start(QString::fromStdString(Testing::builtFile("bin/OrvanelPhotoAlbum").string()), {});
    crash(program);
    const bool ended = program.waitForFinished(60000);
    const std::string said = program.readAll().toStdString();
    EXPECT_TRUE(ended) << "the program did not end; it said: " << said;
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << said;
    EXPECT_EQ(program.exitCode(), 1) << said;
    if (!ended) {
        program.kill();
        program.waitForFinished();
    }

    KillAtEnd trouvant;
    const bool read = waitUntilReportRead(trouvant);
    EXPECT_TRUE(read) << "hand-over folder: " << ::testing::PrintToString(folderListing(handOverFolder()))
                      << "\nthe program said: " << said;
    ProgramReport report;
    report.crashText = Testing::readWholeFile(lastCrashFile("OrvanelPhotoAlbum", "_crash.txt"));
    if (read)
        report.appInfo = Testing::readWholeFile(handOverFolder() / "AppInfo.txt");
    if (trouvant.pid) {
        ::kill(*trouvant.pid, SIGTERM);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !isRunning(*trouvant.pid); }, 60000));
    }
    // What the crash-report program made is gone (the main program's
    // single-instance files stay).
    const auto left = folderListing(handOverFolder());
    EXPECT_FALSE(has(left, "AppInfo.txt") || has(left, "SysInfo.txt") || has(left, "TMP")) << ::testing::PrintToString(left);
    return report;
}

} // namespace

TEST(TrouvantProgram, ReadsTheProgramsReportsOfAFaultAndOfASignalSentToIt)
{
    struct Case {
        const char* name;
        const char* testFault; // ORVANEL_TEST_FAULT, or null
        bool sendSignal;
    } cases[] = {
        {"a write through a null pointer", "null-write", false},
        {"kill -SEGV from another process", "tell-shown", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(lastCrashFile("OrvanelPhotoAlbum", "_crash.txt"));
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("ORVANEL_MESSAGE_BOXES_ON_STDERR"), QStringLiteral("1"));
        if (c.testFault)
            environment.insert(QStringLiteral("ORVANEL_TEST_FAULT"), QString::fromLatin1(c.testFault));
        const ProgramReport report = reportOfProgramCrash(environment, [&](QProcess& program) {
            if (!c.sendSignal)
                return;
            // Sent once the start-up is done (the window shown).
            ASSERT_TRUE(QTest::qWaitFor(
                [&] { return program.bytesAvailable() && program.peek(1 << 16).contains("window shown"); }, 60000));
            ASSERT_EQ(::kill(static_cast<pid_t>(program.processId()), SIGSEGV), 0);
        });

        const std::string pid = std::to_string(::getpid());
        const std::string firstLines =
            c.sendSignal ? "Signal: SIGSEGV (11), SI_USER: sent by kill() from process " + pid + " (user " +
                               std::to_string(::getuid()) + ")\r\nFault address:  none, not a fault: the signal was "
                               "sent by process " + pid + "\r\n"
                         : "Signal: SIGSEGV (11) segmentation fault, SEGV_MAPERR: address not mapped to "
                           "object, at address 0000000000000000\r\nFault address:  ";
        EXPECT_EQ(report.crashText.rfind(firstLines, 0), 0u) << report.crashText;
        // The crash path left addresses; the crash-report program named them.
        // A signal sent goes to whichever thread the system picks; the fault
        // is the user-interface thread's.
        EXPECT_TRUE(std::regex_search(report.crashText,
                                      std::regex("\r\n  #[0-9]+ [0-9A-F]{16} [^ ]+\\+0x[0-9A-F]+ [^ ]+\\+0x")))
            << report.crashText;
        if (!c.sendSignal) {
            EXPECT_NE(report.crashText.find("installTestFault("), std::string::npos) << report.crashText;
            EXPECT_NE(report.crashText.find(" QCoreApplication::exec()+0x"), std::string::npos) << report.crashText;
        }
        EXPECT_EQ(report.appInfo.rfind("Name: Orvanel Photo Album\r\nProduct ID: 2\r\nConfiguration: " +
                                           Testing::configuredBuildType() + "\r\n",
                                       0),
                  0u)
            << report.appInfo;
    }
}
