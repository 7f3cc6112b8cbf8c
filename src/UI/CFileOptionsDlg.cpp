/*
 * Shows the options for file details, the restore folder and saving, and stores them when the page
 * is applied. onInitPage copies theFileOptions into _copy and sets the controls from it. onApply
 * deals first with the folder, the one input that can be refused, and then writes all the controls
 * to the shared record and saves it. By then _copy serves to tell whether the folder was edited.
 */
#include "UI/CFileOptionsDlg.h"

#include "UI/OptionsPageControls.h"
#include "UI/Utils/DialogHelpers.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace Options {

using PageControls::checkBox;

CFileOptionsDlg::CFileOptionsDlg() : CPropertyPage(L"Files") {}

void CFileOptionsDlg::onInitPage()
{
    _copy = theFileOptions;
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(PageControls::sectionLabel(QStringLiteral("Display:"), this));
    // The position of a row here becomes its index in _show, and onApply reads the boxes by that
    // index: 0 is the name, 4 the date. A row added or moved must be matched there.
    const std::array<std::pair<const char*, bool>, 5> boxes {{
        {"File &Name", _copy.showFileName},
        {"File T&ype", _copy.showFileType},
        {"File &Size", _copy.showFileSize},
        {"D&imensions", _copy.showDimensions},
        {"Date &Modified", _copy.showDateModified},
    }};
    for (size_t i = 0; i < boxes.size(); ++i) {
        _show[i] = checkBox(QString::fromLatin1(boxes[i].first), boxes[i].second, this);
        layout->addWidget(_show[i]);
    }
    layout->addSpacing(12);
    auto* folderLabel = PageControls::sectionLabel(QStringLiteral("Default &Restore Folder:"), this);
    _folder = new QLineEdit(QString::fromStdWString(_copy.defaultRestoreFolder), this);
    // As the label's buddy, the edit field gets the focus when the label's shortcut, Alt+R, is
    // pressed.
    folderLabel->setBuddy(_folder);
    _browse = new QPushButton(QStringLiteral("&Browse..."), this);
    connect(_browse, &QPushButton::clicked, this, &CFileOptionsDlg::OnBrowse);
    auto* folderRow = new QHBoxLayout;
    folderRow->addWidget(_folder, 1);
    folderRow->addWidget(_browse);
    layout->addWidget(folderLabel);
    layout->addLayout(folderRow);
    layout->addSpacing(12);
    _confirmSave = checkBox(QStringLiteral("&Confirm before saving changes in the Image Editor"),
                            _copy.confirmSaveChanges, this);
    _addAfterSaveAs = checkBox(QStringLiteral("A&fter Save As, add the new image to the current album"),
                               _copy.addToAlbumAfterSaveAs, this);
    layout->addWidget(_confirmSave);
    layout->addWidget(_addAfterSaveAs);
    layout->addStretch(1);
}

void CFileOptionsDlg::OnBrowse()
{
    // The text goes in by reference and the chosen folder comes back the same way. When the call
    // returns false, the field keeps what was typed.
    QString folder = _folder->text();
    if (Utils::UI::browseForFolder(this, PageControls::text(STR_BROWSE_TITLE), folder))
        _folder->setText(folder);
}

bool CFileOptionsDlg::onApply()
{
    const tstring folder = _folder->text().toStdWString();
    // An unedited folder skips makeTypedFolder, so it cannot hold up the other options. An edited
    // one has to pass before the first field is written, so a refusal leaves the record wholly
    // unchanged.
    if (folder != _copy.defaultRestoreFolder && !PageControls::makeTypedFolder(_folder))
        return false;
    FileOptions& record = theFileOptions;
    record.showFileName = _show[0]->isChecked();
    record.showFileType = _show[1]->isChecked();
    record.showFileSize = _show[2]->isChecked();
    record.showDimensions = _show[3]->isChecked();
    record.showDateModified = _show[4]->isChecked();
    record.defaultRestoreFolder = folder;
    record.confirmSaveChanges = _confirmSave->isChecked();
    record.addToAlbumAfterSaveAs = _addAfterSaveAs->isChecked();
    record.save();
    return true;
}

} // namespace Options
