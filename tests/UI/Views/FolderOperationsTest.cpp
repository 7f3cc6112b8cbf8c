// The folders view's own operations on folders (new, rename, delete), each
// followed by the catalogue and run with the background tasks suspended,
// and folders other programs make or remove in what the tree lists; files
// and folders dropped on a folder, moved or copied.
#include "Data/ImageCatalogueFixture.h"
#include "Support/FakeProgress.h"
#include "Support/TempDir.h"
#include "UI/Views/DrawableItemsPanel.h"
#include "Platform/Trash/Trash.h"
#include "UI/Views/FolderReaders.h"
#include "UI/Views/FolderTreeModel.h"
#include "UI/Views/FoldersView.h"
#include "UI/Views/ViewsTestSupport.h"
#include "Utils/FileUtils.h"

#include <QApplication>
#include <QDropEvent>
#include <QSignalSpy>
#include <QThread>
#include <QThreadPool>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QTest>
#include <QUrl>

#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace fs = std::filesystem;
using namespace Testing;

namespace {

class FolderOperations : public ImageCatalogueTest {
protected:
    void SetUp() override
    {
        ImageCatalogueTest::SetUp();
        fs::create_directories(disk() / "Trips" / "Alps");
        fs::create_directories(disk() / "Trips" / "Coast");
        view.resize(300, 500);
        view.show();
        QObject::connect(view.getTree(), &CShellFolderTree::fileOperation, [this](bool running) {
            bracket.push_back(running);
            if (running)
                suspendedInside = Data::theDataManager.areBackgroundTasksSuspended();
        });
        ASSERT_TRUE(view.setCurrentFolder(disk() / "Trips"));
        view.getTree()->expand(view.getTree()->currentIndex());
        // Expanded folders are listed on a worker thread.
        ASSERT_TRUE(QTest::qWaitFor([this] { return children(disk() / "Trips").size() == 2; }, 3000));
    }

    QStringList children(const fs::path& folder)
    {
        FolderTreeModel* model = view.getTree()->folderModel();
        const QModelIndex index = model->findPath(folder);
        QStringList names;
        for (int row = 0; row < model->rowCount(index); ++row)
            names << model->index(row, 0, index).data().toString();
        return names;
    }
    int32_t fileAt(const fs::path& path) { return Data::theDataManager.getFileByPath(path); }

    // Whether the view was told about this row. Other folders on the disk
    // (other tests share the temporary folder) may change at the same time,
    // so any notice that names the row counts, not only the last one.
    static bool told(const QSignalSpy& changed, const QModelIndex& row)
    {
        for (const QList<QVariant>& notice : changed) {
            const QModelIndex first = notice.at(0).value<QModelIndex>();
            const QModelIndex last = notice.at(1).value<QModelIndex>();
            if (first.parent() == row.parent() && first.row() <= row.row() && row.row() <= last.row())
                return true;
        }
        return false;
    }

