// "Create Web Album" from the options to the finished window: the folder
// name, the progress window's end, the browser, the upload to a real FTP
// server, a cancel after the last file, a failed upload and an unexpected
// exception inside the planning.
#include "FtpTestSupport.h"
#include "WebAlbumLinkChecker.h"
#include "WebAlbumTestSupport.h"

#include "Data/DataManager.h"
#include "Data/FileContents.h"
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

#include <QRegularExpression>
#include <QUrl>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <fstream>
#include <set>
#include <stdexcept>
#include <thread>

namespace {

using namespace Testing;
using Data::CATEG_USED;
using Data::INVALID_ID;
using Testing::Answers::IGNORE;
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

    // An album of six camera photos in name order, each with a caption that
    // names it; `files` receives the photos' files.
    int32_t cameraAlbum(const tstring& name, std::vector<fs::path>& files, std::vector<int32_t>* ids = nullptr)
    {
        static const char* const cameras[] = {"Canon_40D.jpg",   "Kodak_CX7530.jpg",
                                              "Nikon_D70.jpg",   "Pentax_K10D.jpg",
                                              "Reconyx_HC500_Hyperfire.jpg", "Sony_HDR-HC3.jpg"};
        const int32_t album =
            Data::theDataManager.createSection(name, Data::theDataManager.getRootSectionID(), INVALID_ID)->getID();
        files.clear();
        for (const char* camera : cameras) {
            const fs::path path = disk() / Utils::pathFromText(name) / camera;
            fs::create_directories(path.parent_path());
            fs::copy_file(samples / "photos" / camera, path, fs::copy_options::overwrite_existing);
            files.push_back(path);
            Data::Image record = image(addImage({path}));
            if (ids)
                ids->push_back(record.imageID);
            record.description = L"Caption of " + Utils::pathToText(path.stem());
            Data::theDataManager.updateImageDetails(record);
            Data::theDataManager.addImageToSection(album, CATEG_USED, record, INVALID_ID);
        }
        return album;
    }

