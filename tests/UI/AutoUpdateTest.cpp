/*
 * Runs the update check and its notice dialog against HTTP servers inside the test process. The
 * fixture points the update service at its own server, which replies with whatever the answer
 * member holds at that moment. A test sets that reply and the time of the last check, downloads
 * through a checker with a fixed clock and version, and then has the reply judged. Outcomes are
 * read from request counts, log text, stored options and the names of the notices that opened.
 * Options, service addresses and environment variables are shared by the whole process, so loops
 * set them again for each case and tests put changed addresses back.
 */
#include "UI/AutoUpdate.h"
#include "UI/CUpdateAppDlg.h"

#include "Options/OtherOptions.h"
#include "Utils/Logging.h"
#include "Utils/Preferences.h"
#include "Utils/ServiceAddresses.h"

#include "Support/FakeMessageBoxes.h"
#include "Support/LocalHttpServer.h"
#include "Support/Screenshot.h"
#include "Support/TempDir.h"
#include "UI/Utils/LogReader.h"

#include <QApplication>
#include <QCheckBox>
#include <QDesktopServices>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <gtest/gtest.h>

#include <ctime>

using Options::theOtherOptions;
using Testing::HttpAnswer;
using Testing::HttpRequestSeen;
using Testing::LocalHttpServer;
using Utils::ServiceAddresses::Service;

namespace {

// The log so far; the next one starts empty, at the DEBUG level again.
std::string takeLog()
{
    std::string text = Testing::readTestLog();
    Logging::setLevel(0);
    return text;
}

// A local time of today (days 0) or an earlier day.
int64_t localTime(int daysBack, int hour, int minute)
{
    // Works on calendar fields and lets mktime normalise them: on the 1st, one day back gives day
    // 0, which becomes the last day of the previous month. A negative daysBack goes forward, so -1
    // is tomorrow.
    std::time_t now = std::time(nullptr);
    std::tm parts {};
    localtime_r(&now, &parts);
    parts.tm_mday -= daysBack;
    parts.tm_hour = hour;
    parts.tm_min = minute;
    parts.tm_sec = 0;
    // Lets mktime find out whether summer time holds on the resulting day, which may differ from
    // today.
    parts.tm_isdst = -1;
    return int64_t(std::mktime(&parts));
}

// An empty version or url leaves the whole element out instead of sending it empty, which is how
// tests make incomplete replies. Name and description are sent in either case.
std::string reply(const std::string& version, const std::string& url = "https://orvanel.example/get",
                  const std::string& name = "Orvanel 9")
{
    std::string text;
    if (!version.empty())
        text += "<version>" + version + "</version>";
    text += "<name>" + name + "</name>";
    if (!url.empty())
        text += "<url>" + url + "</url>";
    return text + "<description>Faster, with more colour.</description>";
}

// Closes each update notice that opens, keeping its name.
class NoticeWatch : public QObject {
public:
    // A filter on the application object sees the events of its widgets, so notices opened deep
    // inside the checker are caught without a pointer to them.
    NoticeWatch() { qApp->installEventFilter(this); }
    ~NoticeWatch() override { qApp->removeEventFilter(this); }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show) {
            if (auto* dialog = qobject_cast<UI::CUpdateAppDlg*>(watched)) {
                names.push_back(dialog->nameLabel()->text().toStdString());
                // Put off to the next turn of the event loop, because the Show event arrives while
                // the dialog is still opening. With the dialog as context object, the call is
                // dropped if the dialog is destroyed first.
                QTimer::singleShot(0, dialog, [dialog] { dialog->reject(); });
            }
        }
        // The event is only watched; returning true would keep it from the dialog.
        return false;
    }
    std::vector<std::string> names;
};

