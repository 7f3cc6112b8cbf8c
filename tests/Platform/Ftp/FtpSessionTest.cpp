#include "Platform/Ftp/FtpSession.h"

#include "Support/LocalFtpServer.h"
#include "Support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>
#include <vector>

namespace {

using Platform::Ftp::EntryKind;
using Platform::Ftp::FtpError;
using Platform::Ftp::FtpSession;
using Platform::Ftp::Listing;
using Platform::Ftp::SessionOptions;
using Testing::LocalFtpServer;

struct ListingCase {
    const char* line;
    const char* name; // nullptr: left out
    EntryKind kind;
    uint64_t size;
};

TEST(FtpListing, ParsesUnixAndDosLinesAndLeavesOutWhatIsNotOneName)
{
    const ListingCase cases[] = {
        {"drwxr-xr-x   2 owner    group        4096 Dec 15 07:00 photos", "photos", EntryKind::Directory, 4096},
        {"-rw-r--r--   1 owner    group     5368709120 Jan 02  2024 big file.jpg", "big file.jpg", EntryKind::File,
         5368709120ull},
        {"-rw-r--r-- 1 ftp 12 Mar 03 10:11 no group.txt", "no group.txt", EntryKind::File, 12},
        {"lrwxrwxrwx   1 owner    group          17 Dec 15 07:00 link -> ../../../outside", "link", EntryKind::Link,
         17},
        {"prw-r--r--   1 owner    group           0 Dec 15 07:00 fifo", "fifo", EntryKind::Unknown, 0},
        {"-rw-r--r--   1 owner    group           3 Dec 15 07:00 -leading dash", "-leading dash", EntryKind::File, 3},
        {"-rw-r--r--   1 owner    group           3 Dec 15 07:00 caf\xc3\xa9 #1 100%", "caf\xc3\xa9 #1 100%",
         EntryKind::File, 3},
        {"01-31-24  12:00PM       <DIR>          Album", "Album", EntryKind::Directory, 0},
        {"01-31-24  12:00PM              1234567 page one.html", "page one.html", EntryKind::File, 1234567},
        {"drwxr-xr-x   2 owner    group        4096 Dec 15 07:00 .", nullptr, EntryKind::Unknown, 0},
        {"drwxr-xr-x   2 owner    group        4096 Dec 15 07:00 ..", nullptr, EntryKind::Unknown, 0},
        {"drwxr-xr-x   2 owner    group        4096 Dec 15 07:00 a/b", nullptr, EntryKind::Unknown, 0},
        {"01-31-24  12:00PM       <DIR>          ..", nullptr, EntryKind::Unknown, 0},
        {"this is no listing line", nullptr, EntryKind::Unknown, 0},
    };
    for (const auto& c : cases) {
        const Listing listing = Platform::Ftp::parseListing(std::string(c.line) + "\r\n");
        if (!c.name) {
            EXPECT_TRUE(listing.entries.empty()) << c.line;
            continue;
        }
        ASSERT_EQ(listing.entries.size(), 1u) << c.line;
        EXPECT_EQ(listing.entries[0].name, c.name) << c.line;
        EXPECT_EQ(listing.entries[0].kind, c.kind) << c.line;
        EXPECT_EQ(listing.entries[0].size, c.size) << c.line;
    }
    // "." and ".." need no note; other refused names and unknown lines do.
    const Listing mixed = Platform::Ftp::parseListing(
        "total 8\n"
        "drwxr-xr-x 2 o g 4096 Dec 15 07:00 .\n"
        "drwxr-xr-x 2 o g 4096 Dec 15 07:00 a/b\n"
        "garbage\n");
    EXPECT_TRUE(mixed.entries.empty());
    EXPECT_EQ(mixed.skippedLines.size(), 2u);
    EXPECT_TRUE(Platform::Ftp::parseListing("").entries.empty());
}

TEST(FtpListing, EncodesEverySegmentOfAnAbsolutePath)
{
    EXPECT_EQ(Platform::Ftp::encodeAbsolutePath("/", true), "/%2F");
    EXPECT_EQ(Platform::Ftp::encodeAbsolutePath("/a b/#1/100%", true), "/%2Fa%20b/%231/100%25/");
    EXPECT_EQ(Platform::Ftp::encodeAbsolutePath("/photos/caf\xc3\xa9.jpg", false), "/%2Fphotos/caf%C3%A9.jpg");
}

class FtpSessionTest : public testing::Test {
protected:
    SessionOptions optionsFor(const LocalFtpServer& server)
    {
        SessionOptions options;
        options.host = "127.0.0.1";
        options.port = server.port();
        options.user = LocalFtpServer::USER;
        options.password = LocalFtpServer::PASSWORD;
        options.useTls = !server.caFile().empty();
        options.caFile = server.caFile();
        return options;
    }
};

TEST_F(FtpSessionTest, RefusedCommandsKeepTheConnection)
{
    auto& server = LocalFtpServer::shared(LocalFtpServer::Mode::Plain);
    if (!server.skipReason().empty())
        GTEST_SKIP() << server.skipReason();
    std::filesystem::create_directories(server.root() / "session1");
    FtpSession session;
    std::string login;
    FtpError error;
    ASSERT_TRUE(session.connect(optionsFor(server), login, error)) << error.meaning << " " << error.detail;
    EXPECT_EQ(login, "/");
    const size_t before = server.commands().size();
    EXPECT_FALSE(session.changeFolder("/session1/missing", error));
    EXPECT_NE(error.detail.find("550"), std::string::npos) << error.detail;
    EXPECT_TRUE(session.changeFolder("/session1", error)) << error.detail;
    EXPECT_TRUE(session.makeFolder("/session1/made", error)) << error.detail;
    EXPECT_FALSE(session.makeFolder("/session1/made", error));
    EXPECT_TRUE(session.removeFolder("/session1/made", error)) << error.detail;
    const auto commands = server.commandsSince(before);
    // One login for everything: refusals did not cost the connection.
    EXPECT_EQ(std::count_if(commands.begin(), commands.end(), [](const std::string& c) { return c.rfind("USER", 0) == 0; }),
              0);
    EXPECT_FALSE(std::filesystem::exists(server.root() / "session1" / "made"));
}

TEST_F(FtpSessionTest, ALineBreakInANameIsRefusedBeforeAnythingIsSent)
{
    auto& server = LocalFtpServer::shared(LocalFtpServer::Mode::Plain);
    if (!server.skipReason().empty())
        GTEST_SKIP() << server.skipReason();
    FtpSession session;
    std::string login;
    FtpError error;
    ASSERT_TRUE(session.connect(optionsFor(server), login, error));
    Testing::TempDir local;
    const auto file = local.writeFile("a.txt", "abc");
    const size_t before = server.commands().size();
    for (const std::string& bad : {std::string("/x\r\nDELE /victim"), std::string("/x\nRMD /"), std::string("/x\0y", 4)}) {
        EXPECT_FALSE(session.makeFolder(bad, error));
        EXPECT_FALSE(session.deleteFile(bad, error));
        EXPECT_FALSE(session.changeFolder(bad, error));
        Listing listing;
        EXPECT_FALSE(session.list(bad, listing, error));
        EXPECT_FALSE(session.putFile(file.string(), bad + ".txt", error));
    }
    EXPECT_TRUE(server.commandsSince(before).empty());
}

TEST_F(FtpSessionTest, CancelFromAnotherThreadStopsAStalledTransferAtOnce)
{
    LocalFtpServer server(LocalFtpServer::Mode::Throttled, 16 * 1024);
    if (!server.skipReason().empty())
        GTEST_SKIP() << server.skipReason();
    Testing::TempDir local;
    const auto file = local.writeFile("big.bin", std::string(4 << 20, 'x'));
    FtpSession session;
    std::string login;
    FtpError error;
    ASSERT_TRUE(session.connect(optionsFor(server), login, error));
    std::chrono::steady_clock::time_point cancelledAt;
    std::thread canceller([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        cancelledAt = std::chrono::steady_clock::now();
        session.cancel();
    });
    EXPECT_FALSE(session.putFile(file.string(), "/big.bin", error));
    const auto stoppedAfter = std::chrono::steady_clock::now() - cancelledAt;
    canceller.join();
    EXPECT_TRUE(error.cancelled);
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(stoppedAfter).count(), 300);
    EXPECT_FALSE(session.makeFolder("/after", error)) << "a cancelled session does nothing more";
    EXPECT_TRUE(error.cancelled);
}

