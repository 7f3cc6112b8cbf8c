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
// the folders it lists. In the file browser (setFolderOperations) it also
// creates, renames (in place) and deletes folders itself; each operation
// runs with the catalogue's background tasks suspended (fileOperation tells
// its start and end) and is reported to the catalogue. A rename never
// replaces an existing folder.
#pragma once

#include "HLFeatures/FoldersCollection.h"
#include "Utils/DeviceChangeNotifier.h"

#include "Utils/Utils.h"

#include <QFileSystemWatcher>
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

    // The file browser's own operations on folders, and renaming in place.
    void setFolderOperations(bool enabled);
    // Makes "New Folder" (" (2)", " (3)" ... when taken) in the folder,
    // selects it and starts renaming it. The new folder, or empty with the
    // error text.
    std::filesystem::path createNewFolder(const std::filesystem::path& parent, tstring& error);
    // Renames a folder within its parent, never replacing; the catalogue
    // follows. False with the error text.
    bool renameFolder(const std::filesystem::path& folder, const tstring& newName, tstring& error);
    // Moves the folder to the trash; on a disk without one, deletes it for
    // good when confirmPermanentDelete agrees. The catalogue forgets what
    // lay below. False with the error text (empty when the user declined).
    bool deleteFolder(const std::filesystem::path& folder, tstring& error);
    std::function<bool(const std::filesystem::path& folder)> confirmPermanentDelete;
    // The error of a rename typed in place.
    std::function<void(const tstring& error)> reportError;
    // Lists the folder again when the tree shows its subfolders.
    void refreshFolder(const std::filesystem::path& folder);

    bool onDeviceChange(Utils::DeviceEvent event, const std::filesystem::path& mountPoint) override;

signals:
    void checkedFoldersChanged();
    // One of the tree's own file operations starts (true) or ends (false).
    void fileOperation(bool running);
    // The top-level items were made anew; the selection is the folder
    // selected before, or none when the tree no longer shows it.
    void rootsRefreshed();

private:
    void onCheckClicked(const QModelIndex& index);
    void onRenameRequested(const QModelIndex& index, const QString& name);

    FolderTreeModel* model;
    FoldersCollection checked;
    QFileSystemWatcher watcher;
};
