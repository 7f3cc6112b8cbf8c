/*
 * Shows the hits of a search as drawers, sorts them by album or by another key, and keeps them in
 * step with later changes to the catalogue. Each drawer carries the section, category and content
 * item ID of its place, and the places map leads from a key made of these three back to the
 * drawer. Whoever changes a drawer's place must change the map as well, or later notices of the
 * catalogue miss that drawer. The sort key, the direction and the limit on results live in the
 * shared search options, so a setter stores its value there before it sorts again. Deleting and
 * saving as an album run as commands on the items' places, grouped by section.
 */
#include "UI/Views/SearchResultsPanel.h"

#include "Commands/CommandsManager.h"
#include "Commands/CompositeCmd.h"
#include "Commands/CreateSectionCmd.h"
#include "Commands/DeleteSectionItemsCmd.h"
#include "Commands/ResultsView.h"
#include "Commands/WaitCursor.h"
#include "Data/DataSearcher.h"
#include "Data/ImageInstance.h"
#include "Data/InlineNote.h"
#include "Data/MediasManager.h"
#include "Data/SearchOptions.h"
#include "Data/Section.h"
#include "Data/Sorter.h"
#include "Data/SubsectionPlaceholder.h"
#include "UI/Utils/CommandAction.h"
#include "UI/Utils/MainWindow.h"
#include "UI/Utils/MenuTable.h"
#include "UI/Views/AlbumsMenuManager.h"
#include "UI/Views/DeleteItemsConfirmer.h"
#include "UI/Views/DrawersRoom.h"
#include "UI/Views/ExternalEditorsManager.h"
#include "UI/Views/ImageDrawer.h"
#include "UI/Views/NoteDrawer.h"
#include "UI/Views/SubsectionDrawer.h"
#include "UI/Views/SubsectionDropHelper.h"
#include "Utils/Exceptions.h"
#include "Utils/Logging.h"
#include "Utils/StringTable.h"

#include <QCursor>
#include <QMenu>

#include <algorithm>
#include <map>
#include <optional>
#include <set>

namespace {

bool isSubsection(const DrawableItem* item)
{
    return dynamic_cast<const SubsectionDrawer*>(item) != nullptr;
}

// A fresh item of the drawer's kind that carries the drawer's content item
// id: what the search results' placing needs to find it in its section.
std::unique_ptr<Data::SectionContentItem> placeholderItem(const DrawableItem* drawer, int32_t contentItemID)
{
    // The kind follows the drawer: a subsection or a note keeps its own ID, and any other drawer
    // becomes a plain image instance without an image ID.
    std::unique_ptr<Data::SectionContentItem> item;
    if (auto* sectionDrawer = dynamic_cast<const SubsectionDrawer*>(drawer))
        item = std::make_unique<Data::SubsectionPlaceholder>(sectionDrawer->getSectionID());
    else if (auto* noteDrawer = dynamic_cast<const NoteDrawer*>(drawer))
        item = std::make_unique<Data::InlineNoteInstance>(noteDrawer->getNote().getNoteID());
    else
        item = std::make_unique<Data::ImageInstance>();
    item->setContentItemID(contentItemID);
    return item;
}

} // namespace

SearchResultsPanel::SearchResultsPanel(Utils::UI::UIPanel* host, QWidget* parent) : ThumbsPanel(host, parent)
{
    setObjectName(QStringLiteral("SearchResultsPanel"));
}

SearchResultsPanel::~SearchResultsPanel() = default;

uint64_t SearchResultsPanel::placeKey(int32_t sectionID, Data::SectionCategory categ, int32_t contentItemID)
{
    // The low 32 bits hold the content item ID, bit 32 marks CATEG_NOT_USED, and the section ID
    // starts at bit 33. Section 5, CATEG_NOT_USED, item 7 gives 5 * 2^33 + 2^32 + 7. The casts
    // through uint32_t keep the sign of a negative ID from spreading over the neighbouring bits.
    return (uint64_t(uint32_t(sectionID)) << 33) | (uint64_t(categ == Data::CATEG_NOT_USED ? 1 : 0) << 32) |
           uint64_t(uint32_t(contentItemID));
}

