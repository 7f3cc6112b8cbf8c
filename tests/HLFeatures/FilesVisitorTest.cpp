/*
 * Checks which folders and files a walk of the user's chosen folders hands over, and in what
 * order. Each test builds a small tree in a temporary folder, describes the choice as short tick
 * strings, and compares the observer's calls, kept as lines of text, with an expected trace. The
 * traces are compared whole, so an extra folder, a missing leave or a changed order fails a test.
 * In them a folder's files come before its subfolders, both in name order. Links, ignored names,
 * saved discs and removable volumes are tested against the same choice of folders, because the
 * rules act together.
 */
#include "HLFeatures/ChooseFoldersOptions.h"
#include "HLFeatures/FilesVisitor.h"
#include "HLFeatures/PathFolder.h"
#include "Support/FakeVolumes.h"
#include "Support/TempDir.h"
#include "Utils/Exceptions.h"
#include "Utils/FileUtils.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Records the calls as "start <rel>", "file <rel>", "leave", with paths
// relative to the tree's root ("" for the loose files).
class TraceObserver : public FilesVisitor::FilesVisitorObserver {
public:
    explicit TraceObserver(fs::path root) : root(std::move(root)) {}

    void startFolder(const Utils::FileInfo& folder) override
    {
        trace.push_back("start " + rel(folder.path));
    }
    void leaveFolder() override { trace.push_back("leave"); }
    void handleFile(const Utils::FileInfo& file) override
    {
        trace.push_back("file " + rel(file.path));
        // The full path is kept as handed over, so that a test can open the file and not only
        // compare its name.
        handedPaths.push_back(file.path);
    }
    void checkCancelled() override
    {
        // With the default of -1 the first condition fails and checks are not even counted. With
        // 3, three checks pass and the fourth throws, which leaves the counter at 4.
        if (cancelAfter >= 0 && ++checks > cancelAfter)
            throw Utils::Exceptions::ActivityException(L"", Utils::Exceptions::REASON_USER_CANCELLED);
    }

    std::string rel(const fs::path& path) const
    {
        // Loose files come under a folder with an empty path, which gives the line "start " with
        // nothing after the space. The relative path is worked out from the text alone, without
        // resolving links, so the trace shows the path by which the walk came.
        return path.empty() ? std::string() : path.lexically_relative(root).string();
    }

    fs::path root;
    std::vector<std::string> trace;
    std::vector<fs::path> handedPaths;
    int cancelAfter = -1;
    int checks = 0;
};

using Trace = std::vector<std::string>;

// The trace as walked from another path to the same first folder: `from`,
// the first part of every path, becomes `to`.
Trace walkedFrom(const std::string& from, const std::string& to, Trace trace)
{
    for (std::string& line : trace) {
        // A "leave" line has no space and stays as it is. With "home" becoming "top/home", the
        // line "file home/a.jpg" turns into "file top/home/a.jpg". The match is on characters, not
        // on whole folder names.
        const size_t space = line.find(' ');
        if (space != std::string::npos && line.compare(space + 1, from.size(), from) == 0)
            line.replace(space + 1, from.size(), to);
    }
    return trace;
}

class FilesVisitorTest : public testing::Test {
protected:
    // The tree lies one level below the temporary folder, which leaves the level above it free for
    // the simulated volumes' own folder.
    fs::path root() const { return temp.path() / "t"; }
    // The content matters too: the test of odd names reads this "x" back.
    void file(const std::string& rel) { temp.writeFile(fs::path("t") / rel, "x"); }
    void folder(const std::string& rel) { fs::create_directories(root() / rel); }

    // Each tick is a sign followed by a path below root: '+' selects the folder, '*' selects it
    // explicitly, and any other sign, '-' in these tests, blocks it. Ticks are applied in the
    // given order, so a block inside a selected folder is written after it, and a selection inside
    // the block after that.
    Trace walk(const std::vector<std::string>& ticks, const std::vector<tstring>& ignored = {},
               const std::vector<fs::path>& loose = {})
    {
        FoldersCollection collection;
        for (const std::string& tick : ticks) {
            const PathFolder f(root() / tick.substr(1));
            if (tick[0] == '+')
                collection.selectFolder(f);
            else if (tick[0] == '*')
                collection.selectFolderExplicitly(f);
            else
                collection.blockFolder(f);
        }
        TraceObserver observer(root());
        FilesVisitor visitor;
        visitor.setIgnoredFolders(ignored);
        visitor.visit(loose, collection, observer);
        return observer.trace;
    }

