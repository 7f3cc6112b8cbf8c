// Every help context the program's windows name has a page of its own
// built in (a context without one would open the index).
#include "HLFeatures/Wizards/CFirstTimeWizard.h"
#include "HLFeatures/Wizards/CImportCameraPage.h"
#include "HLFeatures/Wizards/CImportWizard.h"
#include "Slideshow/SlideshowViewer.h"
#include "UI/BigImage/BigImageView.h"
#include "HLFeatures/Wizards/CBackupWizard.h"
#include "HLFeatures/Wizards/CDatabaseSummaryDlg.h"
#include "HLFeatures/Wizards/CDeleteUnneededFilesWizard.h"
#include "HLFeatures/Wizards/CExportWizard.h"
#include "HLFeatures/Wizards/CFindFilesWizard.h"
#include "HLFeatures/Wizards/CMediaLibraryDlg.h"
#include "HLFeatures/Wizards/CRefreshImagesWizard.h"
#include "HLFeatures/Wizards/CRestoreWizard.h"
#include "UI/BigImage/CChangeDriveDlg.h"
#include "UI/BigImage/CConnectMediaDlg.h"
#include "UI/BurnCD/CBurnCDWizardPage.h"
#include "UI/BigImage/CRevertDlg.h"
#include "UI/BigImage/CropPanel.h"
#include "UI/BigImage/FilmstripView.h"
#include "UI/BigImage/ImageDetailsPanel.h"
#include "UI/BigImage/ImageHistoryView.h"
#include "UI/BigImage/RedEyePanel.h"
#include "UI/CDeletionOptionsDlg.h"
#include "UI/CDiagnosticsDlg.h"
#include "UI/CFileAssociationsDlg.h"
#include "UI/CFileOptionsDlg.h"
#include "UI/COtherOptionsDlg.h"
#include "UI/CSlideshowOptionsDlg.h"
#include "UI/CStandaloneBackupOptionsDlg.h"
#include "UI/CThumbOptionsDlg.h"
#include "UI/Dialogs/CBatchAutoColorLevelsDlg.h"
#include "UI/Dialogs/CBatchCropDlg.h"
#include "UI/Dialogs/CBatchOptionsDlg.h"
#include "UI/Dialogs/CBrightnessDlg.h"
#include "UI/Dialogs/CFixDateTimeDlg.h"
#include "UI/Dialogs/CImageFormatDlg.h"
#include "UI/Dialogs/CRenameDlg.h"
#include "UI/Dialogs/CResizeDlg.h"
#include "UI/Dialogs/CRotateDlg.h"
#include "UI/Dialogs/CSaturationDlg.h"
#include "UI/Dialogs/CSharpnessDlg.h"
#include "UI/Dialogs/CUnsharpMaskDlg.h"
#include "UI/Dialogs/DialogHelp.h"
#include "UI/Publishing/CSendEmailDlg.h"
#include "UI/Utils/HelpManager.h"
#include "UI/Views/AlbumContentsView.h"
#include "UI/Views/AlbumsTreeView.h"
#include "UI/Views/CChooseProgramsDlg.h"
#include "UI/Views/SearchControlView.h"
#include "UI/Views/SearchResultsView.h"
#include "UI/Views/TagsView.h"
#include "UI/Views/FilesView.h"
#include "UI/Views/FoldersView.h"

#include <QFile>
#include <QUrl>
#include <gtest/gtest.h>

