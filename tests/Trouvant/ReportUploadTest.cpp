/*
 * Checks how an error report is posted and what the user is told, against a small HTTP server on
 * the same machine. A test that uploads sets up the server, starts MessageBoxAnswers and then
 * calls uploadReportWithRetries(). The answers must be started first, because the upload waits in
 * message boxes that someone has to close. Afterwards the test compares the texts of those boxes
 * with the requests the server saw. The reading of the result code is tested alone, without a
 * server.
 */
#include "Trouvant/ReportUpload.h"

#include "TrouvantTestSupport.h"
#include "UI/Utils/SendingDlg.h"
#include "Utils/Buffer.h"

#include <QDialog>
#include <QLabel>
#include <QTimer>

#include <cstring>
#include <gtest/gtest.h>

using namespace TrouvantTesting;
using Testing::HttpAnswer;
using Testing::LocalHttpServer;

namespace {

// The length is given because the text holds a zero byte, which would otherwise end it. The zero
// shows that the archive is sent by its size and not as a C string.
const std::string ARCHIVE("PK\3\4 not really an archive, but bytes \0\xff with a zero", 52);

Utils::Buffer archiveBuffer()
{
    Utils::Buffer buffer(ARCHIVE.size());
    std::memcpy(buffer.data(), ARCHIVE.data(), ARCHIVE.size());
    return buffer;
}

// The request keeps a pointer to data and no copy, so the buffer must live as long as the request
// is used. The callers hold it in a local variable for that reason.
ReportUpload::Request makeRequest(const Utils::Buffer& data, const std::string& url)
{
    ReportUpload::Request request;
    request.data = &data;
    request.url = Utils::fromUtf8(url);
    request.fieldName = L"ErrorReport";
    request.fileName = L"ErrorReport.zip";
    request.agentName = L"Trouvant";
    request.sendingMessage = L"Sending error report...";
    request.caption = L"Trouvant";
    request.successMessage = L"The error report has been sent successfully.";
    request.failureHeadline = L"Error sending error report.";
    return request;
}

const std::string SENT = "The error report has been sent successfully.";

std::string rejected(int code)
{
    return retryQuestion("The server rejected this data. Error code: " + std::to_string(code) + ".");
}

} // namespace

TEST(ReportUpload, ResultCodeIsTheDecimalNumberInTheResultElement)
{
    // The whole content must be a number, with blanks or line ends allowed around it: " 5 " gives
    // 5, but 12abc and a number beyond 32 bits give -1. The same -1 stands for an empty, unclosed
    // or absent element. The row that begins with a closing tag shows that the end is looked for
    // after the opening tag.
    const struct {
        const wchar_t* reply;
        int32_t code;
    } cases[] = {
        {L"<result>0</result>", 0},
        {L"<answer><result> 5 </result></answer>", 5},
        {L"<result>\r\n-3\r\n</result>", -3},
        {L"<result>+8</result>", 8},
        {L"<result>abc</result>", -1},
        {L"<result>12abc</result>", -1},
        {L"<result></result>", -1},
        {L"<result>-</result>", -1},
        {L"<result>99999999999</result>", -1},
        {L"<result>0", -1},
        {L"</result><result>7</result>", 7},
        {L"no element at all", -1},
        {L"", -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Utils::toUtf8(c.reply));
        EXPECT_EQ(ReportUpload::getResultCode(c.reply), c.code);
    }
}

