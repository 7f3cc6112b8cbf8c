#include "HLFeatures/Wizards/CBackupWizard.h"

#include "BurnCD/CDBurnerInfo.h"
#include "BurnCD/CDBurnersManager.h"
#include "HLFeatures/Wizards/CBackupOptionsPage.h"
#include "HLFeatures/Wizards/CChooseAlbumsPage.h"
#include "HLFeatures/Wizards/CWizardWelcomePage.h"
#include "Utils/MessageBoxService.h"
#include "Utils/StringTable.h"

#include <vector>

namespace {

constexpr uint32_t IDS_WIZARD = 7501;
constexpr uint32_t IDS_WELCOME_TEXT = 7502;
constexpr uint32_t IDS_ALBUMS_LABEL = 7503;
constexpr uint32_t IDS_ALBUMS_SUBTITLE = 7504;
constexpr uint32_t IDS_DESCRIPTION = 7507;
constexpr uint32_t IDS_FULL = 7508;
constexpr uint32_t IDS_INCREMENTAL = 7509;
constexpr uint32_t IDS_NO_BURNER = 11403;

} // namespace

CBackupWizard::CBackupWizard(QWidget* parent)
    : WizardFrame(IDS_WIZARD, HELP_CONTEXT, parent),
      albums(new CChooseAlbumsPage(IDS_WIZARD, HELP_CONTEXT, IDS_ALBUMS_SUBTITLE, IDS_ALBUMS_LABEL, false, false)),
      backupOptions(new CBackupOptionsPage)
{
    setWelcomePage(WELCOME_PAGE, new CWizardWelcomePage(IDS_WIZARD, HELP_CONTEXT, IDS_WELCOME_TEXT, 0, true));
    setPage(ALBUMS_PAGE, albums);
    setPage(OPTIONS_PAGE, backupOptions);
    backupOptions->setFinalPage(true);
    backupOptions->setAlbumsSource([this] { return albums->getOptions(); });
    setShowWelcomePage(true);
}

void CBackupWizard::setOptions(const BackupOptions& newOptions)
{
    options = newOptions;
    setShowWelcomePage(options.showWelcomePage);
    albums->setOptions(options.albums);
    backupOptions->setOptions(options);
}

void CBackupWizard::collectOptions()
{
    const BackupOptions& page = backupOptions->getOptions();
    options.showWelcomePage = getShowWelcomePage();
    options.albums = albums->getOptions();
    options.backupType = page.backupType;
    options.useTremvarBackup = page.useTremvarBackup;
    options.deleteUnneededFiles = page.deleteUnneededFiles;
    options.whichFilesToDelete = page.whichFilesToDelete;
}

bool CBackupWizard::proposeLabelAndDescription(tstring& label, tstring& description)
{
    collectOptions();
    const tstring kind = Utils::StringTable::load(
        options.backupType == BackupOptions::BACKUP_INCREMENTAL ? IDS_INCREMENTAL : IDS_FULL);
    const tstring pattern = Utils::formatted(Utils::StringTable::get(IDS_DESCRIPTION), kind, tstring(L"%s"));
    const std::vector<int32_t> chosen(options.albums.chosenAlbums.begin(), options.albums.chosenAlbums.end());
    return labelsChooser.chooseLabelAndDescription(options.albums.albumsCategory, chosen, label, description,
                                                   pattern);
}

bool CBackupWizard::chooseBurner()
{
    BurnCD::CDBurnersManager burners;
    std::shared_ptr<BurnCD::CDBurnerInfo> chosen;
    for (const auto& burner : burners.getBurners()) {
        if (!chosen || burner->drive == options.burnOptions.burnerDriveLetter)
            chosen = burner;
        if (burner->drive == options.burnOptions.burnerDriveLetter)
            break;
    }
    if (!chosen) {
        Utils::UI::MessageBoxService::show(windowTitle().toStdWString(), Utils::StringTable::load(IDS_NO_BURNER),
                                           Utils::UI::MessageIcon::Exclamation);
        return false;
    }
    options.burnOptions.burnerInfo = chosen;
    options.burnOptions.burnerDriveLetter = chosen->drive;
    proposeLabelAndDescription(options.burnOptions.mediaLabel, options.burnOptions.mediaDescription);
    return true;
}

bool CBackupWizard::validateCurrentPage()
{
    if (!WizardFrame::validateCurrentPage())
        return false;
    if (currentId() != OPTIONS_PAGE)
        return true;
    collectOptions();
    return chooseBurner();
}
