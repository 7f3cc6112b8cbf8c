#include "UI/Views/FolderTreeModel.h"

#include "Images/ImageResources.h"
#include "UI/Views/FolderReaders.h"
#include "Utils/FileUtils.h"

#include <QCoreApplication>
#include <QHash>
#include <QIcon>
#include <QPointer>
#include <QThreadPool>

#include <algorithm>
#include <chrono>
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
    QString iconName; // top-level entries only
    Node* parent;
    int row = 0;
    bool listed = false;
    bool listing = false;    // on a worker thread
    bool refreshing = false; // listed again on a worker thread
    bool relist = false;     // it changed while it was read there
    unsigned rowsSerial = 0; // changes whenever its rows are brought up to date
    // Known before listing: whether the folder holds a visible subfolder.
    mutable int hasSubfolders = -1;
    mutable bool probing = false; // being found out on a worker thread
    mutable unsigned probeSerial = 0; // the newest ask
    // Answers from worker threads check it before they touch the node.
    std::shared_ptr<char> alive = std::make_shared<char>();
    std::vector<std::unique_ptr<Node>> children;
};

namespace {

// Time a worker listing may take, with finding out which subfolders have
// subfolders, before it hands the listing over; the rest come afterwards.
constexpr auto LOOK_AHEAD = std::chrono::milliseconds(150);
// How often a worker finding out about subfolders hands over what it has.
constexpr auto PROBE_PIECE = std::chrono::milliseconds(100);

} // namespace

std::vector<std::string> FolderTreeModel::readSubfolders(const fs::path& folder, bool stopAtFirst)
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

namespace {

std::vector<std::string> subfolderNames(const fs::path& folder, bool stopAtFirst)
{
    const FolderTreeModel::SubfolderReader& hook = FolderTreeModel::readerHook();
    return hook ? hook(folder, stopAtFirst) : FolderTreeModel::readSubfolders(folder, stopAtFirst);
}

QString captionOf(const std::string& name)
{
    return QString::fromStdWString(Utils::pathToText(fs::path(name)));
}

} // namespace

FolderTreeModel::SubfolderReader& FolderTreeModel::readerHook()
{
    static SubfolderReader hook;
    return hook;
}

FolderTreeModel::Listing FolderTreeModel::readListing(const fs::path& path, const std::set<std::string>& known)
{
    // The time counts from the start: on a slow disk, where the listing
    // alone took longer, the listing goes over at once.
    const auto until = std::chrono::steady_clock::now() + LOOK_AHEAD;
    Listing listing;
    listing.names = subfolderNames(path, false);
    listing.hasSubfolders.assign(listing.names.size(), -1);
    for (size_t i = 0; i < listing.names.size() && std::chrono::steady_clock::now() < until; ++i) {
        if (known.count(listing.names[i]) == 0)
            listing.hasSubfolders[i] = subfolderNames(path / listing.names[i], true).empty() ? 0 : 1;
    }
    return listing;
}

FolderTreeModel::FolderTreeModel(QObject* parent) : QAbstractItemModel(parent) {}

FolderTreeModel::~FolderTreeModel() = default;

