#include "HLFeatures/PathFolder.h"
#include "Support/FakeVolumes.h"
#include "Support/Screenshot.h"
#include "Support/TempDir.h"
#include "UI/Views/CShellFolderTree.h"
#include "UI/Views/FolderTreeModel.h"
#include "Utils/DeviceChangeNotifier.h"

#include <QDir>
#include <QIcon>
#include <QImage>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace fs = std::filesystem;

namespace {

class ShellFolderTree : public testing::Test {
protected:
    void SetUp() override
    {
        for (const char* folder : {"p/Private/Best", "p/Private/Other", "p/Public", "q", "card/DCIM/100",
                                   "p/.hidden"})
            fs::create_directories(temp / folder);
        volumes.mount((temp / "card").string(), "vfat", "/dev/sdb1", "8:17");
        volumes.blockDevice("sdb", "sdb1", true, true);
    }

    Qt::CheckState box(CShellFolderTree& tree, const std::string& rel)
    {
        const QModelIndex index = tree.folderModel()->findPath(temp / rel);
        EXPECT_TRUE(index.isValid()) << rel;
        return Qt::CheckState(index.data(Qt::CheckStateRole).toInt());
    }
    // Clicks the box of the folder's row as a user would.
    void clickBox(CShellFolderTree& tree, const std::string& rel)
    {
        ASSERT_TRUE(tree.selectPath(temp / rel)) << rel;
        const QModelIndex index = tree.currentIndex();
        QStyleOptionViewItem option;
        option.initFrom(&tree);
        option.rect = tree.visualRect(index);
        option.features |= QStyleOptionViewItem::HasCheckIndicator;
        const QRect check = tree.style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, &tree);
        QTest::mouseClick(tree.viewport(), Qt::LeftButton, {}, check.center());
    }
    std::vector<std::string> entries(const CShellFolderTree& tree)
    {
        FoldersCollection sorted;
        tree.getCheckedFolders().getSortedCopy(sorted);
        std::vector<std::string> out;
        for (const auto& entry : sorted.getEntries())
            out.push_back((entry.state == FoldersCollection::SELECTED ? "+" : "-") +
                          entry.folder->getPath().lexically_relative(temp.path()).string());
        return out;
    }

    Testing::TempDir temp;
    Testing::FakeVolumes volumes{temp.path() / "system"};
};

TEST_F(ShellFolderTree, TopLevelHoldsHomeTheVolumesAndTheRoot)
{
    CShellFolderTree tree;
    FolderTreeModel* model = tree.folderModel();
    std::vector<fs::path> roots;
    for (int row = 0; row < model->rowCount(); ++row)
        roots.push_back(model->pathOf(model->index(row, 0)));
    ASSERT_GE(roots.size(), 3u);
    EXPECT_EQ(roots.front(), fs::path(QDir::homePath().toStdString()));
    EXPECT_EQ(roots.back(), fs::path("/"));
    EXPECT_NE(std::find(roots.begin(), roots.end(), temp / "card"), roots.end());
    EXPECT_TRUE(tree.isExpanded(model->index(0, 0)));
    // Each kind of entry has its own icon.
    auto iconOf = [&](const fs::path& path) {
        return model->findPath(path).data(Qt::DecorationRole).value<QIcon>().name().toStdString();
    };
    EXPECT_EQ(iconOf(roots.front()), "user-home");
    EXPECT_EQ(iconOf(temp / "card"), "drive-removable-media");
    EXPECT_EQ(iconOf("/"), "drive-harddisk");
    EXPECT_EQ(iconOf(temp / "card" / "DCIM"), "folder");
    // Hidden folders are not shown; folders come sorted by name.
    const QModelIndex p = model->findPath(temp / "p");
    model->fetchMore(p);
    QStringList names;
    for (int row = 0; row < model->rowCount(p); ++row)
        names << model->index(row, 0, p).data().toString();
    EXPECT_EQ(names, (QStringList{"Private", "Public"}));
}

