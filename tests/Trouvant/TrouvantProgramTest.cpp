// The real program, started by the crash handler of a program that crashed.
#include "TrouvantTestSupport.h"

#include <QProcess>
#include <QTest>

#include <csignal>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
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
    const bool reportWritten = QTest::qWaitFor(
        [&] {
            if (!trouvant.pid)
                trouvant.pid = findTrouvant();
            const auto names = folderListing(handOverFolder());
            return trouvant.pid && has(names, "AppInfo.txt") && has(names, "SysInfo.txt") && !has(names, "TMP");
        },
        60000);
    ASSERT_TRUE(reportWritten) << "hand-over folder: " << ::testing::PrintToString(folderListing(handOverFolder()))
                               << "\nthe crashed program said: " << child.readAllStandardError().toStdString()
                               << ::testing::PrintToString(folderListing(records.path()));
    const fs::path dump = appDataFolder() / "crash_child_dump.dmp";
    const fs::path crashText = appDataFolder() / "crash_child_crash.txt";
    EXPECT_TRUE(fs::exists(dump));
    EXPECT_TRUE(fs::exists(crashText));

    ASSERT_EQ(::kill(*trouvant.pid, SIGTERM), 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !isRunning(*trouvant.pid); }, 60000));
    EXPECT_TRUE(folderListing(handOverFolder()).empty())
        << ::testing::PrintToString(folderListing(handOverFolder()));
    EXPECT_TRUE(fs::exists(dump));
    EXPECT_TRUE(fs::exists(crashText));
}
