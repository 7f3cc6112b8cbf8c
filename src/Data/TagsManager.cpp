/*
 * Keeps the tag tree in memory in step with the Tags table. Changes take the data manager's lock
 * and write the database first; the tree, its numbering and the observers follow only after the
 * commit. Tags are owned by their parent's list of children, while tagsMap holds plain pointers to
 * them for lookup by id. INVALID_ID stands for the root in memory and for a NULL parent in the
 * table. The load method must run on an empty manager before tags are looked up or changed.
 */
#include "Data/TagsManager.h"

#include "Data/DataManager.h"
#include "Data/IDSet.h"
#include "Data/ImageTagsTable.h"
#include "Data/SavedTag.h"
#include "Data/Transaction.h"
#include "Utils/DBCommand.h"
#include "Utils/DBRecordset.h"
#include "Utils/Logging.h"

#include <functional>

namespace Data {

TagsManager theTagsManager;

namespace {

using Utils::Synchronize::Lock;

bool isValidTagName(const tstring& name)
{
    return !name.empty() && name.size() <= size_t(DataManager::MAX_TAG_NAME);
}

} // namespace

TagsManager::TagsManager() = default;

Tag& TagsManager::getRootTag()
{
    return rootTag;
}

Tag* TagsManager::getTag(int32_t tagID)
{
    // Other methods call this while holding the same lock, so the lock has to be re-entrant.
    Lock lock(theDataManager);
    auto i = tagsMap.find(tagID);
    // An unknown id is an error of the caller. INVALID_ID is a valid argument once load has run
    // and gives the root, which lets callers fetch the parent of a top-level tag without a special
    // case.
    SL_ASSERT(i != tagsMap.end());
    return i->second;
}

bool TagsManager::tagExists(int32_t tagID)
{
    Lock lock(theDataManager);
    return tagsMap.count(tagID) != 0;
}

int32_t TagsManager::getNextSiblingID(int32_t tagID)
{
    Lock lock(theDataManager);
    Tag* tag = getTag(tagID);
    Tag* parent = getTag(tag->parentID);
    size_t position = childPosition(*parent, tagID);
    // The last child has no next sibling. INVALID_ID is also what childPosition reads as the end,
    // so the result can be passed on as a beforeID.
    if (position + 1 >= parent->children.size())
        return INVALID_ID;
    return parent->children[position + 1]->id;
}

void TagsManager::getTagNamesText(const IDSet& tagIDs, tstring& out)
{
    Lock lock(theDataManager);
    std::vector<Tag*> tags;
    for (int32_t id : tagIDs)
        tags.push_back(getTag(id));
    // The index follows the tree from top to bottom, so the names appear in the order of the tree
    // and not in that of the ids. The text is appended to what out already holds.
    std::sort(tags.begin(), tags.end(), [](Tag* a, Tag* b) { return a->index < b->index; });
    for (size_t i = 0; i < tags.size(); ++i) {
        if (i > 0)
            out += L", ";
        out += tags[i]->name;
    }
}

void TagsManager::getTagImages(int32_t tagID, IDSet& imageIDs)
{
    Lock lock(theDataManager);
    theImageTagsTable.getImagesOfTag(tagID, imageIDs);
}

void TagsManager::assignTag(int32_t tagID, const IDSet& imageIDs)
{
    Lock lock(theDataManager);
    theImageTagsTable.assignTag(tagID, imageIDs);
}

void TagsManager::unassignTag(int32_t tagID, const IDSet& imageIDs)
{
    Lock lock(theDataManager);
    theImageTagsTable.unassignTag(tagID, imageIDs);
}

// The place of a child among its parent's children; 0 stands for the end.
size_t TagsManager::childPosition(const Tag& parent, int32_t childID) const
{
    // The number of children is a valid place to insert at, one past the last child.
    if (childID == INVALID_ID)
        return parent.children.size();
    const Tag* parentTag = &parent;
    auto i = std::find_if(parentTag->children.begin(), parentTag->children.end(),
                          [childID](const auto& child) { return child->id == childID; });
    // An id that belongs to another parent fails here, so a beforeID must name a direct child of
    // the parent given with it.
    SL_ASSERT(i != parentTag->children.end());
    return size_t(i - parentTag->children.begin());
}

// Opens a gap at `fromOrder` among the children of a parent (the siblings
// from that order on move one place down), or closes the gap left above
// `fromOrder` (the siblings after it move one place up).
void TagsManager::shiftOrders(int32_t parentID, int32_t fromOrder, bool open)
{
    // With orders 1, 2, 3, opening at 2 gives 1, 3, 4 and leaves 2 free. Closing at 2 turns 1, 3
    // into 1, 2. The row at fromOrder itself is moved by opening but not by closing.
    const tstring change = open ? L"[order]=[order]+1" : L"[order]=[order]-1";
    const tstring compare = open ? L"[order] >= ?" : L"[order] > ?";
    Utils::DB::Command command(DataManager::openConnection());
    // In SQL a comparison with NULL by "=" is never true, so top-level tags need IS NULL and one
    // parameter less.
    if (parentID == INVALID_ID) {
        command.create(L"UPDATE Tags SET " + change + L" WHERE (parent_tag_id IS NULL) AND (" +
                       compare + L")");
    } else {
        command.create(L"UPDATE Tags SET " + change + L" WHERE (parent_tag_id=?) AND (" +
                       compare + L")");
        command.addIntParameter(parentID);
    }
    // Parameters fill the question marks in the order they are added, so the order value must come
    // after the parent's id.
    command.addIntParameter(fromOrder);
    command.execute();
}

int32_t TagsManager::writeTag(const tstring& name, int32_t parentID, int32_t beforeID,
                              int32_t tagID)
{
    Lock lock(theDataManager);
    // The tree is changed directly after the commit below and not through afterCommit. Inside an
    // enclosing transaction a later rollback would leave a tag in memory that the table doesn't
    // have.
    DataManager::requireOutermostTransaction();
    SL_ASSERT(isValidTagName(name));
    Tag* parent = getTag(parentID);
    const size_t position = childPosition(*parent, beforeID);
    // A new tag gets a fresh id. A restored tag brings its former one, which must not be in use.
    if (tagID == INVALID_ID)
        tagID = theDataManager.allocateTagID();
    SL_ASSERT(tagsMap.find(tagID) == tagsMap.end());
    // Places in memory count from 0, orders in the table from 1.
    const int32_t order = int32_t(position) + 1;

    {
        Transaction transaction(DataManager::getConnection());
        // Makes room before the insert, so that the new row doesn't share its order with the
        // sibling it goes in front of.
        shiftOrders(parentID, order, true);
        Utils::DB::Command insert(DataManager::openConnection());
        insert.create(L"INSERT INTO Tags (tag_id, parent_tag_id, [order], name) VALUES (?, ?, ?, ?)");
        insert.addIntParameter(tagID);
        if (parentID == INVALID_ID)
            insert.addNullParameter();
        else
            insert.addIntParameter(parentID);
        insert.addIntParameter(order);
        insert.addStringParameter(name);
        insert.execute();
        // Up to here only the database was touched, so an exception before the commit leaves the
        // tree as it was.
        transaction.commit();
    }

    auto tag = std::make_unique<Tag>(tagID, parentID, name);
    // The pointer is taken before the next line moves the ownership into the parent's list and
    // leaves tag empty.
    tagsMap[tagID] = tag.get();
    parent->children.insert(parent->children.begin() + std::ptrdiff_t(position), std::move(tag));
    // A new tag shifts the index of every tag after it. Observers are told afterwards and so find
    // correct numbers.
    renumber();
    notifyObservers([&](TagsObserver* o) { o->onTagCreated(tagID, beforeID); });
    return tagID;
}

void TagsManager::renameTag(int32_t tagID, const tstring& name)
{
    Lock lock(theDataManager);
    SL_ASSERT(isValidTagName(name));
    SL_ASSERT(tagID != INVALID_ID);
    // The result isn't needed; the call asserts that the tag exists before anything is written.
    getTag(tagID);

    Utils::DB::Command command(DataManager::openConnection());
    command.create(L"UPDATE Tags SET name=? WHERE tag_id=?");
    command.addStringParameter(name);
    command.addIntParameter(tagID);
    const int32_t numRecordsAffected = command.execute();
    SL_ASSERT(numRecordsAffected == 1);

    // The name in memory changes only once the new one is committed. The callback keeps its own
    // copy of the name and finds the tag again by its id, as it can outlive this call.
    DataManager::afterCommit([this, tagID, name] {
        Lock lock(theDataManager);
        getTag(tagID)->name = name;
        notifyObservers([&](TagsObserver* o) { o->onTagChanged(tagID); });
    });
}

void TagsManager::moveTag(int32_t tagID, int32_t newParentID, int32_t beforeID)
{
    Lock lock(theDataManager);
    SL_ASSERT(tagID != INVALID_ID);
    Tag* tag = getTag(tagID);
    Tag* newParent = getTag(newParentID);
    // subtreeContains counts the tag itself too. Hanging a tag below itself would cut its whole
    // subtree off from the root.
    SL_ASSERT_MSG(!tag->subtreeContains(newParentID), L"A tag can't be moved into its own subtree.");
    SL_ASSERT(beforeID != tagID);

    const int32_t oldParentID = tag->parentID;
    Tag* oldParent = getTag(oldParentID);
    const size_t oldPosition = childPosition(*oldParent, tagID);
    // The new place counts the new parent's children without the tag.
    size_t newPosition = childPosition(*newParent, beforeID);
    // Taking the tag out moves its later siblings one place down. In A, B, C, D, moving A in front
    // of D finds D at place 3, but without A the right place is 2 and the new order 3.
    if (newParent == oldParent && newPosition > oldPosition)
        --newPosition;
    const int32_t newOrder = int32_t(newPosition) + 1;

    {
        Transaction transaction(DataManager::getConnection());
        // For the same example the orders 1, 2, 3, 4 become A1, B1, C2, D3, since closing leaves
        // the moved row alone. Opening at 3 then gives D4, and the update below sets A to 3. The
        // row's own order may be shifted in between, which doesn't matter because it is
        // overwritten.
        shiftOrders(oldParentID, int32_t(oldPosition) + 1, false);
        shiftOrders(newParentID, newOrder, true);
        Utils::DB::Command command(DataManager::openConnection());
        if (newParentID == INVALID_ID) {
            command.create(L"UPDATE Tags SET parent_tag_id=NULL, [order]=? WHERE tag_id=?");
        } else {
            command.create(L"UPDATE Tags SET parent_tag_id=?, [order]=? WHERE tag_id=?");
            command.addIntParameter(newParentID);
        }
        command.addIntParameter(newOrder);
        command.addIntParameter(tagID);
        const int32_t numRecordsAffected = command.execute();
        SL_ASSERT(numRecordsAffected == 1);
        // Registered before the commit, so the tree changes only if the transaction succeeds. Ids
        // and places are captured by value and the parents looked up again, since the callback may
        // run after this method has returned.
        DataManager::afterCommit([=, this] {
            Lock lock(theDataManager);
            Tag* oldParent = getTag(oldParentID);
            Tag* newParent = getTag(newParentID);
            // The tag is taken out of its slot before the slot is erased; otherwise erasing would
            // destroy the tag with its subtree. The object keeps its address, so tagsMap stays
            // correct.
            std::unique_ptr<Tag> owned = std::move(oldParent->children[oldPosition]);
            oldParent->children.erase(oldParent->children.begin() + std::ptrdiff_t(oldPosition));
            owned->parentID = newParentID;
            // Has to follow the erase, because newPosition counts the children without the tag.
            newParent->children.insert(newParent->children.begin() + std::ptrdiff_t(newPosition),
                                       std::move(owned));
            renumber();
            notifyObservers(
                [&](TagsObserver* o) { o->onTagMoved(tagID, oldParentID, newParentID, beforeID); });
        });
        transaction.commit();
    }
}

int32_t TagsManager::copyTag(int32_t tagID, int32_t newParentID, int32_t beforeID)
{
    Lock lock(theDataManager);
    DataManager::requireOutermostTransaction();
    SL_ASSERT(tagID != INVALID_ID);
    Tag* source = getTag(tagID);
    // Asserts that the new parent exists.
    getTag(newParentID);
    // Below its own source the copy would become part of the subtree that is being copied.
    SL_ASSERT_MSG(!source->subtreeContains(newParentID),
                  L"A tag can't be copied into its own subtree.");
    // Names and structure are copied, not the assignments to images. Each copy is committed by its
    // own writeTag call, a parent before its children, which need its id.
    const int32_t copyID = writeTag(source->name, newParentID, beforeID, INVALID_ID);
    copyChildren(*source, copyID);
    return copyID;
}

void TagsManager::copyChildren(const Tag& source, int32_t copyID)
{
    // The loop runs over a list of its own, since writeTag inserts into the tree while the copying
    // goes on.
    std::vector<const Tag*> children;
    for (const auto& child : source.children)
        children.push_back(child.get());
    for (const Tag* child : children) {
        // Each copy is added at the end, so the children keep the order of the source.
        const int32_t childCopyID = writeTag(child->name, copyID, INVALID_ID, INVALID_ID);
        copyChildren(*child, childCopyID);
    }
}

// Children before their parent, first child first, the tag itself last.
void TagsManager::collectForDeletion(Tag& tag, std::vector<Tag*>& doomed)
{
    for (auto& child : tag.children)
        collectForDeletion(*child, doomed);
    doomed.push_back(&tag);
}

void TagsManager::deleteTag(int32_t tagID)
{
    Lock lock(theDataManager);
    SL_ASSERT(tagID != INVALID_ID);
    Tag* tag = getTag(tagID);
    Tag* parent = getTag(tag->parentID);
    const size_t position = childPosition(*parent, tagID);
    std::vector<Tag*> doomed;
    // Gathered before anything is deleted. The pointers stay valid until the callback below erases
    // the subtree.
    collectForDeletion(*tag, doomed);

    {
        Transaction transaction(DataManager::getConnection());
        for (Tag* victim : doomed) {
            IDSet images;
            theImageTagsTable.getImagesOfTag(victim->id, images);
            if (!images.empty())
                theImageTagsTable.unassignTag(victim->id, images);

            Utils::DB::Command command(DataManager::openConnection());
            // Removes whatever rows of this tag are still in the table after the unassigning.
            command.create(L"DELETE FROM ImageTags WHERE tag_id=?");
            command.addIntParameter(victim->id);
            command.execute();
            command.create(L"DELETE FROM Tags WHERE tag_id=?");
            command.addIntParameter(victim->id);
            const int32_t numRecordsAffected = command.execute();
            SL_ASSERT(numRecordsAffected == 1);
        }
        // One gap is closed, that of the top tag. The siblings of its descendants are deleted with
        // them, so no other orders need to change.
        shiftOrders(parent->id, int32_t(position) + 1, false);
        // Ids are kept because the tags themselves no longer exist when the observers are told.
        std::vector<int32_t> doomedIDs;
        for (Tag* victim : doomed)
            doomedIDs.push_back(victim->id);
        // The map entries go first, as erasing the one child frees the whole subtree and would
        // leave them dangling. Observers are told last, children before their parent, and getTag
        // would fail for the ids they receive.
        DataManager::afterCommit([this, doomedIDs, parentID = parent->id, position] {
            Lock lock(theDataManager);
            for (int32_t id : doomedIDs)
                tagsMap.erase(id);
            Tag* parent = getTag(parentID);
            parent->children.erase(parent->children.begin() + std::ptrdiff_t(position));
            renumber();
            for (int32_t id : doomedIDs)
                notifyObservers([&](TagsObserver* o) { o->onTagDeleted(id); });
        });
        transaction.commit();
    }
}

void TagsManager::saveTagTree(SavedTag& saved, const Tag& tag)
{
    Lock lock(theDataManager);
    const int32_t id = saved.id;
    // The target must be fresh; one that already holds a tag is refused.
    SL_ASSERT(id == INVALID_ID);
    saved.id = tag.id;
    saved.parentID = tag.parentID;
    saved.name = tag.name;
    // For the last child this is INVALID_ID, which restoreTagTree passes on as "at the end".
    saved.nextSiblingID = getNextSiblingID(tag.id);
    getTagImages(tag.id, saved.imageIDs);
    for (const auto& child : tag.children) {
        auto savedChild = std::make_unique<SavedTag>();
        saveTagTree(*savedChild, *child);
        saved.children.push_back(std::move(savedChild));
    }
}

void TagsManager::restoreTagTree(const SavedTag& saved)
{
    Lock lock(theDataManager);
    // The tag comes back under its former id, so it must have been deleted before. It has to exist
    // before images are assigned to it and before its children are written below it. For saved
    // children A, B, C the loop below adds C at the end, then B in front of C, then A in front of
    // B.
    writeTag(saved.name, saved.parentID, saved.nextSiblingID, saved.id);
    if (!saved.imageIDs.empty())
        assignTag(saved.id, saved.imageIDs);
    // From the last child to the first, so that each child's saved next
    // sibling exists again when the child is placed in front of it.
    for (auto i = saved.children.rbegin(); i != saved.children.rend(); ++i)
        restoreTagTree(**i);
}

void TagsManager::collectSavedTreeImages(const SavedTag& saved, IDSet& imageIDs)
{
    Lock lock(theDataManager);
    // Asks for the images that carry the tag now and doesn't use the imageIDs stored in the saved
    // tree.
    getTagImages(saved.id, imageIDs);
    for (const auto& child : saved.children)
        collectSavedTreeImages(*child, imageIDs);
}

void TagsManager::load()
{
    Lock lock(theDataManager);
    SL_ASSERT(rootTag.children.empty() && tagsMap.empty());
    // Loading tells no observers, so they must register after it.
    SL_ASSERT(observers.empty());
    auto category = Logging::getCategory("TagsManager::load");

    TagRows allTagsData;
    Utils::DB::Recordset recSet;
    recSet.open(DataManager::openConnection(), L"SELECT tag_id, parent_tag_id, [order], name FROM Tags");
    for (; !recSet.isEOF(); recSet.moveNext()) {
        try {
            // Rows are grouped by parent, so a child may be read before its parent. A NULL parent
            // leads to the group of the root.
            const int32_t parentID = recSet.isNull(1) ? INVALID_ID : recSet.getInt(1);
            // The fields of TagRow are id, name and order, hence the columns 0, 3, 2.
            TagRow row{recSet.getInt(0), recSet.getString(3), recSet.getInt(2)};
            SL_ASSERT(row.id != INVALID_ID);
            allTagsData[parentID].push_back(std::move(row));
        } catch (const Utils::Exceptions::SLException& e) {
            Logging::logException(category, e, L"Skipping a damaged row of the Tags table");
        }
    }
    recSet.close();

    rootTag.id = INVALID_ID;
    rootTag.parentID = INVALID_ID;
    // Registering the root under INVALID_ID is what makes getTag work for the parent of a
    // top-level tag.
    tagsMap[INVALID_ID] = &rootTag;
    buildChildren(rootTag, allTagsData);

    // buildChildren removes each group it reaches. A group that remains has a parent that is
    // missing or part of a cycle: a row with parent 9 stays here if no tag 9 exists. Such rows are
    // logged and stay in the table.
    if (!allTagsData.empty()) {
        tstring ids;
        for (const auto& [parentID, rows] : allTagsData) {
            for (const TagRow& row : rows)
                ids += Utils::formatted(L" %d", row.id);
        }
        Logging::error(category,
                       L"The Tags table contains island(s): tags%s hang from no top-level tag "
                       L"and are left out",
                       ids);
    }
    renumber();
}

void TagsManager::buildChildren(Tag& parent, TagRows& rows)
{
    auto j = rows.find(parent.id);
    if (j == rows.end())
        return;
    // The group is taken out of the map before the recursion, which erases further groups from the
    // same map.
    std::vector<TagRow> children = std::move(j->second);
    rows.erase(j);
    // Rows with equal orders keep the sequence in which they were read.
    std::stable_sort(children.begin(), children.end(),
                     [](const TagRow& a, const TagRow& b) { return a.order < b.order; });
    for (TagRow& row : children) {
        auto tag = std::make_unique<Tag>(row.id, parent.id, row.name);
        // Kept for the map and the recursion, because tag is empty after the move.
        Tag* child = tag.get();
        parent.children.push_back(std::move(tag));
        tagsMap[child->id] = child;
        buildChildren(*child, rows);
    }
}

void TagsManager::renumber()
{
    int32_t next = 0;
    // A lambda can't name itself, so the recursion goes through a std::function. With a root whose
    // child A has a child B, followed by C, the numbers are 0, 1, 2 and 3. It has to run after
    // each change to the tree's structure, as getTagNamesText sorts by these numbers.
    std::function<void(Tag&)> walk = [&](Tag& tag) {
        tag.index = next++;
        for (auto& child : tag.children)
            walk(*child);
    };
    walk(rootTag);
}

void TagsManager::clear()
{
    Lock lock(theDataManager);
    // The pointers go before the tags they point to. The root's entry is dropped as well, so
    // getTag fails even for INVALID_ID until load runs again.
    tagsMap.clear();
    rootTag.children.clear();
}

void TagsManager::addObserver(TagsObserver* observer)
{
    Lock lock(theDataManager);
    auto i = std::find(observers.begin(), observers.end(), observer);
    // A second registration would have the observer called twice. The pointer isn't owned, so an
    // observer must unregister before it is destroyed.
    SL_ASSERT(i == observers.end());
    observers.push_back(observer);
}

void TagsManager::removeObserver(TagsObserver* observer)
{
    Lock lock(theDataManager);
    auto i = std::find(observers.begin(), observers.end(), observer);
    SL_ASSERT(i != observers.end());
    observers.erase(i);
}

// Tells every observer in order of registration. One that unregisters during
// the delivery is not called afterwards; an exception from one is logged and
// the others are still told.
template <typename F>
void TagsManager::notifyObservers(F&& call)
{
    // Observers may register or unregister while they are called, which would invalidate iterators
    // into the live list. One that is added during the delivery isn't told of this change.
    const std::vector<TagsObserver*> snapshot = observers;
    for (TagsObserver* observer : snapshot) {
        // Looks in the live list, so the pointer of an observer that has unregistered, and may be
        // gone, is compared but never called.
        if (std::find(observers.begin(), observers.end(), observer) == observers.end())
            continue;
        try {
            call(observer);
        } catch (const Utils::Exceptions::SLException& e) {
            Logging::logException(Logging::getCategory("TagsManager::notifyObservers"), e,
                                  L"A tags observer failed");
        }
    }
}

} // namespace Data
