/*
 * Runs the uploader against a real local FTP server and compares the album on disk with what
 * arrives in the server's folder. Each test starts from the same seven-file album and a folder of
 * its own on the shared server; upload() rebuilds the local tree, runs one upload and returns the
 * commands it caused. The records left in ftp_files.dat link one upload to the next, so many tests
 * upload once, change one side and upload again. The later tests follow the password from memory,
 * prompt or keyring to the login. Settings and the held password outlive a single upload, so they
 * must be set before upload() is called.
 */
#include "WebAlbums/FTPUploader.h"

#include "FtpTestSupport.h"
#include "Support/FakeDesktop.h"
#include "Support/FakeMessageBoxes.h"
#include "Support/KeyringSession.h"
#include "Support/LocalFtpServer.h"
#include "Support/TempDir.h"
#include "Utils/ErrorHandler.h"
#include "Utils/Exceptions.h"
#include "Utils/Logging.h"
#include "Utils/StringTable.h"
#include "WebAlbums/FTPPasswords.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <set>
#include <thread>

namespace {

using Testing::LocalFtpServer;
using Utils::Exceptions::ActivityException;

const std::string PASSWORD = LocalFtpServer::PASSWORD;

// Turns each entry into one string, a folder into "images/" and a file into "style.css=body {}".
// Comparing two sets thus compares names, contents and empty folders at once.
std::set<std::string> filesBelow(const std::filesystem::path& folder)
{
    std::set<std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        const auto rel = std::filesystem::relative(entry.path(), folder).string();
        files.insert(entry.is_directory() ? rel + "/" : rel + "=" + Testing::readAll(entry.path()));
    }
    return files;
}

std::set<std::string> albumFiles(const std::filesystem::path& folder)
{
    auto files = filesBelow(folder);
    // Entries start with their path, so the prefix finds the records at the top of the folder
    // only. erase() returns the next iterator, which keeps the loop valid after a removal.
    for (auto it = files.begin(); it != files.end();)
        it = it->rfind("ftp_files.dat", 0) == 0 ? files.erase(it) : std::next(it);
    return files;
}

// The names of the files the records hold, read by a reader of the test's
// own: version, server, port, user, base, then depth-first records.
std::set<std::string> recordedFiles(const std::filesystem::path& records)
{
    const std::string bytes = Testing::readAll(records);
    size_t pos = 0;
    auto take = [&](size_t n) {
        const std::string part = bytes.substr(pos, n);
        pos += n;
        return part;
    };
    auto u16 = [&] {
        uint16_t v;
        // Copying the bytes avoids an unaligned read; the value is taken in the byte order of the
        // machine. The temporary string lives until the end of the statement.
        std::memcpy(&v, take(2).data(), 2);
        return v;
    };
    auto u32 = [&] {
        uint32_t v;
        std::memcpy(&v, take(4).data(), 4);
        return v;
    };
    // A text is a 16-bit length followed by that many bytes, with no terminator.
    auto text = [&] { return take(u16()); };
    EXPECT_EQ(u32(), 2u);
    // These four reads only move pos past the header, so their order and types must match it; one
    // wrong step would shift every record after it.
    text();
    u16();
    text();
    text();
    std::set<std::string> files;
    std::vector<std::string> path;
    while (pos < bytes.size()) {
        const uint16_t depth = u16();
        const bool isDir = u32() != 0;
        const std::string name = text();
        // Depth 1 is the album folder itself. Cutting the path to depth - 1 leaves the parents of
        // this record: after "images/photo 2.jpg" at depth 3 the path is {Summer Album, images}; a
        // folder "thumbs" at depth 2 cuts it to {Summer Album} and is then appended.
        path.resize(depth - 1);
        if (isDir) {
            path.push_back(name);
            continue;
        }
        // A file's record has 16 more bytes after the name, a folder's has none, which is why
        // folders leave the loop body earlier.
        take(16);
        std::string full;
        // Starts at 1 to leave out the album folder's name, so the result reads "images/photo
        // 1.jpg".
        for (size_t i = 1; i < path.size(); ++i)
            full += path[i] + "/";
        files.insert(full + name);
    }
    return files;
}

