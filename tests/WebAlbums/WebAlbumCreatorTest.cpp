// "Create Web Album" from the options to the finished window: the folder
// name, the progress window's end, the browser, the upload to a real FTP
// server, a cancel after the last file, a failed upload and an unexpected
// exception inside the planning.
#include "FtpTestSupport.h"
#include "WebAlbumLinkChecker.h"
#include "WebAlbumTestSupport.h"

#include "Data/DataManager.h"
#include "Data/Section.h"
#include "Support/DiskThatLosesWrites.h"
#include "Support/KeyringSession.h"
#include "Utils/ErrorHandler.h"
#include "Utils/FileUtils.h"
#include "Utils/Logging.h"
#include "Utils/StringTable.h"
#include "WebAlbums/FTPPasswords.h"
#include "WebAlbums/StdWebAlbumDirector.h"
#include "WebAlbums/WebAlbumCreator.h"

#include <algorithm>
#include <stdexcept>

namespace {

using namespace Testing;
using Data::CATEG_USED;
using Data::INVALID_ID;
using WebAlbums::StdDirector::StdWebAlbumDirector;

class WebAlbumCreatorTest : public WebAlbumTest {
protected:
    void SetUp() override
    {
        WebAlbumTest::SetUp();
        if (IsSkipped())
            return;
        setenv("DBUS_SESSION_BUS_ADDRESS", Testing::KeyringSession::missingBusAddress().c_str(), 1);
        FTP::FTPPasswords::forgetHeld();
        // The stored options: this test's folder, small images.
        WebAlbums::WebAlbumOptions stored;
        stored.load();
        stored.baseDirectory = base;
        stored.layout.thumbnailOptions = AlbumPlan::singleSize(80);
        stored.layout.largeImageOptions = AlbumPlan::box(320, 240);
        stored.openInBrowser = false;
        stored.uploadToFTP = false;
        stored.save();
        section = Data::theDataManager.createSection(L"Summer: 2024", Data::theDataManager.getRootSectionID(),
                                                     INVALID_ID)
                      ->getID();
        const std::vector<int32_t> ids = addPhotos(3);
        for (int32_t id : {ids[0], ids[1]})
            Data::theDataManager.addImageToSection(section, CATEG_USED, image(id), INVALID_ID);
        const int32_t sub = Data::theDataManager.createSection(L"Beach", section, INVALID_ID)->getID();
        Data::theDataManager.addImageToSection(sub, CATEG_USED, image(ids[2]), INVALID_ID);
    }
    void TearDown() override
    {
        StdWebAlbumDirector::setItemHook({});
        WebAlbumTest::TearDown();
    }

    // The creation with the sheet answered OK (after `adjust`), or Cancel.
    WebAlbumCreator creator(std::function<void(WebAlbums::WebAlbumOptions&)> adjust = {}, bool ok = true)
    {
        WebAlbumCreator made(
            [this, adjust, ok](WebAlbums::WebAlbumOptions& options, QWidget*) {
                ++sheets;
                if (adjust)
                    adjust(options);
                options.save();
                return ok;
            },
            [this](const fs::path& page) {
                opened.push_back(page);
                return true;
            });
        made.setConnectionTimeouts({3000, 10, 10});
        return made;
    }
    fs::path albumFolder() const { return base / "Summer 2024"; }
    bool called(const std::wstring& call) const
    {
        return std::find(progress.calls.begin(), progress.calls.end(), call) != progress.calls.end();
    }
    // The album's files and bytes, without the record files.
    static std::map<std::string, std::string> published(const fs::path& folder)
    {
        std::map<std::string, std::string> files;
        for (const auto& entry : fs::recursive_directory_iterator(folder)) {
            const std::string name = entry.path().filename().string();
            if (entry.is_regular_file() && name != "fileslist.dat" && name != "ftp_files.dat")
                files[fs::relative(entry.path(), folder).string()] = readWholeFile(entry.path());
        }
        return files;
    }
    void useServer(uint16_t port, const std::wstring& baseOnServer)
    {
        const Preferences prefs(L"/FTP");
        prefs.put(L"Server", L"127.0.0.1");
        prefs.putInt(L"Port", port);
        prefs.put(L"Username", Utils::fromUtf8(LocalFtpServer::USER));
        prefs.put(L"Base Directory", baseOnServer);
        prefs.putBoolean(L"Passive", true);
        prefs.putBoolean(L"Use TLS", false);
        FTP::FTPSettings settings;
        settings.load();
        settings.password = Utils::fromUtf8(LocalFtpServer::PASSWORD);
        FTP::FTPPasswords::holdForThisRun(settings);
    }

