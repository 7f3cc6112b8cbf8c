// "Export Wizard": a welcome page, the album choice and the export options,
// which end the wizard when the copies go to a folder; for discs the burn
// page follows (the burner, its speed, verification, the discs' label and
// description). The caller hands the options in and takes them back after
// Finish, with the chosen burner.
#pragma once

#include "BurnCD/CDLabelsChooser.h"
#include "HLFeatures/Export/ExportOptions.h"
#include "HLFeatures/Wizards/WizardFrame.h"
#include "UI/BurnCD/CBurnCDWizardPage.h"

class CChooseAlbumsPage;
class CExportOptionsPage;

class CExportWizard : public WizardFrame, public BurnCD::CBurnCDWizardPage::CBurnCDWizardPageOwner {
    Q_OBJECT
public:
    enum PageId { WELCOME_PAGE = 0, ALBUMS_PAGE = 1, OPTIONS_PAGE = 2, BURN_PAGE = 3 };
    static constexpr uint32_t HELP_CONTEXT = 390;

    explicit CExportWizard(QWidget* parent = nullptr);

    void setOptions(const ExportOptions& options);
    const ExportOptions& getOptions() const { return options; }

    CChooseAlbumsPage* albumsPage() const { return albums; }
    CExportOptionsPage* optionsPage() const { return exportOptions; }
    BurnCD::CBurnCDWizardPage* burnPage() const { return burn; }

    // The burn page's question: fresh proposals for the label and the
    // description of the discs, unless the user edited the last ones.
    bool proposeLabelAndDescription(tstring& label, tstring& description) override;

protected:
    void collectOptions() override;

private:
    // The album choice and the options page's values.
    void collectChoices();

    ExportOptions options;
    CChooseAlbumsPage* albums;
    CExportOptionsPage* exportOptions;
    BurnCD::CBurnCDWizardPage* burn;
    BurnCD::CDLabelsChooser labelsChooser;
};