namespace {

using DialogHelp::contextOfDialog;

// Two checks work together for each context. The address must be built from the context's own
// number, which catches a fall-back to the index, since that page exists too. The file behind the
// address must then be present, which catches a well-formed address with no page built in.
TEST(HelpPages, EveryContextTheWindowsNameHasItsOwnPage)
{
    // The list is kept by hand, so a window's context is checked only once it is entered here.
    // Entries come in three forms: plain numbers, constants used as they are (HELP_CONTEXT, and
    // DIALOG_ID of the option pages), and dialog ids put through contextOfDialog. A new entry has
    // to take the same form as the window's own help request, or the test looks for a different
    // page. Two windows may share a context; its page is then just checked twice.
    const uint32_t contexts[] = {
        contextOfDialog(128), // the main window (Help Topics, F1)
        40,                   // Help > Support
        8000,                 // the ignored folders
        AlbumContentsView::HELP_CONTEXT,
        ShoeboxView::HELP_CONTEXT,
        AlbumsTreeView::HELP_CONTEXT,
        TagsView::HELP_CONTEXT,
        FoldersView::HELP_CONTEXT,
        FilesView::HELP_CONTEXT,
        SearchResultsView::HELP_CONTEXT,
        SearchControlView::HELP_CONTEXT,
        BigImageView::HELP_CONTEXT,
        contextOfDialog(CropPanel::DIALOG_ID),
        contextOfDialog(RedEyePanel::DIALOG_ID),
        FilmstripView::HELP_CONTEXT,
        ImageDetailsPanel::HELP_CONTEXT,
        ImageHistoryView::HELP_CONTEXT,
        Slideshow::SlideshowViewer::HELP_CONTEXT,
        Import::CImportWizard::HELP_CONTEXT,
        CFirstTimeWizard::HELP_CONTEXT,
        Import::CImportCameraPage::HELP_CONTEXT,
        UI::CDiagnosticsDlg::HELP_CONTEXT,
        Options::CThumbOptionsDlg::DIALOG_ID,
        Options::CFileOptionsDlg::DIALOG_ID,
        Options::CSlideshowOptionsDlg::DIALOG_ID,
        Options::CDeletionOptionsDlg::DIALOG_ID,
        Options::CStandaloneBackupOptionsDlg::DIALOG_ID,
        Options::CFileAssociationsDlg::DIALOG_ID,
        Options::COtherOptionsDlg::DIALOG_ID,
        contextOfDialog(CChooseProgramsDlg::IDD),
        contextOfDialog(CUnsharpMaskDlg::IDD),
        contextOfDialog(CBrightnessDlg::IDD),
        contextOfDialog(CRotateDlg::IDD),
        contextOfDialog(CImageFormatDlg::IDD),
        contextOfDialog(CFixDateTimeDlg::IDD),
        contextOfDialog(CBatchAutoColorLevelsDlg::IDD),
        contextOfDialog(CResizeDlg::IDD),
        contextOfDialog(CSaturationDlg::IDD),
        contextOfDialog(CSharpnessDlg::IDD),
        contextOfDialog(CBatchOptionsDlg::IDD),
        contextOfDialog(CRenameDlg::IDD),
        contextOfDialog(CBatchCropDlg::CROP_PANEL_HELP),
        contextOfDialog(CRevertDlg::IDD),
        contextOfDialog(UI::CConnectMediaDlg::IDD),
        contextOfDialog(UI::CChangeDriveDlg::IDD),
        contextOfDialog(Email::CSendEmailDlg::IDD),
        CBackupWizard::HELP_CONTEXT,
        CDeleteUnneededFilesWizard::HELP_CONTEXT,
        BurnCD::CBurnCDWizardPage::HELP_CONTEXT,
        CRestoreWizard::HELP_CONTEXT,
        CExportWizard::HELP_CONTEXT,
        CRefreshImagesWizard::HELP_CONTEXT,
        CFindMissingFilesWizard::HELP_CONTEXT,
        CFindUnusedFilesWizard::HELP_CONTEXT,
        CMediaLibraryDlg::HELP_CONTEXT,
        CDatabaseSummaryDlg::HELP_CONTEXT,
        contextOfDialog(250), // Print
    };
    // The checks inside are EXPECTs, so one missing page does not end the loop: a single run
    // reports the failing contexts together, each with its number.
    for (const uint32_t context : contexts) {
        // This only asks for the address that belongs to the context; the test goes on to compare
        // that address and look up its file.
        const QUrl page = HelpManager::getInstance().getHelpPage(context);
        EXPECT_EQ(page, QUrl(QStringLiteral("qrc:/help/%1.html").arg(context))) << context;
        // QFile does not take qrc: addresses; it reaches built-in resources by a path that starts
        // with a colon. For context 40 the address has the path /help/40.html, so the file looked
        // up is :/help/40.html.
        EXPECT_TRUE(QFile::exists(QLatin1Char(':') + page.path())) << context;
    }
    // Released after the last use in the loop, so that later tests in the same process do not
    // inherit this instance. Failed EXPECTs do not leave the function, so this line is reached
    // after them as well.
    HelpManager::releaseInstance();
}

} // namespace