    Testing::TempDir temp;
};

TEST_F(FilesVisitorTest, BlockedAreaIsEnteredOnlyForTheTickedFolderInside)
{
    file("p/a.jpg");
    file("p/Private/secret.jpg");
    file("p/Private/Best/b.jpg");
    file("p/Private/Other/o.jpg");
    // Private is started only as the way to Best: its own secret.jpg is not handed over and its
    // other subfolder is not started. The three leaves close Best, Private and p.
    const Trace expected = {"start p",
                            "file p/a.jpg",
                            "start p/Private",
                            "start p/Private/Best",
                            "file p/Private/Best/b.jpg",
                            "leave",
                            "leave",
                            "leave"};
    EXPECT_EQ(walk({"+p", "-p/Private", "+p/Private/Best"}), expected);
}

TEST_F(FilesVisitorTest, IgnoredNamesAndPaths)
{
    file("pics/Thumbs/t.jpg");
    file("pics/Thumbs/deeper/t2.jpg");
    file("pics/MyThumbs/m.jpg");
    file("pics/cache/c.jpg");
    file("pics/skip/s.jpg");
    file("pics/skip/keep/k.jpg");
    // A bare name must match a folder's whole name, so MyThumbs stays in, while a full path names
    // one folder. "/pics" is a full path too and must not match the tree's pics by its ending. The
    // name "skip" does not close the way to the ticked folder inside it.
    const std::vector<tstring> ignored = {L"Thumbs", Utils::pathToText(root() / "pics/cache"),
                                          L"skip", L"/pics"};
    const Trace expected = {"start pics",        "start pics/MyThumbs", "file pics/MyThumbs/m.jpg",
                            "leave",             "start pics/skip",     "start pics/skip/keep",
                            "file pics/skip/keep/k.jpg", "leave",       "leave",
                            "leave"};
    EXPECT_EQ(walk({"+pics", "-pics/skip", "+pics/skip/keep"}, ignored), expected);

    // Ticked through a link: a full path still matches the folder it names.
    fs::create_directory_symlink(root() / "pics", root() / "pl");
    // The ignored cache folder is given by its real path while the walk comes through pl, so the
    // two must be compared by where they really lead.
    EXPECT_EQ(walk({"+pl", "-pl/skip", "+pl/skip/keep"}, ignored), walkedFrom("pics", "pl", expected));
}

