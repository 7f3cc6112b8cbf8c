// The backup and delete-unneeded wizards over a real (empty) catalogue:
// where they start, what their option pages show and hand back.
#include "DataTestSupport.h"
#include "../../Data/ImageCatalogueFixture.h"

#include "BurnCD/CDBurnerInfo.h"
#include "BurnCD/CDLabelsChooser.h"
#include "BurnCD/SimulatedBurner.h"
#include "Data/SimulatedDrive.h"
#include "HLFeatures/Backup/CBackup.h"
#include "HLFeatures/DeleteUnneeded/CDeleteUnneededFiles.h"
#include "UI/BurnCD/CBurnCDWizardPage.h"
#include "Utils/FileUtils.h"
#include "Utils/Preferences.h"

#include "HLFeatures/Wizards/CBackupOptionsPage.h"
#include "HLFeatures/Wizards/CBackupWizard.h"
#include "HLFeatures/Wizards/CChooseAlbumsPage.h"
#include "HLFeatures/Wizards/CDeleteUnneededFilesOptionsPage.h"
#include "HLFeatures/Wizards/CDeleteUnneededFilesWizard.h"
#include "HLFeatures/Wizards/CExportWizard.h"
#include "Support/FakeMessageBoxes.h"
#include "Support/Screenshot.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <gtest/gtest.h>

#include <fstream>
#include <functional>

namespace {

// The wizard shown, without its welcome page, on its options page.
CDeleteUnneededFilesOptionsPage* openDeleteOptionsPage(CDeleteUnneededFilesWizard& wizard)
{
    // Switching the welcome page off makes the albums page the first one, so the single next()
    // below lands on the options page.
    DeleteUnneededFilesOptions options;
    options.showWelcomePage = false;
    wizard.setOptions(options);
    wizard.resize(640, 480);
    wizard.show();
    // EXPECT is used because this helper returns a pointer: the ASSERT macros leave with a bare
    // return and compile only in functions returning void.
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&wizard));
    wizard.next();
    EXPECT_EQ(wizard.currentId(), CDeleteUnneededFilesWizard::OPTIONS_PAGE);
    // The page belongs to the wizard, so the pointer is good just as long as the caller's wizard
    // lives.
    return wizard.optionsPage();
}

// Runs on a catalogue without photos or albums of its own: a test that needs a size or a list of
// sections gets what the bare catalogue and its root give.
class BackupWizards : public Testing::AlbumDatabaseTest {
protected:
    void SetUp() override
    {
        // The base fixture comes first, since the data manager is then initialised on what it has
        // set up.
        AlbumDatabaseTest::SetUp();
        Data::theDataManager.init(1);
    }
    Testing::FakeMessageBoxes boxes;
};

// Both wizards get their options before show(), because the start page is settled by the time the
// window appears. Each is then checked without any next().
TEST_F(BackupWizards, WithoutTheWelcomePageBothStartOnTheAlbums)
{
    BackupOptions backup;
    backup.showWelcomePage = false;
    CBackupWizard backupWizard;
    backupWizard.setOptions(backup);
    backupWizard.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&backupWizard));
    EXPECT_EQ(backupWizard.currentId(), CBackupWizard::ALBUMS_PAGE);
    EXPECT_EQ(backupWizard.windowTitle(), QStringLiteral("Backup Wizard"));

    DeleteUnneededFilesOptions deletion;
    deletion.showWelcomePage = false;
    CDeleteUnneededFilesWizard deleteWizard;
    deleteWizard.setOptions(deletion);
    deleteWizard.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&deleteWizard));
    EXPECT_EQ(deleteWizard.currentId(), CDeleteUnneededFilesWizard::ALBUMS_PAGE);
    // isHidden() asks whether the box itself was hidden, which isVisible() could not tell apart
    // from a parent that is not on screen.
    EXPECT_TRUE(deleteWizard.albumsPage()->shoeboxCheckBox()->isHidden());
}