TEST_F(FtpSessionTest, CancelFromAnotherThreadEndsTheWaitForASilentServerAtOnce)
{
    // The library times this wait itself (a minute for the greeting): only
    // the cancel's wake-up ends it early.
    Testing::SilentServer silent;
    SessionOptions options;
    options.host = "127.0.0.1";
    options.port = silent.port();
    options.user = LocalFtpServer::USER;
    options.password = LocalFtpServer::PASSWORD;
    options.useTls = false;
    FtpSession session;
    std::chrono::steady_clock::time_point cancelledAt;
    std::thread canceller([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        cancelledAt = std::chrono::steady_clock::now();
        session.cancel();
    });
    std::string login;
    FtpError error;
    EXPECT_FALSE(session.connect(options, login, error));
    const auto stoppedAfter = std::chrono::steady_clock::now() - cancelledAt;
    canceller.join();
    EXPECT_TRUE(error.cancelled) << error.meaning << " " << error.detail;
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(stoppedAfter).count(), 300);
}

TEST_F(FtpSessionTest, ATlsSessionReadsItsAuthoritiesOnceNotForEachFile)
{
    // Every transfer's data connection has a TLS handshake of its own; the
    // authorities it verifies against are parsed at the login and kept.
    // Read again for each file, an album of a few thousand files spent more
    // on parsing them than on sending.
    auto& server = LocalFtpServer::shared(LocalFtpServer::Mode::Tls);
    if (!server.skipReason().empty())
        GTEST_SKIP() << server.skipReason();
    std::filesystem::create_directories(server.root() / "authorities");
    Testing::TempDir local;
    const auto file = local.writeFile("photo.jpg", std::string(20000, 'j'));
    FtpSession session;
    std::string login;
    FtpError error;
    ASSERT_TRUE(session.connect(optionsFor(server), login, error)) << error.meaning << " " << error.detail;
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, server.caFile().c_str(), IN_OPEN), 0);
    constexpr int files = 5;
    for (int i = 0; i < files; ++i)
        ASSERT_TRUE(session.putFile(file.string(), "/authorities/photo" + std::to_string(i) + ".jpg", error))
            << i << ": " << error.meaning << " " << error.detail;
    int opens = 0;
    alignas(inotify_event) char events[4096];
    for (ssize_t n; (n = ::read(watch, events, sizeof events)) > 0;) {
        for (char* at = events; at < events + n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(at);
            opens += (event->mask & IN_OPEN) ? 1 : 0;
            at += sizeof(inotify_event) + event->len;
        }
    }
    ::close(watch);
    EXPECT_EQ(opens, 0) << "the authorities' file was opened again during " << files << " uploads";
    for (int i = 0; i < files; ++i)
        EXPECT_EQ(std::filesystem::file_size(server.root() / "authorities" / ("photo" + std::to_string(i) + ".jpg")),
                  20000u);
}