class AutoUpdateTest : public testing::Test {
protected:
    void SetUp() override
    {
        // Keeps requests to the local servers direct even when the environment names a proxy.
        setenv("no_proxy", "127.0.0.1,localhost", 1);
        Logging::Logger::destroyInstance();
        Logging::setLevel(0);
        // Loading comes first, as it would overwrite the two values set below.
        theOtherOptions.load();
        theOtherOptions.checkForUpdates = true;
        // Yesterday at noon makes a check due at whatever hour the tests run.
        theOtherOptions.lastCheckUpdatesTime = localTime(1, 12, 0);
        // The handler copies answer at each request, so a test can change the reply after the
        // server has started.
        server = std::make_unique<LocalHttpServer>([this](const HttpRequestSeen&) { return answer; });
        Utils::ServiceAddresses::set(Service::Update, Utils::fromUtf8(server->url("")));
    }
    void TearDown() override
    {
        // The handler reads a member of this fixture, so the server goes before the fixture does.
        server.reset();
        Logging::setLevel(1);
        Logging::Logger::destroyInstance();
    }
    // The checker sees one frozen moment, captured by value, and 1.04.1023 as its own version. The
    // short time limits keep a failing request from stalling the tests; a test may still change
    // them before it downloads.
    std::unique_ptr<AutoUpdate> update(int64_t now = std::time(nullptr))
    {
        auto made = std::make_unique<AutoUpdate>();
        made->clock = [now] { return now; };
        made->ownVersion = [] { return tstring(L"1.04.1023"); };
        made->requestOptions.connectTimeoutMs = 1000;
        made->requestOptions.totalTimeoutMs = 1500;
        return made;
    }
    size_t requests() const { return server->requests().size(); }

    HttpAnswer answer {200, "text/xml", {}, reply("1.05.0001")};
    std::unique_ptr<LocalHttpServer> server;
};

TEST(AutoUpdateVersions, ComparedAsMajorMinorAndBuild)
{
    // The table fixes some uneven rules. 2 ranks below 10, so the major part goes by number, yet
    // 1.04.1023 ranks below 1.4.0000, so "04" and "4" are not equal minor parts. A missing build
    // or plain text still gets an order instead of an error.
    const struct {
        const wchar_t* a;
        const wchar_t* b;
        int sign;
    } cases[] = {
        {L"1.04.1023", L"1.05.0001", -1}, {L"1.04.1023", L"1.04.1023", 0}, {L"1.04.1023", L"1.03.2000", 1},
        {L"1.04.1023", L"1.4.0000", -1},  {L"2.00.0000", L"10.00.0000", -1}, {L"1.04.1023", L"2.0", -1},
        {L"abc", L"1.04.1023", -1},       {L"1.04.1023", L"1.04.10234", -1},
    };
    for (const auto& c : cases) {
        const int result = AutoUpdate::compareVersions(c.a, c.b);
        // Only the sign is part of the contract; the subtraction turns a result such as 7 or -3
        // into 1 or -1.
        EXPECT_EQ((result > 0) - (result < 0), c.sign) << Utils::toUtf8(c.a) << " " << Utils::toUtf8(c.b);
    }
}

// What our 1.04.1023 does with each offered version.
TEST_F(AutoUpdateTest, OfferedVersionsAgainstOurs)
{
    // "2.0" and "abc" can be compared, as the test above shows, but are turned down as update
    // data.
    const struct {
        const char* offered;
        bool notice;
        const char* logged;
    } cases[] = {
        {"1.05.0001", true, "New version available: 1.05.0001 (our version: 1.04.1023)"},
        {"1.04.1023", false, "We have the latest version: 1.04.1023"},
        {"1.03.2000", false, "The version available for download is OLDER than ours: 1.03.2000"},
        {"1.4.0000", true, "New version available: 1.4.0000"},
        {"2.0", false, "Invalid update data returned from the server"},
        {"abc", false, "Invalid update data returned from the server"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.offered);
        // The download of the previous case stored today's time, which would make this one stop as
        // already checked.
        theOtherOptions.lastCheckUpdatesTime = localTime(1, 12, 0);
        answer.body = reply(c.offered);
        NoticeWatch notices;
        auto checker = update();
        checker->downloadUpdatesData();
        // A positive result means that a reply was there to judge, not that it is newer: it is
        // expected even for the older and the invalid versions.
        EXPECT_GT(checker->checkIfUpdateAvailable(), 0);
        EXPECT_EQ(notices.names.size(), c.notice ? 1u : 0u);
        EXPECT_NE(takeLog().find(c.logged), std::string::npos);
    }
}

