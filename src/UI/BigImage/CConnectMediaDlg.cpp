#include "UI/BigImage/CConnectMediaDlg.h"

#include "Data/Drive.h"
#include "Data/Media.h"
#include "UI/Dialogs/DialogHelp.h"
#include "UI/Utils/CLinkButton.h"
#include "UI/Utils/DialogHelpers.h"
#include "UI/Utils/DialogMessageBoxService.h"
#include "UI/Utils/HelpManager.h"
#include "Utils/Exceptions.h"
#include "Utils/FileUtils.h"
#include "Utils/MessageBoxService.h"
#include "Utils/ProgressThread.h"
#include "Utils/StringTable.h"
#include "Utils/VolumeTable.h"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace UI {

namespace {

constexpr uint32_t IDS_TITLE = 2609;
constexpr uint32_t IDS_DRIVE = 2601;
constexpr uint32_t IDS_VOLUME_LABEL = 2603;
constexpr uint32_t IDS_DESCRIPTION = 2605;
constexpr uint32_t IDS_CHANGE_DRIVE = 2608;
constexpr uint32_t IDS_CONNECT_DRIVE = 2630;
constexpr uint32_t IDS_INSERT_DISC = 2631;
constexpr uint32_t IDS_INSERT_DISK = 2632;
constexpr uint32_t IDS_CONNECT_NETWORK_DRIVE = 2633;
constexpr uint32_t IDS_DRIVE_EMPTY = 2634;
constexpr uint32_t IDS_WRONG_DISK = 2635;
constexpr uint32_t IDS_WRONG_DRIVE = 2636;
constexpr uint32_t IDS_CHANGE_DRIVE_TITLE = 2711;
constexpr uint32_t IDS_CHANGE_DRIVE_PROMPT = 2712;
constexpr uint32_t IDS_USE_VOLUME = 2700;
constexpr uint32_t IDS_USE_FOLDER = 2701;
constexpr uint32_t IDS_WARNING = 190;
constexpr uint32_t IDS_OK = 191;
constexpr uint32_t IDS_CANCEL = 192;
constexpr uint32_t IDS_SKIP = 200;
constexpr int FOLDER_LIMIT = 255;

QString text(uint32_t id)
{
    return QString::fromStdWString(Utils::StringTable::get(id));
}

void warn(uint32_t id)
{
    Utils::UI::MessageBoxService::show(Utils::StringTable::get(IDS_WARNING), Utils::StringTable::get(id),
                                       Utils::UI::MessageIcon::Exclamation);
}

// The root as shown: without its trailing "/" (but "/" itself).
tstring withoutTrailingSlash(tstring root)
{
    while (root.size() > 1 && root.back() == L'/')
        root.pop_back();
    return root;
}

QPushButton* helpButton(QWidget* parent, uint32_t context)
{
    auto* help = new QPushButton(QStringLiteral("Help"), parent);
    QObject::connect(help, &QPushButton::clicked, parent, [context] { HelpManager::getInstance().showHelp(context); });
    return help;
}

} // namespace

// ---- connect ----

CConnectMediaDlg::CConnectMediaDlg(int32_t media, bool cancellable, QWidget* parent)
    : QDialog(parent), mediaID(media), canCancel(cancellable)
{
    SL_ASSERT_MSG(mediaID != Data::INVALID_ID, L"mediaID != INVALID_ID");
    setObjectName(QStringLiteral("CConnectMediaDlg"));
    setWindowTitle(text(IDS_TITLE));
    auto* layout = new QVBoxLayout(this);
    promptLabel = new QLabel(this);
    layout->addWidget(promptLabel);
    auto* grid = new QGridLayout();
    const uint32_t labels[] = {IDS_DRIVE, IDS_VOLUME_LABEL, IDS_DESCRIPTION};
    QLabel** values[] = {&drive, &volumeLabel, &description};
    for (int i = 0; i < 3; ++i) {
        auto* label = new QLabel(text(labels[i]), this);
        Utils::UI::makeFontBold(label);
        *values[i] = new QLabel(this);
        (*values[i])->setTextFormat(Qt::PlainText);
        grid->addWidget(label, i, 0);
        grid->addWidget(*values[i], i, 1);
    }
    grid->setColumnStretch(1, 1);
    layout->addLayout(grid);
    changeDrive = new Utils::UI::CLinkButton(text(IDS_CHANGE_DRIVE), this);
    changeDrive->setObjectName(QStringLiteral("changeDrive"));
    layout->addWidget(changeDrive, 0, Qt::AlignLeft);

    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    auto* ok = new QPushButton(text(IDS_OK), this);
    ok->setDefault(true);
    auto* skip = new QPushButton(text(IDS_SKIP), this);
    skip->setObjectName(QStringLiteral("skip"));
    cancel = new QPushButton(text(IDS_CANCEL), this);
    buttons->addWidget(ok);
    buttons->addWidget(skip);
    buttons->addWidget(cancel);
    buttons->addWidget(helpButton(this, DialogHelp::contextOfDialog(IDD)));
    layout->addLayout(buttons);
    // Without Cancel the row keeps its right edge: the button is left out.
    cancel->setVisible(canCancel);
    connect(ok, &QPushButton::clicked, this, &CConnectMediaDlg::accept);
    connect(skip, &QPushButton::clicked, this, [this] { done(ID_SKIP); });
    connect(cancel, &QPushButton::clicked, this, &CConnectMediaDlg::reject);
    connect(changeDrive, &QAbstractButton::clicked, this, [this] { onChangeDrive(); });

    fillTexts();
    if (Utils::UI::ProgressThread* progress = Utils::UI::ProgressThread::getInstance()) {
        progress->pauseAnimation();
        pausedProgress = true;
    }
    QApplication::beep();
}

