// "Backup Wizard": a welcome page, the album choice, the backup's options
// and the burn page (the burner, its speed, verification, the discs' label
// and description). The caller hands the options in and takes them back
// after Finish, with the chosen burner.
#pragma once

#include "BurnCD/CDLabelsChooser.h"
#include "HLFeatures/Backup/BackupOptions.h"
#include "HLFeatures/Wizards/WizardFrame.h"
#include "UI/BurnCD/CBurnCDWizardPage.h"

class CBackupOptionsPage;
class CChooseAlbumsPage;

class CBackupWizard : public WizardFrame, public BurnCD::CBurnCDWizardPage::CBurnCDWizardPageOwner {
    Q_OBJECT
public:
    enum PageId { WELCOME_PAGE = 0, ALBUMS_PAGE = 1, OPTIONS_PAGE = 2, BURN_PAGE = 3 };
    static constexpr uint32_t HELP_CONTEXT = 520;

    explicit CBackupWizard(QWidget* parent = nullptr);

    void setOptions(const BackupOptions& options);
    const BackupOptions& getOptions() const { return options; }

    CChooseAlbumsPage* albumsPage() const { return albums; }
    CBackupOptionsPage* optionsPage() const { return backupOptions; }
    BurnCD::CBurnCDWizardPage* burnPage() const { return burn; }

    // The burn page's question: fresh proposals for the label and the
    // description of the discs, unless the user edited the last ones.
    bool proposeLabelAndDescription(tstring& label, tstring& description) override;

protected:
    void collectOptions() override;

private:
    // The album choice and the options page's values.
    void collectChoices();

    BackupOptions options;
    CChooseAlbumsPage* albums;
    CBackupOptionsPage* backupOptions;
    BurnCD::CBurnCDWizardPage* burn;
    BurnCD::CDLabelsChooser labelsChooser;
};
