/*
 * Builds an options page from one snapshot of the stored backup settings and writes the edited
 * values back when the page is applied. onInitPage creates the controls and remembers the stored
 * folder. The two check boxes then drive updateEnabledControls, and the Browse button runs
 * OnBrowse. onApply compares the folder text with the remembered one to decide whether a folder
 * has to be made before the shared record is changed and saved. The control pointers are null
 * until onInitPage has run, so it must come before the other methods.
 */
#include "UI/CStandaloneBackupOptionsDlg.h"

#include "Options/StandaloneBackupOptions.h"
#include "UI/OptionsPageControls.h"
#include "UI/Utils/AcceleratedSpinBox.h"
#include "UI/Utils/DialogHelpers.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace Options {

using Utils::UI::AcceleratedSpinBox;
using namespace std::chrono_literals;

CStandaloneBackupOptionsDlg::CStandaloneBackupOptionsDlg() : CPropertyPage(L"Backup") {}

void CStandaloneBackupOptionsDlg::onInitPage()
{
    const StandaloneBackupOptions copy = theStandaloneBackupOptions;
    // Kept so that onApply can tell a folder the user changed from the one that was already
    // stored.
    _loadedFolder = copy.backupDatabaseFolder;
    auto* layout = new QVBoxLayout(this);

    layout->addWidget(PageControls::sectionLabel(QStringLiteral("Backup Reminder:"), this));
    _reminder = PageControls::checkBox(QStringLiteral("&Remind me to backup when there are"), copy.showBackupReminder,
                                       this);
    _threshold = new AcceleratedSpinBox(1, 9999, 4, this);
    // Each pair is a time and a step: 1 from the start, 10 from two seconds and 100 from five,
    // because single steps would take very long to cross a range up to 9999.
    _threshold->setAccelerations({{0ms, 1}, {2000ms, 10}, {5000ms, 100}});
    _threshold->setValue(copy.reminderThreshold);
    auto* reminderRow = new QHBoxLayout;
    reminderRow->addWidget(_reminder);
    reminderRow->addWidget(_threshold);
    reminderRow->addWidget(new QLabel(QStringLiteral("modified images"), this));
    reminderRow->addStretch(1);
    layout->addLayout(reminderRow);
    layout->addSpacing(12);

    layout->addWidget(PageControls::sectionLabel(QStringLiteral("Backup Database:"), this));
    _autoBackup = PageControls::checkBox(QStringLiteral("Automatically backup the &database every"),
                                         copy.autoBackupDatabase, this);
    _interval = new AcceleratedSpinBox(1, 30, 2, this);
    _interval->setValue(copy.backupDatabaseInterval);
    auto* intervalRow = new QHBoxLayout;
    intervalRow->addWidget(_autoBackup);
    intervalRow->addWidget(_interval);
    intervalRow->addWidget(new QLabel(QStringLiteral("days"), this));
    intervalRow->addStretch(1);
    layout->addLayout(intervalRow);

    auto* folderLabel = new QLabel(QStringLiteral("Backup &Folder:"), this);
    _folder = new QLineEdit(QString::fromStdWString(copy.backupDatabaseFolder), this);
    // A click on the label's mnemonic, Alt+F, moves the focus to the line edit, since a label
    // can't take it itself.
    folderLabel->setBuddy(_folder);
    _browse = new QPushButton(QStringLiteral("&Browse..."), this);
    auto* folderRow = new QHBoxLayout;
    folderRow->addWidget(folderLabel);
    folderRow->addWidget(_folder, 1);
    folderRow->addWidget(_browse);
    layout->addLayout(folderRow);
    auto* note = new QLabel(QStringLiteral("(Only the database will be backed up to this location. To backup the "
                                           "image files, use the Backup Wizard.)"),
                            this);
    note->setWordWrap(true);
    layout->addWidget(note);
    layout->addStretch(1);

    connect(_reminder, &QCheckBox::toggled, this, &CStandaloneBackupOptionsDlg::updateEnabledControls);
    connect(_autoBackup, &QCheckBox::toggled, this, &CStandaloneBackupOptionsDlg::updateEnabledControls);
    connect(_browse, &QPushButton::clicked, this, &CStandaloneBackupOptionsDlg::OnBrowse);
    // The boxes got their stored state before the signals were connected, so no toggled signal has
    // set the dependent controls yet.
    updateEnabledControls();
}

void CStandaloneBackupOptionsDlg::updateEnabledControls()
{
    _threshold->setEnabled(_reminder->isChecked());
    const bool automatic = _autoBackup->isChecked();
    // The list type is spelled out because the three pointers have different classes and a bare
    // brace list would not deduce one.
    for (QWidget* control : std::initializer_list<QWidget*> {_interval, _folder, _browse})
        control->setEnabled(automatic);
}

void CStandaloneBackupOptionsDlg::OnBrowse()
{
    // Goes in as the current text and comes back as the chosen folder; when browseForFolder
    // returns false the line edit keeps its text.
    QString folder = _folder->text();
    if (Utils::UI::browseForFolder(this, PageControls::text(STR_BROWSE_TITLE), folder))
        _folder->setText(folder);
}

bool CStandaloneBackupOptionsDlg::onApply()
{
    const tstring folder = _folder->text().toStdWString();
    // A false return comes before the first write to the record, so a folder that can't be made
    // leaves the settings as they were. With automatic backup off, or the folder unchanged, the
    // text is stored without trying to make the folder.
    if (_autoBackup->isChecked() && folder != _loadedFolder && !PageControls::makeTypedFolder(_folder))
        return false;
    // The time of the last backup stays as it is.
    StandaloneBackupOptions& record = theStandaloneBackupOptions;
    record.showBackupReminder = _reminder->isChecked();
    record.reminderThreshold = _threshold->readValue();
    record.autoBackupDatabase = _autoBackup->isChecked();
    record.backupDatabaseInterval = _interval->readValue();
    record.backupDatabaseFolder = folder;
    record.save();
    return true;
}

} // namespace Options
