// "Restore Wizard": a welcome page, the album choice and the restore
// options, which end the wizard. The caller hands the options in and takes
// them back after Finish.
#pragma once

#include "HLFeatures/Restore/RestoreOptions.h"
#include "HLFeatures/Wizards/WizardFrame.h"

class CChooseAlbumsPage;
class CRestoreOptionsPage;

class CRestoreWizard : public WizardFrame {
    Q_OBJECT
public:
    enum PageId { WELCOME_PAGE = 0, ALBUMS_PAGE = 1, OPTIONS_PAGE = 2 };
    static constexpr uint32_t HELP_CONTEXT = 530;

    explicit CRestoreWizard(QWidget* parent = nullptr);

    void setOptions(const RestoreOptions& options);
    const RestoreOptions& getOptions() const { return options; }

    CChooseAlbumsPage* albumsPage() const { return albums; }
    CRestoreOptionsPage* optionsPage() const { return restoreOptions; }

protected:
    void collectOptions() override;

private:
    RestoreOptions options;
    CChooseAlbumsPage* albums;
    CRestoreOptionsPage* restoreOptions;
};