// Discs saved as folders among the user's folders: a folder holding a
// disc's description, and everything below it, is never walked, whatever
// the user ticked, and no loose file or link brings one of its files in. A
// folder that merely has a similar name is the user's.
TEST_F(FilesVisitorTest, FolderDiscsAreLeftOutWhateverIsTicked)
{
    file("home/Pictures/a.jpg");
    file("home/Backup/Photos/Simulated Drive Info.txt");
    file("home/Backup/Photos/Orvanel Media Information.txt");
    file("home/Backup/Photos/Albums/Pictures/a.jpg");
    // This disc has only the one description file, which must be enough to recognise it.
    file("home/Backup/Photos #2/Simulated Drive Info.txt");
    file("home/Backup/Photos #2/Albums/b.jpg");
    file("home/Backup/notes.jpg");
    // The longer name makes this an ordinary file in an ordinary folder, and the trace expects it
    // to be handed over.
    file("home/Similar/Simulated Drive Info.txt.bak");
    file("home/Similar/z.jpg");
    // The link lies in a ticked folder, but its target is inside a disc, so it must not appear in
    // the trace.
    fs::create_symlink(root() / "home/Backup/Photos/Albums/Pictures/a.jpg", root() / "home/Pictures/link.jpg");
    // Backup is walked for its own notes.jpg, while the two discs in it do not even get a start
    // line.
    const Trace home = {"start home",
                        "start home/Backup",
                        "file home/Backup/notes.jpg",
                        "leave",
                        "start home/Pictures",
                        "file home/Pictures/a.jpg",
                        "leave",
                        "start home/Similar",
                        "file home/Similar/Simulated Drive Info.txt.bak",
                        "file home/Similar/z.jpg",
                        "leave",
                        "leave"};
    // An empty expected trace means that no folder was started at all, even for a disc that was
    // ticked explicitly. Loose paths are written relative to root, like the ticks.
    const struct {
        const char* what;
        std::vector<std::string> ticks;
        std::vector<std::string> loose;
        Trace expected;
    } cases[] = {
        {"the whole home folder", {"+home"}, {}, home},
        {"the folder disc itself", {"*home/Backup/Photos"}, {}, {}},
        {"a folder inside a folder disc", {"*home/Backup/Photos/Albums"}, {}, {}},
        {"the folder of discs", {"+home/Backup"}, {}, {"start home/Backup", "file home/Backup/notes.jpg", "leave"}},
        {"a link into a folder disc",
         {"+home/Pictures"},
         {},
         {"start home/Pictures", "file home/Pictures/a.jpg", "leave"}},
        {"loose files inside and outside a disc",
         {},
         {"home/Backup/Photos #2/Albums/b.jpg", "home/Pictures/a.jpg"},
         {"start ", "file home/Pictures/a.jpg", "leave"}},
    };
    for (const auto& c : cases) {
        std::vector<fs::path> loose;
        for (const std::string& rel : c.loose)
            loose.push_back(root() / rel);
        EXPECT_EQ(walk(c.ticks, {}, loose), c.expected) << c.what;
    }
}

TEST_F(FilesVisitorTest, LooseFilesComeFirstAndMissingOnesAreSkipped)
{
    file("loose.jpg");
    file("f/a.jpg");
    // The loose files are wrapped in a folder without a name, ahead of the ticked ones. Neither
    // the missing folder nor the missing file leaves a line or stops the walk.
    const Trace expected = {"start ", "file loose.jpg", "leave", "start f", "file f/a.jpg", "leave"};
    EXPECT_EQ(walk({"+f", "+missing"}, {}, {root() / "loose.jpg", root() / "gone.jpg"}), expected);
}

TEST_F(FilesVisitorTest, SpecialFilesAndDanglingLinksAreNeverHandedOver)
{
    file("s/real.jpg");
    // Opening a pipe to read it would wait for a writer, so handing one over could hang whoever
    // reads the files.
    ASSERT_EQ(::mkfifo((root() / "s/fifo.jpg").c_str(), 0600), 0);
    const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string socketPath = (root() / "s/sock.jpg").string();
    // The socket's path is copied into a fixed array, so it must fit with its closing null. A very
    // long temporary folder ends the test here, before the copy.
    ASSERT_LT(socketPath.size(), sizeof(address.sun_path));
    std::strcpy(address.sun_path, socketPath.c_str());
    // Binding is what creates the socket's entry in the folder.
    ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    fs::create_symlink(root() / "s/nowhere.jpg", root() / "s/dangling.jpg");
    fs::create_symlink(root() / "s/real.jpg", root() / "s/link.jpg");
    // The first three lines are the folder's walk and the last three the loose files. The link to
    // real.jpg adds nothing, since the walk already takes its target.
    const Trace expected = {"start s", "file s/real.jpg", "leave", "start ", "file s/real.jpg", "leave"};
    Trace got = walk({"+s"}, {}, {});
    const Trace looseTrace = walk({}, {}, {root() / "s/fifo.jpg", root() / "s/dangling.jpg",
                                           root() / "s/real.jpg", root() / "s/sock.jpg"});
    // Both walks are joined into one trace. Each uses a new visitor, so real.jpg may come up again
    // in the second.
    got.insert(got.end(), looseTrace.begin(), looseTrace.end());
    EXPECT_EQ(got, expected);
    ::close(sock);
}

