/*
 * Shows folders as a tree below the home folder, the pictures folder, the mounted volumes and "/",
 * and creates, renames, deletes, copies and moves on disk. A drop is judged by dropKindFor(),
 * checked by refusesDrop() and carried out by dropFiles(), which asks its questions before it
 * touches the disk. Disk changes run inside an OperationBracket; renames, deletions and drops also
 * tell the catalogue there, and the tree reads the folders again after the bracket has closed.
 * Questions go to callbacks, and one that is not set counts as the answer that changes nothing.
 * The checked folders are one collection shared with the model.
 */
#include "UI/Views/CShellFolderTree.h"

#include "Data/CatalogueFile.h"
#include "Data/DataManager.h"
#include "Data/FilesManager.h"
#include "Data/Media.h"
#include "Data/RevisionFile.h"
#include "Data/FolderDisplayName.h"
#include "Platform/Trash/Trash.h"
#include "Utils/Logging.h"
#include "Utils/StringTable.h"
#include "HLFeatures/PathFolder.h"
#include "UI/Utils/DropEffectMenu.h"
#include "UI/Utils/OLEUtils.h"
#include "UI/Views/DrawableItemsPanel.h"
#include "UI/Views/FolderTreeModel.h"
#include "Utils/ProgressThread.h"
#include "Utils/FileUtils.h"
#include "Utils/Folders.h"
#include "Utils/MountTable.h"
#include "Utils/VolumeTable.h"

#include <QDir>
#include <QDragEnterEvent>
#include <QGuiApplication>
#include <QHeaderView>
#include <QMetaObject>
#include <QMimeData>
#include <QPainter>
#include <QUrl>

#include <sys/stat.h>

#include <optional>
#include <system_error>

namespace fs = std::filesystem;

