/*
 * Lets the user tick the image formats that open with the program, and passes the result to
 * ShellAssocManager. onInitPage asks the manager about each listed format, ticks the rows
 * accordingly and keeps the answers in _initialChecks. onApply compares the ticks with those
 * answers and, when one differs, sends every row to the manager, not just the changed ones. The
 * format number travels as the row's data, so rows find their format whatever their place in the
 * list.
 */
#include "UI/CFileAssociationsDlg.h"

#include "Images/ImageFileFormat.h"
#include "UI/OptionsPageControls.h"
#include "UI/ShellAssocManager.h"
#include "Utils/MessageBoxService.h"
#include "Utils/StringTable.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace Options {

namespace {
constexpr uint32_t STR_APP_TITLE = 128;
}

CFileAssociationsDlg::CFileAssociationsDlg() : CPropertyPage(L"File Associations") {}

void CFileAssociationsDlg::onInitPage()
{
    auto* layout = new QVBoxLayout(this);
    auto* label = new QLabel(QStringLiteral("Select the file types that you would like to open with Orvanel Photo "
                                            "Album when they are double-clicked in the file manager:"),
                             this);
    label->setWordWrap(true);
    layout->addWidget(label);

    _list = new Utils::UI::CListCtrlEx(this, this);
    _list->setHeaderLabels({PageControls::text(STR_FILE_TYPE), PageControls::text(STR_NAME)});
    _list->setSelectionBehavior(QAbstractItemView::SelectRows);
    ShellAssocManager manager;
    // The format number is also the index into FileFormatTable. The loop begins at FMT_JPEG, so
    // lower numbers get no row, and stops before NUM_IMAGE_FILE_FORMATS, which is a count.
    for (int format = FMT_JPEG; format < NUM_IMAGE_FILE_FORMATS; ++format) {
        const auto& row = FileFormatTable[format];
        auto* item = _list->addItem({QString::fromWCharArray(row.name), PageControls::text(row.descriptionId)},
                                    uint32_t(format));
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        const bool associated = manager.isAssociated(format);
        // Qt draws a check box only for an item that has a check state, so unticked rows need
        // theirs set as well.
        item->setCheckState(0, associated ? Qt::Checked : Qt::Unchecked);
        _initialChecks[uint32_t(format)] = associated;
    }
    _list->setColumnWidth(0, FILE_TYPE_COLUMN_WIDTH);
    _list->header()->setStretchLastSection(true);
    layout->addWidget(_list, 1);

    _selectAll = new QPushButton(QStringLiteral("&Select All"), this);
    _deselectAll = new QPushButton(QStringLiteral("&Deselect All"), this);
    connect(_selectAll, &QPushButton::clicked, this, [this] { checkAll(true); });
    connect(_deselectAll, &QPushButton::clicked, this, [this] { checkAll(false); });
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(_selectAll);
    buttons->addWidget(_deselectAll);
    layout->addLayout(buttons);
}

// Orders rows by format number whichever column is asked for: formats 2 and 5 give -3, so 2 comes
// first. The numbers are small table indexes, so neither the casts nor the subtraction can
// overflow.
int CFileAssociationsDlg::compareItems(uint32_t data1, uint32_t data2, int)
{
    return int(data1) - int(data2);
}

void CFileAssociationsDlg::checkAll(bool checked)
{
    // Changes the ticks alone; the associations stay untouched until onApply.
    for (int row = 0; row < _list->topLevelItemCount(); ++row)
        _list->rowItem(row)->setCheckState(0, checked ? Qt::Checked : Qt::Unchecked);
}

bool CFileAssociationsDlg::isRowChecked(int row) const
{
    return _list->rowItem(row)->checkState(0) == Qt::Checked;
}

bool CFileAssociationsDlg::onApply()
{
    bool changed = false;
    // Once a difference is found, the remaining rows are no longer compared. Each row's format was
    // recorded when the row was made, so the lookup finds an entry and adds none.
    for (int row = 0; row < _list->topLevelItemCount(); ++row)
        changed = changed || isRowChecked(row) != _initialChecks[_list->rowItem(row)->itemData()];
    if (!changed)
        return true;
    ShellAssocManager manager;
    bool takenOver = true;
    for (int row = 0; row < _list->topLevelItemCount(); ++row) {
        const int format = int(_list->rowItem(row)->itemData());
        // takeOver stands before the && so that it runs for each ticked row even after an earlier
        // one failed. With the operands swapped, the first failure would skip all later
        // take-overs.
        if (isRowChecked(row))
            takenOver = manager.takeOver(format) && takenOver;
        else
            manager.restore(format);
    }
    // A list that could not be written is logged; a missing entry is the
    // user's to mend.
    if (!takenOver && !ShellAssocManager::isOurDesktopEntryInstalled())
        Utils::UI::MessageBoxService::show(Utils::StringTable::load(STR_APP_TITLE),
                                           Utils::StringTable::load(STR_ENTRY_NOT_INSTALLED),
                                           Utils::UI::MessageIcon::Exclamation);
    // Also true after a failed take-over: the message informs the user but does not refuse the
    // page.
    return true;
}

} // namespace Options
