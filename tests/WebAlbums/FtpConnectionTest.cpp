/*
 * Tests of ActiveFTPConnection against FTP servers on this machine. A test calls the connection
 * like a blocking object, while the jobs run on the connection's own thread and their exceptions
 * come back to the caller. The outcome is then checked from the other side: in the files under the
 * server's root, in the commands it logged, or in the program's log. Connections are made with new
 * and not deleted here: signalStop, or a cancel, ends them, and a collector deletes them once
 * their thread has ended. Servers are shared between tests, so the fixture gives each test its own
 * folder.
 */
#include "WebAlbums/ActiveFTPConnection.h"

#include "FtpTestSupport.h"
#include "Support/LocalFtpServer.h"
#include "Support/TempDir.h"
#include "Utils/Exceptions.h"
#include "Utils/FileUtils.h"
#include "Utils/Logging.h"
#include "Utils/StringTable.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <unistd.h>

namespace {

using FTP::ActiveFTPConnection;
using FTP::DirectoryListing;
using FTP::RemoteKind;
using Testing::LocalFtpServer;
using Utils::Exceptions::ActivityException;
using Utils::Exceptions::InternetException;

// Reads the whole log anew at each call, so a test can take the text before and after a step and
// compare the two.
std::string logText()
{
    std::filesystem::path path;
    Logging::Logger::getInstance().getReportLogPath(0, path);
    return Testing::readAll(path);
}

// Tells the test when the collector deleted the connection.
class WatchedConnection : public ActiveFTPConnection {
public:
    // The base is told not to start its thread; start() is called here, once the derived object
    // and its reference are complete. The flag must outlive the connection, which writes to it
    // when deleted.
    WatchedConnection(Utils::UI::ProgressThread* progress, std::atomic<bool>& deleted,
                      const FTP::ConnectionTimeouts& timeouts = {})
        : ActiveFTPConnection(progress, timeouts, DeferStart{}), _deleted(deleted)
    {
        start();
    }
    ~WatchedConnection() override { _deleted.store(true); }

private:
    std::atomic<bool>& _deleted;
};

// Polls every 10 ms. The flag is read once more after the loop, so one set during the last sleep
// still counts.
bool waitFor(const std::atomic<bool>& flag, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!flag.load() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return flag.load();
}

// Gives each test a plain server, a folder of its own on it and a progress object. A test that
// lets its connection be deleted while it still runs keeps the pointer in a local variable, not in
// _connection, because TearDown calls signalStop through that member.
class FtpConnectionTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The log opens again in this test's own folder.
        Logging::Logger::destroyInstance();
        _server = &LocalFtpServer::shared(LocalFtpServer::Mode::Plain);
        if (!_server->skipReason().empty())
            GTEST_SKIP() << _server->skipReason();
        // The server keeps its files between tests, so the counter gives /conn1, /conn2 and so on,
        // and no test lists what another one left.
        static int counter = 0;
        _folder = L"/conn" + std::to_wstring(++counter);
        std::filesystem::create_directories(onDisk(L""));
    }
    // Runs also when SetUp skipped the test or the test made no connection, hence the null check.
    // signalStop only asks the thread to end; the object is not deleted here.
    void TearDown() override
    {
        if (_connection)
            _connection->signalStop();
    }

    std::filesystem::path onDisk(const std::wstring& rel) const
    {
        // The leading slash is cut off because an absolute path on the right of operator/ would
        // replace the root. With _folder "/conn3" and rel "/full/a.txt" the result is
        // <root>/conn3/full/a.txt.
        return _server->root() / Utils::pathFromText(_folder.substr(1) + rel);
    }

    ActiveFTPConnection& connected()
    {
        // Stored before connect, so that TearDown stops the thread even if connect throws. The
        // last two arguments ask for passive mode and no TLS.
        _connection = new ActiveFTPConnection(&_progress);
        _connection->connect(L"127.0.0.1", Utils::fromUtf8(LocalFtpServer::USER),
                             Utils::fromUtf8(LocalFtpServer::PASSWORD), _server->port(), true, false);
        return *_connection;
    }

    LocalFtpServer* _server = nullptr;
    std::wstring _folder;
    Testing::ScriptedProgress _progress;
    // Not owned: the collector deletes the object after signalStop.
    ActiveFTPConnection* _connection = nullptr;
};