TEST_F(ShellFolderTree, ClicksTickUntickAndTickAgain)
{
    CShellFolderTree tree;
    tree.setCheckable(true);
    tree.resize(400, 600);
    tree.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&tree));

    clickBox(tree, "p");
    EXPECT_EQ(entries(tree), std::vector<std::string>{"+p"});
    EXPECT_EQ(box(tree, "p"), Qt::Checked);
    EXPECT_EQ(box(tree, "p/Private/Best"), Qt::Checked);

    clickBox(tree, "p/Private");
    EXPECT_EQ(entries(tree), (std::vector<std::string>{"+p", "-p/Private"}));
    EXPECT_EQ(box(tree, "p"), Qt::PartiallyChecked);
    EXPECT_EQ(box(tree, "p/Private"), Qt::Unchecked);

    clickBox(tree, "p/Private/Best");
    EXPECT_EQ(entries(tree), (std::vector<std::string>{"+p", "-p/Private", "+p/Private/Best"}));
    EXPECT_EQ(box(tree, "p/Private"), Qt::PartiallyChecked);
    EXPECT_EQ(box(tree, "p/Private/Best"), Qt::Checked);
    EXPECT_EQ(box(tree, "p/Private/Other"), Qt::Unchecked);
    EXPECT_EQ(box(tree, "p/Public"), Qt::Checked);

    // Ticking the partly ticked folder takes everything below in again.
    clickBox(tree, "p/Private");
    EXPECT_EQ(entries(tree), std::vector<std::string>{"+p"});
    clickBox(tree, "p");
    EXPECT_TRUE(entries(tree).empty());
    EXPECT_EQ(box(tree, "q"), Qt::Unchecked);

    EXPECT_FALSE(Testing::isBlank(Testing::saveScreenshot(tree, QStringLiteral("CShellFolderTree"))));
}

TEST_F(ShellFolderTree, ARemovableVolumeUnderATickedFolderShowsUntickedUntilTicked)
{
    // The folder ticked directly, through a link to it, and through a link
    // to a folder above it: the volume is found where it really is.
    fs::create_directories(temp / "links");
    fs::create_directory_symlink(temp.path(), temp / "links/toTemp");
    fs::create_directory_symlink(temp.path().parent_path(), temp / "links/toParent");
    const std::string name = temp.path().filename().string();
    for (const std::string& ticked : {std::string("."), std::string("links/toTemp"), "links/toParent/" + name}) {
        SCOPED_TRACE(ticked);
        CShellFolderTree tree;
        tree.setCheckable(true);
        tree.toggleFolder((temp / ticked).lexically_normal());
        const std::string base = ticked == "." ? std::string() : ticked + "/";
        EXPECT_EQ(box(tree, base + "q"), Qt::Checked);
        EXPECT_EQ(box(tree, base + "card"), Qt::Unchecked);
        // Nothing on the volume shows ticked, at any depth.
        EXPECT_EQ(box(tree, base + "card/DCIM"), Qt::Unchecked);
        EXPECT_EQ(box(tree, base + "card/DCIM/100"), Qt::Unchecked);
        tree.toggleFolder(temp / (base + "card"));
        EXPECT_EQ(box(tree, base + "card"), Qt::Checked);
        EXPECT_EQ(box(tree, base + "card/DCIM"), Qt::Checked);
        EXPECT_EQ(box(tree, base + "card/DCIM/100"), Qt::Checked);
        EXPECT_TRUE(tree.getCheckedFolders().isExplicitlySelected(PathFolder(temp / (base + "card"))));
    }
}

TEST_F(ShellFolderTree, TheRootsFollowMountsAsTheyComeAndGo)
{
    CShellFolderTree tree;
    FolderTreeModel* model = tree.folderModel();
    const auto hasRoot = [&](const fs::path& path) {
        for (int row = 0; row < model->rowCount(); ++row) {
            if (model->pathOf(model->index(row, 0)) == path)
                return true;
        }
        return false;
    };
    fs::create_directories(temp / "stick");
    EXPECT_FALSE(hasRoot(temp / "stick"));
    volumes.mount((temp / "stick").string(), "exfat", "/dev/sdc1", "8:33");
    volumes.blockDevice("sdc", "sdc1", true, true);
    Utils::DeviceChangeNotifier::notifyDeviceChange(Utils::DeviceEvent::VolumeArrived, temp / "stick");
    QCoreApplication::processEvents();
    EXPECT_TRUE(hasRoot(temp / "stick"));
    volumes.unmount((temp / "stick").string());
    Utils::DeviceChangeNotifier::notifyDeviceChange(Utils::DeviceEvent::VolumeRemoved, temp / "stick");
    QCoreApplication::processEvents();
    EXPECT_FALSE(hasRoot(temp / "stick"));
}

} // namespace

