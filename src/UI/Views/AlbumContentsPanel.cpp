/*
 * Shows one section's contents, in one category, as a list of drawers, and turns menu commands and
 * drops into catalogue commands. The pair sectionID and categ says what is on show, and INVALID_ID
 * in sectionID makes most operations return at once. setSection builds the list from scratch.
 * After that, onSectionContentsChanged patches it in place when a change is of one simple kind and
 * rebuilds it otherwise. User actions do not edit the list themselves: they collect content item
 * ids and run a command, and the drawers follow when the catalogue reports the change. Drawers are
 * matched to catalogue items by the content item id in their user data, never by position, because
 * positions shift with each change.
 */
#include "UI/Views/AlbumContentsPanel.h"

#include "Commands/CommandsManager.h"
#include "Commands/CreateInlineNoteCmd.h"
#include "Commands/DeleteSectionItemsCmd.h"
#include "Commands/MoveCopySectionItemsCmd.h"
#include "Commands/ReorderSectionItemsCmd.h"
#include "Commands/UpdateSectionCmd.h"
#include "Commands/WaitCursor.h"
#include "Data/ImageInstance.h"
#include "Data/InlineNote.h"
#include "Data/Revision.h"
#include "Data/MediasManager.h"
#include "Data/Section.h"
#include "Data/SectionChanges.h"
#include "Data/SubsectionPlaceholder.h"
#include "Options/ThumbOptions.h"
#include "UI/Utils/CommandTarget.h"
#include "UI/Utils/CommandAction.h"
#include "UI/Utils/MainWindow.h"
#include "UI/Utils/MenuTable.h"
#include "UI/Views/DeleteItemsConfirmer.h"
#include "UI/Views/DragContentItems.h"
#include "UI/Views/DrawersRoom.h"
#include "UI/Views/ExternalEditorsManager.h"
#include "UI/Views/ImageDrawer.h"
#include "UI/Views/ImageToolTip.h"
#include "UI/Views/NoteDrawer.h"
#include "UI/Views/SectionTitleDrawer.h"
#include "UI/Views/SubsectionDrawer.h"
#include "Utils/Exceptions.h"
#include "Utils/Logging.h"
#include "Utils/StringTable.h"
#include "WebAlbums/PublishingServices.h"

#include <QApplication>
#include <QMenu>

#include <algorithm>
#include <unordered_set>

namespace {

// Suspends the catalogue's background work (without waiting) for a scope.
class TasksSuspended {
public:
    // Without an open connection nothing is suspended, and the destructor then has nothing to
    // resume.
    TasksSuspended()
    {
        if (Data::DataManager::getConnection()) {
            Data::theDataManager.suspendBackgroundTasks(false, false);
            active = true;
        }
    }
    // Runs on early returns and exceptions too, so a method that holds this object can leave at
    // any point without keeping the tasks suspended.
    ~TasksSuspended()
    {
        if (active)
            Data::theDataManager.suspendBackgroundTasks(true, false);
    }
    // A copy would resume the tasks a second time when it is destroyed.
    TasksSuspended(const TasksSuspended&) = delete;
    TasksSuspended& operator=(const TasksSuspended&) = delete;

private:
    // Remembers what the constructor did. Asking for the connection again in the destructor could
    // give a different answer and unbalance the suspend and resume calls.
    bool active = false;
};

} // namespace

// The same class serves the album page and the shoebox, told apart by the category. The body loads
// no contents; that is left to setSection.
AlbumContentsPanel::AlbumContentsPanel(Utils::UI::UIPanel* host, Data::SectionCategory category, QWidget* parent)
    : ThumbsPanel(host, parent), categ(category)
{
    setObjectName(category == Data::CATEG_USED ? QStringLiteral("AlbumContentsPanel")
                                               : QStringLiteral("ShoeboxPanel"));
}

// The category is an optional second result: pass null when only the section id is wanted.
int32_t AlbumContentsPanel::getShownSection(Data::SectionCategory* category) const
{
    if (category)
        *category = categ;
    return sectionID;
}

// Reads the checked state of the view command instead of keeping a flag here, so the answer agrees
// with the menu. Without a main window, or when no target answers for the command, the result is
// false.
bool AlbumContentsPanel::isShoeboxShown()
{
    Utils::UI::CommandState state;
    QWidget* window = Utils::UI::MainWindow::get();
    return window && Utils::UI::queryCommandState(ID_VIEW_SHOEBOX, state, window) && state.checked;
}