// The server is shared by the tests of a process, while the local album, the message boxes and the
// prompt are new for each test. What a test leaves in the server's root or in the settings can
// therefore be met by the next one.
class FtpUploaderTest : public testing::Test {
protected:
    void SetUp() override
    {
        // No desktop keyring here: the keyring tests bring their own.
        setenv("DBUS_SESSION_BUS_ADDRESS", Testing::KeyringSession::missingBusAddress().c_str(), 1);
        // Held passwords belong to the process, not to the fixture, so one from an earlier test
        // would otherwise answer for this one.
        FTP::FTPPasswords::forgetHeld();
        ErrorHandler::resetIgnoreAll();
        _server = &LocalFtpServer::shared(LocalFtpServer::Mode::Plain);
        // A skip in SetUp() keeps the test body from running, so the tests can use _server without
        // checking it.
        if (!_server->skipReason().empty())
            GTEST_SKIP() << _server->skipReason();
        static int counter = 0;
        // Gives each test its own folder, "up1", "up2" and so on, as the files of earlier tests
        // stay on the shared server.
        _top = "up" + std::to_string(++counter);
        std::filesystem::create_directories(_server->root() / _top);
        _album = _local.path() / "Summer Album";
        _local.writeFile("Summer Album/index.html", "<html>index</html>");
        _local.writeFile("Summer Album/style.css", "body {}");
        // The two photos differ in size and content, so a mix-up between them shows in the
        // comparison. The counts of STOR in the tests start from the seven files written here.
        _local.writeFile("Summer Album/images/photo 1.jpg", std::string(25000, 'a'));
        _local.writeFile("Summer Album/images/photo 2.jpg", std::string(12000, 'b'));
        _local.writeFile("Summer Album/thumbs/photo 1.jpg", "t1");
        _local.writeFile("Summer Album/thumbs/photo 2.jpg", "t2");
        _local.writeFile("Summer Album/pages/page1.html", "p1");
        // Only the folder above "photos" exists so far; the first upload has to create the rest.
        useBase(L"/" + Utils::fromUtf8(_top) + L"/photos");
    }

    // Points the settings at a server and base, then holds the password for exactly that login.
    // The order matters: load() reads back what was just written, so server, port and user of the
    // held password agree with what the upload will look up.
    void useBase(const std::wstring& base, LocalFtpServer* server = nullptr)
    {
        Testing::writeFtpSettings(server ? *server : *_server, base);
        FTP::FTPSettings settings;
        settings.load();
        settings.password = Utils::fromUtf8(PASSWORD);
        FTP::FTPPasswords::holdForThisRun(settings);
    }

    // Fits the base set in SetUp() only; tests that choose another base build their own path.
    std::filesystem::path remoteAlbum() const { return _server->root() / _top / "photos" / "Summer Album"; }

    // Whether a session began after the first `from` commands: it logs in
    // with USER, or asks for AUTH first. The QUIT of the session before may
    // still reach the server's list after `from` was taken.
    bool connectedSince(size_t from) const
    {
        const auto since = _server->commandsSince(from);
        return std::any_of(since.begin(), since.end(), [](const std::string& command) {
            return command.rfind("USER", 0) == 0 || command.rfind("AUTH", 0) == 0;
        });
    }

    // Uploads the album as it is on disk now; the commands the server got.
    std::vector<std::string> upload(Testing::ScriptedProgress* progress = nullptr)
    {
        Testing::ScriptedProgress own;
        // The server's list goes on growing over all sessions, so the count taken here marks where
        // this upload begins. If the upload throws, no list is returned; tests that expect this
        // take their own count beforehand.
        const size_t before = _server->commands().size();
        // The tree is read from disk anew on each call, and _prompt is handed over here, so
        // changes to either must be made before upload().
        FTPUploader uploader(Testing::localTreeOf(_album), progress ? progress : &own, _prompt);
        uploader.upload();
        return _server->commandsSince(before);
    }

    // Not owned: it points to the shared server, which outlives the fixture.
    LocalFtpServer* _server = nullptr;
    std::string _top;
    Testing::TempDir _local;
    std::filesystem::path _album;
    Testing::FakeMessageBoxes _boxes;
    // Empty unless a test sets it, so an upload that finds no password then has nobody to ask.
    FTPUploader::PasswordPrompt _prompt;
};

TEST_F(FtpUploaderTest, AFirstUploadSendsEverythingAndAnUnchangedOneNothing)
{
    const auto first = upload();
    EXPECT_EQ(albumFiles(remoteAlbum()), albumFiles(_album));
    // Two files at the top, two in images, two in thumbs and one in pages.
    EXPECT_EQ(Testing::countCommands(first, "STOR"), 7);
    EXPECT_EQ(recordedFiles(_album / "ftp_files.dat"),
              (std::set<std::string>{"index.html", "style.css", "images/photo 1.jpg", "images/photo 2.jpg",
                                     "thumbs/photo 1.jpg", "thumbs/photo 2.jpg", "pages/page1.html"}));
    const auto second = upload();
    // LIST is among them: when the records match the album, the folders are not even looked at on
    // the server.
    for (const char* verb : {"STOR", "MKD", "LIST", "DELE", "RMD"})
        EXPECT_EQ(Testing::countCommands(second, verb), 0) << verb;
}

