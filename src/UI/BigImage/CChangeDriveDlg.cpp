/*
 * Lets the user name a root either by picking a mounted volume or by giving a folder, and stores
 * it in rootPath once accept() has approved it. The constructor fills the volume list;
 * setRootPath() is then called before the dialog is run, because it decides which kinds of folder
 * are allowed and preselects the present root. Roots are compared as text, so they carry a
 * trailing slash in the list data and in rootPath and lose it only for display.
 */
#include "UI/BigImage/CChangeDriveDlg.h"

#include "Data/SimulatedDrive.h"
#include "UI/BigImage/MediaDialogHelpers.h"
#include "UI/Dialogs/DialogHelp.h"
#include "UI/Utils/DialogHelpers.h"
#include "UI/Utils/HelpKey.h"
#include "Utils/FileUtils.h"
#include "Utils/StringTable.h"
#include "Utils/VolumeTable.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace UI {

namespace {

constexpr uint32_t IDS_CHANGE_DRIVE_TITLE = 2711;
constexpr uint32_t IDS_CHANGE_DRIVE_PROMPT = 2712;
constexpr uint32_t IDS_USE_VOLUME = 2700;
constexpr uint32_t IDS_USE_FOLDER = 2701;
constexpr int FOLDER_LIMIT = 255;
constexpr uint32_t IDS_OK = 191;
constexpr uint32_t IDS_CANCEL = 192;
constexpr uint32_t IDS_BROWSE = 13172;
constexpr uint32_t IDS_NOT_A_DISC_FOLDER = 13180;
constexpr uint32_t IDS_USE_DISC_FOLDER = 13181;

using MediaDialogs::text;
using MediaDialogs::warn;
using MediaDialogs::withoutTrailingSlash;

} // namespace

CChangeDriveDlg::CChangeDriveDlg(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("CChangeDriveDlg"));
    setWindowTitle(text(IDS_CHANGE_DRIVE_TITLE));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(text(IDS_CHANGE_DRIVE_PROMPT), this));
    useVolume = new QRadioButton(text(IDS_USE_VOLUME), this);
    layout->addWidget(useVolume);
    volumes = new QListWidget(this);
    volumes->setObjectName(QStringLiteral("volumes"));
    for (const Utils::Volume& volume : Utils::VolumeTable::list()) {
        tstring root = Utils::pathToText(volume.mount.mountPoint);
        Utils::ensureTrailingSlash(root);
        QString shown = QString::fromStdWString(withoutTrailingSlash(root));
        if (!volume.label.empty())
            shown += QStringLiteral("  (%1)").arg(QString::fromStdString(volume.label));
        // The row adds itself to the list, which then owns it. A volume labelled BACKUP at
        // /mnt/usb reads "/mnt/usb  (BACKUP)", while its user data holds "/mnt/usb/", the form
        // that setRootPath() compares and accept() returns.
        auto* row = new QListWidgetItem(shown, volumes);
        row->setData(Qt::UserRole, QString::fromStdWString(root));
    }
    layout->addWidget(volumes);
    useFolder = new QRadioButton(text(IDS_USE_FOLDER), this);
    layout->addWidget(useFolder);
    folder = new QLineEdit(this);
    folder->setObjectName(QStringLiteral("folder"));
    folder->setMaxLength(FOLDER_LIMIT);
    browse = new QPushButton(text(IDS_BROWSE), this);
    auto* folderRow = new QHBoxLayout();
    folderRow->addWidget(folder, 1);
    folderRow->addWidget(browse);
    layout->addLayout(folderRow);
    connect(browse, &QPushButton::clicked, this, [this] {
        QString chosen = folder->text();
        // The radio button's caption serves as the prompt, without the "&" that marks its shortcut
        // key. The box keeps its text unless the call reports a choice.
        if (Utils::UI::browseForFolder(this, useFolder->text().remove(QLatin1Char('&')), chosen))
            folder->setText(chosen);
    });

    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    auto* ok = new QPushButton(text(IDS_OK), this);
    ok->setDefault(true);
    auto* cancel = new QPushButton(text(IDS_CANCEL), this);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    buttons->addWidget(::Utils::UI::makeHelpButton(this, DialogHelp::contextOfDialog(IDD)));
    layout->addLayout(buttons);
    connect(ok, &QPushButton::clicked, this, &CChangeDriveDlg::accept);
    connect(cancel, &QPushButton::clicked, this, &CChangeDriveDlg::reject);
    // One connection is enough: radio buttons with the same parent exclude each other, so choosing
    // the folder button also toggles this one.
    connect(useVolume, &QRadioButton::toggled, this, [this] { updateEnabling(); });
    useVolume->setChecked(true);
    updateEnabling();
}

