// The file browser's views: the files of a folder as the panel lists them
// (on a worker thread, hidden files left out), outside changes applied with
// the selection kept, the location box, and the folders view following
// volumes that come and go.
#include "Data/FileContents.h"
#include "Data/FilesDeleter.h"
#include "Data/FilesManager.h"
#include "Data/RevisionFile.h"
#include "Data/RevisionsManager.h"
#include "Data/Section.h"
#include "Data/SimulatedDrive.h"
#include "HLFeatures/DatabaseSummary.h"
#include "Options/FileOptions.h"
#include "UI/Utils/CEmbdToolBar.h"
#include "UI/Utils/CToolBarEx.h"
#include "UI/Utils/CommandAction.h"
#include "UI/Utils/MenuTable.h"
#include "Data/ImageCatalogueFixture.h"
#include "Support/FakeVolumes.h"
#include "Support/Screenshot.h"
#include "Support/TempDir.h"
#include "Support/TimeZone.h"
#include "Thumbnails/PendingFileImages.h"
#include "UI/Utils/LogReader.h"
#include "UI/Views/CShellFolderTree.h"
#include "UI/Views/FilesView.h"
#include "UI/Views/FolderReaders.h"
#include "UI/Utils/CCaptionBar.h"
#include "UI/Views/FoldersView.h"
#include "Utils/AsyncCallReceiver.h"
#include "Utils/DeviceChangeNotifier.h"
#include "Utils/FileUtils.h"

#include <QMenu>
#include <QToolButton>
#include <QMimeData>
#include <QTest>
#include <QUrl>
#include <QThreadPool>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <chrono>
#include <fstream>
#include <optional>
#include <set>
#include <thread>

namespace fs = std::filesystem;
using namespace Testing;

namespace {

// The shared base of the panel tests. It pins the global file options before a test and takes the
// global listing hook away afterwards, so that no test inherits the sort order, the captions or
// the fake listing of the one before it.
class FileBrowser : public ImageCatalogueTest {
protected:
    void SetUp() override
    {
        ImageCatalogueTest::SetUp();
        // Start-up leaves the reader suspended once.
        Data::theDataManager.suspendBackgroundTasks(true, false);
        // The options are one global object, and some tests change the sort key, the direction or
        // the captions. The expected orders below hold only from this state: by name, ascending,
        // with file names shown.
        Options::theFileOptions.sortKey = Options::FileOptions::SORT_FILENAME;
        Options::theFileOptions.sortAscending = true;
        Options::theFileOptions.showFileName = true;
    }
    void TearDown() override
    {
        // The hook is static, while the functions put in it capture locals of a test by reference.
        // It has to be empty before another test lists a folder, or that listing would run on
        // variables that are gone.
        FolderImagesPanel::listingHook() = nullptr;
        ImageCatalogueTest::TearDown();
    }

