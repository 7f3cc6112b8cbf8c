// The section tree of theDataManager: loading it at start-up, the stored
// orders of sections (layouts) and their reconciliation with the rows, the
// stored sibling chains, and the lookups of the tree.
#include "Data/DataManager.h"

#include "Data/ContentItemID.h"
#include "Data/ImageInstance.h"
#include "Data/ImagesTable.h"
#include "Data/InlineNote.h"
#include "Data/Section.h"
#include "Data/SectionChangesNotifier.h"
#include "Data/SectionLayoutsWriter.h"
#include "Data/SubsectionPlaceholder.h"
#include "Data/Transaction.h"
#include "Utils/Buffer.h"
#include "Utils/DBCommand.h"
#include "Utils/DBRecordset.h"
#include "Utils/DBUtils.h"
#include "Utils/Logging.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <span>
#include <unordered_map>

namespace Data {

using Utils::Synchronize::Lock;

namespace {

// Column names cannot be bound as SQL parameters, so this one is spliced into the statement text
// by storeLayout. Whatever is not CATEG_USED maps to the column of the unused order.
const wchar_t* layoutColumn(SectionCategory categ)
{
    return categ == CATEG_USED ? L"layout" : L"layout_unused";
}

// A NULL link becomes INVALID_ID, so the last sibling of a chain, which has no successor, can be
// looked up by an ordinary integer key.
int32_t optionalID(const Utils::DB::Recordset& recSet, const char* column)
{
    if (recSet.isNull(column))
        return INVALID_ID;
    return recSet.getInt(column);
}

// Notes of sections that have no row never reach memory; they stay in the
// file as they are, for a later repair.
void logNotesOfMissingSections(Utils::DB::Connection& connection)
{
    // The left join keeps notes without a matching section and fills the section's columns with
    // NULL, which the WHERE clause then selects. Nothing is changed in the file.
    Utils::DB::Recordset recSet;
    recSet.open(connection, L"SELECT InlineNotes.note_id, InlineNotes.section_id FROM InlineNotes "
                            L"LEFT JOIN Sections ON Sections.section_id=InlineNotes.section_id "
                            L"WHERE Sections.section_id IS NULL");
    for (; !recSet.isEOF(); recSet.moveNext()) {
        Logging::error(Logging::getCategory("DataManager::loadSections"),
                       L"The note %d names the missing section %d; it is left out", recSet.getInt(0),
                       recSet.getInt(1));
    }
}

// The stored orders of the recordset's current row (columns "layout" and
// "layout_unused"). A damaged one reads as empty, is logged, and is told in
// `damaged` (used, then not used).
void readStoredOrders(const Utils::DB::Recordset& recSet, int32_t sectionID,
                      std::vector<ContentItemID>& usedLayout, std::vector<ContentItemID>& notUsedLayout,
                      bool damaged[2])
{
    // A NULL or zero-length column is a valid empty order: it leaves the vector and the flag as
    // they came in. Callers must therefore pass vectors and flags that are already cleared.
    for (const char* column : {"layout", "layout_unused"}) {
        if (recSet.isNull(column) || recSet.getActualSize(column) == 0)
            continue;
        Utils::Buffer buffer;
        Utils::DB::readBinaryField(recSet, column, buffer);
        const bool used = std::strcmp(column, "layout") == 0;
        if (DataManager::parseLayout(buffer, used ? usedLayout : notUsedLayout))
            continue;
        Logging::error(Logging::getCategory("DataManager::readSectionLayouts"),
                       L"The stored order \"%hs\" of section %d is damaged; it is left as it is", column,
                       sectionID);
        damaged[used ? 0 : 1] = true;
    }
}

// The placements of the loaded sections, grouped by section in the order of
// the sections' ids, each group in the order of the rows (ascending instance
// ids): one counting pass instead of a query for each section.
struct PlacementsBySection {
    // The positions of the rows, group after group.
    std::vector<uint32_t> rows;
    // Where each section's group starts in `rows`, and one past the last.
    std::vector<uint32_t> starts;
    // Maps a section id to its group number, which is the index into `starts`. Ids are not used
    // directly because they may have gaps.
    std::unordered_map<int32_t, uint32_t> sectionIndex;

    // A counting sort by section. With sections 10, 20, 30 and placements that lie in 20, 10, 20,
    // the counts give starts {0, 1, 2, 0}, their running sums {0, 1, 3, 3}, and rows becomes {1,
    // 0, 2}. So section 10 owns row 1, section 20 owns rows 0 and 2, and section 30 has an empty
    // group.
    PlacementsBySection(const std::map<int32_t, Section*>& sections,
                        const std::vector<DataManager::PlacementRow>& placements)
    {
        sectionIndex.reserve(sections.size());
        for (const auto& [id, section] : sections)
            sectionIndex.emplace(id, uint32_t(sectionIndex.size()));
        // Remembers each row's group so that the second pass needs no further lookup. Rows of
        // sections that are not loaded keep NO_GROUP and get into no group.
        std::vector<uint32_t> groupOf(placements.size(), NO_GROUP);
        starts.assign(sections.size() + 1, 0);
        for (size_t i = 0; i < placements.size(); ++i) {
            auto found = sectionIndex.find(placements[i].sectionID);
            if (found == sectionIndex.end())
                continue;
            groupOf[i] = found->second;
            // The count goes one slot to the right, so that after the summing below starts[g]
            // holds the number of rows in the groups before g.
            ++starts[found->second + 1];
        }
        for (size_t g = 1; g < starts.size(); ++g)
            starts[g] += starts[g - 1];
        rows.resize(starts.back());
        // A write cursor for each group. It is a copy because `starts` must keep the group borders
        // for of(). Rows are visited in ascending order, which preserves their order within a
        // group.
        std::vector<uint32_t> next(starts.begin(), starts.end() - 1);
        for (size_t i = 0; i < placements.size(); ++i)
            if (groupOf[i] != NO_GROUP)
                rows[next[groupOf[i]]++] = uint32_t(i);
    }

    // The section must be one of those given to the constructor; at() throws for another id. The
    // span points into `rows`, so it is valid only as long as this object lives.
    std::span<const uint32_t> of(int32_t sectionID) const
    {
        const uint32_t g = sectionIndex.at(sectionID);
        return std::span<const uint32_t>(rows).subspan(starts[g], starts[g + 1] - starts[g]);
    }

