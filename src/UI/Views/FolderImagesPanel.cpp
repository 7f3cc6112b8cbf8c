/*
 * Shows the image files of one folder as thumbnail cells and carries out the commands on them.
 * listFolder reads and sorts the folder on a reader thread, and applyListing takes the answer on
 * the interface thread, where it either fills the panel in short turns or merges the differences
 * into the cells shown. The generation counter ties these steps together: a newer listing raises
 * it, and work from an older one stops when it sees the change. Changes to files go to the disk
 * first and then to the catalogue, whose failures are logged. Backup copies on a disc are asked
 * about before they are deleted, dragged or renamed.
 */
#include "UI/Views/FolderImagesPanel.h"

#include "Data/DataManager.h"
#include "Data/FilesDeleter.h"
#include "Data/FilesManager.h"
#include "Data/Media.h"
#include "Data/RevisionsManager.h"
#include "Data/Section.h"
#include "Data/Sorter.h"
#include "Images/ImageUtils.h"
#include "Options/FileOptions.h"
#include "Options/OtherOptions.h"
#include "Options/ThumbOptions.h"
#include "UI/Utils/CommandAction.h"
#include "UI/Utils/FileDescription.h"
#include "UI/Utils/MenuTable.h"
#include "UI/Utils/OLEUtils.h"
#include "UI/Views/AlbumsMenuManager.h"
#include "UI/Views/FolderReaders.h"
#include "UI/Views/ImageToolTip.h"
#include "UI/Views/MessageTexts.h"
#include "Utils/DateTime.h"
#include "Utils/FileUtils.h"
#include "Utils/Logging.h"
#include "Utils/MessageBoxService.h"
#include "Utils/StringTable.h"

#include <QApplication>
#include <QCursor>
#include <QDrag>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QPointer>
#include <QThreadPool>
#include <QTimer>
#include <QUrl>

#include <unistd.h>

#include <algorithm>
#include <unordered_map>
#include <optional>
#include <system_error>

namespace fs = std::filesystem;

namespace {
constexpr uint32_t IDS_READING = 10054;
constexpr uint32_t IDS_FOLDER_IMAGES_PANEL_INVALID_NAME = 10006;
constexpr uint32_t IDS_FILE_NOT_FOUND = 10018;
constexpr uint32_t IDS_FILE_EXISTS = 10990;
constexpr uint32_t IDS_CANT_RENAME = 10991;
constexpr uint32_t IDS_NOTHING_TO_SHOW = 10053;
constexpr uint32_t IDS_FILE = 400;
constexpr uint32_t IDS_DIMENSIONS = 401;
constexpr uint32_t IDS_SIZE = 404;
constexpr uint32_t IDS_BYTES = 405;
constexpr uint32_t IDS_DATE_MODIFIED = 428;
constexpr uint32_t IDS_OLD_VERSION_OF = 444;
constexpr uint32_t IDS_DELETE_DISC_COPY = 14161;
constexpr uint32_t IDS_DELETE_DISC_COPIES = 14162;
constexpr uint32_t IDS_RENAME_DISC_COPY = 14163;
constexpr uint32_t IDS_DISC_COPY = 14164;
constexpr uint32_t IDS_MOVE_DISC_COPY = 14165;
constexpr uint32_t IDS_MOVE_DISC_COPIES = 14166;

void showError(const tstring& text)
{
    Utils::UI::ErrorDialogRequest request(text, UI::Views::IDS_ERROR, Utils::UI::MessageIcon::Stop);
    request.addButton(UI::Views::IDS_OK);
    Utils::UI::MessageBoxService::run(request);
}
}

FolderImagesPanel::FolderImagesPanel(QWidget* parent) : DrawableItemsPanel(parent)
{
    // Each change in the folder starts the timer afresh, so a burst of changes leads to one new
    // listing, SETTLE_MS after the last of them.
    settleTimer.setSingleShot(true);
    settleTimer.setInterval(SETTLE_MS);
    connect(&watcher, &QFileSystemWatcher::directoryChanged, this, [this] { settleTimer.start(); });
    connect(&settleTimer, &QTimer::timeout, this, [this] {
        // A listing still being shown is shown whole first.
        if (isFilling())
            settleTimer.start();
        else if (!folder.empty() && isVisible())
            listFolder(true);
    });
    // The stored value is used as an index into THUMBNAIL_SIZES, so it is brought into range
    // first.
    thumbnailSize = std::clamp(Options::theThumbOptions.thumbnailSize, 0, Options::NUM_THUMBNAIL_SIZES - 1);
    Options::theSettingsNotifier.addObserver(this);
}

FolderImagesPanel::~FolderImagesPanel()
{
    // Taken off first, so that no settings change reaches a panel that is losing its cells.
    Options::theSettingsNotifier.removeObserver(this);
    // The cells go before their budget and their dispatcher.
    removeAllItems(true);
}

// Null for an item that is not a file cell, which is why callers test the result.
FileThumbDrawer* FolderImagesPanel::getDrawer(int index) const
{
    return dynamic_cast<FileThumbDrawer*>(getItem(index));
}

void FolderImagesPanel::removeAllItems(bool deleteItems)
{
    // The jobs the cells wait for are cancelled together.
    std::vector<int32_t> requestIDs;
    // The request IDs are collected while the cells still exist, because the base class may delete
    // them in the call below.
    for (int i = 0; i < getItemCount(); ++i) {
        if (auto* drawer = getDrawer(i)) {
            const int32_t id = drawer->takeThumbnailRequestID();
            if (id != Data::INVALID_ID)
                requestIDs.push_back(id);
        }
    }
    DrawableItemsPanel::removeAllItems(deleteItems);
    if (!requestIDs.empty() && Data::DataManager::getConnection()) {
        // The destructor also comes through here, and an exception leaving it would end the
        // program. A failure is therefore logged and goes no further.
        try {
            Data::theDataManager.cancelThumbnailRequests(requestIDs);
        } catch (const Utils::Exceptions::SLException& e) {
            Logging::logException(Logging::getCategory("FolderImagesPanel::removeAllItems"), e,
                                  L"The cells' thumbnail requests could not be cancelled");
        }
    }
}

QSize FolderImagesPanel::cellSize() const
{
    const Options::ThumbnailSize& size = Options::THUMBNAIL_SIZES[thumbnailSize];
    // A cell without a file is made just to ask for the measurements, so the sizes always come
    // from the cell class itself.
    FileThumbDrawer probe;
    return probe.getCellSizeForImage(size.width, size.height);
}

void FolderImagesPanel::setThumbnailSize(int sizeIndex)
{
    sizeIndex = std::clamp(sizeIndex, 0, Options::NUM_THUMBNAIL_SIZES - 1);
    if (sizeIndex == thumbnailSize)
        return;
    thumbnailSize = sizeIndex;
    const QSize cell = cellSize();
    // The cells change between beginUpdate and endUpdate, so the panel is brought up to date once
    // and not after each cell.
    beginUpdate();
    for (int i = 0; i < getItemCount(); ++i)
        if (auto* drawer = getDrawer(i))
            drawer->setMaxImageSize(cell.width(), cell.height());
    endUpdate(true);
}