uint64_t SearchResultsPanel::placeKey(const ItemUserData& data)
{
    return placeKey(data.sectionID, data.categ, data.contentItemID);
}

DrawableItem* SearchResultsPanel::findPlace(int32_t sectionID, Data::SectionCategory categ,
                                            int32_t contentItemID) const
{
    const auto found = places.find(placeKey(sectionID, categ, contentItemID));
    return found != places.end() ? found->second : nullptr;
}

int32_t SearchResultsPanel::getShownSection(Data::SectionCategory* categ) const
{
    // Results come from many sections, so no section is reported; the category is still filled in
    // for a caller that passes a pointer.
    if (categ)
        *categ = Data::CATEG_USED;
    return Data::INVALID_ID;
}

void SearchResultsPanel::getEmptyText(tstring& text)
{
    text = Utils::StringTable::get(IDS_NO_RESULTS);
}

void SearchResultsPanel::clearItems()
{
    // The map holds bare pointers to the drawers, so it is emptied together with them; otherwise a
    // lookup could return a drawer of the previous results.
    places.clear();
    ThumbsPanel::clearItems();
}

// -- Showing the results -------------------------------------------------------------------

void SearchResultsPanel::setResults(std::unique_ptr<Data::DataSearcherResults> results)
{
    Commands::WaitCursor wait;
    // An edit still open belongs to a drawer that is about to go, so it is finished while the old
    // items are in place.
    commitInplaceEdit();
    // The reader waits while the results are built.
    std::optional<Data::DataManager::BackgroundTasksSuspender> suspended;
    // The optional lets the suspension start only with an open connection and yet last until the
    // method returns, sorting included.
    if (Data::DataManager::getConnection())
        suspended.emplace(Data::theDataManager, false);
    // The endUpdate at the bottom closes this bracket; everything that changes the list in between
    // belongs to one update.
    beginUpdate();
    clearItems();
    if (Data::DataManager::getConnection())
        Data::theMediasManager.refreshMedias();
    std::vector<DrawableItem*> drawers;
    if (results && Data::DataManager::getConnection()) {
        // A negative limit becomes 0 before the cast; as a size_t it would turn into a huge number
        // and lift the limit.
        const size_t maxResults = size_t(std::max(Options::theSearchOptions.maxResults, 0));
        const auto room = UI::Views::drawersRoom(std::min(maxResults, results->getNumRecords()));
        std::vector<int32_t> tree;
        // The sections are visited in the order of the albums tree, which puts the drawers in
        // album order without a sort.
        Data::theDataManager.getSectionTree(Data::theDataManager.getRootSectionID(), tree);
        for (int32_t sectionID : tree) {
            // A section without hits gives null and is skipped.
            Data::DataSearcherResults::Records* records = results->getSectionRecords(sectionID, false);
            if (records == nullptr)
                continue;
            for (auto& record : *records) {
                // The limit counts drawers over all sections. With a limit of 1000 and 990 drawers
                // made, a section of 25 records adds at most 10 more, and the check after the
                // inner loop then ends the walk through the tree.
                if (drawers.size() >= maxResults)
                    break;
                // The hits' items are made only for the drawers shown.
                if (Data::SectionContentItem* item = record.getItem())
                    drawers.push_back(createItem(item, record.parentSectionID, record.categ));
            }
            // A section's records are dropped as soon as its drawers exist, so records and drawers
            // of the whole result do not pile up side by side.
            records->clear();
            if (drawers.size() >= maxResults)
                break;
        }
    }
    // Records beyond the limit, or of sections not in the tree, go here, before the sort needs
    // memory of its own.
    results.reset();
    // The limit has already been applied in album order, so another key arranges the drawers
    // chosen above and does not choose different ones.
    if (Options::theSearchOptions.sortKey != Options::SearchOptions::SORT_BY_ALBUM)
        sortDrawersByKey(drawers);
    places.reserve(drawers.size());
    for (DrawableItem* drawer : drawers) {
        // The key is read from the drawer's own data, the same source that the removal and move
        // handlers use, so both sides agree.
        places[placeKey(*userDataOf(drawer))] = drawer;
        addDrawer(drawer);
    }
    endUpdate(true);
}