TEST_F(FtpConnectionTest, ListsFoldersAsTheServerHasThem)
{
    std::filesystem::create_directories(onDisk(L"/empty"));
    std::filesystem::create_directories(onDisk(L"/full/sub"));
    Testing::TempDir local;
    std::ofstream(onDisk(L"/full/a.txt")) << "abc";
    // The target is relative to the link's own folder, so the link leads to a real folder. The
    // listing must still call it a Link and not a Directory.
    std::filesystem::create_directory_symlink("../empty", onDisk(L"/full/link"));
    // A sparse file of 5 GiB: its size must survive the listing whole.
    {
        std::ofstream(onDisk(L"/full/huge.bin"));
        // truncate lengthens the file without writing data, so it takes next to no room. 5 GiB is
        // 5368709120, above the 32-bit limit of 4294967296; a size cut to 32 bits would come back
        // as 1 GiB.
        ASSERT_EQ(truncate(onDisk(L"/full/huge.bin").c_str(), 5ll << 30), 0);
    }
    auto& connection = connected();
    DirectoryListing listing;
    connection.listDirectory(_folder + L"/empty", listing);
    EXPECT_TRUE(listing.empty());
    // The trailing slash must make no difference. The four entries are sub, a.txt, link and
    // huge.bin; the server's own "." and ".." are not among them.
    for (const std::wstring& path : {_folder + L"/full", _folder + L"/full/"}) {
        connection.listDirectory(path, listing);
        ASSERT_EQ(listing.size(), 4u) << Utils::toUtf8(path);
        EXPECT_EQ(listing.count(L"."), 0u);
        EXPECT_EQ(listing.count(L".."), 0u);
        EXPECT_EQ(listing.at(L"sub").kind, RemoteKind::Directory);
        EXPECT_EQ(listing.at(L"a.txt").kind, RemoteKind::File);
        EXPECT_EQ(listing.at(L"a.txt").size, 3u);
        EXPECT_EQ(listing.at(L"link").kind, RemoteKind::Link) << "a link is never a folder";
        EXPECT_EQ(listing.at(L"huge.bin").size, 5ull << 30);
    }
    // Relative forms resolve against the current folder.
    connection.setCurrentDirectory(_folder, true);
    connection.listDirectory(L"full", listing);
    EXPECT_EQ(listing.size(), 4u);
    // This change is itself relative: from _folder it leads to _folder/full, so ".." below is
    // _folder again, where "empty" lies.
    connection.setCurrentDirectory(L"full", true);
    connection.listDirectory(L"..", listing);
    EXPECT_EQ(listing.count(L"empty"), 1u);
}

TEST_F(FtpConnectionTest, NamesWithBlanksMarksAndLettersRoundTrip)
{
    Testing::TempDir local;
    auto& connection = connected();
    // In a URL a '#' starts the fragment and a '%' an escape, a leading dash can be read as an
    // option by a server's list command, and the last letters of the fourth name lie outside
    // Latin-1. Each name serves for a folder, with " dir" added, and for the file in it.
    const std::wstring names[] = {L"with space.jpg", L"hash#1.html", L"100% sure.txt", L"caf\u00e9 \u65e5\u672c.png",
                                  L"-leading dash"};
    int n = 0;
    for (const auto& name : names) {
        const std::string content = "content " + std::to_string(++n);
        // The local files have plain names (f1, f2 and so on), so a failure here points to the
        // remote name.
        const auto file = local.writeFile("f" + std::to_string(n), content);
        connection.createDirectory(_folder + L"/" + name + L" dir");
        connection.putFile(Utils::pathToText(file), _folder + L"/" + name + L" dir/" + name);
        // Read from the disk and not through the connection: a name changed the same way in both
        // directions would otherwise go unnoticed.
        EXPECT_EQ(Testing::readAll(onDisk(L"/" + name + L" dir/" + name)), content) << Utils::toUtf8(name);
    }
    DirectoryListing listing;
    connection.listDirectory(_folder, listing);
    for (const auto& name : names) {
        ASSERT_EQ(listing.count(name + L" dir"), 1u) << Utils::toUtf8(name);
        DirectoryListing inner;
        connection.listDirectory(_folder + L"/" + name + L" dir", inner);
        EXPECT_EQ(inner.count(name), 1u) << Utils::toUtf8(name);
        // The file goes first, since a folder must be empty before the server removes it.
        connection.removeFile(_folder + L"/" + name + L" dir/" + name, L"shown");
        connection.removeDirectory(_folder + L"/" + name + L" dir", L"shown");
    }
    EXPECT_TRUE(std::filesystem::is_empty(onDisk(L"")));
}