CConnectMediaDlg::~CConnectMediaDlg()
{
    if (pausedProgress) {
        if (Utils::UI::ProgressThread* progress = Utils::UI::ProgressThread::getInstance())
            progress->resumeAnimation();
    }
}

void CConnectMediaDlg::fillTexts()
{
    Data::Media media;
    Data::theMediasManager.getMedia(mediaID, media);
    uint32_t prompt = IDS_CONNECT_DRIVE;
    if (media.driveType == Data::Drive::DRIVE_REMOTE)
        prompt = IDS_CONNECT_NETWORK_DRIVE;
    else if (media.driveType == Data::Drive::DRIVE_CDROM)
        prompt = IDS_INSERT_DISC;
    if (media.isFloppy())
        prompt = IDS_INSERT_DISK;
    promptLabel->setText(text(prompt));
    drive->setText(QString::fromStdWString(withoutTrailingSlash(media.rootPath)));
    volumeLabel->setText(QString::fromStdWString(media.volumeLabel));
    description->setText(QString::fromStdWString(media.description));
}

void CConnectMediaDlg::accept()
{
    Data::Media media;
    Data::theMediasManager.getMedia(mediaID, media);
    const int32_t found = Data::theMediasManager.detectMedia(media.rootPath);
    if (found == mediaID) {
        QDialog::accept();
        return;
    }
    if (found == Data::INVALID_ID)
        warn(IDS_DRIVE_EMPTY);
    else if (media.driveType == Data::Drive::DRIVE_CDROM || media.isFloppy())
        warn(IDS_WRONG_DISK);
    else
        warn(IDS_WRONG_DRIVE);
}

void CConnectMediaDlg::reject()
{
    if (canCancel)
        QDialog::reject();
    else
        done(ID_SKIP);
}

void CConnectMediaDlg::onChangeDrive()
{
    Data::Media media;
    Data::theMediasManager.getMedia(mediaID, media);
    const bool network = media.driveType == Data::Drive::DRIVE_REMOTE;
    tstring newRoot;
    if (runChangeDrive) {
        newRoot = runChangeDrive(network, media.rootPath);
    } else {
        CChangeDriveDlg dialog(this);
        dialog.setRootPath(network, media.rootPath);
        if (dialog.exec() == QDialog::Accepted)
            newRoot = dialog.getRootPath();
    }
    if (newRoot.empty() || newRoot == media.rootPath)
        return;
    media.rootPath = newRoot;
    Data::theMediasManager.updateMedia(media, true);
    fillTexts();
}

Data::MediasManager::ConnectMediaResult CConnectMediaDlg::prompt(int32_t mediaID, bool canCancel)
{
    QWidget* owner = QApplication::activeWindow();
    CConnectMediaDlg dialog(mediaID, canCancel, owner);
    Utils::UI::DialogMessageBoxService::OwnerScope scope(&dialog);
    const int result = dialog.exec();
    if (result == QDialog::Accepted)
        return Data::MediasManager::CONNECT_MEDIA_CONNECTED;
    if (result == ID_SKIP || !canCancel)
        return Data::MediasManager::CONNECT_MEDIA_SKIPPED;
    return Data::MediasManager::CONNECT_MEDIA_CANCELLED;
}

void CConnectMediaDlg::install(bool install)
{
    Data::theMediasManager.setConnectPrompt(install ? Data::MediasManager::ConnectPrompt(&CConnectMediaDlg::prompt)
                                                    : nullptr);
}

// ---- change drive ----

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
        auto* row = new QListWidgetItem(shown, volumes);
        row->setData(Qt::UserRole, QString::fromStdWString(root));
    }
    layout->addWidget(volumes);
    useFolder = new QRadioButton(text(IDS_USE_FOLDER), this);
    layout->addWidget(useFolder);
    folder = new QLineEdit(this);
    folder->setObjectName(QStringLiteral("folder"));
    folder->setMaxLength(FOLDER_LIMIT);
    layout->addWidget(folder);

    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    auto* ok = new QPushButton(text(IDS_OK), this);
    ok->setDefault(true);
    auto* cancel = new QPushButton(text(IDS_CANCEL), this);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    buttons->addWidget(helpButton(this, DialogHelp::contextOfDialog(CConnectMediaDlg::IDD)));
    layout->addLayout(buttons);
    connect(ok, &QPushButton::clicked, this, &CChangeDriveDlg::accept);
    connect(cancel, &QPushButton::clicked, this, &CChangeDriveDlg::reject);
    connect(useVolume, &QRadioButton::toggled, this, [this] { updateEnabling(); });
    useVolume->setChecked(true);
    updateEnabling();
}

void CChangeDriveDlg::setRootPath(bool allowShare, const tstring& root)
{
    allowNetworkShare = allowShare;
    tstring withSlash = root;
    Utils::ensureTrailingSlash(withSlash);
    rootPath = withSlash;
    useFolder->setEnabled(allowNetworkShare);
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
    if (volumes->count() > 0)
        volumes->setCurrentRow(0);
    if (allowNetworkShare) {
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
}

void CChangeDriveDlg::accept()
{
    if (useVolume->isChecked()) {
        QListWidgetItem* row = volumes->currentItem();
        if (!row)
            return;
        rootPath = row->data(Qt::UserRole).toString().toStdWString();
        QDialog::accept();
        return;
    }
    // A typed folder is taken only when it is a mount point itself.
    tstring typed = folder->text().trimmed().toStdWString();
    Utils::ensureTrailingSlash(typed);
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