TEST_F(FtpUploaderTest, OnlyChangesAreSentAndOnlyWhatTheAlbumLostIsDeleted)
{
    upload();
    // Someone else's file in the album's folder on the server.
    std::ofstream(remoteAlbum() / "images" / "not ours.txt") << "keep me";
    _local.writeFile("Summer Album/images/photo 1.jpg", std::string(26000, 'c'));
    std::filesystem::remove(_album / "images" / "photo 2.jpg");
    std::filesystem::remove_all(_album / "pages");
    _local.writeFile("Summer Album/images/photo 3.jpg", "new");
    const auto commands = upload();
    // photo 1, whose size went from 25000 to 26000, and the new photo 3.
    EXPECT_EQ(Testing::countCommands(commands, "STOR"), 2);
    EXPECT_EQ(Testing::countCommands(commands, "DELE"), 2); // photo 2 and page1
    EXPECT_EQ(Testing::countCommands(commands, "RMD"), 1);  // pages
    auto expected = albumFiles(_album);
    // Written in the form of filesBelow(), so the foreign file must survive with its content, not
    // just its name.
    expected.insert("images/not ours.txt=keep me");
    EXPECT_EQ(albumFiles(remoteAlbum()), expected);
}

TEST_F(FtpUploaderTest, ServerChangesAreSeenInVisitedFoldersOnly)
{
    upload();
    std::filesystem::remove(remoteAlbum() / "images" / "photo 2.jpg");
    std::ofstream(remoteAlbum() / "images" / "photo 1.jpg") << "cut";
    std::filesystem::remove(remoteAlbum() / "thumbs" / "photo 1.jpg");
    // A local change in images/ makes the upload visit it.
    _local.writeFile("Summer Album/images/photo 4.jpg", "four");
    const auto commands = upload();
    // The new photo 4, photo 2 that is gone from the server, and photo 1, which has 3 bytes there
    // instead of 25000. The last two are unchanged locally and are noticed only because images is
    // visited.
    EXPECT_EQ(Testing::countCommands(commands, "STOR"), 3);
    EXPECT_EQ(Testing::readAll(remoteAlbum() / "images" / "photo 1.jpg"), std::string(25000, 'a'));
    EXPECT_TRUE(std::filesystem::exists(remoteAlbum() / "images" / "photo 2.jpg"));
    EXPECT_FALSE(std::filesystem::exists(remoteAlbum() / "thumbs" / "photo 1.jpg")) << "thumbs/ was not visited";
}

TEST_F(FtpUploaderTest, AnotherServerUserPortOrBaseMeansAFullUploadAndNothingDeleted)
{
    upload();
    const auto oldAlbum = albumFiles(remoteAlbum());
    std::filesystem::remove(_album / "style.css");
    // Records of another base are no records: everything goes to the new
    // place, the old one stays as it was.
    useBase(L"/" + Utils::fromUtf8(_top) + L"/elsewhere");
    const auto commands = upload();
    // Seven files less style.css. The old records still name style.css, but they belong to the
    // other base, so they lead to no DELE.
    EXPECT_EQ(Testing::countCommands(commands, "STOR"), 6);
    EXPECT_EQ(Testing::countCommands(commands, "DELE"), 0);
    EXPECT_EQ(albumFiles(remoteAlbum()), oldAlbum);
    EXPECT_EQ(albumFiles(_server->root() / _top / "elsewhere" / "Summer Album"), albumFiles(_album));
    // Another user name: the same.
    Preferences(L"/FTP").put(L"Username", L"someone else");
    // The password was held for the former user name and _prompt is empty, so the upload ends in
    // an exception.
    EXPECT_THROW(upload(), ActivityException) << "the prompt was declined";
}

TEST_F(FtpUploaderTest, BaseDirectoriesAbsoluteRelativeOrEmpty)
{
    struct Case {
        std::wstring base;
        std::filesystem::path where;
    };
    const std::wstring top = Utils::fromUtf8(_top);
    // A base without a leading slash is taken from the login folder, here the server's root. The
    // last two cases name the same folder with and without a trailing slash.
    const Case cases[] = {
        {L"/" + top + L"/abs", _server->root() / _top / "abs" / "Summer Album"},
        {top + L"/rel", _server->root() / _top / "rel" / "Summer Album"},
        {top + L"/rel/", _server->root() / _top / "rel" / "Summer Album"},
    };
    for (const auto& c : cases) {
        useBase(c.base);
        // Without records each round is a full upload, whatever the round before it left behind.
        std::filesystem::remove(_album / "ftp_files.dat");
        upload();
        EXPECT_EQ(albumFiles(c.where), albumFiles(_album)) << Utils::toUtf8(c.base);
    }
    // Empty: the login folder itself.
    std::filesystem::rename(_album, _local.path() / ("Album " + _top));
    // The name of the folder on the server comes from the local folder, so _album has to follow
    // the rename.
    _album = _local.path() / ("Album " + _top);
    useBase(L"");
    upload();
    EXPECT_EQ(albumFiles(_server->root() / ("Album " + _top)), albumFiles(_album));
    // Nothing else clears the shared root, and the album lies outside this test's own folder.
    std::filesystem::remove_all(_server->root() / ("Album " + _top));
}