    // Gives the names in the order of the panel's cells, so a comparison with a vector checks the
    // order as well as the set of files. Folders are cut off: two panels showing equal names in
    // different folders compare equal.
    static std::vector<tstring> names(const FolderImagesPanel& panel)
    {
        std::vector<tstring> out;
        for (const fs::path& file : panel.getFiles())
            out.push_back(Utils::pathToText(file.filename()));
        return out;
    }
    // The folder is read on a worker and its cells are added on the event loop, so waiting has to
    // run that loop; a plain sleep would never see the listing end. False means it was still going
    // after five seconds, which is why callers wrap it in ASSERT_TRUE.
    static bool listed(FolderImagesPanel& panel)
    {
        return QTest::qWaitFor([&] { return !panel.isListing(); }, 5000);
    }
};

TEST_F(FileBrowser, ListsExactlyTheImagesByName)
{
    // Eight entries go into the folder and four are expected back. The hidden file, the file of
    // zero bytes, the text file and the subfolder with its picture each stand for one reason to be
    // left out.
    const fs::path folder = disk() / "Mixed";
    writePicture(folder / "b.png");
    writePicture(folder / "a.jpg");
    writePicture(folder / "C.JPG");
    writePicture(folder / "été.jpg");
    writePicture(folder / ".hidden.jpg");
    std::ofstream(folder / "empty.jpg").close();
    std::ofstream(folder / "notes.txt") << "no picture";
    writePicture(folder / "Sub" / "inner.jpg");

    std::vector<tstring> read;
    for (const auto& entry : FolderImagesPanel::readFolder(folder))
        read.push_back(Utils::pathToText(entry.path.filename()));
    // The reader itself orders by character value, where 'C' (67) comes before 'a' (97). The pane
    // sorts again by the options, so the two expected lists differ in where C.JPG stands.
    EXPECT_EQ(read, (std::vector<tstring>{L"C.JPG", L"a.jpg", L"b.png", L"été.jpg"}));
    // The pane orders them by the file options: by name, letter case aside.
    const std::vector<tstring> expected{L"a.jpg", L"b.png", L"C.JPG", L"été.jpg"};

    // A folder set while the pane is hidden is read when it is shown.
    FilesView view;
    view.resize(600, 400);
    view.showFolder(folder);
    EXPECT_EQ(view.getLocationCtrl()->getLocation(), Utils::pathToText(folder));
    EXPECT_FALSE(view.getFilesPanel()->isListing());
    // No cell may be there yet, and no listing may be running: before show() the view has taken
    // the folder's name into its location box and nothing more.
    EXPECT_EQ(view.getFilesPanel()->getItemCount(), 0);
    view.show();
    ASSERT_TRUE(listed(*view.getFilesPanel()));
    EXPECT_EQ(names(*view.getFilesPanel()), expected);
    EXPECT_FALSE(isBlank(saveScreenshot(view, QStringLiteral("FilesView"))));
}

// A listing looks the folder's volume up once: the times it gives are the
// ones the file helpers give file by file, on a FAT stick (whose clock the
// kernel reads with one offset) and through links that lead to another
// volume.
TEST_F(FileBrowser, AListingGivesTheTimesTheFileHelpersGiveOnEveryVolume)
{
    // The rule fixes the zone whatever the machine is set to: one hour ahead of UTC in winter, two
    // from the last Sunday of March to the last Sunday of October.
    const Testing::TimeZone berlin("CET-1CEST,M3.5.0,M10.5.0/3");
    plugStick();
    const fs::path onStick = stick() / "DCIM";
    const fs::path onDisk = disk() / "Links";
    writePicture(onStick / "winter.jpg");
    writePicture(onDisk / "plain.jpg");
    // The first path is the target and the second the link, so the stick's folder gets a link to
    // the disk and the disk's folder a link to the stick. A reader that applied the folder's own
    // volume to every entry would give these two links a wrong time.
    fs::create_symlink(onDisk / "plain.jpg", onStick / "to-disk.jpg");
    fs::create_symlink(onStick / "winter.jpg", onDisk / "to-stick.jpg");
    // A winter noon and a summer noon, read in any season.
    Utils::setRawFileModifiedTime(onStick / "winter.jpg", 1705316400);
    // 1720692000 falls at 10:00 UTC, noon with the summer offset of two hours; 1705316400 above
    // falls at 11:00 UTC, noon with the winter offset of one. With one file in each season, a
    // single fixed offset cannot come out right for both by chance.
    Utils::setRawFileModifiedTime(onDisk / "plain.jpg", 1720692000);

    for (const fs::path& folder : {onStick, onDisk}) {
        const auto entries = FolderImagesPanel::readFolder(folder);
        // One real file and one link per folder. The count is asserted first, because an empty
        // listing would let the loop below pass without comparing anything.
        ASSERT_EQ(entries.size(), 2u) << folder;
        for (const auto& entry : entries) {
            uint64_t size = 0;
            int64_t modified = 0;
            // The helper looks at one path at a time and serves as the reference; the listing,
            // which looks the volume up once per folder, must agree with it in size and time.
            ASSERT_TRUE(Utils::getFileSizeAndTime(entry.path, &size, &modified, nullptr));
            EXPECT_EQ(entry.size, size) << entry.path;
            EXPECT_EQ(entry.modified, modified) << entry.path;
        }
    }
    // Checks the ground the test stands on: were the stick not taken for a FAT volume, both
    // folders would follow the same rule and the comparison above would prove little.
    EXPECT_TRUE(Utils::isOnFATVolume(onStick / "winter.jpg"));
    EXPECT_FALSE(Utils::isOnFATVolume(onDisk / "plain.jpg"));
}

// Folders whose listings hang, as on a mount that stopped answering, until
// the test lets them go; let go, and their readers waited for, however the
// test ends, so that no reader outlives it.
class HeldListings {
public:
    // Puts a function in the static hook that runs on the reader threads. A folder of the set is
    // held in a sleeping loop and then read as usual; other folders are read at once. The function
    // keeps a pointer to this object, so the object must outlive the readers. Inside it,
    // this->held names the member, since plain held would mean the constructor's parameter,
    // already moved from.
    explicit HeldListings(std::set<fs::path> held) : held(std::move(held))
    {
        FolderImagesPanel::listingHook() = [this](const fs::path& folder) {
            if (this->held.count(folder) != 0) {
                ++waiting;
                while (!released)
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            return FolderImagesPanel::readFolder(folder);
        };
    }
    // The order matters: release() comes back only when the readers have finished, so the hook is
    // not replaced while one of them is still running it.
    ~HeldListings()
    {
        release();
        FolderImagesPanel::listingHook() = nullptr;
    }
    // The flag has to be set before the wait, because the held readers loop until they see it and
    // waiting first would never end. The flag stays set, so the destructor can call this again
    // after a test has done so. It blocks without running the event loop; tests run the loop
    // afterwards to let results reach the panel.
    void release()
    {
        released = true;
        UI::Views::folderReaders().waitForDone();
    }

    // Counts the listings that have reached the hold. Reader threads raise it and nothing lowers
    // it, so it is a total and not the number held at the moment. It is atomic because the test's
    // thread reads it meanwhile.
    std::atomic<int> waiting{0};

private:
    // Several reader threads look into the set without a lock, which works because it is filled
    // before the hook is installed and never changes afterwards.
    const std::set<fs::path> held;
    std::atomic<bool> released{false};
};

// Covers both halves of the panel's promise: setFolder() returns while the reading hangs, and of
// several listings under way only that of the folder set last may fill the panel.
TEST_F(FileBrowser, ASlowListingNeverHoldsTheWindowAndANewerFolderWins)
{
    // The user goes through several folders whose mounts hang (more than a
    // small machine has cores), and then to one that answers.
    std::vector<fs::path> slow;
    for (int i = 0; i < 4; ++i) {
        slow.push_back(disk() / ("Slow" + std::to_string(i)));
        writePicture(slow.back() / "slow.jpg");
    }
    const fs::path quick = disk() / "Quick";
    writePicture(quick / "quick.jpg");
    HeldListings held({slow.begin(), slow.end()});
    FolderImagesPanel panel;
    panel.resize(500, 300);
    panel.show();
    // This loop runs on the thread that later releases the readers. If setFolder() waited for its
    // listing, the first call would never return.
    for (const fs::path& folder : slow)
        panel.setFolder(folder);
    // None of the held listings can end before the release, so the count reaches 4 only if four
    // readers run side by side. With a thread limit of two it would stop at 2, and the message
    // would show that number.
    ASSERT_TRUE(QTest::qWaitFor([&] { return held.waiting == int(slow.size()); }, 5000)) << held.waiting;
    // The window goes on while the mounts hang: the panel waits, empty.
    QTest::qWait(50);
    EXPECT_TRUE(panel.isListing());
    EXPECT_EQ(panel.getItemCount(), 0);
    panel.setFolder(quick);
    // The quick folder must find a reader of its own while the four others are still held; it may
    // not queue up behind them.
    ASSERT_TRUE(listed(panel));
    EXPECT_EQ(names(panel), std::vector<tstring>{L"quick.jpg"});
    // The old listings end late and are dropped.
    held.release();
    // release() has waited for the readers, so what they handed over is already in the queue. One
    // pass of the event loop delivers it, and a late result that was not dropped would show up as
    // slow.jpg.
    QCoreApplication::processEvents();
    EXPECT_EQ(names(panel), std::vector<tstring>{L"quick.jpg"});
}

TEST_F(FileBrowser, ALargeListingArrivesOverSeveralTurnsAndStaysWhole)
{
    // A folder of many files (the listing stands in for them; the cells
    // never need their pictures here), added a few cells a turn.
    const fs::path big = disk() / "Big";
    const fs::path other = disk() / "Other";
    writePicture(other / "other.jpg");
    constexpr int COUNT = 1500;
    // Runs on a reader thread in place of the real listing. The 1500 files of the big folder do
    // not exist on the disk; the other folder goes through the real reader, since its file does.
    FolderImagesPanel::listingHook() = [&](const fs::path& folder) {
        if (folder != big)
            return FolderImagesPanel::readFolder(folder);
        std::vector<FolderImagesPanel::Entry> entries;
        // Counts down, so the entries arrive in the reverse of the expected order, IMG_01499.JPG
        // first. The ascending list below can then come only from the panel's own sorting.
        for (int i = COUNT - 1; i >= 0; --i) {
            char name[32];
            std::snprintf(name, sizeof name, "IMG_%05d.JPG", i);
            entries.push_back({big / name, 1000, 1700000000});
        }
        return entries;
    };
    // The time a fill may take in one turn is a static setting shared by all panels. Zero makes
    // the fill give way as early as it can, so that even a fast machine needs several turns for
    // 1500 cells.
    const auto savedTurn = FolderImagesPanel::fillTurnTime();
    FolderImagesPanel::fillTurnTime() = std::chrono::milliseconds(0);
    // A failing ASSERT leaves the test at once and would skip a plain assignment at its end. The
    // destructor puts the old turn time back on that way out too.
    struct Restore {
        std::chrono::milliseconds turn;
        ~Restore() { FolderImagesPanel::fillTurnTime() = turn; }
    } restore{savedTurn};
    // Uses the same pattern as the hook, so that the expected names match. The five digits with
    // leading zeros make the order of the names that of the numbers: IMG_00009 stands before
    // IMG_00010.
    const auto fileName = [&](int i) {
        char name[32];
        std::snprintf(name, sizeof name, "IMG_%05d.JPG", i);
        return Utils::pathToText(fs::path(name));
    };
    std::vector<tstring> ascending;
    for (int i = 0; i < COUNT; ++i)
        ascending.push_back(fileName(i));

    FolderImagesPanel panel;
    panel.resize(500, 300);
    panel.show();
    int done = 0;
    // Counts the signal over a whole listing: however many turns the cells take, it must come
    // once, at the end.
    QObject::connect(&panel, &FolderImagesPanel::listingDone, &panel, [&] { ++done; });
    // What each turn of the event loop shows.
    std::vector<int> seen;
    QTimer turns;
    // An interval of zero fires each time the event loop comes round, so the number of cells is
    // sampled between the panel's batches. The timer is started before setFolder() so that the
    // first batch is not missed.
    turns.setInterval(0);
    QObject::connect(&turns, &QTimer::timeout, [&] { seen.push_back(panel.getItemCount()); });
    turns.start();
    panel.setFolder(big);
    ASSERT_TRUE(listed(panel));
    turns.stop();
    // Only samples strictly between nothing and everything count. Samples of 0, 0, 40, 90 and
    // 1500, for example, would give 2, one short of the three asked for.
    const auto partial = std::count_if(seen.begin(), seen.end(), [](int n) { return n > 0 && n < COUNT; });
    EXPECT_GE(partial, 3) << "the cells came in " << seen.size() << " turns";
    // The number of cells never falls on the way: the panel adds to what it shows and does not
    // clear and refill it.
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    EXPECT_EQ(names(panel), ascending);
    EXPECT_EQ(done, 1);
    EXPECT_EQ(panel.getFocusedItem(), 0);

    // Sorted while the cells still come: every file is sorted, and none
    // comes afterwards out of order.
    panel.refresh();
    // The condition is tried between passes of the event loop, so the wait ends soon after the
    // first batch, with most cells still to come. The two checks after it make sure of that; on a
    // finished listing the sort below would prove nothing.
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel.getItemCount() > 0; }, 5000));
    ASSERT_TRUE(panel.isListing());
    ASSERT_LT(panel.getItemCount(), COUNT);
    Options::theFileOptions.sortAscending = false;
    panel.sortFiles();
    // No event loop has run since the partial count, so sortFiles() itself must have put in the
    // files still outstanding and ended the listing.
    EXPECT_EQ(panel.getItemCount(), COUNT);
    EXPECT_FALSE(panel.isListing());
    // Gives a fill turn that was still scheduled the chance to run. Had the sort not called it
    // off, its cells would now appear a second time or behind the sorted ones.
    QTest::qWait(20);
    const std::vector<tstring> descending(ascending.rbegin(), ascending.rend());
    EXPECT_EQ(names(panel), descending);
    // Put back at once, because the listings below are ordered by this option, and the last part
    // counts on it when it compares positions.
    Options::theFileOptions.sortAscending = true;

    // Another folder while the cells still come: only its files.
    panel.refresh();
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel.getItemCount() > 0; }, 5000));
    // Makes sure the change of folder really falls in the middle of the fill, with cells of the
    // big folder both shown and outstanding.
    ASSERT_LT(panel.getItemCount(), COUNT);
    panel.setFolder(other);
    ASSERT_TRUE(listed(panel));
    QTest::qWait(20);
    EXPECT_EQ(names(panel), std::vector<tstring>{L"other.jpg"});

    // A refresh keeps the focused file focused, though it comes late.
    panel.setFolder(big);
    ASSERT_TRUE(listed(panel));
    // Position 1490 of 1500 lies near the end, so after the refresh its cell arrives in one of the
    // last turns. The focus has to wait for the file and may not stay on the first cell, where a
    // new listing puts it.
    panel.setFocusedItem(COUNT - 10);
    panel.refresh();
    ASSERT_TRUE(listed(panel));
    EXPECT_EQ(panel.getItemCount(), COUNT);
    EXPECT_EQ(panel.getFocusedItem(), COUNT - 10);
}