namespace {

constexpr uint32_t IDS_INVALID_NAME = 10006;
constexpr uint32_t IDS_FOLDER_EXISTS = 10980;
constexpr uint32_t IDS_CANT_DELETE_FOLDER = 10982;
constexpr uint32_t IDS_NEW_FOLDER = 10983;
constexpr uint32_t IDS_CANT_CREATE_FOLDER = 10989;
constexpr uint32_t IDS_COPYING = 10992;
constexpr uint32_t IDS_MOVING = 10993;
constexpr uint32_t IDS_CANT_COPY = 10996;
constexpr uint32_t IDS_CANT_MOVE = 10997;
constexpr uint32_t IDS_HOLDS_CATALOGUE = 14156;
constexpr uint32_t IDS_CATALOGUE_FILE = 14312;

QString captionOf(const fs::path& path)
{
    return QString::fromStdWString(Data::getFolderDisplayName(path));
}

// The catalogue's idea of a folder ends with a separator.
fs::path asFolder(const fs::path& path)
{
    // Appending an empty path adds the separator: "/a/b" becomes "/a/b/", while "/a/b/" stays as
    // it is.
    return path / "";
}

// A tree operation: announced, with the catalogue's background tasks
// suspended and waited for.
class OperationBracket {
public:
    // The signal goes out first and the suspension follows; the destructor undoes them in reverse.
    // Without an open catalogue there is nothing to suspend, which is why the suspender is
    // optional.
    explicit OperationBracket(CShellFolderTree& tree) : tree(tree)
    {
        emit tree.fileOperation(true);
        if (Data::DataManager::getConnection())
            suspender.emplace(Data::theDataManager, true);
    }
    ~OperationBracket()
    {
        // The background tasks are released before the end is announced, so listeners are told
        // only when the catalogue is running normally again. This also covers the early returns
        // inside a bracket.
        suspender.reset();
        emit tree.fileOperation(false);
    }

private:
    CShellFolderTree& tree;
    std::optional<Data::DataManager::BackgroundTasksSuspender> suspender;
};

// The file system a path lies on; 0 when it cannot be read.
dev_t deviceOf(const fs::path& path)
{
    struct stat info {};
    // lstat() does not follow links, so a link is judged by where it lies itself, in line with
    // moving the link and not what it points to.
    return ::lstat(path.c_str(), &info) == 0 ? info.st_dev : 0;
}

// The local files and folders a drag carries.
std::vector<fs::path> droppedPaths(const QMimeData* data)
{
    std::vector<fs::path> paths;
    if (data == nullptr || !data->hasUrls())
        return paths;
    std::error_code ec;
    for (const QUrl& url : data->urls()) {
        if (!url.isLocalFile())
            continue;
        // A folder's URL may end with a slash, which would leave filename() empty, and the drop
        // builds its destination from that name. "/a/b/" therefore becomes "/a/b".
        fs::path path = fs::path(url.toLocalFile().toStdString()).lexically_normal();
        if (!path.has_filename())
            path = path.parent_path();
        // Asked of the entry itself, so a link whose target is gone can still be dragged.
        if (fs::exists(fs::symlink_status(path, ec)))
            paths.push_back(path);
    }
    return paths;
}

// The bytes below a file or folder (links count as nothing).
uint64_t bytesOf(const fs::path& path)
{
    std::error_code ec;
    const fs::file_status status = fs::symlink_status(path, ec);
    if (fs::is_regular_file(status))
        return fs::file_size(path, ec);
    uint64_t total = 0;
    if (fs::is_directory(status)) {
        for (fs::recursive_directory_iterator i(path, fs::directory_options::skip_permission_denied, ec), end;
             !ec && i != end; i.increment(ec)) {
            if (i->is_regular_file(ec))
                total += i->file_size(ec);
        }
    }
    return total;
}

// Failed comes with a text in `failure`; Stopped means the user cancelled, and callers show no
// message for it.
enum class CopyResult { Done, Failed, Stopped };

// Copies a file or a folder with everything below it to `to`, which must
// not exist unless `replace` (a file onto a file).
CopyResult copyTree(const fs::path& from, const fs::path& to, bool replace, Utils::UI::ProgressThread* progress,
                    std::string& failure)
{
    std::error_code ec;
    const fs::file_status status = fs::symlink_status(from, ec);
    // Tested first and without following, so a link is recreated as a link and a link to a folder
    // is never walked into.
    if (fs::is_symlink(status)) {
        fs::copy_symlink(from, to, ec);
    } else if (fs::is_directory(status)) {
        if (!fs::create_directory(to, ec) && !ec)
            ec = std::make_error_code(std::errc::file_exists);
        for (fs::directory_iterator i(from, ec), end; !ec && i != end; i.increment(ec)) {
            // Entries below a folder never replace anything. The first result other than Done is
            // handed straight up through all levels, ending the whole copy.
            const CopyResult result = copyTree(i->path(), to / i->path().filename(), false, progress, failure);
            if (result != CopyResult::Done)
                return result;
        }
    } else {
        fs::copy_file(from, to, replace ? fs::copy_options::overwrite_existing : fs::copy_options::none, ec);
        if (!ec && progress)
            progress->incProgress(int64_t(fs::file_size(to, ec)));
        ec.clear();
    }
    if (ec) {
        failure = ec.message();
        return CopyResult::Failed;
    }
    // Cancelling is looked at after each entry, so a file being copied is finished first.
    return progress && progress->isCancelled() ? CopyResult::Stopped : CopyResult::Done;
}

// The backup copies on discs saved as folders that the paths would take
// out of their place: files of a disc, and folders inside one.
std::vector<int32_t> discCopiesLeaving(const std::vector<fs::path>& paths, tstring& discName)
{
    std::vector<int32_t> copies;
    if (!Data::DataManager::getConnection())
        return copies;
    std::error_code ec;
    for (const fs::path& path : paths) {
        Data::Media disc;
        if (fs::is_directory(fs::symlink_status(path, ec))) {
            std::vector<int32_t> below;
            Data::theDataManager.getFolderDiscFilesUnder(path, below, disc, true);
            copies.insert(copies.end(), below.begin(), below.end());
        } else {
            const int32_t fileID = Data::theDataManager.getFolderDiscFile(path, disc);
            if (fileID != Data::INVALID_ID)
                copies.push_back(fileID);
        }
        // Takes the label of the first disc that turns up copies. The copies may come from several
        // discs, but the question to the user names just this one.
        if (discName.empty() && !copies.empty())
            discName = disc.volumeLabel;
    }
    return copies;
}

// Works by ID alone, with the path left empty. An empty list does nothing.
void forgetDiscCopies(const std::vector<int32_t>& copies)
{
    std::vector<Data::DataManager::DeletedFile> gone;
    for (int32_t fileID : copies)
        gone.push_back({fileID, {}});
    if (!gone.empty())
        Data::theDataManager.forgetDeletedFiles(gone);
}

template <typename F>
void tellCatalogue(const char* where, F change)
{
    if (!Data::DataManager::getConnection())
        return;
    // By now the disk has already changed, so an exception from the catalogue is logged and not
    // passed on: the folder operation itself still counts as done.
    try {
        change();
    } catch (const Utils::Exceptions::SLException& e) {
        Logging::logException(Logging::getCategory(where), e, L"The catalogue could not follow a folder change");
    }
}

} // namespace

// The model's signals are connected before refreshRoots() fills it, so that folders listed during
// that first filling are watched too. The device observer is added last, when the tree is ready to
// be refreshed.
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
    connect(model, &FolderTreeModel::emptyFolderShown, this,
            [this](const QString& path) { watcher.addPathSoon(path); });
    // In the file browser they are read again on a worker thread.
    connect(&watcher, &FolderWatcher::directoryChanged, this, [this](const QString& path) {
        // One folder can be listed at several places, for example below its own root and again
        // below "/", so each index is refreshed.
        for (const QModelIndex& index : model->listedIndexesOf(fs::path(path.toStdString())))
            model->refreshFolder(index);
    });
    connect(model, &FolderTreeModel::renameRequested, this, &CShellFolderTree::onRenameRequested);
    setEditTriggers(QAbstractItemView::EditKeyPressed);
    refreshRoots();
    expand(model->index(0, 0));
    Utils::DeviceChangeNotifier::addObserver(this);
}

