// The export, restore and refresh wizards over a real (empty) catalogue:
// their page sequences, buttons and the options they hand back.
#include "DataTestSupport.h"

#include "HLFeatures/Wizards/CChooseAlbumsPage.h"
#include "HLFeatures/Wizards/CExportOptionsPage.h"
#include "HLFeatures/Wizards/CExportWizard.h"
#include "HLFeatures/Wizards/CRefreshImagesWizard.h"
#include "Support/Screenshot.h"
#include "Utils/FileUtils.h"
#include "Support/FakeMessageBoxes.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QTest>
#include <gtest/gtest.h>

namespace {

class ToolWizards : public Testing::AlbumDatabaseTest {
protected:
    void SetUp() override
    {
        AlbumDatabaseTest::SetUp();
        Data::theDataManager.init(1);
    }
    static bool shown(QWizard& wizard, QWizard::WizardButton which)
    {
        return wizard.button(which) && wizard.button(which)->isVisible();
    }
    Testing::FakeMessageBoxes boxes;
};

TEST_F(ToolWizards, RefreshGoesFromTheWelcomePageToTheAlbumsWhichFinish)
{
    for (bool welcome : {true, false}) {
        RefreshImagesOptions options;
        options.showWelcomePage = welcome;
        options.albums.albumsCategory = ChooseAlbumsOptions::ALL_ALBUMS;
        CRefreshImagesWizard wizard;
        wizard.setOptions(options);
        wizard.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&wizard));
        EXPECT_EQ(wizard.windowTitle(), QStringLiteral("Refresh Images Wizard"));
        if (welcome) {
            ASSERT_EQ(wizard.currentId(), CRefreshImagesWizard::WELCOME_PAGE);
            EXPECT_TRUE(shown(wizard, QWizard::NextButton));
            EXPECT_FALSE(shown(wizard, QWizard::FinishButton));
            wizard.next();
        }
        ASSERT_EQ(wizard.currentId(), CRefreshImagesWizard::ALBUMS_PAGE) << "welcome " << welcome;
        EXPECT_TRUE(shown(wizard, QWizard::FinishButton));
        EXPECT_FALSE(shown(wizard, QWizard::NextButton));
        wizard.button(QWizard::FinishButton)->click();
        EXPECT_EQ(wizard.result(), QDialog::Accepted);
        EXPECT_EQ(wizard.getOptions().showWelcomePage, welcome);
        EXPECT_EQ(wizard.getOptions().albums.albumsCategory, ChooseAlbumsOptions::ALL_ALBUMS);
        EXPECT_TRUE(wizard.getOptions().albums.chosenAlbums.count(Data::theDataManager.getRootSectionID()) != 0);
    }
}

TEST_F(ToolWizards, ExportToAFolderFinishesOnTheOptionsPageAndCreatesTheFolder)
{
    ExportOptions options;
    options.showWelcomePage = false;
    options.destination.folder = dir / "out" / "Exported";
    options.imageModifications.modifyImages = true;
    CExportWizard wizard;
    wizard.setOptions(options);
    wizard.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&wizard));
    ASSERT_EQ(wizard.currentId(), CExportWizard::ALBUMS_PAGE);
    EXPECT_TRUE(shown(wizard, QWizard::NextButton));
    wizard.next();
    ASSERT_EQ(wizard.currentId(), CExportWizard::OPTIONS_PAGE);
    CExportOptionsPage* page = wizard.optionsPage();
    Testing::saveScreenshot(*page, QStringLiteral("CExportOptionsPage"));
    EXPECT_TRUE(page->folderButton()->isChecked());
    EXPECT_TRUE(shown(wizard, QWizard::FinishButton));
    EXPECT_FALSE(shown(wizard, QWizard::NextButton));
    EXPECT_TRUE(page->sizeCombo()->isEnabled());
    EXPECT_EQ(page->sizeCombo()->currentText(), QStringLiteral("1024 x 768"));
    page->modifyCheck()->setChecked(false);
    EXPECT_FALSE(page->sizeCombo()->isEnabled());
    EXPECT_FALSE(page->qualityCombo()->isEnabled());

    // A relative folder, and one below a file, keep the page.
    Utils::writeFile(dir / "file", Utils::Buffer());
    for (const QString& refused : {QStringLiteral("relative/folder"),
                                   QString::fromStdString((dir / "file" / "below").string())}) {
        boxes.dialogs.clear();
        page->folderEdit()->setText(refused);
        wizard.button(QWizard::FinishButton)->click();
        EXPECT_EQ(wizard.currentId(), CExportWizard::OPTIONS_PAGE) << refused.toStdString();
        ASSERT_EQ(boxes.dialogs.size(), 1u);
        EXPECT_EQ(boxes.dialogs[0].text, L"Can't create folder \"" + refused.toStdWString() + L"\".");
        EXPECT_EQ(QApplication::focusWidget(), page->folderEdit());
    }

    page->folderEdit()->setText(QString::fromStdString(options.destination.folder.string()));
    wizard.button(QWizard::FinishButton)->click();
    EXPECT_EQ(wizard.result(), QDialog::Accepted);
    EXPECT_TRUE(std::filesystem::is_directory(options.destination.folder));
    EXPECT_EQ(wizard.getOptions().destination.type, OutputDestination::DEST_FOLDER);
    EXPECT_EQ(wizard.getOptions().destination.folder, options.destination.folder);
    EXPECT_FALSE(wizard.getOptions().imageModifications.modifyImages);
    EXPECT_FALSE(wizard.getOptions().showWelcomePage);
}

TEST_F(ToolWizards, ExportOptionsAreKeptInTheirSection)
{
    ExportOptions options;
    options.load();
    EXPECT_EQ(options.destination.type, OutputDestination::DEST_FOLDER);
    EXPECT_EQ(options.destination.folder.filename(), "Exported Files");
    EXPECT_FALSE(options.albums.includeShoeboxes);
    EXPECT_FALSE(options.imageModifications.modifyImages);
    EXPECT_EQ(options.imageModifications.outputOptions.boxWidth, 1024);
    EXPECT_EQ(options.imageModifications.outputOptions.formatSpec.jpegQuality, 80);

    options.destination.folder = dir / "elsewhere";
    options.imageModifications.modifyImages = true;
    options.imageModifications.outputOptions = ImageOutputOptions(640, 480);
    options.imageModifications.outputOptions.formatSpec = FileFormatSpec(FMT_JPEG, 60);
    options.save();
    ExportOptions again;
    again.load();
    EXPECT_EQ(again.destination.folder, dir / "elsewhere");
    EXPECT_TRUE(again.imageModifications.modifyImages);
    EXPECT_EQ(again.imageModifications.outputOptions, options.imageModifications.outputOptions);
}

} // namespace
