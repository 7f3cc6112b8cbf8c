// The image files of one disk folder as thumbnail cells, in the order the
// file options choose (name, type, size or date modified, either way): a
// file drawer per file, which learns as answers come in whether the file is
// catalogued and what its thumbnail is. The panel owns the memory budget of
// its cells' thumbnails and the one dispatcher that hands the answers about
// uncatalogued files to the cells waiting for them.
//
// The folder is read on a worker thread, so that a slow or hung mount never
// freezes the window: the files come back in one batch, and a newer folder
// drops an older listing. Their cells are added over several turns of the
// event loop, none holding the window long. Hidden (dot) files are not shown. The panel then
// watches its folder: after a moment of quiet it applies what other
// programs changed (new files inserted in order, vanished ones removed,
// changed ones read again), keeping the selection, focus and scroll
// position. A double click asks to open the file (openFileRequested).
//
// Its commands (slideshow, delete, rename, refresh, show in album, sort)
// travel the toolkit's routing; the context menu and the toolbar's sort
// menu are rows of the menu table.
//
// User-interface thread only.
#pragma once

#include "Options/SettingsNotifier.h"
#include "UI/Utils/CommandTarget.h"
#include "UI/Views/DrawableItemsPanel.h"
#include "UI/Views/FileThumbDispatcher.h"
#include "UI/Views/FileThumbDrawer.h"
#include "UI/Views/ThumbnailBudget.h"

#include <QFileSystemWatcher>
#include <QTimer>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <vector>

class FolderImagesPanel : public DrawableItemsPanel, public Options::SettingsNotifier::Observer {
    Q_OBJECT
public:
    static constexpr uint32_t ID_SLIDESHOW = 664;
    static constexpr uint32_t ID_DELETE_FILE = 554;
    static constexpr uint32_t ID_DELETE_FILE_TB = 555;
    static constexpr uint32_t ID_REFRESH = 556;
    static constexpr uint32_t ID_REFRESH_TB = 557;
    static constexpr uint32_t ID_RENAME_FILE = 560;
    static constexpr uint32_t ID_SHOW_IN_ALBUM = 561;
    static constexpr uint32_t ID_SORT_FILES = 731;
    static constexpr uint32_t ID_SORT_FIRST = 732; // File Name .. Date Modified
    static constexpr uint32_t ID_SORT_LAST = 735;
    static constexpr uint32_t ID_SORT_ASCENDING = 738;
    static constexpr uint32_t ID_SORT_DESCENDING = 739;
    // The folder tree's Refresh, which Refresh also offers the main window.
    static constexpr uint32_t ID_FOLDERS_REFRESH = 500;
    static constexpr uint32_t MENU_FILE = 141;
    static constexpr uint32_t MENU_SORT = 730;

    explicit FolderImagesPanel(QWidget* parent = nullptr);
    ~FolderImagesPanel() override;

    // Shows the image files of the folder (none for an empty path or a
    // folder that cannot be read). While the panel is hidden the folder is
    // listed when it is shown: files nobody looks at are not read.
    void setFolder(const std::filesystem::path& folder);
    const std::filesystem::path& getFolder() const { return folder; }
    // Reads the whole folder again; the focused file stays focused.
    void refresh();
    // A listing is on its way, or its cells are still being added.
    bool isListing() const { return listingRunning; }
    // The files shown, in order.
    std::vector<std::filesystem::path> getFiles() const;
    // The index of a shown file (exact name), or NO_ITEM.
    int findFile(const std::filesystem::path& file) const;
    // The selected files, in order.
    std::vector<std::filesystem::path> getSelectedFiles() const;
    // Deletes the selected files (the trash by default, a question on a
    // disk without one); their cells go.
    void deleteSelectedFiles();
    // Renames a file within its folder, never replacing another; a change
    // of letter case alone is an ordinary rename.
    enum RenameResult { RENAMED, SAME_NAME, INVALID_NAME, NAME_TAKEN, FILE_NOT_FOUND, RENAME_FAILED };
    static RenameResult renameFile(const std::filesystem::path& file, const tstring& newName,
                                   std::filesystem::path& newPath);
    // The rename the user typed for a cell: the catalogue follows and the
    // cell stays selected; a refusal is said and the editor opens again.
    // False when nothing was renamed.
    bool renameItem(int itemIndex, tstring text);
    // What a drag of the files carries: their file:// addresses.
    static QMimeData* makeDragData(const std::vector<std::filesystem::path>& files);
    // After a drag: the files that are no longer where they were (moved
    // away by the drop target) are forgotten by the catalogue and go.
    void forgetFilesGone(const std::vector<std::filesystem::path>& files);

    // The slideshow of the folder's files from the item (the first when
    // it is none); asked for while the folder is read, it starts once the
    // files are there. Without files the user hears that there is nothing
    // to show.
    void startSlideshow(int itemIndex);
    // Orders the cells anew by the file options' key and direction, all
    // deselected.
    void sortFiles();
    // Shows the album place of the selected (or focused) file's image: at
    // once for one place, through the albums menu for several.
    void showInAlbum();
    // The pane is shown and the keyboard focus is in the panel.
    bool isActive() const;