// Follows one set of options into the page and out again: what setOptions() put in must show on
// the widgets, and what the widgets say must come back from getOptions().
TEST_F(BackupWizards, TheBackupOptionsPageShowsTheEstimateAndKeepsTheDeletionChoice)
{
    BackupOptions options;
    options.showWelcomePage = false;
    // The deletion starts ticked with a choice made, so that the unticking further down has
    // something to keep.
    options.deleteUnneededFiles = true;
    options.whichFilesToDelete = DeleteUnneededFilesOptions::ALL_UNNEEDED_FILES;
    CBackupWizard wizard;
    wizard.setOptions(options);
    wizard.resize(640, 480);
    wizard.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&wizard));
    wizard.next();
    ASSERT_EQ(wizard.currentId(), CBackupWizard::OPTIONS_PAGE);
    CBackupOptionsPage* page = wizard.optionsPage();
    Testing::saveScreenshot(*page, QStringLiteral("CBackupOptionsPage"));
    EXPECT_TRUE(page->estimateLabel()->text().startsWith(QStringLiteral("Estimated size of backup: ")));
    // A leftover placeholder would mean that the size was not filled into the text.
    EXPECT_FALSE(page->estimateLabel()->text().contains(QStringLiteral("%s")));

    // Unticking the deletion disables its choice but keeps it.
    page->deleteCheckBox()->setChecked(false);
    // The two choice buttons go by index. Button 1 stands for ALL_UNNEEDED_FILES, the value set
    // above, and has to stay checked while disabled.
    EXPECT_FALSE(page->whichFilesButton(0)->isEnabled());
    EXPECT_FALSE(page->whichFilesButton(1)->isEnabled());
    EXPECT_TRUE(page->whichFilesButton(1)->isChecked());
    page->typeButton(BackupOptions::BACKUP_INCREMENTAL)->setChecked(true);
    page->tremvarCheckBox()->setChecked(true);
    // The options are read back while the page is still open, so getOptions() has to reflect the
    // widgets as they stand, without a Next or Finish in between.
    EXPECT_EQ(page->getOptions().backupType, BackupOptions::BACKUP_INCREMENTAL);
    EXPECT_TRUE(page->getOptions().useTremvarBackup);
    // Whether to delete and what to delete are separate values: the first turns false here while
    // the second keeps its earlier setting.
    EXPECT_FALSE(page->getOptions().deleteUnneededFiles);
    EXPECT_EQ(page->getOptions().whichFilesToDelete, DeleteUnneededFilesOptions::ALL_UNNEEDED_FILES);
    // The catalogue is all there is to back up.
    EXPECT_GT(page->estimator().getBackupSize(), 0);
    // No image has been added, so the list of revisions is empty although the size above is more
    // than zero.
    EXPECT_TRUE(page->estimator().getRevisionsToBackup().revisions.empty());
}

