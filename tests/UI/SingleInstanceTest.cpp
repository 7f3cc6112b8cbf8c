#include "UI/SingleInstance.h"

#include "Platform/InstanceChannel/InstanceChannel.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QProcess>
#include <QTimer>
#include <QWidget>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include "Support/TempDir.h"
#include "Support/TestPaths.h"

namespace {

using InstanceChannel::Request;

const QString PROBE = QString::fromStdString(
    Testing::builtFile("tests/UI/SingleInstanceProbe/single_instance_probe").string());

std::filesystem::path runtimeDir() { return std::getenv("XDG_RUNTIME_DIR"); }

std::filesystem::path socketPath()
{
    return runtimeDir() / "Orvanel Photo Album SingleInstance Shared File";
}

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
Finished runLaterStart(const QStringList& arguments, const QString& workingDirectory = {})
{
    QProcess process;
    if (!workingDirectory.isEmpty())
        process.setWorkingDirectory(workingDirectory);
    process.start(PROBE, QStringList {"start"} + arguments);
    EXPECT_TRUE(process.waitForStarted(10000));
    EXPECT_TRUE(waitFor([&] { return process.state() == QProcess::NotRunning; }))
        << "the later start did not end";
    return {process.exitCode(), process.readAllStandardError().toStdString()};
}

// The running instance: the probe in "serve" mode.
class RunningInstance {
public:
    explicit RunningInstance(const std::filesystem::path& receivedFile, int listenDelayMs = 0)
    {
        _process.start(PROBE, {"serve", QString::fromStdString(receivedFile.string()),
                               QString::number(listenDelayMs)});
        EXPECT_TRUE(_process.waitForStarted(10000));
        EXPECT_TRUE(waitForLine("ready"));
    }
    ~RunningInstance()
    {
        if (_process.state() != QProcess::NotRunning) {
            _process.terminate();
            _process.waitForFinished(10000);
        }
    }
    bool waitForLine(const std::string& wanted)
    {
        for (int i = 0; i < 100; ++i) {
            while (_process.canReadLine()) {
                if (_process.readLine().trimmed().toStdString() == wanted)
                    return true;
            }
            _process.waitForReadyRead(100);
        }
        return false;
    }
    void kill()
    {
        ::kill(static_cast<pid_t>(_process.processId()), SIGKILL);
        _process.waitForFinished(10000);
    }

private:
    QProcess _process;
};

class SingleInstanceTest : public testing::Test {
protected:
    std::filesystem::path received() const { return runtimeDir() / "received.txt"; }
};

TEST_F(SingleInstanceTest, ALaterStartHandsItsPathOverWholeAndEnds)
{
    RunningInstance first(received());
    ASSERT_TRUE(first.waitForLine("listening"));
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
        ASSERT_TRUE(start->waitForFinished(20000));
        EXPECT_EQ(start->exitCode(), 0);
    }
    ASSERT_TRUE(waitFor([&] { return readLines(received()).size() >= 6; }));
    auto lines = readLines(received());
    std::sort(lines.begin() + 2, lines.end());
    EXPECT_EQ(lines, (std::vector<std::string> {"/a.jpg", "/b.jpg", "/c0.jpg", "/c1.jpg",
                                                "/c2.jpg", "/c3.jpg"}));
}

TEST_F(SingleInstanceTest, ALaterStartWaitsWhileTheFirstIsStillStarting)
{
    RunningInstance first(received(), 1500); // holds the lock, listens later
    const auto later = runLaterStart({"/late.jpg"});
    EXPECT_EQ(later.exitCode, 0) << later.errorOutput;
    ASSERT_TRUE(waitFor([&] { return !readLines(received()).empty(); }));
    EXPECT_EQ(readLines(received()), std::vector<std::string> {"/late.jpg"});
}

TEST_F(SingleInstanceTest, AfterTheFirstIsKilledTheNextStartBecomesFirst)
{
    {
        RunningInstance first(received());
        ASSERT_TRUE(first.waitForLine("listening"));
        first.kill();
    }
    EXPECT_TRUE(std::filesystem::exists(socketPath())) << "the killed instance left its socket";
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
    std::filesystem::permissions(secondRuntime, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace);
    SingleInstance instance(L"Orvanel Photo Album");
    QWidget window;
    for (const std::string& runtime : {firstRuntime, secondRuntime.string()}) {
        SCOPED_TRACE(runtime);
        setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        ASSERT_EQ(instance.ensureFirstInstanceOrHandOver({}),
                  SingleInstance::Outcome::FirstInstance);
        instance.setMainWindow(&window);
        EXPECT_TRUE(std::filesystem::exists(socketPath()));
        EXPECT_EQ(runLaterStart({"/during.jpg"}).exitCode, 0);
        SingleInstance::Arguments received;
        EXPECT_TRUE(waitFor([&] {
            if (received.arguments.empty())
                received = instance.readArguments();
            return !received.arguments.empty();
        }));
        EXPECT_EQ(received.arguments, std::vector<std::string> {"/during.jpg"});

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
    EnvironmentKept()
    {
        for (const char* name : {"XDG_RUNTIME_DIR", "TMPDIR"}) {
            const char* value = std::getenv(name);
            _kept.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
        }
    }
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
    const size_t used = base.native().size() + 2 + rest.size(); // with the two separators
    EXPECT_LT(used, length) << "the test folder's path is too long";
    const auto folder = base / std::string(length > used ? length - used : 1, 'f');
    std::filesystem::create_directories(folder);
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all, std::filesystem::perm_options::replace);
    return folder;
}

} // namespace