TEST_F(FilesVisitorTest, LinkLoopsEndAndEachFolderIsWalkedOnce)
{
    file("r/a/x.jpg");
    fs::create_directory_symlink(root() / "r", root() / "r/a/up");
    fs::create_directory_symlink(root() / "r/a", root() / "r/b");
    // Following "up" would lead back to r without end, and b is a second way into a. Neither gets
    // a line, and x.jpg comes once, under its real folder.
    const Trace expected = {"start r", "start r/a", "file r/a/x.jpg", "leave", "leave"};
    EXPECT_EQ(walk({"+r"}), expected);
}

TEST_F(FilesVisitorTest, LinksToFoldersNeverLeadTheWalkOutOfTheChoice)
{
    file("home/a.jpg");
    file("home/pics/p.jpg");
    file("home/Thumbs/t.jpg");
    file("media/card/DCIM/c.jpg");
    file("outside/o.jpg");
    Testing::FakeVolumes volumes(temp.path());
    volumes.mount("/", "ext4", "/dev/sda1", "8:1");
    volumes.blockDevice("sda", "sda1", false, false);
    // The card is a volume of its own inside the tree, on a device given other flags than the
    // system disk. That is what sets up the barrier checked below.
    volumes.mount((root() / "media/card").string(), "vfat", "/dev/sdb1", "8:17");
    volumes.blockDevice("sdb", "sdb1", true, true);
    fs::create_directory_symlink("/", root() / "home/system");
    fs::create_directory_symlink(root() / "media", root() / "home/cards");
    fs::create_directory_symlink(root() / "home/Thumbs", root() / "home/thumbnails");
    fs::create_directory_symlink(root(), root() / "home/pics/top");
    fs::create_directory_symlink(root() / "home/pics", root() / "home/again");
    std::vector<tstring> ignored;
    // The default list is used along with the test's own name, so the walk must still reach the
    // home folder with the defaults in force.
    ChooseFoldersOptions::getDefaultIgnoredFolders(ignored);
    ignored.push_back(L"Thumbs");

    // A link to "/", to a card's parent, to an ignored folder, to the
    // ticked folder's ancestor, and to a folder inside the choice: only the
    // home folder's own files, each under its real path.
    const Trace homeOnly = {"start home", "file home/a.jpg", "start home/pics", "file home/pics/p.jpg",
                            "leave",      "leave"};
    EXPECT_EQ(walk({"+home"}, ignored), homeOnly);

    // The card's parent ticked as well: the card stays behind its barrier
    // however it is reached.
    const Trace withMedia = {"start home", "file home/a.jpg", "start home/pics", "file home/pics/p.jpg",
                             "leave",      "leave",           "start media",     "leave"};
    // media is started and left with nothing between, because ticking a card's parent does not
    // tick the card.
    EXPECT_EQ(walk({"+home", "+media"}, ignored), withMedia);

    // A ticked folder below the one a link leads above.
    const Trace picsOnly = {"start home/pics", "file home/pics/p.jpg", "leave"};
    // Only pics is ticked here, so its link "top", which leads above it, must not bring in home's
    // other files.
    EXPECT_EQ(walk({"+home/pics"}, ignored), picsOnly);
}