TEST_F(FileBrowser, OutsideChangesAreAppliedKeepingTheSelection)
{
    const fs::path folder = disk() / "Live";
    for (const char* name : {"a.jpg", "c.jpg", "e.jpg"})
        writePicture(folder / name);
    FolderImagesPanel panel;
    panel.resize(500, 300);
    panel.show();
    panel.setFolder(folder);
    ASSERT_TRUE(listed(panel));
    ASSERT_EQ(panel.getItemCount(), 3);
    // The pointer is kept to tell later whether the cell itself survived. A panel that listed the
    // folder anew could show the same names with new cells, and the selection would be lost with
    // the old ones.
    DrawableItem* kept = panel.getItem(2);
    panel.setItemSelected(kept, true);
    panel.setFocusedItem(2);

    // Another program adds, removes and renames files.
    writePicture(folder / "b.jpg");
    writePicture(folder / "d.jpg");
    fs::remove(folder / "a.jpg");
    fs::rename(folder / "c.jpg", folder / "f.jpg");
    std::ofstream(folder / "skip.txt") << "no picture";
    // e.jpg is third before and after: a.jpg and c.jpg go from in front of it, while b.jpg and
    // d.jpg come in. The changes may reach the panel in several steps, so the wait is for the
    // final list and not for the first difference.
    const std::vector<tstring> expected{L"b.jpg", L"d.jpg", L"e.jpg", L"f.jpg"};
    ASSERT_TRUE(QTest::qWaitFor([&] { return names(panel) == expected; }, 5000)) << names(panel).size();
    // The cell of e.jpg is the same cell, still selected and focused.
    EXPECT_EQ(panel.getItem(2), kept);
    EXPECT_TRUE(kept->getSelected());
    EXPECT_EQ(panel.getFocusedItem(), 2);
    std::vector<int> selected;
    panel.getSelectedIndices(selected);
    EXPECT_EQ(selected, std::vector<int>{2});
}

TEST_F(FileBrowser, DeletingGoesThroughTheDeleterAndTheCellsGo)
{
    const fs::path folder = disk() / "Bin";
    writePicture(folder / "keep.jpg");
    writePicture(folder / "drop.jpg");
    // With the question switched off the key deletes straight away, and no answer has to be
    // prepared for a message box.
    Data::FilesDeleter::setConfirmDelete(false);
    FolderImagesPanel panel;
    panel.resize(500, 300);
    panel.show();
    panel.setFolder(folder);
    ASSERT_TRUE(listed(panel));
    ASSERT_EQ(names(panel), (std::vector<tstring>{L"drop.jpg", L"keep.jpg"}));
    panel.setItemSelected(panel.getItem(0), true);
    panel.setFocusedItem(0);
    QTest::keyClick(&panel, Qt::Key_Delete);
    // Checked directly after the key press, without a wait: the file goes to the trash while the
    // key is handled. The cell may follow later, hence the wait on the next line.
    EXPECT_EQ(trashed, std::vector<fs::path>{folder / "drop.jpg"});
    ASSERT_TRUE(QTest::qWaitFor([&] { return names(panel) == std::vector<tstring>{L"keep.jpg"}; }, 3000));
    EXPECT_TRUE(fs::exists(folder / "keep.jpg"));
}

TEST_F(FileBrowser, ADragCarriesTheFilesAndTheCatalogueForgetsWhatTheTargetMoved)
{
    const fs::path folder = disk() / "Drag";
    writePicture(folder / "a b.jpg");
    writePicture(folder / "été.jpg");
    std::unique_ptr<QMimeData> data(FolderImagesPanel::makeDragData({folder / "a b.jpg", folder / "été.jpg"}));
    ASSERT_EQ(data->urls().size(), 2);
    // The addresses are percent-encoded from UTF-8: the space becomes %20, and the one letter é
    // the two bytes C3 A9.
    EXPECT_TRUE(data->urls()[0].toEncoded().endsWith("/Drag/a%20b.jpg"));
    EXPECT_TRUE(data->urls()[1].toEncoded().endsWith("/Drag/%C3%A9t%C3%A9.jpg"));
    EXPECT_EQ(fs::path(data->urls()[1].toLocalFile().toStdString()), folder / "été.jpg");
    // A name that is not UTF-8 reaches the other program as its own bytes:
    // the path the address gives is the file's.
    const fs::path oddName = disk() / "Odd" / "caf\xe9 #1.jpg";
    // The byte E9 alone is no valid UTF-8, so this name would not survive a detour through text.
    // The '#' is there because, left as it is in an address, it would end the path and begin the
    // fragment.
    writePicture(oddName);
    std::unique_ptr<QMimeData> odd(FolderImagesPanel::makeDragData({oddName}));
    // Takes the raw list of addresses, which is what another program receives, instead of the
    // parsed urls() of the same object.
    const QByteArray uriList = odd->data(QStringLiteral("text/uri-list"));
    EXPECT_TRUE(uriList.trimmed().endsWith("/Odd/caf%E9%20%231.jpg")) << uriList.toStdString();
    const QUrl address = QUrl::fromEncoded(uriList.trimmed());
    EXPECT_TRUE(address.isLocalFile());
    // Undoes the encoding on bytes, so %E9 becomes the single byte E9 again. Going through
    // toLocalFile() would read the bytes as UTF-8 and give another name.
    const fs::path named(QByteArray::fromPercentEncoding(address.path(QUrl::FullyEncoded).toLatin1()).toStdString());
    EXPECT_EQ(named, oddName);
    EXPECT_TRUE(fs::exists(named));

    Data::Image image;
    Data::FileContents contents;
    Data::theDataManager.addImageFromFile(folder / "a b.jpg", Utils::Buffer(), image, contents);
    ASSERT_NE(Data::theDataManager.getFileByPath(folder / "a b.jpg"), Data::INVALID_ID);
    FolderImagesPanel panel;
    panel.resize(500, 300);
    panel.show();
    panel.setFolder(folder);
    ASSERT_TRUE(listed(panel));
    // The target moved one file away and copied the other.
    fs::create_directories(disk() / "Elsewhere");
    fs::rename(folder / "a b.jpg", disk() / "Elsewhere" / "a b.jpg");
    // Both dragged files are handed over, and the panel has to find out from the disk which of
    // them have left. The catalogue entry of the moved file goes, while the copied file stays
    // where it was.
    panel.forgetFilesGone({folder / "a b.jpg", folder / "été.jpg"});
    EXPECT_EQ(Data::theDataManager.getFileByPath(folder / "a b.jpg"), Data::INVALID_ID);
    EXPECT_TRUE(fs::exists(folder / "été.jpg"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return names(panel) == std::vector<tstring>{L"été.jpg"}; }, 3000));
}

TEST_F(FileBrowser, RenamingNeverReplacesAndTheCatalogueFollows)
{
    const fs::path folder = disk() / "Names";
    writePicture(folder / "Photo.jpg");
    writePicture(folder / "other.jpg");
    using R = FolderImagesPanel::RenameResult;
    struct Case {
        const wchar_t* name;
        R result;
    };
    // Each refusal must leave both files as they are. A slash would lead into another folder, a
    // leading dot would hide the file from the panel, and an empty name is no name. The file's own
    // name is reported apart from a name in use, because there is nothing to do and nothing in the
    // way.
    for (const Case& c : {Case{L"Photo.jpg", R::SAME_NAME}, Case{L"other.jpg", R::NAME_TAKEN},
                          Case{L"a/b.jpg", R::INVALID_NAME}, Case{L".dot.jpg", R::INVALID_NAME},
                          Case{L"", R::INVALID_NAME}}) {
        fs::path newPath;
        EXPECT_EQ(FolderImagesPanel::renameFile(folder / "Photo.jpg", c.name, newPath), c.result) << c.name;
        EXPECT_TRUE(fs::exists(folder / "Photo.jpg"));
        EXPECT_TRUE(fs::exists(folder / "other.jpg"));
    }
    fs::path newPath;
    EXPECT_EQ(FolderImagesPanel::renameFile(folder / "gone.jpg", L"x.jpg", newPath), R::FILE_NOT_FOUND);
    // A change of letter case alone is a rename.
    EXPECT_EQ(FolderImagesPanel::renameFile(folder / "Photo.jpg", L"photo.jpg", newPath), R::RENAMED);
    EXPECT_EQ(newPath, folder / "photo.jpg");
    // Both spellings are checked: on a file system that tells letter case apart, the new one could
    // exist beside the old one if the file had been copied instead of renamed.
    EXPECT_TRUE(fs::exists(folder / "photo.jpg"));
    EXPECT_FALSE(fs::exists(folder / "Photo.jpg"));

    // A catalogued file renamed from its cell keeps its image.
    Data::Image image;
    Data::FileContents contents;
    Data::theDataManager.addImageFromFile(folder / "other.jpg", Utils::Buffer(), image, contents);
    const int32_t fileID = Data::theDataManager.getFileByPath(folder / "other.jpg");
    ASSERT_NE(fileID, Data::INVALID_ID);
    FolderImagesPanel panel;
    panel.resize(500, 300);
    panel.show();
    panel.setFolder(folder);
    ASSERT_TRUE(listed(panel));
    // other.jpg stands first here, before photo.jpg. The position is kept because the renamed cell
    // is expected to stay there for the moment.
    const int index = panel.findFile(folder / "other.jpg");
    ASSERT_NE(index, NO_ITEM);
    ASSERT_TRUE(panel.renameItem(index, L"sunset.jpg"));
    // The image's file is the renamed one.
    Data::Image after;
    // Reads the image again from the catalogue; the copy taken before the rename would still show
    // the old state. The image's ID is the same, and its active file must now be the one found
    // under the new path.
    Data::theDataManager.getImage(image.imageID, after);
    EXPECT_NE(Data::theDataManager.getFileByPath(folder / "sunset.jpg"), Data::INVALID_ID);
    EXPECT_EQ(after.activeFileID, Data::theDataManager.getFileByPath(folder / "sunset.jpg"));
    EXPECT_EQ(Data::theDataManager.getFileByPath(folder / "other.jpg"), Data::INVALID_ID);
    // The cell keeps its place, selected, until the folder's watch sorts it.
    EXPECT_EQ(names(panel)[size_t(index)], L"sunset.jpg");
    std::vector<int> selected;
    panel.getSelectedIndices(selected);
    EXPECT_EQ(selected, std::vector<int>{index});
    // Once sorted, sunset.jpg belongs behind photo.jpg, so the cell moves from position 0 to 1.
    // The selection has to go with it, which the next check confirms.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return names(panel) == std::vector<tstring>{L"photo.jpg", L"sunset.jpg"}; }, 3000));
    panel.getSelectedIndices(selected);
    EXPECT_EQ(selected, std::vector<int>{1});
}