// Walks albums, options and burn page to Finish, and compares what the pages showed with the
// options the wizard hands back.
TEST_F(BackupWizards, TheBurnPageEndsTheWizardWithTheBurnerTheLabelAndTheNumberOfDiscs)
{
    // The date goes into the proposed disc label, so it is fixed here. The slashes come out as
    // underscores: 5/1/2007 gives "Photos 5_1_2007" below.
    BurnCD::CDLabelsChooser::setDateTextForTests([] { return tstring(L"5/1/2007"); });
    // A blank simulated DVD-R of 1 MB on a fixed disk.
    volumes.mount(dir.path().string(), "ext4", "/dev/sda2", "8:2");
    const std::filesystem::path drive = dir / "drive";
    std::filesystem::create_directories(drive);
    // This description turns a plain folder into a simulated drive. The temporary stream closes at
    // the end of the statement, so the file is complete before the wizard looks for burners.
    std::ofstream(drive / Data::SimulatedDrive::INFO_FILE_NAME, std::ios::binary)
        << Utils::toUtf8(Data::SimulatedDrive::formatInfo(Data::SimulatedDrive::TYPE_DVD_R, Data::SimulatedDrive::MEBIBYTE, 1350 * 4,
                                                          L"(none)", 0));
    // Listing just this folder makes it the burner the combo box is expected to show.
    BurnCD::SimulatedBurnerProvider::setListedFolders({Utils::pathToText(drive)});

    BackupOptions options;
    options.showWelcomePage = false;
    options.backupType = BackupOptions::BACKUP_INCREMENTAL;
    CBackupWizard wizard;
    wizard.setOptions(options);
    wizard.resize(640, 480);
    wizard.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&wizard));
    wizard.next();
    ASSERT_EQ(wizard.currentId(), CBackupWizard::OPTIONS_PAGE);
    EXPECT_FALSE(wizard.button(QWizard::FinishButton)->isVisible()) << "the options page is not the last";
    // The size is taken from the options page before moving on, to be compared with the number of
    // discs the burn page works out from it.
    const int64_t size = wizard.optionsPage()->estimator().getBackupSize();
    ASSERT_GT(size, 0);
    wizard.next();
    ASSERT_EQ(wizard.currentId(), CBackupWizard::BURN_PAGE);
    BurnCD::CBurnCDWizardPage* page = wizard.burnPage();
    // The burn page goes on working after it is shown, so its fields are read once it reports
    // idle. The check is repeated for up to ten seconds while events are handled.
    QTRY_VERIFY_WITH_TIMEOUT(page->isIdle(), 10000);
    EXPECT_EQ(page->burnersCombo()->currentText(),
              QString::fromStdWString(Utils::pathToText(drive)) + QStringLiteral("/   Simulated Burner"));
    // The number of discs is the size divided by the disc's capacity, rounded up. Adding the
    // capacity less one does that: exactly one MEBIBYTE gives 1 disc, and one byte more gives 2.
    EXPECT_EQ(page->estimateText()->text(), QString::number((size + Data::SimulatedDrive::MEBIBYTE - 1) / Data::SimulatedDrive::MEBIBYTE));
    EXPECT_EQ(page->labelEdit()->text(), QStringLiteral("Photos 5_1_2007"));
    // The description is made from the choices on the earlier pages: the incremental type set
    // above and the default of all albums.
    EXPECT_EQ(page->descriptionEdit()->text(), QStringLiteral("Incremental Backup of all the albums"));
    EXPECT_EQ(wizard.currentHelpContext(), BurnCD::CBurnCDWizardPage::HELP_CONTEXT);
    Testing::saveScreenshot(wizard, QStringLiteral("CBackupWizard-burn"));

    // Back and forward again: an edited label stays.
    wizard.back();
    // The label is changed while the options page is current. Entering the burn page a second time
    // must not put the proposed label back over it.
    page->labelEdit()->setText(QStringLiteral("Holiday"));
    wizard.next();
    // Coming back to the page can start its work again, so the test waits for idle before it reads
    // the label and presses Finish.
    QTRY_VERIFY_WITH_TIMEOUT(page->isIdle(), 10000);
    EXPECT_EQ(page->labelEdit()->text(), QStringLiteral("Holiday"));

    // click() on a disabled button does nothing, so without this check a failure would show up
    // later as a wrong result.
    ASSERT_TRUE(wizard.button(QWizard::FinishButton)->isEnabled());
    wizard.button(QWizard::FinishButton)->click();
    EXPECT_EQ(wizard.result(), QDialog::Accepted);
    const BackupOptions& chosen = wizard.getOptions();
    ASSERT_NE(chosen.burnOptions.burnerInfo, nullptr);
    // Despite its name the field holds the folder's whole path, with a slash at the end.
    EXPECT_EQ(chosen.burnOptions.burnerDriveLetter, Utils::pathToText(drive) + L"/");
    EXPECT_EQ(chosen.burnOptions.mediaLabel, L"Holiday");
    EXPECT_EQ(chosen.burnOptions.mediaDescription, L"Incremental Backup of all the albums");
    EXPECT_EQ(chosen.backupType, BackupOptions::BACKUP_INCREMENTAL);
    // The date hook is static and would outlast this test, so it is taken back for the tests that
    // follow.
    BurnCD::CDLabelsChooser::setDateTextForTests(nullptr);
}