void SearchResultsPanel::sortDrawers(std::vector<DrawableItem*>& drawers) const
{
    if (Options::theSearchOptions.sortKey == Options::SearchOptions::SORT_BY_ALBUM)
        sortDrawersByAlbum(drawers);
    else
        sortDrawersByKey(drawers);
}

void SearchResultsPanel::sortDrawersByKey(std::vector<DrawableItem*>& drawers) const
{
    const int32_t key = Options::theSearchOptions.sortKey;
    // Sorting by album has no key for the catalogue's sorter and must go through
    // sortDrawersByAlbum, so it is refused here.
    SL_ASSERT_MSG(key >= Data::Sorter::SORT_FILENAME && key <= Data::Sorter::SORT_DATE_CREATED,
                  L"theSearchOptions.sortKey >= SORT_FILENAME && theSearchOptions.sortKey <= SORT_BY_ALBUM");
    std::vector<Data::Sorter::SortItem> records(drawers.size());
    // The catalogue's lock once for every record, not once or twice a
    // photo: a background task of the catalogue's that takes it often would
    // otherwise hold up turn after turn (a sort of 100,000 photos by file
    // size took 1.4-2 s instead of 0.25 s).
    {
        Utils::Synchronize::Lock lock(Data::theDataManager);
        for (size_t i = 0; i < drawers.size(); ++i) {
            Data::Sorter::SortItem& record = records[i];
            // The sorter moves only its records; the drawer's pointer travels inside as a number
            // and is turned back into a drawer after the sort.
            record.itemRef = intptr_t(drawers[i]);
            if (auto* imageDrawer = dynamic_cast<ImageDrawer*>(drawers[i]))
                Data::Sorter::fillSortItem(record, imageDrawer->getImage(), key);
            else if (auto* sectionDrawer = dynamic_cast<SubsectionDrawer*>(drawers[i]))
                Data::Sorter::fillSubsectionSortItem(record, sectionDrawer->getSectionID(), key);
            else
                Data::Sorter::fillNoteSortItem(record);
        }
    }
    // The lock's block has ended by now, so it is not held here for the length of the sort.
    Data::Sorter::sortItems(records, key, Options::theSearchOptions.sortAscending, false);
    for (size_t i = 0; i < records.size(); ++i)
        drawers[i] = reinterpret_cast<DrawableItem*>(records[i].itemRef);
}

void SearchResultsPanel::sortDrawersByAlbum(std::vector<DrawableItem*>& drawers) const
{
    // The drawers go back into a result of the catalogue's search, which
    // finds each one's place in its section and orders every section's
    // list, page before shoebox; then they are read in the albums tree's
    // order.
    Data::DataSearcherResults results;
    for (DrawableItem* drawer : drawers) {
        const ItemUserData* data = userDataOf(drawer);
        SL_ASSERT_MSG(data != NULL, L"itemData != NULL");
        // The record describes the drawer's place only; the drawer itself rides along in userData
        // and is picked up again from the ordered lists.
        Data::DataSearcherRecord record(placeholderItem(drawer, data->contentItemID), data->sectionID);
        record.userData = intptr_t(drawer);
        results.addRecord(std::move(record));
    }
    // All records must be in before they are placed, since each section's list is ordered as a
    // whole.
    results.placeRecords();
    std::vector<int32_t> tree;
    Data::theDataManager.getSectionTree(Data::theDataManager.getRootSectionID(), tree);
    std::vector<DrawableItem*> sorted;
    sorted.reserve(drawers.size());
    for (int32_t sectionID : tree) {
        if (const Data::DataSearcherResults::Records* records = results.getSectionRecords(sectionID, false)) {
            for (const auto& record : *records)
                sorted.push_back(reinterpret_cast<DrawableItem*>(record.userData));
        }
    }
    // A drawer whose section is not in the tree would be left out of the new list. The count shows
    // this before the old list is replaced.
    SL_ASSERT_MSG(sorted.size() == drawers.size(), L"sorted.size() == items.size()");
    drawers = std::move(sorted);
}