// Asking for the section and category already shown does nothing unless force is set, which is how
// refresh gets a full rebuild.
void AlbumContentsPanel::setSection(int32_t newSectionID, Data::SectionCategory newCateg, bool force)
{
    if (newSectionID == sectionID && newCateg == categ && !force)
        return;
    Commands::WaitCursor wait;
    // Must come before sectionID changes and clearItems runs: the text being edited belongs to a
    // drawer of the old contents.
    commitInplaceEdit();
    sectionID = newSectionID;
    categ = newCateg;
    TasksSuspended suspended;
    beginUpdate();
    clearItems();
    Data::theMediasManager.refreshMedias();
    // An id that the catalogue no longer knows ends like no section at all: the else branch resets
    // sectionID, so later commands and drops do not act on a stale id.
    Data::Section* section = sectionID != Data::INVALID_ID ? Data::theDataManager.findSection(sectionID) : nullptr;
    if (section) {
        // The title drawer exists only on the album page and is added first. Its user data is
        // created with 0, which the code below treats as no content item.
        if (categ == Data::CATEG_USED) {
            auto* title = new SectionTitleDrawer(sectionID);
            title->setThumbnailBudget(&getBudget());
            title->setUserData(std::make_unique<ItemUserData>(sectionID, categ, 0));
            title->setName(section->getName());
            title->setImage(section->hasTitleImage() ? section->getTitleImage().getImage() : Data::Image());
            // The cell is computed from the fixed title dimensions, not from the picture just set,
            // so the limit is the same for a section without a title image.
            const QSize cell = title->getCellSizeForImage(SectionTitleDrawer::TITLE_IMAGE_WIDTH,
                                                          SectionTitleDrawer::TITLE_IMAGE_HEIGHT);
            title->setMaxImageSize(cell.width(), cell.height());
            addItem(title);
        }
        // Held while the contents are walked, and released at the end of this block, before
        // endUpdate.
        Data::SectionLocker lock(*section);
        const Data::Section::Contents& contents = section->getContents(categ);
        const auto room = UI::Views::drawersRoom(contents.size());
        for (Data::SectionContentItem* item : contents)
            addDrawer(createItem(item, sectionID, categ));
    } else {
        sectionID = Data::INVALID_ID;
    }
    // Item 0 is the title here, so the focus goes to the first real item. A page holding only its
    // title gets no focus from this line.
    if (categ == Data::CATEG_USED && getItemCount() >= 2)
        setFocusedItem(1);
    endUpdate(true);
}

// Rebuilds everything and carries over the focus by content item id, since the old drawers and
// indices mean nothing after setSection. The selection is not carried over.
void AlbumContentsPanel::refresh()
{
    const int32_t focusedID = focusedItem != NO_ITEM ? getContentItemID(focusedItem) : 0;
    setSection(sectionID, categ, true);
    if (focusedID != 0 && focusedID != Data::INVALID_ID) {
        const int index = findContentItem(focusedID);
        // setSection may already have focused this item, for instance when it is the first one on
        // an album page; then neither focus nor scroll position is touched.
        if (index != NO_ITEM && index != focusedItem) {
            setFocusedItem(index);
            ensureItemVisible(index, false);
        }
    }
}

// Index from content item id to drawer. Drawers without user data are left out, and for a repeated
// id the first drawer stays, because emplace does not overwrite. The pointers last only as long as
// the drawers, so the map is built afresh for each operation.
std::unordered_map<int32_t, DrawableItem*> AlbumContentsPanel::drawerMap() const
{
    std::unordered_map<int32_t, DrawableItem*> map;
    map.reserve(items.size());
    for (DrawableItem* item : items) {
        if (const ItemUserData* data = userDataOf(item))
            map.emplace(data->contentItemID, item);
    }
    return map;
}

// Ids that have no drawer in this list are passed over silently, so the caller may hand in ids
// from elsewhere.
void AlbumContentsPanel::selectItems(const std::vector<int32_t>& contentItemIDs)
{
    TasksSuspended suspended;
    beginUpdate();
    const auto map = drawerMap();
    std::vector<DrawableItem*> drawers;
    for (int32_t id : contentItemIDs) {
        auto found = map.find(id);
        if (found != map.end())
            drawers.push_back(found->second);
    }
    selectDrawers(drawers);
    endUpdate(true);
    if (focusedItem != NO_ITEM)
        ensureItemVisible(focusedItem, false);
}

// Selects by native id, which has to be read together with the item type: the three sets are
// separate number ranges. With 7 in noteIDs alone, the note with native id 7 is selected and an
// image instance with native id 7 is not.
void AlbumContentsPanel::selectContentItems(const std::set<int32_t>& imageInstanceIDs, const std::set<int32_t>& noteIDs,
                                            const std::set<int32_t>& sectionIDs, bool includeTitle)
{
    // The items' native ids (image instance, note, subsection), read once.
    std::unordered_map<int32_t, std::pair<int, int32_t>> natives;
    // The lock covers just this copy; the selection below works from the map, without holding the
    // section.
    if (Data::Section* section = sectionID != Data::INVALID_ID ? Data::theDataManager.findSection(sectionID) : nullptr) {
        Data::SectionLocker lock(*section);
        for (Data::SectionContentItem* item : section->getContents(categ))
            natives[item->getContentItemID()] = {int(item->getItemType()), item->getNativeID()};
    }
    TasksSuspended suspended;
    beginUpdate();
    std::vector<DrawableItem*> drawers;
    for (size_t i = 0; i < items.size(); ++i) {
        DrawableItem* item = items[i];
        // The title has to be handled before the lookup, as it is not part of the section's
        // contents and has no entry in natives.
        if (int(i) == getTitleItemIndex()) {
            if (includeTitle)
                drawers.push_back(item);
            continue;
        }
        const ItemUserData* data = userDataOf(item);
        auto found = data ? natives.find(data->contentItemID) : natives.end();
        // Each drawer other than the title must still have its item in the section. The list and
        // the catalogue have to be in step when this is called.
        SL_ASSERT_MSG(found != natives.end(), L"contentItem != NULL");
        const auto [type, nativeID] = found->second;
        const std::set<int32_t>* wanted = nullptr;
        switch (type) {
        case Data::SectionContentItem::IMAGE_INSTANCE:
            wanted = &imageInstanceIDs;
            break;
        case Data::SectionContentItem::INLINE_NOTE:
            wanted = &noteIDs;
            break;
        case Data::SectionContentItem::SUBSECTION:
            wanted = &sectionIDs;
            break;
        default:
            SL_ASSERT_MSG(false, L"false");
        }
        if (wanted->count(nativeID))
            drawers.push_back(item);
    }
    selectDrawers(drawers);
    endUpdate(true);
    if (focusedItem != NO_ITEM)
        ensureItemVisible(focusedItem, false);
}