TEST_F(AutoUpdateTest, OncePerCalendarDayAndOnlyWhileTheOptionIsOn)
{
    // Yesterday at 23:59, today at 00:01: a new day.
    theOtherOptions.lastCheckUpdatesTime = localTime(1, 23, 59);
    // Only two minutes after the stored time, so a rule based on 24 hours would fail here.
    const int64_t start = localTime(0, 0, 1);
    update(start)->downloadUpdatesData();
    EXPECT_EQ(requests(), 1u);
    EXPECT_EQ(theOtherOptions.lastCheckUpdatesTime, start);
    // Read from the preferences, not from the options object, to show that the time was saved. The
    // default 0 cannot pass for it.
    EXPECT_EQ(Preferences::root().node(L"Other Options").getInt64(L"Last Check Updates Time", 0), start)
        << "the time of the check was not saved";

    // Nearly 22 hours later but on the same date, so the request count stays at 1.
    update(localTime(0, 22, 0))->downloadUpdatesData();
    EXPECT_EQ(requests(), 1u);
    EXPECT_NE(takeLog().find("Not checking: already checked today"), std::string::npos);

    theOtherOptions.checkForUpdates = false;
    // Tomorrow at 9:00: the date alone would allow this check, so only the option can have stopped
    // it.
    update(localTime(-1, 9, 0))->downloadUpdatesData();
    EXPECT_EQ(requests(), 1u);
    EXPECT_NE(takeLog().find("Not checking: option is Off"), std::string::npos);
}

// Neither the update address nor the connectivity check is called unless
// both pass the address rule.
TEST_F(AutoUpdateTest, NoNetworkCallUnlessTheAddressesPassTheRule)
{
    LocalHttpServer connectivity([](const HttpRequestSeen&) { return HttpAnswer{200, "text/plain", {}, "ok"}; });
    const tstring ownUpdate = Utils::ServiceAddresses::get(Service::Update);
    const std::string plainHost = connectivity.url("");
    // A refused address that was called anyway would reach the connectivity
    // server too, as the proxy of every address outside the loopback.
    setenv("http_proxy", plainHost.c_str(), 1);
    // A plain http address outside the loopback, under a top-level domain reserved never to
    // resolve.
    const tstring refused = L"http://example.invalid/";
    struct Case {
        tstring update;
        tstring site;
        size_t siteCalls;
        size_t updateCalls;
    };
    // In the first two cases one address is good and the other refused, and neither server may be
    // called: a refused update address spares the connectivity check as well. The last case proves
    // that both calls do happen when both addresses pass.
    const Case cases[] = {
        {refused, Utils::fromUtf8(plainHost), 0, 0},
        {ownUpdate, refused, 0, 0},
        {ownUpdate, Utils::fromUtf8(plainHost), 1, 1},
    };
    for (const Case& c : cases) {
        theOtherOptions.lastCheckUpdatesTime = localTime(1, 12, 0);
        Utils::ServiceAddresses::set(Service::Update, c.update);
        Utils::ServiceAddresses::set(Service::ConnectivityCheck, c.site);
        // The servers keep the requests of earlier cases, so each case counts the difference.
        const size_t before = requests();
        const size_t siteBefore = connectivity.requests().size();
        update(localTime(0, 12, 0))->downloadUpdatesData();
        EXPECT_EQ(connectivity.requests().size() - siteBefore, c.siteCalls) << Utils::toUtf8(c.update);
        EXPECT_EQ(requests() - before, c.updateCalls) << Utils::toUtf8(c.update);
    }
    // These settings outlive the test while the connectivity server does not; left in place, they
    // would send later requests to a closed port. SetUp renews only the update address.
    unsetenv("http_proxy");
    Utils::ServiceAddresses::set(Service::ConnectivityCheck, L"");
    Utils::ServiceAddresses::set(Service::Update, ownUpdate);
}