    static constexpr uint32_t NO_GROUP = UINT32_MAX;
};

} // namespace

// -- loading ----------------------------------------------------------------

void DataManager::loadSections(const std::function<CatalogueRows&()>& awaitRows)
{
    // Works in stages: read the section rows, set the titles, link the subsections, find the root,
    // drop what it does not reach, then place the items of each remaining section. The items come
    // last because placing them needs the finished lists of subsections.
    Lock lock(*this);
    // Loading needs an empty manager. freeSections restores this state for the sections and the
    // root id, also after a load that failed.
    SL_ASSERT(rootSectionID == INVALID_ID);
    SL_ASSERT(allSections.empty());
    SL_ASSERT(observers.empty() && imageObservers.empty());

    LoadedSections allSectionsData;
    // Until the tree is complete the sections are owned here.
    struct Owner {
        LoadedSections& sections;
        bool released = false;
        ~Owner()
        {
            if (!released)
                for (auto& [id, data] : sections)
                    delete data.section;
        }
    } owner{allSectionsData};

    std::unordered_map<int32_t, StoredOrders> orders;
    {
        Utils::DB::Recordset recSet;
        recSet.open(*connection, L"SELECT section_id,name,[note],layout,layout_unused FROM Sections");
        for (; !recSet.isEOF(); recSet.moveNext()) {
            const int32_t id = recSet.getInt("section_id");
            auto section = std::make_unique<Section>(id, recSet.getString("name"),
                                                     Utils::DB::readOptionalText(recSet, "note"));
            allSectionsData[id] = {section.release(), false};
            // The stored orders are only parsed here and kept aside. They can be applied once the
            // notes, placements and subsections they name are known.
            StoredOrders& stored = orders[id];
            readStoredOrders(recSet, id, stored.layouts[0], stored.layouts[1], stored.damaged);
        }
    }
    {
        Utils::DB::Recordset recSet;
        // The inner joins drop a title whose placement or image row is missing, so such a section
        // simply has no title. Only the ids are set at this point; loadTitleImages and
        // readSectionDetails attach the image records.
        recSet.open(*connection,
                    L"SELECT Sections.section_id AS section_id, ImageInstances.image_instance_id "
                    L"AS image_instance_id, ImageInstances.image_id AS image_id "
                    L"FROM Sections,ImageInstances,Images "
                    L"WHERE Sections.title_image_id=ImageInstances.image_instance_id "
                    L"AND Images.image_id=ImageInstances.image_id");
        for (; !recSet.isEOF(); recSet.moveNext()) {
            ImageInstance instance(recSet.getInt("image_instance_id"), recSet.getInt("image_id"));
            auto i = allSectionsData.find(recSet.getInt("section_id"));
            if (i != allSectionsData.end())
                i->second.section->setTitleImage(instance);
        }
    }
    {
        Utils::DB::Recordset recSet;
        // The ordering by section_id is required: the loop collects the links of one parent and
        // hands them on as soon as the parent id changes.
        recSet.open(*connection, L"SELECT section_id,sub_section_id,next_section "
                                 L"FROM Sections2Sections ORDER BY section_id");
        std::map<int32_t, int32_t> subsections;
        int32_t parentID = INVALID_ID;
        for (; !recSet.isEOF(); recSet.moveNext()) {
            const int32_t id = recSet.getInt("section_id");
            // The check for an empty map keeps the very first row from linking a group that does
            // not exist yet. The last group has no following row and is linked after the loop.
            if (id != parentID && !subsections.empty()) {
                linkLoadedSubsections(parentID, allSectionsData, subsections);
                subsections.clear();
            }
            parentID = id;
            // The key is the successor and the value the child, so a chain can be walked from its
            // end. When two children name the same successor, emplace keeps the first and ignores
            // the other, which this parent then does not link.
            subsections.emplace(optionalID(recSet, "next_section"), recSet.getInt("sub_section_id"));
        }
        if (!subsections.empty())
            linkLoadedSubsections(parentID, allSectionsData, subsections);
    }

    // The root is the first section that is nobody's subsection; any other
    // such section, and everything below it, is a damaged part of the tree:
    // it is logged and left out of memory, its rows kept as they are.
    int32_t rootID = INVALID_ID;
    for (auto& [id, data] : allSectionsData) {
        if (!data.isSubSection) {
            rootID = id;
            break;
        }
    }
    SL_ASSERT_MSG(rootID != INVALID_ID, L"The album tree has no root section");

    std::map<int32_t, bool> markedSections;
    for (auto& [id, data] : allSectionsData)
        markedSections[id] = false;
    for (auto& [id, data] : allSectionsData)
        allSections[id] = data.section;
    // From here the sections belong to allSections, and a failure is cleaned up by freeSections in
    // the handler below. Without the flag, Owner would delete them on leaving the function while
    // allSections still points to them.
    owner.released = true;
    rootSectionID = rootID;
    try {
        // Marking has to come before the removal, and the removal before the items are read, so
        // that notes and placements of dropped sections find no section and are passed over.
        markSectionTree(rootSectionID, markedSections);
        leaveOutUnreachableSections(markedSections);
        logNotesOfMissingSections(*connection);
        // Every section's items, read in one pass over each table.
        std::unordered_map<int32_t, LoadedItems> items;
        items.reserve(allSections.size());
        {
            Utils::DB::Recordset recSet;
            // The ordering by note_id is needed because findLoaded does a binary search in the
            // list that is built here.
            recSet.open(*connection, L"SELECT note_id,section_id,text FROM InlineNotes ORDER BY note_id");
            for (; !recSet.isEOF(); recSet.moveNext()) {
                auto section = allSections.find(recSet.getInt("section_id"));
                if (section == allSections.end())
                    continue;
                const int32_t id = recSet.getInt("note_id");
                auto note = std::make_unique<InlineNoteInstance>(id);
                note->note.setText(Utils::DB::readOptionalText(recSet, "text"));
                items[section->first].notes.emplace_back(id, std::move(note));
            }
        }
        // The rows are asked for only now, after the manager's own queries. They are used by
        // reference up to placeTitleRows, and their placements must be in ascending order of
        // instance id, since findLoaded and placeTitleRows search them by halving.
        CatalogueRows& rows = awaitRows();
        const PlacementsBySection bySection(allSections, rows.placements);
        // One entry for each placement row, at the same index. Rows that are skipped below, such
        // as those of dropped sections or missing images, stay NOT_PLACED.
        rows.placedAs.assign(rows.placements.size(), NOT_PLACED);
        const auto logCategory = Logging::getCategory("DataManager::readSectionItems");
        // The placement row of each loaded instance of a section.
        std::vector<uint32_t> loadedRows;
        // The corrected layouts of all sections are committed together.
        Transaction transaction(connection);
        for (auto& [id, section] : allSections) {
            LoadedItems& loaded = items[id];
            const std::span<const uint32_t> placed = bySection.of(id);
            loaded.instances.reserve(placed.size());
            loadedRows.clear();
            for (uint32_t row : placed) {
                const PlacementRow& placement = rows.placements[row];
                // The section's own title image is held in titleImage and does not appear among
                // the page's items. Its row is settled later by placeTitleRows.
                if (placement.imageInstanceID == section->titleImage.imageInstanceID)
                    continue;
                // A placement of an image that has no row is damaged: it
                // stays in the file as it is, for a later repair, and out of
                // the album.
                if (!rows.images.contains(placement.imageID)) {
                    Logging::error(logCategory,
                                   L"The placement %d in section %d names the missing image %d; it is left out",
                                   placement.imageInstanceID, id, placement.imageID);
                    continue;
                }
                loaded.instances.emplace_back(
                    placement.imageInstanceID,
                    std::make_unique<ImageInstance>(placement.imageInstanceID, placement.imageID));
                // Must stay in step with the line above: loadedRows[i] is the row of
                // loaded.instances[i]. Rows that were skipped are in neither list.
                loadedRows.push_back(row);
            }
            placeSectionItems(*section, loaded, orders[id]);
            // Placing an instance empties its slot in loaded.instances but does not remove it, so
            // index i still means the same instance in all three lists.
            for (size_t i = 0; i < loadedRows.size(); ++i)
                rows.placedAs[loadedRows[i]] = PlacedAs(loaded.instanceCategories[i]);
            items.erase(id);
        }
        transaction.commit();
        // Runs after all sections are placed, because a title's placement can belong to a
        // different section, whose entry in placedAs must already be final.
        placeTitleRows(rows);
    } catch (...) {
        freeSections();
        throw;
    }
}

// Decides for each title image whether its placement row counts as a title or as an item of a
// page: the one met first in the tree wins. Say the tree order is root, A, B, and placement 50 is
// the title of A. If it lies on the root's page it stays a page item; if it lies on B's page it
// becomes IS_TITLE.
void DataManager::placeTitleRows(CatalogueRows& rows)
{
    // The loaded tree, depth first, subsections in their order.
    std::vector<const Section*> treeOrder;
    treeOrder.reserve(allSections.size());
    std::unordered_map<int32_t, size_t> positionOf;
    positionOf.reserve(allSections.size());
    // The lambda receives itself as a parameter because it cannot name itself inside its own body.
    // A section gets its position before its children, so a parent comes before everything below
    // it.
    auto visit = [&](const Section& section, auto& visitChildren) -> void {
        positionOf.emplace(section.getID(), treeOrder.size());
        treeOrder.push_back(&section);
        for (const Section* child : section.getSubsections())
            visitChildren(*child, visitChildren);
    };
    visit(*allSections.at(rootSectionID), visit);

    for (size_t position = 0; position < treeOrder.size(); ++position) {
        const Section& titled = *treeOrder[position];
        if (!titled.hasTitleImage())
            continue;
        const int32_t instanceID = titled.titleImage.imageInstanceID;
        auto row = std::lower_bound(rows.placements.begin(), rows.placements.end(), instanceID,
                                    [](const PlacementRow& placement, int32_t wanted) {
                                        return placement.imageInstanceID < wanted;
                                    });
        // A title without a row among the placements has no entry to mark and is passed over.
        if (row == rows.placements.end() || row->imageInstanceID != instanceID)
            continue;
        PlacedAs& placed = rows.placedAs[size_t(row - rows.placements.begin())];
        // An earlier title, or a page met before this section, keeps it.
        if (placed == PlacedAs(IS_TITLE))
            continue;
        // The first test also guards the lookup: a placed row belongs to a loaded section, which
        // has a position, while an unplaced one may name a section that at() would not find. For a
        // section's own page the positions are equal, so the title wins.
        if (placed != NOT_PLACED && positionOf.at(row->sectionID) < position)
            continue;
        placed = PlacedAs(IS_TITLE);
    }
}

void DataManager::leaveOutUnreachableSections(const std::map<int32_t, bool>& markedSections)
{
    // The loop runs over the marks and not over allSections, so erasing from allSections does not
    // disturb it. Sections below a dropped one are unmarked too and are deleted by their own
    // entries.
    for (const auto& [id, marked] : markedSections) {
        if (marked)
            continue;
        Logging::error(Logging::getCategory("DataManager::loadSections"),
                       L"The album section %d is not part of the album tree; it is left out", id);
        auto i = allSections.find(id);
        delete i->second;
        allSections.erase(i);
    }
}

// Rebuilds the order of one parent's children from links that are keyed by successor. For children
// 5, 7, 9 the map is {7: 5, 9: 7, INVALID_ID: 9}. The walk finds 9, then 7, then 5 and puts each
// in front, which gives 5, 7, 9.
void DataManager::linkLoadedSubsections(int32_t parentID, LoadedSections& allSectionsData,
                                        const std::map<int32_t, int32_t>& subsections)
{
    const auto category = Logging::getCategory("DataManager::loadSections");
    auto parentData = allSectionsData.find(parentID);
    if (parentData == allSectionsData.end()) {
        Logging::error(category, L"Subsections of the missing section %d are left out", parentID);
        return;
    }
    Section* parent = parentData->second.section;
    // The chain of siblings, from the one without a successor backwards; a
    // damaged link ends it, and what is not linked is left out later.
    int32_t key = INVALID_ID;
    // The count bounds the walk to one step for each link. When a step fails, the children found
    // so far, which are the tail of the chain, stay linked.
    for (size_t n = 0; n < subsections.size(); ++n) {
        auto j = subsections.find(key);
        if (j == subsections.end()) {
            Logging::error(category, L"The chain of subsections of section %d is broken after %d", parentID,
                           key);
            return;
        }
        const int32_t subSectionID = j->second;
        auto i = allSectionsData.find(subSectionID);
        // Refuses a section as its own child, a child without a row, and a child that already has
        // a parent. This gives each section at most one parent, which markSectionTree relies on
        // when it asserts that it meets no section twice.
        if (subSectionID == parentID || i == allSectionsData.end() || i->second.isSubSection) {
            Logging::error(category, L"The link from section %d to section %d is damaged; it is left out",
                           parentID, subSectionID);
            return;
        }
        // The flag serves twice: it blocks a second parent in the test above, and it keeps this
        // section from being taken for the root in loadSections.
        i->second.isSubSection = true;
        parent->subSections.insert(parent->subSections.begin(), i->second.section);
        key = subSectionID;
    }
}

// Marks the section and, by recursion, everything below it. Both the marks and allSections must
// already hold all sections. The section stays locked while its children are visited.
void DataManager::markSectionTree(int32_t sectionID, std::map<int32_t, bool>& markedSections)
{
    auto i = markedSections.find(sectionID);
    SL_ASSERT(i != markedSections.end());
    SL_ASSERT((*i).second == false);
    i->second = true;
    Section* section = allSections[sectionID];
    SectionLocker locker(*section);
    for (Section* child : section->subSections)
        markSectionTree(child->getID(), markedSections);
}

// Fills a section whose lists are still empty: first what the two stored orders name, then
// everything left over. Each placed item is taken out of `items` or childIDs, so what remains
// there afterwards is exactly what no order named.
void DataManager::placeSectionItems(Section& section, LoadedItems& items, const StoredOrders& orders)
{
    Lock lock(*this);
    SL_ASSERT(section.usedContents.empty());
    SL_ASSERT(section.notUsedContents.empty());

    std::vector<int32_t> childIDs;
    for (Section* child : section.subSections)
        childIDs.push_back(child->getID());
    // CATEG_USED is the right default, because instances that no order names are appended to the
    // used page below. placeItemsByLayout overwrites the entries of those it places.
    items.instanceCategories.assign(items.instances.size(), CATEG_USED);

    // The used order goes first and so wins: an item named in both orders lands on the used page,
    // and the second mention marks the unused order as out of date.
    bool usedOutOfDate = placeItemsByLayout(section, CATEG_USED, orders.layouts[0], items, childIDs);
    const bool notUsedOutOfDate =
        placeItemsByLayout(section, CATEG_NOT_USED, orders.layouts[1], items, childIDs);

    // What no layout names goes to the end of the page: images, then notes,
    // then subsections.
    for (auto& [id, instance] : items.instances) {
        // An empty pointer means that an order has already placed this item.
        if (!instance)
            continue;
        section.appendLoadedItem(CATEG_USED, instance.release());
        usedOutOfDate = true;
    }
    for (auto& [id, note] : items.notes) {
        if (!note)
            continue;
        section.appendLoadedItem(CATEG_USED, note.release());
        usedOutOfDate = true;
    }
    for (int32_t childID : childIDs) {
        section.appendLoadedItem(CATEG_USED, new SubsectionPlaceholder(childID));
        usedOutOfDate = true;
    }
    // A damaged order stays in the file as it is, for a later repair.
    usedOutOfDate = usedOutOfDate && !orders.damaged[0];
    const bool notUsedToWrite = notUsedOutOfDate && !orders.damaged[1];
    // When the stored orders agree with the rows, loading writes nothing for this section.
    if (!usedOutOfDate && !notUsedToWrite)
        return;
    // The writes come after all the appending, because writeSectionLayout stores the section's
    // lists as they are in memory. When loadSections is the caller, this transaction lies within
    // its larger one.
    Transaction transaction(connection);
    if (usedOutOfDate)
        writeSectionLayout(section.getID(), CATEG_USED);
    if (notUsedToWrite)
        writeSectionLayout(section.getID(), CATEG_NOT_USED);
    transaction.commit();
}

namespace {

// The position of the id among those read, or the list's size.
template <class Item>
size_t findLoaded(const std::vector<std::pair<int32_t, std::unique_ptr<Item>>>& loaded, int32_t id)
{
    // The list must be in ascending order of id. Entries that were already taken are still found,
    // as their id stays in place.
    auto i = std::lower_bound(loaded.begin(), loaded.end(), id,
                              [](const auto& entry, int32_t wanted) { return entry.first < wanted; });
    return i != loaded.end() && i->first == id ? size_t(i - loaded.begin()) : loaded.size();
}

// The item of the id among those read and not placed yet; taken from there.
template <class Item>
Item* takeLoaded(std::vector<std::pair<int32_t, std::unique_ptr<Item>>>& loaded, int32_t id)
{
    // Returns null both for an id that was not read and for one that was taken before. Callers
    // treat the two alike.
    const size_t i = findLoaded(loaded, id);
    return i < loaded.size() ? loaded[i].second.release() : nullptr;
}

} // namespace

// Appends the items that the order names, in its sequence, and returns true when some record could
// not be honoured because its item is gone or already placed. Such a record is skipped and the
// rest is still placed; the caller then rewrites the order without it.
bool DataManager::placeItemsByLayout(Section& section, SectionCategory categ,
                                     const std::vector<ContentItemID>& layout, LoadedItems& items,
                                     std::vector<int32_t>& childIDs)
{
    bool outOfDate = false;
    for (const ContentItemID& record : layout) {
        switch (record.itemType) {
        case SectionContentItem::IMAGE_INSTANCE: {
            const size_t i = findLoaded(items.instances, record.id);
            ImageInstance* item = i < items.instances.size() ? items.instances[i].second.release() : nullptr;
            if (!item) {
                outOfDate = true;
                break;
            }
            // The index is needed besides the pointer: loadSections reads the category back by the
            // instance's position.
            items.instanceCategories[i] = categ;
            section.appendLoadedItem(categ, item);
            break;
        }
        case SectionContentItem::INLINE_NOTE: {
            InlineNoteInstance* item = takeLoaded(items.notes, record.id);
            if (!item) {
                outOfDate = true;
                break;
            }
            section.appendLoadedItem(categ, item);
            break;
        }
        case SectionContentItem::SUBSECTION: {
            // Subsections are allowed on the used page only, so one named in the unused order is
            // an error here and not just an outdated record.
            SL_ASSERT(categ == CATEG_USED);
            auto i = std::find(childIDs.begin(), childIDs.end(), record.id);
            if (i == childIDs.end()) {
                outOfDate = true;
                break;
            }
            // Removing the child makes a second mention count as out of date, and keeps
            // placeSectionItems from appending it once more.
            childIDs.erase(i);
            section.appendLoadedItem(categ, new SubsectionPlaceholder(record.id));
            break;
        }
        default:
            SL_ASSERT(false);
        }
    }
    return outOfDate;
}

// Works in two steps: the first passes the image rows of this section to theImagesTable, the
// second looks up a record there for each instance. The local image is not used after its read, so
// the order of the two steps matters.
void DataManager::readSectionDetails(Section& section)
{
    Lock lock(*this);
    {
        Utils::DB::Command command(*connection);
        command.create(L"SELECT Images.* FROM ImageInstances,Images WHERE "
                       L"ImageInstances.section_id=? AND ImageInstances.image_id=Images.image_id");
        command.addIntParameter(section.getID());
        Utils::DB::Recordset recSet;
        recSet.open(command);
        for (; !recSet.isEOF(); recSet.moveNext()) {
            Image image;
            theImagesTable.readImageFromRecord(image, recSet, "image_id", "note");
        }
    }
    // The placements share the table's records. A placement whose image
    // has no row gets an empty record.
    auto fill = [&](ImageInstance& instance) {
        // Without a record the instance is given an empty image, so it does not keep data from an
        // earlier read.
        if (SharedImage record = theImagesTable.getImageRecord(instance.getImageID()))
            instance.shareImage(std::move(record));
        else
            instance.editImage() = Image();
    };
    for (Section::Contents* contents : {&section.usedContents, &section.notUsedContents}) {
        for (SectionContentItem* item : *contents) {
            if (item->getItemType() != SectionContentItem::IMAGE_INSTANCE)
                continue;
            auto* imgInst = dynamic_cast<ImageInstance*>(item);
            SL_ASSERT(imgInst != NULL);
            fill(*imgInst);
        }
    }
    // The title image is a member of its own and not part of either list, so the loop above does
    // not reach it.
    if (section.hasTitleImage())
        fill(section.titleImage);
}

void DataManager::loadTitleImages()
{
    Lock lock(*this);
    Utils::DB::Recordset recSet;
    // The owner_ aliases keep the two ids apart from the columns that Images.* brings along, among
    // them image_id, which is read by name below.
    recSet.open(*connection,
                L"SELECT Sections.section_id AS owner_section_id, "
                L"ImageInstances.image_instance_id AS owner_instance_id, Images.* "
                L"FROM Sections,ImageInstances,Images "
                L"WHERE Sections.title_image_id=ImageInstances.image_instance_id "
                L"AND ImageInstances.image_id=Images.image_id");
    for (; !recSet.isEOF(); recSet.moveNext()) {
        ImageInstance instance(recSet.getInt("owner_instance_id"));
        Image image;
        theImagesTable.readImageFromRecord(image, recSet, "image_id", "note");
        instance.shareImage(theImagesTable.shareRecord(image));
        // A section left out of the tree at loading has no title here.
        auto i = allSections.find(recSet.getInt("owner_section_id"));
        if (i != allSections.end())
            i->second->setTitleImage(instance);
    }
}

// Deletes all sections, so pointers handed out by getSection or findSection are invalid
// afterwards. Resetting the root id as well lets loadSections run again, and it is also the way
// loadSections undoes a failed load.
void DataManager::freeSections()
{
    Lock lock(*this);
    for (auto& [id, section] : allSections)
        delete section;
    allSections.clear();
    rootSectionID = INVALID_ID;
}

bool DataManager::getImage(int32_t imageID, Image& image)
{
    Lock lock(*this);
    return theImagesTable.getImage(imageID, image);
}

// -- layouts ----------------------------------------------------------------

void DataManager::writeSectionLayout(int32_t sectionID, SectionCategory categ)
{
    Lock lock(*this);
    storeLayout(sectionID, categ, getLayout(sectionID, categ));
}

// Builds a separate copy of the order. The storeLayoutAfter functions edit that copy, so the
// section's own list is not touched by them.
DataManager::Layout DataManager::getLayout(int32_t sectionID, SectionCategory categ)
{
    Section* section = getSectionUnlocked(sectionID);
    Layout layout;
    for (const SectionContentItem* item : section->listOf(categ))
        layout.push_back({item->getContentItemID(), item->getNativeID(), item->getItemType()});
    return layout;
}

// The stored form is eight bytes for each entry: the native id, then the item type. The
// contentItemID is not stored, so it may be INVALID_ID. parseLayout is the counterpart and must
// change together with this.
void DataManager::storeLayout(int32_t sectionID, SectionCategory categ, const Layout& layout)
{
    Utils::DB::Command command(*connection);
    // An empty order is stored as NULL, which readStoredOrders skips as an empty list.
    if (layout.empty()) {
        command.create(Utils::formatted(L"UPDATE Sections SET %s=NULL WHERE section_id=?",
                                        layoutColumn(categ)));
        command.addIntParameter(sectionID);
        const int32_t numRecordsAffected = command.execute();
        SL_ASSERT(numRecordsAffected == 1);
        return;
    }
    Utils::Buffer buffer(layout.size() * sizeof(ContentItemID));
    uint8_t* out = buffer.data();
    for (const LayoutEntry& entry : layout) {
        for (int32_t field : {entry.nativeID, entry.itemType}) {
            const uint32_t value = uint32_t(field);
            // Writes the lowest byte first whatever the machine's own byte order is: 300 becomes
            // 2C 01 00 00. The conversion to unsigned keeps the shifts well defined for negative
            // values.
            for (int b = 0; b < 4; ++b)
                *out++ = uint8_t(value >> (8 * b));
        }
    }
    command.create(
        Utils::formatted(L"UPDATE Sections SET %s=? WHERE section_id=?", layoutColumn(categ)));
    // The parameters are bound in the order of the question marks: first the data, then the
    // section id.
    Utils::DB::writeBinaryField(command, buffer);
    command.addIntParameter(sectionID);
    const int32_t numRecordsAffected = command.execute();
    SL_ASSERT(numRecordsAffected == 1);
}

namespace {

// The entry of a content item id in a stored order; it must be there.
template <typename Layout>
typename Layout::iterator findEntry(Layout& layout, int32_t contentItemID)
{
    auto i = std::find_if(layout.begin(), layout.end(), [&](const auto& entry) {
        return entry.contentItemID == contentItemID;
    });
    // An id that is not in the order breaks a rule between caller and list, so this is asserted
    // and not reported to the caller.
    SL_ASSERT(i != layout.end());
    return i;
}

template <typename Layout>
typename Layout::iterator positionOf(Layout& layout, int32_t successorItemID)
{
    // INVALID_ID as successor means the end of the list, so an insertion there appends.
    return successorItemID == INVALID_ID ? layout.end() : findEntry(layout, successorItemID);
}

} // namespace

// Stores the order as it will be with the new item. The item must not be in the section's list in
// memory yet, or it would be stored twice. With a sectionLayoutsWriter nothing is written here;
// markLayoutChanged covers that case.
void DataManager::storeLayoutAfterInsert(int32_t sectionID, SectionCategory categ,
                                         int32_t successorItemID, int32_t nativeID,
                                         int32_t itemType)
{
    if (sectionLayoutsWriter != nullptr)
        return;
    Layout layout = getLayout(sectionID, categ);
    // The new entry needs no contentItemID, because storeLayout writes only the native id and the
    // type.
    layout.insert(positionOf(layout, successorItemID), {INVALID_ID, nativeID, itemType});
    storeLayout(sectionID, categ, layout);
}

// The item must still be in the section's list in memory, as findEntry asserts that it is there.
// The copy without it is what gets stored.
void DataManager::storeLayoutAfterRemove(int32_t sectionID, SectionCategory categ,
                                         int32_t contentItemID)
{
    if (sectionLayoutsWriter != nullptr)
        return;
    Layout layout = getLayout(sectionID, categ);
    layout.erase(findEntry(layout, contentItemID));
    storeLayout(sectionID, categ, layout);
}

void DataManager::storeLayoutAfterMove(int32_t sectionID, SectionCategory categ,
                                       int32_t contentItemID, int32_t successorItemID)
{
    if (sectionLayoutsWriter != nullptr)
        return;
    Layout layout = getLayout(sectionID, categ);
    // Moving A before C in A, B, C first gives B, C and then B, A, C. An item named as its own
    // successor stays where it is; without this test it would be erased and then searched for in
    // vain.
    if (successorItemID != contentItemID) {
        // Copied by value, since the entry is gone after the erase. The target position is also
        // looked up only after the erase, as an iterator found earlier could be invalid by then.
        const LayoutEntry moved = *findEntry(layout, contentItemID);
        layout.erase(findEntry(layout, contentItemID));
        layout.insert(positionOf(layout, successorItemID), moved);
    }
    storeLayout(sectionID, categ, layout);
}

// The counterpart of the storeLayoutAfter functions: they write when there is no
// sectionLayoutsWriter, this one acts only when there is one. A caller that uses both therefore
// handles either case without asking.
void DataManager::markLayoutChanged(int32_t sectionID, SectionCategory categ)
{
    if (sectionLayoutsWriter != nullptr)
        sectionLayoutsWriter->markChanged(sectionID, categ);
}

void DataManager::checkInsertion(Section& section, SectionCategory categ, int32_t successorItemID,
                                 int32_t contentItemID)
{
    if (successorItemID != INVALID_ID)
        section.getSuccessorItemID(categ, successorItemID);
    if (contentItemID == INVALID_ID)
        return;
    // Both lists are searched, because an item may stand only once in a section, in one category
    // or the other. INVALID_ID as the item's id skips this check.
    for (SectionCategory c : {CATEG_USED, CATEG_NOT_USED}) {
        std::vector<int32_t> ids;
        section.getItemIDs(c, ids);
        SL_ASSERT(std::find(ids.begin(), ids.end(), contentItemID) == ids.end());
    }
}

// Takes all or nothing: on false the layout is empty, never partly filled. With records of eight
// bytes, 24 bytes give three records, while 20 leave a remainder of 4 and are refused. A buffer of
// length zero is valid and gives an empty order.
bool DataManager::parseLayout(const Utils::Buffer& buffer, std::vector<ContentItemID>& layout)
{
    layout.clear();
    const size_t bufLen = buffer.length();
    if (bufLen % sizeof(ContentItemID) != 0)
        return false;
    layout.reserve(bufLen / sizeof(ContentItemID));
    auto readInt = [](const uint8_t* p) {
        // Each byte is widened to unsigned before it is shifted, so a high top byte does not run
        // into the sign of an int. The final conversion restores negative values as storeLayout
        // wrote them.
        return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16
                       | uint32_t(p[3]) << 24);
    };
    for (size_t offset = 0; offset + sizeof(ContentItemID) <= bufLen;
         offset += sizeof(ContentItemID)) {
        ContentItemID record{readInt(buffer.data() + offset), readInt(buffer.data() + offset + 4)};
        // One unknown type condemns the whole order, since its records can then no longer be
        // relied on.
        if (record.itemType != SectionContentItem::IMAGE_INSTANCE
            && record.itemType != SectionContentItem::INLINE_NOTE
            && record.itemType != SectionContentItem::SUBSECTION) {
            layout.clear();
            return false;
        }
        layout.push_back(record);
    }
    return true;
}