void FolderImagesPanel::onSettingsChanged(bool thumbnailSizeChanged, bool textFontScalingChanged)
{
    if (thumbnailSizeChanged)
        setThumbnailSize(Options::theThumbOptions.thumbnailSize);
    if (textFontScalingChanged) {
        const int32_t percent = Options::theOtherOptions.textFontScaling;
        // A stored value of 125 gives a scale of 1.25; zero or a negative value falls back to 1.0.
        const double scale = percent > 0 ? percent / 100.0 : 1.0;
        beginUpdate();
        for (int i = 0; i < getItemCount(); ++i)
            if (auto* drawer = getDrawer(i))
                drawer->setTextScale(scale);
        endUpdate(true);
    }
}

void FolderImagesPanel::onFileCaptionsChanged()
{
    if (getItemCount() == 0)
        return;
    // An open edit is ended first, because refreshing the captions can delete the very caption box
    // that is being edited.
    commitInplaceEdit();
    beginUpdate();
    for (int i = 0; i < getItemCount(); ++i)
        if (auto* drawer = getDrawer(i))
            drawer->refreshCaptions();
    endUpdate(true);
}

// A replacement for readFolder, shared by all panels; while it is empty, readFolder is used.
// listFolder calls it on the reader thread, so a function put here must not touch the interface.
std::function<std::vector<FolderImagesPanel::Entry>(const fs::path&)>& FolderImagesPanel::listingHook()
{
    static std::function<std::vector<Entry>(const fs::path&)> hook;
    return hook;
}

// Runs on a reader thread and works only with its argument and its own variables. Files whose size
// and time cannot be read are left out. If the folder itself fails halfway, the files found so far
// are still returned and a warning is logged.
std::vector<FolderImagesPanel::Entry> FolderImagesPanel::readFolder(const fs::path& folder)
{
    std::vector<Entry> files;
    if (folder.empty())
        return files;
    // The files' volume is looked up once; a link may lead to another one.
    const Utils::VolumeTimes volume = Utils::getVolumeTimes(folder);
    std::vector<tstring> names;
    std::error_code ec;
    for (fs::directory_iterator i(folder, fs::directory_options::skip_permission_denied, ec), end;
         !ec && i != end; i.increment(ec)) {
        const std::string name = i->path().filename().native();
        // Names that begin with a dot are skipped, which also keeps the temporary name used by
        // renameFile out of the panel.
        if (name.empty() || name[0] == '.' || !ImageUtils::isImageFileEntry(*i))
            continue;
        Entry entry{i->path()};
        std::error_code linkError;
        // When the test for a link fails, the entry is handled like a link, and its times are read
        // without relying on the folder's volume.
        const bool read =
            i->is_symlink(linkError) || linkError
                ? Utils::getFileSizeAndTime(entry.path, &entry.size, &entry.modified, nullptr)
                : Utils::getFileSizeAndTime(entry.path, volume, &entry.size, &entry.modified, nullptr);
        if (read) {
            names.push_back(Utils::pathToText(entry.path.filename()));
            files.push_back(std::move(entry));
        }
    }
    if (ec)
        Logging::warn(Logging::getCategory("FolderImagesPanel::readFolder"), L"The folder \"%s\" cannot be read",
                      Utils::pathToText(folder));
    // By name, each name made text once.
    std::vector<size_t> order(files.size());
    // names[i] belongs to files[i], so indices are sorted and neither list is disturbed. The names
    // c, a, b give the order 1, 2, 0, and the entries are then moved out in that order.
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::sort(order.begin(), order.end(), [&names](size_t a, size_t b) { return names[a] < names[b]; });
    std::vector<Entry> sorted;
    sorted.reserve(files.size());
    for (size_t i : order)
        sorted.push_back(std::move(files[i]));
    return sorted;
}

// Starts over with a folder: cells, fill and timer of the old one go before the new one is read.
// An empty path leaves the panel empty and watches nothing.
void FolderImagesPanel::setFolder(const fs::path& newFolder)
{
    folder = newFolder;
    // A focus wish belongs to one listing and must not carry over to another folder, so refresh
    // sets it after this call.
    refocusFile.clear();
    settleTimer.stop();
    ++generation; // an older listing still running is dropped
    listingRunning = false;
    stopFilling();
    removeAllItems(true);
    watchFolder();
    // A hidden panel only notes that a listing is due, and showEvent starts it.
    listingPending = !isVisible();
    if (!listingPending)
        listFolder(false);
}

void FolderImagesPanel::refresh()
{
    fs::path focused;
    // While a listing is still pending the cells have already been removed, so there is no focus
    // to remember.
    if (!listingPending && getFocusedItem() != NO_ITEM)
        if (FileThumbDrawer* drawer = getDrawer(getFocusedItem()))
            focused = drawer->getFilePath();
    setFolder(fs::path(folder));
    // Still in time for the listing just started: its answer arrives through the event queue, so
    // fillSome cannot have run yet.
    refocusFile = focused;
}

void FolderImagesPanel::watchFolder()
{
    // One folder is watched at a time, so whatever was watched before is dropped first.
    if (!watcher.directories().isEmpty())
        watcher.removePaths(watcher.directories());
    if (!folder.empty())
        watcher.addPath(QString::fromStdString(folder.string()));
}

void FolderImagesPanel::showEvent(QShowEvent* event)
{
    DrawableItemsPanel::showEvent(event);
    if (listingPending) {
        listingPending = false;
        listFolder(false);
    }
}

// With update true, the answer is merged into the cells on show; with false, the panel is filled
// anew.
void FolderImagesPanel::listFolder(bool update)
{
    // When several reads overlap, applyListing accepts just the answer that carries the latest
    // number, whatever order they finish in.
    const uint64_t listing = ++generation;
    listingRunning = true;
    if (!update)
        viewport()->update(); // the wait text
    // The folder, the hook and the sort settings are copied here because the reader thread must
    // not look at members or options that the interface thread may change.
    const fs::path listed = folder;
    auto read = listingHook() ? listingHook() : &FolderImagesPanel::readFolder;
    const int32_t sortKey = Options::theFileOptions.sortKey;
    const bool ascending = Options::theFileOptions.sortAscending;
    QPointer<FolderImagesPanel> self(this);
    UI::Views::folderReaders().start([self, listed, listing, update, read, sortKey, ascending] {
        std::vector<Entry> entries = read(listed);
        // Sorting on the reader thread keeps the work for a large folder off the interface thread.
        sortEntries(entries, sortKey, ascending);
        // The answer goes through the application object, which outlives
        // the panel; the panel is looked at on its own thread only.
        QMetaObject::invokeMethod(
            qApp,
            [self, listing, update, sortKey, ascending, entries = std::move(entries)]() mutable {
                if (self)
                    self->applyListing(listing, std::move(entries), update, sortKey, ascending);
            },
            Qt::QueuedConnection);
    });
}

