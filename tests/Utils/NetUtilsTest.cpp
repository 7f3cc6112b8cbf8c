/*
 * Runs the HTTP calls of NetUtils against a server started inside the test, and its tag, boundary
 * and byte-search helpers on plain data. A handler lambda picks the answer from the request; the
 * test then checks the reply buffer and status on the client's side and the recorded requests on
 * the server's. Any HTTP status comes back as a value, while a refused connection, a time-out, a
 * cancel or a rejected certificate comes out as an exception. The TLS tests give the server an
 * identity and name its certificate file in the request options.
 */
#include "Support/LocalHttpServer.h"
#include "Support/TempDir.h"
#include "Utils/Buffer.h"
#include "Utils/Exceptions.h"
#include "Utils/NetUtils.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>

using Testing::HttpAnswer;
using Testing::HttpRequestSeen;
using Testing::LocalHttpServer;
using Utils::Exceptions::ActivityException;
using Utils::Exceptions::InternetException;

namespace {

std::string text(const Utils::Buffer& b)
{
    // The length is passed along, so a zero byte in a body does not end the string early.
    return std::string(reinterpret_cast<const char*>(b.data()), b.length());
}

Utils::Buffer netBufferOf(const std::string& bytes)
{
    Utils::Buffer b(bytes.size());
    // memcpy must not get a null pointer even for zero bytes, so an empty string skips the copy.
    if (!bytes.empty())
        std::memcpy(b.data(), bytes.data(), bytes.size());
    return b;
}

tstring wide(const std::string& s)
{
    return Utils::fromUtf8(s);
}

// Requests to the local server never go through a proxy of the machine.
class NoProxy : public testing::Test {
protected:
    // The last argument replaces a value already in the environment. The change holds for the
    // whole process, and nothing here puts the old value back.
    void SetUp() override { setenv("no_proxy", "127.0.0.1,localhost", 1); }
};

} // namespace

using NetUtilsHttp = NoProxy;

TEST_F(NetUtilsHttp, GetReturnsTheBodyAndStatus)
{
    const std::string big(300000, 'z');
    // The handler holds big by reference, so big is declared before the server and outlives it.
    LocalHttpServer server([&](const HttpRequestSeen& r) {
        if (r.target == "/ws/checkUpdates")
            return HttpAnswer{200, "text/xml", {}, "<version>2.1</version>"};
        if (r.target == "/big")
            return HttpAnswer{200, "application/octet-stream", {}, big};
        if (r.target == "/empty")
            return HttpAnswer{204, "text/plain", {}, ""};
        // The client is expected to follow this, so the /moved row wants status 200 and the body
        // of the update check, not 302.
        if (r.target == "/moved")
            return HttpAnswer{302, "text/plain", {"Location: /ws/checkUpdates"}, ""};
        return HttpAnswer{404, "text/plain", {}, "nothing here"};
    });
    struct Case {
        const char* path;
        int status;
        std::string body;
    };
    const Case cases[] = {
        {"/ws/checkUpdates", 200, "<version>2.1</version>"},
        {"/big", 200, big},
        {"/empty", 204, ""},
        {"/moved", 200, "<version>2.1</version>"},
        {"/missing", 404, "nothing here"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        // Old content must be replaced, not appended to. The /empty row shows that a reply without
        // a body clears the buffer too.
        Utils::Buffer reply = netBufferOf("stale");
        int32_t status = -1;
        NetUtils::httpGet(wide(server.url(c.path)), L"Orvanel Photo Album", reply, status);
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(text(reply), c.body);
    }
    const auto seen = server.requests();
    // Stops the test here if nothing was recorded, because the next lines index the first request.
    // That one belongs to the first row, /ws/checkUpdates.
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen[0].headers.at("user-agent"), "Orvanel Photo Album");
    EXPECT_EQ(seen[0].headers.at("cache-control"), "no-cache");
    EXPECT_EQ(seen[0].headers.count("cookie"), 0u);
}