void DataManager::readSectionLayouts(int32_t sectionID, std::vector<ContentItemID>& usedLayout,
                                     std::vector<ContentItemID>& notUsedLayout, bool damaged[2])
{
    Lock lock(*this);
    // The outputs are cleared here because readStoredOrders leaves them alone for an empty column.
    usedLayout.clear();
    notUsedLayout.clear();
    if (damaged)
        damaged[0] = damaged[1] = false;
    Utils::DB::Command command(*connection);
    command.create(L"SELECT layout,layout_unused FROM Sections WHERE section_id=?");
    command.addIntParameter(sectionID);
    Utils::DB::Recordset recSet;
    recSet.open(command);
    SL_ASSERT(!recSet.isEOF());
    // `damaged` may be null when the caller does not ask for it. readStoredOrders needs an array
    // to write to, so a local one takes its place.
    bool found[2] = {false, false};
    readStoredOrders(recSet, sectionID, usedLayout, notUsedLayout, damaged ? damaged : found);
}

// Brings the lists in memory into the order stored in the file, by rearranging the items that
// exist. It creates and deletes none: a record without an item in memory is ignored, and an item
// that no order names goes to the end of the used page. A damaged order reads as empty, so its
// items count as unnamed.
void DataManager::alignSectionWithFile(int32_t sectionID)
{
    Lock lock(*this);
    Section& section = *getSectionUnlocked(sectionID);
    std::vector<ContentItemID> layouts[2];
    readSectionLayouts(sectionID, layouts[0], layouts[1]);

    // Every item, by kind and native id, with the category it is in now.
    std::map<std::pair<int32_t, int32_t>, std::pair<SectionContentItem*, SectionCategory>> pool;
    for (SectionCategory categ : {CATEG_USED, CATEG_NOT_USED}) {
        for (SectionContentItem* item : section.listOf(categ))
            pool[{item->getItemType(), item->getNativeID()}] = {item, categ};
    }
    struct Wanted {
        SectionContentItem* item;
        SectionCategory from;
    };
    std::vector<Wanted> wanted[2];
    // Moves an item from the pool to the wanted list of the category. Since it leaves the pool, a
    // second mention finds nothing and the first one wins, as in placeItemsByLayout.
    auto take = [&](int32_t itemType, int32_t nativeID, SectionCategory categ) {
        auto i = pool.find({itemType, nativeID});
        if (i == pool.end())
            return;
        wanted[categ == CATEG_USED ? 0 : 1].push_back({i->second.first, i->second.second});
        pool.erase(i);
    };
    // As a fresh read places them: what the stored orders name first, then
    // images, notes and subsections that no order names, at the end of the page.
    for (SectionCategory categ : {CATEG_USED, CATEG_NOT_USED}) {
        for (const ContentItemID& record : layouts[categ == CATEG_USED ? 0 : 1]) {
            // A subsection named in the unused order is passed over here. It stays in the pool and
            // gets its place on the used page further down.
            if (categ == CATEG_USED || record.itemType != SectionContentItem::SUBSECTION)
                take(record.itemType, record.id, categ);
        }
    }
    for (int32_t itemType : {SectionContentItem::IMAGE_INSTANCE, SectionContentItem::INLINE_NOTE}) {
        // The ids are collected first because take erases from the pool, which must not happen
        // while it is being iterated. The pool is sorted by its key, so they come in ascending
        // order, as at loading.
        std::vector<int32_t> nativeIDs;
        for (const auto& [key, placed] : pool) {
            if (key.first == itemType)
                nativeIDs.push_back(key.second);
        }
        for (int32_t nativeID : nativeIDs)
            take(itemType, nativeID, CATEG_USED);
    }
    for (Section* child : section.subSections)
        take(SectionContentItem::SUBSECTION, child->getID(), CATEG_USED);
    // Takes whatever is still left, for instance a placeholder without a child section, so that no
    // item drops out of both lists.
    while (!pool.empty())
        take(pool.begin()->first.first, pool.begin()->first.second, CATEG_USED);

    bool changed[2] = {false, false};
    for (SectionCategory categ : {CATEG_USED, CATEG_NOT_USED}) {
        const std::vector<Wanted>& order = wanted[categ == CATEG_USED ? 0 : 1];
        Section::Contents& contents = section.listOf(categ);
        // Compares the item pointers position by position. A list that already matches is neither
        // rebuilt nor announced.
        const bool same = std::equal(contents.begin(), contents.end(), order.begin(), order.end(),
                                     [](SectionContentItem* a, const Wanted& b) { return a == b.item; });
        if (same)
            continue;
        changed[categ == CATEG_USED ? 0 : 1] = true;
        // Only pointers are dropped here; the items are still held in `wanted`. An item that
        // changes its category makes both lists differ, so it leaves the old list and enters the
        // new one in the same run.
        contents.clear();
        for (const Wanted& w : order) {
            contents.push_back(w.item);
            // The image table keeps each placement's category too; the file's
            // orders are the only record of it.
            auto* instance = dynamic_cast<ImageInstance*>(w.item);
            // Reached for the list an item moves into, and just for items that come from the other
            // category, so each such placement is moved in the table once.
            if (instance != nullptr && w.from != categ)
                theImagesTable.moveImageInstance(instance->getImageID(), instance->imageInstanceID,
                                                 sectionID, w.from, sectionID, categ);
        }
    }
    section.forgetPlaces();
    // Without a notifier the lists are still aligned, but nobody is told.
    if (sectionChangesNotifier == nullptr)
        return;
    for (SectionCategory categ : {CATEG_USED, CATEG_NOT_USED}) {
        if (!changed[categ == CATEG_USED ? 0 : 1])
            continue;
        const std::vector<Wanted>& order = wanted[categ == CATEG_USED ? 0 : 1];
        // Each item of a changed list is reported with its new successor, INVALID_ID for the last.
        // For the order a, b, c these are a before b, b before c, and c at the end. An item from
        // the other category is reported as removed there and then as inserted here.
        for (size_t n = 0; n < order.size(); ++n) {
            const int32_t id = order[n].item->getContentItemID();
            const int32_t successor = n + 1 < order.size() ? order[n + 1].item->getContentItemID() : INVALID_ID;
            if (order[n].from != categ) {
                notifySectionItemChanged(sectionID, order[n].from, ITEM_REMOVED, id, INVALID_ID);
                notifySectionItemChanged(sectionID, categ, ITEM_INSERTED, id, successor);
            } else {
                notifySectionItemChanged(sectionID, categ, ITEM_MOVED, id, successor);
            }
        }
    }
}