    int32_t section = INVALID_ID;
    int sheets = 0;
    std::vector<fs::path> opened;
};

TEST_F(WebAlbumCreatorTest, TheFolderNameIsAValidFormOfTheAlbumName)
{
    struct Case {
        tstring name;
        std::string folder;
    };
    const Case cases[] = {
        {L"Summer: 2024", "Summer 2024"}, {L"*:?<>|", "Dir"},       {L"a/b", "a_b"},
        // Never a hidden folder.
        {L"../../etc", "___.._etc"},      {L".private", "_private"}, {L"...", "Dir"},
    };
    for (const Case& c : cases) {
        Data::theDataManager.setSectionName(section, c.name);
        WebAlbumCreator made = creator({}, false);
        made.createAlbum(section, nullptr);
        EXPECT_EQ(made.getOptions().albumFolderName.string(), c.folder) << Utils::toUtf8(c.name);
    }
    EXPECT_EQ(sheets, int(std::size(cases)));
    EXPECT_TRUE(progress.calls.empty()) << "a cancelled sheet does nothing";
    EXPECT_FALSE(fs::exists(albumFolder()));
}

// Titles that would name hidden folders give visible ones, inside the Web
// Albums folder.
TEST_F(WebAlbumCreatorTest, NoFolderOfTheAlbumIsHidden)
{
    Data::theDataManager.setSectionName(section, L"../../etc");
    const int32_t hidden = Data::theDataManager.createSection(L".secret beach", section, INVALID_ID)->getID();
    Data::theDataManager.addImageToSection(hidden, CATEG_USED, image(addPhotos(1).front()), INVALID_ID);
    WebAlbumCreator made = creator();
    made.createAlbum(section, nullptr);
    ASSERT_TRUE(made.wasSuccessful());
    EXPECT_TRUE(fs::is_directory(base / "___.._etc"));
    std::vector<std::string> hiddenEntries;
    for (const auto& entry : fs::recursive_directory_iterator(base)) {
        // (The program's own temporary files, gone once their writer is done, aside.)
        if (entry.path().filename().string().front() == '.' && !Utils::isTemporaryFileName(entry.path()))
            hiddenEntries.push_back(entry.path().string());
    }
    EXPECT_EQ(hiddenEntries, std::vector<std::string>{});
    std::vector<std::string> beside;
    for (const auto& entry : fs::directory_iterator(base.parent_path()))
        beside.push_back(entry.path().filename().string());
    EXPECT_EQ(std::count(beside.begin(), beside.end(), "etc"), 0) << "nothing outside the Web Albums folder";
}

// A standard exception from inside the creation is shown and logged whole.
TEST_F(WebAlbumCreatorTest, AStandardExceptionIsShownAndLoggedWhole)
{
    Logging::Logger::destroyInstance(); // opens again in this test's folder
    const std::string what = "planted failure: Grüße aus C:\\temp, 100% sure";
    StdWebAlbumDirector::setItemHook([&what] { throw std::runtime_error(what); });
    WebAlbumCreator made = creator();
    EXPECT_NO_THROW(made.createAlbum(section, nullptr));
    EXPECT_FALSE(made.wasSuccessful());
    ASSERT_EQ(boxes.dialogs.size(), 1u);
    EXPECT_NE(boxes.dialogs[0].text.find(Utils::fromUtf8(what)), tstring::npos) << Utils::toUtf8(boxes.dialogs[0].text);
    fs::path log;
    Logging::Logger::getInstance().getReportLogPath(0, log);
    const std::string text = readWholeFile(log);
    const std::string logged = "Caught an exception: ";
    const size_t at = text.find(logged);
    ASSERT_NE(at, std::string::npos) << text;
    const size_t start = at + logged.size();
    EXPECT_EQ(text.substr(start, text.find_first_of("\r\n", start) - start), what);
}

TEST_F(WebAlbumCreatorTest, ACreationEndsInTheFinishedWindowAndOpensTheStartPage)
{
    WebAlbumCreator made = creator();
    made.createAlbum(section, nullptr);
    ASSERT_TRUE(made.wasSuccessful());
    EXPECT_TRUE(called(L"caption Creating Web Album"));
    EXPECT_TRUE(called(L"line 0 Examining Existing Files"));
    EXPECT_TRUE(called(L"line 0 Preparing To Create Files"));
    EXPECT_TRUE(called(L"line 0 Creating Files"));
    EXPECT_EQ(progress.lines[0], L"Web Album created successfully.");
    EXPECT_EQ(progress.lines[1], L"");
    EXPECT_TRUE(called(L"wait")) << "the finished state waits to be closed";
    EXPECT_TRUE(opened.empty()) << "the browser is off";
    for (const char* file : {"index.html", "common/style.css", "Beach/index.html", "thumbnails"})
        EXPECT_TRUE(fs::exists(albumFolder() / file)) << file;
    checkAlbumLinks(albumFolder());
    EXPECT_TRUE(boxes.dialogs.empty());

    WebAlbumCreator again = creator([](WebAlbums::WebAlbumOptions& options) { options.openInBrowser = true; });
    again.createAlbum(section, nullptr);
    EXPECT_EQ(opened, std::vector<fs::path>{albumFolder() / "index.html"});
}

TEST_F(WebAlbumCreatorTest, ACancelAfterTheLastFileOpensNothingAndClosesAtOnce)
{
    LocalFtpServer& server = LocalFtpServer::shared(LocalFtpServer::Mode::Plain);
    if (!server.skipReason().empty())
        GTEST_SKIP() << server.skipReason();
    useServer(server.port(), L"/cancelled");
    // The record files are the last thing written, with Cancel off.
    progress.onCall = [this](const std::wstring& call) {
        if (call == L"disable cancel")
            progress.cancelled = true;
    };
    const size_t commands = server.commands().size();
    WebAlbumCreator made = creator([](WebAlbums::WebAlbumOptions& options) {
        options.openInBrowser = true;
        options.uploadToFTP = true;
    });
    made.createAlbum(section, nullptr);
    EXPECT_TRUE(progress.cancelled);
    EXPECT_TRUE(opened.empty());
    EXPECT_EQ(server.commands().size(), commands) << "no upload";
    EXPECT_FALSE(called(L"wait"));
    EXPECT_TRUE(called(L"close"));
    EXPECT_TRUE(fs::is_regular_file(albumFolder() / "index.html"));
}

// A disk that could not store the album, found once its files are written:
// the creation says so and ends there (no browser, no finished window); the
// files and their records stay for the next creation.
TEST_F(WebAlbumCreatorTest, ADiskThatCouldNotStoreTheAlbumEndsTheCreation)
{
    const DiskThatLosesWrites failing(base);
    WebAlbumCreator made = creator([](WebAlbums::WebAlbumOptions& options) { options.openInBrowser = true; });
    made.createAlbum(section, nullptr);
    EXPECT_FALSE(made.wasSuccessful());
    ASSERT_EQ(boxes.dialogs.size(), 1u);
    EXPECT_EQ(boxes.dialogs[0].text, L"The disk could not store all the files written to '" +
                                         Utils::pathToText(albumFolder()) +
                                         L"': it may be full, removed or failing. Check those files before you "
                                         L"rely on them.");
    EXPECT_TRUE(opened.empty());
    EXPECT_FALSE(called(L"wait"));
    EXPECT_TRUE(called(L"close"));
    EXPECT_TRUE(fs::is_regular_file(albumFolder() / "index.html"));
    EXPECT_TRUE(fs::is_regular_file(albumFolder() / "fileslist.dat"));
}

TEST_F(WebAlbumCreatorTest, TheUploadMakesTheServerFolderEqualAndAFailedOneIsRetried)
{
    LocalFtpServer& server = LocalFtpServer::shared(LocalFtpServer::Mode::Plain);
    if (!server.skipReason().empty())
        GTEST_SKIP() << server.skipReason();
    const auto upload = [](WebAlbums::WebAlbumOptions& options) { options.uploadToFTP = true; };

    // A server that is not there: the build is complete, the upload fails.
    useServer(1, L"/site");
    WebAlbumCreator first = creator(upload);
    first.createAlbum(section, nullptr);
    EXPECT_FALSE(first.wasSuccessful());
    EXPECT_FALSE(boxes.dialogs.empty()) << "the connection error was shown";
    EXPECT_FALSE(called(L"wait"));
    EXPECT_TRUE(called(L"close"));
    const auto built = snapshot(albumFolder());
    checkAlbumLinks(albumFolder());

    // Again with the server: nothing is written locally, everything sent.
    boxes.dialogs.clear();
    useServer(server.port(), L"/site");
    const size_t before = server.commands().size();
    WebAlbumCreator second = creator(upload);
    second.createAlbum(section, nullptr);
    ASSERT_TRUE(second.wasSuccessful()) << (boxes.dialogs.empty() ? "" : Utils::toUtf8(boxes.dialogs[0].text));
    auto after = snapshot(albumFolder());
    after.erase("ftp_files.dat");
    EXPECT_EQ(after, built) << "the album folder was complete";
    EXPECT_GT(countCommands(server.commandsSince(before), "STOR"), 0);
    EXPECT_EQ(published(server.root() / "site" / "Summer 2024"), published(albumFolder()));
    EXPECT_TRUE(called(L"caption Uploading Web Album"));
}

TEST_F(WebAlbumCreatorTest, AnUnexpectedExceptionIsShownAndEverythingEnds)
{
    const bool suspendedBefore = Data::theDataManager.areBackgroundTasksSuspended();
    int items = 0;
    StdWebAlbumDirector::setItemHook([&items] {
        if (++items == 2)
            throw Utils::Exceptions::AssertException(L"planted", L"false", __FILE__, __LINE__);
    });
    WebAlbumCreator made = creator();
    EXPECT_NO_THROW(made.createAlbum(section, nullptr));
    EXPECT_FALSE(made.wasSuccessful());
    ASSERT_EQ(boxes.dialogs.size(), 1u);
    EXPECT_EQ(boxes.dialogs[0].text.rfind(L"Unexpected error: ", 0), 0u) << Utils::toUtf8(boxes.dialogs[0].text);
    EXPECT_TRUE(called(L"close"));
    EXPECT_FALSE(called(L"wait"));
    EXPECT_EQ(Utils::UI::ProgressThread::getInstance(), nullptr) << "the window is gone";
    EXPECT_EQ(Data::theDataManager.areBackgroundTasksSuspended(), suspendedBefore) << "the readers run again";

    // The next creation succeeds.
    StdWebAlbumDirector::setItemHook({});
    boxes.dialogs.clear();
    WebAlbumCreator next = creator();
    next.createAlbum(section, nullptr);
    EXPECT_TRUE(next.wasSuccessful());
}

} // namespace