// The verify choice is one stored preference shared by the backup and export wizards. The test
// sends a value through several wizards in a row and reads the store after each one.
TEST_F(BackupWizards, VerifyAfterWriteKeepsWhatTheUserChoseThroughEveryWizard)
{
    BurnCD::CDLabelsChooser::setDateTextForTests([] { return tstring(L"5/1/2007"); });
    volumes.mount(dir.path().string(), "ext4", "/dev/sda2", "8:2");
    const std::filesystem::path drive = dir / "drive";
    std::filesystem::create_directories(drive);
    // This disc holds 100 MEBIBYTE, a hundred times the one in the test above.
    std::ofstream(drive / Data::SimulatedDrive::INFO_FILE_NAME, std::ios::binary)
        << Utils::toUtf8(Data::SimulatedDrive::formatInfo(Data::SimulatedDrive::TYPE_DVD_R,
                                                          100 * Data::SimulatedDrive::MEBIBYTE, 1350 * 4, L"(none)", 0));
    BurnCD::SimulatedBurnerProvider::setListedFolders({Utils::pathToText(drive)});
    // A new Preferences object is made for each call, so the value is the one stored at that
    // moment. True is the answer when nothing is stored.
    const auto stored = [] { return Preferences(L"/Burn CD").getBoolean(L"Verify Files", true); };
    // Each wizard as the main window runs it: options loaded, Finish, saved.
    const auto backUp = [&](const std::function<void(BurnCD::CBurnCDWizardPage*)>& onBurnPage) {
        BackupOptions options;
        // The stored options are loaded first, since loading afterwards could overwrite the
        // welcome page setting made on the next line.
        options.load();
        options.showWelcomePage = false;
        CBackupWizard wizard;
        wizard.setOptions(options);
        wizard.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&wizard));
        // Two steps lead from the albums over the options to the burn page.
        wizard.next();
        wizard.next();
        EXPECT_EQ(wizard.currentId(), CBackupWizard::BURN_PAGE);
        QTRY_VERIFY_WITH_TIMEOUT(wizard.burnPage()->isIdle(), 10000);
        // The callback runs when the page is idle and before Finish, so a box it ticks is part of
        // what the wizard hands over and save() writes.
        onBurnPage(wizard.burnPage());
        wizard.button(QWizard::FinishButton)->click();
        EXPECT_EQ(wizard.result(), QDialog::Accepted);
        wizard.getOptions().save();
    };
    // For a folder the wizard can finish one step after its first page. For discs one more step
    // leads to the burn page, and the callback runs just there.
    const auto exportTo = [&](int32_t destination, const std::function<void(BurnCD::CBurnCDWizardPage*)>& onBurnPage) {
        ExportOptions options;
        options.load();
        options.showWelcomePage = false;
        // The destination is set after load(), so it replaces the stored one and decides which
        // pages the wizard goes through.
        options.destination.type = destination;
        options.destination.folder = dir / "exported";
        CExportWizard wizard;
        wizard.setOptions(options);
        wizard.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&wizard));
        wizard.next();
        if (destination == OutputDestination::DEST_DISC) {
            wizard.next();
            EXPECT_EQ(wizard.currentId(), CExportWizard::BURN_PAGE);
            QTRY_VERIFY_WITH_TIMEOUT(wizard.burnPage()->isIdle(), 10000);
            onBurnPage(wizard.burnPage());
        }
        wizard.button(QWizard::FinishButton)->click();
        EXPECT_EQ(wizard.result(), QDialog::Accepted);
        wizard.getOptions().save();
    };
    // Both values are tried, each from the opposite one. With true: false is stored, the backup
    // page shows the box unticked, the test ticks it, and true must then be found in the store, in
    // the export to discs and in the next backup.
    for (bool chosen : {true, false}) {
        SCOPED_TRACE(chosen ? "ticked" : "unticked");
        // Storing the opposite first makes sure that the value found later was put there by the
        // wizard and was not there already.
        Preferences(L"/Burn CD").putBoolean(L"Verify Files", !chosen);
        backUp([&](BurnCD::CBurnCDWizardPage* page) {
            EXPECT_EQ(page->verifyCheck()->isChecked(), !chosen) << "the stored choice";
            page->verifyCheck()->setChecked(chosen);
        });
        EXPECT_EQ(stored(), chosen);
        // An export to a folder never shows the burn page.
        exportTo(OutputDestination::DEST_FOLDER, {});
        // That export too loads and saves its options, with an empty callback since no burn page
        // comes up. Its save must leave the choice as it was.
        EXPECT_EQ(stored(), chosen) << "after an export to a folder";
        exportTo(OutputDestination::DEST_DISC, [&](BurnCD::CBurnCDWizardPage* page) {
            EXPECT_EQ(page->verifyCheck()->isChecked(), chosen) << "in the export to discs";
        });
        EXPECT_EQ(stored(), chosen);
        // This second backup leaves the box alone, so finishing without a change must store the
        // same value again.
        backUp([&](BurnCD::CBurnCDWizardPage* page) {
            EXPECT_EQ(page->verifyCheck()->isChecked(), chosen) << "in the next backup";
        });
        EXPECT_EQ(stored(), chosen);
    }
    BurnCD::CDLabelsChooser::setDateTextForTests(nullptr);
}

