/*
 * Turns the ticks of a folder tree into a folder selection inside an options record, which the
 * owner hands in with setOptions() and reads back with getOptions(). Entering the page empties
 * both the selection and the ticks; leaving it forward rebuilds the selection from the tree and
 * then tests it. The ignored folders take a separate path: their button changes the record at
 * once, through a replaceable callback.
 */
#include "HLFeatures/Wizards/CChooseFoldersPage.h"

#include "HLFeatures/PathFolder.h"
#include "HLFeatures/Wizards/CIgnoredFoldersDlg.h"
#include "UI/Utils/DialogHelpers.h"
#include "UI/Views/CShellFolderTree.h"
#include "Utils/MessageBoxService.h"
#include "Utils/StringTable.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <functional>

namespace {

constexpr uint32_t IDS_CHOOSE_FOLDERS = 7851;
constexpr uint32_t IDS_IGNORED_FOLDERS_BUTTON = 7855;
constexpr uint32_t IDS_DONT_LOOK = 7856;
constexpr uint32_t IDS_SELECT_ONE_FOLDER = 7860;

using ::Utils::UI::text;

} // namespace

CChooseFoldersPage::CChooseFoldersPage(uint32_t captionId, uint32_t helpContext, uint32_t subtitleId,
                                       uint32_t labelId, bool firstPage, bool lastPage, QWidget* parent)
    : QWizardPage(parent), tree(new CShellFolderTree(this)), label(new QLabel(this)),
      ignoredButton(new QPushButton(text(IDS_IGNORED_FOLDERS_BUTTON), this)), labelId(labelId),
      helpContext(helpContext), firstPage(firstPage), lastPage(lastPage)
{
    setTitle(text(IDS_CHOOSE_FOLDERS));
    if (captionId != 0)
        setWindowTitle(text(captionId));
    if (subtitleId != 0)
        setSubTitle(text(subtitleId));
    QFont bold = label->font();
    bold.setBold(true);
    label->setFont(bold);
    label->setBuddy(tree);
    tree->setCheckable(true);
    tree->setMinimumHeight(180);

    auto* bottom = new QHBoxLayout;
    bottom->addWidget(new QLabel(text(IDS_DONT_LOOK), this), 1);
    bottom->addWidget(ignoredButton);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(label);
    layout->addWidget(tree, 1);
    layout->addLayout(bottom);

    // Writes to the list only after the dialog was accepted, so false means the caller's list is
    // unchanged. onIgnoredFolders() calls through the member at each click, so a replacement set
    // later works without a new connection.
    editIgnoredFolders = [this](std::vector<tstring>& folders) {
        std::vector<tstring> defaults;
        ChooseFoldersOptions::getDefaultIgnoredFolders(defaults);
        CIgnoredFoldersDlg dialog(folders, defaults, this);
        if (dialog.exec() != QDialog::Accepted)
            return false;
        folders = dialog.getFolders();
        return true;
    };
    connect(ignoredButton, &QPushButton::clicked, this, &CChooseFoldersPage::onIgnoredFolders);
    update(labelId, firstPage, lastPage);
}

// Hides QWidget::update(), so a plain repaint request on this class needs the QWidget:: qualifier.
// A label id of 0 leaves the label empty.
void CChooseFoldersPage::update(uint32_t newLabelId, bool newFirstPage, bool newLastPage)
{
    labelId = newLabelId;
    firstPage = newFirstPage;
    lastPage = newLastPage;
    label->setText(labelId != 0 ? text(labelId) : QString());
    setFinalPage(lastPage);
}

void CChooseFoldersPage::setOptions(const ChooseFoldersOptions& newOptions)
{
    options = newOptions;
}

void CChooseFoldersPage::initializePage()
{
    // Every visit starts with nothing ticked; the ignored folders stay.
    options.looseFiles.clear();
    options.folders.clear();
    tree->clearCheckedFolders();
    label->setText(labelId != 0 ? text(labelId) : QString());
}

// Which branch an entry takes depends on what the entries before it put into the selection, so the
// walk needs a sorted copy and a cleared selection to start from. A folder the selection already
// counts as selected is recorded explicitly instead of being selected anew.
void CChooseFoldersPage::takeCheckedFolders()
{
    FoldersCollection sorted;
    tree->getCheckedFolders().getSortedCopy(sorted);
    options.folders.clear();
    for (const FoldersCollection::FolderEntry& entry : sorted.getEntries()) {
        const PathFolder folder(entry.folder->getPath());
        if (entry.state == FoldersCollection::BLOCKED)
            options.folders.blockFolder(folder);
        else if (options.folders.isSelected(folder))
            options.folders.selectFolderExplicitly(folder);
        else
            options.folders.selectFolder(folder);
    }
}

// The record is rebuilt before the test, so even a refused leave has replaced the former
// selection.
bool CChooseFoldersPage::validatePage()
{
    takeCheckedFolders();
    if (!options.folders.hasSelected()) {
        Utils::UI::MessageBoxService::show(title().toStdWString(),
                                           Utils::StringTable::load(IDS_SELECT_ONE_FOLDER),
                                           Utils::UI::MessageIcon::Exclamation);
        tree->setFocus();
        return false;
    }
    return true;
}

// Edits a copy, so that a cancelled dialog leaves the record as it was.
void CChooseFoldersPage::onIgnoredFolders()
{
    std::vector<tstring> folders = options.ignoredFolders;
    if (editIgnoredFolders(folders))
        options.ignoredFolders = folders;
}
