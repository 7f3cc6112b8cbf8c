/*
 * Sets up a wizard with a welcome page and an album page and carries the options through it.
 * setOptions() hands them to the pages, and collectOptions() reads them back into the same member,
 * which getOptions() then returns.
 */
#include "HLFeatures/Wizards/CRefreshImagesWizard.h"

#include "HLFeatures/Wizards/CChooseAlbumsPage.h"
#include "HLFeatures/Wizards/CWizardWelcomePage.h"

namespace {

constexpr uint32_t IDS_REFRESH_IMAGES_WIZARD_WIZARD = 7801;
constexpr uint32_t IDS_REFRESH_IMAGES_WIZARD_WELCOME_TEXT = 7802;
constexpr uint32_t IDS_REFRESH_IMAGES_WIZARD_ALBUMS_LABEL = 7803;
constexpr uint32_t IDS_REFRESH_IMAGES_WIZARD_ALBUMS_SUBTITLE = 7804;

} // namespace

CRefreshImagesWizard::CRefreshImagesWizard(QWidget* parent)
    : WizardFrame(IDS_REFRESH_IMAGES_WIZARD_WIZARD, HELP_CONTEXT, parent),
      albums(new CChooseAlbumsPage(IDS_REFRESH_IMAGES_WIZARD_WIZARD, HELP_CONTEXT, IDS_REFRESH_IMAGES_WIZARD_ALBUMS_SUBTITLE, IDS_REFRESH_IMAGES_WIZARD_ALBUMS_LABEL, true, true))
{
    setWelcomePage(WELCOME_PAGE, new CWizardWelcomePage(IDS_REFRESH_IMAGES_WIZARD_WIZARD, HELP_CONTEXT, IDS_REFRESH_IMAGES_WIZARD_WELCOME_TEXT, 0, true));
    setPage(ALBUMS_PAGE, albums);
    // The default until setOptions() replaces it with the caller's setting.
    setShowWelcomePage(true);
}

void CRefreshImagesWizard::setOptions(const RefreshImagesOptions& newOptions)
{
    options = newOptions;
    setShowWelcomePage(options.showWelcomePage);
    albums->setOptions(options.albums);
}

void CRefreshImagesWizard::collectOptions()
{
    // Read back as well, so that a change of the welcome page setting reaches the caller along
    // with the albums.
    options.showWelcomePage = getShowWelcomePage();
    options.albums = albums->getOptions();
}