// F2 renames the chosen file as the context menu's Rename File does: the
// name's editor opens on the focused cell, and Enter renames the file. While
// the captions show no file names there is nothing to edit.
TEST_F(FileBrowser, F2RenamesTheChosenFile)
{
    const fs::path folder = disk() / "F2";
    writePicture(folder / "beach.jpg");
    writePicture(folder / "dunes.jpg");
    struct Case {
        bool showFileName;
        const char* renamedTo;
    };
    // The order of the cases matters. Without file names F2 does nothing and leaves dunes.jpg in
    // place for the second case, which renames it.
    for (const Case& c : {Case{false, nullptr}, Case{true, "sunset.jpg"}}) {
        Options::theFileOptions.showFileName = c.showFileName;
        FolderImagesPanel panel;
        panel.resize(500, 300);
        panel.show();
        // The editor opens on a cell and takes keys, so the window has to be on the screen first.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
        panel.setFolder(folder);
        ASSERT_TRUE(listed(panel));
        const int index = panel.findFile(folder / "dunes.jpg");
        ASSERT_NE(index, NO_ITEM);
        panel.setFocusedItem(index);
        panel.setFocus();
        QTest::keyClick(&panel, Qt::Key_F2);
        EXPECT_EQ(panel.isInEditingSession(), c.showFileName) << "file names shown: " << c.showFileName;
        if (!c.renamedTo)
            continue;
        ASSERT_NE(panel.getInplaceEditor(), nullptr);
        // Ctrl+A selects the whole name, extension included, so the typed text replaces it
        // whatever part the editor had selected on opening.
        QTest::keyClick(panel.getInplaceEditor(), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(panel.getInplaceEditor(), QString::fromLatin1(c.renamedTo));
        QTest::keyClick(panel.getInplaceEditor(), Qt::Key_Return);
        // Looked at without a wait: Enter has to rename the file on the disk while the key is
        // being handled.
        EXPECT_TRUE(fs::exists(folder / c.renamedTo));
        EXPECT_FALSE(fs::exists(folder / "dunes.jpg"));
    }
}

// A catalogued file whose cell knows its image is renamed from the cell:
// the catalogue's notice of the image, and then the folder's own notice of
// the rename, find the file under its new name; nothing fails on the way.
TEST_F(FileBrowser, RenamingAFileTheCellKnowsLogsNoFailure)
{
    Logging::Logger::destroyInstance();
    Utils::AsyncCallReceiver receiver;
    const fs::path folder = disk() / "Known";
    writePicture(folder / "beach.jpg");
    writePicture(folder / "dunes.jpg");
    Data::Image image;
    Data::FileContents contents;
    Data::theDataManager.addImageFromFile(folder / "beach.jpg", Utils::Buffer(), image, contents);
    FolderImagesPanel panel;
    panel.resize(500, 300);
    panel.show();
    panel.setFolder(folder);
    ASSERT_TRUE(listed(panel));
    const int index = panel.findFile(folder / "beach.jpg");
    ASSERT_NE(index, NO_ITEM);
    // The cells ask for their thumbnails as the idle turns do.
    auto pumpUntil = [&](const std::function<bool()>& done) {
        // Each try delivers the calls other threads have left for this one and works off requests
        // for thumbnails, while the wait itself runs the event loop. Without these steps the cell
        // would not learn its file's ID, as no application loop is running here to do the idle
        // work.
        return QTest::qWaitFor([&] {
            receiver.deliverPending();
            Thumbnails::thePendingFileImages.processRequests(5);
            return done();
        }, 5000);
    };
    // The case under test needs a cell that already knows its catalogued file. Renaming before
    // this point would take the path of a cell that knows nothing yet.
    ASSERT_TRUE(pumpUntil([&] { return panel.getDrawer(index)->getFileID() != Data::INVALID_ID; }));

    ASSERT_TRUE(panel.renameItem(index, L"shore.jpg"));
    ASSERT_TRUE(pumpUntil([&] { return names(panel) == std::vector<tstring>{L"dunes.jpg", L"shore.jpg"}; }));
    // The position is looked up anew because the sort has moved the cell: beach.jpg stood before
    // dunes.jpg, and shore.jpg stands after it.
    const int renamed = panel.findFile(folder / "shore.jpg");
    ASSERT_TRUE(pumpUntil([&] { return panel.getDrawer(renamed)->getFileID() != Data::INVALID_ID; }));
    EXPECT_EQ(panel.getDrawer(renamed)->getFileID(), Data::theDataManager.getFileByPath(folder / "shore.jpg"));
    EXPECT_EQ(panel.getDrawer(renamed)->getImage().imageID, image.imageID);
    tstring tip;
    panel.getToolTipText(panel.getDrawer(renamed), tip);
    EXPECT_NE(tip.find(L"shore.jpg"), tstring::npos);
    const std::string log = readTestLog();
    // The log contains paths, so the names of the test's own folders are taken out first; a folder
    // with the word in its name would otherwise look like a failure. The full log is printed if
    // the check fails.
    EXPECT_EQ(Testing::withoutTestFolderNames(log).find("ERROR"), std::string::npos) << log;
}

TEST_F(FileBrowser, ShowingAFolderCataloguesNoFileThatGivesNoPicture)
{
    Utils::AsyncCallReceiver receiver;
    const fs::path folder = disk() / "Refused";
    writePicture(folder / "good.jpg");
    // The bytes of a good picture supply the start of the damaged one. Cut after 120 bytes, that
    // file begins like a picture and breaks off, while text.jpg is wrong from its first byte.
    const Utils::Buffer jpeg = pictureBytes(folder / "good.jpg");
    // The first bytes of a picture, and a text under a picture's name.
    std::ofstream(folder / "damaged.jpg", std::ios::binary)
        << std::string(reinterpret_cast<const char*>(jpeg.data()), 120);
    std::ofstream(folder / "text.jpg") << "This is a shopping list, not a picture.\n";
    FolderImagesPanel panel;
    panel.resize(500, 300);
    panel.show();
    panel.setFolder(folder);
    ASSERT_TRUE(listed(panel));
    ASSERT_EQ(names(panel), (std::vector<tstring>{L"damaged.jpg", L"good.jpg", L"text.jpg"}));
    // A cell is settled when its file is in the catalogue or it was marked as invalid. A cell with
    // neither is still waiting for its turn, and checking the catalogue that early could pass
    // merely because nothing had been read.
    const auto settled = [&] {
        for (int i = 0; i < panel.getItemCount(); ++i) {
            const FileThumbDrawer* cell = panel.getDrawer(i);
            if (cell->getFileID() == Data::INVALID_ID && cell->getThumbnailState() != THUMBNAIL_FAILED_INVALID_FILE)
                return false;
        }
        return true;
    };
    ASSERT_TRUE(QTest::qWaitFor([&] {
        receiver.deliverPending();
        Thumbnails::thePendingFileImages.processRequests(5);
        return settled();
    }, 5000));
    EXPECT_NE(Data::theDataManager.getFileByPath(folder / "good.jpg"), Data::INVALID_ID);
    for (const char* refused : {"damaged.jpg", "text.jpg"}) {
        EXPECT_EQ(Data::theDataManager.getFileByPath(folder / refused), Data::INVALID_ID) << refused;
        const FileThumbDrawer* cell = panel.getDrawer(panel.findFile(folder / refused));
        EXPECT_EQ(cell->getImage().imageID, Data::INVALID_ID) << refused;
        EXPECT_EQ(cell->getThumbnailState(), THUMBNAIL_FAILED_INVALID_FILE) << refused;
    }
    std::vector<int32_t> images;
    // Counting the images catches what the paths cannot: an image created for a refused file and
    // left behind without it.
    Data::theDataManager.getAllImageIDs(images);
    EXPECT_EQ(images.size(), 1u);
}

// The panel's drag, started as a press and a move of the mouse would.
class DraggingPanel : public FolderImagesPanel {
public:
    using FolderImagesPanel::startDrag;
};

// A photo of an album on the disk, with its backup copies on a disc saved
// as a folder ("Backup 1") that the catalogue records there.
class FileBrowserDisc : public FileBrowser {
protected:
    // Builds the catalogue from the outside in: the album, the disc, then the photos with their
    // copies. The disc must be recognised first, because the record of a copy needs the disc's ID.
    void SetUp() override
    {
        FileBrowser::SetUp();
        album = Data::theDataManager.createSection(L"Trip", Data::theDataManager.getRootSectionID(), Data::INVALID_ID)
                    ->getID();
        fs::create_directories(disc());
        // This text file is what makes an ordinary folder count as a disc, so it is written before
        // detectMedia() looks at the folder. 700ull << 20 is 734,003,200 bytes, or 700 MB counted
        // in units of 1024 times 1024.
        dir.writeFile("disk/Discs/Backup 1/Simulated Drive Info.txt",
                      Utils::toUtf8(Data::SimulatedDrive::formatInfo(Data::SimulatedDrive::TYPE_CD_R, 700ull << 20, 16,
                                                                     L"Backup 1", 0x5E5E0001u)));
        discID = Data::theMediasManager.detectMedia(Testing::rootText(disc()));
        ASSERT_NE(discID, Data::INVALID_ID);
        // Each photo goes through the same steps: a picture on the disk is catalogued and put in
        // the album, its file is copied to the disc, and the copy is recorded there under the
        // image's current revision. That record ties the copy to the photo.
        for (const char* name : {"beach.jpg", "dunes.jpg"}) {
            const int32_t imageID = addImage({writePicture(disk() / "Photos" / name)});
            Data::theDataManager.addImageToSection(album, Data::CATEG_USED, image(imageID), Data::INVALID_ID);
            fs::create_directories(disc() / "Photos");
            fs::copy_file(disk() / "Photos" / name, disc() / "Photos" / name);
            copies[name] = addDiscFileRecord(disc() / "Photos" / name, discID,
                                             Data::theRevisionsManager.getCurrentRevisionID(imageID));
        }
        // Lies among the copies but gets no record, so the tests can tell a file that is merely on
        // the disc from a backup copy the catalogue knows.
        writePicture(disc() / "Photos" / "stray.jpg");
        ASSERT_EQ(backedUp(), 2u);
    }
    fs::path disc() const { return disk() / "Discs" / "Backup 1"; }
    // Counts anew from the catalogue at each call, so it shows at once when a copy's record has
    // gone: 2 after the set-up, 1 when one copy is forgotten, 0 when both are.
    static uint64_t backedUp()
    {
        DatabaseSummary summary;
        summary.computeCounts();
        return summary.plainBackup;
    }
    // Leaves the panel listing the disc's photos with the given one selected and focused, ready
    // for a key press. Its assertions return from this helper alone, so after a failure the
    // calling test still runs on.
    void show(FolderImagesPanel& panel, const char* selected)
    {
        panel.resize(500, 300);
        panel.show();
        panel.setFolder(disc() / "Photos");
        ASSERT_TRUE(listed(panel));
        const int index = panel.findFile(disc() / "Photos" / selected);
        ASSERT_NE(index, NO_ITEM);
        panel.setItemSelected(panel.getItem(index), true);
        panel.setFocusedItem(index);
    }

    int32_t album = Data::INVALID_ID;
    int32_t discID = Data::INVALID_ID;
    // The IDs of the disc's records by plain file name. The tests ask for a record by its ID after
    // the file has gone or changed its name, when a search by path could no longer tell.
    std::map<std::string, int32_t> copies;
};

TEST_F(FileBrowserDisc, DeletingABackupCopySaysSoFirstAndTheCatalogueForgetsIt)
{
    Data::FilesDeleter::setConfirmDelete(true);
    FolderImagesPanel panel;
    show(panel, "beach.jpg");
    const std::string question = "\"beach.jpg\" is the backup copy of a catalogued photo on disc \"Backup 1\".";
    // NO comes first and must change nothing, as the second round presses the same key on the same
    // selection. The confirmation is switched on above, so a second question would show up in the
    // count of dialogs.
    for (uint32_t answer : {Answers::NO, Answers::YES}) {
        boxes.dialogs.clear();
        boxes.answers = {answer};
        QTest::keyClick(&panel, Qt::Key_Delete);
        // One question, the disc's: no second "Are you sure?".
        ASSERT_EQ(boxes.dialogs.size(), 1u);
        // A search backwards from position 0 finds the text only at the very start, so the message
        // must begin with this sentence; what follows it is left open.
        EXPECT_EQ(Utils::toUtf8(boxes.dialogs[0].text).rfind(question, 0), 0u) << Utils::toUtf8(boxes.dialogs[0].text);
        EXPECT_EQ(boxes.dialogs[0].caption, L"Backup Copy on a Disc");
    }
    // Looked at after both rounds: one entry means that the declined round put nothing in the
    // trash.
    EXPECT_EQ(trashed, std::vector<fs::path>{disc() / "Photos" / "beach.jpg"});
    EXPECT_FALSE(Data::theFilesManager.fileExists(copies["beach.jpg"]));
    EXPECT_TRUE(Data::theFilesManager.fileExists(copies["dunes.jpg"]));
    EXPECT_EQ(backedUp(), 1u);
    // A file of the disc that the catalogue does not hold is asked about as
    // any file is.
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel.findFile(disc() / "Photos" / "beach.jpg") == NO_ITEM; }, 3000));
    // Wherever the selection went when beach.jpg disappeared, dunes.jpg is taken out of it, so
    // that stray.jpg alone is selected. Were dunes.jpg still in, the disc's question would come
    // again.
    panel.setItemSelected(panel.getItem(panel.findFile(disc() / "Photos" / "dunes.jpg")), false);
    panel.setItemSelected(panel.getItem(panel.findFile(disc() / "Photos" / "stray.jpg")), true);
    boxes.dialogs.clear();
    boxes.answers = {Answers::YES};
    QTest::keyClick(&panel, Qt::Key_Delete);
    ASSERT_EQ(boxes.dialogs.size(), 1u);
    EXPECT_EQ(boxes.dialogs[0].text, L"Are you sure you want to delete this file?");
    EXPECT_EQ(backedUp(), 1u);
}

