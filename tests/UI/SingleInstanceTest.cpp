/*
 * Tests how a later start finds the running instance through a lock and a Unix socket in a private
 * folder, and hands its file argument over. Many tests use separate probe processes:
 * RunningInstance keeps one serving, runLaterStart runs one to its end, and the exit code and the
 * lines in the received file show what happened. Others call InstanceChannel directly or act as
 * the running instance themselves. The folder is chosen from environment variables that child
 * processes inherit, so a test sets them before it starts the processes concerned.
 */
#include "UI/SingleInstance.h"

#include "Platform/InstanceChannel/InstanceChannel.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QProcess>
#include <QTimer>
#include <QWidget>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include "Support/TempDir.h"
#include "Support/TestPaths.h"

namespace {

using InstanceChannel::Request;

// Serves as both user and group id. No account is needed for it, as lchown takes plain numbers,
// but it must differ from the user that runs the tests.
constexpr uid_t ANOTHER_USER = 65534;

// Only root can give a folder to another user; other runs leave such cases
// out, saying why.
bool canMakeAnotherUsersFolder() { return geteuid() == 0; }

// lchown changes a link itself and not its target. A failed ASSERT leaves only this helper, so a
// caller that must stop as well wraps the call in ASSERT_NO_FATAL_FAILURE.
void giveToAnotherUser(const std::filesystem::path& path)
{
    ASSERT_EQ(::lchown(path.c_str(), ANOTHER_USER, ANOTHER_USER), 0) << path;
}

// Looks at the name itself, so a link is not judged by the folder it points to. The mask keeps the
// set-id and sticky bits too, so a mode equals owner_all only when no other bit is set.
std::filesystem::perms modeOf(const std::filesystem::path& path)
{
    return std::filesystem::symlink_status(path).permissions() & std::filesystem::perms::mask;
}

// On failure it returns an id that no user has. The zero-filled struct would otherwise read as
// owned by root, which could match when root runs the tests.
uid_t ownerOf(const std::filesystem::path& path)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? st.st_uid : uid_t(-1);
}

// A test whose rows of another user's could not be made says so as a skip,
// never as a pass.
#define skipWhenLeftOut(leftOut)                                                                                \
    do {                                                                                                        \
        if (!(leftOut).empty())                                                                                 \
            GTEST_SKIP() << "left out, as only root can give a file to another user: "                          \
                         << testing::PrintToString(leftOut);                                                    \
    } while (false)

// The user id is part of the name, so users who share a temp folder look at different names. Tests
// put obstacles at exactly this name, so it has to match the one the program tries first.
const std::string RUNTIME_NAME = "orvanel-runtime-" + std::to_string(getuid());
const std::string LOCK_NAME = "Orvanel Photo Album SingleInstance Mutex";


const QString PROBE = QString::fromStdString(
    Testing::builtFile("tests/UI/SingleInstanceProbe/single_instance_probe").string());

// Read anew on each call, because tests change the variable. It must be set at that moment, since
// a path can't be built from a null pointer; tests that unset it fetch the paths they need
// beforehand.
std::filesystem::path runtimeDir() { return std::getenv("XDG_RUNTIME_DIR"); }

// Follows XDG_RUNTIME_DIR, so it is right only where the session folder is the one in use. Tests
// that force another folder ask runtimeFolder instead.
std::filesystem::path socketPath()
{
    return runtimeDir() / "Orvanel Photo Album SingleInstance Shared File";
}

