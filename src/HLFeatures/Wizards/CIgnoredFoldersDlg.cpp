/*
 * Shows a working copy of the folder list and lets the user add, remove or restore entries. Each
 * edit changes the vector first and then rebuilds the whole list from it, because a row knows its
 * entry only by index. The copy given by the caller is never written to, so cancelling needs no
 * undo.
 */
#include "HLFeatures/Wizards/CIgnoredFoldersDlg.h"

#include "HLFeatures/Wizards/CAddFolderDlg.h"
#include "UI/Utils/DialogHelpers.h"
#include "Utils/Exceptions.h"
#include "UI/Utils/HelpManager.h"
#include "Utils/StringTable.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// The help page of the ignored folders (dialog 8000).
constexpr uint32_t IGNORED_FOLDERS_DLG_IGNORED_FOLDERS_HELP = 8000;

constexpr uint32_t IDS_IGNORED_FOLDERS = 8000;
constexpr uint32_t IDS_ADD = 8002;
constexpr uint32_t IDS_REMOVE = 8003;
constexpr uint32_t IDS_RESET = 8004;

using ::Utils::UI::text;

} // namespace

CIgnoredFoldersDlg::CIgnoredFoldersDlg(const std::vector<tstring>& folders,
                                       const std::vector<tstring>& defaults, QWidget* parent)
    : QDialog(parent), folders(folders), defaults(defaults),
      listCtrl(new Utils::UI::CListCtrlEx(this, this)), add(new QPushButton(text(IDS_ADD), this)),
      remove(new QPushButton(text(IDS_REMOVE), this)), reset(new QPushButton(text(IDS_RESET), this))
{
    setWindowTitle(text(IDS_IGNORED_FOLDERS));
    listCtrl->setColumnCount(1);
    listCtrl->setHeaderLabels({QString()});
    listCtrl->setHeaderHidden(true);
    listCtrl->setRootIsDecorated(false);
    listCtrl->setSelectionBehavior(QAbstractItemView::SelectRows);
    listCtrl->setSelectionMode(QAbstractItemView::SingleSelection);
    listCtrl->initColumns();

    auto* side = new QVBoxLayout;
    side->addWidget(add);
    side->addWidget(remove);
    side->addWidget(reset);
    side->addStretch(1);
    auto* top = new QHBoxLayout;
    top->addWidget(listCtrl, 1);
    top->addLayout(side);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Help, this);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top, 1);
    layout->addWidget(buttons);

    // The default question opens the folder dialog; on cancel it returns false and leaves the
    // argument untouched, which onAdd takes as nothing to add.
    askForFolder = [this](tstring& folder) {
        CAddFolderDlg dialog(this);
        if (dialog.exec() != QDialog::Accepted)
            return false;
        folder = dialog.getFolderPath();
        return true;
    };
    connect(add, &QPushButton::clicked, this, &CIgnoredFoldersDlg::onAdd);
    connect(remove, &QPushButton::clicked, this, &CIgnoredFoldersDlg::onRemove);
    connect(reset, &QPushButton::clicked, this, &CIgnoredFoldersDlg::onReset);
    // Queued, so the buttons are updated only after the list has finished handling the change;
    // updateButtons may move the focus, and several changes in a row are judged by the final
    // selection.
    connect(listCtrl, &QTreeWidget::itemSelectionChanged, this, &CIgnoredFoldersDlg::updateButtons,
            Qt::QueuedConnection);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Both dialogs share the help page of the ignored folders.
    connect(buttons, &QDialogButtonBox::helpRequested, this,
            [] { HelpManager::getInstance().showHelp(IGNORED_FOLDERS_DLG_IGNORED_FOLDERS_HELP); });
    fillList();
    updateButtons();
    resize(520, 360);
}

// The row data are indices into folders. They are compared rather than subtracted, since 0 - 1
// would wrap around in unsigned arithmetic.
int CIgnoredFoldersDlg::compareItems(uint32_t data1, uint32_t data2, int)
{
    // The list keeps the order of the entries.
    return data1 < data2 ? -1 : (data1 > data2 ? 1 : 0);
}

// Gives each row its entry's current index as data, so it must run after every change to folders.
// Rebuilding also drops the selection, which is why the Remove button is updated at the end.
void CIgnoredFoldersDlg::fillList()
{
    listCtrl->clear();
    for (size_t i = 0; i < folders.size(); ++i)
        listCtrl->addItem({QString::fromStdWString(folders[i])}, uint32_t(i));
    listCtrl->resizeColumnToContents(0);
    updateButtons();
}

void CIgnoredFoldersDlg::updateButtons()
{
    // The focus has to leave Remove before it is disabled; otherwise Qt would pass it on to the
    // next widget in the tab order instead of the list.
    const bool hasSelection = !listCtrl->selectedItems().isEmpty();
    if (!hasSelection && remove->hasFocus())
        listCtrl->setFocus();
    remove->setEnabled(hasSelection);
}

void CIgnoredFoldersDlg::onAdd()
{
    tstring folder;
    if (!askForFolder(folder))
        return;
    SL_ASSERT(!folder.empty());
    folders.push_back(folder);
    fillList();
}

void CIgnoredFoldersDlg::onRemove()
{
    const QList<QTreeWidgetItem*> selected = listCtrl->selectedItems();
    if (selected.isEmpty())
        return;
    // The row data give the position to erase. With entries A, B, C and B selected, the index is 1
    // and A, C remain; the refill then renumbers C from 2 to 1.
    const uint32_t index = static_cast<Utils::UI::CListCtrlEx::Item*>(selected.front())->itemData();
    if (index < folders.size())
        folders.erase(folders.begin() + index);
    fillList();
}

void CIgnoredFoldersDlg::onReset()
{
    // Replaces the working copy only; the defaults stay intact, so Reset can be used again after
    // further edits.
    folders = defaults;
    fillList();
}
