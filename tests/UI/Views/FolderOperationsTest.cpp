// The folders view's own operations on folders (new, rename, delete), each
// followed by the catalogue and run with the background tasks suspended,
// and folders other programs make or remove in what the tree lists.
#include "Data/ImageCatalogueFixture.h"
#include "Platform/Trash/Trash.h"
#include "UI/Views/FolderTreeModel.h"
#include "UI/Views/FoldersView.h"
#include "Utils/FileUtils.h"

#include <QLineEdit>
#include <QTest>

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

TEST_F(FolderOperations, FoldersOtherProgramsMakeAndRemoveAppearAndGo)
{
    fs::create_directories(disk() / "Trips" / "Bay");
    EXPECT_TRUE(QTest::qWaitFor([&] { return children(disk() / "Trips") == QStringList{"Alps", "Bay", "Coast"}; },
                                3000))
        << children(disk() / "Trips").join(",").toStdString();
    fs::remove(disk() / "Trips" / "Alps");
    EXPECT_TRUE(QTest::qWaitFor([&] { return children(disk() / "Trips") == QStringList{"Bay", "Coast"}; }, 3000))
        << children(disk() / "Trips").join(",").toStdString();
    // F5 reads everything again and keeps the chosen folder.
    QTest::keyClick(view.getTree(), Qt::Key_F5);
    EXPECT_EQ(view.getCurrentFolder(), disk() / "Trips");
}

} // namespace