// An https update service whose certificate is trusted but made for another
// host is never asked: no request reaches it and no notice is shown. The
// certificate made for the address itself is the control.
TEST_F(AutoUpdateTest, AnUpdateServerCertifiedForAnotherHostIsNeverAsked)
{
    Testing::TempDir dir;
    const tstring ownUpdate = Utils::ServiceAddresses::get(Service::Update);
    const struct {
        std::string certifiedHost;
        bool asked;
    } cases[] = {{"127.0.0.1", true}, {"updates.orvanel-other.example", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.certifiedHost);
        const std::filesystem::path folder = dir.path() / c.certifiedHost;
        std::filesystem::create_directories(folder);
        // Declared before the server that takes its address, so it outlives that server.
        const Testing::TlsIdentity identity = Testing::TlsIdentity::makeIn(folder.string(), c.certifiedHost);
        LocalHttpServer secure([this](const HttpRequestSeen&) { return answer; }, &identity);
        Utils::ServiceAddresses::set(Service::Update, Utils::fromUtf8(secure.url("")));
        theOtherOptions.lastCheckUpdatesTime = localTime(1, 12, 0);
        NoticeWatch notices;
        auto checker = update();
        // Each case trusts its own certificate, which leaves the host name as the only reason for
        // a refusal.
        checker->requestOptions.caFile = identity.certificateFile;
        checker->downloadUpdatesData();
        // Without a connection there is no reply to judge, so the result is not positive for the
        // other host.
        EXPECT_EQ(checker->checkIfUpdateAvailable() > 0, c.asked);
        EXPECT_EQ(secure.requests().size(), c.asked ? 1u : 0u);
        EXPECT_EQ(notices.names.size(), c.asked ? 1u : 0u);
    }
    Utils::ServiceAddresses::set(Service::Update, ownUpdate);
}