TEST_F(FileBrowserDisc, RenamingOrDraggingABackupCopyAsksFirstAndTheCatalogueForgetsIt)
{
    DraggingPanel panel;
    show(panel, "beach.jpg");
    const int beach = panel.findFile(disc() / "Photos" / "beach.jpg");
    // Declined: nothing renamed, nothing forgotten.
    boxes.answers = {Answers::NO};
    EXPECT_FALSE(panel.renameItem(beach, L"shore.jpg"));
    ASSERT_EQ(boxes.dialogs.size(), 1u);
    EXPECT_NE(Utils::toUtf8(boxes.dialogs[0].text).find("Rename it?"), std::string::npos);
    EXPECT_TRUE(fs::exists(disc() / "Photos" / "beach.jpg"));
    EXPECT_TRUE(Data::theFilesManager.fileExists(copies["beach.jpg"]));
    boxes.answers = {Answers::YES};
    // The same position can be used again because the declined attempt left the cells as they
    // were. The record goes although the file is still on the disc: it was for beach.jpg, and that
    // name is no longer there.
    EXPECT_TRUE(panel.renameItem(beach, L"shore.jpg"));
    EXPECT_TRUE(fs::exists(disc() / "Photos" / "shore.jpg"));
    EXPECT_FALSE(Data::theFilesManager.fileExists(copies["beach.jpg"]));
    EXPECT_EQ(backedUp(), 1u);

    // A drag out of the disc asks before it starts; declined, no drag.
    const int dunes = panel.findFile(disc() / "Photos" / "dunes.jpg");
    // Sets the selection of every cell, since the rename may have left its own cell selected, and
    // the question must be about dunes.jpg alone.
    for (int i = 0; i < panel.getItemCount(); ++i)
        panel.setItemSelected(panel.getItem(i), i == dunes);
    boxes.dialogs.clear();
    boxes.answers = {Answers::NO};
    // Only the refusal goes through startDrag(), which gives false then. For the other half the
    // test plays the target itself: it moves the file and then calls forgetFilesGone() for it.
    EXPECT_FALSE(panel.startDrag());
    ASSERT_EQ(boxes.dialogs.size(), 1u);
    EXPECT_NE(Utils::toUtf8(boxes.dialogs[0].text).find("\"dunes.jpg\" is the backup copy of a catalogued photo on disc \"Backup 1\""),
              std::string::npos);
    EXPECT_TRUE(Data::theFilesManager.fileExists(copies["dunes.jpg"]));
    // Agreed, and the target moved it away: the disc's record goes.
    fs::create_directories(disk() / "Elsewhere");
    fs::rename(disc() / "Photos" / "dunes.jpg", disk() / "Elsewhere" / "dunes.jpg");
    panel.forgetFilesGone({disc() / "Photos" / "dunes.jpg"});
    EXPECT_FALSE(Data::theFilesManager.fileExists(copies["dunes.jpg"]));
    EXPECT_EQ(backedUp(), 0u);
}