// Checks that a choice on the page reaches both the options handed back and the estimator behind
// the label.
TEST_F(BackupWizards, TheDeleteOptionsPageShowsTheEstimateOfTheChoice)
{
    CDeleteUnneededFilesWizard wizard;
    CDeleteUnneededFilesOptionsPage* page = openDeleteOptionsPage(wizard);
    Testing::saveScreenshot(*page, QStringLiteral("CDeleteUnneededFilesOptionsPage"));
    EXPECT_TRUE(page->estimateLabel()->text().startsWith(QStringLiteral("Estimated disk space freed: ")));
    page->choiceButton(DeleteUnneededFilesOptions::ALL_UNNEEDED_FILES)->setChecked(true);
    EXPECT_EQ(page->getOptions().whichFiles, DeleteUnneededFilesOptions::ALL_UNNEEDED_FILES);
    // The estimator keeps options of its own. Were they not updated with the button, the label
    // would give the space for the earlier choice.
    EXPECT_EQ(page->estimator().getOptions().whichFiles, DeleteUnneededFilesOptions::ALL_UNNEEDED_FILES);
    EXPECT_EQ(page->getOptions().albums.chosenAlbums.size(), 1u) << "all albums: the root";
}

// Photos with real files, for the pages that tell what a deletion takes.
class DeleteWizardWithPhotos : public Testing::ImageCatalogueTest {
protected:
    // Stands in for the real message boxes: it takes its replies from answers and records in
    // dialogs what was asked, so no test waits for a click.
    Testing::FakeMessageBoxes boxes;
};

// Sets up two images with two files each, so that one file of each can go, then follows the plan
// on the page into the question asked at Finish.
TEST_F(DeleteWizardWithPhotos, FinishTellsWhichFoldersLoseFilesAndOnlyDeleteGoesOn)
{
    // The base folder tells imported files from the user's own. It is set before the wizard opens,
    // because the plan's wording depends on it.
    Preferences(L"/Import").put(L"Copy Destination Base Folder", Utils::pathToText(disk() / "Imported") + L"/");
    // A duplicate in the user's own folder and one in the imports' folder.
    const int32_t sectionID = Data::theDataManager.getRootSectionID();
    // The name is the folder's first four letters, giving Mine.jpg and Impo.jpg. Each image has
    // one file in its folder and another in Keep, and the plan below expects the one outside Keep
    // to go.
    for (const char* folder : {"Mine", "Imported/2007"}) {
        const std::filesystem::path name = std::string(folder).substr(0, 4) + ".jpg";
        const int32_t imageID =
            addImage({writePicture(disk() / folder / name), writePicture(disk() / "Keep" / name)}, 1);
        // The image is put into the root section, which the wizard's default choice of all albums
        // covers.
        Data::theDataManager.addImageToSection(sectionID, Data::CATEG_USED, image(imageID), Data::INVALID_ID);
    }
    CDeleteUnneededFilesWizard wizard;
    CDeleteUnneededFilesOptionsPage* page = openDeleteOptionsPage(wizard);
    Testing::saveScreenshot(wizard, QStringLiteral("CDeleteUnneededFilesOptionsPage-plan"));
    const QString plan = page->planLabel()->text();
    EXPECT_TRUE(plan.startsWith(QStringLiteral("2 files will be deleted from the hard disk"))) << plan.toStdString();
    EXPECT_TRUE(plan.contains(QString::fromStdWString(Utils::pathToText(disk() / "Mine") +
                                                      L" (your own folder, catalogued where it lies): 1 file,")))
        << plan.toStdString();
    // A folder below the import base is listed without the remark about the user's own folder: the
    // colon follows the path directly.
    EXPECT_TRUE(plan.contains(QString::fromStdWString(Utils::pathToText(disk() / "Imported" / "2007") + L": 1 file,")))
        << plan.toStdString();

    // Cancel in the question keeps the wizard open; Delete ends it.
    boxes.answers = {Testing::Answers::CANCEL, Testing::Answers::DELETE};
    // The first answer, Cancel, is used up here and the second is left for the next click.
    wizard.button(QWizard::FinishButton)->click();
    EXPECT_TRUE(wizard.isVisible());
    ASSERT_EQ(boxes.dialogs.size(), 1u);
    EXPECT_EQ(boxes.dialogs[0].text, page->planLabel()->text().toStdWString() + L"\n\nDelete these files?");
    EXPECT_EQ(boxes.dialogs[0].buttons, (std::vector<uint32_t> {Testing::Answers::DELETE, Testing::Answers::CANCEL}));
    // Cancel is the default button, so pressing Enter without reading deletes nothing.
    EXPECT_EQ(boxes.dialogs[0].defaultButton, Testing::Answers::CANCEL);
    wizard.button(QWizard::FinishButton)->click();
    EXPECT_EQ(wizard.result(), QDialog::Accepted);
    // The second Finish asks again: an earlier Cancel is not remembered as an answer.
    EXPECT_EQ(boxes.dialogs.size(), 2u);
}

