#include "HLFeatures/Wizards/CFirstTimeWizard.h"

#include "HLFeatures/Wizards/CChooseFoldersPage.h"
#include "HLFeatures/Wizards/CWizardWelcomePage.h"
#include "HLFeatures/Wizards/WizardLook.h"
#include "UI/Utils/HelpManager.h"
#include "Utils/StringTable.h"

namespace {

constexpr uint32_t IDS_GETTING_STARTED = 8301;
constexpr uint32_t IDS_WELCOME_TITLE = 8302;
constexpr uint32_t IDS_WELCOME_TEXT = 8303;
constexpr uint32_t IDS_CHOOSE_FOLDERS_SUBTITLE = 7902;
constexpr uint32_t IDS_CATALOG_FOLDERS_LABEL = 7903;

} // namespace

CFirstTimeWizard::CFirstTimeWizard(QWidget* parent)
    : QWizard(parent), welcome(new CWizardWelcomePage(IDS_GETTING_STARTED, HELP_CONTEXT, IDS_WELCOME_TEXT,
                                                      IDS_WELCOME_TITLE, false)),
      folders(new CChooseFoldersPage(IDS_GETTING_STARTED, HELP_CONTEXT, IDS_CHOOSE_FOLDERS_SUBTITLE,
                                     IDS_CATALOG_FOLDERS_LABEL, false, true))
{
    setWindowTitle(QString::fromStdWString(Utils::StringTable::load(IDS_GETTING_STARTED)));
    WizardLook::apply(this);
    setOption(QWizard::HaveHelpButton, true);
    setPage(WELCOME_PAGE, welcome);
    setPage(FOLDERS_PAGE, folders);
    setStartId(WELCOME_PAGE);
    welcome->setShowWelcomePage(true);
    connect(this, &QWizard::helpRequested, this, [] { HelpManager::getInstance().showHelp(HELP_CONTEXT); });
}

void CFirstTimeWizard::setOptions(const Import::ImportOptions& newOptions)
{
    options = newOptions;
    folders->setOptions(options.chooseFolders);
}

void CFirstTimeWizard::done(int result)
{
    // Finish checks the folder page first, so that the options take its ticks.
    if (result != QDialog::Rejected) {
        if (!validateCurrentPage())
            return;
        options.chooseFolders = folders->getOptions();
        QDialog::done(result);
        return;
    }
    options.chooseFolders = folders->getOptions();
    QWizard::done(result);
}