TEST_F(FileBrowserDisc, DeletingAFolderOfADiscSaysHowManyBackupCopiesGoAndTheCatalogueForgetsThem)
{
    FoldersView view;
    fs::create_directories(disk() / "Other");
    writePicture(disk() / "Other" / "x.jpg");
    struct Case {
        fs::path folder;
        std::string says; // empty: no word of backup copies
        uint64_t backedUpAfter;
    };
    // The folder without copies comes first and leaves the count at 2. Photos holds three files,
    // but stray.jpg has no record, so the message speaks of 2 of them; deleting the folder brings
    // the count to 0.
    const Case cases[] = {
        {disk() / "Other", "", 2},
        // A part of the disc, then the whole disc.
        {disc() / "Photos", "2 of them are backup copies of catalogued photos on disc \"Backup 1\"", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder.string());
        boxes.dialogs.clear();
        boxes.answers = {Answers::YES};
        tstring error;
        ASSERT_TRUE(view.getTree()->deleteFolder(c.folder, error)) << Utils::toUtf8(error);
        ASSERT_EQ(boxes.dialogs.size(), 1u);
        const std::string text = Utils::toUtf8(boxes.dialogs[0].text);
        if (c.says.empty()) {
            // The message may quote a path, and the test's own folder names could contain the word
            // looked for, so they are removed before the search.
            EXPECT_EQ(Testing::withoutTestFolderNames(text).find("backup"), std::string::npos) << text;
        } else {
            EXPECT_NE(text.find(c.says), std::string::npos) << text;
        }
        EXPECT_EQ(backedUp(), c.backedUpAfter);
    }
    EXPECT_FALSE(Data::theFilesManager.fileExists(copies["beach.jpg"]));
    EXPECT_FALSE(Data::theFilesManager.fileExists(copies["dunes.jpg"]));
}

TEST_F(FileBrowserDisc, MovingOrRenamingAPartOfADiscAsksAndTheCatalogueForgetsWhatLeftIt)
{
    FoldersView view;
    CShellFolderTree* tree = view.getTree();
    fs::create_directories(disk() / "Other");
    const std::string question = "backup copies of catalogued photos on disc \"Backup 1\" would leave their place";
    tstring error;
    // Declined: nothing moves or is renamed.
    boxes.answers = {Answers::NO, Answers::NO};
    // The third argument chooses between moving (true) and copying (false). The disc's question
    // belongs to moving; the copy further down must pass without one.
    EXPECT_FALSE(tree->dropFiles({disc() / "Photos" / "beach.jpg"}, disk() / "Other", true, error));
    EXPECT_FALSE(tree->renameFolder(disc() / "Photos", L"Pictures", error));
    ASSERT_EQ(boxes.dialogs.size(), 2u);
    // The number in front is that of the copies that would leave: 1 for the single file dropped, 2
    // for the folder, whose third file has no record.
    EXPECT_NE(Utils::toUtf8(boxes.dialogs[0].text).find("1 " + question), std::string::npos);
    EXPECT_NE(Utils::toUtf8(boxes.dialogs[1].text).find("2 " + question), std::string::npos);
    EXPECT_TRUE(fs::exists(disc() / "Photos" / "beach.jpg"));
    EXPECT_EQ(backedUp(), 2u);
    // A copy leaves the disc as it is, and asks nothing.
    boxes.dialogs.clear();
    EXPECT_TRUE(tree->dropFiles({disc() / "Photos" / "beach.jpg"}, disk() / "Other", false, error));
    EXPECT_TRUE(boxes.dialogs.empty());
    // Clears the target folder again, so that the move below does not meet a file of the same name
    // there.
    fs::remove(disk() / "Other" / "beach.jpg");
    // Agreed: the moved copy is forgotten, then the renamed folder's.
    boxes.answers = {Answers::YES, Answers::YES};
    EXPECT_TRUE(tree->dropFiles({disc() / "Photos" / "beach.jpg"}, disk() / "Other", true, error))
        << Utils::toUtf8(error);
    EXPECT_TRUE(fs::exists(disk() / "Other" / "beach.jpg"));
    EXPECT_FALSE(Data::theFilesManager.fileExists(copies["beach.jpg"]));
    EXPECT_EQ(backedUp(), 1u);
    // The file stays on the disc here and only its folder changes its name, yet its record is
    // forgotten too, because the recorded path no longer leads to it.
    EXPECT_TRUE(tree->renameFolder(disc() / "Photos", L"Pictures", error)) << Utils::toUtf8(error);
    EXPECT_FALSE(Data::theFilesManager.fileExists(copies["dunes.jpg"]));
    EXPECT_EQ(backedUp(), 0u);
}

TEST_F(FileBrowserDisc, AWholeDiscMovedStaysADiscAndKeepsItsCopies)
{
    FoldersView view;
    fs::create_directories(disk() / "Shelf");
    tstring error;
    // The text file that marks the folder as a disc travels with it, and the copies keep their
    // places within the disc. That is why no question is asked and both records stay, unlike when
    // Photos alone is moved or renamed.
    EXPECT_TRUE(view.getTree()->dropFiles({disc()}, disk() / "Shelf", true, error)) << Utils::toUtf8(error);
    EXPECT_TRUE(boxes.dialogs.empty());
    EXPECT_TRUE(fs::exists(disk() / "Shelf" / "Backup 1" / "Photos" / "beach.jpg"));
    EXPECT_TRUE(Data::theFilesManager.fileExists(copies["beach.jpg"]));
    EXPECT_TRUE(Data::theFilesManager.fileExists(copies["dunes.jpg"]));
}

// Stands in for the window that owns the view: it notes what the view asks for and opens nothing.
// A test must take it off the view before it is destroyed, since the view keeps a plain pointer to
// it.
class OpenRecorder : public FilesView::FilesViewObserver {
public:
    bool folderRequested(FilesView*, const fs::path& folder) override
    {
        requested = folder;
        // The answer tells the view whether the folder can be shown. For one that does not exist
        // it is false, and the location box then keeps the focus.
        return fs::is_directory(folder);
    }
    void openFiles(FilesView*, const std::vector<fs::path>& files, int index) override
    {
        // at() throws when the index is outside the list, a negative one included, since the cast
        // turns it into a huge number. A wrong index therefore fails the test instead of reading
        // past the end.
        opened = files.at(size_t(index));
        count = files.size();
    }
    void viewDestroyed(FilesView*) override {}

    fs::path requested;
    fs::path opened;
    size_t count = 0;
};

TEST_F(FileBrowser, TheLocationBoxAndADoubleClickGoToTheObserver)
{
    const fs::path folder = disk() / "Open";
    writePicture(folder / "one.jpg");
    writePicture(folder / "two.jpg");
    FilesView view;
    OpenRecorder recorder;
    view.setObserver(&recorder);
    view.resize(600, 400);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    view.showFolder(folder);
    ASSERT_TRUE(listed(*view.getFilesPanel()));

    // A folder that does not exist keeps the focus in the box.
    Utils::UI::CLocationCtrl* box = view.getLocationCtrl();
    box->setFocus();
    box->setText(QString::fromStdString((disk() / "Nowhere").string()));
    QTest::keyClick(box, Qt::Key_Return);
    EXPECT_EQ(recorder.requested, disk() / "Nowhere");
    EXPECT_TRUE(box->hasFocus());

    FolderImagesPanel* panel = view.getFilesPanel();
    DrawableItemsPanel::LayoutRecord record;
    // The layout gives the cell's rectangle, and the click goes to its centre, x + width / 2 and y
    // + height / 2. It is sent to the viewport, the widget that receives the mouse in a scrolling
    // panel.
    ASSERT_TRUE(panel->getItemLayout(panel->getItem(1), record));
    QTest::mouseDClick(panel->viewport(), Qt::LeftButton, {}, QPoint(record.x + record.width / 2,
                                                                        record.y + record.height / 2));
    EXPECT_EQ(recorder.opened, folder / "two.jpg");
    // The whole folder is handed over and not just the file clicked: both files, with the index
    // pointing at the second.
    EXPECT_EQ(recorder.count, 2u);
    // The recorder was declared after the view and is destroyed before it. Without this line the
    // view would report its end to an object that no longer exists.
    view.setObserver(nullptr);
}