    bool onCommand(uint32_t id) override;
    bool onUpdateCommand(uint32_t id, Utils::UI::CommandState& state) override;
    // Counts and, for a single focused file, its description.
    void getStatusInfo(int& itemCount, int& selectedCount, tstring& text);
    // The tooltip of a file's cell.
    void getToolTipText(DrawableItem* item, tstring& text) override;

    // Quiet time before outside changes are applied.
    static constexpr int SETTLE_MS = 300;
    // How long one turn of the event loop adds cells of a listing, and
    // how many it adds at least.
    static constexpr int FILL_TURN_MS = 12;
    static constexpr size_t FILL_TURN_LEAST = 16;
    // Tests: the time a turn adds cells for.
    static std::chrono::milliseconds& fillTurnTime();

    // One image file of a listing.
    struct Entry {
        std::filesystem::path path;
        uint64_t size = 0;
        int64_t modified = 0;
    };
    // The image files of a folder, by name, without hidden ones. Any thread.
    static std::vector<Entry> readFolder(const std::filesystem::path& folder);
    // Orders entries by a sort key of the file options (stable). Any thread.
    static void sortEntries(std::vector<Entry>& entries, int32_t sortKey, bool ascending);
    // Tests: stands in for readFolder (a slow mount).
    static std::function<std::vector<Entry>(const std::filesystem::path&)>& listingHook();
    // The thumbnail size of the options (an index into THUMBNAIL_SIZES).
    void setThumbnailSize(int sizeIndex);

    // The thumbnail size and the text size of the options.
    void onSettingsChanged(bool thumbnailSizeChanged, bool textFontScalingChanged) override;
    // The lines under the files (the file options' choices).
    void onFileCaptionsChanged() override;

    void removeAllItems(bool deleteItems) override;
    void getEmptyText(tstring& text) override;

    FileThumbDrawer* getDrawer(int index) const;
    UI::Views::ThumbnailBudget& getBudget() { return budget; }
    UI::Views::FileThumbDispatcher& getDispatcher() { return dispatcher; }

signals:
    // A listing was applied (the first or an update).
    void listingDone();
    // The user double-clicked a file (Enter on the focused one).
    void openFileRequested(int index);

protected:
    void showEvent(QShowEvent* event) override;
    void onDoubleClick(int x, int y, int itemIndex) override;
    void onContextMenu(int x, int y, int itemIndex) override;
    bool startDrag() override;
    void onTextBoxEdited(int itemIndex, int textBoxID, bool accepted, tstring& text, bool& moveOn) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    // The catalogue's backup copies among files of a disc saved as a folder:
    // each file's record on the disc (INVALID_ID for any other file).
    struct DiscCopies {
        std::vector<int32_t> fileIDs;
        size_t count = 0;
        tstring discName;
    };
    static DiscCopies findDiscCopies(const std::vector<std::filesystem::path>& files);
    // Says that the files are backup copies on a disc before they change;
    // true when the user goes on.
    static bool confirmDiscCopies(const DiscCopies& copies, const std::filesystem::path& first, uint32_t oneQuestion,
                                  uint32_t manyQuestion);
    // The catalogue forgets the copies (they were deleted, renamed or moved).
    static void forgetDiscCopies(const DiscCopies& copies);
    // What the tooltip and the status bar say of a file whose picture could
    // not be read; empty for any other.
    static tstring unreadableText(const FileThumbDrawer& drawer);
    QSize cellSize() const;
    void listFolder(bool update);
    // The entries come sorted by the key and direction given.
    void applyListing(uint64_t generation, std::vector<Entry> entries, bool update, int32_t sortKey,
                      bool ascending);
    FileThumbDrawer* makeDrawer(const Entry& entry, QSize cell);
    void watchFolder();
    void listingApplied();
    // Adds the next cells of the listing being shown (all of them when
    // `all`), then goes on in a later turn; the last cell ends the listing.
    void fillSome(uint64_t listing, bool all);
    // Adds every cell still to come at once.
    void finishFilling();
    void stopFilling();
    bool isFilling() const { return !filling.empty(); }
    // The item Show In Album takes: the focused one when selected, else
    // the first selected one; NO_ITEM for none.
    int showInAlbumItem() const;

    std::filesystem::path folder;
    int thumbnailSize = 1;
    bool listingPending = false;
    bool listingRunning = false;
    bool slideshowPending = false;
    // A refresh focuses this file again once it is read.
    std::filesystem::path refocusFile;
    uint64_t generation = 0;
    // The listing whose cells are being added, and how many are.
    std::vector<Entry> filling;
    size_t filled = 0;
    QFileSystemWatcher watcher;
    QTimer settleTimer;
    UI::Views::ThumbnailBudget budget;
    UI::Views::FileThumbDispatcher dispatcher;
};