// Only the shoebox explains why it is empty; the other category gives an empty text.
void AlbumContentsPanel::getEmptyText(tstring& text)
{
    text = categ == Data::CATEG_NOT_USED ? Utils::StringTable::get(IDS_SHOEBOX_EMPTY) : tstring();
}

// Starts from the base class's numbers and corrects them. With a title and five images, where the
// title and two images are selected, 6 and 3 become 5 and 2.
void AlbumContentsPanel::getStatusInfo(int& itemCount, int& selectedCount, tstring& text)
{
    ThumbsPanel::getStatusInfo(itemCount, selectedCount, text);
    // The page's title stands for the album itself: it is not one of its
    // items, in the count or in the selection.
    const int title = getTitleItemIndex();
    if (title != NO_ITEM && title < getItemCount()) {
        --itemCount;
        if (getItem(title)->getSelected())
            --selectedCount;
    }
    if (focusedItem == NO_ITEM)
        return;
    auto* drawer = dynamic_cast<ImageDrawer*>(getItem(focusedItem));
    if (!drawer)
        return;
    // Uses the corrected count, so an image selected together with the title still counts as the
    // only one selected. The image text replaces the base text in that case, or when nothing is
    // selected and this pane is active.
    const bool onlyFocused = selectedCount == 1 && drawer->getSelected();
    if (onlyFocused || (selectedCount == 0 && isActive()))
        text = Utils::UI::getImageToolTipText(drawer->getImage(), drawer->getImage().getCurrentRevision());
}

// -- Following the catalogue ---------------------------------------------------------------

void AlbumContentsPanel::onSectionContentsChanged(int32_t changedSection, Data::SectionCategory changedCateg,
                                                  const Data::SectionChanges* changes)
{
    // Changes to other sections, or to the other category of this one, do not concern this list.
    if (changedSection != sectionID || changedCateg != categ || changes == nullptr || sectionID == Data::INVALID_ID)
        return;
    const bool created = !changes->insertedItems.empty() || !changes->reusedItems.empty();
    const bool removed = !changes->removedItems.empty();
    const bool reordered = !changes->repositionedItems.empty();
    // Patching is done only for exactly one kind of change. One insertion plus one removal gives 2
    // and leads to a full refresh, and so does a change with all lists empty, which gives 0.
    const int kinds = int(created) + int(removed) + int(reordered);
    if (kinds != 1) {
        refresh();
        return;
    }
    if (created)
        addCreatedItems(*changes);
    else if (removed)
        removeDeletedItems(*changes);
    else
        reorderItems(*changes);
}

// Adds drawers for the inserted items, puts them in place, then selects them together with the
// reused ones. A small number is moved one by one; from REBUILD_REORDER_COUNT on, the whole order
// is built again from the section's list.
void AlbumContentsPanel::addCreatedItems(const Data::SectionChanges& changes)
{
    Data::Section* section = Data::theDataManager.findSection(sectionID);
    if (!section) {
        refresh();
        return;
    }
    TasksSuspended suspended;
    beginUpdate();
    auto map = drawerMap();
    std::vector<DrawableItem*> collected;
    // Many new items are placed by rebuilding the order once from the
    // section's list, not by one search and one move each.
    const bool many = changes.insertedItems.size() >= REBUILD_REORDER_COUNT;
    // Filled only for many items: one pass over the contents replaces a getItem search for each
    // new id.
    std::unordered_map<int32_t, Data::SectionContentItem*> contentOf;
    if (many) {
        const Data::Section::Contents& contents = section->getContents(categ);
        contentOf.reserve(contents.size());
        for (Data::SectionContentItem* item : contents)
            contentOf.emplace(item->getContentItemID(), item);
    }
    for (const auto& [id, successor] : changes.insertedItems) {
        Data::SectionContentItem* item = nullptr;
        if (many) {
            const auto found = contentOf.find(id);
            item = found == contentOf.end() ? nullptr : found->second;
        } else {
            item = section->getItem(categ, id);
        }
        // The id may have left the section since the change was recorded; then there is nothing to
        // show for it.
        if (!item)
            continue;
        DrawableItem* drawer = createItem(item, sectionID, categ);
        addDrawer(drawer);
        // The map grows along with the list, so a later insertion can name an item inserted before
        // it as its successor.
        map[id] = drawer;
        collected.push_back(drawer);
        if (many)
            continue;
        // With successor 0, INVALID_ID or an id without a drawer, the new drawer stays where
        // addDrawer put it.
        auto next = successor != 0 && successor != Data::INVALID_ID ? map.find(successor) : map.end();
        if (next != map.end())
            moveItem(drawer, next->second);
    }
    if (many) {
        std::vector<DrawableItem*> order;
        order.reserve(items.size());
        // Guards against adding a drawer twice: insert reports true only the first time, so the
        // title and the listed drawers are skipped by the last loop.
        std::unordered_set<DrawableItem*> placed;
        placed.reserve(items.size());
        // The title is put in first by hand, because the section's list does not contain it and it
        // would otherwise end up after the contents.
        const int title = getTitleItemIndex();
        if (title != NO_ITEM && title < getItemCount()) {
            order.push_back(items[size_t(title)]);
            placed.insert(items[size_t(title)]);
        }
        for (const Data::SectionContentItem* item : section->getContents(categ)) {
            const auto found = map.find(item->getContentItemID());
            if (found != map.end() && placed.insert(found->second).second)
                order.push_back(found->second);
        }
        // Anything the list does not name keeps its turn after the rest.
        for (DrawableItem* item : items)
            if (placed.insert(item).second)
                order.push_back(item);
        // An open editor is tied to a drawer that is about to leave the panel, so it has to close
        // first.
        cancelInplaceEdit();
        // With false the drawers are taken out but stay alive; the same pointers go back in from
        // the order list.
        removeAllItems(false);
        for (DrawableItem* item : order) {
            // The flags live in the drawer and would survive the removal. They are cleared so that
            // selectDrawers below starts from a clean state.
            item->setSelected(false);
            item->setFocused(false);
            addItem(item);
        }
    }
    // Reused items get no new drawer here; those that already have one just join the selection.
    for (int32_t id : changes.reusedItems) {
        auto found = map.find(id);
        if (found != map.end())
            collected.push_back(found->second);
    }
    selectDrawers(collected);
    endUpdate(true);
    if (focusedItem != NO_ITEM)
        ensureItemVisible(focusedItem, false);
}

