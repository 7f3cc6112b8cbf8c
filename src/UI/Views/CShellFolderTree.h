// The folder tree of the folder choice page and of the file browser: the
// user's home folder, the pictures folder, every mounted volume (captioned
// by its display name) and "/" at the top, following mounts as they come and
// go; folders only, without hidden ones, sorted by name; the home folder
// expanded at start.
//
// With check boxes (setCheckable) the tree keeps the ticked folders in a
// FoldersCollection of PathFolders: a click on a ticked box unticks the
// folder (blockFolder), any other click ticks it (selectFolder). A volume
// that is no fixed disk is not searched under a ticked folder above it, so
// its box shows it unticked until the user ticks it itself. The boxes come
// from the collection alone, never from listing folders.
//
// The tree follows folders that other programs create, rename and delete in
// the folders it lists. In the file browser (setFolderOperations) a folder
// the user expands, a folder another program changed and whether a folder
// has subfolders (its expander) are read on worker threads, so that a slow
// or dead mount never holds the window, and the tree also
// creates, renames (in place) and deletes folders itself; each operation
// runs with the catalogue's background tasks suspended (fileOperation tells
// its start and end) and is reported to the catalogue. A rename never
// replaces an existing folder. Files and folders dropped on a folder are
// moved there within one file system and copied across file systems (Ctrl
// copies, Shift moves; pictures dragged from the albums are always
// copied); a drag made with the right mouse button asks (Copy Here, Move
// Here, Cancel). A name already there is replaced only when the user agrees.
#pragma once

#include "HLFeatures/FoldersCollection.h"
#include "UI/Views/FolderWatcher.h"
#include "Utils/DeviceChangeNotifier.h"

#include "Utils/Utils.h"
#include "Utils/VolumeTable.h"

#include <QTreeView>

#include <filesystem>
#include <functional>

class FolderTreeModel;

class CShellFolderTree : public QTreeView, public Utils::DeviceChangeNotifier::DeviceChangeObserver {
    Q_OBJECT
public:
    explicit CShellFolderTree(QWidget* parent = nullptr);
    ~CShellFolderTree() override;

    void setCheckable(bool checkable);
    const FoldersCollection& getCheckedFolders() const { return checked; }
    void clearCheckedFolders();
    // A click on the folder's box.
    void toggleFolder(const std::filesystem::path& folder);

    // Shows and selects the folder, expanding the folders above it.
    bool selectPath(const std::filesystem::path& folder);
    std::filesystem::path getSelectedPath() const;
    // The top-level items anew from the mounted volumes.
    void refreshRoots();

    FolderTreeModel* folderModel() const { return model; }
    using QTreeView::edit;