CShellFolderTree::~CShellFolderTree()
{
    // The notifier holds a plain pointer to this tree, which must be gone before the tree is.
    Utils::DeviceChangeNotifier::removeObserver(this);
}

QString CShellFolderTree::volumeIconName(Utils::VolumeKind kind)
{
    switch (kind) {
    case Utils::VolumeKind::Removable:
        return QStringLiteral("drive-removable-media");
    case Utils::VolumeKind::Optical:
        return QStringLiteral("media-optical");
    case Utils::VolumeKind::Network:
        return QStringLiteral("folder-remote");
    // Named without an icon of their own instead of using a default case, so that a compiler can
    // warn when a new kind is added.
    case Utils::VolumeKind::Fixed:
    case Utils::VolumeKind::RamDisk:
        break;
    }
    return QStringLiteral("drive-harddisk");
}

void CShellFolderTree::refreshRoots()
{
    // Remembered as a path, because setting new roots makes the present indexes useless.
    const fs::path selected = getSelectedPath();
    std::vector<FolderTreeModel::Root> roots;
    const fs::path home = QDir::homePath().toStdString();
    roots.push_back({home, captionOf(home), QStringLiteral("user-home")});
    const fs::path pictures = Utils::getSpecialFolderPath(Utils::SpecialFolder::Pictures);
    // The pictures folder gets a root only if it exists and is not the home folder itself, which
    // would otherwise appear twice.
    if (!pictures.empty() && fs::is_directory(pictures) && PathFolder(pictures).compare(PathFolder(home)) != 0)
        roots.push_back({pictures, captionOf(pictures), QStringLiteral("folder-pictures")});
    std::set<std::string> guarded;
    for (const Utils::Volume& volume : Utils::VolumeTable::list()) {
        const fs::path mountPoint = volume.mount.mountPoint;
        const bool local = volume.kind == Utils::VolumeKind::Fixed || volume.kind == Utils::VolumeKind::RamDisk;
        // Network, optical and removable volumes are guarded, and so is any file system whose type
        // begins with "fuse", such as "fuseblk", even when its volume is reported as fixed.
        // toggleFolder() selects a guarded mount point only explicitly.
        if (!local || volume.mount.fsType.compare(0, 4, "fuse") == 0)
            guarded.insert(PathFolder(mountPoint).getComparableForm());
        // Comes after the guarding above: a volume mounted at "/" or at the home folder has a root
        // already, but may still need to be guarded.
        if (mountPoint == "/" || PathFolder(mountPoint).compare(PathFolder(home)) == 0)
            continue;
        roots.push_back({mountPoint, captionOf(mountPoint), volumeIconName(volume.kind)});
    }
    // Pseudo file systems are guarded as well but get no root. They are looked up in the full
    // mount table.
    for (const Utils::MountEntry& mount : Utils::MountTable::read()) {
        if (Utils::VolumeTable::isPseudoFileSystem(mount))
            guarded.insert(PathFolder(mount.mountPoint).getComparableForm());
    }
    roots.push_back({"/", QStringLiteral("/"), QStringLiteral("drive-harddisk")});
    // Emptied before the new roots go in, so that watches added while those are being listed are
    // not thrown away again.
    watcher.removeAll();
    model->setRoots(roots);
    model->setGuardedMountPoints(guarded);
    // If the selected folder can no longer be found, for instance on a volume that was removed,
    // nothing is selected rather than some other folder.
    if (selected.empty() || !selectPath(selected))
        setCurrentIndex(QModelIndex());
    emit rootsRefreshed();
}

