#include "UI/Views/CShellFolderTree.h"

#include "Data/DataManager.h"
#include "Data/FolderDisplayName.h"
#include "Platform/Trash/Trash.h"
#include "Utils/Logging.h"
#include "Utils/StringTable.h"
#include "HLFeatures/PathFolder.h"
#include "UI/Views/FolderTreeModel.h"
#include "Utils/FileUtils.h"
#include "Utils/Folders.h"
#include "Utils/MountTable.h"
#include "Utils/VolumeTable.h"

#include <QDir>
#include <QHeaderView>
#include <QMetaObject>

#include <optional>
#include <system_error>

namespace fs = std::filesystem;

namespace {

constexpr uint32_t IDS_INVALID_NAME = 10006;
constexpr uint32_t IDS_FOLDER_EXISTS = 10980;
constexpr uint32_t IDS_CANT_DELETE_FOLDER = 10982;
constexpr uint32_t IDS_NEW_FOLDER = 10983;
constexpr uint32_t IDS_CANT_CREATE_FOLDER = 10989;

QString captionOf(const fs::path& path)
{
    return QString::fromStdWString(Data::getFolderDisplayName(path));
}

// The catalogue's idea of a folder ends with a separator.
fs::path asFolder(const fs::path& path)
{
    return path / "";
}

// A tree operation: announced, with the catalogue's background tasks
// suspended and waited for.
class OperationBracket {
public:
    explicit OperationBracket(CShellFolderTree& tree) : tree(tree)
    {
        emit tree.fileOperation(true);
        if (Data::DataManager::getConnection())
            suspender.emplace(Data::theDataManager, true);
    }
    ~OperationBracket()
    {
        suspender.reset();
        emit tree.fileOperation(false);
    }

private:
    CShellFolderTree& tree;
    std::optional<Data::DataManager::BackgroundTasksSuspender> suspender;
};

template <typename F>
void tellCatalogue(const char* where, F change)
{
    if (!Data::DataManager::getConnection())
        return;
    try {
        change();
    } catch (const Utils::Exceptions::SLException& e) {
        Logging::logException(Logging::getCategory(where), e, L"The catalogue could not follow a folder change");
    }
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
    // Folders other programs change in what the tree lists.
    connect(model, &FolderTreeModel::folderListed, this, [this](const QString& path) { watcher.addPath(path); });
    connect(&watcher, &QFileSystemWatcher::directoryChanged, this,
            [this](const QString& path) { refreshFolder(fs::path(path.toStdString())); });
    connect(model, &FolderTreeModel::renameRequested, this, &CShellFolderTree::onRenameRequested);
    setEditTriggers(QAbstractItemView::EditKeyPressed);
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
    if (!watcher.directories().isEmpty())
        watcher.removePaths(watcher.directories());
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

void CShellFolderTree::setFolderOperations(bool enabled)
{
    model->setRenamable(enabled);
}

void CShellFolderTree::refreshFolder(const fs::path& folder)
{
    const PathFolder wanted(folder);
    // Only a folder the tree already lists: nothing is listed for this.
    QModelIndex index;
    for (int row = 0; row < model->rowCount() && !index.isValid(); ++row) {
        QModelIndex at = model->index(row, 0);
        while (at.isValid()) {
            const PathFolder* here = model->folderOf(at);
            if (here->compare(wanted) == 0) {
                index = at;
                break;
            }
            int distance = 0;
            QModelIndex next;
            for (int child = 0; child < model->rowCount(at); ++child) {
                const QModelIndex candidate = model->index(child, 0, at);
                if (wanted.isDescendantOf(*model->folderOf(candidate), distance)) {
                    next = candidate;
                    break;
                }
            }
            at = next;
        }
    }
    if (index.isValid())
        model->refreshFolder(index);
}

fs::path CShellFolderTree::createNewFolder(const fs::path& parent, tstring& error)
{
    error.clear();
    const tstring base = Utils::StringTable::load(IDS_NEW_FOLDER);
    fs::path created;
    {
        OperationBracket bracket(*this);
        std::error_code ec;
        for (int n = 1; n < 1000; ++n) {
            const tstring name = n == 1 ? base : Utils::formatted(L"%s (%d)", base.c_str(), n);
            const fs::path candidate = parent / Utils::pathFromText(name);
            if (fs::create_directory(candidate, ec)) {
                created = candidate;
                break;
            }
            if (ec)
                break;
        }
        if (created.empty()) {
            error = Utils::formatted(Utils::StringTable::get(IDS_CANT_CREATE_FOLDER),
                                     Utils::pathToText(parent).c_str(),
                                     QString::fromStdString(ec.message()).toStdWString().c_str());
            return {};
        }
    }
    refreshFolder(parent);
    if (selectPath(created))
        edit(currentIndex());
    return created;
}

bool CShellFolderTree::renameFolder(const fs::path& folder, const tstring& newName, tstring& error)
{
    error.clear();
    const tstring oldName = Utils::pathToText(folder.filename());
    if (newName == oldName)
        return true;
    if (!Utils::isValidFileName(newName)) {
        error = Utils::formatted(Utils::StringTable::get(IDS_INVALID_NAME), newName.c_str());
        return false;
    }
    const fs::path target = folder.parent_path() / Utils::pathFromText(newName);
    {
        OperationBracket bracket(*this);
        if (!Utils::renameNoReplace(folder, target)) {
            const int code = errno;
            if (code == EEXIST)
                error = Utils::formatted(Utils::StringTable::get(IDS_FOLDER_EXISTS), newName.c_str());
            else
                error = Utils::formatted(Utils::StringTable::get(IDS_INVALID_NAME), newName.c_str());
            return false;
        }
        tellCatalogue("CShellFolderTree::renameFolder",
                      [&] { Data::theDataManager.folderRenamed(asFolder(folder), asFolder(target)); });
    }
    const bool wasSelected = PathFolder(getSelectedPath()).compare(PathFolder(folder)) == 0;
    refreshFolder(folder.parent_path());
    if (wasSelected || !currentIndex().isValid())
        selectPath(target);
    return true;
}

bool CShellFolderTree::deleteFolder(const fs::path& folder, tstring& error)
{
    error.clear();
    {
        OperationBracket bracket(*this);
        std::string text;
        const Platform::Trash::TrashResult result = Platform::Trash::moveToTrash(folder, text);
        if (result == Platform::Trash::TrashResult::NotSupported) {
            if (!confirmPermanentDelete || !confirmPermanentDelete(folder))
                return false;
            std::error_code ec;
            fs::remove_all(folder, ec);
            if (ec)
                text = ec.message();
        }
        std::error_code ec;
        if (fs::exists(folder, ec)) {
            error = Utils::formatted(Utils::StringTable::get(IDS_CANT_DELETE_FOLDER), Utils::pathToText(folder).c_str(),
                                     QString::fromStdString(text).toStdWString().c_str());
            return false;
        }
        tellCatalogue("CShellFolderTree::deleteFolder",
                      [&] { Data::theDataManager.forgetDeletedFolder(asFolder(folder)); });
    }
    refreshFolder(folder.parent_path());
    return true;
}

void CShellFolderTree::onRenameRequested(const QModelIndex& index, const QString& name)
{
    const fs::path folder = model->pathOf(index);
    // Queued: the model may not change under the view's editor.
    QMetaObject::invokeMethod(
        this,
        [this, folder, name = name.toStdWString()] {
            tstring error;
            if (!renameFolder(folder, name, error) && !error.empty() && reportError)
                reportError(error);
        },
        Qt::QueuedConnection);
}