// A file that doesn't exist yet gives an empty list, so this can be polled before the first
// request arrives. The probe appends one line per request, so the size counts the requests.
std::vector<std::string> readLines(const std::filesystem::path& file)
{
    std::vector<std::string> lines;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Waits for a condition while the event loop runs, at most 10 s.
bool waitFor(const std::function<bool()>& done)
{
    // Up to 1000 rounds of 10 ms. Each round runs a nested event loop instead of sleeping, so that
    // servers and QProcess objects of this process can do their work. The condition is checked
    // once more after the last round.
    for (int i = 0; i < 1000 && !done(); ++i) {
        QEventLoop loop;
        QTimer::singleShot(10, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return done();
}

struct Finished {
    int exitCode = -1;
    std::string errorOutput;
};

// Runs a later start to its end while this process's event loop keeps
// running (a server of the test may have to answer it).
Finished runLaterStart(const QStringList& arguments, const QString& workingDirectory = {},
                       const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment())
{
    QProcess process;
    if (!workingDirectory.isEmpty())
        process.setWorkingDirectory(workingDirectory);
    // The default argument is evaluated at each call, so it contains the changes a test made with
    // setenv up to that point.
    process.setProcessEnvironment(environment);
    process.start(PROBE, QStringList {"start"} + arguments);
    EXPECT_TRUE(process.waitForStarted(10000));
    EXPECT_TRUE(waitFor([&] { return process.state() == QProcess::NotRunning; }))
        << "the later start did not end";
    return {process.exitCode(), process.readAllStandardError().toStdString()};
}

// The running instance: the probe in "serve" mode.
class RunningInstance {
public:
    // Returns once "ready" was read, so the lock is held and a later start can no longer become
    // the first. The socket may not exist yet, above all with a delay; a test that needs it waits
    // for "listening".
    explicit RunningInstance(const std::filesystem::path& receivedFile, int listenDelayMs = 0)
    {
        _process.start(PROBE, {"serve", QString::fromStdString(receivedFile.string()),
                               QString::number(listenDelayMs)});
        EXPECT_TRUE(_process.waitForStarted(10000));
        EXPECT_TRUE(waitForLine("ready"));
    }
    // terminate sends SIGTERM, on which the probe exits at once. Waiting for its end frees the
    // lock before another instance is started in the same folder. After kill() the process is
    // already gone and nothing is sent.
    ~RunningInstance()
    {
        if (_process.state() != QProcess::NotRunning) {
            _process.terminate();
            _process.waitForFinished(10000);
        }
    }
    // Reads on from where the last call stopped, for up to 100 waits of 100 ms. A line once read
    // is not matched again, so lines have to be awaited in the order of printing: first "ready",
    // then "listening".
    bool waitForLine(const std::string& wanted)
    {
        for (int i = 0; i < 100; ++i) {
            while (_process.canReadLine()) {
                _lines.push_back(_process.readLine().trimmed().toStdString());
                if (_lines.back() == wanted)
                    return true;
            }
            _process.waitForReadyRead(100);
        }
        return false;
    }
    // Every line it printed so far, as far as waitForLine read.
    const std::vector<std::string>& lines() const { return _lines; }
    // SIGKILL can't be handled, so the instance has no chance to clean up and its socket file
    // stays. The wait makes sure that the process has ended before the test goes on.
    void kill()
    {
        ::kill(static_cast<pid_t>(_process.processId()), SIGKILL);
        _process.waitForFinished(10000);
    }

private:
    QProcess _process;
    std::vector<std::string> _lines;
};

class SingleInstanceTest : public testing::Test {
protected:
    // Lies next to the lock and the socket, under a name of its own. A test that changes
    // XDG_RUNTIME_DIR must keep a copy, or it would look in another folder than the one given to
    // the probe.
    std::filesystem::path received() const { return runtimeDir() / "received.txt"; }
};

TEST_F(SingleInstanceTest, ALaterStartHandsItsPathOverWholeAndEnds)
{
    RunningInstance first(received());
    ASSERT_TRUE(first.waitForLine("listening"));
    // The path has blanks and letters beyond ASCII, and a second argument follows it. Only the
    // first may arrive, in one piece, as a single line.
    const std::string path = "/photos/été à la plage/IMG 0001.jpg";
    const auto later = runLaterStart({QString::fromStdString(path), "second word"});
    EXPECT_EQ(later.exitCode, 0) << later.errorOutput;
    ASSERT_TRUE(waitFor([&] { return !readLines(received()).empty(); }));
    EXPECT_EQ(readLines(received()), std::vector<std::string> {path});
}

TEST_F(SingleInstanceTest, ARelativePathIsResolvedInTheLaterStartsFolder)
{
    RunningInstance first(received());
    ASSERT_TRUE(first.waitForLine("listening"));
    // The later start runs in another folder than the first instance, so the right result needs
    // the sender's folder in the request. "sub" does not exist, yet "sub/../pic.png" has to become
    // pic.png in this folder.
    const auto folder = runtimeDir() / "some folder";
    std::filesystem::create_directories(folder);
    const auto later =
        runLaterStart({"sub/../pic.png"}, QString::fromStdString(folder.string()));
    EXPECT_EQ(later.exitCode, 0) << later.errorOutput;
    ASSERT_TRUE(waitFor([&] { return !readLines(received()).empty(); }));
    EXPECT_EQ(readLines(received()), std::vector<std::string> {(folder / "pic.png").string()});
}

TEST_F(SingleInstanceTest, QuickLaterStartsEachArriveOnceInOrder)
{
    RunningInstance first(received());
    ASSERT_TRUE(first.waitForLine("listening"));
    // runLaterStart returns when the start has ended, so /a.jpg is handed over before the second
    // start begins. This is what fixes the order of the first two lines.
    EXPECT_EQ(runLaterStart({"/a.jpg"}).exitCode, 0);
    EXPECT_EQ(runLaterStart({"/b.jpg"}).exitCode, 0);
    ASSERT_TRUE(waitFor([&] { return readLines(received()).size() >= 2; }));
    EXPECT_EQ(readLines(received()), (std::vector<std::string> {"/a.jpg", "/b.jpg"}));

    // Several at the same moment: every one arrives, once.
    std::vector<std::unique_ptr<QProcess>> starts;
    for (int i = 0; i < 4; ++i) {
        starts.push_back(std::make_unique<QProcess>());
        starts.back()->start(PROBE, {"start", QString("/c%1.jpg").arg(i)});
    }
    for (auto& start : starts) {
        // Blocking without the event loop does no harm here, because the instance that answers is
        // another process.
        ASSERT_TRUE(start->waitForFinished(20000));
        EXPECT_EQ(start->exitCode(), 0);
    }
    ASSERT_TRUE(waitFor([&] { return readLines(received()).size() >= 6; }));
    auto lines = readLines(received());
    // The four starts race, so their order is open. Sorting begins at the third line and leaves
    // the first two to be compared as they came. A request that arrived twice would show as an
    // extra line.
    std::sort(lines.begin() + 2, lines.end());
    EXPECT_EQ(lines, (std::vector<std::string> {"/a.jpg", "/b.jpg", "/c0.jpg", "/c1.jpg",
                                                "/c2.jpg", "/c3.jpg"}));
}

TEST_F(SingleInstanceTest, ALaterStartWaitsWhileTheFirstIsStillStarting)
{
    RunningInstance first(received(), 1500); // holds the lock, listens later
    // Exit code 0 and not 5: the normal wait for an answer must outlast the 1.5 s during which
    // nobody listens.
    const auto later = runLaterStart({"/late.jpg"});
    EXPECT_EQ(later.exitCode, 0) << later.errorOutput;
    ASSERT_TRUE(waitFor([&] { return !readLines(received()).empty(); }));
    EXPECT_EQ(readLines(received()), std::vector<std::string> {"/late.jpg"});
}

// The first instance takes longer to start than a later start waits: the
// later start says that it is busy and ends, and the photo opens once the
// first instance's window is there.
TEST_F(SingleInstanceTest, ALaterStartWhileTheFirstIsLongStartingSaysItIsBusyAndThePhotoArrivesLater)
{
    // The later start waits half a second for its answer, well within the
    // first instance's start (however slowly this machine starts processes).
    RunningInstance first(received(), 6000);
    auto environment = QProcessEnvironment::systemEnvironment();
    environment.insert("PROBE_ANSWER_TIMEOUT_MS", "500");
    const auto later = runLaterStart({"/photos/early.jpg"}, {}, environment);
    // The start has ended by now, while the window isn't listening yet. Its request must therefore
    // outlive the process that sent it and be taken up once listening begins.
    EXPECT_EQ(later.exitCode, 5) << later.errorOutput;
    EXPECT_NE(later.errorOutput.find("busy"), std::string::npos) << later.errorOutput;
    ASSERT_TRUE(first.waitForLine("listening"));
    ASSERT_TRUE(waitFor([&] { return !readLines(received()).empty(); }));
    EXPECT_EQ(readLines(received()), std::vector<std::string> {"/photos/early.jpg"});
}

TEST_F(SingleInstanceTest, AfterTheFirstIsKilledTheNextStartBecomesFirst)
{
    {
        RunningInstance first(received());
        ASSERT_TRUE(first.waitForLine("listening"));
        first.kill();
    }
    // Confirms that the situation is the intended one: a socket file is there with nobody behind
    // it. A start has to go by the lock, not by this file.
    EXPECT_TRUE(std::filesystem::exists(socketPath())) << "the killed instance left its socket";
    // This start gets the lock, reports 3 and ends, so the lock is free again for the next
    // instance below.
    EXPECT_EQ(runLaterStart({"/x.jpg"}).exitCode, 3);

    // A new first instance listens over the stale socket file and serves.
    RunningInstance next(received());
    ASSERT_TRUE(next.waitForLine("listening"));
    EXPECT_EQ(runLaterStart({"/y.jpg"}).exitCode, 0);
    ASSERT_TRUE(waitFor([&] { return !readLines(received()).empty(); }));
    EXPECT_EQ(readLines(received()), std::vector<std::string> {"/y.jpg"});
}

TEST_F(SingleInstanceTest, ARunThatEndsLetsGoAndTheNextRunOfTheProcessStartsAnew)
{
    // Two runs in one process, the second with another runtime folder (as
    // after a new log-in): each is reached by later starts while it runs,
    // and once it has ended a later start becomes the first instance.
    const std::string firstRuntime = runtimeDir().string();
    const auto secondRuntime = runtimeDir() / "next";
    std::filesystem::create_directory(secondRuntime);
    // create_directory leaves the mode to the umask, and a session folder that others may enter is
    // passed over for the cache. The exact mode keeps the second run in this folder.
    std::filesystem::permissions(secondRuntime, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace);
    SingleInstance instance(L"Orvanel Photo Album");
    QWidget window;
    for (const std::string& runtime : {firstRuntime, secondRuntime.string()}) {
        SCOPED_TRACE(runtime);
        setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        ASSERT_EQ(instance.ensureFirstInstanceOrHandOver({}),
                  SingleInstance::Outcome::FirstInstance);
        // The test process itself is the first instance here. The socket is expected only after
        // this call, which gives the instance a window to tell about requests.
        instance.setMainWindow(&window);
        EXPECT_TRUE(std::filesystem::exists(socketPath()));
        EXPECT_EQ(runLaterStart({"/during.jpg"}).exitCode, 0);
        SingleInstance::Arguments received;
        EXPECT_TRUE(waitFor([&] {
            // Once a request was read it is kept, as a further read could replace it with an empty
            // result before the comparison below.
            if (received.arguments.empty())
                received = instance.readArguments();
            return !received.arguments.empty();
        }));
        EXPECT_EQ(received.arguments, std::vector<std::string> {"/during.jpg"});

        // The object has to serve again after this. In the second pass it must look the folder up
        // anew, take a lock there and listen there.
        instance.release();
        EXPECT_TRUE(instance.readArguments().arguments.empty());
        EXPECT_EQ(runLaterStart({"/after.jpg"}).exitCode, 3) << "the lock was kept";
    }
    setenv("XDG_RUNTIME_DIR", firstRuntime.c_str(), 1);
}

namespace {

const std::string SOCKET_NAME = "Orvanel Photo Album SingleInstance Shared File";

// Puts the environment back as it was when the object goes.
class EnvironmentKept {
public:
    // A variable that is unset is kept as nullopt, apart from an empty one, so that the destructor
    // removes it again instead of setting it to an empty string.
    EnvironmentKept()
    {
        // Only these three come back. A test that changes another variable has to add its name
        // here.
        for (const char* name : {"XDG_RUNTIME_DIR", "TMPDIR", "XDG_CACHE_HOME"}) {
            const char* value = std::getenv(name);
            _kept.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
        }
    }
    // Runs also when an ASSERT leaves the test early. Locals go in reverse order, so an object
    // declared first in a test restores the environment after the processes declared later have
    // ended.
    ~EnvironmentKept()
    {
        for (const auto& [name, value] : _kept) {
            if (value)
                setenv(name.c_str(), value->c_str(), 1);
            else
                unsetenv(name.c_str());
        }
    }

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> _kept;
};

// A private folder below `base` whose path, with `rest` after it, is
// `length` characters long.
std::filesystem::path privateFolderFor(const std::filesystem::path& base, size_t length, const std::string& rest)
{
    // With a base of 30 characters, a rest of 40 and a length of 120, used is 30 + 2 + 40 = 72.
    // The folder's name then gets 48 letters, and 30 + 1 + 48 + 1 + 40 is 120.
    const size_t used = base.native().size() + 2 + rest.size(); // with the two separators
    EXPECT_LT(used, length) << "the test folder's path is too long";
    // The sizes are unsigned, so a base that is too long would make the difference wrap round to a
    // huge count. One letter is used then, and the EXPECT above has already reported it.
    const auto folder = base / std::string(length > used ? length - used : 1, 'f');
    std::filesystem::create_directories(folder);
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all, std::filesystem::perm_options::replace);
    return folder;
}

} // namespace

// Where the socket's path would not fit a socket address (108 bytes), the
// lock and the socket go together to a folder where it fits, and a later
// start finds that same folder.
TEST_F(SingleInstanceTest, WhereTheSocketWouldNotFitBothGoWhereItFitsAndALaterStartHandsOver)
{
    const EnvironmentKept environment;
    const auto base = runtimeDir();
    const auto receivedFile = base / "received.txt";
    const std::filesystem::path cache = std::getenv("XDG_CACHE_HOME");
    const Testing::TempDir shortTemp;
    // A folder named like this one would end at 100 characters. A separator and the 46 characters
    // of the socket's name make 147, well over the 108 bytes of an address.
    const auto longCache = privateFolderFor(base / "cache", 100, "orvanel-runtime-x");
    const auto longTemp = privateFolderFor(base / "temp", 100, "orvanel-0-XXXXXX");
    // The order of the cases matters, as each builds on the environment the one before it left.
    // The third sets only TMPDIR and relies on the second for the unset session folder and the
    // long cache.
    struct Case {
        const char* name;
        std::function<void()> setUp;
        std::function<bool(const std::filesystem::path&)> expected;
    } cases[] = {
        {"a session folder too long: the user's cache",
         [&] {
             setenv("XDG_RUNTIME_DIR", privateFolderFor(base, 120, SOCKET_NAME).c_str(), 1);
         },
         [&](const std::filesystem::path& folder) { return folder.parent_path() == cache; }},
        {"no session folder and a cache too long: a folder of the temp folder",
         [&] {
             unsetenv("XDG_RUNTIME_DIR");
             setenv("XDG_CACHE_HOME", longCache.c_str(), 1);
             setenv("TMPDIR", shortTemp.path().c_str(), 1);
         },
         [&](const std::filesystem::path& folder) { return folder.parent_path() == shortTemp.path(); }},
        {"and a TMPDIR too long as well: a folder of /tmp",
         [&] {
             setenv("TMPDIR", longTemp.c_str(), 1);
             // Without the record of the case before.
             std::filesystem::remove_all(longCache);
             // Created again, but empty, so that the case stays one of a cache whose path is too
             // long and not of a cache that is missing.
             std::filesystem::create_directories(longCache);
         },
         [&](const std::filesystem::path& folder) { return folder.parent_path() == "/tmp"; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.setUp();
        // The choice depends on the length of the full socket path, so the length of the socket's
        // name is passed in.
        const auto runtime = InstanceChannel::runtimeFolder(SOCKET_NAME.size());
        EXPECT_TRUE(c.expected(runtime)) << runtime;
        // Strictly less, because sun_path has to hold the closing zero as well: at most 107
        // characters of its 108.
        EXPECT_LT((runtime / SOCKET_NAME).native().size(), sizeof(sockaddr_un::sun_path));
        EXPECT_EQ(modeOf(runtime), std::filesystem::perms::owner_all);
        EXPECT_EQ(InstanceChannel::runtimeFolder(SOCKET_NAME.size()), runtime) << "a later start looks elsewhere";
        // The file stays at the same place for all the cases, so a line left by the last one would
        // pass for the new hand-over.
        std::filesystem::remove(receivedFile);
        {
            RunningInstance first(receivedFile);
            ASSERT_TRUE(first.waitForLine("listening"));
            EXPECT_TRUE(std::filesystem::is_socket(runtime / SOCKET_NAME)) << runtime;
            EXPECT_TRUE(std::filesystem::exists(runtime / LOCK_NAME)) << runtime;
            const auto later = runLaterStart({"/long/way.jpg"});
            EXPECT_EQ(later.exitCode, 0) << later.errorOutput;
            EXPECT_TRUE(waitFor([&] { return !readLines(receivedFile).empty(); }));
            EXPECT_EQ(readLines(receivedFile), std::vector<std::string> {"/long/way.jpg"});
        }
        // A folder made directly in /tmp lies outside the test's own folders, so it has to be
        // removed here.
        if (runtime.parent_path() == "/tmp")
            std::filesystem::remove_all(runtime);
    }
}

// Something else (a folder) lies where the socket goes: the first instance
// runs as the only one and says so once in its window and in its log; a
// later start with a photo waits no longer than its limit, then says that
// the running instance does not answer, and ends.
TEST_F(SingleInstanceTest, AFirstInstanceThatCannotListenSaysSoAndALaterStartSaysItDoesNotAnswer)
{
    // Binding a Unix socket fails where the name already exists, and a folder can't be unlinked as
    // a stale socket file can. The obstacle therefore stays for the whole test.
    std::filesystem::create_directory(socketPath());
    RunningInstance first(received());
    ASSERT_TRUE(first.waitForLine("listening")) << "the first instance did not go on";
    std::vector<std::string> said;
    for (const auto& line : first.lines())
        if (line.starts_with("window says: "))
            said.push_back(line);
    // The probe asks for the problem twice before it prints "listening", so both answers have been
    // read by now. One line and not two shows that the problem is handed out once.
    ASSERT_EQ(said.size(), 1u) << "told once";
    EXPECT_NE(said[0].find("can't be reached by its later starts"), std::string::npos) << said[0];
    const auto log = std::filesystem::path(std::getenv("XDG_DATA_HOME")) / "Orvanel" / "Orvanel Photo Album" /
                     "single_instance_probe_log.txt";
    std::string text;
    // The log may be written a little later than the line on standard output, so it is polled.
    // text keeps the last content read for the failure message.
    EXPECT_TRUE(waitFor([&] {
        text = std::filesystem::exists(log) ? Testing::readWholeFile(log) : std::string();
        return text.find("this instance runs as the only one") != std::string::npos;
    })) << text;

    // The lock is taken, so this start can't become the first instance, and nobody listens, so it
    // can't hand over either. Exit code 1 is what remains.
    const auto later = runLaterStart({"/photos/late.jpg"});
    EXPECT_EQ(later.exitCode, 1) << later.errorOutput;
    EXPECT_NE(later.errorOutput.find("Orvanel Photo Album is already running but does not answer."),
              std::string::npos)
        << later.errorOutput;
    // The message is meant for the user, so it must not carry the name of a function.
    EXPECT_EQ(later.errorOutput.find("SingleInstance::"), std::string::npos) << later.errorOutput;
    EXPECT_TRUE(readLines(received()).empty());
}

// The program itself, started where its running instance cannot be
// reached: it says so in a message box (here written on standard error, as
// the tests of the whole program have it), then ends with exit code 1.
TEST_F(SingleInstanceTest, TheProgramThatFindsItsInstanceNotAnsweringSaysSoInAMessageBoxAndEnds)
{
    std::filesystem::create_directory(socketPath());
    RunningInstance first(received());
    ASSERT_TRUE(first.waitForLine("listening")) << "the first instance did not go on";
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Goes only into the child's environment, so the message boxes of this process are not
    // affected.
    environment.insert(QStringLiteral("ORVANEL_MESSAGE_BOXES_ON_STDERR"), QStringLiteral("1"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    QProcess program;
    program.setProcessEnvironment(environment);
    program.start(QString::fromStdString(Testing::builtFile("bin/OrvanelPhotoAlbum").string()),
                  {QStringLiteral("/photos/late.jpg")});
    ASSERT_TRUE(program.waitForStarted(10000));
    ASSERT_TRUE(waitFor([&] { return program.state() == QProcess::NotRunning; })) << "the program did not end";
    EXPECT_EQ(program.exitCode(), 1);
    const std::string said = program.readAllStandardError().toStdString();
    EXPECT_NE(said.find("[Orvanel Photo Album] Orvanel Photo Album is already running but does not answer."),
              std::string::npos)
        << said;
    EXPECT_TRUE(readLines(received()).empty());
}

// Sends raw bytes over a new connection and returns the answer's bytes.
std::string sendRaw(const std::string& bytes)
{
    // A bare socket is used so that bytes the program's own client would not produce can reach the
    // server.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    // The address is zero-filled and its last byte is left alone, so the path stays terminated
    // even if it had to be cut.
    std::strncpy(address.sun_path, socketPath().c_str(), sizeof(address.sun_path) - 1);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        ::close(fd);
        return "no connection";
    }
    (void)::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    std::string answer;
    char buffer[64];
    // Ends when the server closes the connection (0) or on an error (-1). It relies on the server
    // closing after its answer, as the socket has no timeout of its own.
    for (ssize_t n; (n = ::recv(fd, buffer, sizeof(buffer), 0)) > 0;)
        answer.append(buffer, size_t(n));
    ::close(fd);
    return answer;
}

TEST_F(SingleInstanceTest, AMalformedOrOversizedRequestIsRefusedAndServingGoesOn)
{
    RunningInstance first(received());
    ASSERT_TRUE(first.waitForLine("listening"));
    const auto version = SingleInstance::SINGLE_INSTANCE_VERSION;
    std::string oversized = InstanceChannel::encodeRequest(version, Request {"/", {}, {}});
    // In a little-endian length that starts at byte 4, byte 6 counts in units of 65536, so 0x10
    // there stands for 16 * 65536 = 1,048,576 bytes.
    oversized[6] = 0x10; // announces a megabyte
    std::string lying = InstanceChannel::encodeRequest(version, Request {"/", {"/a"}, {}});
    // Counted from the end there are four bytes for the length of the empty last field and two for
    // "/a". The seventh is the highest byte of the argument's length, which becomes about two
    // thousand million.
    lying[lying.size() - 7] = 0x7f; // an argument longer than the request
    for (const auto& bytes : {oversized, lying}) {
        const auto answer = sendRaw(bytes);
        // An answer has five bytes and the last one tells whether the request was taken. The
        // ASSERT on the size guards the index below.
        ASSERT_EQ(answer.size(), 5u);
        EXPECT_EQ(answer[4], 0) << "a broken request was taken";
    }
    // An ordinary start after both broken requests shows that the server still serves. As its line
    // must be the only one, it also shows that neither of them reached the window.
    EXPECT_EQ(runLaterStart({"/after.jpg"}).exitCode, 0);
    ASSERT_TRUE(waitFor([&] { return !readLines(received()).empty(); }));
    EXPECT_EQ(readLines(received()), std::vector<std::string> {"/after.jpg"});
}

TEST_F(SingleInstanceTest, ARunningInstanceOfAnotherVersionIsAFailure)
{
    // This test holds the lock and listens with another protocol version.
    InstanceChannel::InstanceLock lock(runtimeDir() / "Orvanel Photo Album SingleInstance Mutex");
    // Holding the lock makes this process the running instance. Without it the start would become
    // the first one itself and end with 3.
    ASSERT_TRUE(lock.tryAcquire());
    int requests = 0;
    InstanceChannel::InstanceServer server(socketPath(), 0x00020001,
                                           [&](const Request&) { ++requests; });
    std::string error;
    ASSERT_TRUE(server.listen(error)) << error;
    // runLaterStart keeps this process's event loop running, which the server above needs in order
    // to answer. The start must refuse on the version it learns, before its request reaches the
    // handler.
    const auto later = runLaterStart({"/v.jpg"});
    EXPECT_EQ(later.exitCode, 1);
    EXPECT_NE(later.errorOutput.find("Another version"), std::string::npos) << later.errorOutput;
    EXPECT_EQ(requests, 0);
}

TEST_F(SingleInstanceTest, ABusyRunningInstanceTakesTheRequestLaterAndTheLaterStartSaysSo)
{
    // This test is the running instance; while it waits for the later start
    // without running its event loop it is busy and cannot answer.
    InstanceChannel::InstanceLock lock(runtimeDir() / "Orvanel Photo Album SingleInstance Mutex");
    ASSERT_TRUE(lock.tryAcquire());
    std::vector<Request> requests;
    InstanceChannel::InstanceServer server(socketPath(), SingleInstance::SINGLE_INSTANCE_VERSION,
                                           [&](const Request& r) { requests.push_back(r); });
    std::string error;
    ASSERT_TRUE(server.listen(error)) << error;
    QProcess later;
    auto environment = QProcessEnvironment::systemEnvironment();
    environment.insert("PROBE_ANSWER_TIMEOUT_MS", "300");
    later.setProcessEnvironment(environment);
    later.start(PROBE, {"start", "/busy.jpg"});
    // runLaterStart would not do here: it runs the event loop while waiting, so the server would
    // answer in time and the exit code would be 0 instead of 5.
    ASSERT_TRUE(later.waitForFinished(10000));
    EXPECT_EQ(later.exitCode(), 5) << "the later start did not see a busy instance";
    const std::string said = later.readAllStandardError().toStdString();
    EXPECT_NE(said.find("busy"), std::string::npos) << said;
    // A missing answer must not be reported as a mismatch of versions.
    EXPECT_EQ(said.find("Another version"), std::string::npos) << said;
    // Free again, the running instance takes the request.
    ASSERT_TRUE(waitFor([&] { return !requests.empty(); }));
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].arguments, std::vector<std::string> {"/busy.jpg"});
}

// complete tells whether all the announced bytes have come, accepted whether they form a valid
// request. A reader goes on reading while a request is incomplete, but refuses one that is
// complete and not accepted.
struct DecodeCase {
    const char* name;
    std::function<std::string()> bytes;
    bool complete;
    bool accepted;
};

TEST(InstanceChannelDecode, RequestsAreCheckedAgainstTheirCaps)
{
    const uint32_t v = SingleInstance::SINGLE_INSTANCE_VERSION;
    // One byte more than the cap, taken from the constant, so the row stays right if the cap
    // changes.
    const std::string longPath(InstanceChannel::MAX_PATH_BYTES + 1, 'a');
    const DecodeCase cases[] = {
        {"whole", [&] { return InstanceChannel::encodeRequest(v, {"/w", {"a b", "é"}, "t"}); },
         true, true},
        {"header only", [&] { return InstanceChannel::encodeRequest(v, {}).substr(0, 6); }, false,
         false},
        {"cut short", [&] { auto b = InstanceChannel::encodeRequest(v, {"/w", {"x"}, {}});
                            // One byte short of the announced length, so more data could still
                            // complete it. The spare byte in the last row is the opposite case:
                            // complete, yet refused.
                            return b.substr(0, b.size() - 1); }, false, false},
        {"a path over the cap", [&] { return InstanceChannel::encodeRequest(v, {"/", {longPath}, {}}); },
         true, false},
        {"trailing bytes", [&] { return InstanceChannel::encodeRequest(v, {"/", {}, {}}) + "x"; },
         true, false},
    };
    for (const auto& c : cases) {
        const auto decoded = InstanceChannel::decodeRequest(c.bytes());
        EXPECT_EQ(decoded.complete, c.complete) << c.name;
        EXPECT_EQ(decoded.request.has_value(), c.accepted) << c.name << ": " << decoded.error;
    }
    // The rows above check only whether a request is accepted. This checks that its fields come
    // back unchanged, the blank and the accented letter included.
    const auto whole = InstanceChannel::decodeRequest(
        InstanceChannel::encodeRequest(v, {"/w", {"a b", "é"}, "t"}));
    ASSERT_TRUE(whole.request);
    EXPECT_EQ(whole.request->arguments, (std::vector<std::string> {"a b", "é"}));
    EXPECT_EQ(whole.request->workingDirectory, "/w");
    EXPECT_EQ(whole.request->activationToken, "t");
}

TEST(ParseFileArgument, TheFirstArgumentIsTakenWholeAndResolved)
{
    const std::filesystem::path cwd = "/home/u/Pictures";
    // A relative name is joined to cwd and tidied, so "../y.jpg" gives /home/u/y.jpg. A file URL
    // is decoded: %C3%A9 is é in UTF-8 and %20 a blank. "/uninstall" is a path like any other, and
    // no argument gives an empty path.
    const struct {
        std::vector<std::string> arguments;
        std::string expected;
    } cases[] = {
        {{}, ""},
        {{"/a b/c d.jpg", "more"}, "/a b/c d.jpg"},
        {{"x.jpg"}, "/home/u/Pictures/x.jpg"},
        {{"../y.jpg"}, "/home/u/y.jpg"},
        {{"file:///tmp/%C3%A9t%C3%A9%20x.jpg"}, "/tmp/été x.jpg"},
        {{"/uninstall", "now"}, "/uninstall"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parseFileArgument(c.arguments, cwd).string(), c.expected);
}

// The private folders for the lock and the socket, when the session has no
// runtime folder: a name another user, a link or a file holds is passed
// over for the next, checked the same way, and every start finds the one
// the first took.
namespace {

// What lies at the folder's own name before a start looks there.
struct TakenName {
    const char* name;
    bool anotherUser; // needs root
    // Gets a name that doesn't exist yet, in a folder that does. It may fail with an ASSERT
    // inside, so callers check for fatal failures.
    std::function<void(const std::filesystem::path& at)> take;
    bool passedOver; // else the folder is the user's own, made private again
};

// Returned by reference to one static vector. A caller works out a row's number from its address,
// which needs the same vector on each call.
const std::vector<TakenName>& takenNames()
{
    using std::filesystem::perms;
    static const std::vector<TakenName> cases = {
        {"nothing", false, [](const std::filesystem::path&) {}, false},
        {"a folder of the user's own at 0755",
         false,
         [](const std::filesystem::path& at) {
             std::filesystem::create_directory(at);
             // Set after creation, because the umask trims the mode a new folder gets.
             std::filesystem::permissions(at, perms(0755), std::filesystem::perm_options::replace);
         },
         false},
        {"a folder of the user's own at 0777 holding another user's lock file",
         true,
         [](const std::filesystem::path& at) {
             std::filesystem::create_directory(at);
             std::filesystem::permissions(at, perms(0777), std::filesystem::perm_options::replace);
             // Whoever owns a folder without the sticky bit may delete other users' files in it.
             // This name can therefore be cleared, made private and kept.
             std::ofstream(at / LOCK_NAME) << "theirs";
             giveToAnotherUser(at / LOCK_NAME);
         },
         false},
        {"a folder of the user's own at 0777 holding another user's folder with a file in it",
         true,
         [](const std::filesystem::path& at) {
             std::filesystem::create_directory(at);
             std::filesystem::permissions(at, perms(0777), std::filesystem::perm_options::replace);
             std::filesystem::create_directory(at / "theirs");
             // The file inside keeps the other user's folder from being removed in one step, as
             // rmdir refuses a folder that isn't empty. The name can't be cleared that way and is
             // passed over.
             std::ofstream(at / "theirs" / "kept") << "theirs";
             giveToAnotherUser(at / "theirs" / "kept");
             giveToAnotherUser(at / "theirs");
         },
         true},
        {"another user's folder at 0700",
         true,
         [](const std::filesystem::path& at) {
             std::filesystem::create_directory(at);
             std::filesystem::permissions(at, perms(0700), std::filesystem::perm_options::replace);
             giveToAnotherUser(at);
         },
         true},
        {"a link to a folder of the user's own",
         false,
         [](const std::filesystem::path& at) {
             // The target would pass the checks on owner and mode by itself, so this row goes
             // wrong exactly when the link is followed.
             const auto mine = at.parent_path() / "mine";
             std::filesystem::create_directory(mine);
             std::filesystem::permissions(mine, perms::owner_all, std::filesystem::perm_options::replace);
             std::filesystem::create_directory_symlink(mine, at);
         },
         true},
        {"a file", false, [](const std::filesystem::path& at) { std::ofstream(at) << "x"; }, true},
        {"another user's folder at 0777",
         true,
         [](const std::filesystem::path& at) {
             std::filesystem::create_directory(at);
             std::filesystem::permissions(at, perms(0777), std::filesystem::perm_options::replace);
             giveToAnotherUser(at);
         },
         true},
    };
    return cases;
}

} // namespace

TEST(InstanceChannelPrivateFolder, ANameNotPrivateAndOursIsPassedOverAndEveryStartFindsTheSameFolder)
{
    std::vector<std::string> leftOut;
    for (const TakenName& c : takenNames()) {
        SCOPED_TRACE(c.name);
        if (c.anotherUser && !canMakeAnotherUsersFolder()) {
            leftOut.push_back(c.name);
            continue;
        }
        // A new parent for each row, so that neither the taken name nor the folder chosen for it
        // carries over.
        const Testing::TempDir parent;
        const auto own = parent / RUNTIME_NAME;
        ASSERT_NO_FATAL_FAILURE(c.take(own));
        // The first other name is the plain one with "-1" after it, so user 1000 gets
        // orvanel-runtime-1000-1.
        const auto expected = c.passedOver ? parent / (RUNTIME_NAME + "-1") : own;
        std::filesystem::path folder;
        ASSERT_NO_THROW(folder = InstanceChannel::privateFolderIn(parent.path(), RUNTIME_NAME));
        EXPECT_EQ(folder, expected);
        // Asks about the name itself, so a link that leads to a folder would not pass.
        EXPECT_TRUE(std::filesystem::is_directory(std::filesystem::symlink_status(folder)));
        EXPECT_EQ(ownerOf(folder), getuid());
        EXPECT_EQ(modeOf(folder), std::filesystem::perms::owner_all);
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(folder / LOCK_NAME)))
            << "another user's file stayed in the folder";
        // The next start finds the same folder, and so does one after the
        // name taken before came free.
        EXPECT_EQ(InstanceChannel::privateFolderIn(parent.path(), RUNTIME_NAME), expected);
        if (c.passedOver) {
            EXPECT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(own))) << "what was there was touched";
            // Although the first name is free again, a start has to stay with the folder chosen
            // before. A running instance may hold its lock there, and a start that went back to
            // the first name would not see it.
            std::filesystem::remove_all(own);
            EXPECT_EQ(InstanceChannel::privateFolderIn(parent.path(), RUNTIME_NAME), expected);
        }
    }
    // Comes last, so the rows that need no root are checked in any case and the skip reports only
    // the others.
    skipWhenLeftOut(leftOut);
}