// An FTP command ends at its line break, so the first path, if sent as it is, would be read as two
// commands, the second being DELE /victim. The other path does the same with a bare line feed.
TEST_F(FtpConnectionTest, ALineBreakInAPathIsRefusedWithNothingSent)
{
    auto& connection = connected();
    // The number of commands logged so far, used below as the place from which to read the new
    // ones.
    const size_t before = _server->commands().size();
    for (const std::wstring bad : {L"/x\r\nDELE /victim", L"/x\nRMD /"}) {
        EXPECT_THROW(connection.createDirectory(bad), InternetException);
        EXPECT_THROW(connection.removeFile(bad, bad), InternetException);
        EXPECT_THROW(connection.setCurrentDirectory(bad, false), InternetException);
    }
    // Nothing of the bad paths reached the server. (The server is shared by
    // the test program: the end of an earlier test's session may still be
    // logged after `before`.)
    for (const std::string& command : _server->commandsSince(before)) {
        EXPECT_EQ(command.find("/x"), std::string::npos) << command;
        EXPECT_EQ(command.find("victim"), std::string::npos) << command;
        EXPECT_NE(command, "RMD /") << command;
    }
}

TEST_F(FtpConnectionTest, AWrongPasswordNamesEverythingButThePassword)
{
    const std::string secret = "Wrong-Secret-4711";
    ActiveFTPConnection* connection = new ActiveFTPConnection(&_progress);
    // Kept in the member before connect is called, so TearDown stops it on each way out of the
    // test, the early return of FAIL included.
    _connection = connection;
    try {
        connection->connect(L"127.0.0.1", L"webmaster", Utils::fromUtf8(secret), _server->port(), true, false);
        FAIL() << "logged in with a wrong password";
    } catch (const InternetException& e) {
        // The message shows the arguments with the password as four stars; the closing 1 is the
        // passive flag. The server's own reply, 530 for a login refused, belongs in the display
        // text instead.
        EXPECT_EQ(e.getMessage(), Utils::formatted(L"connect(127.0.0.1,webmaster,****,%d,1) failed", _server->port()));
        EXPECT_NE(e.getDisplayText().find(L"530"), std::wstring::npos) << Utils::toUtf8(e.getDisplayText());
        EXPECT_EQ(Utils::toUtf8(e.getFullDescription()).find(secret), std::string::npos);
    }
    // The failed call must be in the log first; without this an empty log would pass the next
    // check.
    EXPECT_NE(logText().find("connect(127.0.0.1,webmaster,****"), std::string::npos);
    EXPECT_EQ(logText().find(secret), std::string::npos);
}

TEST_F(FtpConnectionTest, AFolderCheckLogsItsFailureOnlyWhenAsked)
{
    auto& connection = connected();
    const std::wstring missing = _folder + L"/missing-folder";
    const std::string before = logText();
    EXPECT_THROW(connection.setCurrentDirectory(missing, false), InternetException);
    // The whole text is compared, so not a single line may have been added. The exception reaches
    // the caller in both cases; the second argument decides only about the log.
    EXPECT_EQ(logText(), before);
    EXPECT_THROW(connection.setCurrentDirectory(missing, true), InternetException);
    EXPECT_NE(logText().find(Utils::toUtf8(L"setCurrentDirectory(" + missing + L") failed")), std::string::npos);
    // The connection stays usable after failed jobs.
    DirectoryListing listing;
    connection.listDirectory(_folder, listing);
}

TEST_F(FtpConnectionTest, ASilentServerTimesOut)
{
    Testing::SilentServer silent;
    std::atomic<bool> deleted{false};
    FTP::ConnectionTimeouts shortWaits;
    // One second each for the connect and the reply, so the failure has to come well within the
    // five seconds allowed below.
    shortWaits.connectMs = 1000;
    shortWaits.replySeconds = 1;
    auto* connection = new WatchedConnection(&_progress, deleted, shortWaits);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_THROW(connection->connect(L"127.0.0.1", L"u", L"p", silent.port(), true, false), InternetException);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    // A failed connect does not end the object; it goes only after it is told to stop.
    connection->signalStop();
    EXPECT_TRUE(waitFor(deleted, std::chrono::seconds(5)));
}

