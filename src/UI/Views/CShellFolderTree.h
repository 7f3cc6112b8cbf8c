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
#pragma once

#include "HLFeatures/FoldersCollection.h"
#include "Utils/DeviceChangeNotifier.h"

#include <QTreeView>

#include <filesystem>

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

    bool onDeviceChange(Utils::DeviceEvent event, const std::filesystem::path& mountPoint) override;

signals:
    void checkedFoldersChanged();
    // The top-level items were made anew; the selection is the folder
    // selected before, or none when the tree no longer shows it.
    void rootsRefreshed();

private:
    void onCheckClicked(const QModelIndex& index);

    FolderTreeModel* model;
    FoldersCollection checked;
};
