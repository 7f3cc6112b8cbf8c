// "Getting Started": the wizard offered at the first start. A welcome page,
// then the folder choice; on Finish the images in the chosen folders are
// catalogued where they are (nothing is copied). The caller hands an
// ImportOptions in and takes it back after Finish.
#pragma once

#include "HLFeatures/Import/ImportOptions.h"

#include "HLFeatures/Wizards/WizardFrame.h"

class CChooseFoldersPage;
class CWizardWelcomePage;

class CFirstTimeWizard : public WizardFrame {
    Q_OBJECT
public:
    enum PageId { WELCOME_PAGE = 0, FOLDERS_PAGE = 1 };
    static constexpr uint32_t HELP_CONTEXT = 600;

    explicit CFirstTimeWizard(QWidget* parent = nullptr);

    void setOptions(const Import::ImportOptions& options);
    const Import::ImportOptions& getOptions() const { return options; }

    CChooseFoldersPage* foldersPage() const { return folders; }

protected:
    void collectOptions() override;

private:
    Import::ImportOptions options;
    CChooseFoldersPage* folders;
};