TEST_F(NetUtilsHttp, PostSendsOneFilePartToTheUrlsOwnPort)
{
    LocalHttpServer server([](const HttpRequestSeen&) {
        return HttpAnswer{200, "text/xml", {}, "<result>ok</result><id>17</id>"};
    });
    // Binary data with every byte value, including CR LF and "--".
    std::string data;
    // 3000 bytes run through all 256 values eleven times and then up to 183. Counting up never
    // puts CR directly before LF, so that pair comes only from the ending added below, which looks
    // like the start of a boundary line.
    for (int i = 0; i < 3000; ++i)
        data += static_cast<char>(i % 256);
    data += "\r\n--";
    Utils::Buffer reply;
    int32_t status = 0;
    NetUtils::httpPostFiles(netBufferOf(data), wide(server.url("/kestrow/addReport")), L"ErrorReport",
                            L"ErrorReport.zip", L"Trouvant", reply, status);
    EXPECT_EQ(status, 200);
    tstring id;
    ASSERT_TRUE(NetUtils::getTagValue(wide(text(reply)), L"id", id));
    EXPECT_EQ(id, L"17");

    const auto seen = server.requests();
    ASSERT_EQ(seen.size(), 1u);
    const auto& r = seen[0];
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.target, "/kestrow/addReport");
    EXPECT_EQ(r.headers.at("user-agent"), "Trouvant");
    const std::string contentType = r.headers.at("content-type");
    const std::string prefix = "multipart/form-data; boundary=";
    // Has to hold before the substr below, which throws if the header is shorter than the prefix.
    ASSERT_EQ(contentType.compare(0, prefix.size(), prefix), 0) << contentType;
    const std::string boundary = contentType.substr(prefix.size());
    EXPECT_EQ(boundary.size(), 16u);
    // The header names the boundary bare; in the body two dashes go before it, and two more after
    // the last one. The CR LF before the closing line belongs to that line, so the data's own
    // trailing CR LF and dashes must still arrive in full.
    const std::string expected = "--" + boundary + "\r\n"
                                 "Content-Disposition: form-data; name=\"ErrorReport\"; filename=\"ErrorReport.zip\"\r\n"
                                 "Content-Type: application/octet-stream\r\n"
                                 "Content-Transfer-Encoding: binary\r\n"
                                 "\r\n"
                                 + data + "\r\n--" + boundary + "--\r\n";
    // Compared as a bool, so a failure does not print two binary bodies.
    EXPECT_TRUE(r.body == expected);
}

TEST_F(NetUtilsHttp, ServerErrorsAreReturnedNotRaised)
{
    LocalHttpServer server([](const HttpRequestSeen&) {
        return HttpAnswer{500, "text/plain", {}, "it broke"};
    });
    Utils::Buffer reply;
    int32_t status = 0;
    // A 500 is a finished transfer: an exception here would fail the test.
    NetUtils::httpPostFiles(netBufferOf("x"), wide(server.url("/kestrow/addReport")), L"ErrorReport",
                            L"ErrorReport.zip", L"Trouvant", reply, status);
    EXPECT_EQ(status, 500);
    EXPECT_EQ(text(reply), "it broke");
}

TEST_F(NetUtilsHttp, ARefusedConnectionRaisesWithTheTransferCode)
{
    const auto port = LocalHttpServer::refusingPort();
    const tstring url = Utils::formatted(L"http://127.0.0.1:%d/ws/checkUpdates", static_cast<int>(port));
    Utils::Buffer reply;
    int32_t status = -1;
    try {
        NetUtils::httpGet(url, L"Orvanel Photo Album", reply, status);
        FAIL() << "a refused connection was reported as success";
    } catch (const InternetException& e) {
        EXPECT_EQ(e.getErrorCode(), 7u); // could not connect
        EXPECT_FALSE(e.getErrorText().empty());
        EXPECT_NE(e.getMessage().find(url), tstring::npos);
    }
    // It was -1 before the call, so the 0 shows that the status is set even when the call throws
    // without an HTTP answer.
    EXPECT_EQ(status, 0);
    // The connectivity test turns the same failure into false instead of letting the exception
    // out.
    EXPECT_FALSE(NetUtils::isInternetConnected(
        Utils::formatted(L"http://127.0.0.1:%d", static_cast<int>(port))));
}

TEST_F(NetUtilsHttp, ASlowServerTimesOut)
{
    LocalHttpServer server([](const HttpRequestSeen&) {
        HttpAnswer a;
        a.neverAnswer = true;
        return a;
    });
    NetUtils::RequestOptions options;
    options.totalTimeoutMs = 300;
    Utils::Buffer reply;
    int32_t status = 0;
    const auto start = std::chrono::steady_clock::now();
    try {
        NetUtils::httpGet(wide(server.url("/slow")), L"a", reply, status, options);
        FAIL() << "no time-out";
    } catch (const InternetException& e) {
        EXPECT_EQ(e.getErrorCode(), 28u); // timed out
    }
    // A loose limit: it tells the 300 ms option from a hang, and leaves room for a busy machine.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
}

