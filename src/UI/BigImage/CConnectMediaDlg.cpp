/*
 * Asks for one medium and lets OK succeed only when the medium detected at the stored root has the
 * expected id. The dialog keeps just that id and reads the record from the media manager again in
 * each step, so a root saved by onChangeDrive() is the one the next accept() checks. install()
 * registers prompt() with the manager; prompt() runs the dialog modally and translates its result
 * code for the caller.
 */
#include "UI/BigImage/CConnectMediaDlg.h"

#include "Data/Drive.h"
#include "Data/Media.h"
#include "UI/BigImage/CChangeDriveDlg.h"
#include "UI/BigImage/MediaDialogHelpers.h"
#include "UI/Dialogs/DialogHelp.h"
#include "UI/Utils/CLinkButton.h"
#include "UI/Utils/DialogHelpers.h"
#include "UI/Utils/HelpKey.h"
#include "UI/Utils/DialogMessageBoxService.h"
#include "Utils/Exceptions.h"
#include "Utils/FileUtils.h"
#include "Utils/ProgressThread.h"
#include "Utils/StringTable.h"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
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
constexpr uint32_t IDS_CONNECT_MEDIA_DLG_OK = 191;
constexpr uint32_t IDS_CONNECT_MEDIA_DLG_CANCEL = 192;
constexpr uint32_t IDS_SKIP = 200;

using MediaDialogs::text;
using MediaDialogs::warn;
using MediaDialogs::withoutTrailingSlash;

} // namespace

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
    // Runs parallel to labels: entry i is the member that receives the value label beside caption
    // i, so both arrays must keep the same order and length. The values are set to plain text
    // because QLabel would otherwise render a description that looks like markup.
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
    auto* ok = new QPushButton(text(IDS_CONNECT_MEDIA_DLG_OK), this);
    ok->setDefault(true);
    auto* skip = new QPushButton(text(IDS_SKIP), this);
    skip->setObjectName(QStringLiteral("skip"));
    cancel = new QPushButton(text(IDS_CONNECT_MEDIA_DLG_CANCEL), this);
    buttons->addWidget(ok);
    buttons->addWidget(skip);
    buttons->addWidget(cancel);
    buttons->addWidget(::Utils::UI::makeHelpButton(this, DialogHelp::contextOfDialog(IDD)));
    layout->addLayout(buttons);
    // Without Cancel the row keeps its right edge: the button is left out.
    cancel->setVisible(canCancel);
    connect(ok, &QPushButton::clicked, this, &CConnectMediaDlg::accept);
    // Ends the dialog with a code of its own, distinct from Qt's Accepted (1) and Rejected (0), so
    // that prompt() can tell skipping from cancelling.
    connect(skip, &QPushButton::clicked, this, [this] { done(ID_SKIP); });
    connect(cancel, &QPushButton::clicked, this, &CConnectMediaDlg::reject);
    connect(changeDrive, &QAbstractButton::clicked, this, [this] { onChangeDrive(); });

    fillTexts();
    // The flag records that this dialog did the pausing, so the destructor resumes nothing when no
    // progress was running at the start.
    if (Utils::UI::ProgressThread* progress = Utils::UI::ProgressThread::getInstance()) {
        progress->pauseAnimation();
        pausedProgress = true;
    }
    QApplication::beep();
}

CConnectMediaDlg::~CConnectMediaDlg()
{
    if (pausedProgress) {
        // The instance is looked up again instead of being remembered, since the progress may have
        // ended while the dialog was open.
        if (Utils::UI::ProgressThread* progress = Utils::UI::ProgressThread::getInstance())
            progress->resumeAnimation();
    }
}

