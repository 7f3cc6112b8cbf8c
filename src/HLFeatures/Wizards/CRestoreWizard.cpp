/*
 * Carries one RestoreOptions record between the caller and the wizard's pages. setOptions stores a
 * copy and spreads it over the pages; collectOptions, called from WizardFrame::done, gathers it
 * again for getOptions.
 */
#include "HLFeatures/Wizards/CRestoreWizard.h"

#include "HLFeatures/Wizards/CChooseAlbumsPage.h"
#include "HLFeatures/Wizards/CRestoreOptionsPage.h"
#include "HLFeatures/Wizards/CWizardWelcomePage.h"

namespace {

constexpr uint32_t IDS_RESTORE_WIZARD_WIZARD = 7201;
constexpr uint32_t IDS_RESTORE_WIZARD_WELCOME_TEXT = 7202;
constexpr uint32_t IDS_RESTORE_WIZARD_ALBUMS_LABEL = 7203;
constexpr uint32_t IDS_RESTORE_WIZARD_ALBUMS_SUBTITLE = 7204;

} // namespace

CRestoreWizard::CRestoreWizard(QWidget* parent)
    : WizardFrame(IDS_RESTORE_WIZARD_WIZARD, HELP_CONTEXT, parent),
      albums(new CChooseAlbumsPage(IDS_RESTORE_WIZARD_WIZARD, HELP_CONTEXT, IDS_RESTORE_WIZARD_ALBUMS_SUBTITLE, IDS_RESTORE_WIZARD_ALBUMS_LABEL, true, false)),
      restoreOptions(new CRestoreOptionsPage)
{
    // QWizard walks the pages by rising id, so the PageId values fix their order. setPage takes
    // ownership of pages made without a parent.
    setWelcomePage(WELCOME_PAGE, new CWizardWelcomePage(IDS_RESTORE_WIZARD_WIZARD, HELP_CONTEXT, IDS_RESTORE_WIZARD_WELCOME_TEXT, 0, true));
    setPage(ALBUMS_PAGE, albums);
    setPage(OPTIONS_PAGE, restoreOptions);
    // Must follow the setPage calls: the frame looks for the page after the welcome page among
    // those already added.
    setShowWelcomePage(true);
}

void CRestoreWizard::setOptions(const RestoreOptions& newOptions)
{
    options = newOptions;
    setShowWelcomePage(options.showWelcomePage);
    albums->setOptions(options.albums);
    restoreOptions->setValues(options);
}

void CRestoreWizard::collectOptions()
{
    options.showWelcomePage = getShowWelcomePage();
    options.albums = albums->getOptions();
    restoreOptions->getValues(options);
}