TEST_F(FilesVisitorTest, ALinkToAFileTheWalkTakesIsNotHandedOverAgain)
{
    file("home/a.jpg");
    file("home/pics/p.jpg");
    file("home/Thumbs/t.jpg");
    file("home/card/c.jpg");
    file("outside/o.jpg");
    Testing::FakeVolumes volumes(temp.path());
    volumes.mount("/", "ext4", "/dev/sda1", "8:1");
    volumes.blockDevice("sda", "sda1", false, false);
    volumes.mount((root() / "home/card").string(), "vfat", "/dev/sdb1", "8:17");
    volumes.blockDevice("sdb", "sdb1", true, true);
    // The links differ in whether the walk meets the target earlier, later or not at all. A link
    // whose target comes later can be left out only if the decision rests on the choice of folders
    // and not just on the files already seen.
    fs::create_symlink(root() / "home/a.jpg", root() / "home/pics/a-link.jpg");   // walked before
    fs::create_symlink(root() / "home/pics/p.jpg", root() / "home/b-link.jpg");   // walked after
    fs::create_symlink("p.jpg", root() / "home/pics/same-folder.jpg");            // relative
    fs::create_symlink(root() / "home/Thumbs/t.jpg", root() / "home/t-link.jpg"); // ignored folder
    fs::create_symlink(root() / "home/card/c.jpg", root() / "home/c-link.jpg");   // behind a barrier
    fs::create_symlink(root() / "outside/o.jpg", root() / "home/o-link.jpg");     // outside the choice
    fs::create_directory_symlink(root() / "home", root() / "homelink");
    const std::vector<tstring> ignored = {L"Thumbs"};

    // The files the walk takes anyway come once, under their real paths;
    // a file it does not take is still reached through its link.
    const Trace expected = {"start home",          "file home/a.jpg",      "file home/c-link.jpg",
                            "file home/o-link.jpg", "file home/t-link.jpg", "start home/pics",
                            "file home/pics/p.jpg", "leave",                "leave"};
    EXPECT_EQ(walk({"+home"}, ignored), expected);

    // The card ticked: its file is taken under its real path too.
    const Trace withCard = {"start home",          "file home/a.jpg",      "file home/o-link.jpg",
                            "file home/t-link.jpg", "start home/card",      "file home/card/c.jpg",
                            "leave",                "start home/pics",      "file home/pics/p.jpg",
                            "leave",                "leave"};
    EXPECT_EQ(walk({"+home", "*home/card"}, ignored), withCard);

    // A ticked folder that is itself a link: the same, under the path chosen
    // (the card stays behind its barrier).
    const Trace throughLink = {"start homelink",          "file homelink/a.jpg",      "file homelink/c-link.jpg",
                               "file homelink/o-link.jpg", "file homelink/t-link.jpg", "start homelink/pics",
                               "file homelink/pics/p.jpg", "leave",                    "leave"};
    // The links inside name their targets below home, while the walk goes through homelink. They
    // are still recognised as files the walk takes, so a comparison of path texts would not be
    // enough.
    EXPECT_EQ(walk({"+homelink"}, ignored), throughLink);
}

TEST_F(FilesVisitorTest, RemovableVolumeBelowATickedFolderIsEnteredOnlyWhenTicked)
{
    file("home/a.jpg");
    file("home/card/DCIM/c.jpg");
    file("home/card/top.jpg");
    file("home/disk/d.jpg");
    Testing::FakeVolumes volumes(temp.path());
    volumes.mount("/", "ext4", "/dev/sda1", "8:1");
    volumes.blockDevice("sda", "sda1", false, false);
    volumes.mount((root() / "home/card").string(), "vfat", "/dev/sdb1", "8:17");
    volumes.blockDevice("sdb", "sdb1", true, true);
    // The second volume has the flags of a fixed disk, so being a separate mount is not by itself
    // a barrier.
    volumes.mount((root() / "home/disk").string(), "ext4", "/dev/sdc1", "8:33");
    volumes.blockDevice("sdc", "sdc1", false, false);

    // The disk is walked like any folder, while the card leaves no trace.
    const Trace untouched = {"start home", "file home/a.jpg", "start home/disk", "file home/disk/d.jpg",
                             "leave",      "leave"};
    EXPECT_EQ(walk({"+home"}), untouched);

    // The card is opened only as the way to DCIM, so its top.jpg is not handed over.
    const Trace tickedInside = {"start home",          "file home/a.jpg",
                                "start home/card",     "start home/card/DCIM",
                                "file home/card/DCIM/c.jpg", "leave",
                                "leave",               "start home/disk",
                                "file home/disk/d.jpg", "leave",
                                "leave"};
    EXPECT_EQ(walk({"+home", "*home/card/DCIM"}), tickedInside);

    // With the card itself ticked, its own file and its subfolder both come.
    const Trace tickedItself = {"start home",          "file home/a.jpg",
                                "start home/card",     "file home/card/top.jpg",
                                "start home/card/DCIM", "file home/card/DCIM/c.jpg",
                                "leave",               "leave",
                                "start home/disk",     "file home/disk/d.jpg",
                                "leave",               "leave"};
    EXPECT_EQ(walk({"+home", "*home/card"}), tickedItself);

    // The same with the ticked folder a link to home, and below a link to
    // an ancestor: the volume is known where it really is.
    fs::create_directory_symlink(root() / "home", root() / "homelink");
    // This makes "top/home" a path in which the link comes before the ticked folder, while
    // "homelink" is itself the link.
    fs::create_directory_symlink(root(), root() / "top");
    for (const std::string tick : {"homelink", "top/home"}) {
        SCOPED_TRACE(tick);
        // The mounts are registered below the real home folder. The walk must find the card there
        // although it arrives by another path, and still report the path that was ticked.
        EXPECT_EQ(walk({"+" + tick}), walkedFrom("home", tick, untouched));
        EXPECT_EQ(walk({"+" + tick, "*" + tick + "/card/DCIM"}), walkedFrom("home", tick, tickedInside));
        EXPECT_EQ(walk({"+" + tick, "*" + tick + "/card"}), walkedFrom("home", tick, tickedItself));
    }
}