TEST(InstanceChannelPrivateFolder, WhenEveryNameIsTakenTheStartSaysWhereAndWhy)
{
    const Testing::TempDir parent;
    // Number 0 stands for the plain name and the rest for the numbered ones, hence <=: one name
    // more than the constant says.
    for (int i = 0; i <= InstanceChannel::PRIVATE_FOLDER_OTHER_NAMES; ++i)
        std::ofstream(parent / (i == 0 ? RUNTIME_NAME : RUNTIME_NAME + "-" + std::to_string(i))) << "x";
    try {
        InstanceChannel::privateFolderIn(parent.path(), RUNTIME_NAME);
        ADD_FAILURE() << "a folder was found";
    } catch (const InstanceChannel::NoPrivateFolder& e) {
        EXPECT_EQ(e.parent(), parent.path());
        EXPECT_NE(std::string(e.what()).find("is taken by another user's folder, a link or a file"), std::string::npos)
            << e.what();
    }
    // A start there goes on in the user's cache folder; only without one
    // it says what it found, in words, and names no function.
    const EnvironmentKept environment;
    unsetenv("XDG_RUNTIME_DIR");
    // Only the temp folder is blocked so far. XDG_CACHE_HOME still has its value from before, so
    // the first start below finds a place there and ends with 3.
    setenv("TMPDIR", parent.path().c_str(), 1);
    const auto started = runLaterStart({"/photos/a.jpg"});
    EXPECT_EQ(started.exitCode, 3) << started.errorOutput;
    const auto noCache = parent / "no-cache";
    // Nothing can be created below a plain file, so this rules the cache out too. The start then
    // has to refuse and name the temp folder it searched.
    std::ofstream(noCache) << "a file";
    setenv("XDG_CACHE_HOME", noCache.c_str(), 1);
    const auto refused = runLaterStart({"/photos/a.jpg"});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_NE(refused.errorOutput.find("can't start: it found no private folder in " + parent.path().string()),
              std::string::npos)
        << refused.errorOutput;
    EXPECT_EQ(refused.errorOutput.find("::"), std::string::npos) << refused.errorOutput;
}

