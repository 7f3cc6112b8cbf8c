// The folders of the file system as a tree with several top-level items
// (the home folder, the pictures folder, the mounted volumes, "/"), listed
// when a folder is first expanded: folders only, no hidden ones, sorted by
// name. Optionally each folder has a check box that shows what a
// FoldersCollection answers: ticked when the folder is in the choice and
// nothing below it differs, partly ticked when something below differs,
// empty otherwise. The boxes come from the collection alone.
//
// Paths keep the bytes the file system gives; captions show them as text.
// User-interface thread only.
#pragma once

#include "HLFeatures/FoldersCollection.h"
#include "HLFeatures/PathFolder.h"

#include <QAbstractItemModel>
#include <QString>

#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

class FolderTreeModel : public QAbstractItemModel {
    Q_OBJECT
public:
    struct Root {
        std::filesystem::path path;
        QString caption;
        // The freedesktop icon name of the entry.
        QString iconName = QStringLiteral("drive-harddisk");
    };

    explicit FolderTreeModel(QObject* parent = nullptr);
    ~FolderTreeModel() override;

    // Replaces the top-level items.
    void setRoots(const std::vector<Root>& roots);
    // With check boxes, the collection they show (not owned; null: none).
    void setCollection(const FoldersCollection* collection);
    // Mount points that are entered under a ticked folder only when ticked
    // themselves (volumes that are no fixed disk): they show unticked then.
    // A folder is matched where it really is: below a top-most ticked
    // folder that is (or lies below) a link, through that folder's target,
    // as the walk does.
    void setGuardedMountPoints(const std::set<std::string>& comparableForms);
    // The boxes changed (the collection, or a ticked folder's link): every
    // shown box is asked again.
    void refreshChecks();
    // Lists a listed folder again: subfolders that went are removed, new
    // ones inserted in order; the others keep their rows' state. With
    // background listing the folder is read on a worker thread and the
    // changes come in one batch (a change meanwhile reads it once more);
    // refreshFolderNow reads it at once (after the tree's own operations).
    void refreshFolder(const QModelIndex& index);
    void refreshFolderNow(const QModelIndex& index);
    // Folders may be renamed in place (the file browser's tree).
    void setRenamable(bool renamable) { this->renamable = renamable; }
    // A folder the view expands is listed on a worker thread, so that a
    // folder of thousands of subfolders or a slow mount never holds the
    // window; its rows come in one batch, and as many of them as a short
    // time allows already know whether they hold subfolders. A listed
    // folder that changed is read again there too. findPath still lists
    // at once.
    //
    // Whether a folder not listed yet has subfolders (its expander) is
    // always found out on a worker thread, for all folders the view asks
    // about at once; until then the folder shows an expander.
    void setListInBackground(bool background) { listInBackground = background; }
    // A background listing, refresh or look for subfolders is on its way.
    bool isListing() const { return listingsRunning != 0 || probesRunning || !probeQueue.empty(); }

    // Tests: stands in for reading the subfolders of a folder (a slow or
    // dead mount). stopAtFirst: one name is enough.
    using SubfolderReader = std::function<std::vector<std::string>(const std::filesystem::path&, bool stopAtFirst)>;
    static SubfolderReader& readerHook();
    // The visible subfolders of a folder (links to folders included), in
    // name order, read from the disk. Any thread.
    static std::vector<std::string> readSubfolders(const std::filesystem::path& folder, bool stopAtFirst);

    std::filesystem::path pathOf(const QModelIndex& index) const;
    const PathFolder* folderOf(const QModelIndex& index) const;
    // The folder's state in the collection, the way the box shows it.
    Qt::CheckState checkStateOf(const PathFolder& folder) const;
    bool isGuardedMountPoint(const PathFolder& folder) const;
    // The index of a path below one of the roots, listing folders on the
    // way; invalid when no root holds it.
    QModelIndex findPath(const std::filesystem::path& path);
    // Every row the tree shows for the folder, without listing anything: a
    // folder may show under more than one top entry (the pictures folder
    // under home and as its own entry).
    std::vector<QModelIndex> listedIndexesOf(const std::filesystem::path& path) const;

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    bool hasChildren(const QModelIndex& parent = {}) const override;
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

signals:
    // A click on a box (the model itself changes nothing).
    void checkClicked(const QModelIndex& index);
    // Every box may have changed.
    void checksChanged();
    // A folder is listed (its subfolders are shown from now on): it is
    // watched from here.
    void folderListed(const QString& path);
    // A folder shows without an expander: it is watched from here, so that
    // its first subfolder, made by another program, brings the expander.
    void emptyFolderShown(const QString& path);
    // A background listing was applied (or dropped).
    void backgroundListingDone();
    // The user typed a new name for the folder (the model changes nothing).
    void renameRequested(const QModelIndex& index, const QString& name);

public:
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;

private:
    struct Node;
    Node* nodeOf(const QModelIndex& index) const;
    // Lists the folder now, on this thread.
    void listNow(const QModelIndex& index);
    // The node's index while it lives (the rows of a new listing or a
    // removal may have taken it); invalid otherwise.
    QModelIndex indexOfLiving(Node* node, const std::weak_ptr<char>& alive) const;
    // What a worker read of a folder: its subfolders in name order and,
    // for each, 1 or 0 when it was seen whether it has subfolders itself,
    // -1 when time ran out first.
    struct Listing {
        std::vector<std::string> names;
        std::vector<signed char> hasSubfolders;
    };
    // Puts the names read for the folder in as its rows.
    void insertListing(const QModelIndex& index, const Listing& listing);
    // Reads on a worker thread; names already known are not looked into.
    static Listing readListing(const std::filesystem::path& path, const std::set<std::string>& known);
    void applyBackgroundListing(uint64_t generation, const QModelIndex& index, const Listing& listing);
    void applyBackgroundRefresh(uint64_t generation, const QModelIndex& index, unsigned rowsSerial,
                                const Listing& listing);
    // Brings the rows of a listed folder in line with the names read.
    void applyNames(const QModelIndex& index, const Listing& listing);
    // Whether the folder has subfolders is asked of a worker; the asks of
    // one pass of the view go in one batch, one batch at a time.
    void queueProbe(Node* node) const;
    void startProbes();
    struct ProbeAnswer {
        Node* node = nullptr;
        std::weak_ptr<char> alive; // gone when the node is
        std::filesystem::path path;
        unsigned serial = 0;
        signed char hasSubfolders = -1;
    };
    // `last`: the batch is done.
    void applyProbes(uint64_t generation, const std::vector<ProbeAnswer>& answers, bool last);

    std::vector<std::unique_ptr<Node>> roots;
    const FoldersCollection* collection = nullptr;
    bool renamable = false;
    bool listInBackground = false;
    int listingsRunning = 0;
    mutable std::vector<ProbeAnswer> probeQueue;
    mutable bool probesScheduled = false;
    bool probesRunning = false;
    // Changes when the roots are made anew: older listings are dropped.
    uint64_t rootsGeneration = 0;
    std::set<std::string> guardedMounts;
    // The normal form of where a shown folder really is, and the top-most
    // ticked folders with their targets it is found through (read again
    // after every refreshChecks).
    std::string realFormOf(const PathFolder& folder) const;
    struct RealRoot {
        std::string shownForm;
        std::string realForm;
    };
    mutable std::vector<RealRoot> realRoots;
    mutable bool realRootsKnown = false;
};