void SearchResultsPanel::resort()
{
    if (items.empty())
        return;
    commitInplaceEdit();
    // A copy is sorted, because removing the items below empties the list that it was taken from.
    std::vector<DrawableItem*> drawers = items;
    sortDrawers(drawers);
    beginUpdate();
    // The same drawers are added again below, so they have to survive this call. The places map
    // stays as it is, because its keys do not depend on the order.
    removeAllItems(false);
    for (DrawableItem* drawer : drawers) {
        // Selection and focus are cleared on each drawer before it gets its new position; the
        // sorted list starts with neither.
        drawer->setSelected(false);
        drawer->setFocused(false);
        addItem(drawer);
    }
    endUpdate(true);
}

void SearchResultsPanel::setSortKey(int32_t key)
{
    SL_ASSERT_MSG(key >= Options::SearchOptions::SORT_FILENAME && key <= Options::SearchOptions::SORT_BY_ALBUM,
                  L"theSearchOptions.sortKey >= SORT_FILENAME && theSearchOptions.sortKey <= SORT_BY_ALBUM");
    // The key is stored first because the sort reads it from the options and takes no argument for
    // it.
    Options::theSearchOptions.sortKey = key;
    Options::theSearchOptions.save();
    resort();
}

void SearchResultsPanel::setSortAscending(bool ascending)
{
    // The direction matters only to a sort by key; the album order does not read it, though the
    // choice is still saved for later.
    Options::theSearchOptions.sortAscending = ascending;
    Options::theSearchOptions.save();
    resort();
}

// -- Following the catalogue ---------------------------------------------------------------

void SearchResultsPanel::onSectionItemMoved(int32_t srcSectionID, Data::SectionCategory srcCateg,
                                            int32_t srcContentItemID, int32_t dstSectionID,
                                            Data::SectionCategory dstCateg, int32_t dstContentItemID)
{
    // The old place finds the drawer; a move of an item that the results do not show ends here.
    const auto found = places.find(placeKey(srcSectionID, srcCateg, srcContentItemID));
    if (found == places.end())
        return;
    DrawableItem* drawer = found->second;
    // The old entry goes while the iterator is still valid, before the insertion below. Erasing by
    // key afterwards would also remove the new entry if both places were the same.
    places.erase(found);
    ItemUserData* data = userDataOf(drawer);
    data->sectionID = dstSectionID;
    data->categ = dstCateg;
    data->contentItemID = dstContentItemID;
    // Only the address changes: an item moved from section 4 to section 6 is now found under
    // section 6, while its drawer keeps its position in the list until the next sort.
    places[placeKey(*data)] = drawer;
}

