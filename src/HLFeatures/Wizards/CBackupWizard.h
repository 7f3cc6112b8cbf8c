// "Backup Wizard": a welcome page, the album choice, the backup's options
// and the disc burner. The caller hands the options in and takes them back
// after Finish, with the chosen burner, the label and the description of
// the discs.
//
// Until the burn page of the disc-burning windows joins it, the options page
// is the last one: Finish takes the burner of the stored drive (or the only
// one found) and proposes the discs' label and description itself.
#pragma once

#include "BurnCD/CDLabelsChooser.h"
#include "HLFeatures/Backup/BackupOptions.h"
#include "HLFeatures/Wizards/WizardFrame.h"

class CBackupOptionsPage;
class CChooseAlbumsPage;

class CBackupWizard : public WizardFrame {
    Q_OBJECT
public:
    enum PageId { WELCOME_PAGE = 0, ALBUMS_PAGE = 1, OPTIONS_PAGE = 2 };
    static constexpr uint32_t HELP_CONTEXT = 520;

    explicit CBackupWizard(QWidget* parent = nullptr);

    void setOptions(const BackupOptions& options);
    const BackupOptions& getOptions() const { return options; }

    CChooseAlbumsPage* albumsPage() const { return albums; }
    CBackupOptionsPage* optionsPage() const { return backupOptions; }

    // The burn page's question: fresh proposals for the label and the
    // description of the discs, unless the user edited the last ones.
    bool proposeLabelAndDescription(tstring& label, tstring& description);

    bool validateCurrentPage() override;

protected:
    void collectOptions() override;

private:
    // The burner of the stored drive, or the first one found; false (after
    // telling the user) when there is none.
    bool chooseBurner();

    BackupOptions options;
    CChooseAlbumsPage* albums;
    CBackupOptionsPage* backupOptions;
    BurnCD::CDLabelsChooser labelsChooser;
};