// Makes a cell that is not yet in the panel, and the caller has to add it. The cell borrows the
// panel's dispatcher and budget, so it must be gone before they are.
FileThumbDrawer* FolderImagesPanel::makeDrawer(const Entry& entry, QSize cell)
{
    auto* drawer = new FileThumbDrawer();
    // Set before anything else, since the dispatcher may not change once the cell waits for an
    // answer.
    drawer->setDispatcher(&dispatcher);
    drawer->setThumbnailBudget(&budget);
    drawer->setFile(entry.path, entry.size, entry.modified);
    drawer->setMaxImageSize(cell.width(), cell.height());
    return drawer;
}

void FolderImagesPanel::applyListing(uint64_t listing, std::vector<Entry> entries, bool update,
                                     int32_t listedSortKey, bool listedAscending)
{
    if (listing != generation)
        return; // a newer folder or listing took over
    // A listing still being shown is overtaken by this one.
    stopFilling();
    // The sort chosen while the folder was read.
    const int32_t sortKey = Options::theFileOptions.sortKey;
    const bool ascending = Options::theFileOptions.sortAscending;
    if (sortKey != listedSortKey || ascending != listedAscending)
        sortEntries(entries, sortKey, ascending);
    if (!update) {
        // The cells come over several turns of the event loop, so that a
        // large folder never holds the window: the first screen shows at
        // once and the user can scroll while the rest arrives.
        beginUpdate();
        removeAllItems(true);
        endUpdate(true);
        filling = std::move(entries);
        filled = 0;
        // An empty folder is finished here, because fillSome returns at once when there is nothing
        // to add and would not announce the end of the listing.
        if (filling.empty()) {
            refocusFile.clear();
            listingRunning = false;
            viewport()->update();
            listingApplied();
            return;
        }
        fillSome(listing, false);
        return;
    }

    // Only the differences: the cells that stay keep their selection,
    // thumbnails and place, and the scroll position stays.
    listingRunning = false;
    const QSize cell = cellSize();
    const QPoint scroll = getScrollPosition();
    // Maps paths to the cells on show, and each path found in the new listing is taken out. With
    // a, b, c on show and a, c, d listed, a and c are kept, d is made, and b is left over and
    // removed below.
    std::unordered_map<std::string, FileThumbDrawer*> shown;
    shown.reserve(size_t(getItemCount()));
    for (int i = 0; i < getItemCount(); ++i)
        if (FileThumbDrawer* drawer = getDrawer(i))
            shown.emplace(drawer->getFilePath().native(), drawer);
    beginUpdate();
    std::vector<FileThumbDrawer*> wanted;
    wanted.reserve(entries.size());
    for (const Entry& entry : entries) {
        auto found = shown.find(entry.path.native());
        if (found != shown.end()) {
            FileThumbDrawer* drawer = found->second;
            shown.erase(found);
            // An equal size and time are taken to mean an unchanged file, whose cell stays with
            // its thumbnail and selection.
            if (drawer->getFileSize() == entry.size && drawer->getTimeModified() == entry.modified) {
                wanted.push_back(drawer);
                continue;
            }
            const bool selected = drawer->getSelected();
            // A changed file gets a new cell, so its thumbnail is asked for again. The old cell is
            // removed last because it marks the place the new one moves to.
            FileThumbDrawer* fresh = makeDrawer(entry, cell);
            addItem(fresh);
            moveItem(fresh, drawer);
            setItemSelected(fresh, selected);
            removeItem(drawer);
            wanted.push_back(fresh);
            continue;
        }
        FileThumbDrawer* fresh = makeDrawer(entry, cell);
        addItem(fresh);
        wanted.push_back(fresh);
    }
    for (auto& [path, drawer] : shown)
        removeItem(drawer);
    // Puts the cells into the listed order from the front. If the panel holds a, c, d, b and a, b,
    // c, d is wanted, moving b to position 1 is enough, and the later positions then match.
    for (size_t i = 0; i < wanted.size(); ++i)
        if (getItem(int(i)) != wanted[i])
            moveItem(wanted[i], getItem(int(i)));
    endUpdate(true);
    // The scroll position is restored after endUpdate, once the panel has its new contents.
    scrollToPosition(scroll);
    listingApplied();
}

// Returns a reference, so the time allowed for one turn can be changed for all panels at run time.
std::chrono::milliseconds& FolderImagesPanel::fillTurnTime()
{
    static std::chrono::milliseconds time(FILL_TURN_MS);
    return time;
}

// Adds the next part of the filling list as cells and arranges another turn if some remain. With
// all true it adds the whole rest in one go.
void FolderImagesPanel::fillSome(uint64_t listing, bool all)
{
    // Stops a turn left over from an older listing, and one that finds its work already done by
    // finishFilling.
    if (listing != generation || filled >= filling.size())
        return;
    const QSize cell = cellSize();
    QElapsedTimer clock;
    clock.start();
    const auto budget = fillTurnTime().count();
    beginUpdate();
    size_t made = 0;
    // The least number is made even when the time has run out, so each turn gets on. With a least
    // of 20 and 10 ms allowed, 20 cells that took 15 ms are all made and a 21st is not.
    while (filled < filling.size() && (all || made < FILL_TURN_LEAST || clock.elapsed() < budget)) {
        const Entry& entry = filling[filled++];
        ++made;
        FileThumbDrawer* drawer = makeDrawer(entry, cell);
        addItem(drawer);
        measureItem(drawer);
        // The file that had the focus before a refresh gets it back as soon as its cell exists,
        // and the wish is then cleared so that later turns leave the user's own focus alone.
        if (!refocusFile.empty() && entry.path == refocusFile) {
            const int index = getItemCount() - 1;
            setFocusedItem(index);
            ensureItemVisible(index, true);
            refocusFile.clear();
        }
    }
    endUpdate(true);
    if (filled < filling.size()) {
        // A zero timer lets waiting input and paint events run between turns. It is tied to the
        // panel and so does not fire after the panel is destroyed.
        QTimer::singleShot(0, this, [this, listing] { fillSome(listing, false); });
        return;
    }
    stopFilling();
    // The file to focus may no longer be in the folder, and the wish is dropped then too.
    refocusFile.clear();
    listingRunning = false;
    listingApplied();
}

void FolderImagesPanel::finishFilling()
{
    // Needs no check of its own, since fillSome returns at once when nothing is left. A turn
    // already waiting in the event loop then finds an empty list and ends.
    fillSome(generation, true);
}

void FolderImagesPanel::stopFilling()
{
    filling = {};
    filled = 0;
}

void FolderImagesPanel::listingApplied()
{
    // The flags are tested after this signal and not before, because a receiver may set another
    // folder and so start a new listing.
    emit listingDone();
    // A slideshow asked for while the folder was read starts from the file
    // the listing's observers focused.
    if (slideshowPending && !listingRunning && !listingPending) {
        // Cleared before the call, as startSlideshow sets the flag again if it has to wait once
        // more.
        slideshowPending = false;
        startSlideshow(getFocusedItem());
    }
}