// Called by the constructor and again after a change of root, so the labels follow the stored
// record.
void CConnectMediaDlg::fillTexts()
{
    Data::Media media;
    Data::theMediasManager.getMedia(mediaID, media);
    uint32_t prompt = IDS_CONNECT_DRIVE;
    if (media.driveType == Data::Drive::DRIVE_REMOTE)
        prompt = IDS_CONNECT_NETWORK_DRIVE;
    else if (media.driveType == Data::Drive::DRIVE_CDROM)
        prompt = IDS_INSERT_DISC;
    // Tested after the drive type and overriding it: a floppy gets IDS_INSERT_DISK whatever type
    // its drive has. Otherwise a remote drive gives 2633, a disc drive 2631 and everything else
    // 2630.
    if (media.isFloppy())
        prompt = IDS_INSERT_DISK;
    promptLabel->setText(text(prompt));
    drive->setText(QString::fromStdWString(withoutTrailingSlash(media.rootPath)));
    volumeLabel->setText(QString::fromStdWString(media.volumeLabel));
    description->setText(QString::fromStdWString(media.description));
}

// Checks what is really at the root each time OK is pressed. For medium 7, finding 7 closes the
// dialog; finding 9 in a disc drive warns with IDS_WRONG_DISK, and on a drive that is neither disc
// nor floppy with IDS_WRONG_DRIVE. After a warning the dialog stays open, so the user can change
// the medium and press OK again.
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

// QDialog sends Escape and the close box here as well, so hiding the Cancel button alone would not
// keep a cancel from getting through.
void CConnectMediaDlg::reject()
{
    if (canCancel)
        QDialog::reject();
    else
        done(ID_SKIP);
}

// Stores a new root for the medium but does not close the dialog; the user still has to press OK,
// which looks for the medium at the new place.
void CConnectMediaDlg::onChangeDrive()
{
    Data::Media media;
    Data::theMediasManager.getMedia(mediaID, media);
    const bool network = media.driveType == Data::Drive::DRIVE_REMOTE;
    tstring newRoot;
    // A replacement set here is told only whether the medium is a network one, while the real
    // dialog also learns whether it is a disc.
    if (runChangeDrive) {
        newRoot = runChangeDrive(network, media.rootPath);
    } else {
        CChangeDriveDlg dialog(this);
        dialog.setRootPath(network, media.rootPath, media.driveType == Data::Drive::DRIVE_CDROM);
        if (dialog.exec() == QDialog::Accepted)
            newRoot = dialog.getRootPath();
    }
    // newRoot is still empty when the user cancelled. In that case, or when the root is the same,
    // there is nothing to store.
    if (newRoot.empty() || newRoot == media.rootPath)
        return;
    // Only the root is altered in the record just read, so the other fields are written back with
    // the values they had.
    media.rootPath = newRoot;
    Data::theMediasManager.updateMedia(media, true);
    fillTexts();
}

Data::MediasManager::ConnectMediaResult CConnectMediaDlg::prompt(int32_t mediaID, bool canCancel)
{
    QWidget* owner = QApplication::activeWindow();
    CConnectMediaDlg dialog(mediaID, canCancel, owner);
    // Declared after the dialog and therefore destroyed before it, so the scope does not outlive
    // the window it points to.
    Utils::UI::DialogMessageBoxService::OwnerScope scope(&dialog);
    const int result = dialog.exec();
    if (result == QDialog::Accepted)
        return Data::MediasManager::CONNECT_MEDIA_CONNECTED;
    // A request that cannot be cancelled reports every result other than Accepted as skipped. Only
    // with canCancel set does a Rejected result reach the last return.
    if (result == ID_SKIP || !canCancel)
        return Data::MediasManager::CONNECT_MEDIA_SKIPPED;
    return Data::MediasManager::CONNECT_MEDIA_CANCELLED;
}

// prompt() is static and builds a dialog for each call, so the registered function depends on no
// dialog object staying alive.
void CConnectMediaDlg::install(bool install)
{
    Data::theMediasManager.setConnectPrompt(install ? Data::MediasManager::ConnectPrompt(&CConnectMediaDlg::prompt)
                                                    : nullptr);
}

} // namespace UI