TEST_F(AutoUpdateTest, IncompleteOrUnsafeRepliesShowNothing)
{
    // Replies are turned down at two stages. One without a version is dropped at the download, so
    // getReply() is empty. One with a missing or non-https url is held and fails only when it is
    // judged, with a positive result but no notice.
    const struct {
        std::string body;
        bool held;
        const char* logged;
    } cases[] = {
        {reply("1.05.0001", ""), true, "One or more expected elements are missing!"},
        {reply("1.05.0001", "http://orvanel.example/get"), true, "not an https address"},
        {reply("1.05.0001", "file:///bin/sh"), true, "not an https address"},
        {reply(""), false, "Invalid update data returned from the server (HTTP Status Code: 200)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        theOtherOptions.lastCheckUpdatesTime = localTime(1, 12, 0);
        answer.body = c.body;
        NoticeWatch notices;
        auto checker = update();
        checker->downloadUpdatesData();
        EXPECT_EQ(checker->getReply().empty(), !c.held);
        EXPECT_EQ(checker->checkIfUpdateAvailable() > 0, c.held);
        EXPECT_TRUE(notices.names.empty());
        EXPECT_NE(takeLog().find(c.logged), std::string::npos);
    }
}

TEST_F(AutoUpdateTest, ASilentServerHoldsTheStartOnlyUntilTheTimeOut)
{
    answer.neverAnswer = true;
    // Taken once, so that the stored time can be compared exactly below.
    const int64_t now = std::time(nullptr);
    auto checker = update(now);
    checker->requestOptions.totalTimeoutMs = 300;
    checker->downloadUpdatesData();
    EXPECT_TRUE(checker->getReply().empty());
    EXPECT_EQ(checker->checkIfUpdateAvailable(), 0);
    // The time is stored although the download failed: an attempt that times out also uses up the
    // day's check, so a dead server does not delay every start.
    EXPECT_EQ(theOtherOptions.lastCheckUpdatesTime, now);
    EXPECT_NE(takeLog().find("An error occurred when downloading the updates file"), std::string::npos);
}

// The Help menu's check says what came of it; with no address, or one
// that is not https (stored before such were refused), it asks nobody and
// says what is wrong with the address.
TEST_F(AutoUpdateTest, TheManualCheckTellsTheOutcome)
{
    const std::string own = server->url("");
    // The first and last address must lead to no request at all, although the server stands ready
    // with a newer version.
    const struct {
        std::string address;
        std::string body;
        const char* said;
    } cases[] = {
        {"", reply("1.05.0001"), "The address of the Orvanel Photo Album update service is not set."},
        {own, reply("1.04.1023"), "You have the latest version of Orvanel Photo Album (1.04.1023)."},
        {own, "<html>Not found</html>", "The update service could not be reached"},
        {"http://updates.example.com", reply("1.05.0001"),
         "The address of the Orvanel Photo Album update service is not an https address:\nhttp://updates.example.com\n"
         "\nNo update check is made with it."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.said);
        Utils::ServiceAddresses::set(Service::Update, Utils::fromUtf8(c.address));
        answer.body = c.body;
        const size_t before = requests();
        // Made anew for each case, so the single expected message belongs to this check.
        Testing::FakeMessageBoxes boxes;
        theOtherOptions.checkForUpdates = false; // a manual check runs anyway
        update()->checkNow(nullptr);
        EXPECT_EQ(requests() - before, c.address == own ? 1u : 0u);
        ASSERT_EQ(boxes.dialogs.size(), 1u);
        // rfind with position 0 can match only at the very start, so the table needs just the
        // opening words of a longer message.
        EXPECT_EQ(Utils::toUtf8(boxes.dialogs[0].text).rfind(c.said, 0), 0u) << Utils::toUtf8(boxes.dialogs[0].text);
    }
    // A newer version: the notice and no message.
    Utils::ServiceAddresses::set(Service::Update, Utils::fromUtf8(server->url("")));
    answer.body = reply("1.05.0001");
    Testing::FakeMessageBoxes boxes;
    NoticeWatch notices;
    update()->checkNow(nullptr);
    // Comparing the whole list checks the name and also that exactly one notice opened.
    EXPECT_EQ(notices.names, std::vector<std::string> {"Orvanel 9"});
    EXPECT_TRUE(boxes.dialogs.empty());
}

// Opens links of one scheme into a list, in place of the browser.
class LinkCatcher : public QObject {
    Q_OBJECT
public:
    explicit LinkCatcher(const QString& scheme) : scheme(scheme)
    {
        // The handler is registered for the whole process and called by its slot name, which is
        // why this class needs Q_OBJECT and the moc include at the end.
        QDesktopServices::setUrlHandler(scheme, this, "open");
    }
    // Takes the handler away before the object dies, or later links would go to a dead receiver.
    ~LinkCatcher() override { QDesktopServices::unsetUrlHandler(scheme); }
    QStringList opened;
public slots:
    void open(const QUrl& url) { opened << url.toString(); }

private:
    QString scheme;
};

TEST(CUpdateAppDlg, CloseStoresTheBoxAndTheLinkOpensTheDownloadPage)
{
    // Two dialogs are needed, one for each way out: Escape must leave the option alone, Close must
    // store it.
    theOtherOptions.load();
    theOtherOptions.checkForUpdates = true;
    {
        UI::CUpdateAppDlg dialog;
        // Markup in the name and description shows whether text from the server is displayed as it
        // stands.
        dialog.setUpdateInfo("<b>x</b>", "https://orvanel.example/get", "<i>new</i>");
        dialog.show();
        EXPECT_EQ(dialog.nameLabel()->textFormat(), Qt::PlainText);
        EXPECT_EQ(dialog.descriptionLabel()->textFormat(), Qt::PlainText);
        EXPECT_EQ(dialog.nameLabel()->text(), "<b>x</b>");
        EXPECT_FALSE(Testing::isBlank(Testing::saveScreenshot(dialog, "CUpdateAppDlg")));
        EXPECT_EQ(dialog.downloadButton()->toolTip(), "https://orvanel.example/get");
        // On some platforms a test window never becomes active, and then no widget has the focus.
        EXPECT_TRUE(dialog.closeButton()->hasFocus() || !QApplication::focusWidget());
        EXPECT_FALSE(dialog.dontCheckBox()->isChecked());

        LinkCatcher links("https");
        dialog.downloadButton()->click();
        EXPECT_EQ(links.opened, QStringList {"https://orvanel.example/get"});
        EXPECT_TRUE(dialog.isVisible()) << "the notice closed on Download Now";

        dialog.dontCheckBox()->setChecked(true);
        // The box is ticked at this point, so the option staying on shows that Escape discards the
        // tick.
        QTest::keyClick(&dialog, Qt::Key_Escape);
        EXPECT_FALSE(dialog.isVisible());
        EXPECT_TRUE(theOtherOptions.checkForUpdates) << "Escape changed the option";
    }
    UI::CUpdateAppDlg dialog;
    dialog.setUpdateInfo("Orvanel 9", "https://orvanel.example/get", "");
    dialog.show();
    dialog.dontCheckBox()->setChecked(true);
    dialog.closeButton()->click();
    EXPECT_FALSE(theOtherOptions.checkForUpdates);
    // With true as the default, false can only come from a value that Close really saved.
    EXPECT_FALSE(Preferences::root().node(L"Other Options").getBoolean(L"Check For Updates", true));
}

} // namespace

#include "AutoUpdateTest.moc"