TEST_F(FtpConnectionTest, ACancelDuringAStalledPutReturnsAndTheWorkerEnds)
{
    // This server belongs to the test alone, so its slowness touches no other test and its root
    // holds no earlier big.bin.
    LocalFtpServer slow(LocalFtpServer::Mode::Throttled, 16 * 1024);
    if (!slow.skipReason().empty())
        GTEST_SKIP() << slow.skipReason();
    Testing::TempDir local;
    const auto file = local.writeFile("big.bin", std::string(4 << 20, 'x'));
    std::atomic<bool> deleted{false};
    auto* connection = new WatchedConnection(&_progress, deleted);
    connection->connect(L"127.0.0.1", Utils::fromUtf8(LocalFtpServer::USER), Utils::fromUtf8(LocalFtpServer::PASSWORD),
                        slow.port(), true, false);
    const auto putStarted = std::chrono::steady_clock::now();
    // Answers yes once 300 ms have passed since the put began, so the cancel falls into the middle
    // of the transfer and not before it.
    _progress.cancelWhen = [putStarted](const Testing::ScriptedProgress&) {
        return std::chrono::steady_clock::now() - putStarted > std::chrono::milliseconds(300);
    };
    EXPECT_THROW(connection->putFile(file.wstring(), L"/big.bin"), ActivityException);
    // Measured from the first time the progress object said to cancel, not from the start of the
    // put: the limit is on how fast the waiting caller reacts, however long the transfer has run.
    const auto returnedAfter = std::chrono::steady_clock::now() - _progress.firstCancelAnswer;
    EXPECT_LT(returnedAfter, std::chrono::milliseconds(300));
    // The object stopped itself; the collector deletes it once its thread ended.
    EXPECT_TRUE(waitFor(deleted, std::chrono::seconds(5)));
    // Fewer than the 4194304 bytes of the local file arrived, which shows that the put was cut
    // short and had not simply finished.
    EXPECT_LT(std::filesystem::file_size(slow.root() / "big.bin"), 4u << 20);
}

// Fails its jobs in ways other than the server's.
class FailingConnection : public ActiveFTPConnection {
public:
    // The first two are thrown from doJob while a job runs; with WorkerGone the thread ends
    // without taking a job at all.
    enum class How { StandardException, AppError, WorkerGone };
    // The thread must not start in the base's constructor: it calls the run() and doJob()
    // overridden here, and run() reads _how, which is set only after the base is built.
    FailingConnection(Utils::UI::ProgressThread* progress, How how)
        : ActiveFTPConnection(progress, {}, DeferStart{}), _how(how)
    {
        start();
    }

protected:
    void run() override
    {
        if (_how == How::WorkerGone)
            return;
        ActiveFTPConnection::run();
    }
    // Replaces the real work, so the tests need neither a server nor a connect before
    // createDirectory.
    void doJob(Job&) override
    {
        if (_how == How::StandardException)
            throw std::runtime_error("out of something");
        throw Utils::Exceptions::AppErrorException(L"a violated rule");
    }

private:
    How _how;
};

// A caller waits for its job's end, so a worker that fails in an unforeseen way must still wake
// it. A standard exception comes back as an InternetException that carries its text, an
// AppErrorException keeps its own type, and a thread that has ended gives the message of string
// 11100.
TEST_F(FtpConnectionTest, AWorkerFailingOtherwiseStillReleasesItsCaller)
{
    {
        auto* c = new FailingConnection(&_progress, FailingConnection::How::StandardException);
        try {
            c->createDirectory(L"/x");
            ADD_FAILURE();
        } catch (const InternetException& e) {
            EXPECT_NE(e.getFullDescription().find(L"out of something"), std::wstring::npos);
        }
        c->signalStop();
    }
    {
        auto* c = new FailingConnection(&_progress, FailingConnection::How::AppError);
        EXPECT_THROW(c->createDirectory(L"/x"), Utils::Exceptions::AppErrorException);
        c->signalStop();
    }
    {
        auto* c = new FailingConnection(&_progress, FailingConnection::How::WorkerGone);
        try {
            c->createDirectory(L"/x");
            ADD_FAILURE();
        } catch (const InternetException& e) {
            EXPECT_EQ(e.getMessage(), Utils::StringTable::load(11100));
        }
        c->signalStop();
    }
}