// Collects the drawers first and removes them in one go, because removal changes the list being
// walked.
void AlbumContentsPanel::removeDeletedItems(const Data::SectionChanges& changes)
{
    TasksSuspended suspended;
    const std::set<int32_t> removed(changes.removedItems.begin(), changes.removedItems.end());
    std::vector<DrawableItem*> gone;
    for (DrawableItem* item : items) {
        const ItemUserData* data = userDataOf(item);
        // The test for 0 keeps the title out, whatever the removed ids contain.
        if (data && data->contentItemID != 0 && removed.count(data->contentItemID))
            gone.push_back(item);
    }
    removeDrawers(gone);
    if (focusedItem != NO_ITEM)
        ensureItemVisible(focusedItem, false);
}

// Returns old indices in their new order. Each reorder links an item directly before its
// successor, giving chains; unmoved items are chains of one. A chain is written out where its last
// member stands. For ids 10, 20, 30, 40 and the reorder (40, 20), index 3 is linked before index
// 1, and the result is 0, 3, 1, 2, meaning 10, 40, 20, 30.
std::vector<int> AlbumContentsPanel::computeNewOrder(const std::vector<int32_t>& itemIDs,
                                                     const std::vector<std::pair<int32_t, int32_t>>& reorders)
{
    // A node of a doubly linked list held in a vector, with indices in place of pointers and
    // NO_ITEM for no neighbour.
    struct Record {
        int prev = NO_ITEM;
        int next = NO_ITEM;
    };
    const int count = (int)itemIDs.size();
    // The extra record at index count stands for the end of the list, so moving to the end is the
    // same linking step as moving before an item.
    std::vector<Record> records(size_t(count) + 1);
    const int end = count;
    std::unordered_map<int32_t, int> indexOf;
    indexOf.reserve(itemIDs.size());
    for (int i = 0; i < count; ++i)
        indexOf[itemIDs[size_t(i)]] = i;
    for (const auto& [id, successor] : reorders) {
        SL_ASSERT_MSG(id != Data::INVALID_ID, L"info.itemID != INVALID_ID");
        auto found = indexOf.find(id);
        if (found == indexOf.end())
            continue;
        const int c = found->second;
        // Successor 0 and ids not in the list both mean the end. With (10, 0) and then (20, 0), 20
        // is linked between 10 and the end, so items sent to the end keep the order of the
        // reorders.
        int s = end;
        if (successor != 0) {
            auto next = indexOf.find(successor);
            if (next != indexOf.end())
                s = next->second;
        }
        // An item may be moved only once, and not after it has served as another's successor. To
        // put 10 before 20 and 20 before 30, (20, 30) has to come ahead of (10, 20).
        SL_ASSERT_MSG(records[size_t(c)].next == NO_ITEM, L"records[itemIndex].next == NO_ITEM");
        SL_ASSERT_MSG(records[size_t(c)].prev == NO_ITEM, L"records[itemIndex].prev == NO_ITEM");
        // What already stands before the successor stays there, and the new item goes between
        // them: (10, 20) followed by (40, 20) gives 10, 40, 20.
        const int before = records[size_t(s)].prev;
        records[size_t(c)].prev = before;
        records[size_t(c)].next = s;
        if (before != NO_ITEM)
            records[size_t(before)].next = c;
        records[size_t(s)].prev = c;
    }
    std::vector<int> order;
    order.reserve(size_t(count));
    // A record without a next is the tail of its chain, so each chain is found once. The loop
    // includes the end record and reaches it last, which puts the items sent to the end after all
    // others.
    for (int r = 0; r <= count; ++r) {
        if (records[size_t(r)].next != NO_ITEM)
            continue;
        int first = r;
        while (records[size_t(first)].prev != NO_ITEM)
            first = records[size_t(first)].prev;
        for (int at = first; at != NO_ITEM; at = records[size_t(at)].next) {
            if (at != end)
                order.push_back(at);
        }
    }
    // Each item belongs to exactly one chain, so none may be lost or doubled; the caller uses the
    // result to put its drawers back.
    SL_ASSERT_MSG(order.size() == itemIDs.size(), L"sortedItems.size() == items.size()");
    return order;
}