void CShellFolderTree::setCheckable(bool checkable)
{
    // The model works directly on this tree's collection. Changing the collection therefore has to
    // be followed by refreshChecks(), as clearCheckedFolders() and toggleFolder() do. A null
    // pointer switches the check boxes off.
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
    // The state shown decides, and it can come from a parent folder. A fully checked folder is
    // blocked, while an unchecked or partly checked one is selected, so a click on a partial mark
    // always leads to selecting.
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

// Leaves the selection as it was and returns false when the model cannot find the folder.
bool CShellFolderTree::selectPath(const fs::path& folder)
{
    const QModelIndex index = model->findPath(folder);
    if (!index.isValid())
        return false;
    // Every ancestor is opened, since a row below a closed folder could not be scrolled into view.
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
    // Queued, so the roots are rebuilt from the event loop after the notifier's call has returned,
    // not in the middle of it.
    if (event == Utils::DeviceEvent::VolumeArrived || event == Utils::DeviceEvent::VolumeRemoved)
        QMetaObject::invokeMethod(this, &CShellFolderTree::refreshRoots, Qt::QueuedConnection);
    return true;
}

// The one switch for renaming, dropping and listing in the background. Both the view and its
// viewport must accept drops, as it is the viewport that receives the drag events.
void CShellFolderTree::setFolderOperations(bool enabled)
{
    folderOperations = enabled;
    model->setRenamable(enabled);
    model->setListInBackground(enabled);
    setAcceptDrops(enabled);
    viewport()->setAcceptDrops(enabled);
}

// 32 shifted left by 20 is 33554432 bytes, or 32 MiB. dropFiles() shows progress only above this
// amount.
uint64_t CShellFolderTree::longCopyBytes = 32u << 20;

// The keys are asked in a fixed order: albums and Ctrl give a copy, then Shift a move. Without a
// key, a drop within one file system moves, and a drop to another one copies.
CShellFolderTree::DropKind CShellFolderTree::dropKindFor(const std::vector<fs::path>& sources, const fs::path& target,
                                                         Qt::KeyboardModifiers modifiers, bool fromAlbums)
{
    std::error_code ec;
    if (sources.empty() || target.empty() || !fs::is_directory(target, ec))
        return DropKind::None;
    const PathFolder into(target);
    bool sameDevice = true;
    for (const fs::path& source : sources) {
        // Already there, or a folder into itself or below itself.
        int distance = 0;
        // One unsuitable source refuses the whole drop. With /a/b as the source, /a is refused
        // because it is there already, and /a/b and /a/b/c because a folder cannot go into itself.
        const PathFolder folder(source);
        if (PathFolder(source.parent_path()).compare(into) == 0 || folder.compare(into) == 0
            || (fs::is_directory(fs::symlink_status(source, ec)) && into.isDescendantOf(folder, distance)))
            return DropKind::None;
        // One source on another file system is enough to make the whole drop a copy by default.
        sameDevice = sameDevice && deviceOf(source) == deviceOf(target);
    }
    if (fromAlbums || (modifiers & Qt::ControlModifier))
        return DropKind::Copy;
    if (modifiers & Qt::ShiftModifier)
        return DropKind::Move;
    return sameDevice ? DropKind::Move : DropKind::Copy;
}

bool CShellFolderTree::refusesDrop(const std::vector<fs::path>& sources, const fs::path& target, bool move,
                                   tstring& refusal)
{
    refusal.clear();
    // Looks at the name each source would get in the target, not at the source: a file that merely
    // has the same name as the open catalogue must not land on top of it. This holds for copies as
    // well as moves.
    for (const fs::path& source : sources)
        if (replacesCatalogue(target / source.filename(), refusal))
            return true;
    // The catalogue's files and folder, or one above it, are copied but
    // never moved.
    if (move)
        for (const fs::path& source : sources)
            if (holdsCatalogue(source, refusal))
                return true;
    return false;
}

// Works in three stages: refusals and questions, then the disk changes step by step, then the
// catalogue and the tree. False with an empty error means that the user said no or stopped, so
// callers have nothing to report.
bool CShellFolderTree::dropFiles(const std::vector<fs::path>& sources, const fs::path& target, bool move,
                                 tstring& error)
{
    if (refusesDrop(sources, target, move, error))
        return false;
    std::vector<int32_t> discCopies;
    if (move) {
        tstring discName;
        discCopies = discCopiesLeaving(sources, discName);
        // Asked only for moves, since a copy leaves the disc's files where they are. Without a
        // callback the move is not made.
        if (!discCopies.empty()
            && (!confirmDiscCopiesLeave || !confirmDiscCopiesLeave(discCopies.size(), discName)))
            return false;
    }
    struct Step {
        fs::path from, to;
        bool replace = false;
        bool rename = false; // a move within one file system
    };
    // The full plan is made before anything is changed, so that Stop at any question leaves the
    // disk untouched.
    std::vector<Step> steps;
    std::error_code ec;
    const dev_t targetDevice = deviceOf(target);
    for (const fs::path& source : sources) {
        Step step{source, target / source.filename()};
        // A rename is possible only within one file system. Anything else is copied, and for a
        // move the source is removed afterwards.
        step.rename = move && deviceOf(source) == targetDevice;
        if (fs::exists(fs::symlink_status(step.to, ec))) {
            // Never replaced without asking; folders never.
            const bool folder = fs::is_directory(fs::symlink_status(step.to, ec))
                                || fs::is_directory(fs::symlink_status(source, ec));
            // A conflict that involves a folder is put to the callback too, which lets the user
            // stop the drop, but any other answer skips that source.
            const ReplaceAnswer answer = confirmReplace ? confirmReplace(step.to, folder) : ReplaceAnswer::Skip;
            if (answer == ReplaceAnswer::Stop)
                return false;
            if (answer == ReplaceAnswer::Skip || folder)
                continue;
            step.replace = true;
        }
        steps.push_back(step);
    }
    // Everything was skipped, which counts as success: no operation is announced and nothing is
    // read again.
    if (steps.empty())
        return true;

    std::vector<fs::path> moved;
    std::vector<Data::DataManager::DeletedFile> replaced;
    bool ok = true;
    {
        OperationBracket bracket(*this);
        // Renames move no data and are left out of the total, so a drop made up of renames alone
        // never shows progress.
        uint64_t copyBytes = 0;
        for (const Step& step : steps)
            if (!step.rename)
                copyBytes += bytesOf(step.from);
        std::optional<Utils::UI::ProgressThread::Scope> progress;
        // Declared after the bracket and so destroyed before it: the progress display is closed by
        // the time the end of the operation is announced.
        if (copyBytes > longCopyBytes) {
            progress.emplace(Utils::UI::ProgressThread::begin());
            (*progress)->setCaption(move ? IDS_MOVING : IDS_COPYING);
            (*progress)->setProgressAndMax(0, int64_t(copyBytes));
        }
        for (const Step& step : steps) {
            if (progress)
                (*progress)->setLine(0, Utils::pathToText(step.from), true);
            // Asked before the step runs, because after a move there is nothing left at the source
            // to ask about.
            const bool folder = fs::is_directory(fs::symlink_status(step.from, ec));
            std::string failure;
            bool done = false;
            if (step.rename) {
                // rename(2) replaces a file the user agreed to replace.
                done = step.replace ? ::rename(step.from.c_str(), step.to.c_str()) == 0
                                    : Utils::renameNoReplace(step.from, step.to);
                // errno belongs to the rename just made and is read before another call can change
                // it.
                if (!done)
                    failure = std::generic_category().message(errno);
            } else {
                const CopyResult result =
                    copyTree(step.from, step.to, step.replace, progress ? progress->get() : nullptr, failure);
                if (result == CopyResult::Stopped) {
                    // The steps already finished stay as they are, and the code after the loop
                    // still tells the catalogue about them. The error stays empty, so no message
                    // follows a cancel.
                    ok = false;
                    break;
                }
                done = result == CopyResult::Done;
                // A move across file systems removes what was copied whole.
                if (done && move) {
                    fs::remove_all(step.from, ec);
                    if (ec) {
                        failure = ec.message();
                        done = false;
                    }
                }
            }
            if (!done) {
                error = Utils::formatted(Utils::StringTable::get(move ? IDS_CANT_MOVE : IDS_CANT_COPY),
                                         Utils::pathToText(step.from).c_str(),
                                         QString::fromStdString(failure).toStdWString().c_str());
                ok = false;
                break;
            }
            // Recorded only for steps that were carried out. These files are known by path alone,
            // hence the invalid ID.
            if (step.replace)
                replaced.push_back({Data::INVALID_ID, step.to});
            // A folder is passed with its closing separator and a file without one, which is how
            // the catalogue tells them apart.
            if (move)
                moved.push_back(folder ? asFolder(step.from) : step.from);
        }
        // The catalogue forgets the files that were replaced and follows
        // the ones that moved.
        tellCatalogue("CShellFolderTree::dropFiles", [&] {
            // Comes before the moves are recorded: replaced files are forgotten by path, and after
            // the update that same path would belong to the file that moved in.
            if (!replaced.empty())
                Data::theDataManager.forgetDeletedFiles(replaced);
            if (!moved.empty())
                Data::theDataManager.updateMovedFiles(moved, asFolder(target));
            // The copies that left their disc (a move stopped half-way
            // leaves some there).
            std::vector<int32_t> left;
            for (int32_t fileID : discCopies) {
                // The IDs were collected before the operation. One that the catalogue no longer
                // knows has nothing left to forget.
                if (!Data::theFilesManager.fileExists(fileID))
                    continue;
                Data::RevisionFile file;
                Data::theFilesManager.getFile(fileID, file);
                // A disc copy is forgotten only if its file is really gone from its place, so
                // those a stopped move never reached keep their entries.
                if (!fs::exists(fs::symlink_status(file.getFullPath(), ec)))
                    left.push_back(fileID);
            }
            forgetDiscCopies(left);
        });
    }
    // The target and each source's parent are read again even after a failure, since earlier steps
    // may have changed them.
    refreshFolder(target);
    for (const Step& step : steps)
        refreshFolder(step.from.parent_path());
    return ok;
}

CShellFolderTree::DropKind CShellFolderTree::dropAt(const QMimeData* data, const QPoint& point,
                                                    Qt::KeyboardModifiers modifiers, fs::path& target)
{
    // A point below the last row has no index. The target is then empty, and the drop is refused.
    const QModelIndex index = indexAt(point);
    target = index.isValid() ? model->pathOf(index) : fs::path();
    if (!folderOperations || target.empty())
        return DropKind::None;
    const bool fromAlbums = data->hasFormat(QString::fromLatin1(DrawableItemsPanel::PANEL_ITEMS_MIME_TYPE));
    return dropKindFor(droppedPaths(data), target, modifiers, fromAlbums);
}

void CShellFolderTree::dragEnterEvent(QDragEnterEvent* event)
{
    // The button is up by the time of the drop: noted while it is held.
    rightButtonDrag = (event->buttons() & Qt::RightButton) || (QGuiApplication::mouseButtons() & Qt::RightButton)
                      || DrawableItemsPanel::isRightButtonDrag();
    // Says only that the drag carries something usable. Whether it may be dropped at a certain
    // folder is decided on each move.
    if (folderOperations && !droppedPaths(event->mimeData()).empty())
        event->accept();
    else
        event->ignore();
}

void CShellFolderTree::dragMoveEvent(QDragMoveEvent* event)
{
    // Only ever switched on here, since dragEnterEvent() sets it afresh for every new drag.
    if (event->buttons() & Qt::RightButton)
        rightButtonDrag = true;
    fs::path target;
    const DropKind kind = dropAt(event->mimeData(), event->position().toPoint(), event->modifiers(), target);
    const QModelIndex index = kind == DropKind::None ? QModelIndex() : indexAt(event->position().toPoint());
    // Repaints only when the marked folder changes, not on each mouse movement.
    if (QModelIndex(dropTarget) != index) {
        dropTarget = index;
        viewport()->update();
    }
    // Only what the dragging program allows.
    const Qt::DropAction action =
        kind == DropKind::None ? Qt::IgnoreAction
                               : Utils::OLE::filterDropEffect(kind == DropKind::Copy ? Qt::CopyAction : Qt::MoveAction,
                                                              event->possibleActions());
    if (action != Qt::CopyAction && action != Qt::MoveAction) {
        event->ignore();
        return;
    }
    event->setDropAction(action);
    event->accept();
}

void CShellFolderTree::dragLeaveEvent(QDragLeaveEvent* event)
{
    dropTarget = QModelIndex();
    viewport()->update();
    QTreeView::dragLeaveEvent(event);
}

void CShellFolderTree::dropEvent(QDropEvent* event)
{
    dropTarget = QModelIndex();
    viewport()->update();
    fs::path target;
    const DropKind kind = dropAt(event->mimeData(), event->position().toPoint(), event->modifiers(), target);
    if (kind == DropKind::None) {
        event->ignore();
        return;
    }
    // Kept for the later checks: the right-button menu can change the action, and the choice must
    // again be one the dragging program allows.
    const Qt::DropActions possible = event->possibleActions();
    const Qt::DropAction action =
        Utils::OLE::filterDropEffect(kind == DropKind::Copy ? Qt::CopyAction : Qt::MoveAction, possible);
    if (action != Qt::CopyAction && action != Qt::MoveAction) {
        event->ignore();
        return;
    }
    const std::vector<fs::path> sources = droppedPaths(event->mimeData());
    bool move = action == Qt::MoveAction;
    if (rightButtonDrag || (event->buttons() & Qt::RightButton)) {
        // Dragged with the right button: the user chooses, the rules'
        // choice first; pictures from the albums are only copied.
        rightButtonDrag = false;
        const bool fromAlbums =
            event->mimeData()->hasFormat(QString::fromLatin1(DrawableItemsPanel::PANEL_ITEMS_MIME_TYPE));
        uint32_t effect = move ? Utils::UI::DROP_EFFECT_MOVE : Utils::UI::DROP_EFFECT_COPY;
        const QPoint global = viewport()->mapToGlobal(event->position().toPoint());
        // The present choice goes in as the proposal and the user's answer comes back in the same
        // variable. False means the menu was dismissed, and the drop is ignored.
        if (!Utils::UI::askDropEffect(effect, global.x(), global.y(), !fromAlbums)) {
            event->ignore();
            return;
        }
        move = effect == Utils::UI::DROP_EFFECT_MOVE && !fromAlbums;
        if (!(possible & (move ? Qt::MoveAction : Qt::CopyAction))) {
            event->ignore();
            return;
        }
    }
    tstring error;
    // Refused: the source is told nothing happened, so that it keeps its
    // files (a source told of a move deletes its originals).
    if (refusesDrop(sources, target, move, error)) {
        if (reportError)
            reportError(error);
        event->setDropAction(Qt::IgnoreAction);
        event->ignore();
        return;
    }
    if (!dropFiles(sources, target, move, error) && !error.empty() && reportError)
        reportError(error);
    // The files are where they belong and the catalogue follows: the
    // source has nothing left to do (a move it saw would make it forget
    // the files); a source that allows only a move is told the move.
    event->setDropAction((possible & Qt::CopyAction) ? Qt::CopyAction : Qt::MoveAction);
    event->accept();
}

void CShellFolderTree::dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight, const QList<int>& roles)
{
    // The base class may repaint just the cells that changed; the loop below then asks for each
    // visible row across the full width of the viewport.
    QTreeView::dataChanged(topLeft, bottomRight, roles);
    if (!topLeft.isValid() || topLeft.parent() != bottomRight.parent())
        return;
    for (int row = topLeft.row(); row <= bottomRight.row(); ++row) {
        const QRect item = visualRect(topLeft.siblingAtRow(row).siblingAtColumn(0));
        // A row inside a closed folder has no valid rectangle and is passed over.
        if (item.isValid())
            viewport()->update(QRect(0, item.top(), viewport()->width(), item.height()));
    }
}

