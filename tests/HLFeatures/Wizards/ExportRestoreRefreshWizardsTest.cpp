// The export, restore and refresh wizards over a real (empty) catalogue:
// their page sequences, buttons and the options they hand back.
#include "DataTestSupport.h"

#include "BurnCD/CDLabelsChooser.h"
#include "BurnCD/SimulatedBurner.h"
#include "Data/SimulatedDrive.h"
#include "HLFeatures/Wizards/CChooseAlbumsPage.h"
#include "HLFeatures/Wizards/CExportOptionsPage.h"
#include "HLFeatures/Wizards/CExportWizard.h"
#include "HLFeatures/Wizards/CRefreshImagesWizard.h"
#include "HLFeatures/Wizards/CRestoreOptionsPage.h"
#include "HLFeatures/Wizards/CRestoreWizard.h"
#include "Support/Screenshot.h"
#include "Utils/FileUtils.h"
#include "Support/FakeMessageBoxes.h"
#include "UI/BurnCD/CBurnCDWizardPage.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QTest>
#include <gtest/gtest.h>

#include <fstream>

namespace {

// Runs the wizards on top of the base fixture's album database. Message boxes are recorded in
// boxes, so a refusal can be read back instead of blocking the test.
class ToolWizards : public Testing::AlbumDatabaseTest {
protected:
    void SetUp() override
    {
        // This override replaces the base SetUp, so the base version has to be called by hand, and
        // before the data manager is started.
        AlbumDatabaseTest::SetUp();
        Data::theDataManager.init(1);
    }
    // A button counts as shown only when it exists and is on screen. Qt reports a child of an
    // unshown window as not visible, so the wizard must be shown before this is asked.
    static bool shown(QWizard& wizard, QWizard::WizardButton which)
    {
        return wizard.button(which) && wizard.button(which)->isVisible();
    }
    Testing::FakeMessageBoxes boxes;
};

TEST_F(ToolWizards, RefreshGoesFromTheWelcomePageToTheAlbumsWhichFinish)
{
    // The welcome page is optional: with true the wizard opens on it and needs one next(), with
    // false it opens straight on the albums page. A new wizard is built for each pass, as the
    // first one has already been finished.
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
        // The albums page is the last one, so Finish takes the place of Next here.
        EXPECT_TRUE(shown(wizard, QWizard::FinishButton));
        EXPECT_FALSE(shown(wizard, QWizard::NextButton));
        wizard.button(QWizard::FinishButton)->click();
        EXPECT_EQ(wizard.result(), QDialog::Accepted);
        EXPECT_EQ(wizard.getOptions().showWelcomePage, welcome);
        EXPECT_EQ(wizard.getOptions().albums.albumsCategory, ChooseAlbumsOptions::ALL_ALBUMS);
        // The test sets only the category and puts nothing in the set itself, yet the root
        // section's ID must be in the set that comes back.
        EXPECT_TRUE(wizard.getOptions().albums.chosenAlbums.count(Data::theDataManager.getRootSectionID()) != 0);
    }
}

// The export's first page says what it does: each copy becomes an image
// of the catalogue in no album.
TEST_F(ToolWizards, TheExportWelcomePageSaysTheCopiesGoInNoAlbum)
{
    ExportOptions options;
    options.showWelcomePage = true;
    CExportWizard wizard;
    wizard.setOptions(options);
    wizard.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&wizard));
    ASSERT_EQ(wizard.currentId(), CExportWizard::WELCOME_PAGE);
    // The texts of the page's labels are joined, so the test does not depend on which label
    // carries the sentence.
    QString said;
    for (const QLabel* label : wizard.currentPage()->findChildren<QLabel*>())
        said += label->text() + QLatin1Char('\n');
    EXPECT_TRUE(said.contains(QStringLiteral("added to the catalogue as an image of its own, in no album")))
        << said.toStdString();
    EXPECT_FALSE(said.contains(QStringLiteral("added to your albums"))) << said.toStdString();
}