TEST_F(NetUtilsHttp, ACancelStopsTheRequest)
{
    LocalHttpServer server([](const HttpRequestSeen&) {
        HttpAnswer a;
        a.neverAnswer = true;
        return a;
    });
    std::atomic<int> asked{0};
    NetUtils::RequestOptions options;
    // Answers false twice and true from the third call on, so the request must keep asking while
    // it waits. The counter is atomic in case the question comes from another thread.
    options.isCancelled = [&] { return ++asked > 2; };
    Utils::Buffer reply;
    int32_t status = 0;
    try {
        NetUtils::httpGet(wide(server.url("/slow")), L"a", reply, status, options);
        // A cancel has its own exception type; an InternetException would not be caught below and
        // would fail the test.
        FAIL() << "not cancelled";
    } catch (const ActivityException& e) {
        EXPECT_EQ(e.getReason(), Utils::Exceptions::REASON_USER_CANCELLED);
    }
}

TEST_F(NetUtilsHttp, ConnectivityTestOpensTheSitesVlbPath)
{
    LocalHttpServer server([](const HttpRequestSeen&) { return HttpAnswer{404, "text/plain", {}, ""}; });
    // Only the bare site address is passed, the function adds the path itself. The 404 still
    // counts as connected, since any answer proves the site was reached.
    EXPECT_TRUE(NetUtils::isInternetConnected(wide(server.url(""))));
    const auto seen = server.requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].target, "/vlb/");
    EXPECT_EQ(seen[0].headers.at("user-agent"), "NetUtils");
}

TEST(NetUtils, GetTagValue)
{
    struct Case {
        const wchar_t* text;
        bool found;
        const wchar_t* value;
    };
    // Tags match by exact case, the first pair wins, and a closing tag before the opening one does
    // not count. When nothing is found the output keeps its old value, while an empty element is
    // found and sets it to empty.
    const Case cases[] = {
        {L"xx<version>1.2</version>yy", true, L"1.2"},
        {L"<version></version>", true, L""},
        {L"<version>1.2", false, L"untouched"},
        {L"</version><version>1.2", false, L"untouched"},
        {L"<Version>1.2</Version>", false, L"untouched"},
        {L"<version>1</version><version>2</version>", true, L"1"},
        {L"", false, L"untouched"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << Utils::toUtf8(c.text));
        tstring value = L"untouched";
        EXPECT_EQ(NetUtils::getTagValue(c.text, L"version", value), c.found);
        EXPECT_EQ(value, c.value);
    }
}

TEST(NetUtils, BoundaryNeverOccursInTheData)
{
    // Data holding many 16-character runs of boundary characters.
    std::string data;
    // The literal has 16 + 16 + 10 = 42 characters, so the index never reaches its terminating
    // zero.
    for (int i = 0; i < 20000; ++i)
        data += "ABCDEFGHIJKLMNOPabcdefghijklmnop0123456789"[i % 42];
    const auto buffer = netBufferOf(data);
    for (int i = 0; i < 50; ++i) {
        const std::string b = Utils::toUtf8(NetUtils::makeBoundary(buffer));
        ASSERT_EQ(b.size(), 16u);
        EXPECT_EQ(data.find(b), std::string::npos);
        // isalnum is undefined for negative values, which a plain char can hold, hence the cast.
        for (char c : b)
            EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c)));
    }
}

TEST(NetUtils, FindBytes)
{
    const uint8_t block[] = {1, 2, 3, 1, 2, 4};
    const uint8_t p1[] = {1, 2, 4};
    const uint8_t p2[] = {2, 5};
    // The match at 0 breaks off at the third byte (3, not 4), so the search has to go on to find
    // the one at 3.
    EXPECT_EQ(NetUtils::findBytes(block, 6, p1, 3), std::optional<size_t>(3));
    EXPECT_EQ(NetUtils::findBytes(block, 6, p2, 2), std::nullopt);
    // The block is shorter than the pattern; in size_t, 2 - 3 would wrap to a huge number instead
    // of going below zero.
    EXPECT_EQ(NetUtils::findBytes(block, 2, p1, 3), std::nullopt);
}