    FoldersView view;
    std::vector<bool> bracket;
    bool suspendedInside = false;
};

TEST_F(FolderOperations, NewFolderIsMadeUniqueAndSelectedForRenaming)
{
    tstring error;
    EXPECT_EQ(view.getTree()->createNewFolder(disk() / "Trips", error), disk() / "Trips" / "New Folder");
    EXPECT_EQ(view.getTree()->createNewFolder(disk() / "Trips", error), disk() / "Trips" / "New Folder (2)");
    EXPECT_TRUE(fs::is_directory(disk() / "Trips" / "New Folder (2)"));
    EXPECT_EQ(children(disk() / "Trips"), (QStringList{"Alps", "Coast", "New Folder", "New Folder (2)"}));
    EXPECT_EQ(view.getTree()->getSelectedPath(), disk() / "Trips" / "New Folder (2)");
    // The in-place editor is open on it.
    EXPECT_NE(view.getTree()->findChild<QLineEdit*>(), nullptr);
    EXPECT_EQ(bracket, (std::vector<bool>{true, false, true, false}));
    EXPECT_TRUE(suspendedInside);
}

TEST_F(FolderOperations, RenameNeverReplacesAndTheCatalogueFollows)
{
    writePicture(disk() / "Trips" / "Alps" / "peak.jpg");
    Data::Image image;
    Data::FileContents contents;
    Data::theDataManager.addImageFromFile(disk() / "Trips" / "Alps" / "peak.jpg", Utils::Buffer(), image, contents);
    ASSERT_NE(fileAt(disk() / "Trips" / "Alps" / "peak.jpg"), Data::INVALID_ID);

    struct Case {
        const wchar_t* name;
        bool renamed;
    };
    for (const Case& c : {Case{L"Coast", false}, Case{L"a/b", false}, Case{L".hidden", false}, Case{L"", false}}) {
        tstring error;
        EXPECT_FALSE(view.getTree()->renameFolder(disk() / "Trips" / "Alps", c.name, error)) << c.name;
        EXPECT_FALSE(error.empty()) << c.name;
        EXPECT_TRUE(fs::is_directory(disk() / "Trips" / "Alps"));
        EXPECT_TRUE(fs::is_directory(disk() / "Trips" / "Coast"));
    }
    tstring error;
    ASSERT_TRUE(view.getTree()->renameFolder(disk() / "Trips" / "Alps", L"Mountains", error)) << error;
    EXPECT_TRUE(fs::exists(disk() / "Trips" / "Mountains" / "peak.jpg"));
    EXPECT_EQ(children(disk() / "Trips"), (QStringList{"Coast", "Mountains"}));
    // The image keeps its file under the new name.
    EXPECT_NE(fileAt(disk() / "Trips" / "Mountains" / "peak.jpg"), Data::INVALID_ID);
    EXPECT_EQ(fileAt(disk() / "Trips" / "Alps" / "peak.jpg"), Data::INVALID_ID);
}

TEST_F(FolderOperations, DeleteGoesToTheTrashOrAsksOnADiskWithout)
{
    tstring error;
    boxes.answers = {Answers::YES, Answers::YES, Answers::YES};
    ASSERT_TRUE(view.getTree()->deleteFolder(disk() / "Trips" / "Alps", error)) << error;
    EXPECT_FALSE(fs::exists(disk() / "Trips" / "Alps"));
    ASSERT_EQ(trashed.size(), 1u);
    EXPECT_EQ(children(disk() / "Trips"), QStringList{"Coast"});

    Platform::Trash::setTrashFunction(
        [](const fs::path&, std::string&) { return Platform::Trash::TrashResult::NotSupported; });
    bool answer = false;
    view.getTree()->confirmPermanentDelete = [&](const fs::path&) { return answer; };
    EXPECT_FALSE(view.getTree()->deleteFolder(disk() / "Trips" / "Coast", error));
    EXPECT_TRUE(error.empty());
    EXPECT_TRUE(fs::is_directory(disk() / "Trips" / "Coast"));
    answer = true;
    EXPECT_TRUE(view.getTree()->deleteFolder(disk() / "Trips" / "Coast", error));
    EXPECT_FALSE(fs::exists(disk() / "Trips" / "Coast"));
    EXPECT_TRUE(children(disk() / "Trips").isEmpty());
}

TEST_F(FolderOperations, EveryFolderDeleteAsksFirstNamingTheFolderAndItsFiles)
{
    writePicture(disk() / "Trips" / "Alps" / "peak.jpg");
    writePicture(disk() / "Trips" / "Alps" / "Ridge" / "ridge.jpg");
    std::ofstream(disk() / "Trips" / "Alps" / "notes.txt") << "x";
    writePicture(disk() / "Trips" / "Coast" / "bay.jpg");
    fs::create_directories(disk() / "Trips" / "Empty" / "Inside");
    struct Case {
        fs::path folder;
        uint32_t answer;
        std::string question;
    };
    const Case cases[] = {
        {disk() / "Trips" / "Alps", Answers::NO,
         "Move the folder \"" + (disk() / "Trips" / "Alps").string() + "\" and the 3 files in it to the trash?"},
        {disk() / "Trips" / "Alps", Answers::YES,
         "Move the folder \"" + (disk() / "Trips" / "Alps").string() + "\" and the 3 files in it to the trash?"},
        {disk() / "Trips" / "Coast", Answers::YES,
         "Move the folder \"" + (disk() / "Trips" / "Coast").string() + "\" and the file in it to the trash?"},
        {disk() / "Trips" / "Empty", Answers::YES,
         "Move the folder \"" + (disk() / "Trips" / "Empty").string() + "\" to the trash? There are no files in it."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder.string());
        boxes.dialogs.clear();
        trashed.clear();
        boxes.answers = {c.answer};
        tstring error;
        EXPECT_EQ(view.getTree()->deleteFolder(c.folder, error), c.answer == Answers::YES);
        EXPECT_TRUE(error.empty()) << Utils::toUtf8(error);
        ASSERT_EQ(boxes.dialogs.size(), 1u);
        EXPECT_EQ(Utils::toUtf8(boxes.dialogs[0].text), c.question);
        EXPECT_EQ(boxes.dialogs[0].caption, L"Confirm Folder Delete");
        EXPECT_EQ(fs::exists(c.folder), c.answer == Answers::NO);
        EXPECT_EQ(trashed.size(), c.answer == Answers::YES ? 1u : 0u);
    }
    // A press of the Delete command goes the same way.
    fs::create_directories(disk() / "Trips" / "Last");
    ASSERT_TRUE(view.setCurrentFolder(disk() / "Trips" / "Last"));
    boxes.dialogs.clear();
    boxes.answers = {Answers::NO};
    view.onCommand(FoldersView::ID_DELETE);
    EXPECT_EQ(boxes.dialogs.size(), 1u);
    EXPECT_TRUE(fs::is_directory(disk() / "Trips" / "Last"));
}

// The open catalogue in a folder of the disk the tree shows.
class CatalogueFolderOperations : public FolderOperations {
protected:
    void SetUp() override
    {
        FolderOperations::SetUp();
        Data::theDataManager.shutdown();
        fs::create_directories(catalogueFolder());
        Data::theDataManager.setDatabaseFolder(catalogueFolder());
        Data::theDataManager.init(1);
        ASSERT_TRUE(fs::exists(catalogue()));
        boxes.dialogs.clear();
    }
    fs::path catalogueFolder() const { return disk() / "Docs" / "Orvanel Photo Album"; }
    fs::path catalogue() const { return catalogueFolder() / "Albums.vlb"; }
    bool namesTheCatalogue(const tstring& text) const
    {
        return Utils::toUtf8(text).find("holds the catalogue of Orvanel Photo Album, which is open (\"" + catalogue().string() + "\")")
               != std::string::npos;
    }
};

TEST_F(CatalogueFolderOperations, TheCataloguesFolderAndThoseAboveItAreNeverDeletedRenamedOrMoved)
{
    CShellFolderTree* tree = view.getTree();
    // The catalogue's live log and its index move with nothing either: the
    // changes that follow would go into a log the next start never sees.
    ASSERT_TRUE(fs::exists(catalogueFolder() / "Albums.vlb-wal"));
    const fs::path held[] = {catalogueFolder(), disk() / "Docs", disk(), catalogue(),
                             catalogueFolder() / "Albums-Thumbnails.vlbt", catalogueFolder() / "Albums.vlb-wal",
                             catalogueFolder() / "Albums.vlb-shm"};
    for (const fs::path& path : held) {
        SCOPED_TRACE(path.string());
        tstring error;
        if (fs::is_directory(path)) {
            EXPECT_FALSE(tree->deleteFolder(path, error));
            EXPECT_TRUE(namesTheCatalogue(error)) << Utils::toUtf8(error);
            EXPECT_FALSE(tree->renameFolder(path, L"Elsewhere", error));
            EXPECT_TRUE(namesTheCatalogue(error)) << Utils::toUtf8(error);
        }
        EXPECT_FALSE(tree->dropFiles({path}, disk() / "Trips" / "Coast", true, error));
        EXPECT_TRUE(namesTheCatalogue(error)) << Utils::toUtf8(error);
        // Refused before any question, and nothing moved.
        EXPECT_TRUE(boxes.dialogs.empty());
        EXPECT_TRUE(trashed.empty());
        EXPECT_TRUE(fs::exists(catalogue()));
        EXPECT_FALSE(fs::exists(disk() / "Trips" / "Coast" / path.filename()));
    }
    // Through a link the folder is the same folder.
    fs::create_symlink(disk() / "Docs", disk() / "Trips" / "DocsLink");
    tstring error;
    EXPECT_FALSE(tree->deleteFolder(disk() / "Trips" / "DocsLink" / "Orvanel Photo Album", error));
    EXPECT_TRUE(namesTheCatalogue(error)) << Utils::toUtf8(error);
    // A copy leaves the catalogue where it is; a folder beside it goes.
    EXPECT_TRUE(tree->dropFiles({catalogueFolder()}, disk() / "Trips" / "Coast", false, error)) << Utils::toUtf8(error);
    EXPECT_TRUE(fs::exists(disk() / "Trips" / "Coast" / "Orvanel Photo Album" / "Albums.vlb"));
    EXPECT_TRUE(fs::exists(catalogue()));
    fs::create_directories(disk() / "Docs" / "Letters");
    boxes.answers = {Answers::YES};
    EXPECT_TRUE(tree->deleteFolder(disk() / "Docs" / "Letters", error)) << Utils::toUtf8(error);
    EXPECT_EQ(trashed, std::vector<fs::path>{disk() / "Docs" / "Letters"});
}

TEST_F(CatalogueFolderOperations, TheCommandsOnTheCataloguesFolderSayWhyAndOpenNothing)
{
    ASSERT_TRUE(view.setCurrentFolder(catalogueFolder()));
    // Rename in place (F2, or the command) opens no editor.
    for (bool key : {true, false}) {
        boxes.dialogs.clear();
        if (key)
            QTest::keyClick(view.getTree(), Qt::Key_F2);
        else
            view.onCommand(FoldersView::ID_RENAME);
        QApplication::processEvents();
        EXPECT_EQ(view.getTree()->findChild<QLineEdit*>(), nullptr);
        ASSERT_EQ(boxes.dialogs.size(), 1u);
        EXPECT_TRUE(namesTheCatalogue(boxes.dialogs[0].text)) << Utils::toUtf8(boxes.dialogs[0].text);
    }
    boxes.dialogs.clear();
    view.onCommand(FoldersView::ID_DELETE);
    ASSERT_EQ(boxes.dialogs.size(), 1u);
    EXPECT_TRUE(namesTheCatalogue(boxes.dialogs[0].text)) << Utils::toUtf8(boxes.dialogs[0].text);
    EXPECT_TRUE(trashed.empty());
    EXPECT_TRUE(fs::exists(catalogue()));
}

// A file dropped on the catalogue's folder never takes the place of the
// open catalogue, its thumbnails or their logs, whatever the drop.
TEST_F(CatalogueFolderOperations, NoDropPutsAFileInThePlaceOfTheCataloguesFiles)
{
    CShellFolderTree* tree = view.getTree();
    const fs::path from = disk() / "Trips" / "Alps";
    struct stat before {};
    ASSERT_EQ(::stat(catalogue().c_str(), &before), 0);
    const auto refused = [&](const tstring& error, const fs::path& name,
                             const fs::path& folder = fs::path()) {
        return Utils::toUtf8(error).find("\"" + ((folder.empty() ? catalogueFolder() : folder) / name).string() +
                                         "\" is a file of the catalogue of Orvanel Photo Album, which is open (\"" +
                                         catalogue().string() + "\")") != std::string::npos;
    };
    for (const char* name : {"Albums.vlb", "Albums-Thumbnails.vlbt", "Albums.vlb-wal", "Albums.vlb-shm",
                             "Albums.vlb-journal", "Albums-Thumbnails.vlbt-journal"}) {
        for (bool move : {false, true}) {
            SCOPED_TRACE(std::string(name) + (move ? " moved" : " copied"));
            std::ofstream(from / name) << "a file of another program";
            tstring error;
            EXPECT_FALSE(tree->dropFiles({from / name}, catalogueFolder(), move, error));
            EXPECT_TRUE(refused(error, name)) << Utils::toUtf8(error);
            // Refused before any question; the file stays where it was.
            EXPECT_TRUE(boxes.dialogs.empty());
            EXPECT_TRUE(fs::exists(from / name));
            fs::remove(from / name);
        }
    }
    // Through a link to the folder, and with other files in the same drop.
    fs::create_symlink(disk() / "Docs", disk() / "DocsLink");
    writePicture(from / "peak.jpg");
    std::ofstream(from / "Albums.vlb") << "a file of another program";
    tstring error;
    EXPECT_FALSE(tree->dropFiles({from / "peak.jpg", from / "Albums.vlb"},
                                 disk() / "DocsLink" / "Orvanel Photo Album", false, error));
    EXPECT_TRUE(refused(error, "Albums.vlb", disk() / "DocsLink" / "Orvanel Photo Album")) << Utils::toUtf8(error);
    EXPECT_FALSE(fs::exists(catalogueFolder() / "peak.jpg"));

    // A real drop on the folder's row, as from another program: refused
    // with the message that names the catalogue.
    ASSERT_TRUE(view.setCurrentFolder(catalogueFolder()));
    const QModelIndex row = tree->folderModel()->findPath(catalogueFolder());
    ASSERT_TRUE(row.isValid());
    tree->scrollTo(row);
    ASSERT_TRUE(QTest::qWaitFor([&] { return tree->visualRect(row).isValid(); }, 2000));
    const QPoint at = tree->visualRect(row).center();
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QString::fromStdString((from / "Albums.vlb").string()))});
    QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(tree->viewport(), &enter);
    QDragMoveEvent over(at, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(tree->viewport(), &over);
    QDropEvent drop(at, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(tree->viewport(), &drop);
    ASSERT_EQ(boxes.dialogs.size(), 1u);
    EXPECT_TRUE(refused(boxes.dialogs[0].text, "Albums.vlb")) << Utils::toUtf8(boxes.dialogs[0].text);
    // The source hears of no move, which would have it delete its file.
    EXPECT_FALSE(drop.isAccepted());
    EXPECT_EQ(drop.dropAction(), Qt::IgnoreAction);
    EXPECT_EQ(Testing::readWholeFile(from / "Albums.vlb"), "a file of another program");

    // The catalogue is the file it was, and works.
    struct stat after {};
    ASSERT_EQ(::stat(catalogue().c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_GE(Testing::queryInt(*Data::DataManager::getConnection(), L"SELECT count(*) FROM Sections"), 1);

    // Another file of the same folder is replaced only when the user says
    // so, and the box asks: a question, not an error.
    boxes.dialogs.clear();
    std::ofstream(catalogueFolder() / "notes.txt") << "kept";
    std::ofstream(from / "notes.txt") << "new";
    boxes.answers = {Answers::NO};
    EXPECT_TRUE(tree->dropFiles({from / "notes.txt"}, catalogueFolder(), false, error)) << Utils::toUtf8(error);
    ASSERT_EQ(boxes.dialogs.size(), 1u);
    EXPECT_EQ(boxes.dialogs[0].caption, L"Confirm File Replace");
    EXPECT_EQ(boxes.dialogs[0].icon, Utils::UI::MessageIcon::Question);
    EXPECT_EQ(Testing::readWholeFile(catalogueFolder() / "notes.txt"), "kept");
}

TEST_F(FolderOperations, FoldersOtherProgramsMakeAndRemoveAppearAndGo)
{
    fs::create_directories(disk() / "Trips" / "Bay");
    EXPECT_TRUE(QTest::qWaitFor([&] { return children(disk() / "Trips") == QStringList{"Alps", "Bay", "Coast"}; },
                                3000))
        << children(disk() / "Trips").join(",").toStdString();
    fs::remove(disk() / "Trips" / "Alps");
    EXPECT_TRUE(QTest::qWaitFor([&] { return children(disk() / "Trips") == QStringList{"Bay", "Coast"}; }, 3000))
        << children(disk() / "Trips").join(",").toStdString();
    // A folder made a moment ago is chosen at once, before the tree has
    // heard of it.
    fs::create_directories(disk() / "Trips" / "Cove" / "Rocks");
    ASSERT_TRUE(view.setCurrentFolder(disk() / "Trips" / "Cove" / "Rocks"));
    EXPECT_EQ(view.getCurrentFolder(), disk() / "Trips" / "Cove" / "Rocks");
    // F5 reads everything again and keeps the chosen folder.
    QTest::keyClick(view.getTree(), Qt::Key_F5);
    EXPECT_EQ(view.getCurrentFolder(), disk() / "Trips" / "Cove" / "Rocks");
}

TEST(FolderDrops, WhatADropDoesDependsOnTheDiskTheKeysAndTheSource)
{
    TempDir temp;
    fs::create_directories(temp / "a" / "inner");
    fs::create_directories(temp / "b");
    std::ofstream(temp / "a" / "photo.jpg") << "x";
    using K = CShellFolderTree::DropKind;
    const std::vector<fs::path> photo{temp / "a" / "photo.jpg"};
    const std::vector<fs::path> folder{temp / "a"};
    struct Case {
        std::vector<fs::path> sources;
        fs::path target;
        Qt::KeyboardModifiers keys;
        bool fromAlbums;
        K kind;
    };
    const Case cases[] = {
        {photo, temp / "b", Qt::NoModifier, false, K::Move},
        {photo, temp / "b", Qt::ControlModifier, false, K::Copy},
        {photo, temp / "b", Qt::ShiftModifier, false, K::Move},
        // Pictures dragged from the albums stay where they are.
        {photo, temp / "b", Qt::ShiftModifier, true, K::Copy},
        // Already there; a folder into itself or below itself.
        {photo, temp / "a", Qt::NoModifier, false, K::None},
        {folder, temp / "a", Qt::NoModifier, false, K::None},
        {folder, temp / "a" / "inner", Qt::ControlModifier, false, K::None},
        {folder, temp / "b", Qt::NoModifier, false, K::Move},
        {photo, temp / "nowhere", Qt::NoModifier, false, K::None},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CShellFolderTree::dropKindFor(c.sources, c.target, c.keys, c.fromAlbums), c.kind)
            << c.sources.front() << " -> " << c.target;
    // Across file systems (a memory disk, where there is one) a copy.
    struct stat tmpInfo {}, shmInfo {};
    if (::stat("/dev/shm", &shmInfo) == 0 && ::stat(temp.path().c_str(), &tmpInfo) == 0
        && shmInfo.st_dev != tmpInfo.st_dev && ::access("/dev/shm", W_OK) == 0) {
        EXPECT_EQ(CShellFolderTree::dropKindFor(photo, "/dev/shm", Qt::NoModifier, false), K::Copy);
        EXPECT_EQ(CShellFolderTree::dropKindFor(photo, "/dev/shm", Qt::ShiftModifier, false), K::Move);
    }
}

TEST_F(FolderOperations, DroppedFilesAndFoldersMoveAndTheCatalogueFollows)
{
    writePicture(disk() / "Trips" / "Alps" / "peak.jpg");
    writePicture(disk() / "loose.jpg");
    Data::Image image;
    Data::FileContents contents;
    for (const fs::path& path : {disk() / "Trips" / "Alps" / "peak.jpg", disk() / "loose.jpg"})
        Data::theDataManager.addImageFromFile(path, Utils::Buffer(), image, contents);
    ASSERT_NE(fileAt(disk() / "loose.jpg"), Data::INVALID_ID);

    // A real drop on the Coast folder's row: the folder and the file move.
    CShellFolderTree* tree = view.getTree();
    const QModelIndex coast = tree->folderModel()->findPath(disk() / "Trips" / "Coast");
    ASSERT_TRUE(coast.isValid());
    tree->scrollTo(coast);
    ASSERT_TRUE(QTest::qWaitFor([&] { return tree->visualRect(coast).isValid(); }, 2000));
    const QPoint at = tree->visualRect(coast).center();
    ASSERT_EQ(tree->indexAt(at), coast);
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QString::fromStdString((disk() / "Trips" / "Alps").string())),
                  QUrl::fromLocalFile(QString::fromStdString((disk() / "loose.jpg").string()))});
    // Qt hands moves and the drop to the widget that took the drag in.
    QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(tree->viewport(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDragMoveEvent move(at, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(tree->viewport(), &move);
    EXPECT_TRUE(move.isAccepted());
    EXPECT_EQ(move.dropAction(), Qt::MoveAction);
    QDropEvent drop(at, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(tree->viewport(), &drop);
    EXPECT_TRUE(drop.isAccepted());
    // The source is told nothing moved: the tree did it and told the catalogue.
    EXPECT_EQ(drop.dropAction(), Qt::CopyAction);

    EXPECT_TRUE(fs::exists(disk() / "Trips" / "Coast" / "Alps" / "peak.jpg"));
    EXPECT_TRUE(fs::exists(disk() / "Trips" / "Coast" / "loose.jpg"));
    EXPECT_FALSE(fs::exists(disk() / "Trips" / "Alps"));
    EXPECT_FALSE(fs::exists(disk() / "loose.jpg"));
    EXPECT_NE(fileAt(disk() / "Trips" / "Coast" / "Alps" / "peak.jpg"), Data::INVALID_ID);
    EXPECT_NE(fileAt(disk() / "Trips" / "Coast" / "loose.jpg"), Data::INVALID_ID);
    EXPECT_EQ(fileAt(disk() / "loose.jpg"), Data::INVALID_ID);
    EXPECT_EQ(bracket, (std::vector<bool>{true, false}));
    EXPECT_TRUE(suspendedInside);
    EXPECT_EQ(children(disk() / "Trips"), QStringList{"Coast"});
    tree->expand(tree->folderModel()->findPath(disk() / "Trips" / "Coast"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return children(disk() / "Trips" / "Coast") == QStringList{"Alps"}; }, 2000));
}

TEST_F(FolderOperations, ADropDoesOnlyWhatTheDraggingProgramAllows)
{
    writePicture(disk() / "one.jpg");
    writePicture(disk() / "two.jpg");
    CShellFolderTree* tree = view.getTree();
    const QModelIndex coast = tree->folderModel()->findPath(disk() / "Trips" / "Coast");
    ASSERT_TRUE(coast.isValid());
    tree->scrollTo(coast);
    ASSERT_TRUE(QTest::qWaitFor([&] { return tree->visualRect(coast).isValid(); }, 2000));
    const QPoint at = tree->visualRect(coast).center();
    // On one disk a plain drop moves, with Ctrl it copies; the source's
    // allowance turns either into the other, and the answers keep to it.
    struct Case {
        const char* name;
        Qt::DropActions possible;
        Qt::KeyboardModifiers keys;
        Qt::DropAction answered;
        bool sourceStays;
    };
    const Case cases[] = {
        {"one.jpg", Qt::CopyAction, Qt::NoModifier, Qt::CopyAction, true},
        {"two.jpg", Qt::MoveAction, Qt::ControlModifier, Qt::MoveAction, false},
    };
    for (const Case& c : cases) {
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(QString::fromStdString((disk() / c.name).string()))});
        QDragEnterEvent enter(at, c.possible, &data, Qt::LeftButton, c.keys);
        QApplication::sendEvent(tree->viewport(), &enter);
        QDragMoveEvent move(at, c.possible, &data, Qt::LeftButton, c.keys);
        QApplication::sendEvent(tree->viewport(), &move);
        EXPECT_TRUE(move.isAccepted()) << c.name;
        EXPECT_EQ(move.dropAction(), c.answered) << c.name;
        QDropEvent drop(at, c.possible, &data, Qt::LeftButton, c.keys);
        QApplication::sendEvent(tree->viewport(), &drop);
        EXPECT_TRUE(drop.isAccepted()) << c.name;
        EXPECT_TRUE(c.possible & drop.dropAction()) << c.name;
        EXPECT_TRUE(fs::exists(disk() / "Trips" / "Coast" / c.name)) << c.name;
        EXPECT_EQ(fs::exists(disk() / c.name), c.sourceStays) << c.name;
    }
}

TEST_F(FolderOperations, ACopyAsksBeforeReplacingAndCanBeStopped)
{
    writePicture(disk() / "Trips" / "Alps" / "peak.jpg", 80, 60);
    writePicture(disk() / "Trips" / "Alps" / "ridge.jpg", 80, 60);
    writePicture(disk() / "Trips" / "Coast" / "peak.jpg", 20, 20);
    const uintmax_t oldSize = fs::file_size(disk() / "Trips" / "Coast" / "peak.jpg");
    CShellFolderTree* tree = view.getTree();
    std::vector<CShellFolderTree::ReplaceAnswer> answers;
    std::vector<fs::path> asked;
    tree->confirmReplace = [&](const fs::path& existing, bool) {
        asked.push_back(existing);
        const auto answer = answers.front();
        answers.erase(answers.begin());
        return answer;
    };
    const std::vector<fs::path> sources{disk() / "Trips" / "Alps" / "peak.jpg", disk() / "Trips" / "Alps" / "ridge.jpg"};
    const fs::path coast = disk() / "Trips" / "Coast";
    tstring error;

    // Stopped at the question: nothing happens.
    answers = {CShellFolderTree::ReplaceAnswer::Stop};
    EXPECT_FALSE(tree->dropFiles(sources, coast, false, error));
    EXPECT_TRUE(error.empty());
    EXPECT_FALSE(fs::exists(coast / "ridge.jpg"));
    // Skipped: the other file is copied, the existing one stays.
    answers = {CShellFolderTree::ReplaceAnswer::Skip};
    EXPECT_TRUE(tree->dropFiles(sources, coast, false, error)) << error;
    EXPECT_EQ(asked.back(), coast / "peak.jpg");
    EXPECT_EQ(fs::file_size(coast / "peak.jpg"), oldSize);
    EXPECT_TRUE(fs::exists(coast / "ridge.jpg"));
    fs::remove(coast / "ridge.jpg");
    // Replaced, with the progress of a long copy; the originals stay.
    FakeProgress progress;
    const uint64_t threshold = CShellFolderTree::longCopyBytes;
    CShellFolderTree::longCopyBytes = 0;
    answers = {CShellFolderTree::ReplaceAnswer::Replace};
    EXPECT_TRUE(tree->dropFiles(sources, coast, false, error)) << error;
    EXPECT_EQ(fs::file_size(coast / "peak.jpg"), fs::file_size(sources[0]));
    EXPECT_TRUE(fs::exists(sources[0]));
    EXPECT_EQ(progress.position, progress.maximum);
    EXPECT_GT(progress.maximum, 0);
    // Cancelled in the progress dialog: the copy stops after the file at hand.
    fs::remove(coast / "peak.jpg");
    fs::remove(coast / "ridge.jpg");
    progress.cancelled = true;
    EXPECT_FALSE(tree->dropFiles(sources, coast, false, error));
    EXPECT_TRUE(error.empty());
    EXPECT_TRUE(fs::exists(coast / "peak.jpg"));
    EXPECT_FALSE(fs::exists(coast / "ridge.jpg"));
    CShellFolderTree::longCopyBytes = threshold;
}

TEST_F(FolderOperations, AnExpandedFolderIsListedOnAWorkerThread)
{
    for (int i = 0; i < 300; ++i)
        fs::create_directories(disk() / "Trips" / "Alps" / ("Day " + std::to_string(1000 + i)));
    CShellFolderTree* tree = view.getTree();
    FolderTreeModel* model = tree->folderModel();
    const QModelIndex alps = model->findPath(disk() / "Trips" / "Alps");
    ASSERT_TRUE(alps.isValid());
    tree->expand(alps);
    // The window goes on; the rows come in one batch.
    EXPECT_TRUE(model->isListing());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model->isListing(); }, 5000));
    ASSERT_EQ(model->rowCount(alps), 300);
    EXPECT_EQ(model->index(0, 0, alps).data().toString(), QStringLiteral("Day 1000"));
    // Choosing a folder below lists the way at once.
    ASSERT_TRUE(view.setCurrentFolder(disk() / "Trips" / "Coast"));
    EXPECT_EQ(view.getCurrentFolder(), disk() / "Trips" / "Coast");
}