// The pictures folder shows under home and as a top entry of its own: with
// home listed first (the tree opens on it), expanding the pictures entry
// lists it, and a change inside it reaches both of its rows.
TEST(FolderTreeModelRoots, AFolderUnderTwoTopEntriesIsListedAndRefreshedUnderBoth)
{
    Testing::TempDir home;
    for (const char* folder : {"Pictures/2024", "Pictures/Trips", "Music"})
        fs::create_directories(home / folder);
    FolderTreeModel model;
    model.setRoots({{home.path(), QStringLiteral("home")}, {home / "Pictures", QStringLiteral("Pictures")}});
    const QModelIndex homeRoot = model.index(0, 0);
    const QModelIndex picturesRoot = model.index(1, 0);
    model.fetchMore(homeRoot);
    ASSERT_EQ(model.rowCount(homeRoot), 2);

    model.setListInBackground(true);
    ASSERT_TRUE(model.canFetchMore(picturesRoot));
    model.fetchMore(picturesRoot);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model.isListing(); }, 5000));
    ASSERT_EQ(model.rowCount(picturesRoot), 2);
    EXPECT_EQ(model.index(1, 0, picturesRoot).data().toString(), QStringLiteral("Trips"));

    // Listed under home too, then changed by another program.
    const QModelIndex underHome = model.index(1, 0, homeRoot);
    ASSERT_EQ(model.pathOf(underHome), home / "Pictures");
    model.fetchMore(underHome);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model.isListing(); }, 5000));
    ASSERT_EQ(model.rowCount(underHome), 2);
    fs::create_directories(home / "Pictures/Zoo");
    const std::vector<QModelIndex> rows = model.listedIndexesOf(home / "Pictures");
    ASSERT_EQ(rows.size(), 2u);
    for (const QModelIndex& row : rows)
        model.refreshFolder(row);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model.isListing(); }, 5000));
    EXPECT_EQ(model.rowCount(picturesRoot), 3);
    EXPECT_EQ(model.rowCount(underHome), 3);
}

// Rows whose expander goes once a worker has looked inside are told to the
// views a run of siblings at a time: a view sizing its column to the
// contents measures every row again for each change it hears, so a change
// per row held the window for as long as the rows squared (a minute and a
// half for a folder of 10,000 empty subfolders).
TEST(FolderTreeModelProbes, EmptySubfoldersFoundLaterAreToldARunOfSiblingsAtATime)
{
    Testing::TempDir top;
    constexpr int FOLDERS = 300;
    for (int i = 0; i < FOLDERS; ++i)
        fs::create_directories(top / "Big" / ("f" + std::to_string(1000 + i)));
    // The listing's own look inside its first subfolder is slow, so that it
    // leaves the rest for the probes.
    std::atomic<int> looks{0};
    FolderTreeModel::readerHook() = [&looks](const fs::path& folder, bool stopAtFirst) {
        if (stopAtFirst && looks++ == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
        return FolderTreeModel::readSubfolders(folder, stopAtFirst);
    };
    FolderTreeModel model;
    model.setListInBackground(true);
    model.setRoots({{top / "Big", QStringLiteral("Big")}});
    const QModelIndex big = model.index(0, 0);
    model.fetchMore(big);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model.isListing(); }, 10000));
    ASSERT_EQ(model.rowCount(big), FOLDERS);

    QSignalSpy changes(&model, &FolderTreeModel::dataChanged);
    for (int row = 0; row < FOLDERS; ++row)
        model.hasChildren(model.index(row, 0, big)); // as a view's pass asks
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model.isListing(); }, 10000));
    FolderTreeModel::readerHook() = nullptr;

    std::vector<bool> told(FOLDERS, false);
    for (const QList<QVariant>& change : changes) {
        const QModelIndex first = change.at(0).value<QModelIndex>();
        const QModelIndex last = change.at(1).value<QModelIndex>();
        ASSERT_EQ(first.parent(), big);
        for (int row = first.row(); row <= last.row(); ++row)
            told[size_t(row)] = true;
    }
    for (int row = 1; row < FOLDERS; ++row) {
        EXPECT_FALSE(model.hasChildren(model.index(row, 0, big))) << row;
        EXPECT_TRUE(told[size_t(row)]) << "row " << row << " lost its expander unannounced";
    }
    EXPECT_LE(changes.count(), 10) << "one change per row, not per run of rows";
}