// A short list of moves is applied drawer by drawer and the moved ones end up selected. A long one
// goes through computeNewOrder and rebuilds the panel, with the drawers' selection and focus flags
// cleared.
void AlbumContentsPanel::reorderItems(const Data::SectionChanges& changes)
{
    TasksSuspended suspended;
    beginUpdate();
    if (changes.repositionedItems.size() < REBUILD_REORDER_COUNT) {
        // Only the moved items and their successors are looked up.
        std::unordered_set<int32_t> wanted;
        for (const auto& [id, successor] : changes.repositionedItems) {
            wanted.insert(id);
            wanted.insert(successor);
        }
        std::unordered_map<int32_t, DrawableItem*> map;
        for (DrawableItem* item : items)
            if (const ItemUserData* data = userDataOf(item); data && wanted.contains(data->contentItemID))
                map.emplace(data->contentItemID, item);
        std::vector<DrawableItem*> collected;
        std::vector<std::pair<DrawableItem*, DrawableItem*>> moves;
        for (const auto& [id, successor] : changes.repositionedItems) {
            auto found = map.find(id);
            if (found == map.end())
                continue;
            // 0 must not be looked up: it is in wanted as a successor, so the map can hold the
            // title under it, and the item would be placed before the title. A null second pointer
            // stands for no successor.
            auto next = successor != 0 ? map.find(successor) : map.end();
            moves.emplace_back(found->second, next != map.end() ? next->second : nullptr);
            collected.push_back(found->second);
        }
        moveItemsInTurn(moves);
        selectDrawers(collected);
    } else {
        std::vector<int32_t> ids;
        ids.reserve(items.size());
        for (DrawableItem* item : items) {
            const ItemUserData* data = userDataOf(item);
            // A drawer without user data still takes a slot, so that positions in ids and in items
            // agree; computeNewOrder returns positions.
            ids.push_back(data ? data->contentItemID : Data::INVALID_ID);
        }
        const std::vector<int> order = computeNewOrder(ids, changes.repositionedItems);
        // The copy keeps the pointers while items is emptied and refilled; the indices in order
        // refer to this old arrangement.
        std::vector<DrawableItem*> old = items;
        cancelInplaceEdit();
        removeAllItems(false);
        for (int index : order) {
            DrawableItem* item = old[size_t(index)];
            item->setSelected(false);
            item->setFocused(false);
            addItem(item);
        }
    }
    endUpdate(true);
    if (focusedItem != NO_ITEM)
        ensureItemVisible(focusedItem, false);
}

// -- Drops ----------------------------------------------------------------------------------

Qt::DropAction AlbumContentsPanel::decideDrop(const QMimeData* data, Qt::KeyboardModifiers keyState)
{
    // With no section on show there is nowhere to put the data, so the drop is refused.
    if (sectionID == Data::INVALID_ID)
        return Qt::IgnoreAction;
    // decide requires this result, but the panel has no use for it.
    bool bothAllowed = false;
    return dropHelper.decide(data, keyState, sectionID, categ, Qt::IgnoreAction, bothAllowed);
}

Qt::DropAction AlbumContentsPanel::OnDragEnter(const QMimeData* data, Qt::KeyboardModifiers keyState,
                                               const QPoint& point)
{
    // The data and the mouse button are recorded once on entry, before the first decision.
    // OnDragOver relies on this and does not read them again.
    dropHelper.readData(data);
    dropHelper.setRightDrag(isRightButtonDrag());
    const Qt::DropAction effect = decideDrop(data, keyState);
    return beginDragOver(data, keyState, point.x(), point.y(), effect, effect != Qt::IgnoreAction);
}

Qt::DropAction AlbumContentsPanel::OnDragOver(const QMimeData* data, Qt::KeyboardModifiers keyState,
                                              const QPoint& point)
{
    // Decided anew on each move, because the modifier keys can change while the drag is under way.
    const Qt::DropAction effect = decideDrop(data, keyState);
    return updateDropFeedback(data, keyState, point.x(), point.y(), effect, effect != Qt::IgnoreAction);
}

// Offers the drop in a fixed order: first to a highlighted item, then to dropHelper for this
// section, and last to the base class, which handles a move within the page.
bool AlbumContentsPanel::OnDrop(const QMimeData* data, Qt::DropAction effect, const QPoint& point)
{
    // A subsection or the title under the mouse takes the drop itself.
    const bool ontoItem = std::any_of(items.begin(), items.end(),
                                      [](DrawableItem* item) { return item->getDropHighlighted(); });
    if (ontoItem || sectionID == Data::INVALID_ID)
        return DrawableItemsPanel::OnDrop(data, effect, point);
    const int index = getDropIndex(point.x(), point.y());
    // The target is kept as a content item id because inserting the dropped items shifts the
    // indices. INVALID_ID stands for no item at the drop point.
    const int32_t position = index == NO_ITEM ? Data::INVALID_ID : getContentItemID(index);
    clearDropFeedback();
    try {
        // Dragged content items go to the helper only for a copy or a move. Other data goes there
        // whatever the effect.
        if ((effect == Qt::CopyAction || effect == Qt::MoveAction || !DragContentItems::hasContentItems(data)) &&
            dropHelper.handleDrop(data, effect, viewport()->mapToGlobal(point), sectionID, categ, position)) {
            // The items arrive selected here, and the keyboard goes with
            // them: the status bar follows this pane, not the one they left
            // (a shoebox left empty said nothing at all).
            setFocus(Qt::OtherFocusReason);
            return true;
        }
    } catch (const Utils::Exceptions::SLException& e) {
        // The drop counts as handled even though it failed; otherwise the base class would be
        // given the same data again.
        showCommandError(e);
        return true;
    }
    // The panel's own items, when nothing else was dropped: a move inside
    // the page.
    return DrawableItemsPanel::OnDrop(data, effect, point);
}