// Another user who takes every name of /tmp the program ever looked at
// stops no start: the window opens and a later start hands over.
TEST_F(SingleInstanceTest, AnotherUsersFoldersAtEveryNameOfTheTempFolderStopNoStart)
{
    if (!canMakeAnotherUsersFolder())
        GTEST_SKIP() << "only root can give a folder to another user";
    const EnvironmentKept environment;
    // Fetched before XDG_RUNTIME_DIR is unset, because received() reads that variable.
    const auto receivedFile = received();
    const Testing::TempDir temp;
    for (int i = 0; i <= InstanceChannel::PRIVATE_FOLDER_OTHER_NAMES; ++i) {
        const auto taken = temp / (i == 0 ? RUNTIME_NAME : RUNTIME_NAME + "-" + std::to_string(i));
        std::filesystem::create_directory(taken);
        // The mode would let a start write into these folders, so it is their owner that has to
        // rule them out.
        std::filesystem::permissions(taken, std::filesystem::perms(0777), std::filesystem::perm_options::replace);
        ASSERT_NO_FATAL_FAILURE(giveToAnotherUser(taken));
    }
    unsetenv("XDG_RUNTIME_DIR");
    setenv("TMPDIR", temp.path().c_str(), 1);
    std::filesystem::remove(receivedFile);
    RunningInstance first(receivedFile);
    ASSERT_TRUE(first.waitForLine("listening")) << "the first start did not go on";
    const auto later = runLaterStart({"/photos/handed.jpg"});
    EXPECT_EQ(later.exitCode, 0) << later.errorOutput;
    EXPECT_TRUE(waitFor([&] { return !readLines(receivedFile).empty(); }));
    EXPECT_EQ(readLines(receivedFile), std::vector<std::string> {"/photos/handed.jpg"});
    // Checks that the folders were passed over and neither taken nor replaced: each must still
    // belong to the other user.
    for (int i = 0; i <= InstanceChannel::PRIVATE_FOLDER_OTHER_NAMES; ++i)
        EXPECT_EQ(ownerOf(temp / (i == 0 ? RUNTIME_NAME : RUNTIME_NAME + "-" + std::to_string(i))), ANOTHER_USER);
}

