/*
 * Joins a welcome page and a folder page, and carries an ImportOptions through them. Only its
 * folder choice is shown and read back; the copy kept by setOptions preserves the other settings
 * for the caller.
 */
#include "HLFeatures/Wizards/CFirstTimeWizard.h"

#include "HLFeatures/Wizards/CChooseFoldersPage.h"
#include "HLFeatures/Wizards/CWizardWelcomePage.h"

namespace {

constexpr uint32_t IDS_GETTING_STARTED = 8301;
constexpr uint32_t IDS_WELCOME_TITLE = 8302;
constexpr uint32_t IDS_FIRST_TIME_WIZARD_WELCOME_TEXT = 8303;
constexpr uint32_t IDS_CHOOSE_FOLDERS_SUBTITLE = 7902;
constexpr uint32_t IDS_CATALOG_FOLDERS_LABEL = 7903;

} // namespace

CFirstTimeWizard::CFirstTimeWizard(QWidget* parent)
    : WizardFrame(IDS_GETTING_STARTED, HELP_CONTEXT, parent),
      folders(new CChooseFoldersPage(IDS_GETTING_STARTED, HELP_CONTEXT, IDS_CHOOSE_FOLDERS_SUBTITLE,
                                     IDS_CATALOG_FOLDERS_LABEL, false, true))
{
    setWelcomePage(WELCOME_PAGE, new CWizardWelcomePage(IDS_GETTING_STARTED, HELP_CONTEXT, IDS_FIRST_TIME_WIZARD_WELCOME_TEXT,
                                                        IDS_WELCOME_TITLE, false));
    setPage(FOLDERS_PAGE, folders);
    // Set once here: setOptions and collectOptions don't carry this choice, unlike in the wizards
    // that store it with their options.
    setShowWelcomePage(true);
}

void CFirstTimeWizard::setOptions(const Import::ImportOptions& newOptions)
{
    options = newOptions;
    folders->setOptions(options.chooseFolders);
}

void CFirstTimeWizard::collectOptions()
{
    options.chooseFolders = folders->getOptions();
}
