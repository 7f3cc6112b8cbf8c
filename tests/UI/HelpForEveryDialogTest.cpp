// F1 in every window that has a Help button opens that window's own help
// page, as the button does: each dialog is made over a real catalogue,
// shown, F1 is pressed where the keyboard is, and the page that opens is
// read for its title.
#include "../Data/ImageCatalogueFixture.h"

#include "Commands/CatalogueForBatches.h"
#include "HLFeatures/Wizards/CAddFolderDlg.h"
#include "HLFeatures/Wizards/CBackupWizard.h"
#include "HLFeatures/Wizards/CDatabaseSummaryDlg.h"
#include "HLFeatures/Wizards/CDeleteUnneededFilesWizard.h"
#include "HLFeatures/Wizards/CExportWizard.h"
#include "HLFeatures/Wizards/CFindFilesWizard.h"
#include "HLFeatures/Wizards/CFirstTimeWizard.h"
#include "HLFeatures/Wizards/CIgnoredFoldersDlg.h"
#include "HLFeatures/Wizards/CImportWizard.h"
#include "HLFeatures/Wizards/CMediaDescriptionDlg.h"
#include "HLFeatures/Wizards/CMediaLibraryDlg.h"
#include "HLFeatures/Wizards/CRefreshImagesWizard.h"
#include "HLFeatures/Wizards/CRestoreWizard.h"
#include "Images/BatchProcessor.h"
#include "Images/Renamer.h"
#include "Options/FileOptions.h"
#include "Options/OtherOptions.h"
#include "Options/SlideshowOptions.h"
#include "Options/StandaloneBackupOptions.h"
#include "Options/ThumbOptions.h"
#include "Print/PrintOptions.h"
#include "Print/PrinterSettings.h"
#include "UI/BigImage/CChangeDriveDlg.h"
#include "UI/BigImage/CConnectMediaDlg.h"
#include "UI/BigImage/CRevertDlg.h"
#include "UI/BurnCD/CBurnCDSucceededDlg.h"
#include "UI/BurnCD/CChooseStagingDriveDlg.h"
#include "UI/CDiagnosticsDlg.h"
#include "UI/CMainOptionsDlg.h"
#include "UI/Dialogs/CBatchAutoColorLevelsDlg.h"
#include "UI/Dialogs/CBatchCropDlg.h"
#include "UI/Dialogs/CBatchImageFormatDlg.h"
#include "UI/Dialogs/CBatchOptionsDlg.h"
#include "UI/Dialogs/CBatchRenameDlg.h"
#include "UI/Dialogs/CBatchResizeDlg.h"
#include "UI/Dialogs/CBatchRotateDlg.h"
#include "UI/Dialogs/CBrightnessDlg.h"
#include "UI/Dialogs/CFixDateTimeDlg.h"
#include "UI/Dialogs/CImageFormatDlg.h"
#include "UI/Dialogs/CRenameDlg.h"
#include "UI/Dialogs/CResizeDlg.h"
#include "UI/Dialogs/CRotateDlg.h"
#include "UI/Dialogs/CSaturationDlg.h"
#include "UI/Dialogs/CSharpnessDlg.h"
#include "UI/Dialogs/CUnsharpMaskDlg.h"
#include "UI/Print/CPrintDlg.h"
#include "UI/Publishing/CFTPSettingsDlg.h"
#include "UI/Publishing/CSendEmailDlg.h"
#include "UI/Publishing/CWebAlbumDlg.h"
#include "UI/Utils/HelpKey.h"
#include "UI/Utils/HelpManager.h"
#include "UI/Views/CChooseProgramsDlg.h"
#include "WebAlbums/WebAlbumOptions.h"

#include <QApplication>
#include <QFile>
#include <QRegularExpression>
#include <QTest>
#include <QUrl>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

namespace fs = std::filesystem;

// The title of a built-in help page.
std::string pageTitle(const QUrl& page)
{
    // The colon turns the path of the address into a Qt resource path, so the page is read from
    // the program itself: /a/b.html becomes :/a/b.html.
    QFile file(QLatin1Char(':') + page.path());
    // A page that cannot be read gives a text with its address in it. The comparison then fails
    // and names the address, where an empty title would say nothing.
    if (!file.open(QIODevice::ReadOnly))
        return "(no page " + page.toString().toStdString() + ")";
    // Static, so the pattern is compiled once for all windows. A page without a title element
    // gives an empty string.
    static const QRegularExpression title(QStringLiteral("<title>([^<]*)</title>"));
    return title.match(QString::fromUtf8(file.readAll())).captured(1).toStdString();
}