TEST_F(FtpSessionTest, EveryDataConnectionResumesTheLoginsTlsSession)
{
    // A server may take a transfer only over a data connection that resumes
    // a TLS session of the login (vsftpd does so by default); resuming also
    // spares it a full handshake, signed, for each file. OpenSSL lets a TLS
    // 1.3 session serve one resumption, and this server sends no fresh one on a data
    // connection, as when it comes after the client closed the connection
    // (on a busy processor, most of the time). Uploads and a listing, each
    // over a data connection of its own.
    LocalFtpServer server(LocalFtpServer::Mode::TlsResumedOnly);
    if (!server.skipReason().empty())
        GTEST_SKIP() << server.skipReason();
    std::filesystem::create_directories(server.root() / "resumed");
    Testing::TempDir local;
    const auto file = local.writeFile("thumb.jpg", std::string(9000, 't'));
    FtpSession session;
    std::string login;
    FtpError error;
    ASSERT_TRUE(session.connect(optionsFor(server), login, error)) << error.meaning << " " << error.detail;
    constexpr int files = 16;
    for (int i = 0; i < files; ++i)
        ASSERT_TRUE(session.putFile(file.string(), "/resumed/thumb" + std::to_string(i) + ".jpg", error))
            << "file " << i << ": " << error.meaning << " " << error.detail;
    Listing listing;
    ASSERT_TRUE(session.list("/resumed", listing, error)) << error.meaning << " " << error.detail;
    EXPECT_EQ(listing.entries.size(), size_t(files));
    for (int i = 0; i < files; ++i)
        EXPECT_EQ(std::filesystem::file_size(server.root() / "resumed" / ("thumb" + std::to_string(i) + ".jpg")),
                  9000u);
}

