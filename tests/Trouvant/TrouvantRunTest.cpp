/*
 * Runs the crash-report program's Trouvant class inside the test process and checks what the user
 * sees, what reaches the report server and what stays on disk. Each test makes crash files, writes
 * a hand-over file naming them, and sets up the answers to the coming dialogs before it calls
 * run(), which returns only when those dialogs are done. A local HTTP server records the requests,
 * and the archive in a request is unpacked and compared entry by entry. The report address and the
 * certificate file are program-wide settings, so they have to be set before run() too.
 */
#include "Trouvant/Trouvant.h"

#include "Trouvant/ErrorDlg.h"
#include "TrouvantTestSupport.h"
#include "Utils/Exceptions.h"
#include "Utils/Preferences.h"
#include "Utils/ServiceAddresses.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QTest>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/types.h>

namespace fs = std::filesystem;
using namespace TrouvantTesting;
using Testing::HttpAnswer;
using Testing::LocalHttpServer;

namespace {

// Compared as a whole, so a second message box or a changed wording fails the tests that use it.
const std::string SENT_TEXT = "The error report has been sent successfully.";

// The crash files the crash handler leaves in the application-data folder.
struct CrashFiles {
    // Both paths are set before the constructor's body runs, which writes to them.
    fs::path dump = appDataFolder() / "OrvanelPhotoAlbum_dump.dmp";
    fs::path crashText = appDataFolder() / "OrvanelPhotoAlbum_crash.txt";

    // Each stream is a temporary that closes at the end of its statement, so both files are
    // complete on disk before a hand-over file names them. The explicit length of 8 keeps the zero
    // bytes, at which a plain C string would end.
    CrashFiles()
    {
        std::ofstream(dump, std::ios::binary) << std::string("MDMP\0\0\x93\xa7", 8);
        std::ofstream(crashText) << "Exception code: SIGSEGV (11) segmentation fault, SEGV_MAPERR: address not mapped to object, at address 0000000000000000\n";
    }
    // The crash files belong to the crash handler, so they must outlive every run, whether the
    // report was sent, declined or broken off.
    bool remain() const { return fs::exists(dump) && fs::exists(crashText); }
};

// Must come before run(); the setting is not tied to one Trouvant object.
void setReportAddress(const std::string& address)
{
    Utils::ServiceAddresses::set(Utils::ServiceAddresses::Service::Report, Utils::fromUtf8(address));
}

// Accepts whatever it is sent, so a test that expects no request cannot pass merely because the
// server refused one.
LocalHttpServer acceptingServer()
{
    return LocalHttpServer([](const Testing::HttpRequestSeen&) {
        return HttpAnswer{200, "text/xml", {}, "<response><result>0</result></response>"};
    });
}

// Types into the crash dialog, then chooses in it.
void answerCrashDialog(std::function<void(ErrorDlg*)> choose)
{
    // Only arranges the answer; it is carried out while run() is showing the dialog, so it has to
    // be called first.
    answerModal<ErrorDlg>(std::move(choose));
}

// Fills in both fields and sends from the keyboard alone. Return means two things here: in the
// description it starts a new line, in the e-mail field it sends the report. The e-mail field
// therefore has to come last.
void typeAndSend(ErrorDlg* dialog)
{
    auto* description = dialog->findChild<QPlainTextEdit*>(QStringLiteral("description"));
    auto* email = dialog->findChild<QLineEdit*>(QStringLiteral("email"));
    QTest::keyClicks(description, QStringLiteral("Opened an album"));
    QTest::keyClick(description, Qt::Key_Return);
    QTest::keyClicks(description, QStringLiteral("rotated a "));
    // Inserted as text instead of typed. The letter comes out in UserInfo.txt as the two UTF-8
    // bytes c3 a9, which shows that the description is not cut down to ASCII.
    description->insertPlainText(QStringLiteral("caf\u00e9"));
    QTest::keyClicks(description, QStringLiteral(" photo"));
    QTest::keyClick(description, Qt::Key_Return);
    QTest::keyClicks(description, QStringLiteral("and it closed"));
    QTest::keyClicks(email, QStringLiteral("someone@example.org"));
    QTest::keyClick(email, Qt::Key_Return);
}

// Every line feed of the text ends a CR LF pair.
bool endsLinesWithCrLf(std::string text)
{
    // Takes out each CR LF pair and then looks for a line feed left over: "a\r\nb" becomes "ab"
    // and passes, while "a\nb" keeps its line feed and fails. The search goes on from the place of
    // the erased pair, and the text is a copy, so the caller's string stays whole.
    for (size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at))
        text.erase(at, 2);
    return text.find('\n') == std::string::npos;
}

} // namespace

