#include "HLFeatures/Wizards/CExportWizard.h"

#include "HLFeatures/Wizards/CChooseAlbumsPage.h"
#include "HLFeatures/Wizards/CExportOptionsPage.h"
#include "HLFeatures/Wizards/CWizardWelcomePage.h"

namespace {

constexpr uint32_t IDS_WIZARD = 7101;
constexpr uint32_t IDS_WELCOME_TEXT = 7102;
constexpr uint32_t IDS_ALBUMS_LABEL = 7103;
constexpr uint32_t IDS_ALBUMS_SUBTITLE = 7104;

} // namespace

CExportWizard::CExportWizard(QWidget* parent)
    : WizardFrame(IDS_WIZARD, HELP_CONTEXT, parent),
      albums(new CChooseAlbumsPage(IDS_WIZARD, HELP_CONTEXT, IDS_ALBUMS_SUBTITLE, IDS_ALBUMS_LABEL, true, false)),
      exportOptions(new CExportOptionsPage)
{
    setWelcomePage(WELCOME_PAGE, new CWizardWelcomePage(IDS_WIZARD, HELP_CONTEXT, IDS_WELCOME_TEXT, 0, true));
    setPage(ALBUMS_PAGE, albums);
    setPage(OPTIONS_PAGE, exportOptions);
    setShowWelcomePage(true);
}

void CExportWizard::setOptions(const ExportOptions& newOptions)
{
    options = newOptions;
    setShowWelcomePage(options.showWelcomePage);
    albums->setOptions(options.albums);
    exportOptions->setValues(options);
}

void CExportWizard::collectOptions()
{
    options.showWelcomePage = getShowWelcomePage();
    options.albums = albums->getOptions();
    exportOptions->getValues(options);
}