// What the session reported of its passive replies (on the test's thread).
std::vector<std::chrono::steady_clock::duration> passiveWaits;

void recordPassiveWait(const Platform::Ftp::PassiveReplyTiming& timing)
{
    passiveWaits.push_back(timing.untilCommand);
}

TEST_F(FtpSessionTest, APassiveReplyReadBeforeItWasAskedForOpensTheDataConnectionAtOnce)
{
    // The server's "229" comes in with the "226" of the transfer before, so
    // the library reads it in the same call that sends EPSV and returns
    // with the data connection still to open and no socket to watch.
    LocalFtpServer server(LocalFtpServer::Mode::PassiveReplyAhead);
    if (!server.skipReason().empty())
        GTEST_SKIP() << server.skipReason();
    std::filesystem::create_directories(server.root() / "ahead");
    Testing::TempDir local;
    const auto file = local.writeFile("page.html", std::string(3000, 'p'));
    FtpSession session;
    std::string login;
    FtpError error;
    ASSERT_TRUE(session.connect(optionsFor(server), login, error)) << error.meaning << " " << error.detail;
    passiveWaits.clear();
    Platform::Ftp::observePassiveReplies(recordPassiveWait);
    constexpr int files = 12;
    for (int i = 0; i < files; ++i)
        ASSERT_TRUE(session.putFile(file.string(), "/ahead/page" + std::to_string(i) + ".html", error))
            << i << ": " << error.meaning << " " << error.detail;
    Platform::Ftp::observePassiveReplies(nullptr);
    for (int i = 0; i < files; ++i)
        EXPECT_EQ(std::filesystem::file_size(server.root() / "ahead" / ("page" + std::to_string(i) + ".html")), 3000u);
    ASSERT_EQ(passiveWaits.size(), size_t(files));
    // Each STOR follows its "229" as soon as the data connection is open; a
    // wait for a step of the session's own would hold every one of them.
    // The median leaves room for a busy machine that delays a few.
    std::sort(passiveWaits.begin(), passiveWaits.end());
    const auto median = std::chrono::duration_cast<std::chrono::microseconds>(passiveWaits[files / 2]);
    EXPECT_LT(median.count(), 5000) << "longest "
                                    << std::chrono::duration_cast<std::chrono::microseconds>(passiveWaits.back()).count()
                                    << " us";
}

} // namespace
