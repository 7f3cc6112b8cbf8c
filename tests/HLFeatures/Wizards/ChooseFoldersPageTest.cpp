/*
 * Drives the folder-choosing wizard page, the ignored-folders dialog and the add-folder dialog as
 * real widgets and checks what they hand back. The page tests share a fixture that puts the page
 * second in a two-page wizard, so that both Back and Finish have something to act on. Assigned
 * callbacks take the place of nested dialogs, and recorded message boxes take the place of
 * warnings, so the tests run without a user. A window has to be shown and exposed before it is
 * clicked or photographed.
 */
#include "HLFeatures/PathFolder.h"
#include "HLFeatures/Wizards/CAddFolderDlg.h"
#include "HLFeatures/Wizards/CChooseFoldersPage.h"
#include "HLFeatures/Wizards/CIgnoredFoldersDlg.h"
#include "Support/FakeMessageBoxes.h"
#include "Support/TempDir.h"
#include "UI/Views/CShellFolderTree.h"

#include <QDir>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWizard>
#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

// The picture goes to screenshots/<className>.png below the working directory. Failures are
// reported with EXPECT, so the calling test carries on after a bad picture.
void saveScreenshot(QWidget& widget, const char* className)
{
    const QImage shot = widget.grab().toImage();
    QDir().mkpath(QStringLiteral("screenshots"));
    EXPECT_TRUE(shot.save(QStringLiteral("screenshots/%1.png").arg(QLatin1String(className))));
    // Not blank: more than one colour.
    const QRgb first = shot.pixel(0, 0);
    // Samples every third pixel in both directions against the top left one. Both loop conditions
    // test varied, so the scan ends at the first difference.
    bool varied = false;
    for (int y = 0; y < shot.height() && !varied; y += 3)
        for (int x = 0; x < shot.width() && !varied; x += 3)
            varied = shot.pixel(x, y) != first;
    EXPECT_TRUE(varied) << className;
}

// A wizard of two pages: something before, then the folder choice.
class ChooseFoldersWizard : public testing::Test {
protected:
    void SetUp() override
    {
        // A folder with a subfolder lets a test tick a parent and then toggle its child.
        fs::create_directories(temp / "photos/2024");
        wizard.addPage(new QWizardPage);
        // The wizard takes ownership of the page once it is added, so the raw pointer is valid for
        // as long as the wizard lives and must not be deleted here.
        page = new CChooseFoldersPage(0, 590, 7902, 7903, false, true);
        ChooseFoldersOptions options;
        options.ignoredFolders = {L"Thumbs"};
        page->setOptions(options);
        wizard.addPage(page);
        wizard.resize(640, 480);
        wizard.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&wizard));
        wizard.next();
        ASSERT_EQ(wizard.currentPage(), page);
    }

    // Members are destroyed in reverse order, so the wizard and its page go before the message box
    // recorder and the folders on disk.
    Testing::TempDir temp;
    Testing::FakeMessageBoxes boxes;
    QWizard wizard;
    CChooseFoldersPage* page = nullptr;
};

TEST_F(ChooseFoldersWizard, FinishWithNothingTickedWarnsAndKeepsThePage)
{
    wizard.button(QWizard::FinishButton)->click();
    ASSERT_EQ(boxes.dialogs.size(), 1u);
    EXPECT_EQ(boxes.dialogs[0].text, L"You must select at least one folder.");
    EXPECT_EQ(boxes.dialogs[0].icon, Utils::UI::MessageIcon::Exclamation);
    EXPECT_TRUE(wizard.isVisible());
    EXPECT_EQ(wizard.currentPage(), page);

    // The count staying at 1 shows that going back does not run the check that Finish runs.
    wizard.back();
    EXPECT_EQ(boxes.dialogs.size(), 1u);
    EXPECT_NE(wizard.currentPage(), page);
}

