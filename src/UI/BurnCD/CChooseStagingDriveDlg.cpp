/*
 * Builds a dialog that offers the volumes where a burn's staging folder can go, and keeps one
 * folder as the answer. The constructor fills the list once: for each row fillList stores a folder
 * in a vector and gives the row that folder's index as its data. onSelectionChanged turns the
 * index of the selected row back into the folder and enables or disables OK. The volumes are not
 * examined again while the dialog is open, so free space and write access are as they were when it
 * was built.
 */
#include "UI/BurnCD/CChooseStagingDriveDlg.h"

#include "BurnCD/BurnOptions.h"
#include "UI/Utils/DialogHelpers.h"
#include "UI/Utils/HelpManager.h"
#include "Utils/DateTime.h"
#include "Utils/FileUtils.h"
#include "Utils/StringTable.h"
#include "Utils/VolumeTable.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <unistd.h>

namespace BurnCD {

namespace fs = std::filesystem;

namespace {

constexpr uint32_t IDS_STAGING_TITLE = 7400;
constexpr uint32_t IDS_REQUIRED_SPACE = 7402;
constexpr uint32_t IDS_FREE_SPACE = 7403;
constexpr uint32_t IDS_DRIVE = 6403;
constexpr uint32_t STAGING_HELP_CONTEXT = 7300;

using ::Utils::UI::text;

// The folder of the volume that a staging folder may go into, or empty.
fs::path stagingFolderOn(const Utils::Volume& volume)
{
    const fs::path cache = Utils::pathFromText(BurnOptions::defaultStagingAreaDrive());
    // The cache folder may not exist yet: its nearest existing parent tells
    // the volume.
    fs::path existing = cache;
    // Each pass drops the last component: if only /home/user exists, /home/user/.cache/x is
    // followed by /home/user/.cache and then /home/user, where the walk stops. The root test is
    // needed because the parent of "/" is "/" itself, and the empty test ends the walk of a
    // relative path.
    while (!existing.empty() && existing != existing.root_path() && !fs::exists(existing))
        existing = existing.parent_path();
    Utils::Volume cacheVolume;
    // Write access is tested on the nearest existing folder, since the missing ones would have to
    // be created inside it.
    if (Utils::VolumeTable::findVolumeOf(existing, cacheVolume) &&
        cacheVolume.mount.mountPoint == volume.mount.mountPoint && ::access(existing.c_str(), W_OK) == 0)
        return cache;
    // Also reached when the cache folder lies on this volume but cannot be written.
    if (::access(volume.mount.mountPoint.c_str(), W_OK) == 0)
        return volume.mount.mountPoint;
    return {};
}

} // namespace

CChooseStagingDriveDlg::CChooseStagingDriveDlg(uint64_t requiredBytes, QWidget* parent)
    : QDialog(parent), list(new Utils::UI::CListCtrlEx(this, this))
{
    setWindowTitle(text(IDS_STAGING_TITLE));
    // The size is told in whole units of 1048576 bytes, rounded down, so 734003200 bytes read as
    // 700. It only informs the user; fillList does not filter by it.
    auto* explanation = new QLabel(
        QString::fromStdWString(Utils::formatted(Utils::StringTable::get(IDS_REQUIRED_SPACE), int(requiredBytes / 1048576))),
        this);
    explanation->setWordWrap(true);

    list->setColumnCount(2);
    list->setHeaderLabels({text(IDS_DRIVE), text(IDS_FREE_SPACE)});
    list->headerItem()->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
    list->setRootIsDecorated(false);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->initColumns();
    fillList();
    list->autoSizeColumns();
    // Comes after autoSizeColumns so that the fixed width has the last word for the column of
    // sizes.
    list->setColumnWidth(1, 90);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Help, this);
    ok = buttons->button(QDialogButtonBox::Ok);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(buttons, &QDialogButtonBox::helpRequested, this,
            [] { HelpManager::getInstance().showHelp(STAGING_HELP_CONTEXT); });
    // Connected once ok is assigned, because the slot uses that button and the class gives it no
    // initial value.
    connect(list, &QTreeWidget::itemSelectionChanged, this, &CChooseStagingDriveDlg::onSelectionChanged);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(explanation);
    layout->addWidget(list, 1);
    layout->addWidget(buttons);
    resize(420, 300);
    // Nothing has reported a selection yet, so this call brings OK and the chosen folder into step
    // with the list.
    onSelectionChanged();
}

void CChooseStagingDriveDlg::fillList()
{
    for (const Utils::Volume& volume : Utils::VolumeTable::list()) {
        if (volume.kind != Utils::VolumeKind::Fixed && volume.kind != Utils::VolumeKind::Removable &&
            volume.kind != Utils::VolumeKind::RamDisk)
            continue;
        uint64_t total = 0, available = 0;
        if (!Utils::VolumeTable::getDiskSpace(volume.mount.mountPoint, total, available) || available == 0)
            continue;
        const fs::path folder = stagingFolderOn(volume);
        if (folder.empty())
            continue;
        const tstring mountPoint = Utils::pathToText(volume.mount.mountPoint);
        const QString name = volume.label.empty() ? QString::fromStdWString(mountPoint)
                                                  : QString::fromStdString(volume.label);
        // The shift divides by 1048576: 5368709120 bytes give 5120. A volume with less than one
        // such unit free is listed with 0.
        const QString freeSpace = QString::fromStdWString(
            Utils::formatted(L"%s MB", Utils::formatNumber(int64_t(available >> 20))));
        // The size before the push_back below is the index the folder will get. Nothing may leave
        // the pass between the two, or later rows would point at the wrong folder.
        auto* item = list->addItem({name, freeSpace}, uint32_t(folders.size()));
        item->setToolTip(0, QString::fromStdWString(mountPoint));
        item->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
        folders.push_back(folder);
    }
}

void CChooseStagingDriveDlg::onSelectionChanged()
{
    const QList<QTreeWidgetItem*> selected = list->selectedItems();
    ok->setEnabled(!selected.isEmpty());
    // Cleared first, so that losing the selection also takes back the earlier answer.
    chosenFolder.clear();
    if (!selected.isEmpty())
        chosenFolder = folders.at(static_cast<Utils::UI::CListCtrlEx::Item*>(selected.front())->itemData());
}

} // namespace BurnCD