class HelpForEveryDialog : public Testing::ImageCatalogueTest {
protected:
    void SetUp() override
    {
        ImageCatalogueTest::SetUp();
        // No keyring: the FTP settings find no password at once.
        setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/orvanel-test-no-bus/socket", 1);
        // These options are globals shared by the whole program. Setting them to their defaults
        // keeps values left by another test from changing how a dialog opens.
        Options::theThumbOptions = {};
        Options::theFileOptions = {};
        Options::theSlideshowOptions = {};
        Options::theStandaloneBackupOptions = {};
        // Has to follow the reset above, which would wipe it. The folder lies in the test's own
        // directory.
        Options::theStandaloneBackupOptions.backupDatabaseFolder = Utils::pathToText(dir / "Backup");
        Options::theOtherOptions = {};
        // Collects the addresses in place of opening them, and returns true to report success. The
        // function holds this, so it must not be called once the fixture is gone.
        HelpManager::getInstance().setUrlOpener([this](const QUrl& page) {
            opened.push_back(page);
            return true;
        });
        // Gives the Print, Batch Rename and Revert windows a real picture of the catalogue to work
        // on.
        photo = addImage({writePicture(disk() / "photos" / "beach.jpg")});
        // Plugged in once to obtain its number and then taken out again, so the window about a
        // disk that is not connected gets a disk the catalogue has met but that is absent.
        stick = plugStick();
        unplugStick();
        // Printing is directed to a file in the test's directory, so the print window does not
        // depend on a printer of the machine.
        printer.setPdfDestination(dir / "out.pdf");
    }
    void TearDown() override
    {
        // Released before the base class cleans up, since the manager still holds the function
        // that writes into opened.
        HelpManager::releaseInstance();
        ImageCatalogueTest::TearDown();
    }

    // Shows the dialog, presses F1 where its keyboard is, and gives the
    // titles of the pages that opened.
    std::vector<std::string> pressF1(QDialog& dialog)
    {
        // Pages opened for the window before must not count for this one.
        opened.clear();
        // show returns at once, where exec would keep the test inside the dialog and the key could
        // not be sent.
        dialog.show();
        // An expectation and not an assertion: a window that is never exposed is reported, and the
        // key is still tried.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        // The key goes to the control that has the focus, so a control that swallows F1 would be
        // noticed. If none has it, the dialog itself gets the key.
        QWidget* keyboard = dialog.focusWidget() ? dialog.focusWidget() : &dialog;
        QTest::keyClick(keyboard, Qt::Key_F1);
        std::vector<std::string> titles;
        // One title for each address, in the order they were opened, so no page at all and two
        // pages both show up as a mismatch.
        for (const QUrl& page : opened)
            titles.push_back(pageTitle(page));
        return titles;
    }

    std::vector<QUrl> opened;
    int32_t photo = 0;
    int32_t stick = 0;
    Print::PrinterSettings printer;
    Commands::CatalogueForBatches batches;
    RevertOptions revert;
};