// Follows a report all the way: dialog, one POST, archive contents, clean-up. Both modes go
// through the same steps and differ only in the first lines of UserInfo.txt.
TEST(Trouvant, SendPostsOneArchiveOfTheReportAndLeavesNothingOfItsOwn)
{
    for (const char* mode : {"Normal", "Diagnostic"}) {
        SCOPED_TRACE(mode);
        const bool diagnostic = std::string(mode) == "Diagnostic";
        CrashFiles crash;
        auto server = acceptingServer();
        setReportAddress(server.url("/kestrow/addReport"));
        const fs::path handOver = writeHandOver(handOverText(mode, {crash.dump, crash.crashText}));

        answerCrashDialog(typeAndSend);
        // One answer for the one box expected, the message that the report was sent. It has to be
        // started before run(), which would otherwise wait at the box.
        MessageBoxAnswers answers({QMessageBox::Ok});
        answers.start();
        Trouvant trouvant;
        trouvant.run(Utils::fromUtf8(handOver.string()));

        EXPECT_EQ(answers.texts(), std::vector<std::string>{SENT_TEXT});
        // The Trouvant object still exists here, so the clean-up is shown to be run()'s work and
        // not that of its destructor.
        EXPECT_TRUE(folderListing(handOverFolder()).empty());
        EXPECT_TRUE(crash.remain());
        const auto requests = server.requests();
        // An ASSERT, because front() below needs a request to be there.
        ASSERT_EQ(requests.size(), 1u);
        const auto& post = requests.front();
        EXPECT_EQ(post.method, "POST");
        EXPECT_EQ(post.target, "/kestrow/addReport");
        EXPECT_EQ(post.headers.at("user-agent"), "Trouvant");
        // rfind with position 0 matches only at the start, so this is a prefix test; the boundary
        // after it may vary.
        EXPECT_EQ(post.headers.at("content-type").rfind("multipart/form-data; boundary=", 0), 0u);
        EXPECT_NE(post.body.find("Content-Disposition: form-data; name=\"ErrorReport\"; filename=\"ErrorReport.zip\""),
                  std::string::npos);

        Testing::TempDir scratch;
        const auto archive = unzipArchive(scratch, archiveOfPost(post));
        EXPECT_TRUE(archive.testedOk);
        // The order counts: first the files named in the hand-over file, in its order, then the
        // texts written about the program, the system and the user.
        EXPECT_EQ(archive.names, (std::vector<std::string>{"OrvanelPhotoAlbum_dump.dmp", "OrvanelPhotoAlbum_crash.txt",
                                                           "AppInfo.txt", "SysInfo.txt", "UserInfo.txt"}));
        // Byte for byte, so the zero bytes in the dump must survive packing, posting and
        // unpacking.
        EXPECT_EQ(archive.entry("OrvanelPhotoAlbum_dump.dmp"), Testing::readWholeFile(crash.dump));
        const std::string appInfo = archive.entry("AppInfo.txt");
        EXPECT_EQ(appInfo.rfind("Name: Orvanel Photo Album\r\nProduct ID: 2\r\nConfiguration: RelWithDebInfo\r\n\r\n"
                                "Application File: \r\n  File: /opt/orvanel/OrvanelPhotoAlbum\r\n",
                                0),
                  0u)
            << appInfo;
        const std::string sysInfo = archive.entry("SysInfo.txt");
        EXPECT_NE(sysInfo.find("\r\n"), std::string::npos);
        const std::string userInfo = archive.entry("UserInfo.txt");
        // The line feeds typed in the description arrive as CR LF, and nothing is added after the
        // last line.
        EXPECT_EQ(userInfo, std::string(diagnostic ? "(Diagnostic Mode)\r\n\r\n" : "") +
                                "-- Email address:\r\nsomeone@example.org\r\n\r\n-- What the user did:\r\n"
                                "Opened an album\r\nrotated a caf\xc3\xa9 photo\r\nand it closed");
        for (const auto* text : {&appInfo, &sysInfo, &userInfo})
            EXPECT_TRUE(endsLinesWithCrLf(*text));
    }
}

