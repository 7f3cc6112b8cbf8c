// "Delete Unneeded Files Wizard": a welcome page, the album choice and the
// choice of files, with the space it frees. The caller hands the options in
// and takes them back after Finish.
#pragma once

#include "HLFeatures/DeleteUnneeded/DeleteUnneededFilesOptions.h"
#include "HLFeatures/Wizards/WizardFrame.h"

class CChooseAlbumsPage;
class CDeleteUnneededFilesOptionsPage;

class CDeleteUnneededFilesWizard : public WizardFrame {
    Q_OBJECT
public:
    enum PageId { WELCOME_PAGE = 0, ALBUMS_PAGE = 1, OPTIONS_PAGE = 2 };
    static constexpr uint32_t HELP_CONTEXT = 480;

    explicit CDeleteUnneededFilesWizard(QWidget* parent = nullptr);

    void setOptions(const DeleteUnneededFilesOptions& options);
    const DeleteUnneededFilesOptions& getOptions() const { return options; }

    CChooseAlbumsPage* albumsPage() const { return albums; }
    CDeleteUnneededFilesOptionsPage* optionsPage() const { return choice; }

protected:
    void collectOptions() override;

private:
    DeleteUnneededFilesOptions options;
    CChooseAlbumsPage* albums;
    CDeleteUnneededFilesOptionsPage* choice;
};