// A mount that answers what it holds when asked, but only when the test
// lets it: the tree must read it on worker threads and go on meanwhile.
// Reads on the window's thread are noted and answered at once.
class HeldMount {
public:
    HeldMount()
    {
        FolderTreeModel::readerHook() = [this](const fs::path& folder, bool stopAtFirst) {
            std::vector<std::string> names = FolderTreeModel::readSubfolders(folder, stopAtFirst);
            if (QThread::currentThread() == qApp->thread()) {
                readOnWindowThread = true;
                return names;
            }
            ++reads;
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (!open && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            return names;
        };
    }
    ~HeldMount()
    {
        open = true;
        // Readers still on their way finish before the hook goes.
        UI::Views::folderReaders().waitForDone(10000);
        FolderTreeModel::readerHook() = nullptr;
    }

    std::atomic<bool> open{false};
    std::atomic<bool> readOnWindowThread{false};
    std::atomic<int> reads{0};
};

// A folder shown without an expander that gets its first subfolder from
// another program shows the expander without a Refresh.
TEST_F(FolderOperations, AFolderThatGetsItsFirstSubfolderFromOutsideShowsItsExpander)
{
    FolderTreeModel* model = view.getTree()->folderModel();
    const QModelIndex alps = model->findPath(disk() / "Trips" / "Alps");
    const auto alpsHasChildren = [&] { return model->hasChildren(alps); };
    ASSERT_TRUE(QTest::qWaitFor([&] { return !alpsHasChildren() && !model->isListing(); }, 5000));
    QSignalSpy changed(model, &QAbstractItemModel::dataChanged);
    fs::create_directories(disk() / "Trips" / "Alps" / "Summit");
    EXPECT_TRUE(QTest::qWaitFor(alpsHasChildren, 5000));
    ASSERT_FALSE(changed.isEmpty()) << "the view was not told";
    EXPECT_TRUE(told(changed, alps));
    // Expanded, it lists the new folder.
    view.getTree()->expand(model->findPath(disk() / "Trips" / "Alps"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return children(disk() / "Trips" / "Alps") == QStringList{"Summit"}; }, 5000));
}

