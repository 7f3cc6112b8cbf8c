// "Export Wizard": a welcome page, the album choice and the export options,
// which end the wizard when the copies go to a folder. The caller hands the
// options in and takes them back after Finish.
#pragma once

#include "HLFeatures/Export/ExportOptions.h"
#include "HLFeatures/Wizards/WizardFrame.h"

class CChooseAlbumsPage;
class CExportOptionsPage;

class CExportWizard : public WizardFrame {
    Q_OBJECT
public:
    enum PageId { WELCOME_PAGE = 0, ALBUMS_PAGE = 1, OPTIONS_PAGE = 2 };
    static constexpr uint32_t HELP_CONTEXT = 390;

    explicit CExportWizard(QWidget* parent = nullptr);

    void setOptions(const ExportOptions& options);
    const ExportOptions& getOptions() const { return options; }

    CChooseAlbumsPage* albumsPage() const { return albums; }
    CExportOptionsPage* optionsPage() const { return exportOptions; }

protected:
    void collectOptions() override;

private:
    ExportOptions options;
    CChooseAlbumsPage* albums;
    CExportOptionsPage* exportOptions;
};
