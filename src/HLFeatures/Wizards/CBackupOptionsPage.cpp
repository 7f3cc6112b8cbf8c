/*
 * Shows the backup's type and clean-up choices and keeps an estimate of the backup's size beside
 * them. The page's record of options and its controls mirror each other: loadControls() copies one
 * way, readControls() the other, and a flag keeps the first from setting off the second. A change
 * of type or of the Tremvar box goes through readControls() to updateEstimate(), which asks the
 * page's own CBackup. The albums are not edited here; they are fetched from the albums source when
 * the page is shown, and the estimate is handed to the leave listener when the page is validated.
 */
#include "HLFeatures/Wizards/CBackupOptionsPage.h"

#include "HLFeatures/Backup/CBackup.h"
#include "HLFeatures/Wizards/WizardFrame.h"
#include "UI/Utils/DialogHelpers.h"
#include "Utils/DateTime.h"
#include "Utils/StringTable.h"
#include "Utils/Utils.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QLabel>
#include <QRadioButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

constexpr uint32_t IDS_TITLE = 7511;
constexpr uint32_t IDS_SUBTITLE = 7512;
constexpr uint32_t IDS_TYPE = 7513;
constexpr uint32_t IDS_FULL = 7514;
constexpr uint32_t IDS_INCREMENTAL = 7515;
constexpr uint32_t IDS_TREMVAR = 7516;
constexpr uint32_t IDS_ESTIMATE = 7517;
constexpr uint32_t IDS_DELETE = 7518;
constexpr uint32_t IDS_ONLY_OLD = 7519;
constexpr uint32_t IDS_ALL_BACKED_UP = 7520;
constexpr uint32_t IDS_DELETE_EXPLANATION = 7521;

using ::Utils::UI::text;

} // namespace

// The label first holds the text with the placeholder, which is saved as the pattern before the
// first estimate overwrites it. This relies on the label being declared before the pattern in the
// class, since members are initialised in that order.
CBackupOptionsPage::CBackupOptionsPage(QWidget* parent)
    : QWizardPage(parent), typeRadios {new QRadioButton(text(IDS_FULL), this),
                                       new QRadioButton(text(IDS_INCREMENTAL), this)},
      tremvarBox(new QCheckBox(text(IDS_TREMVAR), this)), estimate(new QLabel(text(IDS_ESTIMATE), this)),
      estimatePattern(estimate->text()), deleteBox(new QCheckBox(text(IDS_DELETE), this)),
      whichRadios {new QRadioButton(text(IDS_ONLY_OLD), this), new QRadioButton(text(IDS_ALL_BACKED_UP), this)}
{
    setTitle(text(IDS_TITLE));
    setSubTitle(text(IDS_SUBTITLE));
    WizardFrame::setHelpContext(this, HELP_CONTEXT);

    auto* typeLabel = new QLabel(text(IDS_TYPE), this);
    Utils::UI::makeFontBold(typeLabel);
    Utils::UI::makeFontBold(tremvarBox);
    Utils::UI::makeFontBold(deleteBox);
    auto* explanation = new QLabel(text(IDS_DELETE_EXPLANATION), this);
    explanation->setWordWrap(true);

    auto* types = new QButtonGroup(this);
    types->addButton(typeRadios[0], BackupOptions::BACKUP_FULL);
    types->addButton(typeRadios[1], BackupOptions::BACKUP_INCREMENTAL);
    auto* which = new QButtonGroup(this);
    which->addButton(whichRadios[0], DeleteUnneededFilesOptions::ONLY_OLD_AND_DUPLICATE_FILES);
    which->addButton(whichRadios[1], DeleteUnneededFilesOptions::ALL_UNNEEDED_FILES);
    auto changed = [this] {
        // Without this guard loadControls() would damage the options it is loading. With a stored
        // incremental Tremvar backup, checking the incremental radio would run readControls()
        // while the Tremvar box is still unticked, and useTremvarBackup would turn false before
        // its own line is reached.
        if (settingUp)
            return;
        readControls();
        updateEstimate();
    };
    // A switch between the two radios signals twice, once for the one going off and once for the
    // one going on; acting on the second alone gives one estimate per switch.
    connect(types, &QButtonGroup::idToggled, this, [changed](int, bool checked) {
        if (checked)
            changed();
    });
    connect(tremvarBox, &QCheckBox::toggled, this, changed);
    // These choices do not refresh the estimate, so the handler leaves the options alone;
    // validatePage() picks the values up.
    connect(deleteBox, &QCheckBox::toggled, this, [this](bool checked) {
        whichRadios[0]->setEnabled(checked);
        whichRadios[1]->setEnabled(checked);
    });

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(typeLabel);
    layout->addWidget(typeRadios[0]);
    layout->addWidget(typeRadios[1]);
    layout->addSpacing(6);
    layout->addWidget(tremvarBox);
    layout->addSpacing(6);
    layout->addWidget(estimate);
    layout->addSpacing(12);
    layout->addWidget(explanation);
    layout->addWidget(deleteBox);
    auto* indented = new QVBoxLayout;
    indented->setContentsMargins(20, 0, 0, 0);
    indented->addWidget(whichRadios[0]);
    indented->addWidget(whichRadios[1]);
    layout->addLayout(indented);
    layout->addStretch(1);
    loadControls();
}