TEST_F(ToolWizards, ExportToAFolderFinishesOnTheOptionsPageAndCreatesTheFolder)
{
    ExportOptions options;
    options.showWelcomePage = false;
    // Neither "out" nor "Exported" exists yet, so Finish has to create two levels.
    options.destination.folder = dir / "out" / "Exported";
    // Starts with modification on, so that the size box is enabled first and unticking the check
    // box has something to change.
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
        // Cleared on each pass, so the count of 1 below stands for this refusal alone.
        boxes.dialogs.clear();
        page->folderEdit()->setText(refused);
        wizard.button(QWizard::FinishButton)->click();
        EXPECT_EQ(wizard.currentId(), CExportWizard::OPTIONS_PAGE) << refused.toStdString();
        ASSERT_EQ(boxes.dialogs.size(), 1u);
        // The message quotes the path just as it was typed, without making it absolute.
        EXPECT_EQ(boxes.dialogs[0].text, L"Can't create folder \"" + refused.toStdWString() + L"\".");
        // The focus goes back to the field that has to be corrected.
        EXPECT_EQ(QApplication::focusWidget(), page->folderEdit());
    }

    // A disc saved as a folder keeps the page too, and stays as it was.
    const std::filesystem::path disc = dir / "Backups" / "Photos";
    std::filesystem::create_directories(disc);
    // The info file is what marks the folder as a disc. The unnamed stream closes at the end of
    // the statement, so the file is complete before Finish looks for it.
    std::ofstream(disc / Data::SimulatedDrive::INFO_FILE_NAME, std::ios::binary)
        << Utils::toUtf8(Data::SimulatedDrive::formatInfo(Data::SimulatedDrive::TYPE_CD_R,
                                                          700 * Data::SimulatedDrive::MEBIBYTE, 0, L"Photos", 9));
    boxes.dialogs.clear();
    // The chosen folder does not exist and holds no info file of its own, so the refusal has to
    // come from looking at its parent folders.
    page->folderEdit()->setText(QString::fromStdString((disc / "Exported").string()));
    wizard.button(QWizard::FinishButton)->click();
    EXPECT_EQ(wizard.currentId(), CExportWizard::OPTIONS_PAGE);
    ASSERT_EQ(boxes.dialogs.size(), 1u);
    EXPECT_EQ(boxes.dialogs[0].text, L"The folder \"" + Utils::pathToText(disc / "Exported") + L"\" lies inside \"" +
                                         Utils::pathToText(disc) +
                                         L"\", a disc saved as a folder by Orvanel Photo Album (it holds the disc's "
                                         L"\"Simulated Drive Info.txt\"): nothing is ever written into a disc, and "
                                         L"nothing was written there.\n\nChoose another folder.");
    EXPECT_FALSE(std::filesystem::exists(disc / "Exported"));

    // After three refusals the same wizard must still accept a good folder, so a refusal leaves
    // nothing behind that blocks Finish.
    page->folderEdit()->setText(QString::fromStdString(options.destination.folder.string()));
    wizard.button(QWizard::FinishButton)->click();
    EXPECT_EQ(wizard.result(), QDialog::Accepted);
    EXPECT_TRUE(std::filesystem::is_directory(options.destination.folder));
    EXPECT_EQ(wizard.getOptions().destination.type, OutputDestination::DEST_FOLDER);
    EXPECT_EQ(wizard.getOptions().destination.folder, options.destination.folder);
    // The wizard was given true, so false here shows that the unticked box reached the options.
    EXPECT_FALSE(wizard.getOptions().imageModifications.modifyImages);
    EXPECT_FALSE(wizard.getOptions().showWelcomePage);
}