// Uses nothing but its arguments, which lets both the reader thread and the interface thread call
// it. For a key other than the name it calls itself once for the name order, and that inner call
// goes no deeper.
void FolderImagesPanel::sortEntries(std::vector<Entry>& entries, int32_t sortKey, bool ascending)
{
    SL_ASSERT_MSG(sortKey >= Options::FileOptions::SORT_FILENAME && sortKey <= Options::FileOptions::SORT_DATE_MODIFIED,
                  L"theFileOptions.sortKey >= SORT_FILENAME && theFileOptions.sortKey <= SORT_DATE_MODIFIED");
    // Files alike in the key stay in name order.
    if (sortKey != Options::FileOptions::SORT_FILENAME)
        sortEntries(entries, Options::FileOptions::SORT_FILENAME, true);
    std::vector<Data::Sorter::SortItem> items(entries.size());
    for (size_t i = 0; i < entries.size(); ++i) {
        // A file of 3,000,000,000 bytes is passed on as 2,147,483,647, so files above that limit
        // tie when sorted by size.
        const Entry& entry = entries[i];
        // Sizes beyond the sort's range count as the largest.
        const int32_t size = int32_t(std::min<uint64_t>(entry.size, uint64_t(INT32_MAX)));
        Data::Sorter::fillFileSortItem(items[i], Utils::pathToText(entry.path.filename()), size, entry.modified,
                                       sortKey);
        // Carries the entry's index through the sort, so the entries can be moved into the new
        // order afterwards.
        items[i].itemRef = intptr_t(i);
    }
    Data::Sorter::sortItems(items, sortKey, ascending, false);
    std::vector<Entry> sorted;
    sorted.reserve(entries.size());
    for (const Data::Sorter::SortItem& item : items)
        sorted.push_back(std::move(entries[size_t(item.itemRef)]));
    entries = std::move(sorted);
}

// Reorders the cells on show without reading the folder. If a listing is still being read,
// applyListing notices the changed sort settings and sorts its entries again.
void FolderImagesPanel::sortFiles()
{
    const int32_t sortKey = Options::theFileOptions.sortKey;
    const bool ascending = Options::theFileOptions.sortAscending;
    // The files still to come are sorted with the others.
    finishFilling();
    if (getItemCount() == 0)
        return;
    // An open edit is finished before the cells are taken out from under it.
    commitInplaceEdit();
    std::vector<Entry> entries;
    // Leads from each sorted entry back to its cell. The entries and the map are filled from the
    // same cells, so the lookup below finds them all.
    std::unordered_map<std::string, FileThumbDrawer*> drawers;
    entries.reserve(size_t(getItemCount()));
    drawers.reserve(size_t(getItemCount()));
    for (int i = 0; i < getItemCount(); ++i) {
        if (FileThumbDrawer* drawer = getDrawer(i)) {
            entries.push_back({drawer->getFilePath(), drawer->getFileSize(), drawer->getTimeModified()});
            drawers.emplace(drawer->getFilePath().native(), drawer);
        }
    }
    sortEntries(entries, sortKey, ascending);
    // The removal that follows goes to the base class, because this panel's own removeAllItems
    // would also take the cells' thumbnail requests and cancel them.
    beginUpdate();
    // The cells keep their thumbnails: they are taken out and put back.
    DrawableItemsPanel::removeAllItems(false);
    for (const Entry& entry : entries) {
        FileThumbDrawer* drawer = drawers[entry.path.native()];
        addItem(drawer);
        setItemSelected(drawer, false);
    }
    endUpdate(true);
}

// Lists the paths in the order of the cells, so that an index sent with openFileRequested can be
// used in this list.
std::vector<fs::path> FolderImagesPanel::getFiles() const
{
    std::vector<fs::path> files;
    for (int i = 0; i < getItemCount(); ++i)
        if (FileThumbDrawer* drawer = getDrawer(i))
            files.push_back(drawer->getFilePath());
    return files;
}

int FolderImagesPanel::findFile(const fs::path& file) const
{
    for (int i = 0; i < getItemCount(); ++i)
        if (FileThumbDrawer* drawer = getDrawer(i); drawer && drawer->getFilePath() == file)
            return i;
    return NO_ITEM;
}

void FolderImagesPanel::onDoubleClick(int, int, int itemIndex)
{
    if (itemIndex != NO_ITEM)
        emit openFileRequested(itemIndex);
}

void FolderImagesPanel::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Delete && event->modifiers() == Qt::NoModifier && !isInEditingSession()) {
        deleteSelectedFiles();
        return;
    }
    if (event->key() == Qt::Key_F5 && event->modifiers() == Qt::NoModifier) {
        onCommand(ID_REFRESH);
        return;
    }
    // F2 renames the chosen file, as the context menu's Rename File does.
    if (event->key() == Qt::Key_F2 && event->modifiers() == Qt::NoModifier && !isInEditingSession()) {
        // The command's state is asked for first, so F2 does nothing while file names are hidden
        // or no file has the focus.
        Utils::UI::CommandState state;
        if (onUpdateCommand(ID_RENAME_FILE, state) && state.enabled)
            onCommand(ID_RENAME_FILE);
        return;
    }
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && event->modifiers() == Qt::NoModifier
        && getFocusedItem() != NO_ITEM && !isInEditingSession()) {
        startSlideshow(getFocusedItem());
        return;
    }
    DrawableItemsPanel::keyPressEvent(event);
}

void FolderImagesPanel::getEmptyText(tstring& text)
{
    text.clear();
    // The text appears only while a listing is due or running, and a folder that was read and
    // holds no images leaves it empty.
    if (listingRunning || listingPending)
        text = Utils::formatted(Utils::StringTable::get(IDS_READING), Utils::pathToText(folder).c_str());
}

std::vector<fs::path> FolderImagesPanel::getSelectedFiles() const
{
    std::vector<int> indices;
    getSelectedIndices(indices);
    std::vector<fs::path> files;
    for (int index : indices)
        if (FileThumbDrawer* drawer = getDrawer(index))
            files.push_back(drawer->getFilePath());
    return files;
}

// The result's fileIDs run parallel to the files given, with INVALID_ID for a file that is no disc
// copy. Without a catalogue connection all of them are INVALID_ID and count is 0.
FolderImagesPanel::DiscCopies FolderImagesPanel::findDiscCopies(const std::vector<fs::path>& files)
{
    DiscCopies copies;
    copies.fileIDs.assign(files.size(), Data::INVALID_ID);
    if (!Data::DataManager::getConnection())
        return copies;
    for (size_t i = 0; i < files.size(); ++i) {
        Data::Media disc;
        copies.fileIDs[i] = Data::theDataManager.getFolderDiscFile(files[i], disc);
        if (copies.fileIDs[i] == Data::INVALID_ID)
            continue;
        ++copies.count;
        // The name comes from the first copy found, even when the files lie on several discs.
        if (copies.discName.empty()) {
            // Used when the disc has no label. A root such as /media/backup/ ends in a slash and
            // so has no file name; its parent path is /media/backup, which gives backup.
            fs::path root = Utils::pathFromText(disc.rootPath).lexically_normal();
            if (!root.has_filename())
                root = root.parent_path();
            copies.discName = !disc.volumeLabel.empty() ? disc.volumeLabel : Utils::pathToText(root.filename());
        }
    }
    return copies;
}