// A certificate that the request trusts but that was made for another host
// is refused before anything is sent: the update check's GET and the crash
// report's POST alike. The certificate for the address itself is the
// control: it is accepted.
TEST_F(NetUtilsHttp, ATrustedCertificateForAnotherHostIsRefusedBeforeAnythingIsSent)
{
    Testing::TempDir dir;
    struct Case {
        std::string certifiedHost;
        bool accepted;
    };
    // The last row differs from the server's address in one digit only: a near match is not
    // enough.
    const Case cases[] = {
        {"127.0.0.1", true},
        {"updates.orvanel-other.example", false},
        {"127.0.0.2", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.certifiedHost);
        const std::filesystem::path folder = dir.path() / c.certifiedHost;
        std::filesystem::create_directories(folder);
        const Testing::TlsIdentity identity = Testing::TlsIdentity::makeIn(folder.string(), c.certifiedHost);
        LocalHttpServer server(
            [](const HttpRequestSeen&) { return HttpAnswer{200, "text/xml", {}, "<version>2.1</version>"}; },
            &identity);
        NetUtils::RequestOptions options;
        // Each row trusts its own certificate, so a refusal comes from the host name and not from
        // an unknown issuer.
        options.caFile = identity.certificateFile;
        Utils::Buffer reply;
        int32_t status = 0;
        auto checkForUpdates = [&] {
            NetUtils::httpGet(wide(server.url("/ws/checkUpdates")), L"Orvanel Photo Album", reply, status, options);
        };
        auto sendReport = [&] {
            NetUtils::httpPostFiles(netBufferOf("secret report"), wide(server.url("/kestrow/addReport")),
                                    L"ErrorReport", L"ErrorReport.zip", L"Trouvant", reply, status, options);
        };
        if (c.accepted) {
            EXPECT_NO_THROW(checkForUpdates());
            EXPECT_NO_THROW(sendReport());
            EXPECT_EQ(server.requests().size(), 2u);
            continue;
        }
        EXPECT_THROW(checkForUpdates(), InternetException);
        EXPECT_THROW(sendReport(), InternetException);
        // The handshake fails before any HTTP is sent, so the server has no request to record.
        EXPECT_TRUE(server.requests().empty()) << "a request reached the server";
    }
}

// An upload begun over https is never sent again in clear text: a redirect
// to http is refused, one to https is followed.
TEST_F(NetUtilsHttp, AnHttpsUploadIsNotRedirectedToHttp)
{
    Testing::TempDir dir;
    const Testing::TlsIdentity identity = Testing::TlsIdentity::makeIn(dir.path().string());
    // Would answer 200, so a client that followed the redirect here would succeed and the refusal
    // check below would fail.
    LocalHttpServer plain([](const HttpRequestSeen&) { return HttpAnswer{200, "text/xml", {}, "<id>1</id>"}; });
    // Captured by reference and set anew for each row before its upload, so one server can serve
    // both redirects.
    std::string redirectTo;
    LocalHttpServer secure(
        [&](const HttpRequestSeen& r) {
            // 307 keeps the method and the body, so following it means sending the whole upload
            // again.
            if (r.target == "/kestrow/addReport")
                return HttpAnswer{307, "text/plain", {"Location: " + redirectTo}, ""};
            return HttpAnswer{200, "text/xml", {}, "<id>2</id>"};
        },
        &identity);
    NetUtils::RequestOptions options;
    options.caFile = identity.certificateFile;

    struct Case {
        std::string target;
        bool followed;
    };
    // The followed row has to stay last: the checks after the loop look at the newest request.
    const Case cases[] = {{plain.url("/moved"), false}, {secure.url("/moved"), true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        redirectTo = c.target;
        Utils::Buffer reply;
        int32_t status = 0;
        auto upload = [&] {
            NetUtils::httpPostFiles(netBufferOf("secret report"), wide(secure.url("/kestrow/addReport")),
                                    L"ErrorReport", L"ErrorReport.zip", L"Trouvant", reply, status, options);
        };
        if (c.followed) {
            ASSERT_NO_THROW(upload());
            EXPECT_EQ(status, 200);
            EXPECT_EQ(text(reply), "<id>2</id>");
        } else {
            EXPECT_THROW(upload(), Utils::Exceptions::InternetException);
        }
    }
    EXPECT_TRUE(plain.requests().empty()) << "the upload went out in clear text";
    // One for the refused row, which ends at its 307, and two for the followed one: the first
    // upload and its repeat to /moved.
    ASSERT_EQ(secure.requests().size(), 3u);
    EXPECT_EQ(secure.requests().back().target, "/moved");
    EXPECT_NE(secure.requests().back().body.find("secret report"), std::string::npos);
}