TEST_F(FtpUploaderTest, DeleteFirstEmptiesTheAlbumFolderButNeverFollowsALink)
{
    upload();
    // Another album beside it, and a link into it from ours.
    const auto other = _server->root() / _top / "photos" / "Other Album";
    std::filesystem::create_directories(other / "images");
    std::ofstream(other / "images" / "precious.jpg") << "precious";
    std::ofstream(other / "index.html") << "other index";
    // Taken before the upload under test, so any file changed, added or deleted in the other album
    // shows as a difference.
    const auto otherBefore = filesBelow(other);
    std::filesystem::create_directory_symlink("../Other Album", remoteAlbum() / "images" / "sneaky");
    std::filesystem::create_directory_symlink("../../Other Album/index.html", remoteAlbum() / "sneaky.html");
    std::ofstream(remoteAlbum() / "stray.txt") << "not ours, but inside our folder";
    // The first upload ran without this setting, so the records now match the album; whatever the
    // second one sends is sent because the folder was emptied.
    Preferences(L"/FTP").putBoolean(L"Delete Base Directory", true);
    const auto commands = upload();
    EXPECT_EQ(filesBelow(other), otherBefore);
    EXPECT_FALSE(std::filesystem::is_symlink(remoteAlbum() / "images" / "sneaky"));
    EXPECT_FALSE(std::filesystem::is_symlink(remoteAlbum() / "sneaky.html"));
    EXPECT_FALSE(std::filesystem::exists(remoteAlbum() / "stray.txt"));
    EXPECT_EQ(albumFiles(remoteAlbum()), albumFiles(_album));
    EXPECT_EQ(Testing::countCommands(commands, "STOR"), 7);
    // The default passed is true, so a missing key fails as well: the upload must have stored
    // false. The setting thus works for one upload and does not empty the folder again the next
    // time.
    EXPECT_FALSE(Preferences(L"/FTP").getBoolean(L"Delete Base Directory", true));
}

// A folder the album lost is deleted on the server by what the records
// say it held; someone may have put a link to another album in its place,
// or in the place of a folder inside it. The link is never entered: the
// other album keeps every file, even those named as the records name ours.
TEST_F(FtpUploaderTest, TheIncrementalDeleteNeverEntersALink)
{
    const struct {
        const char* what;
        std::string linked; // below the album's folder on the server
        std::string target; // relative to the link
    } cases[] = {
        {"the lost folder itself", "pages", "../Other Album"},
        {"a folder inside the lost one", "pages/deep", "../../Other Album"},
    };
    const auto other = _server->root() / _top / "photos" / "Other Album";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The round before deleted pages on both sides, so it is made again and uploaded before
        // the link is put in its place.
        _local.writeFile("Summer Album/pages/page1.html", "p1");
        _local.writeFile("Summer Album/pages/deep/deep.html", "deep");
        upload();
        ASSERT_TRUE(std::filesystem::exists(remoteAlbum() / "pages" / "deep" / "deep.html"));
        // Another album holding files of the names our records hold.
        std::filesystem::remove_all(other);
        // The names are chosen so that a delete through either link would hit something. With
        // pages linked, the recorded "pages/page1.html" and "pages/deep/deep.html" lead to
        // page1.html and deep/deep.html here; with pages/deep linked, the latter leads to
        // deep.html.
        std::filesystem::create_directories(other / "deep");
        std::ofstream(other / "page1.html") << "the other album's page";
        std::ofstream(other / "deep.html") << "the other album's deep page";
        std::ofstream(other / "deep" / "deep.html") << "deeper";
        const auto otherBefore = filesBelow(other);
        // A link can't be created where an entry exists, so the real folder goes first.
        std::filesystem::remove_all(remoteAlbum() / c.linked);
        std::filesystem::create_directory_symlink(c.target, remoteAlbum() / c.linked);

        std::filesystem::remove_all(_album / "pages");
        // assign() also drops answers the previous round did not use.
        _boxes.answers.assign(8, 194); // Ignore whatever cannot be deleted
        upload();
        EXPECT_EQ(filesBelow(other), otherBefore);
        // remove_all() does not follow links: if pages or something in it is still a link, only
        // the link goes and the other album stays.
        std::filesystem::remove_all(remoteAlbum() / "pages");
    }
}