bool FolderImagesPanel::confirmDiscCopies(const DiscCopies& copies, const fs::path& first, uint32_t oneQuestion,
                                          uint32_t manyQuestion)
{
    // Counts all the files asked about and not just the copies. With 5 files of which 2 are
    // copies, the question for several files is given 5 and 2.
    const size_t total = copies.fileIDs.size();
    const tstring text =
        total == 1 ? Utils::formatted(Utils::StringTable::get(oneQuestion), Utils::pathToText(first.filename()).c_str(),
                                      copies.discName.c_str())
                   : Utils::formatted(Utils::StringTable::get(manyQuestion), int(total), int(copies.count),
                                      copies.discName.c_str());
    Utils::UI::ErrorDialogRequest request(text, IDS_DISC_COPY, Utils::UI::MessageIcon::Exclamation);
    request.addButton(UI::Views::IDS_YES);
    request.addButton(UI::Views::IDS_NO);
    // No is the default, so pressing Enter without reading does not harm the backup.
    request.setDefaultButton(UI::Views::IDS_NO);
    return Utils::UI::MessageBoxService::run(request) == UI::Views::IDS_YES;
}

void FolderImagesPanel::forgetDiscCopies(const DiscCopies& copies)
{
    if (copies.count == 0 || !Data::DataManager::getConnection())
        return;
    // Records that are no longer in the catalogue are skipped, and the path is left empty because
    // the file ID identifies the copy.
    std::vector<Data::DataManager::DeletedFile> forgotten;
    for (int32_t fileID : copies.fileIDs)
        if (fileID != Data::INVALID_ID && Data::theFilesManager.fileExists(fileID))
            forgotten.push_back({fileID, {}});
    if (forgotten.empty())
        return;
    // The change on the disk has already happened by now, so a failure of the catalogue is logged
    // and does not undo it.
    try {
        Data::theDataManager.forgetDeletedFiles(forgotten);
    } catch (const Utils::Exceptions::SLException& e) {
        Logging::logException(Logging::getCategory("FolderImagesPanel::forgetDiscCopies"), e,
                              L"The catalogue could not forget the backup copies");
    }
}

void FolderImagesPanel::deleteSelectedFiles()
{
    std::vector<int> indices;
    getSelectedIndices(indices);
    // files and paths are filled side by side, so that an index into copies.fileIDs also fits
    // files.
    std::vector<Data::FilesDeleter::FileRec> files;
    std::vector<fs::path> paths;
    for (int index : indices) {
        if (FileThumbDrawer* drawer = getDrawer(index)) {
            Data::FilesDeleter::FileRec file;
            file.fileID = drawer->getFileID();
            file.path = drawer->getFilePath();
            files.push_back(file);
            paths.push_back(file.path);
        }
    }
    if (files.empty())
        return;
    // Backup copies on a disc are said to be such before anything goes;
    // the deleter then forgets them by their records on the disc.
    const DiscCopies copies = findDiscCopies(paths);
    if (copies.count > 0) {
        if (!confirmDiscCopies(copies, paths.front(), IDS_DELETE_DISC_COPY, IDS_DELETE_DISC_COPIES))
            return;
        // The ID of the record on the disc replaces the one the cell knew, which may be
        // INVALID_ID.
        for (size_t i = 0; i < files.size(); ++i)
            if (copies.fileIDs[i] != Data::INVALID_ID)
                files[i].fileID = copies.fileIDs[i];
    }
    try {
        // An exception can come after some of the files are gone, so the folder is listed again in
        // either case.
        Data::FilesDeleter::deleteFiles(files, false, copies.count > 0);
    } catch (const Utils::Exceptions::SLException& e) {
        // A cancel by the user, or a failure the deleter reported.
        Logging::logException(Logging::getCategory("FolderImagesPanel::deleteSelectedFiles"), e,
                              L"Deleting files ended early");
    }
    // What went goes at once; the folder's watch would also see it.
    if (!folder.empty())
        listFolder(true);
}

QMimeData* FolderImagesPanel::makeDragData(const std::vector<fs::path>& files)
{
    QList<QUrl> urls;
    for (const fs::path& file : files)
        urls << Utils::OLE::fileUrl(file);
    // Handed to the caller; in startDrag the QDrag takes ownership of it.
    auto* data = new QMimeData;
    data->setUrls(urls);
    return data;
}

bool FolderImagesPanel::startDrag()
{
    // Paths are kept and not cells: events are still handled while the drag runs, and a new
    // listing may replace the cells meanwhile.
    const std::vector<fs::path> files = getSelectedFiles();
    if (files.empty())
        return false;
    // Backup copies on a disc leave it only when the user agreed: a drag
    // that may move them asks first.
    const DiscCopies copies = findDiscCopies(files);
    if (copies.count > 0 && !confirmDiscCopies(copies, files.front(), IDS_MOVE_DISC_COPY, IDS_MOVE_DISC_COPIES))
        return false;
    auto* drag = new QDrag(this);
    drag->setMimeData(makeDragData(files));
    // The lambda limits the life of the suspender to the drag itself, so the background tasks may
    // go on before the catalogue is updated below.
    const Qt::DropAction done = [&] {
        // The reader leaves the files alone while another program takes them.
        std::optional<Data::DataManager::BackgroundTasksSuspender> suspender;
        if (Data::DataManager::getConnection())
            suspender.emplace(Data::theDataManager, false);
        return drag->exec(Qt::CopyAction | Qt::MoveAction, Qt::CopyAction);
    }();
    // The program never deletes a dragged file itself: only files the
    // target moved away are forgotten.
    if (done != Qt::IgnoreAction)
        forgetFilesGone(files);
    return done != Qt::IgnoreAction;
}