void CShellFolderTree::drawRow(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QTreeView::drawRow(painter, option, index);
    if (dropTarget.isValid() && QModelIndex(dropTarget) == index) {
        painter->save();
        painter->setPen(palette().color(QPalette::Highlight));
        // A rectangle drawn with a one-pixel pen covers one pixel more than its size each way. For
        // a row of 100 by 20 the frame is set to 99 by 19, so it stays within the row.
        painter->drawRect(option.rect.adjusted(0, 0, -1, -1));
        painter->restore();
    }
}

void CShellFolderTree::refreshFolder(const fs::path& folder)
{
    // Uses the immediate refresh, unlike the watcher's. createNewFolder() and renameFolder() look
    // for the new name right afterwards, and it must be in the model by then.
    for (const QModelIndex& index : model->listedIndexesOf(folder))
        model->refreshFolderNow(index);
}

// Returns the new folder's path, or an empty path with the error set. On success the folder is
// selected and its name opened for editing.
fs::path CShellFolderTree::createNewFolder(const fs::path& parent, tstring& error)
{
    error.clear();
    const tstring base = Utils::StringTable::load(IDS_NEW_FOLDER);
    fs::path created;
    {
        OperationBracket bracket(*this);
        std::error_code ec;
        // Tries the plain name, then "name (2)", "name (3)" and so on up to 999.
        for (int n = 1; n < 1000; ++n) {
            const tstring name = n == 1 ? base : Utils::formatted(L"%s (%d)", base.c_str(), n);
            const fs::path candidate = parent / Utils::pathFromText(name);
            // When the folder exists already this returns false without an error code, and the
            // next number is tried. A real error, such as missing permission, would be the same
            // for every number and ends the loop.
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
    // The new folder may not be in the tree, for instance if its parent is not listed. It is then
    // neither selected nor edited, but its path is still returned.
    if (selectPath(created))
        edit(currentIndex());
    return created;
}

// The open catalogue's and thumbnails' files, with the logs the engine
// applies to them and the record that says whose log it is: none of them
// is moved, renamed or deleted while they are open.
std::vector<fs::path> CShellFolderTree::heldFiles()
{
    std::vector<fs::path> held;
    for (const fs::path& file : {Data::theDataManager.getDatabasePath(), Data::theDataManager.getThumbnailsCachePath()}) {
        held.push_back(file);
        for (const fs::path& companion : Data::CatalogueFile::companionPaths(file))
            held.push_back(companion);
    }
    return held;
}

bool CShellFolderTree::holdsCatalogue(const fs::path& folder, tstring& refusal)
{
    refusal.clear();
    if (!Data::DataManager::getConnection() || folder.empty())
        return false;
    // Links resolved on both sides: a folder reached through a link is the
    // folder it leads to.
    std::error_code ec;
    // weakly_canonical() also accepts paths whose last parts do not exist, which matters for log
    // files that are not there at the moment.
    const fs::path candidate = fs::weakly_canonical(folder, ec);
    if (ec)
        return false;
    const fs::path catalogue = Data::theDataManager.getDatabasePath();
    for (const fs::path& held : heldFiles()) {
        const fs::path place = fs::weakly_canonical(held, ec);
        if (ec)
            continue;
        // The relative path shows whether the held file lies in the candidate. For a file
        // /a/cat/db, the candidate /a gives "cat/db" and is refused; /a/pics gives "../cat/db" and
        // is not. A candidate that is the file itself gives "." and is refused too.
        const fs::path inside = place.lexically_relative(candidate);
        if (inside.empty() || *inside.begin() == "..")
            continue;
        refusal = Utils::formatted(Utils::StringTable::get(IDS_HOLDS_CATALOGUE), Utils::pathToText(folder).c_str(),
                                   Utils::pathToText(catalogue).c_str());
        return true;
    }
    return false;
}

// Compares the name an item would take with those of the open files, where holdsCatalogue() asks
// what a folder contains. A path without a file name cannot replace anything.
bool CShellFolderTree::replacesCatalogue(const fs::path& path, tstring& refusal)
{
    refusal.clear();
    if (!Data::DataManager::getConnection() || !path.has_filename())
        return false;
    std::error_code ec;
    // Only the folder is resolved. The last part stays as written, because it is the directory
    // entry of that name that would be replaced.
    const fs::path folder = fs::weakly_canonical(path.parent_path(), ec);
    if (ec)
        return false;
    const fs::path catalogue = Data::theDataManager.getDatabasePath();
    for (const fs::path& held : {catalogue, Data::theDataManager.getThumbnailsCachePath()}) {
        if (fs::weakly_canonical(held.parent_path(), ec) != folder || ec)
            continue;
        // The empty suffix stands for the file itself. For a catalogue named "db", the names "db",
        // "db-wal", "db-shm", "db-journal" and "db-log-owner" are refused in its folder, whether
        // or not such a file exists just now.
        for (const char* log : {"", "-wal", "-shm", "-journal", "-log-owner"}) {
            if (path.filename().string() != held.filename().string() + log)
                continue;
            refusal = Utils::formatted(Utils::StringTable::get(IDS_CATALOGUE_FILE), Utils::pathToText(path).c_str(),
                                       Utils::pathToText(catalogue).c_str());
            return true;
        }
    }
    return false;
}

uint64_t CShellFolderTree::countFiles(const fs::path& folder)
{
    uint64_t count = 0;
    std::error_code ec;
    for (fs::recursive_directory_iterator i(folder, fs::directory_options::skip_permission_denied, ec), end;
         !ec && i != end; i.increment(ec)) {
        // Kept apart from the loop's own error, so that one entry whose type cannot be read is not
        // counted but does not end the walk.
        std::error_code typeError;
        // is_regular_file() follows links, hence the second test: links to files are not part of
        // the number shown to the user.
        if (i->is_regular_file(typeError) && !i->is_symlink(typeError))
            ++count;
    }
    return count;
}

bool CShellFolderTree::edit(const QModelIndex& index, EditTrigger trigger, QEvent* event)
{
    // Qt calls edit() for many clicks and selection changes that open no editor, and the refusal
    // must not be reported for those. AllEditTriggers is what an edit started from code passes;
    // any other trigger counts only if the view has it enabled.
    const bool opens = trigger == QAbstractItemView::AllEditTriggers || (editTriggers() & trigger);
    tstring refusal;
    if (folderOperations && opens && index.isValid() && holdsCatalogue(model->pathOf(index), refusal)) {
        if (reportError)
            reportError(refusal);
        return false;
    }
    return QTreeView::edit(index, trigger, event);
}

// Makes its checks before anything is announced or changed. False with an empty error means that
// the user declined to let disc copies leave their place.
bool CShellFolderTree::renameFolder(const fs::path& folder, const tstring& newName, tstring& error)
{
    error.clear();
    const tstring oldName = Utils::pathToText(folder.filename());
    // An unchanged name is a success without any work, even for a folder that may not be renamed.
    if (newName == oldName)
        return true;
    if (holdsCatalogue(folder, error))
        return false;
    if (!Utils::isValidFileName(newName)) {
        error = Utils::formatted(Utils::StringTable::get(IDS_INVALID_NAME), newName.c_str());
        return false;
    }
    tstring discName;
    const std::vector<int32_t> discCopies = discCopiesLeaving({folder}, discName);
    if (!discCopies.empty() && (!confirmDiscCopiesLeave || !confirmDiscCopiesLeave(discCopies.size(), discName)))
        return false;
    const fs::path target = folder.parent_path() / Utils::pathFromText(newName);
    {
        OperationBracket bracket(*this);
        if (!Utils::renameNoReplace(folder, target)) {
            // Saved at once, since the calls that build the message could overwrite errno.
            const int code = errno;
            if (code == EEXIST)
                error = Utils::formatted(Utils::StringTable::get(IDS_FOLDER_EXISTS), newName.c_str());
            else
                error = Utils::formatted(Utils::StringTable::get(IDS_INVALID_NAME), newName.c_str());
            return false;
        }
        tellCatalogue("CShellFolderTree::renameFolder", [&] {
            Data::theDataManager.folderRenamed(asFolder(folder), asFolder(target));
            forgetDiscCopies(discCopies);
        });
    }
    // Must be asked before the refresh: the model still lists the folder under its old name here,
    // and afterwards that row is gone.
    const bool wasSelected = PathFolder(getSelectedPath()).compare(PathFolder(folder)) == 0;
    refreshFolder(folder.parent_path());
    // The selection follows the renamed folder if it was selected, or if the refresh left nothing
    // selected. Another folder the user has chosen keeps the selection.
    if (wasSelected || !currentIndex().isValid())
        selectPath(target);
    return true;
}

// Tries the trash first and deletes for good only where the trash is not supported and the user
// agrees a second time. As elsewhere, false with an empty error means the user said no.
bool CShellFolderTree::deleteFolder(const fs::path& folder, tstring& error)
{
    error.clear();
    if (holdsCatalogue(folder, error))
        return false;
    // Backup copies on discs saved as folders in it are said to be such,
    // and forgotten once they are gone.
    std::vector<int32_t> discCopies;
    tstring discName;
    if (Data::DataManager::getConnection()) {
        Data::Media disc;
        Data::theDataManager.getFolderDiscFilesUnder(folder, discCopies, disc);
        discName = disc.volumeLabel;
    }
    // The callback gets the numbers to show: the files in the folder, the disc copies among them
    // and the disc's name.
    if (!confirmDelete || !confirmDelete(folder, countFiles(folder), discCopies.size(), discName))
        return false;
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
        // Success is judged by whether the folder is gone, whichever way was taken, and the text
        // gathered above explains a failure. The catalogue forgets the folder only after this
        // test.
        if (fs::exists(folder, ec)) {
            error = Utils::formatted(Utils::StringTable::get(IDS_CANT_DELETE_FOLDER), Utils::pathToText(folder).c_str(),
                                     QString::fromStdString(text).toStdWString().c_str());
            return false;
        }
        tellCatalogue("CShellFolderTree::deleteFolder", [&] {
            Data::theDataManager.forgetDeletedFolder(asFolder(folder));
            forgetDiscCopies(discCopies);
        });
    }
    refreshFolder(folder.parent_path());
    return true;
}

void CShellFolderTree::onRenameRequested(const QModelIndex& index, const QString& name)
{
    // The path is taken now because the index may no longer be valid when the queued call runs.
    // Path and name are both copied into the call.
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