TEST_F(FileBrowser, SortsByEachKeyAndDirectionAndKeepsTheChoice)
{
    const fs::path folder = disk() / "Sorted";
    writePicture(folder / "a.jpg", 200, 150);
    writePicture(folder / "b.png", 16, 16);
    writePicture(folder / "C.JPG", 64, 48);
    const auto now = fs::file_time_type::clock::now();
    // The ages of 1, 3 and 2 hours make the order by date b.png, C.JPG, a.jpg, which differs from
    // the order by name. A command that changed nothing would be noticed.
    fs::last_write_time(folder / "a.jpg", now - std::chrono::hours(1));
    fs::last_write_time(folder / "b.png", now - std::chrono::hours(3));
    fs::last_write_time(folder / "C.JPG", now - std::chrono::hours(2));
    // The sizes in ascending order, as the disk has them.
    std::vector<tstring> bySize{L"a.jpg", L"b.png", L"C.JPG"};
    // How large the encoded pictures turn out depends on the encoder, so the expected order is
    // taken from the files instead of being written down.
    std::sort(bySize.begin(), bySize.end(), [&](const tstring& x, const tstring& y) {
        return fs::file_size(folder / Utils::pathFromText(x)) < fs::file_size(folder / Utils::pathFromText(y));
    });

    FilesView view;
    view.resize(600, 400);
    view.show();
    view.showFolder(folder);
    FolderImagesPanel& panel = *view.getFilesPanel();
    ASSERT_TRUE(listed(panel));
    ASSERT_EQ(names(panel), (std::vector<tstring>{L"a.jpg", L"b.png", L"C.JPG"}));

    using P = FolderImagesPanel;
    struct Case {
        uint32_t command;
        int32_t key;
        bool ascending;
        std::vector<tstring> expected;
    };
    const std::vector<tstring> byDate{L"b.png", L"C.JPG", L"a.jpg"};
    // Each row starts from the state the row before it left. Choosing a key keeps the direction,
    // and choosing a direction keeps the key: the second row is still descending from the first,
    // and the third turns the same dates around. Moving a row changes what the next ones should
    // give.
    const Case cases[] = {
        {P::ID_SORT_DESCENDING, 0, false, {L"C.JPG", L"b.png", L"a.jpg"}},
        {P::ID_SORT_FIRST + 3, 3, false, {byDate.rbegin(), byDate.rend()}},
        {P::ID_SORT_ASCENDING, 3, true, byDate},
        {P::ID_SORT_FIRST + 2, 2, true, bySize},
        {P::ID_SORT_FIRST + 0, 0, true, {L"a.jpg", L"b.png", L"C.JPG"}},
        // By type: the JPEGs keep their order before the PNG.
        {P::ID_SORT_FIRST + 1, 1, true, {L"a.jpg", L"C.JPG", L"b.png"}},
    };
    for (const Case& c : cases) {
        // Something has to be selected before each command, or the empty selection checked below
        // would say nothing about what sorting does to it.
        panel.setItemSelected(panel.getItem(1), true);
        // Through the toolbar's road: the view offers it to its panel.
        ASSERT_TRUE(view.onCommand(c.command));
        EXPECT_EQ(names(panel), c.expected) << c.command;
        std::vector<int> selected;
        panel.getSelectedIndices(selected);
        EXPECT_TRUE(selected.empty()) << c.command;
        // The choice is saved at once, and the menu shows it.
        Options::FileOptions saved;
        // Loaded into a fresh object, so the values come from what was stored and not from the
        // global options in memory.
        saved.load();
        EXPECT_EQ(saved.sortKey, c.key) << c.command;
        EXPECT_EQ(saved.sortAscending, c.ascending) << c.command;
        Utils::UI::CommandState state;
        ASSERT_TRUE(view.onUpdateCommand(P::ID_SORT_FIRST + uint32_t(c.key), state));
        EXPECT_TRUE(state.checked);
        // Asks for the opposite direction on purpose: its entry must have lost its check mark,
        // while the chosen key's has one.
        ASSERT_TRUE(view.onUpdateCommand(c.ascending ? P::ID_SORT_DESCENDING : P::ID_SORT_ASCENDING, state));
        EXPECT_FALSE(state.checked);
    }
    // A folder read anew comes in the chosen order, and so do files other
    // programs add.
    panel.refresh();
    ASSERT_TRUE(listed(panel));
    EXPECT_EQ(names(panel), (std::vector<tstring>{L"a.jpg", L"C.JPG", L"b.png"}));
    ASSERT_TRUE(view.onCommand(P::ID_SORT_FIRST + 0));
    writePicture(folder / "B2.jpg");
    // With letter case aside, b.png and B2.jpg differ first in their second character, and '.'
    // (46) comes before '2' (50). The new file therefore belongs third, and not at the end where a
    // plain append would put it.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return names(panel) == std::vector<tstring>{L"a.jpg", L"b.png", L"B2.jpg", L"C.JPG"}; }, 5000))
        << names(panel).size();
}

TEST_F(FileBrowser, TheToolbarAndTheContextMenuCarryThePanelsCommands)
{
    const fs::path folder = disk() / "Commands";
    writePicture(folder / "one.jpg");
    writePicture(folder / "two.jpg");
    Data::FilesDeleter::setConfirmDelete(false);
    FilesView view;
    view.resize(600, 400);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    view.showFolder(folder);
    FolderImagesPanel& panel = *view.getFilesPanel();
    ASSERT_TRUE(listed(panel));

    Utils::UI::CToolBarEx* bar = view.getToolBar()->toolBar();
    for (uint32_t command : {FolderImagesPanel::ID_SORT_FILES, FolderImagesPanel::ID_SHOW_IN_ALBUM,
                             FolderImagesPanel::ID_DELETE_FILE_TB, FolderImagesPanel::ID_REFRESH_TB})
        EXPECT_NE(bar->commandAction(command), nullptr) << command;
    EXPECT_EQ(bar->button(FolderImagesPanel::ID_SORT_FILES)->text(), QStringLiteral("Sort"));

    // Delete File needs a selection and the focus in the panel.
    const auto enabled = [&](uint32_t command) {
        bar->updateCommandStates();
        return bar->commandAction(command)->isEnabled();
    };
    view.getLocationCtrl()->setFocus();
    panel.setItemSelected(panel.getItem(0), true);
    // One file is selected, but the focus is in the location box, so the command stays off; the
    // selection alone is not enough.
    EXPECT_FALSE(enabled(FolderImagesPanel::ID_DELETE_FILE_TB));
    panel.setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel.hasFocus(); }, 2000));
    EXPECT_TRUE(enabled(FolderImagesPanel::ID_DELETE_FILE_TB));
    // An uncatalogued file has no album to show.
    EXPECT_FALSE(enabled(FolderImagesPanel::ID_SHOW_IN_ALBUM));
    EXPECT_TRUE(enabled(FolderImagesPanel::ID_REFRESH_TB));
    bar->commandAction(FolderImagesPanel::ID_DELETE_FILE_TB)->trigger();
    EXPECT_EQ(trashed, std::vector<fs::path>{folder / "one.jpg"});
    ASSERT_TRUE(QTest::qWaitFor([&] { return names(panel) == std::vector<tstring>{L"two.jpg"}; }, 3000));

    // Rename is offered only while the captions show file names.
    Utils::UI::CommandState state;
    // The return value says that the view, or the panel it offers the command to, knows the
    // command; whether it can be used now is in the state. The state is filled anew by the second
    // call.
    ASSERT_TRUE(view.onUpdateCommand(FolderImagesPanel::ID_RENAME_FILE, state));
    EXPECT_TRUE(state.enabled);
    Options::theFileOptions.showFileName = false;
    ASSERT_TRUE(view.onUpdateCommand(FolderImagesPanel::ID_RENAME_FILE, state));
    EXPECT_FALSE(state.enabled);

    // The context menu is the table's, its commands routed to the panel.
    std::unique_ptr<QMenu> menu(
        Utils::UI::MenuTable::createPopupMenu(FolderImagesPanel::MENU_FILE, 0, nullptr, &panel));
    ASSERT_NE(menu, nullptr);
    std::vector<uint32_t> commands;
    // Separators and other actions without a command fail the cast and are skipped. The comparison
    // that follows fixes the order of the entries as well as their presence.
    for (QAction* action : menu->actions())
        if (auto* command = dynamic_cast<Utils::UI::CommandAction*>(action))
            commands.push_back(command->commandId());
    EXPECT_EQ(commands, (std::vector<uint32_t>{FolderImagesPanel::ID_SLIDESHOW, FolderImagesPanel::ID_DELETE_FILE,
                                               FolderImagesPanel::ID_RENAME_FILE, FolderImagesPanel::ID_SHOW_IN_ALBUM}));
}

TEST_F(FileBrowser, TheSlideshowWaitsForTheFolderAndSaysWhenThereIsNothing)
{
    const fs::path folder = disk() / "Show";
    writePicture(folder / "one.jpg");
    writePicture(folder / "two.jpg");
    // Declared before the view, so it is destroyed after it, and in place before showFolder(), so
    // that the listing is caught by the hook.
    HeldListings held({folder});
    FilesView view;
    OpenRecorder recorder;
    view.setObserver(&recorder);
    view.resize(600, 400);
    view.show();
    view.showFolder(folder);
    // Asked for while the folder is read (a file given on the command
    // line): it starts once the files are there, from the focused file.
    ASSERT_TRUE(view.onCommand(FolderImagesPanel::ID_SLIDESHOW));
    EXPECT_TRUE(recorder.opened.empty());
    // Moves the focus to the second file only when the listing ends, long after the slideshow was
    // asked for. That two.jpg is opened shows that the starting file is chosen then, and not
    // remembered from the command.
    const QMetaObject::Connection focusing = QObject::connect(
        view.getFilesPanel(), &FolderImagesPanel::listingDone, view.getFilesPanel(),
        [&] { view.getFilesPanel()->setFocusedItem(1); });
    held.release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !recorder.opened.empty(); }, 5000));
    // The connection would act on the next listing as well, which is that of the empty folder,
    // where there is no second cell to focus.
    QObject::disconnect(focusing);
    EXPECT_EQ(recorder.opened, folder / "two.jpg");
    EXPECT_EQ(recorder.count, 2u);
    EXPECT_TRUE(boxes.dialogs.empty());

    // An empty folder: the user hears there is nothing to show.
    recorder.opened.clear();
    fs::create_directories(disk() / "Empty");
    view.showFolder(disk() / "Empty");
    ASSERT_TRUE(listed(*view.getFilesPanel()));
    ASSERT_TRUE(view.onCommand(FolderImagesPanel::ID_SLIDESHOW));
    EXPECT_TRUE(recorder.opened.empty());
    ASSERT_EQ(boxes.dialogs.size(), 1u);
    EXPECT_EQ(boxes.dialogs[0].text, L"Can't view slideshow because there's nothing to display.");
    view.setObserver(nullptr);
}

