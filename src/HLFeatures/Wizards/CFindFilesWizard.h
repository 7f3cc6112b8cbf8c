// The two-page wizard of the finders of missing and unused files: the
// welcome page, then the folders to search. The caller hands the options
// in and takes them back after Finish; the folder choice (with the ignored
// folders) is the import's.
#pragma once

#include "HLFeatures/FindFilesOptions.h"
#include "HLFeatures/Wizards/WizardFrame.h"

class CChooseFoldersPage;

class CFindFilesWizard : public WizardFrame {
    Q_OBJECT
public:
    enum PageId { WELCOME_PAGE = 0, FOLDERS_PAGE = 1 };

    // The wizard's texts: its caption, the welcome page's text, the folder
    // page's subtitle and label.
    struct Texts {
        uint32_t captionId;
        uint32_t helpContext;
        uint32_t welcomeTextId;
        uint32_t subtitleId;
        uint32_t labelId;
    };

    CFindFilesWizard(const Texts& texts, QWidget* parent);

    void setOptions(const FindFilesOptions& options);
    const FindFilesOptions& getOptions() const { return options; }

    CChooseFoldersPage* foldersPage() const { return folders; }

protected:
    void collectOptions() override;

private:
    FindFilesOptions options;
    CChooseFoldersPage* folders;
};

// "Find Missing Files Wizard".
class CFindMissingFilesWizard : public CFindFilesWizard {
    Q_OBJECT
public:
    static constexpr uint32_t HELP_CONTEXT = 460;
    explicit CFindMissingFilesWizard(QWidget* parent = nullptr);
};

// "Find Unused Files Wizard".
class CFindUnusedFilesWizard : public CFindFilesWizard {
    Q_OBJECT
public:
    static constexpr uint32_t HELP_CONTEXT = 470;
    explicit CFindUnusedFilesWizard(QWidget* parent = nullptr);
};