// -- The user's changes --------------------------------------------------------------------

void AlbumContentsPanel::removeSelectedItems()
{
    if (sectionID == Data::INVALID_ID)
        return;
    std::vector<int> indices;
    getSelectedContentIndices(indices);
    if (indices.empty())
        return;
    std::vector<int32_t> ids;
    ids.reserve(indices.size());
    // Ids are taken before the question is shown, so the command removes the items that were asked
    // about, even if positions change meanwhile.
    for (int index : indices)
        ids.push_back(getContentItemID(index));
    DeleteItemsConfirmer confirmer(this);
    confirmer.addItems(sectionID, categ, ids);
    if (!confirmer.confirm())
        return;
    runCommand(std::make_shared<Commands::DeleteSectionItemsCmd>(sectionID, categ, ids, false));
}

// Turns a move within the page into a reorder command. The title cannot be moved, and indices past
// the end are ignored.
void AlbumContentsPanel::moveItems(const std::vector<uint32_t>& indices, int insertBefore)
{
    if (sectionID == Data::INVALID_ID)
        return;
    std::vector<int32_t> ids;
    for (uint32_t index : indices) {
        if (int(index) == getTitleItemIndex() || int(index) >= getItemCount())
            continue;
        ids.push_back(getContentItemID(int(index)));
    }
    if (ids.empty())
        return;
    // NO_ITEM or an index past the last item gives 0, which is passed on as INVALID_ID. With four
    // items, insertBefore 4 therefore names no successor.
    const int32_t position = insertBefore == NO_ITEM || insertBefore >= getItemCount()
                                 ? 0
                                 : getContentItemID(insertBefore);
    runCommand(std::make_shared<Commands::ReorderSectionItemsCmd>(
        sectionID, categ, ids, position == 0 ? Data::INVALID_ID : position,
        Commands::ReorderSectionItemsCmd::IDS_ORDER, true, false));
}

// Creates an empty note before the focused item and opens it for typing. With the title focused,
// the note goes before the first real item, or gets no position if the title is alone.
void AlbumContentsPanel::newNote()
{
    if (sectionID == Data::INVALID_ID)
        return;
    commitInplaceEdit();
    int32_t position = Data::INVALID_ID;
    if (focusedItem == NO_ITEM) {
        // A list with items is expected to have a focused one, so no focus should mean an empty
        // panel.
        SL_ASSERT_MSG(items.empty(), L"items.empty()");
    } else if (focusedItem == getTitleItemIndex()) {
        if (focusedItem + 1 < getItemCount())
            position = getContentItemID(focusedItem + 1);
    } else {
        position = getContentItemID(focusedItem);
    }
    auto cmd = std::make_shared<Commands::CreateInlineNoteCmd>(Data::InlineNote(), sectionID, categ, position);
    if (!runCommand(cmd))
        return;
    // The new drawer is expected as soon as the command returns, so the catalogue's change notice
    // must have been handled during runCommand.
    const int index = findContentItem(cmd->getContentItemID());
    auto* noteDrawer = index != NO_ITEM ? dynamic_cast<NoteDrawer*>(getItem(index)) : nullptr;
    SL_ASSERT_MSG(noteDrawer != NULL, L"noteDrawer != NULL");
    // addCreatedItems leaves new items selected; the note is to be edited, not selected.
    setItemSelected(noteDrawer, false);
    setFocusedItem(index);
    ensureItemVisible(index, false);
    moveToNextTextBox(index, nullptr, true);
    setNewNoteEditing(true);
}

void AlbumContentsPanel::moveToShoebox()
{
    if (categ != Data::CATEG_USED || sectionID == Data::INVALID_ID)
        return;
    std::vector<int> indices;
    getSelectedContentIndices(indices);
    std::vector<int32_t> ids;
    for (int index : indices) {
        // Subsections stay in the album: only the other selected items go to the shoebox.
        if (!dynamic_cast<SubsectionDrawer*>(getItem(index)))
            ids.push_back(getContentItemID(index));
    }
    if (ids.empty())
        return;
    // The view command is sent only while the shoebox is hidden, so the moved items have a visible
    // place to arrive in.
    if (!isShoeboxShown()) {
        if (QWidget* window = Utils::UI::MainWindow::get())
            Utils::UI::routeCommand(ID_VIEW_SHOEBOX, window);
    }
    // The section is the same on both sides; only the category changes.
    runCommand(std::make_shared<Commands::MoveCopySectionItemsCmd>(false, sectionID, Data::CATEG_USED, sectionID,
                                                                   Data::CATEG_NOT_USED, ids, Data::INVALID_ID,
                                                                   false, false));
}

