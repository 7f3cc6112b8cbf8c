// The wizard page of the folder choice: a folder tree with check boxes and
// the button that edits the ignored folders. The page always starts with
// nothing ticked; leaving it forward with nothing ticked is refused with a
// warning. Going back never checks.
#pragma once

#include "HLFeatures/ChooseFoldersOptions.h"

#include <QWizardPage>

#include <cstdint>

class CShellFolderTree;
class QLabel;
class QPushButton;

class CChooseFoldersPage : public QWizardPage {
    Q_OBJECT
public:
    CChooseFoldersPage(uint32_t captionId, uint32_t helpContext, uint32_t subtitleId, uint32_t labelId,
                       bool firstPage, bool lastPage, QWidget* parent = nullptr);

    void update(uint32_t labelId, bool firstPage, bool lastPage);
    void setOptions(const ChooseFoldersOptions& options);
    // The record, with the ticked folders once the page was left forward.
    const ChooseFoldersOptions& getOptions() const { return options; }

    CShellFolderTree* folderTree() const { return tree; }
    QPushButton* ignoredFoldersButton() const { return ignoredButton; }
    uint32_t getHelpContext() const { return helpContext; }

    // The Ignored Folders dialog; replaceable for tests: answers the new
    // list, or false when the dialog was cancelled.
    std::function<bool(std::vector<tstring>&)> editIgnoredFolders;

    void initializePage() override;
    bool validatePage() override;
    bool isComplete() const override { return true; }

private:
    void takeCheckedFolders();
    void onIgnoredFolders();

    ChooseFoldersOptions options;
    CShellFolderTree* tree;
    QLabel* label;
    QPushButton* ignoredButton;
    uint32_t labelId;
    uint32_t helpContext;
    bool firstPage;
    bool lastPage;
};