TEST_F(FolderOperations, OutsideChangesAndExpandersAreReadOnAWorkerThread)
{
    CShellFolderTree* tree = view.getTree();
    FolderTreeModel* model = tree->folderModel();
    const QModelIndex trips = model->findPath(disk() / "Trips");
    const auto hasChildren = [&](const char* name) {
        return model->hasChildren(model->findPath(disk() / "Trips" / name));
    };
    {
        HeldMount mount;
        // Another program makes folders in a listed folder: the window goes
        // on while the folder is read again.
        fs::create_directories(disk() / "Trips" / "Bay" / "Inner");
        fs::create_directories(disk() / "Trips" / "Dune");
        ASSERT_TRUE(QTest::qWaitFor([&] { return mount.reads > 0; }, 3000));
        QTest::qWait(100);
        EXPECT_EQ(children(disk() / "Trips"), (QStringList{"Alps", "Coast"}));
        EXPECT_TRUE(model->isListing());
        mount.open = true;
        ASSERT_TRUE(QTest::qWaitFor([&] { return !model->isListing(); }, 5000));
        EXPECT_EQ(children(disk() / "Trips"), (QStringList{"Alps", "Bay", "Coast", "Dune"}));
        // Whether the new rows hold folders is found out there too.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !hasChildren("Dune") && !model->isListing(); }, 5000));
        EXPECT_TRUE(hasChildren("Bay"));
        EXPECT_FALSE(mount.readOnWindowThread);
    }
    {
        HeldMount mount;
        // A folder not listed yet is asked again whether it has subfolders:
        // it keeps its expander until a worker has looked, then loses it,
        // and the view is told.
        fs::remove(disk() / "Trips" / "Bay" / "Inner");
        QSignalSpy changed(model, &QAbstractItemModel::dataChanged);
        tree->refreshFolder(disk() / "Trips" / "Bay");
        EXPECT_TRUE(hasChildren("Bay"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return mount.reads > 0; }, 3000));
        EXPECT_TRUE(hasChildren("Bay"));
        changed.clear();
        mount.open = true;
        ASSERT_TRUE(QTest::qWaitFor([&] { return !model->isListing(); }, 5000));
        EXPECT_FALSE(hasChildren("Bay"));
        ASSERT_FALSE(changed.isEmpty());
        EXPECT_TRUE(told(changed, model->findPath(disk() / "Trips" / "Bay")));
        EXPECT_FALSE(mount.readOnWindowThread);
    }
    {
        HeldMount mount;
        // The tree's own new folder while an older reading of the folder
        // is on its way: that reading never takes the new row away.
        fs::create_directories(disk() / "Trips" / "Elm");
        ASSERT_TRUE(QTest::qWaitFor([&] { return mount.reads > 0; }, 3000));
        tstring error;
        ASSERT_FALSE(tree->createNewFolder(disk() / "Trips", error).empty()) << error;
        mount.open = true;
        ASSERT_TRUE(QTest::qWaitFor([&] { return !model->isListing(); }, 5000));
        EXPECT_EQ(children(disk() / "Trips"), (QStringList{"Alps", "Bay", "Coast", "Dune", "Elm", "New Folder"}));
        EXPECT_EQ(tree->getSelectedPath(), disk() / "Trips" / "New Folder");
        EXPECT_NE(tree->findChild<QLineEdit*>(), nullptr);
    }
    EXPECT_TRUE(trips.isValid());
}