// The reverse of moveToShoebox, without its filter for subsections. The items ask for
// POSITION_UNSPECIFIED instead of naming a place.
void AlbumContentsPanel::returnToAlbum()
{
    if (categ != Data::CATEG_NOT_USED || sectionID == Data::INVALID_ID)
        return;
    std::vector<int> indices;
    getSelectedContentIndices(indices);
    std::vector<int32_t> ids;
    for (int index : indices)
        ids.push_back(getContentItemID(index));
    if (ids.empty())
        return;
    runCommand(std::make_shared<Commands::MoveCopySectionItemsCmd>(
        false, sectionID, Data::CATEG_NOT_USED, sectionID, Data::CATEG_USED, ids,
        Data::DataManager::POSITION_UNSPECIFIED, false, false));
}

// The sort is a one-time reorder: the catalogue computes the sorted ids and the command stores
// them as the new order. Items added later are not sorted in.
void AlbumContentsPanel::sortItems(int sortKey)
{
    SL_ASSERT_MSG(sortKey >= 0 && sortKey <= 4, L"sortKey >= SORT_FILENAME && sortKey <= SORT_DATE_CREATED");
    if (sectionID == Data::INVALID_ID)
        return;
    commitInplaceEdit();
    std::vector<int32_t> ids;
    Data::theDataManager.getSortedSectionItems(sectionID, categ, sortKey, Options::theThumbOptions.sortAscending, ids);
    if (ids.empty())
        return;
    if (!runCommand(std::make_shared<Commands::ReorderSectionItemsCmd>(
            sectionID, categ, ids, Data::INVALID_ID, Commands::ReorderSectionItemsCmd::IDS_SORT, false, false)))
        return;
    if (items.empty())
        return;
    // The reorder can leave moved items selected, so the whole range is deselected and the view
    // starts again at the top. selectRange needs the vector, but its contents are not used here.
    std::vector<bool> changed(items.size(), false);
    selectRange(false, 0, (int)items.size() - 1, NO_ITEM, changed);
    // Skips the title when there is an item after it: index 1 on an album page with items,
    // otherwise index 0.
    setFocusedItem(categ == Data::CATEG_USED && getItemCount() >= 2 ? 1 : 0);
    scrollToPosition(QPoint(0, 0));
    viewport()->update();
}

void AlbumContentsPanel::editSubsectionText(bool name)
{
    auto* drawer = focusedItem != NO_ITEM ? dynamic_cast<SubsectionDrawer*>(getItem(focusedItem)) : nullptr;
    if (!drawer)
        return;
    if (name) {
        moveToNextTextBox(focusedItem, nullptr, true);
        return;
    }
    // The note box has to be showing before the cursor can go there. Starting from the caption box
    // makes the next box the note, while null above leads to the name.
    drawer->showNoteBox();
    moveToNextTextBox(focusedItem, drawer->getCaptionBox(), true);
}

void AlbumContentsPanel::setTitleImage(bool remove)
{
    if (sectionID == Data::INVALID_ID)
        return;
    // 0 tells the command to remove the title image. INVALID_ID is different: the focused drawer
    // has no image to offer, and nothing is run.
    int32_t imageID = 0;
    if (!remove) {
        // The cast is to the base drawer type because onUpdateCommand enables this command for
        // subsections with a title image as well as for images.
        auto* drawer = focusedItem != NO_ITEM ? dynamic_cast<BaseImageDrawer*>(getItem(focusedItem)) : nullptr;
        SL_ASSERT_MSG(drawer != NULL, L"item != NULL");
        imageID = drawer->getImage().imageID;
        if (imageID == Data::INVALID_ID)
            return;
    }
    beginUpdate();
    runCommand(std::make_shared<Commands::UpdateSectionCmd>(Commands::UpdateSectionCmd::TITLE_IMAGE, sectionID,
                                                            tstring(), tstring(), imageID, Data::INVALID_ID));
    endUpdate(true);
}

void AlbumContentsPanel::onContextMenu(int x, int y, int itemIndex)
{
    if (itemIndex == NO_ITEM)
        return;
    DrawableItem* item = getItem(itemIndex);
    uint32_t menuId = 0;
    // The title is recognised by its position, the other items by their drawer type. An item that
    // matches none of them has no menu and trips the check below.
    if (itemIndex == getTitleItemIndex())
        menuId = MENU_TITLE;
    else if (dynamic_cast<NoteDrawer*>(item))
        menuId = MENU_NOTE;
    else if (dynamic_cast<SubsectionDrawer*>(item))
        menuId = MENU_SUBSECTION;
    else if (dynamic_cast<ImageDrawer*>(item))
        menuId = MENU_IMAGE;
    SL_ASSERT_MSG(menuId != 0, L"false");
    std::unique_ptr<QMenu> menu(Utils::UI::MenuTable::createPopupMenu(menuId, 0, nullptr, this));
    SL_ASSERT_MSG(menu != nullptr, L"ok");
    // The menus are shared by the album page and the shoebox, so the command for the direction
    // that makes no sense here is taken out.
    const uint32_t hidden = categ == Data::CATEG_USED ? ID_RETURN_TO_ALBUM : ID_MOVE_TO_SHOEBOX;
    const uint32_t defaultCommand = menuId == MENU_IMAGE ? ThumbsPanel::ID_EDIT_IMAGE
                                    : menuId == MENU_SUBSECTION ? ID_OPEN_SUBSECTION
                                                                : 0;
    // actions() returns its own list, so removing an action from the menu does not disturb the
    // loop.
    for (QAction* action : menu->actions()) {
        auto* commandAction = dynamic_cast<Utils::UI::CommandAction*>(action);
        if (!commandAction)
            continue;
        if (commandAction->commandId() == hidden)
            menu->removeAction(action);
        else if (commandAction->commandId() == defaultCommand)
            menu->setDefaultAction(action);
    }
    if (auto* drawer = dynamic_cast<ImageDrawer*>(item); drawer && drawer->getImage().imageID != Data::INVALID_ID)
        theExternalEditorsManager.replacePlaceholder(*menu, drawer->getImage().imageID);
    // exec returns when the menu closes, and the menu is deleted after that.
    menu->exec(viewport()->mapToGlobal(QPoint(x, y)));
}