// A session folder that is not a private folder of the user's is passed
// over for the user's cache, and left as it was; a later start looks at the
// same place.
TEST_F(SingleInstanceTest, ASessionFolderThatIsNotPrivateIsPassedOverForTheCache)
{
    using std::filesystem::perms;
    const EnvironmentKept environment;
    const auto receivedFile = received();
    const Testing::TempDir temp;
    const std::filesystem::path cache = std::getenv("XDG_CACHE_HOME");
    const struct Case {
        const char* name;
        bool anotherUser;
        // Creates what the row describes and returns the value for XDG_RUNTIME_DIR. It is text and
        // not a path below temp, as one row needs a relative one.
        std::function<std::string()> make;
    } cases[] = {
        {"a folder of the user's own at 0755", false,
         [&] {
             std::filesystem::create_directory(temp / "open");
             std::filesystem::permissions(temp / "open", perms(0755), std::filesystem::perm_options::replace);
             return (temp / "open").string();
         }},
        {"another user's folder at 0700", true,
         [&] {
             std::filesystem::create_directory(temp / "theirs");
             std::filesystem::permissions(temp / "theirs", perms(0700), std::filesystem::perm_options::replace);
             giveToAnotherUser(temp / "theirs");
             return (temp / "theirs").string();
         }},
        {"a link to a private folder of the user's own", false,
         [&] {
             std::filesystem::create_directory(temp / "mine");
             std::filesystem::permissions(temp / "mine", perms::owner_all, std::filesystem::perm_options::replace);
             std::filesystem::create_directory_symlink(temp / "mine", temp / "link");
             return (temp / "link").string();
         }},
        {"a relative path to a private folder of the user's own", false,
         [&] {
             std::filesystem::create_directory(temp / "relative");
             std::filesystem::permissions(temp / "relative", perms::owner_all, std::filesystem::perm_options::replace);
             // Relative to this process's current folder, which the probes inherit. The path does
             // lead to a private folder, so it is turned down for its form alone.
             return std::filesystem::relative(temp / "relative").string();
         }},
        {"a file", false,
         [&] {
             std::ofstream(temp / "file") << "x";
             return (temp / "file").string();
         }},
    };
    std::vector<std::string> leftOut;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.anotherUser && !canMakeAnotherUsersFolder()) {
            leftOut.push_back(c.name);
            continue;
        }
        const std::string session = c.make();
        // Compared after the choice, because passing over must leave the mode alone. That differs
        // from the user's own folder in the temp folder, which is made private again.
        const auto modeBefore = modeOf(session);
        setenv("XDG_RUNTIME_DIR", session.c_str(), 1);
        const auto folder = InstanceChannel::runtimeFolder(SOCKET_NAME.size());
        EXPECT_EQ(folder.parent_path(), cache) << folder;
        EXPECT_EQ(modeOf(session), modeBefore) << "the session folder was changed";
        std::filesystem::remove(receivedFile);
        // Ends with this round of the loop. The next row falls back to the same cache, where the
        // lock has to be free again.
        RunningInstance first(receivedFile);
        ASSERT_TRUE(first.waitForLine("listening"));
        // The instance listens by now, so its socket exists somewhere, and this shows that it is
        // not in the folder that was passed over.
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(session) / SOCKET_NAME));
        const auto later = runLaterStart({"/photos/session.jpg"});
        EXPECT_EQ(later.exitCode, 0) << later.errorOutput;
        EXPECT_TRUE(waitFor([&] { return !readLines(receivedFile).empty(); }));
    }
    skipWhenLeftOut(leftOut);
}