    // Every picture of the album shows the photo it is named after, and
    // every image page shows, large and as the thumbnail that links to it,
    // the photo its title names; the names of the pictures seen.
    static std::set<std::string> expectEveryPictureIsItsOwn(const fs::path& folder,
                                                            const std::vector<fs::path>& sources)
    {
        // A photo shown twice in a folder has its second picture named with
        // "-1" after the name.
        const auto photoName = [](const std::string& name) {
            static const QRegularExpression twice(QStringLiteral("-[0-9]+(\\.[^.]*)$"));
            return QString::fromStdString(name).replace(twice, QStringLiteral("\\1")).toStdString();
        };
        const auto sourceNamed = [&sources](const std::string& name) {
            for (const fs::path& source : sources)
                if (source.filename() == name)
                    return source;
            return fs::path();
        };
        std::set<std::string> seen;
        for (const auto& entry : fs::recursive_directory_iterator(folder)) {
            if (entry.path().extension() != ".jpg")
                continue;
            const std::string name = photoName(entry.path().filename().string());
            EXPECT_EQ(sourceShownBy(entry.path(), sources), sourceNamed(name)) << entry.path();
            seen.insert(name);
        }
        const QRegularExpression titleOf(QStringLiteral("<title>([^<]*)</title>"));
        const QRegularExpression largeOf(QStringLiteral("<div class=\"image\"><img src=\"([^\"]*)\""));
        const QRegularExpression thumbnailOf(QStringLiteral("<a href=\"(img[0-9]+\\.html)\"[^>]*><img src=\"([^\"]*)\""));
        const auto read = [](const fs::path& path) { return QString::fromStdString(readWholeFile(path)); };
        const auto titled = [&](const fs::path& page) {
            return sourceNamed(titleOf.match(read(page)).captured(1).toStdString());
        };
        for (const auto& entry : fs::directory_iterator(folder)) {
            const std::string name = entry.path().filename().string();
            if (name.rfind("img", 0) == 0 && entry.path().extension() == ".html") {
                const QString large = largeOf.match(read(entry.path())).captured(1);
                const fs::path picture = folder / QUrl::fromPercentEncoding(large.toUtf8()).toStdString();
                EXPECT_EQ(sourceShownBy(picture, sources), titled(entry.path())) << name;
            } else if (name.rfind("index", 0) == 0) {
                for (auto match = thumbnailOf.globalMatch(read(entry.path())); match.hasNext();) {
                    const auto link = match.next();
                    const fs::path thumbnail = folder / QUrl::fromPercentEncoding(link.captured(2).toUtf8()).toStdString();
                    EXPECT_EQ(sourceShownBy(thumbnail, sources), titled(folder / link.captured(1).toStdString()))
                        << name << ": " << thumbnail;
                }
            }
        }
        return seen;
    }
    // No page names the photo, shows its caption or links to its picture.
    static void expectNoPageShows(const fs::path& folder, const fs::path& photo)
    {
        const std::string stem = photo.stem().string();
        for (const auto& entry : fs::recursive_directory_iterator(folder)) {
            EXPECT_EQ(entry.path().filename().string().find(stem), std::string::npos) << entry.path();
            if (entry.path().extension() == ".html") {
                EXPECT_EQ(readWholeFile(entry.path()).find(stem), std::string::npos) << entry.path();
            }
        }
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


// A photo whose file is gone or unreadable, answered Ignore, is left out of
// the album (pages, thumbnails, image pages, index): no picture ever shows
// another photo than the one it is named after and captioned as, no page
// links to a picture that is not there, and the end of the creation says
// what was left out. Once the files are back, a rebuild shows them in their
// places.
TEST_F(WebAlbumCreatorTest, APhotoThatCannotBeHadIsLeftOutAndNoOtherTakesItsPlace)
{
    struct Case {
        tstring album;
        std::vector<size_t> moved;   // moved away outside the program
        bool noticed;                // the catalogue saw them gone before (they show as missing)
        std::vector<size_t> damaged; // no picture any more
    };
    const Case cases[] = {
        {L"First gone", {0}, true, {}},
        {L"Middle gone", {2}, true, {}},
        {L"Middle gone unnoticed", {2}, false, {}},
        {L"Last gone", {5}, true, {}},
        {L"First middle and last gone", {0, 2, 5}, true, {}},
        {L"Middle unreadable", {}, false, {3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Utils::toUtf8(c.album));
        std::vector<fs::path> files;
        std::vector<int32_t> ids;
        const int32_t album = cameraAlbum(c.album, files, &ids);
        const fs::path folder = base / Utils::pathFromText(c.album);
        const fs::path aside = dir / "aside" / Utils::pathFromText(c.album);
        fs::create_directories(aside);
        std::vector<size_t> lost = c.moved;
        lost.insert(lost.end(), c.damaged.begin(), c.damaged.end());
        std::sort(lost.begin(), lost.end());
        // A sub-album of the first lost photo alone, which is its title photo.
        const int32_t more = Data::theDataManager.createSection(L"More", album, INVALID_ID)->getID();
        Data::theDataManager.addImageToSection(more, CATEG_USED, image(ids[lost.front()]), INVALID_ID);
        Data::theDataManager.setSectionTitleImage(more, ids[lost.front()], false);
        for (size_t i : c.moved) {
            fs::rename(files[i], aside / files[i].filename());
            if (c.noticed)
                Data::theDataManager.refreshImage(ids[i]);
        }
        for (size_t i : c.damaged) {
            fs::copy_file(files[i], aside / files[i].filename());
            std::ofstream(files[i], std::ios::binary | std::ios::trunc) << "not a photo any more";
        }
        std::vector<fs::path> shown;
        std::vector<tstring> leftOut;
        for (size_t i = 0; i < files.size(); ++i) {
            if (std::find(lost.begin(), lost.end(), i) == lost.end())
                shown.push_back(files[i]);
            else
                leftOut.push_back(Utils::pathToText(files[i].filename()));
        }

        boxes.dialogs.clear();
        boxes.answers.assign(lost.size(), IGNORE);
        WebAlbumCreator made = creator();
        made.createAlbum(album, nullptr);
        ASSERT_TRUE(made.wasSuccessful());
        ASSERT_EQ(boxes.dialogs.size(), lost.size()) << "each photo is asked about once";
        for (const auto& dialog : boxes.dialogs)
            EXPECT_EQ(dialog.text.rfind(L"Bad or missing file: ", 0), 0u) << Utils::toUtf8(dialog.text);
        EXPECT_EQ(made.getLeftOutNames(), leftOut);
        EXPECT_EQ(progress.lines[0], L"Web Album created, but not every photo is in it.");
        EXPECT_EQ(progress.lines[1], WebAlbumCreator::leftOutText(leftOut));
        EXPECT_NE(progress.lines[1].find(leftOut.front()), tstring::npos);

        checkAlbumLinks(folder);
        std::set<std::string> expected;
        for (const fs::path& photo : shown)
            expected.insert(photo.filename().string());
        EXPECT_EQ(expectEveryPictureIsItsOwn(folder, files), expected);
        for (const fs::path& photo : shown)
            for (const fs::path& picture : {folder / photo.filename(), folder / "thumbnails" / photo.filename()})
                EXPECT_TRUE(fs::is_regular_file(picture)) << picture;
        for (size_t i : lost)
            expectNoPageShows(folder, files[i]);
        const std::string index = readWholeFile(folder / "index.html");
        EXPECT_NE(index.find("<td class=\"AlbumLinkImage\"><a href=\"More/index.html\"><img src=\"common/blank.gif\""),
                  std::string::npos)
            << "the sub-album's title photo is left out too";

        // Built again with the photos still gone: they are asked about
        // again, and nothing of the album is touched.
        const auto built = snapshot(folder);
        boxes.dialogs.clear();
        boxes.answers.assign(lost.size(), IGNORE);
        WebAlbumCreator still = creator();
        still.createAlbum(album, nullptr);
        ASSERT_TRUE(still.wasSuccessful());
        EXPECT_EQ(boxes.dialogs.size(), lost.size());
        EXPECT_EQ(still.getLeftOutNames(), leftOut);
        EXPECT_EQ(snapshot(folder), built) << "a rebuild with the photos still gone touches nothing";

        // The files are back, and the catalogue found them again (as Find
        // Missing Files or a look at their folder does): the rebuild shows
        // every photo in its place.
        for (size_t i : lost) {
            fs::rename(aside / files[i].filename(), files[i]);
            Data::FileContents contents;
            Data::theDataManager.attachFileToImage(files[i], INVALID_ID, contents, false, true);
        }
        boxes.dialogs.clear();
        WebAlbumCreator again = creator();
        again.createAlbum(album, nullptr);
        ASSERT_TRUE(again.wasSuccessful()) << (boxes.dialogs.empty() ? "" : Utils::toUtf8(boxes.dialogs[0].text));
        EXPECT_TRUE(boxes.dialogs.empty());
        EXPECT_TRUE(again.getLeftOutNames().empty());
        EXPECT_EQ(progress.lines[1], L"");
        checkAlbumLinks(folder);
        std::set<std::string> all;
        for (const fs::path& photo : files)
            all.insert(photo.filename().string());
        EXPECT_EQ(expectEveryPictureIsItsOwn(folder, files), all);
    }
    EXPECT_EQ(WebAlbumCreator::leftOutText({L"Nikon_D70.jpg"}),
              L"1 photo could not be found or read and was left out of the album: Nikon_D70.jpg");
    EXPECT_EQ(WebAlbumCreator::leftOutText({L"a.jpg", L"b.jpg", L"c.jpg", L"d.jpg"}),
              L"4 photos could not be found or read and were left out of the album: a.jpg, b.jpg, c.jpg, ...");
}

// The upload publishes what the album folder holds: after a photo was left
// out, the server's pictures are each their own photo, and the rebuild once
// the photo is back sends it.
TEST_F(WebAlbumCreatorTest, TheUploadPublishesTheAlbumWithoutTheLeftOutPhoto)
{
    LocalFtpServer& server = LocalFtpServer::shared(LocalFtpServer::Mode::Plain);
    if (!server.skipReason().empty())
        GTEST_SKIP() << server.skipReason();
    useServer(server.port(), L"/published");
    std::vector<fs::path> files;
    std::vector<int32_t> ids;
    const int32_t album = cameraAlbum(L"Cameras", files, &ids);
    const fs::path folder = base / "Cameras";
    const fs::path onServer = server.root() / "published" / "Cameras";
    const fs::path aside = dir / "Nikon_D70.jpg";
    fs::rename(files[2], aside);
    Data::theDataManager.refreshImage(ids[2]);
    const auto upload = [](WebAlbums::WebAlbumOptions& options) { options.uploadToFTP = true; };

    boxes.answers = {IGNORE};
    WebAlbumCreator made = creator(upload);
    made.createAlbum(album, nullptr);
    ASSERT_TRUE(made.wasSuccessful());
    EXPECT_EQ(published(onServer), published(folder));
    EXPECT_EQ(expectEveryPictureIsItsOwn(onServer, files).count("Nikon_D70.jpg"), 0u);
    EXPECT_EQ(expectEveryPictureIsItsOwn(onServer, files).size(), 5u);

    // The upload tells a changed file by its size and the second of its
    // time: the pages that change without changing size must be written in
    // a later second than the first upload saw.
    for (const std::time_t uploaded = std::time(nullptr); std::time(nullptr) == uploaded;)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    fs::rename(aside, files[2]);
    Data::FileContents contents;
    Data::theDataManager.attachFileToImage(files[2], INVALID_ID, contents, false, true);
    WebAlbumCreator again = creator(upload);
    again.createAlbum(album, nullptr);
    ASSERT_TRUE(again.wasSuccessful());
    EXPECT_EQ(published(onServer), published(folder));
    EXPECT_EQ(expectEveryPictureIsItsOwn(onServer, files).size(), 6u);
    checkAlbumLinks(onServer);
}

} // namespace