// The server is running and its address is set, so the absence of requests comes from the user's
// choice and not from a missing address.
TEST(Trouvant, DontSendSendsNothingAndLeavesNothing)
{
    const struct {
        const char* name;
        std::function<void(ErrorDlg*)> choose;
    } cases[] = {
        {"Don't Send", [](ErrorDlg* d) { d->findChild<QPushButton*>(QStringLiteral("dontSend"))->click(); }},
        {"the window's close", [](ErrorDlg* d) { d->close(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CrashFiles crash;
        auto server = acceptingServer();
        setReportAddress(server.url("/kestrow/addReport"));
        const fs::path handOver = writeHandOver(handOverText("Normal", {crash.dump, crash.crashText}));
        bool textsWereThere = false;
        answerCrashDialog([&](ErrorDlg* dialog) {
            // Looks at the folder while the dialog is open: the two texts are already written and
            // the hand-over file is already deleted. This has to be read before the choice, since
            // the folder is empty after the run.
            textsWereThere = folderListing(handOverFolder()) == std::vector<std::string>{"AppInfo.txt", "SysInfo.txt"};
            c.choose(dialog);
        });
        Trouvant trouvant;
        trouvant.run(Utils::fromUtf8(handOver.string()));
        // Also proves that the dialog appeared; without it the checks for emptiness below could
        // pass with nothing having been shown.
        EXPECT_TRUE(textsWereThere);
        EXPECT_TRUE(server.requests().empty());
        EXPECT_TRUE(folderListing(handOverFolder()).empty());
        EXPECT_TRUE(crash.remain());
    }
}

// Sets no address, so it depends on none being left set when it starts.
TEST(Trouvant, WithoutAReportAddressTheReportIsKeptAndNothingSent)
{
    CrashFiles crash;
    // Only the dump is named, although the crash text exists too. The archive must therefore lack
    // OrvanelPhotoAlbum_crash.txt, which shows that files are taken from the hand-over file and
    // not gathered from the folder.
    const fs::path handOver = writeHandOver(handOverText("Normal", {crash.dump}));
    answerCrashDialog(typeAndSend);
    MessageBoxAnswers answers({QMessageBox::Ok});
    answers.start();
    Trouvant trouvant;
    trouvant.run(Utils::fromUtf8(handOver.string()));

    // Kept beside the crash files, where a logout does not empty it.
    const fs::path kept = appDataFolder() / "ErrorReport.zip";
    // It says where the report is and how to set an address.
    EXPECT_EQ(answers.texts(), std::vector<std::string>{"The error report has not been sent: no report address is "
                                                        "set.\n\nThe report has been kept as \"" +
                                                        kept.string() +
                                                        "\".\n\nTo send reports, set the address by running in a "
                                                        "terminal:\nOrvanelPhotoAlbum --set-preference "
                                                        "\"Trouvant/Report Address=https://...\""});
    EXPECT_TRUE(folderListing(handOverFolder()).empty());
    EXPECT_TRUE(fs::is_regular_file(kept));
    Testing::TempDir scratch;
    const auto archive = unzipArchive(scratch, Testing::readWholeFile(kept));
    EXPECT_TRUE(archive.testedOk);
    EXPECT_EQ(archive.names, (std::vector<std::string>{"OrvanelPhotoAlbum_dump.dmp", "AppInfo.txt", "SysInfo.txt",
                                                       "UserInfo.txt"}));
}

// Both answers write to one list, so comparing the list checks the order of the dialogs as well as
// their contents.
TEST(Trouvant, TheCrashedProgramsMessageComesFirstThenTheReportIsOffered)
{
    CrashFiles crash;
    // The message is one more line after the usual hand-over text; the other tests leave it out
    // and see no such box.
    const fs::path handOver = writeHandOver(handOverText("Normal", {crash.dump, crash.crashText}) +
                                            "\nMessage: Error initializing the albums database.");
    std::vector<std::string> seen;
    answerModal<QMessageBox>([&seen](QMessageBox* box) {
        seen.push_back("message: " + box->windowTitle().toStdString() + ": " + box->text().toStdString() +
                       (box->icon() == QMessageBox::Critical ? " (stop)" : ""));
        box->button(QMessageBox::Ok)->click();
    });
    // Arranged before run() like the first answer; each one waits for its own type of dialog, so
    // they do not take each other's.
    answerCrashDialog([&seen](ErrorDlg* dialog) {
        seen.push_back("crash dialog");
        dialog->findChild<QPushButton*>(QStringLiteral("dontSend"))->click();
    });
    Trouvant trouvant;
    trouvant.run(Utils::fromUtf8(handOver.string()));
    EXPECT_EQ(seen, (std::vector<std::string>{
                        "message: OrvanelPhotoAlbum: Error initializing the albums database. (stop)", "crash dialog"}));
    EXPECT_TRUE(folderListing(handOverFolder()).empty());
    EXPECT_TRUE(crash.remain());
}

TEST(Trouvant, AMissingOrInvalidHandOverFileIsReportedAndNothingElseHappens)
{
    Testing::TempDir elsewhere;
    // Its contents are a proper hand-over text, so it can only be refused for where it lies.
    const fs::path usersFile = elsewhere.writeFile("thesis.odt", handOverText("Normal", {}));
    const struct {
        const char* name;
        std::string argument;
    } cases[] = {
        // Written here, read (and deleted) by the first run.
        {"a file of four lines", writeHandOver("Normal\nP\n2\nC\n").string()},
        {"no argument", ""},
        {"a missing file", (handOverFolder() / "TMP-9").string()},
        {"a file of the user's elsewhere", usersFile.string()},
    };
    // The order of the cases matters. The four-line file lies in the hand-over folder from the
    // moment the table is built, so unless the first run deletes it, the check for an empty folder
    // fails in that case and in those after it.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MessageBoxAnswers answers({QMessageBox::Ok});
        answers.start();
        Trouvant trouvant;
        trouvant.run(Utils::fromUtf8(c.argument));
        EXPECT_EQ(answers.texts(), std::vector<std::string>{"The data file is missing or invalid: \"" + c.argument + "\""});
        EXPECT_TRUE(folderListing(handOverFolder()).empty());
    }
    // Run() deletes the hand-over file it reads, so a file from outside the folder must be left
    // alone, even when its contents fit.
    EXPECT_TRUE(fs::exists(usersFile));
}

// The signal is raised in the test process itself, so the test lives on only if run() has a
// handler for SIGTERM in place by the time a dialog is open.
TEST(Trouvant, ATerminationSignalClosesTheDialogsAndDeletesWhatWasMade)
{
    const struct {
        const char* name;
        int status; // the server's answer
        bool duringQuestion;
    } cases[] = {
        {"in the crash dialog", 200, false},
        {"in the question whether to try again", 500, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CrashFiles crash;
        // The status decides how far the run gets: 500 leads to the question whether to try again.
        // In the other case the signal comes before anything is sent, so the 200 is never used.
        LocalHttpServer server([&](const Testing::HttpRequestSeen&) { return HttpAnswer{c.status, "text/plain", {}, ""}; });
        setReportAddress(server.url("/kestrow/addReport"));
        const fs::path handOver = writeHandOver(handOverText("Normal", {crash.dump, crash.crashText}));
        bool questionAsked = false;
        answerCrashDialog([&](ErrorDlg* dialog) {
            if (!c.duringQuestion) {
                // No button is pressed: the dialog has to close because of the signal, or run()
                // would not return.
                std::raise(SIGTERM);
                return;
            }
            // Arranged before typeAndSend, whose last key press starts the sending that leads to
            // this question.
            answerModal<QMessageBox>([&](QMessageBox*) {
                questionAsked = true;
                std::raise(SIGTERM);
            });
            typeAndSend(dialog);
        });
        Trouvant trouvant;
        trouvant.run(Utils::fromUtf8(handOver.string()));
        EXPECT_EQ(questionAsked, c.duringQuestion);
        // By the time of the question the first attempt has reached the server, hence one request;
        // the signal must not cause a second.
        EXPECT_EQ(server.requests().size(), c.duringQuestion ? 1u : 0u);
        EXPECT_TRUE(folderListing(handOverFolder()).empty());
        EXPECT_TRUE(crash.remain());
    }
}

// The same server is tried with and without its authority in the preferences, so the difference in
// outcome comes from that setting alone.
TEST(Trouvant, HttpsReportServerIsTrustedOnlyThroughTheReportAuthority)
{
    TlsReportServer server;
    // Without a working HTTPS server nothing can be tested here, so the test is skipped with the
    // reason and not failed.
    if (!server.started())
        GTEST_SKIP() << "no HTTPS test server: " << server.failure();
    for (bool withAuthority : {true, false}) {
        SCOPED_TRACE(withAuthority ? "with the report authority" : "with the system's authorities");
        CrashFiles crash;
        setReportAddress(server.url("/kestrow/addReport"));
        Preferences(L"/Trouvant").put(L"Report CA File", withAuthority ? Utils::fromUtf8(server.caFile().string()) : L"");
        const fs::path handOver = writeHandOver(handOverText("Normal", {crash.dump}));
        answerCrashDialog(typeAndSend);
        // A report that gets through needs one OK; a refused certificate leads to a question, and
        // No ends the run there instead of trying again.
        MessageBoxAnswers answers({withAuthority ? QMessageBox::Ok : QMessageBox::No});
        answers.start();
        Trouvant trouvant;
        trouvant.run(Utils::fromUtf8(handOver.string()));
        ASSERT_EQ(answers.texts().size(), 1u);
        if (withAuthority) {
            EXPECT_EQ(answers.texts().front(), SENT_TEXT);
        } else {
            EXPECT_NE(answers.texts().front().find("(Error 60)"), std::string::npos) << answers.texts().front();
            EXPECT_NE(answers.texts().front().find("certificate"), std::string::npos) << answers.texts().front();
        }
        EXPECT_TRUE(folderListing(handOverFolder()).empty());
    }
}

// The report authority vouches for a certificate made for another host:
// the name is checked too, so nothing of the report reaches that server.
TEST(Trouvant, AReportServerWhoseCertificateNamesAnotherHostGetsNothing)
{
    Testing::TempDir certificates;
    // The server gets a pointer to this identity, so it is declared before the server and
    // destroyed after it; the folder with its files outlives both.
    const Testing::TlsIdentity identity =
        Testing::TlsIdentity::makeIn(certificates.path().string(), "reports.orvanel-other.example");
    LocalHttpServer server(
        [](const Testing::HttpRequestSeen&) {
            return HttpAnswer{200, "text/xml", {}, "<response><result>0</result></response>"};
        },
        &identity);
    CrashFiles crash;
    setReportAddress(server.url("/kestrow/addReport"));
    // The server's own certificate is made the authority, so the check of the issuer passes and
    // only the host name is left to be refused.
    Preferences(L"/Trouvant").put(L"Report CA File", Utils::fromUtf8(identity.certificateFile));
    const fs::path handOver = writeHandOver(handOverText("Normal", {crash.dump}));
    answerCrashDialog(typeAndSend);
    MessageBoxAnswers answers({QMessageBox::No});
    answers.start();
    Trouvant trouvant;
    trouvant.run(Utils::fromUtf8(handOver.string()));
    // Set before the ASSERT, which leaves the test when it fails and would let this authority
    // carry over into later tests.
    Preferences(L"/Trouvant").put(L"Report CA File", L"");
    ASSERT_EQ(answers.texts().size(), 1u);
    EXPECT_NE(answers.texts().front().find("(Error 60)"), std::string::npos) << answers.texts().front();
    EXPECT_TRUE(server.requests().empty()) << "the report reached a server named for another host";
}

// Fills both places where an archive can go, so that making it fails after the dialog has been
// answered but before anything is sent.
TEST(Trouvant, AnArchiveThatCannotBeMadeIsReportedAndNothingIsSent)
{
    CrashFiles crash;
    auto server = acceptingServer();
    setReportAddress(server.url("/kestrow/addReport"));
    // Every name the archive could take is taken, beside the crash files
    // and in the hand-over folder alike.
    std::vector<std::string> taken = {"ErrorReport.zip"};
    // With the plain name this makes 1001 names, from ErrorReport.zip to ErrorReport-1000.zip,
    // each of them in both folders.
    for (int n = 1; n <= 1000; ++n)
        taken.push_back("ErrorReport-" + std::to_string(n) + ".zip");
    for (const auto& name : taken) {
        std::ofstream(appDataFolder() / name) << "not ours";
        std::ofstream(handOverFolder() / name) << "not ours";
    }
    // The names were made in number order, but as text ErrorReport-10.zip comes before
    // ErrorReport-2.zip, so both lists are sorted before they are compared.
    std::sort(taken.begin(), taken.end());

    const fs::path handOver = writeHandOver(handOverText("Normal", {crash.dump}));
    answerCrashDialog(typeAndSend);
    MessageBoxAnswers answers({QMessageBox::Ok});
    answers.start();
    Trouvant trouvant;
    trouvant.run(Utils::fromUtf8(handOver.string()));
    EXPECT_EQ(answers.texts(), std::vector<std::string>{"Error creating the ZIP file that contains the error report."});
    EXPECT_TRUE(server.requests().empty());
    auto left = folderListing(handOverFolder());
    std::sort(left.begin(), left.end());
    // Checks two things at once: the run's own texts and hand-over file are gone, and none of the
    // files it did not make was deleted with them.
    EXPECT_EQ(left, taken);
    // Equal names do not show that a file was left unwritten, so the contents are read as well,
    // one sample in each folder.
    EXPECT_EQ(Testing::readWholeFile(appDataFolder() / "ErrorReport.zip"), "not ours");
    EXPECT_EQ(Testing::readWholeFile(handOverFolder() / "ErrorReport.zip"), "not ours");
}

TEST(Trouvant, AFailedCheckEndsTheRunWithWhatItMadeDeleted)
{
    CrashFiles crash;
    const fs::path handOver = writeHandOver(handOverText("Normal", {crash.dump}));
    // Declared before the dialog that is built on it, so it is destroyed after it.
    CrashInfo otherReport;
    // A crash dialog that is already there: the run's own one fails its check.
    ErrorDlg already(nullptr, otherReport);
    Trouvant trouvant;
    // The exception has to come out of run() to the caller, and the folder must already be empty
    // by then, while the Trouvant object still exists.
    EXPECT_THROW(trouvant.run(Utils::fromUtf8(handOver.string())), Utils::Exceptions::AssertException);
    EXPECT_TRUE(folderListing(handOverFolder()).empty());
    EXPECT_TRUE(crash.remain());
}