void DataManager::layoutChanged(int32_t sectionID, SectionCategory categ)
{
    Lock lock(*this);
    // With a writer the change is only noted and the order is stored later; without one it is
    // stored at once.
    if (sectionLayoutsWriter != nullptr) {
        sectionLayoutsWriter->markChanged(sectionID, categ);
        return;
    }
    writeSectionLayout(sectionID, categ);
}

void DataManager::notifySectionItemChanged(int32_t sectionID, SectionCategory categ,
                                           SectionItemChange kind, int32_t contentItemID,
                                           int32_t successorItemID)
{
    Lock lock(*this);
    // A notifier must be set before changes are reported. requireChangeScope makes the same check,
    // so that an operation can fail before it has altered anything.
    SL_ASSERT(sectionChangesNotifier != NULL);
    sectionChangesNotifier->addChange(sectionID, categ, kind, contentItemID, successorItemID);
}

void DataManager::requireChangeScope() const
{
    SL_ASSERT(sectionChangesNotifier != NULL);
}

// -- sibling chains ---------------------------------------------------------

void DataManager::linkSubsection(int32_t childID, int32_t parentID, int32_t successorID)
{
    Lock lock(*this);
    {
        Utils::DB::Command command(*connection);
        command.create(
            L"INSERT INTO Sections2Sections (section_id, sub_section_id, next_section) VALUES (?, ?, ?)");
        command.addIntParameter(parentID);
        command.addIntParameter(childID);
        if (successorID != INVALID_ID)
            command.addIntParameter(successorID);
        else
            command.addNullParameter();
        SL_ASSERT(command.execute() == 1);
    }
    Utils::DB::Command command(*connection);
    if (successorID != INVALID_ID) {
        // The new row names the same successor as the former predecessor does. The condition on
        // sub_section_id excludes it; otherwise the child would become its own successor.
        command.create(L"UPDATE Sections2Sections SET next_section=? WHERE section_id=? AND "
                       L"sub_section_id<>? AND next_section=?");
        command.addIntParameter(childID);
        command.addIntParameter(parentID);
        command.addIntParameter(childID);
        command.addIntParameter(successorID);
    } else {
        // The end of the chain needs its own statement, because in SQL a comparison with = never
        // matches NULL.
        command.create(L"UPDATE Sections2Sections SET next_section=? WHERE section_id=? AND "
                       L"sub_section_id<>? AND next_section IS NULL");
        command.addIntParameter(childID);
        command.addIntParameter(parentID);
        command.addIntParameter(childID);
    }
    const int32_t numRecordsAffected = command.execute();
    // No row is changed when the child has become the first of its chain, since then nobody
    // precedes it. More than one would mean that two siblings shared a successor.
    SL_ASSERT(numRecordsAffected == 0 || numRecordsAffected == 1);
}