void FolderImagesPanel::forgetFilesGone(const std::vector<fs::path>& files)
{
    std::vector<Data::DataManager::DeletedFile> gone;
    std::vector<fs::path> gonePaths;
    std::error_code ec;
    // What counts is whether a file is still there and not the action the target reported. After a
    // plain copy all the files remain, gone stays empty and nothing is forgotten.
    for (const fs::path& file : files) {
        if (fs::exists(file, ec))
            continue;
        // By path: a target that moved the files itself may have told the
        // catalogue where they went already.
        Data::DataManager::DeletedFile deleted;
        deleted.path = file;
        gone.push_back(deleted);
        gonePaths.push_back(file);
    }
    // A backup copy that left its disc is forgotten by its record there.
    const DiscCopies copies = findDiscCopies(gonePaths);
    // gone, gonePaths and copies.fileIDs share their indices. A file ID is added to the path just
    // for disc copies.
    for (size_t i = 0; i < gone.size(); ++i)
        if (copies.fileIDs[i] != Data::INVALID_ID)
            gone[i].fileID = copies.fileIDs[i];
    if (gone.empty())
        return;
    if (Data::DataManager::getConnection()) {
        try {
            Data::theDataManager.forgetDeletedFiles(gone);
        } catch (const Utils::Exceptions::SLException& e) {
            Logging::logException(Logging::getCategory("FolderImagesPanel::forgetFilesGone"), e,
                                  L"The catalogue could not forget the files moved away");
        }
    }
    if (!folder.empty())
        listFolder(true);
}

// Renames on the disk alone; the cell and the catalogue are left to renameItem. newPath is to be
// used only when the result is RENAMED, since it is also filled in on some failures.
FolderImagesPanel::RenameResult FolderImagesPanel::renameFile(const fs::path& file, const tstring& newName,
                                                              fs::path& newPath)
{
    if (newName == Utils::pathToText(file.filename()))
        return SAME_NAME;
    if (!Utils::isValidFileName(newName))
        return INVALID_NAME;
    std::error_code ec;
    // symlink_status looks at the link itself, so a link whose target is missing can still be
    // renamed.
    if (!fs::exists(fs::symlink_status(file, ec)))
        return FILE_NOT_FOUND;
    newPath = file.parent_path() / Utils::pathFromText(newName);
    if (Utils::renameNoReplace(file, newPath))
        return RENAMED;
    // errno has to be read straight after the rename, before another call can change it. EEXIST
    // means that the new name is taken, perhaps by the file itself.
    if (errno != EEXIST)
        return fs::exists(file, ec) ? RENAME_FAILED : FILE_NOT_FOUND;
    // On a disk that ignores letter case the new name "exists" as the file
    // itself: a case-only change goes through a name of our own.
    if (fs::equivalent(file, newPath, ec)) {
        // To turn photo.jpg into Photo.jpg on such a disk, the file goes to the temporary name and
        // then to the new one. The process ID in the name keeps two running programs from using
        // the same one.
        const fs::path temporary =
            file.parent_path() / (".orvanel-" + std::to_string(::getpid()) + "-rename.tmp");
        if (Utils::renameNoReplace(file, temporary)) {
            if (Utils::renameNoReplace(temporary, newPath))
                return RENAMED;
            // The second step failed, so the file gets its old name back. Two hard links to one
            // file also end here, because the new name really does exist then.
            Utils::renameNoReplace(temporary, file);
        }
        return RENAME_FAILED;
    }
    return NAME_TAKEN;
}

void FolderImagesPanel::onTextBoxEdited(int itemIndex, int, bool accepted, tstring& text, bool& moveOn)
{
    // An abandoned edit changes nothing. When renameItem returns false, which includes an
    // unchanged name, the editor does not move on to the next file.
    if (accepted && !renameItem(itemIndex, text))
        moveOn = false;
}

// Returns true only when the file was renamed on the disk and its cell replaced. The text is taken
// by value because line breaks are removed from it.
bool FolderImagesPanel::renameItem(int itemIndex, tstring text)
{
    FileThumbDrawer* drawer = getDrawer(itemIndex);
    if (drawer == nullptr)
        return false;
    // One line only.
    text.erase(std::remove_if(text.begin(), text.end(), [](wchar_t c) { return c == L'\r' || c == L'\n'; }),
               text.end());
    const fs::path oldPath = drawer->getFilePath();
    // A backup copy on a disc is said to be one before it is renamed.
    const DiscCopies copies = findDiscCopies({oldPath});
    // The question is put only for a name that is new and valid, so the user is not asked about a
    // rename that would be refused anyway. One file is concerned, hence the same text for both
    // cases.
    if (copies.count > 0 && text != Utils::pathToText(oldPath.filename()) && Utils::isValidFileName(text)
        && !confirmDiscCopies(copies, oldPath, IDS_RENAME_DISC_COPY, IDS_RENAME_DISC_COPY))
        return false;
    fs::path newPath;
    const RenameResult result = renameFile(oldPath, text, newPath);
    switch (result) {
    case SAME_NAME:
        return false;
    case RENAMED:
        break;
    case FILE_NOT_FOUND:
        showError(Utils::formatted(Utils::StringTable::get(IDS_FILE_NOT_FOUND), Utils::pathToText(oldPath).c_str()));
        // The file behind the cell is gone, so the whole folder is read again.
        refresh();
        return false;
    default: {
        const uint32_t message = result == INVALID_NAME ? IDS_FOLDER_IMAGES_PANEL_INVALID_NAME
                                 : result == NAME_TAKEN ? IDS_FILE_EXISTS
                                                        : IDS_CANT_RENAME;
        showError(Utils::formatted(Utils::StringTable::get(message), text.c_str()));
        // The editor opens again on the file: nothing changed.
        QPointer<FolderImagesPanel> self(this);
        // Waits for the next turn of the event loop, when the present edit is over. The cell is
        // looked up by its path, since a new listing may have replaced it or dropped it by then.
        QTimer::singleShot(0, this, [self, oldPath] {
            if (!self)
                return;
            const int index = self->findFile(oldPath);
            FileThumbDrawer* again = index != NO_ITEM ? self->getDrawer(index) : nullptr;
            if (again && again->getCaptionBox()) {
                self->setFocusedItem(index);
                self->startInplaceEdit(again, again->getCaptionBox(), 0);
            }
        });
        return false;
    }
    }
    // A renamed copy is no longer the disc's copy of the photo.
    forgetDiscCopies(copies);
    // Disc copies are left out here: their records were forgotten just above and must not follow
    // the new name.
    if (Data::DataManager::getConnection() && copies.count == 0) {
        try {
            Data::DataManager::RenamedFile renamed;
            renamed.fileID = drawer->getFileID();
            renamed.oldPath = oldPath;
            renamed.newPath = newPath;
            Data::theDataManager.updateRenamedFiles({renamed});
        } catch (const Utils::Exceptions::SLException& e) {
            Logging::logException(Logging::getCategory("FolderImagesPanel::onTextBoxEdited"), e,
                                  L"The catalogue could not follow a renamed file");
        }
    }
    // Renaming leaves size and modified time as they were. With the same values in the new cell,
    // the listing set off by the folder's watch finds it unchanged and keeps it.
    const Entry entry{newPath, drawer->getFileSize(), drawer->getTimeModified()};
    beginUpdate();
    // A new cell is made because setFile does not accept one that already has a file ID.
    FileThumbDrawer* fresh = makeDrawer(entry, cellSize());
    addItem(fresh);
    moveItem(fresh, drawer);
    removeItem(drawer);
    const int index = getItemIndex(fresh);
    // The renamed file ends up as the single selected one, and it gets the focus as well.
    for (int i = 0; i < getItemCount(); ++i)
        setItemSelected(getItem(i), i == index);
    setFocusedItem(index);
    endUpdate(true);
    return true;
}