// Prepares the dialog for one medium. rootPath starts as the present root, so getRootPath() gives
// a new one only after the dialog was accepted.
void CChangeDriveDlg::setRootPath(bool allowShare, const tstring& root, bool allowDisc)
{
    allowNetworkShare = allowShare;
    allowDiscFolder = allowDisc;
    tstring withSlash = root;
    Utils::ensureTrailingSlash(withSlash);
    rootPath = withSlash;
    if (allowDiscFolder)
        useFolder->setText(text(IDS_USE_DISC_FOLDER));
    // With neither kind of folder allowed the button is disabled, and the volume button checked by
    // the constructor stays the only choice.
    useFolder->setEnabled(allowNetworkShare || allowDiscFolder);
    // The medium's present root, when a volume is mounted there.
    for (int i = 0; i < volumes->count(); ++i) {
        if (volumes->item(i)->data(Qt::UserRole).toString().toStdWString() == withSlash) {
            volumes->setCurrentRow(i);
            useVolume->setChecked(true);
            volumes->setFocus();
            updateEnabling();
            return;
        }
    }
    // The present root is not mounted. The first row is made current so that OK has a volume to
    // take if the user chooses the list.
    if (volumes->count() > 0)
        volumes->setCurrentRow(0);
    // Where a folder is allowed it becomes the preferred choice, with the old path selected so
    // that typing replaces it.
    if (allowNetworkShare || allowDiscFolder) {
        useFolder->setChecked(true);
        folder->setText(QString::fromStdWString(withoutTrailingSlash(withSlash)));
        folder->selectAll();
        folder->setFocus();
    }
    updateEnabling();
}

void CChangeDriveDlg::updateEnabling()
{
    volumes->setEnabled(useVolume->isChecked());
    folder->setEnabled(useFolder->isChecked());
    browse->setEnabled(useFolder->isChecked());
}

// The dialog closes only through QDialog::accept(); every other return leaves it open for another
// try.
void CChangeDriveDlg::accept()
{
    if (useVolume->isChecked()) {
        QListWidgetItem* row = volumes->currentItem();
        // Without a current row, as with an empty list, OK does nothing.
        if (!row)
            return;
        rootPath = row->data(Qt::UserRole).toString().toStdWString();
        QDialog::accept();
        return;
    }
    // A typed folder is taken only when it is a mount point itself, or for
    // a disc, when it holds a disc saved as a folder.
    tstring typed = folder->text().trimmed().toStdWString();
    Utils::ensureTrailingSlash(typed);
    // A disc is judged by this test alone, so its folder need not be a mount point. The details
    // that getInfo() fills in are dropped and only its success counts.
    if (allowDiscFolder) {
        int32_t type = 0, speed = 0;
        uint64_t capacity = 0;
        tstring label;
        uint32_t serial = 0;
        if (typed.empty() || typed.front() != L'/' ||
            !Data::SimulatedDrive::getInfo(typed, type, capacity, speed, label, serial)) {
            warn(Utils::formatted(Utils::StringTable::get(IDS_NOT_A_DISC_FOLDER),
                                  MediaDialogs::withoutTrailingSlash(typed)));
            return;
        }
        rootPath = Utils::pathToText(Utils::normalizePath(Utils::pathFromText(typed)));
        // The slash is ensured again after the path conversions, because getRootPath() promises a
        // root that ends in one.
        Utils::ensureTrailingSlash(rootPath);
        QDialog::accept();
        return;
    }
    // The whole text must be the root itself. With a share mounted at /mnt/nas, "/mnt/nas/" leaves
    // no rest and is taken, while "/mnt/nas/photos/" leaves a rest and is refused. Comparing root
    // with typed also refuses text that differs from the root found.
    tstring root, rest;
    if (typed.empty() || typed.front() != L'/' || !Utils::splitRoot(Utils::pathFromText(typed), root, rest) ||
        !rest.empty() || root != typed) {
        warn(IDS_INVALID_FOLDER);
        return;
    }
    rootPath = root;
    QDialog::accept();
}

} // namespace UI