// Takes a child out of the chain by pointing its predecessor at its successor: 5, 7, 9 without 7
// becomes 5 with next 9. The successor has to be read before the child's row is deleted.
void DataManager::unlinkSubsection(int32_t childID, int32_t parentID)
{
    Lock lock(*this);
    int32_t nextSection = INVALID_ID;
    {
        Utils::DB::Command command(*connection);
        command.create(
            L"SELECT next_section FROM Sections2Sections WHERE section_id=? AND sub_section_id=?");
        command.addIntParameter(parentID);
        command.addIntParameter(childID);
        Utils::DB::Recordset recSet;
        recSet.open(command);
        SL_ASSERT(!recSet.isEOF());
        nextSection = optionalID(recSet, "next_section");
        recSet.moveNext();
        // The link of a child to its parent must exist exactly once.
        SL_ASSERT(recSet.isEOF());
    }
    {
        Utils::DB::Command command(*connection);
        // The two statements differ in their number of parameters: the one with the literal NULL
        // takes only the parent and the child, so the first binding belongs to the other branch
        // alone.
        if (nextSection != INVALID_ID) {
            command.create(
                L"UPDATE Sections2Sections SET next_section=? WHERE section_id=? AND next_section=?");
            command.addIntParameter(nextSection);
        } else {
            command.create(
                L"UPDATE Sections2Sections SET next_section=NULL WHERE section_id=? AND next_section=?");
        }
        command.addIntParameter(parentID);
        command.addIntParameter(childID);
        const int32_t numRecordsAffected = command.execute();
        SL_ASSERT(numRecordsAffected == 0 || numRecordsAffected == 1);
    }
    Utils::DB::Command command(*connection);
    command.create(L"DELETE FROM Sections2Sections WHERE section_id=? AND sub_section_id=?");
    command.addIntParameter(parentID);
    command.addIntParameter(childID);
    const int32_t numRecordsAffected = command.execute();
    SL_ASSERT(numRecordsAffected == 1);
}