void SearchResultsPanel::onSectionItemChanged(int32_t sectionID, Data::SectionCategory categ,
                                              Data::SectionItemChange kind, int32_t contentItemID, int32_t)
{
    // Only a removal can leave a drawer without a place, so other kinds of change need nothing
    // here.
    if (kind != Data::ITEM_REMOVED)
        return;
    const auto found = places.find(placeKey(sectionID, categ, contentItemID));
    if (found == places.end())
        return;
    DrawableItem* drawer = found->second;
    // The entry of the lost place goes at once, whether the drawer finds another place or is
    // removed.
    places.erase(found);
    if (auto* imageDrawer = dynamic_cast<ImageDrawer*>(drawer)) {
        // Another place of the same image that the results do not show yet.
        std::vector<Data::DataManager::ImgInstInfo> others;
        Data::theDataManager.getImageInstances(imageDrawer->getImage().imageID, Data::INVALID_ID, false, others);
        for (const auto& other : others) {
            Data::Section* section = Data::theDataManager.getSection(other.sectionID);
            // A section that cannot be found, or one without this instance, gives INVALID_ID, and
            // the loop tries the next candidate.
            const int32_t itemID = section ? section->findImageInstance(other.categ, other.imageInstanceID)
                                           : Data::INVALID_ID;
            // A place already in the map has a drawer of its own. Taking it again would leave two
            // drawers for one place, with only one of them reachable through the map.
            if (itemID == Data::INVALID_ID || places.count(placeKey(other.sectionID, other.categ, itemID)))
                continue;
            // The drawer moves over to the first free place found and stays in the list, so a hit
            // disappears only when no other place of its image is left.
            ItemUserData* data = userDataOf(drawer);
            data->sectionID = other.sectionID;
            data->categ = other.categ;
            data->contentItemID = itemID;
            places[placeKey(*data)] = drawer;
            return;
        }
    }
    // Notes, subsections and images with no further place end up here; their map entry is already
    // gone.
    removeDrawers({drawer});
    if (focusedItem != NO_ITEM)
        ensureItemVisible(focusedItem, false);
}

void SearchResultsPanel::onSectionDeleted(int32_t sectionID, int32_t)
{
    // The drawers are collected first, because removing them while walking through the list would
    // change it under the loop.
    std::vector<DrawableItem*> gone;
    for (DrawableItem* item : items) {
        const ItemUserData* data = userDataOf(item);
        if (data && data->sectionID == sectionID)
            gone.push_back(item);
    }
    if (gone.empty())
        return;
    // The keys are built from the drawers' data, so the map is cleaned before the drawers are
    // removed.
    for (DrawableItem* item : gone)
        places.erase(placeKey(*userDataOf(item)));
    removeDrawers(gone);
    if (focusedItem != NO_ITEM)
        ensureItemVisible(focusedItem, false);
}

// -- The user's commands -------------------------------------------------------------------

void SearchResultsPanel::removeSelectedItems()
{
    std::vector<int> indices;
    getSelectedContentIndices(indices);
    if (indices.empty())
        return;
    ContentItemsMap groups;
    // The groups map each section to two lists of content item IDs, the first for CATEG_USED and
    // the second for CATEG_NOT_USED.
    collectContentItems(indices, false, groups);
    // A subsection's deletion takes the items inside it along: those items
    // are not deleted a second time.
    std::vector<int32_t> subsections;
    for (int index : indices) {
        if (auto* drawer = dynamic_cast<SubsectionDrawer*>(getItem(index)))
            subsections.push_back(drawer->getSectionID());
    }
    // If subsection 12 is selected together with an image in album 15 below it, the group of
    // section 15 is skipped, while the group that holds subsection 12 itself is still deleted.
    auto insideDeleted = [&subsections](int32_t sectionID) {
        return std::any_of(subsections.begin(), subsections.end(), [sectionID](int32_t top) {
            return Data::theDataManager.isSectionInTree(top, sectionID);
        });
    };
    // Every deletion goes into one composite, so the whole selection runs as a single command.
    auto composite = std::make_shared<Commands::CompositeCmd>();
    DeleteItemsConfirmer confirmer(this);
    bool any = false;
    for (const auto& [sectionID, lists] : groups) {
        if (insideDeleted(sectionID))
            continue;
        for (Data::SectionCategory categ : {Data::CATEG_USED, Data::CATEG_NOT_USED}) {
            const std::vector<int32_t>& ids = categ == Data::CATEG_USED ? lists.first : lists.second;
            if (ids.empty())
                continue;
            // The command and the confirmation get the same IDs, so the user is asked about
            // exactly what would be deleted.
            composite->addCommand(std::make_shared<Commands::DeleteSectionItemsCmd>(sectionID, categ, ids, false));
            confirmer.addItems(sectionID, categ, ids);
            any = true;
        }
    }
    // With nothing collected the question is not even asked, and a refusal leaves the composite
    // unused.
    if (!any || !confirmer.confirm())
        return;
    // No drawer is removed here; that is left to onSectionItemChanged when a removal is reported.
    runCommand(composite);
}

