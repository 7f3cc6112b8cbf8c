#include "UI/Views/FolderTreeModel.h"

#include "Utils/FileUtils.h"

#include <QCoreApplication>
#include <QIcon>
#include <QPointer>
#include <QThreadPool>

#include <algorithm>
#include <set>
#include <dirent.h>
#include <sys/stat.h>

namespace fs = std::filesystem;

struct FolderTreeModel::Node {
    Node(const fs::path& path, QString caption, Node* parent)
        : folder(path), caption(std::move(caption)), parent(parent)
    {
    }

    PathFolder folder;
    QString caption;
    Node* parent;
    int row = 0;
    bool listed = false;
    bool listing = false; // on a worker thread
    bool relist = false;  // it changed while it was listed there
    // Known before listing: whether the folder holds a visible subfolder.
    mutable int hasSubfolders = -1;
    std::vector<std::unique_ptr<Node>> children;
};

namespace {

// The visible subfolders of a folder (links to folders included), in name
// order.
std::vector<std::string> subfolderNames(const fs::path& folder, bool stopAtFirst)
{
    std::vector<std::string> names;
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr)
        return names;
    while (const dirent* entry = ::readdir(dir)) {
        if (entry->d_name[0] == '.')
            continue;
        bool isFolder = entry->d_type == DT_DIR;
        if (entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN) {
            struct stat st {};
            isFolder = ::stat((folder / entry->d_name).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
        }
        if (!isFolder)
            continue;
        names.emplace_back(entry->d_name);
        if (stopAtFirst)
            break;
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

FolderTreeModel::FolderTreeModel(QObject* parent) : QAbstractItemModel(parent) {}

FolderTreeModel::~FolderTreeModel() = default;

void FolderTreeModel::setRoots(const std::vector<Root>& newRoots)
{
    beginResetModel();
    ++rootsGeneration;
    roots.clear();
    for (const Root& root : newRoots) {
        roots.push_back(std::make_unique<Node>(root.path, root.caption, nullptr));
        roots.back()->row = int(roots.size()) - 1;
    }
    endResetModel();
}

void FolderTreeModel::setCollection(const FoldersCollection* newCollection)
{
    collection = newCollection;
    refreshChecks();
}

void FolderTreeModel::setGuardedMountPoints(const std::set<std::string>& comparableForms)
{
    guardedMounts = comparableForms;
    refreshChecks();
}

void FolderTreeModel::refreshChecks()
{
    // The views repaint what they show, which asks for those boxes only.
    emit checksChanged();
}

FolderTreeModel::Node* FolderTreeModel::nodeOf(const QModelIndex& index) const
{
    return index.isValid() ? static_cast<Node*>(index.internalPointer()) : nullptr;
}

fs::path FolderTreeModel::pathOf(const QModelIndex& index) const
{
    const Node* node = nodeOf(index);
    return node != nullptr ? node->folder.getPath() : fs::path();
}

const PathFolder* FolderTreeModel::folderOf(const QModelIndex& index) const
{
    const Node* node = nodeOf(index);
    return node != nullptr ? &node->folder : nullptr;
}

bool FolderTreeModel::isGuardedMountPoint(const PathFolder& folder) const
{
    return guardedMounts.count(folder.getComparableForm()) != 0;
}

Qt::CheckState FolderTreeModel::checkStateOf(const PathFolder& folder) const
{
    if (collection == nullptr)
        return Qt::Unchecked;
    bool selected = collection->isSelected(folder);
    // A guarded mount point takes nothing from a tick above it.
    if (selected && isGuardedMountPoint(folder) && !collection->isExplicitlySelected(folder))
        selected = false;
    const bool differs = selected ? collection->hasDifferentBelow(folder)
                                  : collection->hasSelectedBelow(folder);
    if (differs)
        return Qt::PartiallyChecked;
    return selected ? Qt::Checked : Qt::Unchecked;
}

QModelIndex FolderTreeModel::index(int row, int column, const QModelIndex& parent) const
{
    if (column != 0 || row < 0)
        return {};
    if (!parent.isValid())
        return row < int(roots.size()) ? createIndex(row, 0, roots[size_t(row)].get()) : QModelIndex();
    Node* node = nodeOf(parent);
    if (row >= int(node->children.size()))
        return {};
    return createIndex(row, 0, node->children[size_t(row)].get());
}

QModelIndex FolderTreeModel::parent(const QModelIndex& child) const
{
    const Node* node = nodeOf(child);
    if (node == nullptr || node->parent == nullptr)
        return {};
    return createIndex(node->parent->row, 0, node->parent);
}

int FolderTreeModel::rowCount(const QModelIndex& parent) const
{
    if (!parent.isValid())
        return int(roots.size());
    return int(nodeOf(parent)->children.size());
}

int FolderTreeModel::columnCount(const QModelIndex&) const
{
    return 1;
}

bool FolderTreeModel::hasChildren(const QModelIndex& parent) const
{
    if (!parent.isValid())
        return !roots.empty();
    const Node* node = nodeOf(parent);
    if (node->listed)
        return !node->children.empty();
    if (node->hasSubfolders < 0)
        node->hasSubfolders = subfolderNames(node->folder.getPath(), true).empty() ? 0 : 1;
    return node->hasSubfolders == 1;
}

bool FolderTreeModel::canFetchMore(const QModelIndex& parent) const
{
    const Node* node = nodeOf(parent);
    return node != nullptr && !node->listed && !node->listing;
}

void FolderTreeModel::fetchMore(const QModelIndex& parent)
{
    Node* node = nodeOf(parent);
    if (node == nullptr || node->listed || node->listing)
        return;
    if (!listInBackground) {
        listNow(parent);
        return;
    }
    node->listing = true;
    ++listingsRunning;
    const fs::path path = node->folder.getPath();
    // Watched before it is read, so that no change falls in between.
    emit folderListed(QString::fromStdString(path.string()));
    const uint64_t generation = rootsGeneration;
    QPointer<FolderTreeModel> self(this);
    QThreadPool::globalInstance()->start([self, path, generation] {
        std::vector<std::string> names = subfolderNames(path, false);
        // The answer goes through the application object, which outlives
        // the model; the model is looked at on its own thread only.
        QMetaObject::invokeMethod(
            qApp,
            [self, path, generation, names = std::move(names)] {
                if (self)
                    self->applyBackgroundListing(generation, path, names);
            },
            Qt::QueuedConnection);
    });
}

void FolderTreeModel::listNow(const QModelIndex& index)
{
    Node* node = nodeOf(index);
    if (node == nullptr || node->listed)
        return;
    insertListing(index, subfolderNames(node->folder.getPath(), false));
}

void FolderTreeModel::insertListing(const QModelIndex& index, const std::vector<std::string>& names)
{
    Node* node = nodeOf(index);
    node->listed = true;
    if (!node->listing)
        emit folderListed(QString::fromStdString(node->folder.getPath().string()));
    if (names.empty()) {
        // The expander goes.
        emit dataChanged(index, index);
        return;
    }
    beginInsertRows(index, 0, int(names.size()) - 1);
    node->children.reserve(names.size());
    for (const std::string& name : names) {
        const fs::path path = node->folder.getPath() / name;
        node->children.push_back(
            std::make_unique<Node>(path, QString::fromStdWString(Utils::pathToText(fs::path(name))), node));
        node->children.back()->row = int(node->children.size()) - 1;
    }
    endInsertRows();
}

QModelIndex FolderTreeModel::findListedPath(const fs::path& path) const
{
    const PathFolder wanted(path);
    for (const auto& root : roots) {
        int distance = 0;
        if (!wanted.isDescendantOf(root->folder, distance))
            continue;
        const Node* node = root.get();
        while (node != nullptr && node->folder.compare(wanted) != 0) {
            const Node* next = nullptr;
            for (const auto& child : node->children) {
                if (wanted.isDescendantOf(child->folder, distance)) {
                    next = child.get();
                    break;
                }
            }
            node = next;
        }
        if (node != nullptr)
            return createIndex(node->row, 0, const_cast<Node*>(node));
    }
    return {};
}

void FolderTreeModel::applyBackgroundListing(uint64_t generation, const fs::path& path,
                                             const std::vector<std::string>& names)
{
    --listingsRunning;
    if (generation == rootsGeneration) {
        const QModelIndex index = findListedPath(path);
        Node* node = nodeOf(index);
        // Listed at once meanwhile (findPath), or gone.
        if (node != nullptr && node->listing) {
            if (!node->listed)
                insertListing(index, names);
            node->listing = false;
            if (node->relist) {
                node->relist = false;
                refreshFolder(index);
            }
        }
    }
    emit backgroundListingDone();
}

void FolderTreeModel::refreshFolder(const QModelIndex& index)
{
    Node* node = nodeOf(index);
    if (node == nullptr)
        return;
    if (!node->listed) {
        // A listing on its way may have missed the change.
        node->relist = node->listing;
        node->hasSubfolders = -1;
        emit dataChanged(index, index);
        return;
    }
    const std::vector<std::string> names = subfolderNames(node->folder.getPath(), false);
    const std::set<std::string> wanted(names.begin(), names.end());
    const auto nameOf = [](const Node& child) { return child.folder.getPath().filename().string(); };
    const auto renumber = [node](size_t from) {
        for (size_t i = from; i < node->children.size(); ++i)
            node->children[i]->row = int(i);
    };
    for (int row = int(node->children.size()) - 1; row >= 0; --row) {
        if (wanted.count(nameOf(*node->children[size_t(row)])) != 0)
            continue;
        beginRemoveRows(index, row, row);
        node->children.erase(node->children.begin() + row);
        renumber(size_t(row));
        endRemoveRows();
    }
    // Both lists are in name order: what is missing goes where it belongs.
    size_t pos = 0;
    for (const std::string& name : names) {
        if (pos < node->children.size() && nameOf(*node->children[pos]) == name) {
            ++pos;
            continue;
        }
        beginInsertRows(index, int(pos), int(pos));
        node->children.insert(node->children.begin() + std::ptrdiff_t(pos),
                              std::make_unique<Node>(node->folder.getPath() / name,
                                                     QString::fromStdWString(Utils::pathToText(fs::path(name))), node));
        renumber(pos);
        endInsertRows();
        ++pos;
    }
}

QVariant FolderTreeModel::data(const QModelIndex& index, int role) const
{
    const Node* node = nodeOf(index);
    if (node == nullptr)
        return {};
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        return node->caption;
    case Qt::ToolTipRole:
        return QString::fromStdWString(Utils::pathToText(node->folder.getPath()));
    case Qt::DecorationRole: {
        // Looked up once: a theme lookup per painted row is slow.
        static const QIcon drive = QIcon::fromTheme(QStringLiteral("drive-harddisk"));
        static const QIcon folder = QIcon::fromTheme(QStringLiteral("folder"));
        return node->parent == nullptr ? drive : folder;
    }
    case Qt::CheckStateRole:
        if (collection == nullptr)
            return {};
        return int(checkStateOf(node->folder));
    default:
        return {};
    }
}

Qt::ItemFlags FolderTreeModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags result = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (collection != nullptr)
        result |= Qt::ItemIsUserCheckable;
    // Top entries (home, volumes, "/") keep their names.
    if (renamable && nodeOf(index)->parent != nullptr)
        result |= Qt::ItemIsEditable;
    return result;
}

bool FolderTreeModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (role == Qt::EditRole && renamable && index.isValid()) {
        emit renameRequested(index, value.toString());
        return true;
    }
    if (role != Qt::CheckStateRole || !index.isValid())
        return false;
    emit checkClicked(index);
    return true;
}

QModelIndex FolderTreeModel::findPath(const fs::path& path)
{
    const PathFolder wanted(path);
    // The deepest root that holds the path.
    int best = -1, bestDistance = 0;
    for (size_t i = 0; i < roots.size(); ++i) {
        int distance = 0;
        if (wanted.isDescendantOf(roots[i]->folder, distance) && (best < 0 || distance < bestDistance)) {
            best = int(i);
            bestDistance = distance;
        }
    }
    if (best < 0)
        return {};
    QModelIndex current = index(best, 0);
    while (nodeOf(current)->folder.compare(wanted) != 0) {
        listNow(current);
        const Node* node = nodeOf(current);
        QModelIndex next;
        for (const auto& child : node->children) {
            int distance = 0;
            if (wanted.isDescendantOf(child->folder, distance)) {
                next = index(child->row, 0, current);
                break;
            }
        }
        if (!next.isValid())
            return {};
        current = next;
    }
    return current;
}