TEST_F(FilesVisitorTest, OddNamesComeOutWithPathsThatOpen)
{
    // The two spellings of "café" look the same but are different bytes, so they count as two
    // files. The long name has 251 + 4 = 255 bytes, the usual limit for a name on Linux, and the
    // last one is not valid UTF-8.
    const std::vector<std::string> names = {
        "with space.jpg", "bar|in.jpg", "new\nline.jpg", "quote\"s'.jpg", "-leading.jpg",
        "caf\xc3\xa9.jpg",          // NFC
        "cafe\xcc\x81.jpg",         // NFD
        std::string(251, 'n') + ".jpg",
        "bad\xff\xfe.jpg",
    };
    for (const std::string& name : names)
        file("odd/" + name);
    // The visitor is called directly because walk returns only the trace, and this test needs the
    // paths as they were handed over.
    FoldersCollection collection;
    collection.selectFolder(PathFolder(root() / "odd"));
    TraceObserver observer(root());
    FilesVisitor visitor;
    visitor.visit({}, collection, observer);
    // The count comes first: a name that was dropped, or two that were merged, would not show in
    // the loop below.
    ASSERT_EQ(observer.handedPaths.size(), names.size());
    for (const fs::path& path : observer.handedPaths) {
        std::ifstream in(path);
        std::string content;
        in >> content;
        // If a path was altered on the way, the file does not open, the content stays empty and
        // the comparison fails.
        EXPECT_EQ(content, "x") << path;
    }
}

TEST_F(FilesVisitorTest, ACancelEndsTheWalkAtOnce)
{
    for (int i = 0; i < 5; ++i)
        file("c/sub" + std::to_string(i) + "/f.jpg");
    // The cancel falls at the very first check and at later ones. The choice, observer and visitor
    // are new in each round, so no count carries over.
    for (int cancelAfter : {0, 1, 3, 7}) {
        FoldersCollection collection;
        collection.selectFolder(PathFolder(root() / "c"));
        TraceObserver observer(root());
        observer.cancelAfter = cancelAfter;
        FilesVisitor visitor;
        EXPECT_THROW(visitor.visit({}, collection, observer), Utils::Exceptions::ActivityException);
        // The walk stopped at the throwing check: no check after it, and the
        // folders open then were never left.
        EXPECT_EQ(observer.checks, cancelAfter + 1);
        const auto starts = std::count_if(observer.trace.begin(), observer.trace.end(),
                                          [](const std::string& s) { return s.rfind("start", 0) == 0; });
        // At least one started folder must lack its leave. In the round with 0 this also requires
        // the first folder to be started before the first check, since otherwise both counts would
        // be zero.
        EXPECT_LT(std::count(observer.trace.begin(), observer.trace.end(), "leave"), starts);
    }
}

} // namespace