DrawableItem* SearchResultsPanel::getShowInAlbumItem() const
{
    // The focused item wins only while it is also selected; otherwise the first selected item in
    // list order is taken, and without a selection the result is null.
    if (focusedItem != NO_ITEM && items[size_t(focusedItem)]->getSelected())
        return items[size_t(focusedItem)];
    for (DrawableItem* item : items) {
        if (item->getSelected())
            return item;
    }
    return nullptr;
}

void SearchResultsPanel::showInAlbum()
{
    DrawableItem* item = getShowInAlbumItem();
    if (item == nullptr)
        return;
    const ItemUserData* data = userDataOf(item);
    SL_ASSERT_MSG(data != NULL, L"item != NULL");
    if (auto* imageDrawer = dynamic_cast<ImageDrawer*>(item)) {
        // An image gets a menu of albums to choose from. Without a menu, and for notes and
        // subsections, the item's own place is shown directly.
        if (QMenu* menu = theAlbumsMenuManager.buildMenu(imageDrawer->getImage().imageID)) {
            menu->exec(QCursor::pos());
            return;
        }
    }
    AlbumsMenuManager::showItem(data->sectionID, data->categ, data->contentItemID);
}

bool SearchResultsPanel::hasNonSubsectionItems() const
{
    return std::any_of(items.begin(), items.end(), [](DrawableItem* item) { return !isSubsection(item); });
}

bool SearchResultsPanel::saveAsNewAlbum()
{
    std::vector<int> indices;
    // Subsections are left out, so only images and notes go into the new album; results made up of
    // subsections alone create nothing.
    for (int i = 0; i < getItemCount(); ++i) {
        if (!isSubsection(getItem(i)))
            indices.push_back(i);
    }
    if (indices.empty())
        return false;
    commitInplaceEdit();
    // The callback may be unset, and the section it names may no longer exist; in both cases the
    // album is created under the root.
    const int32_t parent = currentSection ? currentSection() : Data::INVALID_ID;
    const int32_t parentID = parent != Data::INVALID_ID && Data::theDataManager.sectionExists(parent)
                                 ? parent
                                 : Data::theDataManager.getRootSectionID();
    auto create = std::make_shared<Commands::CreateSectionCmd>(Utils::StringTable::get(IDS_SEARCH_RESULTS), parentID,
                                                               Data::INVALID_ID);
    // A refusal of the catalogue is shown and nothing else happens.
    if (!runCommand(create))
        return false;
    // The new section's ID is read only after the command has run successfully.
    const int32_t newSection = create->getSectionID();
    ContentItemsMap groups;
    collectContentItems(indices, false, groups);
    try {
        SubsectionDropHelper::executeDrop(groups, true, newSection, Data::CATEG_USED, Data::INVALID_ID);
    } catch (const Utils::Exceptions::SLException& e) {
        showCommandError(e);
        // The empty album goes again: a failed save leaves nothing behind.
        try {
            Commands::theCommandsManager.undo();
        } catch (const Utils::Exceptions::SLException& undoError) {
            showCommandError(undoError);
        }
        return false;
    }
    // Merging comes after both steps have succeeded, so that creating and filling the album are
    // undone together.
    Commands::theCommandsManager.mergeNewestCommands();
    // There may be no controller; the album is saved all the same and is just not shown.
    if (Commands::ResultsView* controller = Commands::Command::getMainController())
        controller->showSection(newSection, Data::CATEG_USED);
    return true;
}