TEST_F(ToolWizards, ExportToDiscsGoesOnToTheBurnPageWhichFinishes)
{
    // Replaces the current date with a fixed text, so that what the label chooser produces does
    // not depend on the day of the run.
    BurnCD::CDLabelsChooser::setDateTextForTests([] { return tstring(L"5/1/2007"); });
    volumes.mount(dir.path().string(), "ext4", "/dev/sda2", "8:2");
    const std::filesystem::path drive = dir / "drive";
    std::filesystem::create_directories(drive);
    // The stream is a temporary that closes with the statement, so the info file is fully written
    // before its folder is listed as a burner below.
    std::ofstream(drive / Data::SimulatedDrive::INFO_FILE_NAME, std::ios::binary)
        << Utils::toUtf8(Data::SimulatedDrive::formatInfo(Data::SimulatedDrive::TYPE_CD_R, Data::SimulatedDrive::MEBIBYTE,
                                                          16 * 150, L"(none)", 0));
    // Listing this one folder gives the export a simulated burner, which the disc button and the
    // burn page need.
    BurnCD::SimulatedBurnerProvider::setListedFolders({Utils::pathToText(drive)});

    ExportOptions options;
    options.showWelcomePage = false;
    // A folder that is never created: its absence is checked later to show that the disc route
    // ignores it.
    options.destination.folder = dir / "not made";
    CExportWizard wizard;
    wizard.setOptions(options);
    wizard.resize(640, 480);
    wizard.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&wizard));
    wizard.next();
    ASSERT_EQ(wizard.currentId(), CExportWizard::OPTIONS_PAGE);
    CExportOptionsPage* page = wizard.optionsPage();
    // click() does nothing on a disabled button, so a missing burner is caught here rather than as
    // a puzzling failure further down.
    ASSERT_TRUE(page->discButton()->isEnabled());
    page->discButton()->click();
    EXPECT_FALSE(page->folderEdit()->isEnabled());
    // Choosing discs adds the burn page after this one, so Next replaces Finish as soon as the
    // button is clicked.
    EXPECT_TRUE(shown(wizard, QWizard::NextButton));
    EXPECT_FALSE(shown(wizard, QWizard::FinishButton));
    Testing::saveScreenshot(*page, QStringLiteral("CExportOptionsPage-discs"));

    // Discs: the folder is neither checked nor made.
    wizard.next();
    ASSERT_EQ(wizard.currentId(), CExportWizard::BURN_PAGE);
    EXPECT_FALSE(std::filesystem::exists(options.destination.folder));
    BurnCD::CBurnCDWizardPage* burn = wizard.burnPage();
    // The burn page is not ready at once. This runs the event loop for up to 10000 ms until it is
    // idle, and the description and Finish are looked at only after that.
    QTRY_VERIFY_WITH_TIMEOUT(burn->isIdle(), 10000);
    // The description is made from the album choice, which was left as it was, and it comes back
    // as the media description after Finish.
    EXPECT_EQ(burn->descriptionEdit()->text(), QStringLiteral("Exported all the albums"));
    EXPECT_EQ(wizard.currentHelpContext(), BurnCD::CBurnCDWizardPage::HELP_CONTEXT);
    ASSERT_TRUE(wizard.button(QWizard::FinishButton)->isEnabled());
    wizard.button(QWizard::FinishButton)->click();
    EXPECT_EQ(wizard.result(), QDialog::Accepted);
    const ExportOptions& chosen = wizard.getOptions();
    EXPECT_EQ(chosen.destination.type, OutputDestination::DEST_DISC);
    ASSERT_NE(chosen.burnOptions.burnerInfo, nullptr);
    // The drive is handed back as its folder path with a slash added at the end.
    EXPECT_EQ(chosen.burnOptions.burnerDriveLetter, Utils::pathToText(drive) + L"/");
    EXPECT_EQ(chosen.burnOptions.mediaDescription, L"Exported all the albums");
    // The hook belongs to the class and not to an object, so it would outlive this test if it were
    // not taken out.
    BurnCD::CDLabelsChooser::setDateTextForTests(nullptr);
}

TEST_F(ToolWizards, ExportOptionsAreKeptInTheirSection)
{
    ExportOptions options;
    // Nothing has been saved in this test yet, so load() must give the defaults that are checked
    // next.
    options.load();
    EXPECT_EQ(options.destination.type, OutputDestination::DEST_FOLDER);
    EXPECT_EQ(options.destination.folder.filename(), "Exported Files");
    EXPECT_FALSE(options.albums.includeShoeboxes);
    EXPECT_FALSE(options.imageModifications.modifyImages);
    EXPECT_EQ(options.imageModifications.outputOptions.boxWidth, 1024);
    EXPECT_EQ(options.imageModifications.outputOptions.formatSpec.jpegQuality, 80);

    options.destination.folder = dir / "elsewhere";
    options.imageModifications.modifyImages = true;
    // The size and the quality both differ from the defaults of 1024 and 80, so finding them again
    // cannot be the work of defaults.
    options.imageModifications.outputOptions = ImageOutputOptions(640, 480);
    options.imageModifications.outputOptions.formatSpec = FileFormatSpec(FMT_JPEG, 60);
    options.save();
    // A fresh object has none of the values set above, so what it holds after load() came from the
    // store.
    ExportOptions again;
    again.load();
    EXPECT_EQ(again.destination.folder, dir / "elsewhere");
    EXPECT_TRUE(again.imageModifications.modifyImages);
    EXPECT_EQ(again.imageModifications.outputOptions, options.imageModifications.outputOptions);
}

