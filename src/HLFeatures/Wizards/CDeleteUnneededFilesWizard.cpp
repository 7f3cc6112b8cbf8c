/*
 * Joins a welcome page, the album choice and the file choice into one wizard, spreads an options
 * record over the pages and gathers it from them again.
 */
#include "HLFeatures/Wizards/CDeleteUnneededFilesWizard.h"

#include "HLFeatures/Wizards/CChooseAlbumsPage.h"
#include "HLFeatures/Wizards/CDeleteUnneededFilesOptionsPage.h"
#include "HLFeatures/Wizards/CWizardWelcomePage.h"

namespace {

constexpr uint32_t IDS_DELETE_UNNEEDED_FILES_WIZARD_WIZARD = 7701;
constexpr uint32_t IDS_DELETE_UNNEEDED_FILES_WIZARD_WELCOME_TEXT = 7702;
constexpr uint32_t IDS_DELETE_UNNEEDED_FILES_WIZARD_ALBUMS_LABEL = 7703;
constexpr uint32_t IDS_DELETE_UNNEEDED_FILES_WIZARD_ALBUMS_SUBTITLE = 7704;

} // namespace

CDeleteUnneededFilesWizard::CDeleteUnneededFilesWizard(QWidget* parent)
    : WizardFrame(IDS_DELETE_UNNEEDED_FILES_WIZARD_WIZARD, HELP_CONTEXT, parent),
      albums(new CChooseAlbumsPage(IDS_DELETE_UNNEEDED_FILES_WIZARD_WIZARD, HELP_CONTEXT, IDS_DELETE_UNNEEDED_FILES_WIZARD_ALBUMS_SUBTITLE, IDS_DELETE_UNNEEDED_FILES_WIZARD_ALBUMS_LABEL, false, false)),
      choice(new CDeleteUnneededFilesOptionsPage)
{
    setWelcomePage(WELCOME_PAGE, new CWizardWelcomePage(IDS_DELETE_UNNEEDED_FILES_WIZARD_WIZARD, HELP_CONTEXT, IDS_DELETE_UNNEEDED_FILES_WIZARD_WELCOME_TEXT, 0, true));
    setPage(ALBUMS_PAGE, albums);
    setPage(OPTIONS_PAGE, choice);
    // Asked when the options page is entered, after the albums page was left forward and had
    // rebuilt its set of sections. Reading the albums any earlier would give a set that
    // setOptions() had emptied.
    choice->setAlbumsSource([this] { return albums->getOptions(); });
    setShowWelcomePage(true);
}

void CDeleteUnneededFilesWizard::setOptions(const DeleteUnneededFilesOptions& newOptions)
{
    options = newOptions;
    setShowWelcomePage(options.showWelcomePage);
    albums->setOptions(options.albums);
    choice->setOptions(options);
}

// Only whichFiles is taken from the options page; the albums come from their own page, because the
// other one holds just a copy from its last visit.
void CDeleteUnneededFilesWizard::collectOptions()
{
    options.showWelcomePage = getShowWelcomePage();
    options.albums = albums->getOptions();
    options.whichFiles = choice->getOptions().whichFiles;
}