    // The file browser's own operations on folders, and renaming in place.
    void setFolderOperations(bool enabled);
    // Makes "New Folder" (" (2)", " (3)" ... when taken) in the folder,
    // selects it and starts renaming it. The new folder, or empty with the
    // error text.
    std::filesystem::path createNewFolder(const std::filesystem::path& parent, tstring& error);
    // Renames a folder within its parent, never replacing; the catalogue
    // follows. False with the error text.
    bool renameFolder(const std::filesystem::path& folder, const tstring& newName, tstring& error);
    // Moves the folder to the trash once confirmDelete agrees; on a disk
    // without one, deletes it for good when confirmPermanentDelete agrees.
    // The catalogue forgets what lay below. False with the error text
    // (empty when the user declined).
    bool deleteFolder(const std::filesystem::path& folder, tstring& error);
    // The question before a folder goes, with the number of files in it
    // and below it, and of those the catalogue keeps as backup copies on a
    // disc saved as a folder (with the disc's name); without an answer
    // nothing is deleted.
    std::function<bool(const std::filesystem::path& folder, uint64_t fileCount, size_t discCopies,
                       const tstring& discName)>
        confirmDelete;
    std::function<bool(const std::filesystem::path& folder)> confirmPermanentDelete;
    // The question before a rename or a move takes backup copies out of
    // their place on a disc saved as a folder (a whole disc moved stays a
    // disc); without an answer nothing changes. Once they are gone, the
    // catalogue forgets them.
    std::function<bool(size_t discCopies, const tstring& discName)> confirmDiscCopiesLeave;
    // Whether the drop is refused because it would move one of the open
    // catalogue's files (or a folder holding them) or put a file in the
    // place of one; `refusal` then says so, naming the catalogue.
    static bool refusesDrop(const std::vector<std::filesystem::path>& sources, const std::filesystem::path& target,
                            bool move, tstring& refusal);
    // The open catalogue's and thumbnails' files with their logs.
    static std::vector<std::filesystem::path> heldFiles();
    // The open catalogue (its file, its thumbnails and their logs) never
    // leaves its place from here: true, with the refusal that names it,
    // when the path is one of its files or a folder above them.
    static bool holdsCatalogue(const std::filesystem::path& folder, tstring& refusal);
    // Nothing is put in the place of the open catalogue, its thumbnails or
    // their logs: true, with the refusal that names the catalogue, when the
    // path is one of them (whether or not a file is there now).
    static bool replacesCatalogue(const std::filesystem::path& path, tstring& refusal);
    // The regular files in a folder and below it (links not followed).
    static uint64_t countFiles(const std::filesystem::path& folder);
    // The error of a rename typed in place.
    std::function<void(const tstring& error)> reportError;
    // Lists the folder again at once when the tree shows it (after the
    // tree's own operations; changes by other programs are read again on a
    // worker thread in the file browser).
    void refreshFolder(const std::filesystem::path& folder);

    // The icon of a top-level entry for a volume of the kind.
    static QString volumeIconName(Utils::VolumeKind kind);

    // What a drop of the files and folders on the folder does; None when
    // the folder cannot take them (they are there already, or a folder
    // would go into itself).
    enum class DropKind { None, Copy, Move };
    static DropKind dropKindFor(const std::vector<std::filesystem::path>& sources,
                                const std::filesystem::path& target, Qt::KeyboardModifiers modifiers,
                                bool fromAlbums);
    // Copies or moves them into the folder, inside the operations' bracket;
    // a long copy runs in the progress session and can be cancelled. Moves
    // are reported to the catalogue. A drop that would put a file in the
    // place of one of the open catalogue's files is refused whole, before
    // any question. False with the error text (empty when the user stopped
    // it).
    bool dropFiles(const std::vector<std::filesystem::path>& sources, const std::filesystem::path& target,
                   bool move, tstring& error);
    // A name already in the target folder: replace it (files only), skip
    // it, or stop the whole drop.
    enum class ReplaceAnswer { Replace, Skip, Stop };
    std::function<ReplaceAnswer(const std::filesystem::path& existing, bool isFolder)> confirmReplace;
    // Copies of more bytes than this show the progress dialog.
    static uint64_t longCopyBytes;

    bool onDeviceChange(Utils::DeviceEvent event, const std::filesystem::path& mountPoint) override;

signals:
    void checkedFoldersChanged();
    // One of the tree's own file operations starts (true) or ends (false).
    void fileOperation(bool running);
    // The top-level items were made anew; the selection is the folder
    // selected before, or none when the tree no longer shows it.
    void rootsRefreshed();

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void drawRow(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    // A row whose expander comes or goes is drawn again whole: the base
    // redraws only the item, not the branch beside it.
    void dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                     const QList<int>& roles = QList<int>()) override;
    // Renaming in place is refused at once for a folder that holds the
    // catalogue.
    bool edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) override;

private:
    // The drop's kind at the point, and its target folder.
    DropKind dropAt(const QMimeData* data, const QPoint& point, Qt::KeyboardModifiers modifiers,
                    std::filesystem::path& target);
    void onCheckClicked(const QModelIndex& index);
    void onRenameRequested(const QModelIndex& index, const QString& name);

    FolderTreeModel* model;
    FoldersCollection checked;
    FolderWatcher watcher;
    bool folderOperations = false;
    QPersistentModelIndex dropTarget;
    // The drag under way is made with the right mouse button: its drop asks
    // whether to move or copy.
    bool rightButtonDrag = false;
};