CBackupOptionsPage::~CBackupOptionsPage() = default;

// No estimate is made here, as that could start the planning; it waits until the page is shown.
void CBackupOptionsPage::setOptions(const BackupOptions& newOptions)
{
    options = newOptions;
    loadControls();
}

void CBackupOptionsPage::loadControls()
{
    settingUp = true;
    // Any stored type other than incremental selects the full backup.
    typeRadios[options.backupType == BackupOptions::BACKUP_INCREMENTAL ? 1 : 0]->setChecked(true);
    tremvarBox->setChecked(options.useTremvarBackup);
    deleteBox->setChecked(options.deleteUnneededFiles);
    whichRadios[options.whichFilesToDelete == DeleteUnneededFilesOptions::ALL_UNNEEDED_FILES ? 1 : 0]->setChecked(true);
    // Set directly because toggled is not signalled when the box keeps its state: loading "off"
    // into an unticked box would otherwise leave both radios enabled.
    whichRadios[0]->setEnabled(options.deleteUnneededFiles);
    whichRadios[1]->setEnabled(options.deleteUnneededFiles);
    settingUp = false;
}

void CBackupOptionsPage::readControls()
{
    options.backupType = typeRadios[1]->isChecked() ? BackupOptions::BACKUP_INCREMENTAL : BackupOptions::BACKUP_FULL;
    options.useTremvarBackup = tremvarBox->isChecked();
    options.deleteUnneededFiles = deleteBox->isChecked();
    options.whichFilesToDelete = whichRadios[1]->isChecked() ? DeleteUnneededFilesOptions::ALL_UNNEEDED_FILES
                                                             : DeleteUnneededFilesOptions::ONLY_OLD_AND_DUPLICATE_FILES;
}

void CBackupOptionsPage::initializePage()
{
    // The albums must be in the options before updateEstimate(), which compares them with those
    // last planned.
    if (albumsSource)
        options.albums = albumsSource();
    loadControls();
    updateEstimate();
}

void CBackupOptionsPage::updateEstimate()
{
    // Planning runs only for albums not planned yet.
    const bool planning = !backup || !(backup->getOptions().albums == options.albums);
    if (planning)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    if (!backup)
        backup = std::make_unique<CBackup>();
    // Must follow the comparison above, which needs the albums of the previous call. It runs on
    // every change, since the type and the Tremvar box also affect the size; with unchanged albums
    // no wait cursor is shown.
    backup->setOptions(options);
    if (planning)
        QApplication::restoreOverrideCursor();
    // A negative size is raised to 0 before the cast; -1 would otherwise become
    // 18446744073709551615 bytes.
    const tstring size = Utils::formatByteSize(uint64_t(std::max<int64_t>(0, backup->getBackupSize())));
    estimate->setText(QString::fromStdWString(Utils::formatted(estimatePattern.toStdWString().c_str(), size)));
}

// The controls are read once more because the delete choices have not reached the options through
// a signal. The listener gets 0 when no estimate was ever made, and the size unclamped otherwise.
bool CBackupOptionsPage::validatePage()
{
    readControls();
    if (onLeave)
        onLeave(backup ? backup->getBackupSize() : 0);
    return true;
}
