#include "UI/Views/CShellFolderTree.h"

#include "Data/FolderDisplayName.h"
#include "HLFeatures/PathFolder.h"
#include "UI/Views/FolderTreeModel.h"
#include "Utils/FileUtils.h"
#include "Utils/Folders.h"
#include "Utils/MountTable.h"
#include "Utils/VolumeTable.h"

#include <QDir>
#include <QHeaderView>
#include <QMetaObject>

namespace fs = std::filesystem;

namespace {

QString captionOf(const fs::path& path)
{
    return QString::fromStdWString(Data::getFolderDisplayName(path));
}

} // namespace

CShellFolderTree::CShellFolderTree(QWidget* parent) : QTreeView(parent), model(new FolderTreeModel(this))
{
    setModel(model);
    setHeaderHidden(true);
    setUniformRowHeights(true);
    header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    header()->setStretchLastSection(false);
    connect(model, &FolderTreeModel::checkClicked, this, &CShellFolderTree::onCheckClicked);
    connect(model, &FolderTreeModel::checksChanged, viewport(), qOverload<>(&QWidget::update));
    refreshRoots();
    expand(model->index(0, 0));
    Utils::DeviceChangeNotifier::addObserver(this);
}

CShellFolderTree::~CShellFolderTree()
{
    Utils::DeviceChangeNotifier::removeObserver(this);
}

void CShellFolderTree::refreshRoots()
{
    const fs::path selected = getSelectedPath();
    std::vector<FolderTreeModel::Root> roots;
    const fs::path home = QDir::homePath().toStdString();
    roots.push_back({home, captionOf(home)});
    const fs::path pictures = Utils::getSpecialFolderPath(Utils::SpecialFolder::Pictures);
    if (!pictures.empty() && fs::is_directory(pictures) && PathFolder(pictures).compare(PathFolder(home)) != 0)
        roots.push_back({pictures, captionOf(pictures)});
    std::set<std::string> guarded;
    for (const Utils::Volume& volume : Utils::VolumeTable::list()) {
        const fs::path mountPoint = volume.mount.mountPoint;
        if (volume.kind != Utils::VolumeKind::Fixed || volume.mount.fsType.compare(0, 4, "fuse") == 0)
            guarded.insert(PathFolder(mountPoint).getComparableForm());
        if (mountPoint == "/" || PathFolder(mountPoint).compare(PathFolder(home)) == 0)
            continue;
        roots.push_back({mountPoint, captionOf(mountPoint)});
    }
    for (const Utils::MountEntry& mount : Utils::MountTable::read()) {
        if (Utils::VolumeTable::isPseudoFileSystem(mount))
            guarded.insert(PathFolder(mount.mountPoint).getComparableForm());
    }
    roots.push_back({"/", QStringLiteral("/")});
    model->setRoots(roots);
    model->setGuardedMountPoints(guarded);
    if (selected.empty() || !selectPath(selected))
        setCurrentIndex(QModelIndex());
    emit rootsRefreshed();
}

void CShellFolderTree::setCheckable(bool checkable)
{
    model->setCollection(checkable ? &checked : nullptr);
}

void CShellFolderTree::clearCheckedFolders()
{
    checked.clear();
    model->refreshChecks();
    emit checkedFoldersChanged();
}

void CShellFolderTree::toggleFolder(const fs::path& folder)
{
    const PathFolder pathFolder(folder);
    const Qt::CheckState shown = model->checkStateOf(pathFolder);
    if (shown == Qt::Checked)
        checked.blockFolder(pathFolder);
    else if (model->isGuardedMountPoint(pathFolder))
        checked.selectFolderExplicitly(pathFolder);
    else
        checked.selectFolder(pathFolder);
    model->refreshChecks();
    emit checkedFoldersChanged();
}

void CShellFolderTree::onCheckClicked(const QModelIndex& index)
{
    toggleFolder(model->pathOf(index));
}

bool CShellFolderTree::selectPath(const fs::path& folder)
{
    const QModelIndex index = model->findPath(folder);
    if (!index.isValid())
        return false;
    for (QModelIndex up = index.parent(); up.isValid(); up = up.parent())
        expand(up);
    setCurrentIndex(index);
    scrollTo(index);
    return true;
}

fs::path CShellFolderTree::getSelectedPath() const
{
    return model->pathOf(currentIndex());
}

bool CShellFolderTree::onDeviceChange(Utils::DeviceEvent event, const fs::path&)
{
    if (event == Utils::DeviceEvent::VolumeArrived || event == Utils::DeviceEvent::VolumeRemoved)
        QMetaObject::invokeMethod(this, &CShellFolderTree::refreshRoots, Qt::QueuedConnection);
    return true;
}