void FolderImagesPanel::startSlideshow(int itemIndex)
{
    // The order and number of files are not settled yet, so the request is remembered and
    // listingApplied carries it out.
    if (listingRunning || listingPending) {
        slideshowPending = true;
        return;
    }
    if (getItemCount() == 0) {
        showError(Utils::StringTable::get(IDS_NOTHING_TO_SHOW));
        return;
    }
    // An index outside the cells starts with the first file.
    emit openFileRequested(itemIndex >= 0 && itemIndex < getItemCount() ? itemIndex : 0);
}

bool FolderImagesPanel::isActive() const
{
    // The window's focus widget, whether or not the window is the active
    // one right now.
    QWidget* focus = window()->focusWidget();
    return isVisible() && focus && (focus == this || isAncestorOf(focus));
}

int FolderImagesPanel::showInAlbumItem() const
{
    const int focused = getFocusedItem();
    // The focused file is preferred, but only if it is selected. Otherwise the first of the
    // selected files is taken, so the command does not act on an unselected file.
    if (focused != NO_ITEM && getItem(focused)->getSelected())
        return focused;
    std::vector<int> selected;
    getSelectedIndices(selected);
    return selected.empty() ? NO_ITEM : selected.front();
}

namespace {

// The catalogued image of a cell that lies in at least one album place.
bool isPlacedImage(FileThumbDrawer* drawer)
{
    // Accepts null, so callers can pass on the result of getDrawer directly. A failed query also
    // gives false, which turns the command off.
    if (drawer == nullptr || drawer->getImage().imageID == Data::INVALID_ID || !Data::DataManager::getConnection())
        return false;
    try {
        return Data::theDataManager.imageHasInstances(drawer->getImage().imageID, Data::INVALID_ID, false);
    } catch (const Utils::Exceptions::SLException& e) {
        Logging::logException(Logging::getCategory("FolderImagesPanel::isPlacedImage"), e,
                              L"The image's places could not be read");
        return false;
    }
}

} // namespace

void FolderImagesPanel::showInAlbum()
{
    const int index = showInAlbumItem();
    FileThumbDrawer* drawer = index != NO_ITEM ? getDrawer(index) : nullptr;
    if (drawer == nullptr || drawer->getImage().imageID == Data::INVALID_ID || !Data::DataManager::getConnection())
        return;
    const int32_t imageID = drawer->getImage().imageID;
    // When no menu is built, the code below goes straight to the place, provided there is exactly
    // one.
    if (QMenu* menu = theAlbumsMenuManager.buildMenu(imageID)) {
        menu->exec(QCursor::pos());
        return;
    }
    std::vector<Data::DataManager::ImgInstInfo> places;
    Data::theDataManager.getImageInstances(imageID, Data::INVALID_ID, false, places);
    if (places.size() != 1)
        return;
    Data::Section* section = Data::theDataManager.getSection(places.front().sectionID);
    if (section == nullptr)
        return;
    AlbumsMenuManager::showItem(places.front().sectionID, places.front().categ,
                                section->findImageInstance(places.front().categ, places.front().imageInstanceID));
}

bool FolderImagesPanel::onCommand(uint32_t id)
{
    switch (id) {
    case ID_SLIDESHOW:
        startSlideshow(getFocusedItem());
        return true;
    case ID_DELETE_FILE:
    case ID_DELETE_FILE_TB:
        deleteSelectedFiles();
        return true;
    case ID_REFRESH:
    case ID_REFRESH_TB: {
        refresh();
        // The folder tree reads its folders again too.
        QPointer<QWidget> frame(window());
        QTimer::singleShot(0, frame, [frame] {
            if (frame)
                Utils::UI::routeCommand(ID_FOLDERS_REFRESH, frame);
        });
        return true;
    }
    case ID_RENAME_FILE: {
        const int focused = getFocusedItem();
        FileThumbDrawer* drawer = focused != NO_ITEM ? getDrawer(focused) : nullptr;
        // There is no caption box while the options hide file names. The command still counts as
        // handled, so it is not passed on to the base class.
        if (drawer && drawer->getCaptionBox()) {
            ensureItemVisible(focused, true);
            startInplaceEdit(drawer, drawer->getCaptionBox(), 0);
        }
        return true;
    }
    case ID_SHOW_IN_ALBUM:
        showInAlbum();
        return true;
    // The button has a drop-down menu, set up by FilesView, and the sorting is done by the
    // commands in it.
    case ID_SORT_FILES:
        return true;
    case ID_SORT_ASCENDING:
    case ID_SORT_DESCENDING:
        Options::theFileOptions.sortAscending = id == ID_SORT_ASCENDING;
        Options::theFileOptions.save();
        sortFiles();
        return true;
    default:
        break;
    }
    if (id >= ID_SORT_FIRST && id <= ID_SORT_LAST) {
        // The distance from ID_SORT_FIRST is the sort key itself, so the command IDs must run in
        // the same order as the SORT_ values. ID_SORT_FIRST + 2 gives key 2.
        Options::theFileOptions.sortKey = int32_t(id - ID_SORT_FIRST);
        Options::theFileOptions.save();
        sortFiles();
        return true;
    }
    if (AlbumsMenuManager::isAlbumsMenuCommand(id))
        return theAlbumsMenuManager.onCommand(id);
    return DrawableItemsPanel::onCommand(id);
}

bool FolderImagesPanel::onUpdateCommand(uint32_t id, Utils::UI::CommandState& state)
{
    switch (id) {
    case ID_SLIDESHOW:
    case ID_REFRESH_TB:
    case ID_SORT_FILES:
        state.enabled = true;
        return true;
    case ID_DELETE_FILE:
    case ID_DELETE_FILE_TB: {
        std::vector<int> selected;
        getSelectedIndices(selected);
        // Deleting needs both a selection and the focus in this panel, so a Delete command meant
        // for another pane does not remove files here.
        state.enabled = isActive() && !selected.empty();
        return true;
    }
    case ID_REFRESH:
        state.enabled = isActive();
        return true;
    case ID_RENAME_FILE:
        state.enabled = Options::theFileOptions.showFileName && getFocusedItem() != NO_ITEM;
        return true;
    case ID_SHOW_IN_ALBUM: {
        const int index = showInAlbumItem();
        // Asks the catalogue on each update of the command, because the image's places are not
        // stored in the cell.
        state.enabled = index != NO_ITEM && isPlacedImage(getDrawer(index));
        return true;
    }
    case ID_SORT_ASCENDING:
    case ID_SORT_DESCENDING:
        state.enabled = true;
        // True for exactly one of the two commands. With sortAscending false, the descending
        // command compares false with false and is checked.
        state.checked = Options::theFileOptions.sortAscending == (id == ID_SORT_ASCENDING);
        return true;
    default:
        break;
    }
    if (id >= ID_SORT_FIRST && id <= ID_SORT_LAST) {
        state.enabled = true;
        state.checked = Options::theFileOptions.sortKey == int32_t(id - ID_SORT_FIRST);
        return true;
    }
    if (AlbumsMenuManager::isAlbumsMenuCommand(id)) {
        state.enabled = true;
        return true;
    }
    return DrawableItemsPanel::onUpdateCommand(id, state);
}

