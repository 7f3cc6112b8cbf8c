/*
 * Shows the deletion settings on an options page and writes them back. onInitPage creates the
 * controls from theDeletionOptions, and onApply copies their state into that same record and saves
 * it. Until then the user's changes live in the controls alone, so a page that is never applied
 * leaves the settings as they were. onApply reads the controls through their pointers, which are
 * null until onInitPage has run.
 */
#include "UI/CDeletionOptionsDlg.h"

#include "Options/DeletionOptions.h"
#include "UI/OptionsPageControls.h"
#include "Utils/StringTable.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QLabel>
#include <QRadioButton>
#include <QVBoxLayout>

namespace Options {

namespace {

constexpr uint32_t IDS_MOVE_TO_TRASH = 11729;

} // namespace

using PageControls::checkBox;

CDeletionOptionsDlg::CDeletionOptionsDlg() : CPropertyPage(L"Deleting") {}

void CDeletionOptionsDlg::onInitPage()
{
    const DeletionOptions copy = theDeletionOptions;
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(PageControls::sectionLabel(QStringLiteral("When Deleting Files:"), this));
    _toTrash = new QRadioButton(QString::fromStdWString(Utils::StringTable::get(IDS_MOVE_TO_TRASH)), this);
    _permanently = new QRadioButton(QStringLiteral("Delete &permanently"), this);
    // The group makes the two choices exclude each other, and keeps them apart from radio buttons
    // that may be added to the page later.
    auto* group = new QButtonGroup(this);
    group->addButton(_toTrash);
    group->addButton(_permanently);
    (copy.deleteToRecycleBin ? _toTrash : _permanently)->setChecked(true);
    layout->addWidget(_toTrash);
    layout->addWidget(_permanently);
    layout->addSpacing(12);
    layout->addWidget(PageControls::sectionLabel(QStringLiteral("Confirmations:"), this));
    _confirmFiles = checkBox(QStringLiteral("Deleting &files or images"), copy.confirmDeleteFiles, this);
    _confirmReadOnly = checkBox(QStringLiteral("Deleting &read-only files"), copy.confirmDeleteReadOnlyFiles, this);
    _confirmAlbum = checkBox(QStringLiteral("Deleting albu&ms"), copy.confirmDeleteAlbum, this);
    _confirmRemove = checkBox(QStringLiteral("Removing &items from an album"), copy.confirmRemoveFromAlbum, this);
    for (QCheckBox* box : {_confirmFiles, _confirmReadOnly, _confirmAlbum, _confirmRemove})
        layout->addWidget(box);
    layout->addStretch(1);
}

bool CDeletionOptionsDlg::onApply()
{
    // Taken by reference: the assignments must reach the shared record, not a copy like the one
    // onInitPage reads from.
    DeletionOptions& record = theDeletionOptions;
    record.deleteToRecycleBin = _toTrash->isChecked();
    record.confirmDeleteFiles = _confirmFiles->isChecked();
    record.confirmDeleteReadOnlyFiles = _confirmReadOnly->isChecked();
    record.confirmDeleteAlbum = _confirmAlbum->isChecked();
    record.confirmRemoveFromAlbum = _confirmRemove->isChecked();
    record.save();
    // The page has only buttons and boxes, so there is no input to refuse.
    return true;
}

} // namespace Options