TEST_F(ToolWizards, RestoreEndsOnItsOptionsPageWhichCreatesTheFolder)
{
    RestoreOptions options;
    options.load();
    EXPECT_EQ(options.outputDestination.folder.filename(), "Restored Files");
    EXPECT_EQ(options.restoreType, RestoreOptions::RESTORE_NOT_ON_DESTINATION);
    // Shoeboxes are included by default here, whereas the export leaves them out.
    EXPECT_TRUE(options.albums.includeShoeboxes);
    // The parent folder "back" is missing too, so Finish must create both levels.
    options.outputDestination.folder = dir / "back" / "Restored";

    CRestoreWizard wizard;
    wizard.setOptions(options);
    wizard.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&wizard));
    EXPECT_EQ(wizard.windowTitle(), QStringLiteral("Restore Wizard"));
    // The welcome page setting was not touched after load(), so this also checks that the page is
    // shown by default.
    ASSERT_EQ(wizard.currentId(), CRestoreWizard::WELCOME_PAGE);
    wizard.next();
    ASSERT_EQ(wizard.currentId(), CRestoreWizard::ALBUMS_PAGE);
    EXPECT_TRUE(shown(wizard, QWizard::NextButton));
    EXPECT_FALSE(shown(wizard, QWizard::FinishButton));
    wizard.next();
    ASSERT_EQ(wizard.currentId(), CRestoreWizard::OPTIONS_PAGE);
    CRestoreOptionsPage* page = wizard.optionsPage();
    Testing::saveScreenshot(*page, QStringLiteral("CRestoreOptionsPage"));
    EXPECT_TRUE(shown(wizard, QWizard::FinishButton));
    EXPECT_FALSE(shown(wizard, QWizard::NextButton));
    EXPECT_TRUE(page->typeButton(RestoreOptions::RESTORE_NOT_ON_DESTINATION)->isChecked());

    // A relative path is refused before anything is accepted: one message, the page stays, and the
    // field gets the focus.
    page->folderEdit()->setText(QStringLiteral("relative"));
    wizard.button(QWizard::FinishButton)->click();
    EXPECT_EQ(wizard.currentId(), CRestoreWizard::OPTIONS_PAGE);
    ASSERT_EQ(boxes.dialogs.size(), 1u);
    EXPECT_EQ(boxes.dialogs[0].text, L"Can't create folder \"relative\".");
    EXPECT_EQ(QApplication::focusWidget(), page->folderEdit());

    page->folderEdit()->setText(QString::fromStdString(options.outputDestination.folder.string()));
    page->typeButton(RestoreOptions::RESTORE_ALL_IMAGES)->setChecked(true);
    wizard.button(QWizard::FinishButton)->click();
    EXPECT_EQ(wizard.result(), QDialog::Accepted);
    EXPECT_TRUE(std::filesystem::is_directory(options.outputDestination.folder));
    EXPECT_EQ(wizard.getOptions().outputDestination.folder, options.outputDestination.folder);
    EXPECT_EQ(wizard.getOptions().restoreType, RestoreOptions::RESTORE_ALL_IMAGES);

    // Saves the record the wizard handed back, not the one it was given, so the choices made on
    // the page go through the store.
    wizard.getOptions().save();
    RestoreOptions again;
    again.load();
    EXPECT_EQ(again.outputDestination.folder, options.outputDestination.folder);
    // This is not the default type, so reading it back proves that it was stored.
    EXPECT_EQ(again.restoreType, RestoreOptions::RESTORE_ALL_IMAGES);
}

} // namespace