// The sixth argument of connect asks for TLS and the seventh names a CA file. One server is
// accepted through its CA file; the refusals that follow must all come before USER or PASS is
// sent, so the commands logged by the server are checked as well as the exception.
TEST_F(FtpConnectionTest, TlsIsRequiredAndTheCertificateChecked)
{
    auto& tls = LocalFtpServer::shared(LocalFtpServer::Mode::Tls);
    if (!tls.skipReason().empty())
        GTEST_SKIP() << tls.skipReason();
    const auto user = Utils::fromUtf8(LocalFtpServer::USER);
    const auto password = Utils::fromUtf8(LocalFtpServer::PASSWORD);
    std::filesystem::create_directories(tls.root() / "tlsfolder");
    Testing::TempDir local;
    const std::string content(3 << 20, 'z');
    const auto file = local.writeFile("three.bin", content);
    {
        // Trusted through the CA file: lists, uploads byte for byte.
        auto* c = new ActiveFTPConnection(&_progress);
        c->connect(L"127.0.0.1", user, password, tls.port(), true, true, Utils::fromUtf8(tls.caFile()));
        c->putFile(file.wstring(), L"/tlsfolder/three.bin");
        DirectoryListing listing;
        c->listDirectory(L"/tlsfolder", listing);
        EXPECT_EQ(listing.at(L"three.bin").size, content.size());
        c->signalStop();
        EXPECT_EQ(Testing::readAll(tls.root() / "tlsfolder" / "three.bin"), content);
    }
    auto& otherHost = LocalFtpServer::shared(LocalFtpServer::Mode::TlsForAnotherHost);
    // Asserted and not skipped: the first TLS server has already started on this machine, so this
    // one is expected to start too.
    ASSERT_EQ(otherHost.skipReason(), "");
    const struct {
        const char* what;
        LocalFtpServer& server;
        std::string caFile;
        std::wstring reason; // curl's words, within the parentheses
    } refused[] = {
        // The system's authorities do not know the test's certificate.
        {"an unknown authority", tls, "", L"self-signed certificate"},
        // Trusted, but made for ftp.example.org, not 127.0.0.1.
        {"another host's certificate", otherHost, otherHost.caFile(), L"127.0.0.1"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.what);
        // Taken anew for each case, since the shared server still has the commands of earlier
        // logins in its log.
        const size_t before = c.server.commands().size();
        auto* connection = new ActiveFTPConnection(&_progress);
        try {
            connection->connect(L"127.0.0.1", user, password, c.server.port(), true, true, Utils::fromUtf8(c.caFile));
            ADD_FAILURE() << "the server was trusted";
        } catch (const InternetException& e) {
            const std::wstring text = e.getDisplayText();
            const std::wstring start = L"The server '127.0.0.1' did not prove who it is: its certificate is not trusted (";
            // rfind with position 0 can match only at the very start, so this tests for a prefix.
            EXPECT_EQ(text.rfind(start, 0), 0u) << Utils::toUtf8(text);
            EXPECT_EQ(text.substr(text.size() - 2), L").") << Utils::toUtf8(text);
            EXPECT_NE(text.find(c.reason, start.size()), std::wstring::npos) << Utils::toUtf8(text);
            EXPECT_EQ(text.find(L"AUTH"), std::wstring::npos) << "no server reply: " << Utils::toUtf8(text);
        }
        connection->signalStop();
        const auto commands = c.server.commandsSince(before);
        EXPECT_EQ(Testing::countCommands(commands, "USER"), 0) << "nothing of the login was sent";
        EXPECT_EQ(Testing::countCommands(commands, "PASS"), 0);
    }
    {
        // TLS asked of a plain server: the login is never sent.
        const size_t before = _server->commands().size();
        auto* c = new ActiveFTPConnection(&_progress);
        try {
            c->connect(L"127.0.0.1", user, password, _server->port(), true, true);
            ADD_FAILURE() << "logged in without TLS";
        } catch (const InternetException& e) {
            EXPECT_EQ(e.getDisplayText(), Utils::StringTable::load(11105));
        }
        c->signalStop();
        const auto commands = _server->commandsSince(before);
        EXPECT_EQ(Testing::countCommands(commands, "PASS"), 0);
        EXPECT_EQ(Testing::countCommands(commands, "USER"), 0);
        // At least one AUTH shows that the connection reached the server and asked for TLS, so the
        // two zero counts above do not come from a connect that never got through.
        EXPECT_GE(Testing::countCommands(commands, "AUTH"), 1);
    }
}

TEST_F(FtpConnectionTest, ActiveModeWorksOverPlainFtp)
{
    Testing::TempDir local;
    const auto file = local.writeFile("active.txt", "sent actively");
    _connection = new ActiveFTPConnection(&_progress);
    // The fifth argument, false, asks for active mode, in which the server opens the data
    // connection back to the client. Both the put and the listing need such a connection, so data
    // is tried in both directions.
    _connection->connect(L"127.0.0.1", Utils::fromUtf8(LocalFtpServer::USER), Utils::fromUtf8(LocalFtpServer::PASSWORD),
                         _server->port(), false, false);
    _connection->putFile(file.wstring(), _folder + L"/active.txt");
    DirectoryListing listing;
    _connection->listDirectory(_folder, listing);
    EXPECT_EQ(listing.count(L"active.txt"), 1u);
    EXPECT_EQ(Testing::readAll(onDisk(L"/active.txt")), "sent actively");
}

} // namespace