// Returns true for the commands handled here, even if the guards in the called method then do
// nothing. Other ids go to ThumbsPanel.
bool AlbumContentsPanel::onCommand(uint32_t id)
{
    switch (id) {
    case ID_NEW_NOTE:
        newNote();
        return true;
    case ID_REMOVE_FROM_ALBUM:
    case ID_REMOVE_FROM_ALBUM_TB:
    case ID_DELETE_ITEM:
        removeSelectedItems();
        return true;
    case ID_MOVE_TO_SHOEBOX:
        moveToShoebox();
        return true;
    case ID_RETURN_TO_ALBUM:
        returnToAlbum();
        return true;
    case ID_SET_TITLE_IMAGE:
        setTitleImage(false);
        return true;
    case ID_OPEN_SUBSECTION:
        if (focusedItem != NO_ITEM)
            openItem(focusedItem);
        return true;
    case ID_RENAME_SUBSECTION:
    case ID_EDIT_SUBSECTION_NOTE:
        editSubsectionText(id == ID_RENAME_SUBSECTION);
        return true;
    case ID_REMOVE_TITLE_IMAGE:
        setTitleImage(true);
        return true;
    case ID_SORT_ASCENDING:
    case ID_SORT_DESCENDING:
        // Stores the direction for the next sort; the items on show are not sorted again by this.
        Options::theThumbOptions.sortAscending = id == ID_SORT_ASCENDING;
        Options::theThumbOptions.save();
        return true;
    case ID_CREATE_WEB_ALBUM:
        if (WebAlbums::WebAlbumService* service = WebAlbums::PublishingServices::webAlbumService();
            service && sectionID != Data::INVALID_ID)
            service->createAlbum(sectionID, window());
        return true;
    default:
        break;
    }
    // The sort commands have consecutive ids, and the offset is the sort key: ID_SORT_FIRST + 2
    // calls sortItems(2).
    if (id >= ID_SORT_FIRST && id <= ID_SORT_LAST) {
        sortItems(int(id - ID_SORT_FIRST));
        return true;
    }
    return ThumbsPanel::onCommand(id);
}

// Gives the state of the commands that onCommand carries out, so a new command needs an entry in
// both.
bool AlbumContentsPanel::onUpdateCommand(uint32_t id, Utils::UI::CommandState& state)
{
    const bool shown = sectionID != Data::INVALID_ID;
    switch (id) {
    case ID_NEW_NOTE:
        state.enabled = shown;
        return true;
    case ID_REMOVE_FROM_ALBUM:
    case ID_REMOVE_FROM_ALBUM_TB:
    case ID_DELETE_ITEM:
        state.enabled = shown && isActiveWithItemsSelected();
        return true;
    case ID_OPEN_SUBSECTION:
    case ID_RENAME_SUBSECTION:
    case ID_EDIT_SUBSECTION_NOTE:
        state.enabled = focusedItem != NO_ITEM && dynamic_cast<SubsectionDrawer*>(getItem(focusedItem)) != nullptr;
        return true;
    case ID_MOVE_TO_SHOEBOX:
        // The selection is not considered; with nothing suitable selected, moveToShoebox simply
        // returns.
        state.enabled = shown && categ == Data::CATEG_USED;
        return true;
    case ID_RETURN_TO_ALBUM:
        state.enabled = shown && categ == Data::CATEG_NOT_USED;
        return true;
    case ID_SET_TITLE_IMAGE: {
        bool enabled = shown && categ == Data::CATEG_USED && focusedItem != NO_ITEM && focusedItem != getTitleItemIndex();
        if (enabled) {
            DrawableItem* item = getItem(focusedItem);
            // A subsection offers its own title image, so it qualifies only if it has one. Notes
            // do not qualify.
            if (auto* sectionDrawer = dynamic_cast<SubsectionDrawer*>(item))
                enabled = !sectionDrawer->hasNoTitleImage();
            else
                enabled = dynamic_cast<ImageDrawer*>(item) != nullptr;
        }
        state.enabled = enabled;
        return true;
    }
    case ID_REMOVE_TITLE_IMAGE: {
        Data::Section* section = shown ? Data::theDataManager.findSection(sectionID) : nullptr;
        state.enabled = section && section->hasTitleImage();
        return true;
    }
    case ID_SORT_ASCENDING:
    case ID_SORT_DESCENDING:
        state.enabled = true;
        // Exactly one of the two is checked. With sortAscending false, the ascending command
        // compares false with true and is unchecked, while the descending one compares false with
        // false and is checked.
        state.checked = Options::theThumbOptions.sortAscending == (id == ID_SORT_ASCENDING);
        return true;
    case ID_CREATE_WEB_ALBUM:
        state.enabled = shown && WebAlbums::PublishingServices::webAlbumService() != nullptr && isPaneShown();
        return true;
    default:
        break;
    }
    if (id >= ID_SORT_FIRST && id <= ID_SORT_LAST) {
        state.enabled = shown;
        return true;
    }
    return ThumbsPanel::onUpdateCommand(id, state);
}