TEST(ReportUpload, AnswersOfTheServiceAsTheUserSeesThem)
{
    using B = QMessageBox::StandardButton;
    // Each entry in answers closes one message box, and texts holds what those boxes must say, in
    // order. In the third row Yes sends the report again and No ends it, which makes two boxes and
    // two posts. The last row shows that a bad status counts even when the text reports success.
    const struct {
        const char* name;
        int status;
        std::string body;
        std::vector<B> answers;
        std::vector<std::string> texts;
        size_t posts;
    } cases[] = {
        {"accepted", 200, "<reply><result>0</result></reply>", {B::Ok}, {SENT}, 1},
        {"rejected, and the user gives up", 200, "<result>5</result>", {B::No}, {rejected(5)}, 1},
        {"rejected twice, tried again once", 200, "<result>5</result>", {B::Yes, B::No}, {rejected(5), rejected(5)}, 2},
        {"a result that is no number", 200, "<result>abc</result>", {B::No}, {rejected(-1)}, 1},
        {"an opening tag without a closing one", 200, "<result>0", {B::No}, {rejected(-1)}, 1},
        {"no answer text at all", 200, "", {B::No}, {rejected(-1)}, 1},
        {"status 500 with a good text", 500, "<result>0</result>", {B::No},
         {retryQuestion("Invalid HTTP status code: 500")}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LocalHttpServer server([&](const Testing::HttpRequestSeen&) {
            HttpAnswer answer;
            answer.status = c.status;
            answer.body = c.body;
            return answer;
        });
        const Utils::Buffer data = archiveBuffer();
        MessageBoxAnswers answers(c.answers);
        answers.start();
        // The result is true also when the server rejects the report and the user gives up, so it
        // does not tell whether the report arrived.
        EXPECT_TRUE(ReportUpload::uploadReportWithRetries(makeRequest(data, server.url("/kestrow/addReport"))));
        EXPECT_EQ(answers.texts(), c.texts);
        const auto requests = server.requests();
        // Stops here when the count is wrong, since the loop below would pass without checking
        // anything if no request had come.
        ASSERT_EQ(requests.size(), c.posts);
        for (const auto& request : requests) {
            EXPECT_EQ(request.method, "POST");
            EXPECT_EQ(request.target, "/kestrow/addReport");
            EXPECT_EQ(request.headers.at("user-agent"), "Trouvant");
            EXPECT_NE(request.body.find("name=\"ErrorReport\"; filename=\"ErrorReport.zip\""), std::string::npos);
            // Compared as a whole, so a retry must send the complete archive again.
            EXPECT_EQ(archiveOfPost(request), ARCHIVE);
        }
        // The sending window must be gone after the last attempt, whether it succeeded or failed.
        EXPECT_EQ(SendingDlg::current(), nullptr);
    }
}

TEST(ReportUpload, TransferFailuresAskWithTheTransferError)
{
    LocalHttpServer silent([](const Testing::HttpRequestSeen&) {
        HttpAnswer answer;
        answer.neverAnswer = true;
        return answer;
    });
    const struct {
        const char* name;
        std::string url;
        const char* errorCode;
    } cases[] = {
        {"nothing listens", "http://127.0.0.1:" + std::to_string(LocalHttpServer::refusingPort()) + "/kestrow/addReport",
         "(Error 7)"},
        {"the server never answers", silent.url("/kestrow/addReport"), "(Error 28)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Utils::Buffer data = archiveBuffer();
        auto request = makeRequest(data, c.url);
        // Ends the wait for the silent server after 0.7 seconds. A refused connection fails on its
        // own, before this limit matters.
        request.totalTimeoutMs = 700;
        MessageBoxAnswers answers({QMessageBox::No});
        answers.start();
        EXPECT_TRUE(ReportUpload::uploadReportWithRetries(request));
        ASSERT_EQ(answers.texts().size(), 1u);
        const std::string& text = answers.texts().front();
        // rfind() with position 0 looks at the start of the text alone, so this asks whether the
        // text begins with these words.
        EXPECT_EQ(text.rfind("Error sending error report.\n\nInternetException: ", 0), 0u) << text;
        EXPECT_NE(text.find(c.errorCode), std::string::npos) << text;
        EXPECT_NE(text.find(c.url), std::string::npos) << text;
        // The closing question has 28 characters, and the two line feeds before it make 30.
        EXPECT_EQ(text.substr(text.size() - 30), "\n\nWould you like to try again?");
    }
}

TEST(ReportUpload, AnAddressThatIsNotAllowedIsNeverPosted)
{
    // This server would accept the report, so a post that slipped through would show up in its
    // requests and as a success message.
    LocalHttpServer server([](const Testing::HttpRequestSeen&) { return HttpAnswer{200, "text/plain", {}, "<result>0</result>"}; });
    const std::string port = std::to_string(server.port());
    // Plain http to this machine is accepted in the tests above, so the first row names another
    // host. The others have a different scheme, no host or no scheme at all. Two of them carry the
    // port of the running server, so a post there could be seen.
    const std::string addresses[] = {
        "http://192.0.2.1/kestrow/addReport",
        "ftp://127.0.0.1:" + port + "/kestrow/addReport",
        "file:///etc/passwd",
        "https:///kestrow/addReport",
        "127.0.0.1:" + port + "/kestrow/addReport",
    };
    for (const auto& address : addresses) {
        SCOPED_TRACE(address);
        const Utils::Buffer data = archiveBuffer();
        // Yes asks for a second attempt, which must meet the same check again, and so the same
        // text is expected twice.
        MessageBoxAnswers answers({QMessageBox::Yes, QMessageBox::No});
        answers.start();
        EXPECT_TRUE(ReportUpload::uploadReportWithRetries(makeRequest(data, address)));
        const std::string refused =
            retryQuestion("The report address \"" + address + "\" is not used: only https:// addresses are accepted.");
        EXPECT_EQ(answers.texts(), (std::vector<std::string>{refused, refused}));
    }
    EXPECT_TRUE(server.requests().empty());
}

TEST(ReportUpload, SendingWindowIsUpAndServedWhileTheServerThinks)
{
    LocalHttpServer slow([](const Testing::HttpRequestSeen&) {
        HttpAnswer answer;
        answer.body = "<result>0</result>";
        // Long enough for the sending window to appear and for many ticks of the timer below to
        // fall into the wait.
        answer.delay = std::chrono::milliseconds(1500);
        return answer;
    });
    int ticksWhileSending = 0;
    QString sendingText;
    QTimer ticker;
    // A timer fires only when the event loop runs, so each counted tick shows that the window can
    // repaint and react during the upload. Ticks before the window is up or after it has closed
    // are left out.
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const SendingDlg* sending = SendingDlg::current();
        if (!sending || !sending->window() || !sending->window()->isVisible())
            return;
        ++ticksWhileSending;
        sendingText = sending->window()->findChild<QLabel*>()->text();
    });
    ticker.start(20);
    const Utils::Buffer data = archiveBuffer();
    MessageBoxAnswers answers({QMessageBox::Ok});
    answers.start();
    EXPECT_TRUE(ReportUpload::uploadReportWithRetries(makeRequest(data, slow.url("/kestrow/addReport"))));
    EXPECT_EQ(answers.texts(), std::vector<std::string>{SENT});
    // One tick is enough, as an exact count would depend on the speed of the machine.
    EXPECT_GT(ticksWhileSending, 0);
    EXPECT_EQ(sendingText, QStringLiteral("Sending error report..."));
}