// -- lookups ----------------------------------------------------------------

Section* DataManager::getSectionUnlocked(int32_t sectionID)
{
    auto i = allSections.find(sectionID);
    SL_ASSERT(i != allSections.end());
    return i->second;
}

// The lock covers the lookup only. The section still belongs to the manager, and the pointer is
// good until the section is deleted, for instance by freeSections.
Section* DataManager::getSection(int32_t sectionID)
{
    Lock lock(*this);
    return getSectionUnlocked(sectionID);
}

Section* DataManager::findSection(int32_t sectionID)
{
    Lock lock(*this);
    auto i = allSections.find(sectionID);
    return i != allSections.end() ? i->second : nullptr;
}

// Needs a loaded tree: before loadSections and after freeSections the root id is INVALID_ID, and
// the lookup asserts.
Section* DataManager::getRootSection()
{
    return getSection(rootSectionID);
}

bool DataManager::sectionExists(int32_t sectionID)
{
    Lock lock(*this);
    return allSections.find(sectionID) != allSections.end();
}

// A section counts as part of its own tree, and in that case its existence is not checked. The
// recursion takes the manager's lock again at each level, so that lock must allow the same thread
// to enter repeatedly.
bool DataManager::isSectionInTree(int32_t topSectionID, int32_t sectionID)
{
    Lock lock(*this);
    if (topSectionID == sectionID)
        return true;
    Section* top = getSectionUnlocked(topSectionID);
    SectionLocker locker(*top);
    for (Section* child : top->subSections) {
        if (isSectionInTree(child->getID(), sectionID))
            return true;
    }
    return false;
}