TEST_F(ChooseFoldersWizard, TheTicksBecomeTheRecordsFolders)
{
    saveScreenshot(*page, "CChooseFoldersPage");
    CShellFolderTree* tree = page->folderTree();
    tree->toggleFolder(temp / "photos");
    // The two toggles of the subfolder cancel out, so the collection must end with the single
    // entry for photos and no leftover for 2024.
    tree->toggleFolder(temp / "photos/2024");
    tree->toggleFolder(temp / "photos/2024");
    wizard.button(QWizard::FinishButton)->click();
    EXPECT_TRUE(boxes.dialogs.empty());
    const FoldersCollection& folders = page->getOptions().folders;
    ASSERT_EQ(folders.getEntries().size(), 1u);
    EXPECT_TRUE(folders.isExplicitlySelected(PathFolder(temp / "photos")));
    EXPECT_EQ(page->getOptions().ignoredFolders, std::vector<tstring>{L"Thumbs"});
}

TEST_F(ChooseFoldersWizard, TheIgnoredFoldersButtonEditsTheList)
{
    // The callback edits the list in place, and returning true makes the page keep the result.
    page->editIgnoredFolders = [](std::vector<tstring>& folders) {
        EXPECT_EQ(folders, std::vector<tstring>{L"Thumbs"});
        folders.push_back(L"/mnt/backup");
        return true;
    };
    page->ignoredFoldersButton()->click();
    EXPECT_EQ(page->getOptions().ignoredFolders, (std::vector<tstring>{L"Thumbs", L"/mnt/backup"}));
    page->editIgnoredFolders = [](std::vector<tstring>&) { return false; };
    page->ignoredFoldersButton()->click();
    EXPECT_EQ(page->getOptions().ignoredFolders.size(), 2u);
}

QStringList rowsOf(const CIgnoredFoldersDlg& dialog)
{
    QStringList rows;
    for (int i = 0; i < dialog.list()->topLevelItemCount(); ++i)
        rows << dialog.list()->topLevelItem(i)->text(0);
    return rows;
}

TEST(IgnoredFoldersDlg, AddRemoveResetAndCancel)
{
    // The first list fills the rows and the second is what Reset brings back. "a|b" checks that a
    // name with a bar in it stays one entry.
    CIgnoredFoldersDlg dialog({L"/usr", L"Thumbs", L"a|b"}, {L"/proc", L"/sys"});
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    EXPECT_EQ(rowsOf(dialog), (QStringList{"/usr", "Thumbs", "a|b"}));
    EXPECT_FALSE(dialog.removeButton()->isEnabled());

    dialog.list()->setCurrentItem(dialog.list()->topLevelItem(1));
    // Pending events run first, so a button state that is updated late is seen as well.
    QCoreApplication::processEvents();
    EXPECT_TRUE(dialog.removeButton()->isEnabled());
    dialog.removeButton()->click();
    QCoreApplication::processEvents();
    EXPECT_EQ(rowsOf(dialog), (QStringList{"/usr", "a|b"}));
    // Removing the current row must not leave a neighbour ready to be removed by a second click.
    EXPECT_FALSE(dialog.removeButton()->isEnabled());

    dialog.askForFolder = [](tstring& folder) {
        folder = L"/media/old";
        return true;
    };
    dialog.addButton()->click();
    // The same folder is added twice on purpose: the dialog keeps duplicates.
    dialog.addButton()->click();
    EXPECT_EQ(rowsOf(dialog), (QStringList{"/usr", "a|b", "/media/old", "/media/old"}));
    saveScreenshot(dialog, "CIgnoredFoldersDlg");

    // Reset replaces the whole list, the added rows included, rather than merging the defaults
    // into it.
    dialog.resetButton()->click();
    EXPECT_EQ(rowsOf(dialog), (QStringList{"/proc", "/sys"}));
    EXPECT_EQ(dialog.getFolders(), (std::vector<tstring>{L"/proc", L"/sys"}));
    dialog.reject();
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
}

TEST(AddFolderDlg, AnEmptyTextIsRefused)
{
    Testing::FakeMessageBoxes boxes;
    CAddFolderDlg dialog;
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    saveScreenshot(dialog, "CAddFolderDlg");
    dialog.accept();
    ASSERT_EQ(boxes.dialogs.size(), 1u);
    EXPECT_EQ(boxes.dialogs[0].text, L"You must enter a folder.");
    EXPECT_TRUE(dialog.isVisible());
    // A bare name without a path is enough to be accepted.
    QTest::keyClicks(dialog.folderEdit(), "Thumbs");
    dialog.accept();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.getFolderPath(), L"Thumbs");
}

} // namespace
