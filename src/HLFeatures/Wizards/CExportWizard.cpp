/*
 * Builds the export wizard's pages and passes one ExportOptions value through them. setOptions
 * spreads it over the pages, collectChoices reads back the welcome, album and options choices, and
 * collectOptions adds the burner's. The partial collection exists because the burn page needs the
 * current choices, for its size and its label proposals, while the wizard is still running.
 */
#include "HLFeatures/Wizards/CExportWizard.h"

#include "HLFeatures/Export/CExport.h"
#include "HLFeatures/Wizards/CChooseAlbumsPage.h"
#include "HLFeatures/Wizards/CExportOptionsPage.h"
#include "HLFeatures/Wizards/CWizardWelcomePage.h"
#include "Utils/StringTable.h"

#include <QApplication>

#include <algorithm>
#include <vector>

namespace {

constexpr uint32_t IDS_EXPORT_WIZARD_WIZARD = 7101;
constexpr uint32_t IDS_EXPORT_WIZARD_WELCOME_TEXT = 7102;
constexpr uint32_t IDS_EXPORT_WIZARD_ALBUMS_LABEL = 7103;
constexpr uint32_t IDS_EXPORT_WIZARD_ALBUMS_SUBTITLE = 7104;
constexpr uint32_t IDS_EXPORT_WIZARD_DESCRIPTION = 7108;

} // namespace

CExportWizard::CExportWizard(QWidget* parent)
    : WizardFrame(IDS_EXPORT_WIZARD_WIZARD, HELP_CONTEXT, parent),
      albums(new CChooseAlbumsPage(IDS_EXPORT_WIZARD_WIZARD, HELP_CONTEXT, IDS_EXPORT_WIZARD_ALBUMS_SUBTITLE, IDS_EXPORT_WIZARD_ALBUMS_LABEL, true, false)),
      exportOptions(new CExportOptionsPage), burn(new BurnCD::CBurnCDWizardPage(this))
{
    setWelcomePage(WELCOME_PAGE, new CWizardWelcomePage(IDS_EXPORT_WIZARD_WIZARD, HELP_CONTEXT, IDS_EXPORT_WIZARD_WELCOME_TEXT, 0, true));
    setPage(ALBUMS_PAGE, albums);
    setPage(OPTIONS_PAGE, exportOptions);
    setPage(BURN_PAGE, burn);
    // Replaces the wizard's own help context for this page, as burning has its own help.
    WizardFrame::setHelpContext(burn, BurnCD::CBurnCDWizardPage::HELP_CONTEXT);
    exportOptions->setDiscPageId(BURN_PAGE);
    // The copies' size gives the number of discs.
    exportOptions->setLeaveListener([this] {
        // Must come before the estimate: until the pages are read, options still holds the values
        // from the last collection or setOptions.
        collectChoices();
        CExport exporter;
        exporter.setOptions(options);
        QApplication::setOverrideCursor(Qt::WaitCursor);
        const int64_t size = exporter.estimateSize();
        QApplication::restoreOverrideCursor();
        // A negative estimate must not reach the cast: -1 would become the largest uint64_t,
        // whereas the clamp makes it 0.
        burn->setRequiredBytes(uint64_t(std::max<int64_t>(0, size)));
    });
    setShowWelcomePage(true);
}

void CExportWizard::setOptions(const ExportOptions& newOptions)
{
    options = newOptions;
    setShowWelcomePage(options.showWelcomePage);
    albums->setOptions(options.albums);
    exportOptions->setValues(options);
    burn->setOptions(options.burnOptions);
}

void CExportWizard::collectChoices()
{
    options.showWelcomePage = getShowWelcomePage();
    options.albums = albums->getOptions();
    exportOptions->getValues(options);
}

void CExportWizard::collectOptions()
{
    collectChoices();
    options.burnOptions = burn->getOptions();
}

bool CExportWizard::proposeLabelAndDescription(tstring& label, tstring& description)
{
    // Proposals follow the albums ticked now, not those the wizard was opened with.
    collectChoices();
    const std::vector<int32_t> chosen(options.albums.chosenAlbums.begin(), options.albums.chosenAlbums.end());
    return labelsChooser.chooseLabelAndDescription(options.albums.albumsCategory, chosen, label, description,
                                                   Utils::StringTable::load(IDS_EXPORT_WIZARD_DESCRIPTION));
}
