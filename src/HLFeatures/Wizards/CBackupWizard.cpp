/*
 * Joins the pages of the backup wizard and gathers their values into one BackupOptions. Two
 * callbacks link the pages: the options page pulls the album choice from the albums page when it
 * is shown, and passes its estimate to the burn page when it is left. setOptions() spreads the
 * caller's record over the pages, and collectOptions() gathers it again. The burn page can ask for
 * a label and description before that, so the choices made so far are collected for it first.
 */
#include "HLFeatures/Wizards/CBackupWizard.h"

#include "HLFeatures/Wizards/CBackupOptionsPage.h"
#include "HLFeatures/Wizards/CChooseAlbumsPage.h"
#include "HLFeatures/Wizards/CWizardWelcomePage.h"
#include "Utils/StringTable.h"

#include <algorithm>
#include <vector>

namespace {

constexpr uint32_t IDS_WIZARD = 7501;
constexpr uint32_t IDS_WELCOME_TEXT = 7502;
constexpr uint32_t IDS_ALBUMS_LABEL = 7503;
constexpr uint32_t IDS_ALBUMS_SUBTITLE = 7504;
constexpr uint32_t IDS_DESCRIPTION = 7507;
constexpr uint32_t IDS_BACKUP_WIZARD_FULL = 7508;
constexpr uint32_t IDS_BACKUP_WIZARD_INCREMENTAL = 7509;

} // namespace

CBackupWizard::CBackupWizard(QWidget* parent)
    : WizardFrame(IDS_WIZARD, HELP_CONTEXT, parent),
      albums(new CChooseAlbumsPage(IDS_WIZARD, HELP_CONTEXT, IDS_ALBUMS_SUBTITLE, IDS_ALBUMS_LABEL, false, false)),
      backupOptions(new CBackupOptionsPage), burn(new BurnCD::CBurnCDWizardPage(this))
{
    // The pages are created without a parent where none is passed; registering them with the
    // wizard hands it their ownership.
    setWelcomePage(WELCOME_PAGE, new CWizardWelcomePage(IDS_WIZARD, HELP_CONTEXT, IDS_WELCOME_TEXT, 0, true));
    setPage(ALBUMS_PAGE, albums);
    setPage(OPTIONS_PAGE, backupOptions);
    setPage(BURN_PAGE, burn);
    WizardFrame::setHelpContext(burn, BurnCD::CBurnCDWizardPage::HELP_CONTEXT);
    backupOptions->setAlbumsSource([this] { return albums->getOptions(); });
    // The backup's size gives the number of discs.
    backupOptions->setLeaveListener([this](int64_t size) { burn->setRequiredBytes(uint64_t(std::max<int64_t>(0, size))); });
    setShowWelcomePage(true);
}

void CBackupWizard::setOptions(const BackupOptions& newOptions)
{
    options = newOptions;
    setShowWelcomePage(options.showWelcomePage);
    albums->setOptions(options.albums);
    backupOptions->setOptions(options);
    burn->setOptions(options.burnOptions);
}

void CBackupWizard::collectChoices()
{
    // Copied field by field because the page's record also has albums and burn options of its own;
    // assigning it whole would overwrite the wizard's burn options.
    const BackupOptions& page = backupOptions->getOptions();
    options.showWelcomePage = getShowWelcomePage();
    options.albums = albums->getOptions();
    options.backupType = page.backupType;
    options.useTremvarBackup = page.useTremvarBackup;
    options.deleteUnneededFiles = page.deleteUnneededFiles;
    options.whichFilesToDelete = page.whichFilesToDelete;
}

void CBackupWizard::collectOptions()
{
    collectChoices();
    options.burnOptions = burn->getOptions();
}

bool CBackupWizard::proposeLabelAndDescription(tstring& label, tstring& description)
{
    // The user is still inside the wizard here, so the options hold older values until this call.
    collectChoices();
    const tstring kind = Utils::StringTable::load(
        options.backupType == BackupOptions::BACKUP_INCREMENTAL ? IDS_BACKUP_WIZARD_INCREMENTAL : IDS_BACKUP_WIZARD_FULL);
    // The description text takes two values, but just the kind is known yet. Passing "%s" as the
    // second puts a placeholder back: a text "%s of %s" with the kind "Full" would give "Full of
    // %s", which the chooser receives as its pattern.
    const tstring pattern = Utils::formatted(Utils::StringTable::get(IDS_DESCRIPTION), kind, tstring(L"%s"));
    const std::vector<int32_t> chosen(options.albums.chosenAlbums.begin(), options.albums.chosenAlbums.end());
    return labelsChooser.chooseLabelAndDescription(options.albums.albumsCategory, chosen, label, description,
                                                   pattern);
}