void FolderImagesPanel::onContextMenu(int x, int y, int itemIndex)
{
    if (itemIndex == NO_ITEM)
        return;
    SL_ASSERT_MSG(itemIndex == getFocusedItem(), L"clickedItem == focusedItem");
    // The pointer deletes the menu when the function ends, after exec has returned.
    std::unique_ptr<QMenu> menu(Utils::UI::MenuTable::createPopupMenu(MENU_FILE, 0, nullptr, this));
    SL_ASSERT_MSG(menu != nullptr, L"ok");
    FileThumbDrawer* drawer = getDrawer(itemIndex);
    // actions() returns a copy of the list, so the loop can insert the submenu and remove the
    // action while it runs.
    for (QAction* action : menu->actions()) {
        auto* commandAction = dynamic_cast<Utils::UI::CommandAction*>(action);
        if (!commandAction)
            continue;
        if (commandAction->commandId() == ID_SLIDESHOW) {
            menu->setDefaultAction(action);
        } else if (commandAction->commandId() == ID_SHOW_IN_ALBUM && isPlacedImage(drawer)) {
            // Several places: the albums menu as a submenu.
            if (QMenu* places = theAlbumsMenuManager.buildMenu(drawer->getImage().imageID)) {
                // The submenu takes over the command's title and is inserted before it. The
                // command is removed afterwards, as it marks the position until then.
                places->setTitle(action->text());
                menu->insertMenu(action, places);
                menu->removeAction(action);
            }
        }
    }
    menu->exec(viewport()->mapToGlobal(QPoint(x, y)));
}

void FolderImagesPanel::getToolTipText(DrawableItem* item, tstring& text)
{
    text.clear();
    auto* drawer = dynamic_cast<FileThumbDrawer*>(item);
    if (drawer == nullptr)
        return;
    const fs::path& path = drawer->getFilePath();
    uint64_t size = 0;
    int64_t modified = 0;
    // Size and time are read from the disk and not taken from the cell, so the text is right even
    // before a change has been listed.
    if (!Utils::getFileSizeAndTime(path, &size, &modified, nullptr)) {
        text = Utils::formatted(Utils::StringTable::get(IDS_FILE_NOT_FOUND), drawer->getFileName().c_str());
        return;
    }
    const QSize dimensions = drawer->getImageDimensions();
    // A file whose picture could not be read says why instead of giving
    // dimensions.
    tstring picture = unreadableText(*drawer);
    // Without known dimensions the line keeps its label with an empty value.
    if (picture.empty())
        picture = Utils::formatted(L"%s: %s", Utils::StringTable::get(IDS_DIMENSIONS),
                                   dimensions.isEmpty() ? tstring()
                                                        : Utils::formatImageDimensions(dimensions.width(),
                                                                                       dimensions.height()));
    text = Utils::formatted(L"%s: %s\n%s: %s %s\n%s\n%s: %s", Utils::StringTable::get(IDS_FILE),
                            drawer->getFileName(), Utils::StringTable::get(IDS_SIZE),
                            Utils::formatNumber(int64_t(size)), Utils::StringTable::get(IDS_BYTES), picture,
                            Utils::StringTable::get(IDS_DATE_MODIFIED),
                            Utils::formatDateTime(modified, true, true, true));
    // A file of an older revision of a catalogued image.
    const int32_t fileID = drawer->getFileID();
    // The text is complete for an uncatalogued file. What follows can only add a line, so an error
    // there leaves the text already built.
    if (fileID == Data::INVALID_ID || !Data::DataManager::getConnection() || !Data::theFilesManager.fileExists(fileID))
        return;
    try {
        Data::RevisionFile file;
        Data::theFilesManager.getFile(fileID, file);
        Data::Revision revision;
        Data::theRevisionsManager.getRevision(file.revisionID, revision);
        // A file of the current revision gets no extra line. If the file belongs to revision 7
        // while the image stands at 9, the name of the image is added.
        if (revision.imageID == Data::INVALID_ID
            || Data::theRevisionsManager.getCurrentRevisionID(revision.imageID) == file.revisionID)
            return;
        Data::Image image;
        if (Data::theDataManager.getImage(revision.imageID, image))
            text += L"\n" + Utils::formatted(Utils::StringTable::get(IDS_OLD_VERSION_OF), image.getFileName().c_str());
    } catch (const Utils::Exceptions::SLException& e) {
        Logging::logException(Logging::getCategory("FolderImagesPanel::getToolTipText"), e,
                              L"The file's revision could not be read");
    }
}

tstring FolderImagesPanel::unreadableText(const FileThumbDrawer& drawer)
{
    // Only a file whose thumbnail failed, or that the catalogue holds
    // without a picture, is read for the reason.
    const bool catalogued = drawer.getImage().imageID != Data::INVALID_ID;
    // getImageDimensions is also empty for a file of an older revision, so such a file is read as
    // well. An empty result means that there is nothing to report.
    if (drawer.getThumbnailState() != THUMBNAIL_FAILED_INVALID_FILE
        && !(catalogued && drawer.getImageDimensions().isEmpty()))
        return {};
    return Utils::UI::getUnreadableFileText(drawer.getFilePath());
}

// The counts are filled in every case. The text describes one file, the focused one, and stays
// empty when no file has the focus or the selection does not single it out.
void FolderImagesPanel::getStatusInfo(int& itemCount, int& selectedCount, tstring& text)
{
    itemCount = getItemCount();
    std::vector<int> selected;
    getSelectedIndices(selected);
    selectedCount = int(selected.size());
    text.clear();
    const int focused = getFocusedItem();
    FileThumbDrawer* drawer = focused != NO_ITEM ? getDrawer(focused) : nullptr;
    if (drawer == nullptr)
        return;
    QWidget* focus = window()->focusWidget();
    const bool focusHere = focus && (focus == this || isAncestorOf(focus));
    // Either nothing is selected and the keyboard focus is in this panel, or the focused file is
    // the sole selection. With three files selected, just the counts are given.
    if ((selected.empty() && focusHere) || (selected.size() == 1 && selected.front() == focused)) {
        const tstring unreadable = unreadableText(*drawer);
        if (!unreadable.empty()) {
            // The line break separates the name from the reason, which takes the place of size,
            // dimensions and date.
            text = drawer->getFileName() + L"\n" + unreadable;
            return;
        }
        const QSize dimensions = drawer->getImageDimensions();
        text = Utils::UI::formatFileDescription(drawer->getFileName(), drawer->getFileSize(), dimensions.width(),
                                                dimensions.height(), drawer->getTimeModified());
    }
}