void SearchResultsPanel::onContextMenu(int x, int y, int itemIndex)
{
    // A click beside the items opens no menu.
    if (itemIndex == NO_ITEM)
        return;
    // The menu's commands later work on the focus and the selection, not on the index passed here,
    // so the two must agree.
    SL_ASSERT_MSG(itemIndex == focusedItem, L"clickedItem == focusedItem");
    DrawableItem* item = getItem(itemIndex);
    uint32_t menuId = 0;
    std::set<uint32_t> removed;
    uint32_t defaultCommand = 0;
    QMenu* albumsMenu = nullptr;
    if (auto* imageDrawer = dynamic_cast<ImageDrawer*>(item)) {
        menuId = MENU_IMAGE;
        removed = {653, 655, 654};
        defaultCommand = ID_EDIT_IMAGE;
        albumsMenu = theAlbumsMenuManager.buildMenu(imageDrawer->getImage().imageID);
    } else if (dynamic_cast<NoteDrawer*>(item)) {
        menuId = MENU_NOTE;
        removed = {655, 654};
    } else if (dynamic_cast<SubsectionDrawer*>(item)) {
        menuId = MENU_SUBSECTION;
        removed = {653};
        defaultCommand = ID_OPEN_SUBSECTION;
    }
    // A drawer of none of the three kinds leaves the ID at 0 and has no menu.
    SL_ASSERT_MSG(menuId != 0, L"false");
    std::unique_ptr<QMenu> menu(Utils::UI::MenuTable::createPopupMenu(menuId, 0, nullptr, this));
    SL_ASSERT_MSG(menu != nullptr, L"ok");
    // The list returned by actions() is separate from the menu, so removing an action inside the
    // loop does not disturb the iteration. A default command of 0, as for a note, is meant to mark
    // nothing.
    for (QAction* action : menu->actions()) {
        auto* commandAction = dynamic_cast<Utils::UI::CommandAction*>(action);
        if (!commandAction)
            continue;
        if (removed.count(commandAction->commandId()))
            menu->removeAction(action);
        else if (commandAction->commandId() == defaultCommand)
            menu->setDefaultAction(action);
    }
    // An image's placeholder 665 becomes its external editors' submenu.
    const auto* image = dynamic_cast<ImageDrawer*>(item);
    // Without a valid image ID there is nothing to hand to an external editor, so the placeholder
    // is left alone.
    if (image && image->getImage().imageID != Data::INVALID_ID)
        theExternalEditorsManager.replacePlaceholder(*menu, image->getImage().imageID);
    // No separator is left at either end.
    while (!menu->actions().isEmpty() && menu->actions().back()->isSeparator())
        menu->removeAction(menu->actions().back());
    menu->addSeparator();
    const QString showText = QString::fromStdWString(Utils::StringTable::get(IDS_SHOW_IN_ALBUM));
    // When the albums menu exists, the text becomes the title of a submenu; otherwise it labels a
    // single command that leads to showInAlbum.
    if (albumsMenu) {
        albumsMenu->setTitle(showText);
        menu->addMenu(albumsMenu);
    } else {
        menu->addAction(new Utils::UI::CommandAction(ID_SHOW_IN_ALBUM, showText, menu.get(), this));
    }
    // The position is relative to the viewport and is converted for the screen. The call returns
    // only once the menu has closed, so the menu lives long enough as a local object.
    menu->exec(viewport()->mapToGlobal(QPoint(x, y)));
}