TEST_F(FileBrowser, TheTooltipDescribesTheFileAndAnOldVersion)
{
    const fs::path folder = disk() / "Tips";
    writePicture(folder / "first.jpg", 64, 48);
    writePicture(folder / "edited.jpg", 64, 48);
    writePicture(folder / "plain.jpg", 64, 48);
    // first.jpg holds the original of an image whose current revision is
    // edited.jpg.
    const int32_t imageID = addImage({folder / "first.jpg"});
    // Without a new revision both files would count as current. After this call first.jpg belongs
    // to a revision that has been replaced.
    addRevision(imageID, nullptr, {folder / "edited.jpg"});

    FolderImagesPanel panel;
    panel.resize(500, 300);
    panel.show();
    panel.setFolder(folder);
    ASSERT_TRUE(listed(panel));
    const auto tip = [&](const char* name) {
        const int index = panel.findFile(folder / name);
        // Uses EXPECT because an ASSERT returns nothing from the function it stands in, and this
        // one has to return a text.
        EXPECT_NE(index, NO_ITEM) << name;
        FileThumbDrawer* drawer = panel.getDrawer(index);
        // The cell learns its image as the reader would tell it.
        if (drawer->getImage().imageID == Data::INVALID_ID
            && Data::theDataManager.getFileByPath(folder / name) != Data::INVALID_ID)
            drawer->setImage(image(imageID));
        tstring text;
        panel.getToolTipText(drawer, text);
        return text;
    };
    const tstring plain = tip("plain.jpg");
    // The search from position 0 pins the start of the text, and the next two checks pin the order
    // of the lines: size, then dimensions, then further down the date.
    EXPECT_EQ(plain.rfind(L"File: plain.jpg\nSize: ", 0), 0u) << plain;
    EXPECT_NE(plain.find(L" bytes\nDimensions: "), tstring::npos) << plain;
    EXPECT_NE(plain.find(L"\nDate Modified: "), tstring::npos) << plain;
    EXPECT_EQ(plain.find(L"Old Version Of"), tstring::npos) << plain;
    EXPECT_NE(tip("first.jpg").find(L"\nOld Version Of: "), tstring::npos) << tip("first.jpg");
    EXPECT_EQ(tip("edited.jpg").find(L"Old Version Of"), tstring::npos) << tip("edited.jpg");
    // A file gone meanwhile.
    fs::remove(folder / "plain.jpg");
    // The event loop has not run since the file was removed, so the panel still has its cell. The
    // tooltip has to look at the disk itself to notice.
    EXPECT_EQ(tip("plain.jpg"), L"File not found: plain.jpg");
}

TEST_F(FileBrowser, AFileThatCannotBeReadSaysWhyInItsTooltipAndTheStatusBar)
{
    const fs::path folder = disk() / "Broken";
    fs::create_directories(folder);
    // Six hundred equal bytes under a picture's name: the file is not empty, so it is listed, but
    // no decoder can make a picture of it.
    std::ofstream(folder / "random.jpg", std::ios::binary) << std::string(600, '\x5a');
    writePicture(folder / "good.jpg", 64, 48);
    // Catalogued without a picture, as the reader leaves such a file.
    Data::FileContents contents;
    Data::theDataManager.attachFileToImage(folder / "random.jpg", Data::INVALID_ID, contents, true, false);
    const int32_t fileID = Data::theDataManager.getFileByPath(folder / "random.jpg");
    ASSERT_NE(fileID, Data::INVALID_ID);
    // The way from a path to its image goes through the catalogue in steps: the path gives the
    // file's ID, the file's record its revision, and the revision its image.
    Data::RevisionFile file;
    Data::theFilesManager.getFile(fileID, file);
    const int32_t imageID = Data::theRevisionsManager.getImageOfRevision(file.revisionID);
    FolderImagesPanel panel;
    panel.resize(500, 300);
    panel.show();
    panel.setFolder(folder);
    ASSERT_TRUE(listed(panel));
    const auto tip = [&](const char* name) {
        tstring text;
        panel.getToolTipText(panel.getDrawer(panel.findFile(folder / name)), text);
        return text;
    };
    // The cell learns its image as the reader would tell it.
    FileThumbDrawer* brokenCell = panel.getDrawer(panel.findFile(folder / "random.jpg"));
    if (brokenCell->getImage().imageID == Data::INVALID_ID)
        brokenCell->setImage(image(imageID));
    const tstring text = tip("random.jpg");
    EXPECT_NE(text.find(L"\nThe file could not be read: not a picture\n"), tstring::npos) << Utils::toUtf8(text);
    // No size in pixels may be claimed for a file that was never decoded. The good file in the
    // next check shows that the reason is not added to every tooltip.
    EXPECT_EQ(text.find(L"Dimensions"), tstring::npos) << Utils::toUtf8(text);
    EXPECT_EQ(tip("good.jpg").find(L"could not be read"), tstring::npos);

    const int broken = panel.findFile(folder / "random.jpg");
    panel.setFocusedItem(broken);
    panel.setItemSelected(panel.getDrawer(broken), true);
    int items = 0, selected = 0;
    tstring status;
    // With a single file selected and focused the status is about that file: its name on the first
    // line, the reason on the second.
    panel.getStatusInfo(items, selected, status);
    EXPECT_EQ(status, L"random.jpg\nThe file could not be read: not a picture") << Utils::toUtf8(status);
}

// Keeps every folder the view reports, in order, so a test can look at the last entry without
// minding how many reports came before it.
class FolderRecorder : public FoldersView::Observer {
public:
    void folderSelected(FoldersView*, const fs::path& folder, bool) override { shown.push_back(folder); }
    void viewDestroyed(FoldersView*) override {}
    std::vector<fs::path> shown;
};

// The folder tree is the top of the Files pane, and its caption says so.
TEST(FoldersViewTest, TheCaptionNamesTheFilesPane)
{
    FoldersView view;
    ASSERT_NE(view.getCaption(), nullptr);
    EXPECT_EQ(view.getCaption()->title(), QStringLiteral("Files"));
}

TEST(FoldersViewTest, TheShownFoldersVolumeGoingChoosesAFolderAboveIt)
{
    TempDir temp;
    // Takes the place of the system's volumes and is set up before the view is made, so that the
    // folder tree reads the pretended stick from the start.
    FakeVolumes volumes{temp.path() / "system"};
    fs::create_directories(temp / "stick" / "DCIM" / "100");
    volumes.mount((temp / "stick").string(), "exfat", "/dev/sdc1", "8:33");
    volumes.blockDevice("sdc", "sdc1", true, true);

    FoldersView view;
    FolderRecorder recorder;
    view.setObserver(&recorder);
    view.resize(300, 500);
    view.show();
    ASSERT_TRUE(view.setCurrentFolder(temp / "stick" / "DCIM" / "100"));
    ASSERT_FALSE(recorder.shown.empty());
    EXPECT_EQ(recorder.shown.back(), temp / "stick" / "DCIM" / "100");
    // A folder that vanished: the nearest one above it.
    ASSERT_TRUE(view.setCurrentFolder(temp / "stick" / "DCIM" / "gone"));
    EXPECT_EQ(view.getCurrentFolder(), temp / "stick" / "DCIM");

    // The stick is pulled: its folders go, the view falls back above.
    fs::remove_all(temp / "stick");
    volumes.unmount((temp / "stick").string());
    Utils::DeviceChangeNotifier::notifyDeviceChange(Utils::DeviceEvent::VolumeRemoved, temp / "stick");
    // Waits for the view to leave the folder instead of for a particular one. Which folder above
    // is chosen depends on where the test's folder lies, so the checks below accept one that
    // exists, or none, as long as the observer was told the same.
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.getCurrentFolder() != temp / "stick" / "DCIM"; }, 2000));
    EXPECT_EQ(recorder.shown.back(), view.getCurrentFolder());
    EXPECT_TRUE(view.getCurrentFolder().empty() || fs::is_directory(view.getCurrentFolder()));
    EXPECT_FALSE(isBlank(saveScreenshot(view, QStringLiteral("FoldersView"))));
    // The recorder is destroyed before the view, which was declared first, so the view must let go
    // of it here.
    view.setObserver(nullptr);
}

} // namespace