// A TMPDIR that names no folder, or names one by a relative path, is
// passed over for /tmp where the temp folder is needed (the cache's path
// too long for the socket); the window opens and a later start hands over.
TEST_F(SingleInstanceTest, ATempFolderVariableThatNamesNoFolderIsPassedOverForSlashTmp)
{
    const EnvironmentKept environment;
    const auto receivedFile = received();
    const auto base = runtimeDir();
    const auto longCache = privateFolderFor(base / "cache", 100, "orvanel-runtime-x");
    std::ofstream(base / "a-file") << "x";
    // A folder that is missing, a relative path that does lead to a folder, and a file.
    const std::string temps[] = {(base / "missing").string(), "relative", (base / "a-file").string()};
    unsetenv("XDG_RUNTIME_DIR");
    setenv("XDG_CACHE_HOME", longCache.c_str(), 1);
    const auto cwd = std::filesystem::current_path();
    // From here "relative" names a folder that exists, so that value must be turned down for being
    // relative and not for being missing.
    std::filesystem::current_path(base);
    std::filesystem::create_directory(base / "relative");
    for (const auto& temp : temps) {
        SCOPED_TRACE(temp);
        setenv("TMPDIR", temp.c_str(), 1);
        // Made anew for each case: the record of the last one goes.
        std::filesystem::remove_all(longCache);
        std::filesystem::create_directories(longCache);
        std::filesystem::path folder;
        ASSERT_NO_THROW(folder = InstanceChannel::runtimeFolder(SOCKET_NAME.size()));
        EXPECT_EQ(folder.parent_path(), "/tmp");
        std::filesystem::remove(receivedFile);
        {
            RunningInstance first(receivedFile);
            ASSERT_TRUE(first.waitForLine("listening"));
            // Started in /, while the first instance runs in base. A TMPDIR taken as a relative
            // path would mean two different places for them, and the hand-over would fail.
            const auto later = runLaterStart({"/photos/temp.jpg"}, QString::fromStdString("/"));
            EXPECT_EQ(later.exitCode, 0) << later.errorOutput;
            EXPECT_TRUE(waitFor([&] { return !readLines(receivedFile).empty(); }));
        }
        std::filesystem::remove_all(folder);
    }
    // The current folder belongs to the whole process, and EnvironmentKept restores only
    // variables.
    std::filesystem::current_path(cwd);
}