TEST_F(FolderOperations, ADragWithTheRightButtonAsksWhetherToMoveOrCopy)
{
    CShellFolderTree* tree = view.getTree();
    const fs::path coast = disk() / "Trips" / "Coast";
    constexpr uint32_t COPY_HERE = 177, MOVE_HERE = 178, CANCEL = 179;
    struct Case {
        const char* what;
        Qt::KeyboardModifiers keys;
        bool fromAlbums;
        uint32_t choice;
        uint32_t offered;   // the menu's default item
        bool moveEnabled;   // "Move Here" can be chosen
        bool moved, copied; // where the picture is afterwards
    };
    const Case cases[] = {
        {"move chosen, offered first on one disk", Qt::NoModifier, false, MOVE_HERE, MOVE_HERE, true, true, false},
        {"copy chosen instead", Qt::NoModifier, false, COPY_HERE, MOVE_HERE, true, false, true},
        {"Ctrl offers the copy first; a move can still be chosen", Qt::ControlModifier, false, MOVE_HERE,
         COPY_HERE, true, true, false},
        {"cancelled: nothing happens", Qt::NoModifier, false, CANCEL, MOVE_HERE, true, false, false},
        {"closed without a choice: nothing happens", Qt::NoModifier, false, 0, MOVE_HERE, true, false, false},
        {"pictures from the albums can only be copied", Qt::NoModifier, true, COPY_HERE, COPY_HERE, false, false,
         true},
    };
    const fs::path photo = disk() / "Trips" / "Alps" / "peak.jpg";
    writePicture(photo);
    Data::Image image;
    Data::FileContents contents;
    Data::theDataManager.addImageFromFile(photo, Utils::Buffer(), image, contents);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The picture back in its place, catalogued there.
        tstring error;
        if (!fs::exists(photo)) {
            ASSERT_TRUE(tree->dropFiles({coast / "peak.jpg"}, photo.parent_path(), true, error)) << error;
        }
        fs::remove(coast / "peak.jpg");
        ASSERT_NE(fileAt(photo), Data::INVALID_ID);
        bracket.clear();
        // Rows above may come and go (the tree follows the disk): the
        // point is found when the tree is still.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !tree->folderModel()->isListing(); }, 10000));
        const QModelIndex coastIndex = tree->folderModel()->findPath(coast);
        ASSERT_TRUE(coastIndex.isValid());
        tree->scrollTo(coastIndex);
        ASSERT_TRUE(QTest::qWaitFor([&] { return tree->visualRect(coastIndex).isValid(); }, 2000));
        const QPoint at = tree->visualRect(coastIndex).center();
        ASSERT_EQ(tree->indexAt(at), coastIndex);

        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(QString::fromStdString(photo.string()))});
        if (c.fromAlbums)
            data.setData(QString::fromLatin1(DrawableItemsPanel::PANEL_ITEMS_MIME_TYPE), QByteArray("items"));
        uint32_t offered = 0;
        bool moveEnabled = false;
        Testing::whenMenuOpens([&](QMenu& menu) {
            offered = menu.defaultAction() ? menu.defaultAction()->data().toUInt() : 0;
            for (QAction* action : menu.actions()) {
                if (action->data().toUInt() == MOVE_HERE)
                    moveEnabled = action->isEnabled();
            }
            if (c.choice == 0) {
                menu.close();
                return;
            }
            for (QAction* action : menu.actions())
                if (action->data().toUInt() == c.choice)
                    menu.setActiveAction(action);
            QTest::keyClick(&menu, Qt::Key_Return);
        });
        QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction, &data, Qt::RightButton, c.keys);
        QApplication::sendEvent(tree->viewport(), &enter);
        QDragMoveEvent move(at, Qt::CopyAction | Qt::MoveAction, &data, Qt::RightButton, c.keys);
        QApplication::sendEvent(tree->viewport(), &move);
        ASSERT_TRUE(move.isAccepted());
        // The button is up when the drop comes.
        QDropEvent drop(at, Qt::CopyAction | Qt::MoveAction, &data, Qt::NoButton, c.keys);
        QApplication::sendEvent(tree->viewport(), &drop);

        EXPECT_EQ(offered, c.offered);
        EXPECT_EQ(moveEnabled, c.moveEnabled);
        EXPECT_EQ(fs::exists(photo), !c.moved);
        EXPECT_EQ(fs::exists(coast / "peak.jpg"), c.moved || c.copied);
        // The catalogue follows a move; a copy is a new, uncatalogued file.
        EXPECT_EQ(fileAt(photo) != Data::INVALID_ID, !c.moved);
        EXPECT_EQ(fileAt(coast / "peak.jpg") != Data::INVALID_ID, c.moved);
        EXPECT_EQ(bracket.empty(), !c.moved && !c.copied);
        EXPECT_EQ(drop.isAccepted(), c.moved || c.copied);
    }
}

} // namespace