void FolderTreeModel::setRoots(const std::vector<Root>& newRoots)
{
    beginResetModel();
    ++rootsGeneration;
    roots.clear();
    for (const Root& root : newRoots) {
        roots.push_back(std::make_unique<Node>(root.path, root.caption, nullptr));
        roots.back()->iconName = root.iconName;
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
    realRootsKnown = false;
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

std::string FolderTreeModel::realFormOf(const PathFolder& folder) const
{
    const std::string& shown = folder.getComparableForm();
    if (collection == nullptr)
        return shown;
    if (!realRootsKnown) {
        realRoots.clear();
        std::vector<fs::path> selectedRoots;
        collection->getSelectedRoots(selectedRoots);
        for (const fs::path& root : selectedRoots) {
            std::error_code ec;
            const fs::path real = fs::canonical(root, ec);
            const PathFolder shownRoot(root);
            if (!ec && PathFolder(real).getComparableForm() != shownRoot.getComparableForm())
                realRoots.push_back({shownRoot.getComparableForm(), PathFolder(real).getComparableForm()});
        }
        realRootsKnown = true;
    }
    // The walk enters no link below a ticked folder, so only the path of
    // the top-most ticked folder holding this one can lead elsewhere.
    for (const RealRoot& root : realRoots) {
        if (shown.compare(0, root.shownForm.size(), root.shownForm) == 0)
            return root.realForm + shown.substr(root.shownForm.size());
    }
    return shown;
}

bool FolderTreeModel::isGuardedMountPoint(const PathFolder& folder) const
{
    if (guardedMounts.count(folder.getComparableForm()) != 0)
        return true;
    const std::string real = realFormOf(folder);
    return real != folder.getComparableForm() && guardedMounts.count(real) != 0;
}

Qt::CheckState FolderTreeModel::checkStateOf(const PathFolder& folder) const
{
    if (collection == nullptr)
        return Qt::Unchecked;
    const FoldersCollection::Look look = collection->lookAt(folder);
    bool selected = look.selected();
    // A guarded mount point, and everything on its volume, takes nothing
    // from a tick above it: only a tick on the volume itself counts, as in
    // the walk.
    if (selected && !guardedMounts.empty()) {
        // The mount table names real paths: a folder shown below a ticked
        // link is looked up where it really is too.
        const std::string& shown = folder.getComparableForm();
        const std::string real = realFormOf(folder);
        int mountDistance = -1;
        for (const std::string* form : {&shown, &real}) {
            for (const std::string& mount : guardedMounts) {
                if (mount.size() > form->size() || form->compare(0, mount.size(), mount) != 0)
                    continue;
                const int distance = int(std::count(form->begin() + long(mount.size()), form->end(), '/'));
                if (mountDistance < 0 || distance < mountDistance)
                    mountDistance = distance;
            }
        }
        if (mountDistance >= 0 && look.distance > mountDistance)
            selected = false;
    }
    // Below a guarded mount that took the tick away, a SELECTED entry is
    // what differs, as for any unticked folder.
    const bool differs = selected ? look.blockedBelow : look.selectedBelow;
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
    Node* node = nodeOf(parent);
    if (node->listed)
        return !node->children.empty();
    if (node->hasSubfolders < 0) {
        // Found out on a worker thread, for every tree: the top entries
        // include network volumes. Until it has looked, the folder may
        // well have some.
        queueProbe(node);
        return true;
    }
    return node->hasSubfolders == 1;
}

void FolderTreeModel::queueProbe(Node* node) const
{
    if (node->probing)
        return;
    node->probing = true;
    probeQueue.push_back({node, node->alive, node->folder.getPath(), ++node->probeSerial});
    if (probesScheduled || probesRunning)
        return;
    probesScheduled = true;
    // After the view's pass: everything it asked about goes in one batch.
    QMetaObject::invokeMethod(const_cast<FolderTreeModel*>(this), &FolderTreeModel::startProbes,
                              Qt::QueuedConnection);
}

void FolderTreeModel::startProbes()
{
    probesScheduled = false;
    if (probesRunning || probeQueue.empty())
        return;
    probesRunning = true;
    std::vector<ProbeAnswer> batch;
    batch.reserve(probeQueue.size());
    for (ProbeAnswer& ask : probeQueue)
        if (!ask.alive.expired())
            batch.push_back(std::move(ask));
    probeQueue.clear();
    if (batch.empty()) {
        probesRunning = false;
        return;
    }
    const uint64_t generation = rootsGeneration;
    QPointer<FolderTreeModel> self(this);
    UI::Views::folderReaders().start([self, generation, batch = std::move(batch)]() mutable {
        // On a slow disk the answers go in pieces, a few times a second.
        const auto post = [self, generation](std::vector<ProbeAnswer> answers, bool last) {
            QMetaObject::invokeMethod(
                qApp,
                [self, generation, last, answers = std::move(answers)] {
                    if (self)
                        self->applyProbes(generation, answers, last);
                },
                Qt::QueuedConnection);
        };
        std::vector<ProbeAnswer> piece;
        auto posted = std::chrono::steady_clock::now();
        for (ProbeAnswer& answer : batch) {
            answer.hasSubfolders = subfolderNames(answer.path, true).empty() ? 0 : 1;
            piece.push_back(std::move(answer));
            if (std::chrono::steady_clock::now() - posted > PROBE_PIECE) {
                post(std::move(piece), false);
                piece.clear();
                posted = std::chrono::steady_clock::now();
            }
        }
        post(std::move(piece), true);
    });
}

void FolderTreeModel::applyProbes(uint64_t generation, const std::vector<ProbeAnswer>& answers, bool last)
{
    // The rows whose expander goes are told a run of siblings at a time: a
    // view that sizes its column to the contents measures the rows again
    // for every change it hears, so one per row of a large folder would
    // hold the window for as long as the rows squared.
    Node* runParent = nullptr;
    int runFirst = 0, runLast = -1;
    const auto tellRun = [&] {
        if (runLast < runFirst)
            return;
        const QModelIndex parent = runParent != nullptr ? createIndex(runParent->row, 0, runParent) : QModelIndex();
        emit dataChanged(index(runFirst, 0, parent), index(runLast, 0, parent));
        runLast = -1;
    };
    for (const ProbeAnswer& answer : answers) {
        if (answer.alive.expired())
            continue;
        Node* node = answer.node;
        if (answer.serial != node->probeSerial)
            continue; // asked again since (the folder changed)
        node->probing = false;
        if (generation != rootsGeneration || node->listed || node->hasSubfolders >= 0)
            continue; // listed meanwhile
        node->hasSubfolders = answer.hasSubfolders;
        // The expander shown meanwhile goes.
        if (node->hasSubfolders == 0) {
            if (runLast >= runFirst && node->parent == runParent) {
                runFirst = std::min(runFirst, node->row);
                runLast = std::max(runLast, node->row);
            } else {
                tellRun();
                runParent = node->parent;
                runFirst = runLast = node->row;
            }
            emit emptyFolderShown(QString::fromStdString(node->folder.getPath().string()));
        }
    }
    tellRun();
    if (!last)
        return;
    probesRunning = false;
    if (!probeQueue.empty())
        startProbes();
    emit backgroundListingDone();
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
    // The answer goes to the row that asked: the same folder may show under
    // another top entry too, and that row was not asked for.
    std::weak_ptr<char> alive = node->alive;
    UI::Views::folderReaders().start([self, node, alive, path, generation] {
        Listing listing = readListing(path, {});
        // The answer goes through the application object, which outlives
        // the model; the model is looked at on its own thread only.
        QMetaObject::invokeMethod(
            qApp,
            [self, node, alive, generation, listing = std::move(listing)] {
                if (self)
                    self->applyBackgroundListing(generation, self->indexOfLiving(node, alive), listing);
            },
            Qt::QueuedConnection);
    });
}

void FolderTreeModel::listNow(const QModelIndex& index)
{
    Node* node = nodeOf(index);
    if (node == nullptr || node->listed)
        return;
    insertListing(index, {subfolderNames(node->folder.getPath(), false), {}});
}

void FolderTreeModel::insertListing(const QModelIndex& index, const Listing& listing)
{
    const std::vector<std::string>& names = listing.names;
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
    for (size_t i = 0; i < names.size(); ++i) {
        const fs::path path = node->folder.getPath() / names[i];
        node->children.push_back(std::make_unique<Node>(path, captionOf(names[i]), node));
        node->children.back()->row = int(node->children.size()) - 1;
        if (i < listing.hasSubfolders.size())
            node->children.back()->hasSubfolders = listing.hasSubfolders[i];
        if (node->children.back()->hasSubfolders == 0)
            emit emptyFolderShown(QString::fromStdString(path.string()));
    }
    endInsertRows();
}

std::vector<QModelIndex> FolderTreeModel::listedIndexesOf(const fs::path& path) const
{
    // A folder may show under several top entries (the pictures folder
    // under home and as an entry of its own): each of its rows is found.
    const PathFolder wanted(path);
    std::vector<QModelIndex> found;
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
            found.push_back(createIndex(node->row, 0, const_cast<Node*>(node)));
    }
    return found;
}

QModelIndex FolderTreeModel::indexOfLiving(Node* node, const std::weak_ptr<char>& alive) const
{
    return alive.expired() ? QModelIndex() : createIndex(node->row, 0, node);
}

void FolderTreeModel::applyBackgroundListing(uint64_t generation, const QModelIndex& index, const Listing& listing)
{
    --listingsRunning;
    if (generation == rootsGeneration) {
        Node* node = nodeOf(index);
        // Listed at once meanwhile (findPath), or gone.
        if (node != nullptr && node->listing) {
            if (!node->listed)
                insertListing(index, listing);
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
        node->probing = false; // an answer on its way may be out of date
        emit dataChanged(index, index);
        return;
    }
    if (!listInBackground) {
        refreshFolderNow(index);
        return;
    }
    if (node->refreshing) {
        node->relist = true;
        return;
    }
    node->refreshing = true;
    ++listingsRunning;
    const unsigned rowsSerial = node->rowsSerial;
    std::set<std::string> known;
    for (const auto& child : node->children)
        known.insert(child->folder.getPath().filename().string());
    const fs::path path = node->folder.getPath();
    const uint64_t generation = rootsGeneration;
    QPointer<FolderTreeModel> self(this);
    std::weak_ptr<char> alive = node->alive;
    UI::Views::folderReaders().start([self, node, alive, path, generation, rowsSerial, known = std::move(known)] {
        Listing listing = readListing(path, known);
        QMetaObject::invokeMethod(
            qApp,
            [self, node, alive, generation, rowsSerial, listing = std::move(listing)] {
                if (self)
                    self->applyBackgroundRefresh(generation, self->indexOfLiving(node, alive), rowsSerial, listing);
            },
            Qt::QueuedConnection);
    });
}

void FolderTreeModel::applyBackgroundRefresh(uint64_t generation, const QModelIndex& index, unsigned rowsSerial,
                                             const Listing& listing)
{
    --listingsRunning;
    if (generation == rootsGeneration) {
        Node* node = nodeOf(index);
        if (node != nullptr && node->refreshing) {
            node->refreshing = false;
            // Rows brought up to date meanwhile (the tree's own operation)
            // are newer than what was read: it is read once more.
            if (node->rowsSerial == rowsSerial)
                applyNames(index, listing);
            else
                node->relist = true;
            if (node->relist) {
                node->relist = false;
                refreshFolder(index);
            }
        }
    }
    emit backgroundListingDone();
}

void FolderTreeModel::refreshFolderNow(const QModelIndex& index)
{
    Node* node = nodeOf(index);
    if (node == nullptr)
        return;
    if (!node->listed) {
        refreshFolder(index);
        return;
    }
    applyNames(index, {subfolderNames(node->folder.getPath(), false), {}});
}

void FolderTreeModel::applyNames(const QModelIndex& index, const Listing& listing)
{
    Node* node = nodeOf(index);
    ++node->rowsSerial;
    const std::vector<std::string>& names = listing.names;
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
    for (size_t i = 0; i < names.size(); ++i) {
        const std::string& name = names[i];
        if (pos < node->children.size() && nameOf(*node->children[pos]) == name) {
            ++pos;
            continue;
        }
        beginInsertRows(index, int(pos), int(pos));
        node->children.insert(node->children.begin() + std::ptrdiff_t(pos),
                              std::make_unique<Node>(node->folder.getPath() / name, captionOf(name), node));
        if (i < listing.hasSubfolders.size())
            node->children[pos]->hasSubfolders = listing.hasSubfolders[i];
        if (node->children[pos]->hasSubfolders == 0)
            emit emptyFolderShown(QString::fromStdString(node->children[pos]->folder.getPath().string()));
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
        // Looked up once a name: a theme lookup per painted row is slow.
        static const QIcon folder = [] {
            ImageResources::ensureFallbackIconTheme();
            return QIcon::fromTheme(QStringLiteral("folder"));
        }();
        static QHash<QString, QIcon> topIcons;
        if (node->parent != nullptr)
            return folder;
        auto it = topIcons.find(node->iconName);
        if (it == topIcons.end())
            it = topIcons.insert(node->iconName, QIcon::fromTheme(node->iconName));
        return *it;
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
        const bool wasListed = nodeOf(current)->listed;
        listNow(current);
        const auto nextOf = [this, &wanted](const QModelIndex& at) {
            for (const auto& child : nodeOf(at)->children) {
                int distance = 0;
                if (wanted.isDescendantOf(child->folder, distance))
                    return index(child->row, 0, at);
            }
            return QModelIndex();
        };
        QModelIndex next = nextOf(current);
        // A folder made since the listing, before the tree heard of it.
        if (!next.isValid() && wasListed) {
            refreshFolderNow(current);
            next = nextOf(current);
        }
        if (!next.isValid())
            return {};
        current = next;
    }
    return current;
}