// With no session folder, a start beside a folder name another user took
// (or a link, or a folder of the user's own left open) starts, and a later
// start hands its photo over.
TEST_F(SingleInstanceTest, WithoutASessionFolderAStartBesideATakenNameStartsAndALaterStartHandsOver)
{
    const EnvironmentKept environment;
    const auto receivedFile = received();
    const Testing::TempDir temps;
    // No cache folder (as without a home): the temp folder it is.
    const auto noCache = temps / "no-cache";
    // No folder can be made below a plain file, so the cache is out. With the session folder unset
    // as well, the choice falls to TMPDIR.
    std::ofstream(noCache) << "a file";
    setenv("XDG_CACHE_HOME", noCache.c_str(), 1);
    std::vector<std::string> leftOut;
    for (const TakenName& c : takenNames()) {
        SCOPED_TRACE(c.name);
        if (c.anotherUser && !canMakeAnotherUsersFolder()) {
            leftOut.push_back(c.name);
            continue;
        }
        // The row's position in the shared vector names its folder, so the row at index 3 gets
        // temps/3. The short name also helps the socket's path to fit its address.
        const auto temp = temps / std::to_string(&c - takenNames().data());
        std::filesystem::create_directory(temp);
        ASSERT_NO_FATAL_FAILURE(c.take(temp / RUNTIME_NAME));
        unsetenv("XDG_RUNTIME_DIR");
        setenv("TMPDIR", temp.c_str(), 1);
        std::filesystem::remove(receivedFile);
        {
            RunningInstance first(receivedFile);
            ASSERT_TRUE(first.waitForLine("listening")) << "the first start did not go on";
            // Such a line would mean that the instance runs but can't listen, so that the folder
            // it chose was of no use for the socket.
            for (const auto& line : first.lines())
                EXPECT_FALSE(line.starts_with("window says: ")) << line;
            const auto later = runLaterStart({"/photos/handed.jpg"});
            EXPECT_EQ(later.exitCode, 0) << later.errorOutput;
            EXPECT_TRUE(waitFor([&] { return !readLines(receivedFile).empty(); }));
            EXPECT_EQ(readLines(receivedFile), std::vector<std::string> {"/photos/handed.jpg"});
        }
    }
    skipWhenLeftOut(leftOut);
}

} // namespace