// A plan of many folders is read whole on the page: every line of it can
// be brought into view, however little room the wizard leaves.
TEST_F(DeleteWizardWithPhotos, APlanOfManyFoldersScrollsAndNothingIsCutOff)
{
    const int32_t sectionID = Data::theDataManager.getRootSectionID();
    // Fourteen folders are more than the plan lists by name, and the long names make its lines
    // wide. The picture width grows with i, so the two files of an image match while the images
    // differ.
    for (int i = 0; i < 14; ++i) {
        const std::string folder = "Folder with a rather long name, number " + std::to_string(i);
        const std::filesystem::path name = "p" + std::to_string(i) + ".jpg";
        const int32_t imageID = addImage(
            {writePicture(disk() / folder / name, 40 + i, 30), writePicture(disk() / "Keep" / name, 40 + i, 30)}, 1);
        Data::theDataManager.addImageToSection(sectionID, Data::CATEG_USED, image(imageID), Data::INVALID_ID);
    }
    CDeleteUnneededFilesWizard wizard;
    CDeleteUnneededFilesOptionsPage* page = openDeleteOptionsPage(wizard);
    // Pending layout events are handled first, since the heights measured below are right only
    // once the label has its final width.
    QApplication::processEvents();
    QLabel* plan = page->planLabel();
    // Eleven line breaks make twelve lines: one heading, ten folders, and a last line for the
    // other four of the fourteen.
    ASSERT_EQ(plan->text().count(QLatin1Char('\n')), 11) << "the heading, ten folders and the rest";
    Testing::saveScreenshot(wizard, QStringLiteral("CDeleteUnneededFilesOptionsPage-long-plan"));
    // The height depends on the width, because a wrapped line takes more room. It is asked for the
    // width the label has now.
    const int needed = plan->heightForWidth(plan->width());
    EXPECT_GE(plan->height(), needed) << "the label holds every line";
    // What of it can be brought into view: through the scroll area that
    // holds it, or else what the page shows below its top.
    int reachable = page->height() - plan->mapTo(page, QPoint()).y();
    // Climbs from the label towards the page, looking for a scroll area. If there is none, the
    // starting value stands: the part of the page below the label's top.
    for (QWidget* holder = plan->parentWidget(); holder != nullptr && holder != page; holder = holder->parentWidget()) {
        if (auto* area = qobject_cast<QScrollArea*>(holder)) {
            // What shows at once plus how far the bar can move is the height that can be seen: a
            // viewport of 120 with a maximum of 80 reaches 200.
            reachable = area->viewport()->height() + area->verticalScrollBar()->maximum();
            // An area reaching below the page's edge would itself be cut off, and scrolling could
            // not bring its last lines into view.
            EXPECT_LE(area->mapTo(page, QPoint(0, area->height())).y(), page->height()) << "the area lies in the page";
        }
    }
    EXPECT_GE(reachable, needed);
}

} // namespace