TEST_F(SingleInstanceTest, ASocketPathOf120CharactersGoesWhereItFitsAndALaterStartHandsOver)
{
    const EnvironmentKept environment;
    const auto base = runtimeDir();
    const auto receivedFile = base / "received.txt";
    const std::string privateRuntime = "/orvanel-runtime-" + std::to_string(getuid());
    struct Case {
        const char* name;
        std::function<void()> setUp;
    } cases[] = {
        {"the session's runtime folder",
         [&] {
             const auto runtime = privateFolderFor(base, 120, SOCKET_NAME);
             setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
         }},
        {"no session folder and a long TMPDIR",
         [&] {
             const auto temp = privateFolderFor(base, 120, privateRuntime.substr(1) + "/" + SOCKET_NAME);
             unsetenv("XDG_RUNTIME_DIR");
             setenv("TMPDIR", temp.c_str(), 1);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.setUp();
        const auto runtime = InstanceChannel::runtimeFolder();
        ASSERT_EQ((runtime / SOCKET_NAME).native().size(), 120u);
        const auto socket = InstanceChannel::socketPath(runtime, SOCKET_NAME);
        EXPECT_LT(socket.native().size(), sizeof(sockaddr_un::sun_path));
        std::filesystem::remove(receivedFile);
        {
            RunningInstance first(receivedFile);
            ASSERT_TRUE(first.waitForLine("listening"));
            EXPECT_TRUE(std::filesystem::is_socket(socket)) << socket;
            const auto later = runLaterStart({"/long/way.jpg"});
            EXPECT_EQ(later.exitCode, 0) << later.errorOutput;
            EXPECT_TRUE(waitFor([&] { return !readLines(receivedFile).empty(); }));
            EXPECT_EQ(readLines(receivedFile), std::vector<std::string> {"/long/way.jpg"});
        }
        std::filesystem::remove(socket);
    }
}

TEST_F(SingleInstanceTest, AFirstInstanceThatCannotListenRunsAsTheOnlyOneAndLogsWhy)
{
    // Something else (a folder) lies where the socket goes.
    std::filesystem::create_directory(socketPath());
    RunningInstance first(received());
    EXPECT_TRUE(first.waitForLine("listening")) << "the first instance did not go on";
    const auto log = std::filesystem::path(std::getenv("XDG_DATA_HOME")) / "Orvanel" / "Orvanel Photo Album" /
                     "single_instance_probe_log.txt";
    std::string text;
    EXPECT_TRUE(waitFor([&] {
        text = std::filesystem::exists(log) ? Testing::readWholeFile(log) : std::string();
        return text.find("this instance runs as the only one") != std::string::npos;
    })) << text;
}

// Sends raw bytes over a new connection and returns the answer's bytes.
std::string sendRaw(const std::string& bytes)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socketPath().c_str(), sizeof(address.sun_path) - 1);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        ::close(fd);
        return "no connection";
    }
    (void)::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    std::string answer;
    char buffer[64];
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
    oversized[6] = 0x10; // announces a megabyte
    std::string lying = InstanceChannel::encodeRequest(version, Request {"/", {"/a"}, {}});
    lying[lying.size() - 7] = 0x7f; // an argument longer than the request
    for (const auto& bytes : {oversized, lying}) {
        const auto answer = sendRaw(bytes);
        ASSERT_EQ(answer.size(), 5u);
        EXPECT_EQ(answer[4], 0) << "a broken request was taken";
    }
    EXPECT_EQ(runLaterStart({"/after.jpg"}).exitCode, 0);
    ASSERT_TRUE(waitFor([&] { return !readLines(received()).empty(); }));
    EXPECT_EQ(readLines(received()), std::vector<std::string> {"/after.jpg"});
}

TEST_F(SingleInstanceTest, ARunningInstanceOfAnotherVersionIsAFailure)
{
    // This test holds the lock and listens with another protocol version.
    InstanceChannel::InstanceLock lock(runtimeDir() / "Orvanel Photo Album SingleInstance Mutex");
    ASSERT_TRUE(lock.tryAcquire());
    int requests = 0;
    InstanceChannel::InstanceServer server(socketPath(), 0x00020001,
                                           [&](const Request&) { ++requests; });
    std::string error;
    ASSERT_TRUE(server.listen(error)) << error;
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
    ASSERT_TRUE(later.waitForFinished(10000));
    EXPECT_EQ(later.exitCode(), 5) << "the later start did not see a busy instance";
    const std::string said = later.readAllStandardError().toStdString();
    EXPECT_NE(said.find("busy"), std::string::npos) << said;
    EXPECT_EQ(said.find("Another version"), std::string::npos) << said;
    // Free again, the running instance takes the request.
    ASSERT_TRUE(waitFor([&] { return !requests.empty(); }));
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].arguments, std::vector<std::string> {"/busy.jpg"});
}

struct DecodeCase {
    const char* name;
    std::function<std::string()> bytes;
    bool complete;
    bool accepted;
};

TEST(InstanceChannelDecode, RequestsAreCheckedAgainstTheirCaps)
{
    const uint32_t v = SingleInstance::SINGLE_INSTANCE_VERSION;
    const std::string longPath(InstanceChannel::MAX_PATH_BYTES + 1, 'a');
    const DecodeCase cases[] = {
        {"whole", [&] { return InstanceChannel::encodeRequest(v, {"/w", {"a b", "é"}, "t"}); },
         true, true},
        {"header only", [&] { return InstanceChannel::encodeRequest(v, {}).substr(0, 6); }, false,
         false},
        {"cut short", [&] { auto b = InstanceChannel::encodeRequest(v, {"/w", {"x"}, {}});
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

} // namespace