// Appends the section and everything below it, parents before children; `ids` is not cleared
// first. For 1 with the children 2 and 3, and 4 below 2, it adds 1, 2, 4, 3.
void DataManager::getSectionTree(int32_t sectionID, std::vector<int32_t>& ids)
{
    Lock lock(*this);
    ids.push_back(sectionID);
    Section* section = getSectionUnlocked(sectionID);
    SectionLocker locker(*section);
    for (Section* child : section->subSections)
        getSectionTree(child->getID(), ids);
}

int32_t DataManager::getNextSubsectionID(Section& parent, int32_t contentItemID)
{
    const int32_t startingItemID = contentItemID;
    SL_ASSERT(startingItemID != POSITION_UNSPECIFIED);
    parent.getContents(CATEG_USED);
    SectionLocker locker(parent);
    const Section::Contents& contents = parent.usedContents;
    auto i = std::find_if(contents.begin(), contents.end(), [&](SectionContentItem* item) {
        return item->getContentItemID() == startingItemID;
    });
    // The search includes the starting item, so a subsection given as the start is returned
    // itself. An unknown id leaves the iterator at the end and gives INVALID_ID, just as when no
    // subsection follows.
    for (; i != contents.end(); ++i) {
        if ((*i)->getItemType() == SectionContentItem::SUBSECTION)
            return (*i)->getNativeID();
    }
    return INVALID_ID;
}

// Goes by the order of subSections, not by the page's items as getNextSubsectionID does. The child
// must belong to the parent; the last child gives INVALID_ID.
int32_t DataManager::getNextSiblingID(Section& parent, int32_t childID)
{
    SectionLocker locker(parent);
    const std::vector<Section*>& subsections = parent.subSections;
    auto j = std::find_if(subsections.begin(), subsections.end(),
                          [&](Section* child) { return child->getID() == childID; });
    SL_ASSERT(j != subsections.end());
    ++j;
    return j == subsections.end() ? INVALID_ID : (*j)->getID();
}

} // namespace Data