// A link on the server in the place of one of the album's folders or files
// is never written through: the other album it leads to keeps its files,
// and the album's own go in its place.
TEST_F(FtpUploaderTest, AnUploadNeverWritesThroughALink)
{
    const struct {
        const char* what;
        std::string linked;  // below the album's folder on the server
        std::string target;  // relative to the link
        std::string changed; // the local file changed, below the album
    } cases[] = {
        {"a folder", "pages", "../Other Album", "pages/page1.html"},
        {"a file", "index.html", "../Other Album/page1.html", "index.html"},
    };
    const auto other = _server->root() / _top / "photos" / "Other Album";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Brings the server and the records level with the album, so that in the second upload the
        // changed file is the one local difference.
        upload();
        std::filesystem::remove_all(other);
        std::filesystem::create_directories(other);
        std::ofstream(other / "page1.html") << "the other album's page";
        const auto otherBefore = filesBelow(other);
        std::filesystem::remove_all(remoteAlbum() / c.linked);
        // One call serves both cases, as POSIX has no separate kind of link for folders.
        std::filesystem::create_symlink(c.target, remoteAlbum() / c.linked);
        // A new size: a change within the same second is seen by its size.
        _local.writeFile("Summer Album/" + c.changed, std::string("a longer text than before, for ") + c.what);
        upload();
        EXPECT_EQ(filesBelow(other), otherBefore);
        EXPECT_FALSE(std::filesystem::is_symlink(remoteAlbum() / c.linked));
        // pages holds page1.html alone, so sending the changed file is enough to make the replaced
        // folder complete again.
        EXPECT_EQ(albumFiles(remoteAlbum()), albumFiles(_album));
        // The link is replaced without a question to the user.
        EXPECT_TRUE(_boxes.dialogs.empty());
    }
}

TEST_F(FtpUploaderTest, ALinkTheServerKeepsEndsTheUploadWithNothingWrittenThroughIt)
{
    upload();
    const auto other = _server->root() / _top / "photos" / "Other Album";
    std::filesystem::create_directories(other);
    std::ofstream(other / "page1.html") << "the other album's page";
    const auto otherBefore = filesBelow(other);
    std::filesystem::remove_all(remoteAlbum() / "pages");
    std::filesystem::create_symlink("../Other Album", remoteAlbum() / "pages");
    // The local change makes the upload visit pages, where it meets the link.
    _local.writeFile("Summer Album/pages/page1.html", "a longer page than before");
    const auto refuse = _server->root() / ".refuse-delete";
    // Creates an empty marker file in the server's root, which makes the server refuse to delete.
    // The braces are needed: with parentheses this would declare a variable named refuse.
    std::ofstream{refuse};
    // An EXPECT, not an ASSERT: the marker must be removed even if this fails, or the shared
    // server would go on refusing deletes in later tests.
    EXPECT_ANY_THROW(upload());
    std::filesystem::remove(refuse);
    EXPECT_EQ(filesBelow(other), otherBefore);
    EXPECT_TRUE(std::filesystem::is_symlink(remoteAlbum() / "pages"));
}

TEST_F(FtpUploaderTest, DamagedRecordsMeanAFullUploadWithNothingDeleted)
{
    upload();
    const std::string good = Testing::readAll(_album / "ftp_files.dat");
    std::ofstream(remoteAlbum() / "keep.txt") << "keep";
    std::filesystem::remove(_album / "style.css");
    // Version 1; cut; a file at the top; a name holding "/"; junk after.
    std::string version1 = good;
    // The version is a 32-bit number with its low byte first, so this turns 2 into 1 and leaves
    // the rest intact.
    version1[0] = 1;
    // The album folder's record has 8 bytes before its name: 2 for the depth, 4 for the folder
    // flag and 2 for the length. Stepping back over them keeps the header alone.
    std::string fileAtTop = good.substr(0, good.find("Summer Album") - 8);
    // Depth 1, flag 0 for a file, length 2, the name "xy" and the 16 bytes of a file. The length
    // of 10 is given because the literal holds zero bytes, at the first of which it would
    // otherwise end.
    fileAtTop += std::string("\x01\x00\x00\x00\x00\x00\x02\x00xy", 10) + std::string(16, '\0');
    std::string slashName = good;
    // Both names have 10 characters, so the recorded length stays right and the slash is the only
    // thing wrong.
    slashName.replace(slashName.find("index.html"), 10, "inde/.html");
    for (const std::string& bad : {version1, good.substr(0, good.size() - 5), fileAtTop, slashName, good + "junk"}) {
        // Each upload writes good records again, so every round has to damage them anew.
        std::ofstream(_album / "ftp_files.dat", std::ios::binary | std::ios::trunc) << bad;
        const auto commands = upload();
        EXPECT_EQ(Testing::countCommands(commands, "DELE"), 0);
        // Seven files less the style.css removed above; nothing is skipped as unchanged although
        // the server already has it.
        EXPECT_EQ(Testing::countCommands(commands, "STOR"), 6);
        EXPECT_TRUE(std::filesystem::exists(remoteAlbum() / "keep.txt"));
        EXPECT_TRUE(std::filesystem::exists(remoteAlbum() / "style.css")) << "not recorded, so not deleted";
    }
}