bool SearchResultsPanel::onCommand(uint32_t id)
{
    switch (id) {
    case ID_SORT_ASCENDING:
    case ID_SORT_DESCENDING:
        setSortAscending(id == ID_SORT_ASCENDING);
        return true;
    case ID_SHOW_IN_ALBUM:
        showInAlbum();
        return true;
    case ID_SAVE_AS_NEW_ALBUM:
        saveAsNewAlbum();
        return true;
    case ID_REFRESH:
        // The search runs again.
        if (QWidget* window = Utils::UI::MainWindow::get()) {
            // The search is queued so that this command returns before the results are replaced.
            // The window is the context object, so a call still waiting is dropped if the window
            // is destroyed.
            QMetaObject::invokeMethod(
                window, [window] { Utils::UI::routeCommand(ID_SEARCH, window); }, Qt::QueuedConnection);
        }
        return true;
    case ID_DELETE_IMAGE_TB:
        // The toolbar's Delete Image is the menus' Delete Image.
        return ThumbsPanel::onCommand(ID_DELETE_IMAGE);
    // Both commands delete the selected items from the sections they lie in; the results list has
    // no removal of its own.
    case ID_REMOVE_FROM_ALBUM:
    case ID_DELETE_ITEM:
        removeSelectedItems();
        return true;
    case ID_OPEN_SUBSECTION:
        if (focusedItem != NO_ITEM)
            openItem(focusedItem);
        return true;
    default:
        break;
    }
    // The sort commands are numbered in the order of the sort keys, so ID_SORT_FIRST + 2 selects
    // key 2, and sorting by album is the last one.
    if (id >= ID_SORT_FIRST && id <= ID_SORT_BY_ALBUM) {
        setSortKey(int32_t(id - ID_SORT_FIRST));
        return true;
    }
    // Choices from the albums menu come back as commands of their own and go to the manager that
    // built the menu.
    if (AlbumsMenuManager::isAlbumsMenuCommand(id))
        return theAlbumsMenuManager.onCommand(id);
    return ThumbsPanel::onCommand(id);
}

bool SearchResultsPanel::onUpdateCommand(uint32_t id, Utils::UI::CommandState& state)
{
    // Album order has no direction, so while it is active both direction commands are disabled and
    // unchecked.
    const bool byAlbum = Options::theSearchOptions.sortKey == Options::SearchOptions::SORT_BY_ALBUM;
    switch (id) {
    case ID_SORT:
        state.enabled = true;
        return true;
    case ID_SORT_ASCENDING:
    case ID_SORT_DESCENDING:
        state.enabled = !byAlbum;
        // The comparison serves both commands: with ascending order stored, ID_SORT_ASCENDING
        // compares true with true and is checked, while ID_SORT_DESCENDING compares true with
        // false and is not.
        state.checked = !byAlbum && Options::theSearchOptions.sortAscending == (id == ID_SORT_ASCENDING);
        return true;
    case ID_SHOW_IN_ALBUM:
        state.enabled = getShowInAlbumItem() != nullptr;
        return true;
    case ID_SAVE_AS_NEW_ALBUM:
        // The condition matches saveAsNewAlbum, which does nothing when there are only
        // subsections.
        state.enabled = hasNonSubsectionItems();
        return true;
    case ID_REFRESH:
        state.enabled = isActive();
        return true;
    case ID_DELETE_IMAGE_TB:
        // The state is asked for under the same ID that onCommand passes on, so the toolbar button
        // and the menu entry agree.
        return ThumbsPanel::onUpdateCommand(ID_DELETE_IMAGE, state);
    case ID_REMOVE_FROM_ALBUM:
    case ID_DELETE_ITEM: {
        std::vector<int> indices;
        getSelectedContentIndices(indices);
        state.enabled = !indices.empty();
        return true;
    }
    case ID_OPEN_SUBSECTION:
        // This is stricter than onCommand, which opens whatever item has the focus; the command is
        // offered for a subsection only.
        state.enabled = focusedItem != NO_ITEM && isSubsection(getItem(focusedItem));
        return true;
    default:
        break;
    }
    if (id >= ID_SORT_FIRST && id <= ID_SORT_BY_ALBUM) {
        state.enabled = true;
        // The subtraction mirrors the one in onCommand, so the mark sits on the key that the
        // command would set.
        state.checked = Options::theSearchOptions.sortKey == int32_t(id - ID_SORT_FIRST);
        return true;
    }
    if (AlbumsMenuManager::isAlbumsMenuCommand(id)) {
        state.enabled = true;
        return true;
    }
    return ThumbsPanel::onUpdateCommand(id, state);
}