TEST_F(HelpForEveryDialog, F1OpensTheWindowsOwnPage)
{
    // Handed to no dialog; it is made before the first window and lives to the end of the test, so
    // it is there for each F1 pressed below.
    Utils::UI::HelpKey helpKey;
    // Set before the loop, because the Revert row reads revert only when its dialog is made.
    revert.imageID = photo;
    // make builds the window when its turn comes, so the rows cost nothing until then and no two
    // windows compete for the keyboard. Titles may repeat: the batch form of Rename, for example,
    // expects the same page as the single one.
    const struct Case {
        const char* window;
        std::function<QDialog*()> make;
        const char* page; // the title of the page about it
    } cases[] = {
        // Tools
        {"Options, Thumbnails", [] {
             // One dialog class with a page for each subject: the active page decides which help
             // is right, so it is chosen before the window is shown. The Slideshow row does the
             // same with another page.
             auto* dialog = new Options::CMainOptionsDlg;
             dialog->setActivePage(Options::CMainOptionsDlg::THUMBNAILS);
             return dialog;
         }, "Options: Thumbnails"},
        {"Options, Slideshow", [] {
             auto* dialog = new Options::CMainOptionsDlg;
             dialog->setActivePage(Options::CMainOptionsDlg::SLIDESHOW);
             return dialog;
         }, "Options: Slideshow"},
        {"Backup", [] { return new CBackupWizard; }, "Backing up to CDs and DVDs"},
        {"Restore", [] { return new CRestoreWizard; }, "Restore"},
        {"Export", [] { return new CExportWizard; }, "Export"},
        {"Refresh Images", [] { return new CRefreshImagesWizard; }, "Refresh Images"},
        {"Find Missing Files", [] { return new CFindMissingFilesWizard; }, "Find Missing Files"},
        {"Find Unused Files", [] { return new CFindUnusedFilesWizard; }, "Find Unused Files"},
        {"Delete Unneeded Files", [] { return new CDeleteUnneededFilesWizard; }, "Deleting unneeded files"},
        {"Media Library", [] { return new CMediaLibraryDlg; }, "Media Library"},
        {"Change Media Description", [] { return new CMediaDescriptionDlg; }, "Media Library"},
        {"Database Summary", [] { return new CDatabaseSummaryDlg; }, "Database Summary"},
        {"Diagnostics", [] { return new UI::CDiagnosticsDlg; }, "Diagnostics"},
        // File
        {"Import", [] { return new Import::CImportWizard; }, "Importing photos"},
        {"Getting Started", [] { return new CFirstTimeWizard; }, "Getting started"},
        {"Ignored Folders", [this] { return new CIgnoredFoldersDlg({Utils::pathToText(dir.path())}, {}); },
         "Ignored folders"},
        {"Add Ignored Folder", [] { return new CAddFolderDlg; }, "Ignored folders"},
        {"Print", [this] {
             // A list with just the one photo, sent to the printer set up by the fixture.
             return new Print::CPrintDlg({image(photo)}, Data::INVALID_ID, Print::PrintOptions(), printer);
         }, "Print"},
        // Share
        {"Email Options", [] { return new Email::CSendEmailDlg; }, "E-mailing photos"},
        {"FTP Settings", [] { return new FTP::CFTPSettingsDlg; }, "FTP Settings"},
        {"Web Album Options", [] {
             auto* dialog = new WebAlbums::CWebAlbumDlg;
             // The options are loaded and handed over before the dialog is shown. The expected
             // title is that of the General page, as the row selects no other.
             WebAlbums::WebAlbumOptions options;
             options.load();
             dialog->setOptions(options);
             return dialog;
         }, "Web Album Options: General"},
        // Image
        {"Rename", [] { return new CRenameDlg; }, "Rename"},
        {"Fix Date and Time", [] { return new CFixDateTimeDlg(FixDateTimeOptions(), 1); }, "Fix Date and Time"},
        {"Rotate and Flip", [] { return new CRotateDlg(RotateOptions()); }, "Rotate and Flip"},
        {"Resize", [] { return new CResizeDlg(ResizeOptions()); }, "Resize"},
        {"Brightness and Contrast", [] { return new CBrightnessDlg; }, "Brightness and Contrast"},
        {"Color Saturation", [] { return new CSaturationDlg; }, "Color Saturation"},
        {"Sharpness", [] { return new CSharpnessDlg; }, "Sharpness"},
        {"Unsharp Mask", [] { return new CUnsharpMaskDlg; }, "Unsharp Mask"},
        {"Change Image Format", [] { return new CImageFormatDlg(FileFormatSpec(FMT_JPEG, 80)); },
         "Change Image Format"},
        {"Choose External Editors", [] { return new CChooseProgramsDlg; }, "External editors"},
        {"Revert", [this] { return new CRevertDlg(revert, L"Holidays"); }, "Revert"},
        // Several photos at once
        {"Batch Options", [] { return new CBatchOptionsDlg(Images::BatchOptions()); },
         "Changing several photos at once"},
        {"Batch Rename", [this] {
             // Loaded inside the function, so this happens when the row is reached and not while
             // the table is built.
             Images::RenameOptions options;
             options.load();
             return new CBatchRenameDlg(batches, options, {photo});
         }, "Rename"},
        {"Batch Rotate", [] { return new CBatchRotateDlg(RotateOptions(), 3); }, "Rotate and Flip"},
        {"Batch Resize", [] { return new CBatchResizeDlg(ResizeOptions(), 3); }, "Resize"},
        {"Batch Crop", [] { return new CBatchCropDlg({5, 7}, 3); }, "Crop"},
        {"Batch Auto Color Levels", [] { return new CBatchAutoColorLevelsDlg(3); }, "Auto Color Levels"},
        {"Batch Image Format", [] { return new CBatchImageFormatDlg(FileFormatSpec(FMT_PNG, 80), 3); },
         "Change Image Format"},
        // Disks
        {"The disk is not connected", [this] { return new UI::CConnectMediaDlg(stick, true); },
         "The disk is not connected"},
        {"Change Drive", [] { return new UI::CChangeDriveDlg; }, "Change Drive"},
        {"Burn CD Succeeded", [] { return new BurnCD::CBurnCDSucceededDlg(L"PHOTOS_2024", L"Summer"); },
         "Burning CDs and DVDs"},
        {"Choose Temporary Files Drive", [] { return new BurnCD::CChooseStagingDriveDlg(1000000); },
         "Burning CDs and DVDs"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.window);
        // Owns the dialog for one round, so it is destroyed before the next is made.
        std::unique_ptr<QDialog> dialog(c.make());
        // Compared as a whole list: exactly one page must have opened, and with this title. A
        // mismatch is recorded and the loop goes on, so one run names every window that fails.
        EXPECT_EQ(pressF1(*dialog), std::vector<std::string> {c.page});
        // Ends the window as Cancel would, before it is deleted.
        dialog->reject();
    }
}

} // namespace