TEST_F(FtpUploaderTest, ACancelInTheMiddleRecordsExactlyWhatWasSent)
{
    // A server of its own, slowed down so that the cancel falls within a transfer; the shared one
    // keeps its speed.
    LocalFtpServer slow(LocalFtpServer::Mode::Throttled, 32 * 1024);
    if (!slow.skipReason().empty())
        GTEST_SKIP() << slow.skipReason();
    std::filesystem::remove_all(_album / "pages");
    // 2 MiB, so that the transfer is still going on when the cancel is noticed.
    _local.writeFile("Summer Album/images/photo 2.jpg", std::string(2 << 20, 'b'));
    useBase(L"/photos", &slow);
    Testing::ScriptedProgress progress;
    progress.cancelWhen = [](const Testing::ScriptedProgress& p) { return p.line1 == L"photo 2.jpg"; };
    {
        FTPUploader uploader(Testing::localTreeOf(_album), &progress, {});
        const auto start = std::chrono::steady_clock::now();
        EXPECT_THROW(uploader.upload(), ActivityException);
        // The bound shows that the cancel breaks into the transfer instead of waiting for the file
        // to end.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    }
    // photo 2 is missing because only part of it was sent; recording it would make a later upload
    // take it for done. The thumbs had not been reached.
    EXPECT_EQ(recordedFiles(_album / "ftp_files.dat"),
              (std::set<std::string>{"index.html", "style.css", "images/photo 1.jpg"}));
}

TEST_F(FtpUploaderTest, ADeadServerGivesAClearErrorInBoundedTime)
{
    Testing::SilentServer silent;
    Preferences(L"/FTP").putInt(L"Port", silent.port());
    FTP::FTPSettings settings;
    settings.load();
    settings.password = L"x";
    // A held password belongs to a login that includes the port, so it is held again after the
    // port has changed. Otherwise the upload would end for lack of a password and never try to
    // connect.
    FTP::FTPPasswords::holdForThisRun(settings);
    Testing::ScriptedProgress progress;
    FTPUploader uploader(Testing::localTreeOf(_album), &progress, {});
    FTP::ConnectionTimeouts waits;
    waits.connectMs = 1000;
    waits.replySeconds = 1;
    // Has to come before upload(). With waits of one second each, the limit of five seconds below
    // leaves room for a slow machine.
    uploader.setConnectionTimeouts(waits);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_THROW(uploader.upload(), ActivityException);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    // An ASSERT, because the next check reads the first dialog and must not run on an empty list.
    ASSERT_EQ(_boxes.dialogs.size(), 1u);
    // rfind() from position 0 tests for a prefix; the cause that follows the line break is left
    // open.
    EXPECT_EQ(_boxes.dialogs[0].text.rfind(L"Can't connect to the server. Check the FTP Settings.\n", 0), 0u)
        << Utils::toUtf8(_boxes.dialogs[0].text);
}

TEST_F(FtpUploaderTest, ThePasswordIsAskedForWhenNoneIsHeldAndNeverWrittenAnywhere)
{
    // SetUp() has held a password, which would keep the prompt from being used.
    FTP::FTPPasswords::forgetHeld();
    int asked = 0;
    _prompt = [&](const tstring& server, const tstring& user, tstring& password) {
        ++asked;
        EXPECT_EQ(server, L"127.0.0.1");
        EXPECT_EQ(user, Utils::fromUtf8(LocalFtpServer::USER));
        password = Utils::fromUtf8(PASSWORD);
        return true;
    };
    // The first upload asks and holds the answer; the second finds it and does not ask.
    upload();
    upload();
    EXPECT_EQ(asked, 1) << "held for the rest of the run";
    EXPECT_EQ(albumFiles(remoteAlbum()), albumFiles(_album));
    for (const char* variable : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
        EXPECT_TRUE(Testing::filesHolding(std::getenv(variable), PASSWORD).empty()) << variable;
    EXPECT_TRUE(Testing::filesHolding(_album, PASSWORD).empty());
    // Declining the prompt ends the upload before it connects.
    FTP::FTPPasswords::forgetHeld();
    _prompt = [](const tstring&, const tstring&, tstring&) { return false; };
    // upload() is about to throw and will return no commands, so the mark is taken here.
    const size_t before = _server->commands().size();
    EXPECT_THROW(upload(), ActivityException);
    EXPECT_FALSE(connectedSince(before));
    EXPECT_TRUE(_boxes.dialogs.empty());
}

// Without a keyring nothing survives a restart, so the password box of FTP
// Settings is empty. OK after changing the login (what the dialog does:
// nothing typed) must not keep that empty box as the password: the upload
// asks before it connects, and no login is ever tried without a password.
TEST_F(FtpUploaderTest, AChangedLoginWithNothingTypedAsksBeforeItConnects)
{
    FTP::FTPSettings real;
    real.load();
    const struct {
        const char* what;
        std::function<void(FTP::FTPSettings&)> earlier;
    } changes[] = {
        {"the port", [](FTP::FTPSettings& s) { s.port = 2121; }},
        {"the server", [](FTP::FTPSettings& s) { s.server = L"ftp.example.org"; }},
        {"the user", [](FTP::FTPSettings& s) { s.userName = L"somebody"; }},
    };
    for (const auto& c : changes) {
        SCOPED_TRACE(c.what);
        FTP::FTPPasswords::forgetHeld(); // the program started again
        // The former login differs from the real one in one field per round, and each of them
        // alone must be enough to need a new password.
        FTP::FTPSettings before = real;
        c.earlier(before);
        // Puts the former login into the preferences. The upload below reaches the real server
        // only because saveSettings() replaces it with the new one.
        before.save();
        FTP::FTPSettings after = real;
        after.password.clear();
        // False means that the keyring holds no password for the new login. The lookup after it
        // checks that the empty text was not held in memory either.
        EXPECT_FALSE(FTP::FTPPasswords::saveSettings(before, after, false));
        EXPECT_EQ(FTP::FTPPasswords::lookup(after).source, FTP::FTPPasswords::Source::Missing);

        const size_t start = _server->commands().size();
        int asked = 0;
        _prompt = [&](const tstring&, const tstring&, tstring& password) {
            ++asked;
            // Checked inside the prompt, since afterwards the login of this upload is in the list
            // anyway.
            EXPECT_FALSE(connectedSince(start)) << "the prompt comes before the connection";
            password = Utils::fromUtf8(PASSWORD);
            return true;
        };
        EXPECT_NO_THROW(upload());
        EXPECT_EQ(asked, 1);
        EXPECT_TRUE(_boxes.dialogs.empty());
        const auto commands = _server->commandsSince(start);
        // Only an entry that is exactly "PASS" counts, with nothing after the verb.
        EXPECT_EQ(std::count(commands.begin(), commands.end(), "PASS"), 0) << "an empty password was sent";
        EXPECT_EQ(albumFiles(remoteAlbum()), albumFiles(_album));
    }
    // An empty answer to the prompt is no password either.
    FTP::FTPPasswords::forgetHeld();
    _prompt = [](const tstring&, const tstring&, tstring& password) {
        password.clear();
        return true;
    };
    const size_t start = _server->commands().size();
    EXPECT_THROW(upload(), ActivityException);
    EXPECT_FALSE(connectedSince(start));
}

TEST_F(FtpUploaderTest, AWrongPasswordIsReportedWithoutIt)
{
    FTP::FTPSettings settings;
    settings.load();
    // Holding a wrong password for the right login makes the upload connect and be refused, with
    // no prompt in between.
    settings.password = L"Not-The-Password-123";
    FTP::FTPPasswords::holdForThisRun(settings);
    EXPECT_THROW(upload(), ActivityException);
    ASSERT_EQ(_boxes.dialogs.size(), 1u);
    // The dialog's text is searched as a whole, so the password may not appear in a quoted server
    // reply either.
    EXPECT_EQ(Utils::toUtf8(_boxes.dialogs[0].text).find("Not-The-Password-123"), std::string::npos);
    for (const char* variable : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
        EXPECT_TRUE(Testing::filesHolding(std::getenv(variable), "Not-The-Password-123").empty()) << variable;
}

TEST_F(FtpUploaderTest, TheKeyringKeepsThePasswordAndAFailingOneStopsTheUpload)
{
    auto& keyring = Testing::KeyringSession::shared();
    if (!keyring.skipReason().empty())
        GTEST_SKIP() << keyring.skipReason();
    // The body runs in a process of its own, so the keyring chosen there and the password held
    // there do not reach the tests after this one.
    IN_FRESH_PROCESS({
        keyring.useInThisProcess();
        FTP::FTPPasswords::forgetHeld();
        FTP::FTPSettings before;
        before.load();
        FTP::FTPSettings after = before;
        after.password = Utils::fromUtf8(PASSWORD);
        EXPECT_TRUE(FTP::FTPPasswords::saveSettings(before, after, true));
        std::string seen;
        EXPECT_TRUE(keyring.secretToolLookup({"application", "Orvanel Photo Album", "server", "127.0.0.1", "port",
                                              std::to_string(_server->port()), "user", LocalFtpServer::USER},
                                             seen));
        EXPECT_EQ(seen, PASSWORD);
        _prompt = [](const tstring&, const tstring&, tstring&) {
            // Reaching the prompt is the failure here; returning false also ends the upload, so
            // nothing more is sent.
            ADD_FAILURE() << "asked although the keyring holds it";
            return false;
        };
        upload();
        EXPECT_EQ(albumFiles(remoteAlbum()), albumFiles(_album));
        for (const char* variable : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
            EXPECT_TRUE(Testing::filesHolding(std::getenv(variable), PASSWORD).empty()) << variable;
        // A changed user forgets the old login's password.
        FTP::FTPSettings renamed = after;
        renamed.userName = L"other";
        FTP::FTPPasswords::saveSettings(after, renamed, false);
        EXPECT_FALSE(keyring.secretToolLookup({"application", "Orvanel Photo Album", "server", "127.0.0.1", "port",
                                               std::to_string(_server->port()), "user", LocalFtpServer::USER},
                                              seen));
    });
    // The fresh process has a server of its own; the upload must stop
    // before it connects, so the login names a port of the test's choice.
    ASSERT_TRUE(keyring.secretToolStore({"application", "Orvanel Photo Album", "server", "127.0.0.1", "port", "2121",
                                         "user", LocalFtpServer::USER},
                                        PASSWORD));
    // The entry stays in place but can't be read, which is a different case from having no entry:
    // the upload has to report it and stop.
    ASSERT_TRUE(keyring.restartLocked());
    // The port must be the one in the entry stored above, so that the lookup finds a locked entry
    // and not a missing one, for which a prompt would be right.
    IN_FRESH_PROCESS({
        keyring.useInThisProcess();
        FTP::FTPPasswords::forgetHeld();
        Preferences(L"/FTP").putInt(L"Port", 2121);
        _prompt = [](const tstring&, const tstring&, tstring&) {
            // Asking would hide the keyring's error from the user, who is to see it in the one
            // dialog checked below.
            ADD_FAILURE() << "a failing keyring must not lead to a prompt";
            return false;
        };
        const size_t before = _server->commands().size();
        EXPECT_THROW(upload(), ActivityException);
        EXPECT_FALSE(connectedSince(before)) << "stopped before it connected";
        ASSERT_EQ(_boxes.dialogs.size(), 1u);
        EXPECT_EQ(_boxes.dialogs[0].text.rfind(L"Can't read the FTP password from the keyring: ", 0), 0u)
            << Utils::toUtf8(_boxes.dialogs[0].text);
    });
    // The keyring session is shared, so it is left unlocked for the tests that use it later.
    ASSERT_TRUE(keyring.restartUnlocked());
}

TEST_F(FtpUploaderTest, WithoutAKeyringThePasswordStaysInMemoryAndANewRunAsks)
{
    // SetUp() names a bus address where no bus is, so saving in the keyring fails and the password
    // stays in memory. forgetHeld() then plays the restart, after which only the prompt can supply
    // it.
    IN_FRESH_PROCESS({
        FTP::FTPSettings before;
        before.load();
        FTP::FTPSettings after = before;
        after.password = Utils::fromUtf8(PASSWORD);
        EXPECT_FALSE(FTP::FTPPasswords::saveSettings(before, after, true)) << "no keyring to save it in";
        for (const char* variable : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
            EXPECT_TRUE(Testing::filesHolding(std::getenv(variable), PASSWORD).empty()) << variable;
        // The program's next run holds nothing: the upload asks.
        FTP::FTPPasswords::forgetHeld();
        int asked = 0;
        _prompt = [&](const tstring&, const tstring&, tstring& password) {
            ++asked;
            password = Utils::fromUtf8(PASSWORD);
            return true;
        };
        upload();
        EXPECT_EQ(asked, 1);
        EXPECT_EQ(albumFiles(remoteAlbum()), albumFiles(_album));
    });
}

// A desktop without a session bus, where none can be started either: the
// upload asks for the password as on any desktop without a keyring, and no
// message about a keyring is shown.
TEST_F(FtpUploaderTest, WithNoSessionBusTheUploadAsksAndSpeaksOfNoKeyring)
{
    // Having no bus at all counts as having no keyring: the prompt is used and no dialog appears.
    // A keyring that exists but fails is treated the other way round, with a dialog and no prompt.
    IN_FRESH_PROCESS({
        const Testing::TempDir empty;
        Testing::KeyringSession::useNoBusAndNoLauncher(empty.path());
        FTP::FTPPasswords::forgetHeld();
        int asked = 0;
        _prompt = [&](const tstring&, const tstring&, tstring& password) {
            ++asked;
            password = Utils::fromUtf8(PASSWORD);
            return true;
        };
        EXPECT_NO_THROW(upload());
        EXPECT_EQ(asked, 1);
        EXPECT_TRUE(_boxes.dialogs.empty()) << Utils::toUtf8(_boxes.dialogs.empty() ? L"" : _boxes.dialogs[0].text);
        EXPECT_EQ(albumFiles(remoteAlbum()), albumFiles(_album));
    });
}

} // namespace
