// Operations of theDataManager on whole sections: naming, notes, title
// images, creation, deletion, moves and copies, and the lookups of images
// in the tree. Each writes the database first, inside its transaction, and
// changes the tree in memory only once that is committed.
#include "Data/DataManager.h"

#include "Data/ChangesLog.h"
#include "Data/ImageInstance.h"
#include "Data/ImagesTable.h"
#include "Data/Section.h"
#include "Data/SectionChangesNotifier.h"
#include "Data/Sorter.h"
#include "Data/SubsectionPlaceholder.h"
#include "Data/Transaction.h"
#include "Utils/DBCommand.h"
#include "Utils/DBRecordset.h"

#include <memory>

namespace Data {

using Utils::Synchronize::Lock;

namespace {
}

// Only the database row changes here. The name in memory and the observers' notice wait in the
// function handed to afterCommit, so a change that is rolled back never shows in the tree.
void DataManager::setSectionName(int32_t sectionID, const tstring& name)
{
    Lock lock(*this);
    SL_ASSERT(name.find_first_of(L"\r\n") == tstring::npos);
    // The Sections table has its own check for 1 to 255 characters, so a limit raised here must be
    // raised in the schema too.
    SL_ASSERT(name.length() > 0 && name.length() <= MAX_SECTION_NAME);
    getSectionUnlocked(sectionID); // it must exist
    Utils::DB::Command command(*connection);
    command.create(L"UPDATE Sections SET name=? WHERE section_id=?");
    command.addStringParameter(name);
    command.addIntParameter(sectionID);
    const int32_t numRecordsAffected = command.execute();
    SL_ASSERT(numRecordsAffected == 1);
    // The function may run after this call has returned, so it captures copies of the id and name
    // and looks the section up again instead of keeping a pointer to it.
    afterCommit([this, sectionID, name] {
        Lock lock(*this);
        Section* section = getSectionUnlocked(sectionID);
        section->setName(name);
        notifyObservers([&](DataManagerObserver* observer) { observer->onSectionChanged(*section); });
    });
}

void DataManager::setSectionNote(int32_t sectionID, const tstring& note)
{
    Lock lock(*this);
    // Only carriage returns are refused. Unlike a name, a note may run over several lines,
    // separated by line feeds alone.
    SL_ASSERT(note.find(L'\r') == tstring::npos);
    SL_ASSERT(note.length() <= MAX_SECTION_NOTE);
    getSectionUnlocked(sectionID); // it must exist
    Utils::DB::Command command(*connection);
    // An empty note is stored as NULL. That statement has a single marker, so the section id added
    // below is its first parameter, while in the other statement it is the second; the note must
    // therefore be added before it.
    if (note.empty()) {
        command.create(L"UPDATE Sections SET [note]=NULL WHERE section_id=?");
    } else {
        command.create(L"UPDATE Sections SET [note]=? WHERE section_id=?");
        command.addStringParameter(note);
    }
    command.addIntParameter(sectionID);
    const int32_t numRecordsAffected = command.execute();
    SL_ASSERT(numRecordsAffected == 1);
    afterCommit([this, sectionID, note] {
        Lock lock(*this);
        Section* section = getSectionUnlocked(sectionID);
        section->setNote(note);
        notifyObservers([&](DataManagerObserver* observer) { observer->onSectionChanged(*section); });
    });
}

// Writes the placement row and nothing else: the caller supplies the transaction and afterwards
// brings theImagesTable and the section up to date. The row does not say whether it is a title;
// only Sections.title_image_id tells that.
void DataManager::addImageInstanceRow(int32_t imageInstanceID, int32_t sectionID, int32_t imageID)
{
    Utils::DB::Command command(*connection);
    command.create(
        L"INSERT INTO ImageInstances (image_instance_id, section_id, image_id) VALUES (?, ?, ?)");
    command.addIntParameter(imageInstanceID);
    command.addIntParameter(sectionID);
    command.addIntParameter(imageID);
    SL_ASSERT(command.execute() == 1);
}

// Returns the id of the title's placement, or INVALID_ID when imageID is INVALID_ID, which just
// removes the title. A caller can impose the placement id through imageInstanceID; with INVALID_ID
// a new one is allocated. If the image is already the title, its present id is returned, the
// imposed id is ignored and no observer is called.
int32_t DataManager::setSectionTitleImage(int32_t sectionID, int32_t imageID, bool notify,
                                          int32_t imageInstanceID)
{
    Lock lock(*this);
    // Memory is changed directly after the commit below, not through afterCommit as in
    // setSectionName. Inside an outer transaction that later rolled back, the tree would keep a
    // title the database does not have.
    requireOutermostTransaction();
    Section* section = getSectionUnlocked(sectionID);
    if (section->hasTitleImage()) {
        if (section->getTitleImage().getImageID() == imageID)
            return section->getTitleImage().imageInstanceID;
        // The section holds its title apart from its content items, so there is no item id to
        // pass.
        deleteImageInstance(sectionID, CATEG_USED, INVALID_ID);
    }
    int32_t result = INVALID_ID;
    if (imageID != INVALID_ID) {
        Image image;
        const bool ok = getImage(imageID, image);
        SL_ASSERT(ok);
        Transaction transaction(connection);
        result = imageInstanceID != INVALID_ID ? imageInstanceID : allocateImageInstanceID();
        // The placement row has to come before the UPDATE, because title_image_id is a foreign key
        // to ImageInstances.
        addImageInstanceRow(result, sectionID, imageID);
        Utils::DB::Command command(*connection);
        command.create(L"UPDATE Sections SET title_image_id=? WHERE section_id=?");
        command.addIntParameter(result);
        command.addIntParameter(sectionID);
        const int32_t numRecordsAffected = command.execute();
        SL_ASSERT(numRecordsAffected == 1);
        transaction.commit();

        // Memory keeps the title in two places that must agree: theImagesTable lists it among the
        // image's placements as IS_TITLE, and the section holds the instance itself, under the
        // same id.
        theImagesTable.addImageInstance(imageID, sectionID, IS_TITLE, result, Image());
        ImageInstance title(result);
        title.shareImage(theImagesTable.shareRecord(image));
        section->setTitleImage(title);
    }
    if (notify)
        notifyObservers(
            [&](DataManagerObserver* observer) { observer->onSectionChanged(*section); });
    return result;
}

// Takes the first image among the used contents, in their order, and failing that the title of the
// first direct subsection that has one. With contents note, image 7, image 9 the title becomes 7.
// Deeper subsections are not searched, and if nothing is found the present title stays.
void DataManager::setDefaultTitleImage(int32_t sectionID, bool notify)
{
    Lock lock(*this);
    Section* section = getSectionUnlocked(sectionID);
    // Called for its effect, not its result: usedContents is read directly below and has to be
    // loaded by then.
    section->getContents(CATEG_USED);
    int32_t imageID = INVALID_ID;
    {
        // The section is locked just for the search. Only the image id leaves this block, so the
        // lock is released before setSectionTitleImage changes the same section.
        SectionLocker locker(*section);
        for (SectionContentItem* item : section->usedContents) {
            if (item->getItemType() != SectionContentItem::IMAGE_INSTANCE)
                continue;
            auto* imgInst = dynamic_cast<ImageInstance*>(item);
            SL_ASSERT(imgInst != NULL);
            imageID = imgInst->getImageID();
            break;
        }
        if (imageID == INVALID_ID) {
            for (Section* child : section->subSections) {
                if (child->hasTitleImage()) {
                    imageID = child->getTitleImage().getImageID();
                    break;
                }
            }
        }
    }
    if (imageID != INVALID_ID)
        setSectionTitleImage(sectionID, imageID, notify, INVALID_ID);
}

// A new section gets a place in two orders: the parent's layout, where it stands among images and
// notes, and the chain of subsections in Sections2Sections. successorItemID gives the place in the
// first, and the successor in the second is derived from it. sectionID and contentItemID let the
// caller impose ids; with INVALID_ID for sectionID a new one is allocated.
Section* DataManager::createSection(const tstring& name, int32_t parentID, int32_t successorItemID,
                                    int32_t sectionID, int32_t contentItemID)
{
    Lock lock(*this);
    requireOutermostTransaction();
    SL_ASSERT(name.find_first_of(L"\r\n") == tstring::npos);
    SL_ASSERT(name.length() > 0 && name.length() <= MAX_SECTION_NAME);
    Section* parent = getSectionUnlocked(parentID);
    parent->getContents(CATEG_USED);
    // The item to insert before may be an image or a note, which the chain of subsections does not
    // know, so it is translated into the subsection that comes next.
    const int32_t successorSectionID = getNextSubsectionID(*parent, successorItemID);
    // The checks stand before the transaction, so a refused call has written nothing.
    checkInsertion(*parent, CATEG_USED, successorItemID, contentItemID);
    if (sectionID != INVALID_ID)
        SL_ASSERT(allSections.find(sectionID) == allSections.end());

    Transaction transaction(connection);
    const int32_t newID = sectionID != INVALID_ID ? sectionID : allocateSectionID();
    {
        Utils::DB::Command command(*connection);
        command.create(L"INSERT INTO Sections (section_id, name) VALUES (?, ?)");
        command.addIntParameter(newID);
        command.addStringParameter(name);
        SL_ASSERT(command.execute() == 1);
    }
    // The Sections row must exist by now, as the link row refers to it by foreign key. Link and
    // layout are written in the same transaction so that the two orders cannot part.
    linkSubsection(newID, parentID, successorSectionID);
    // The item in memory does not exist yet, so the stored layout is given the section id and the
    // item type, not a content item id.
    storeLayoutAfterInsert(parentID, CATEG_USED, successorItemID, newID,
                           SectionContentItem::SUBSECTION);
    transaction.commit();

    // The unique_ptr frees the object if finding the successor or linking it into the parent
    // throws. Once linked, the object belongs to the tree, and deleteSection deletes it.
    auto section = std::make_unique<Section>(newID, name, tstring());
    // The row was just written with an id and a name only, so there are no further details to
    // read.
    section->detailsWereRead = true;
    Section* successor =
        successorSectionID != INVALID_ID ? getSectionUnlocked(successorSectionID) : nullptr;
    parent->addSubsection(section.get(), successor);
    Section* created = section.release();
    allSections[newID] = created;
    // The returned id names the placeholder among the parent's items and is not the section's id.
    // The item notice needs this one, onSectionCreated the section itself.
    const int32_t itemID = parent->insertItem(CATEG_USED, new SubsectionPlaceholder(newID),
                                              successorItemID, contentItemID);
    markLayoutChanged(parentID, CATEG_USED);

    // Observers are called only when the database, the tree and allSections all hold the section,
    // so one that looks it up by id finds it.
    SectionChangesNotifier notifier(this);
    notifySectionItemChanged(parentID, CATEG_USED, ITEM_INSERTED, itemID, successorItemID);
    notifyObservers([&](DataManagerObserver* observer) {
        observer->onSectionCreated(*created, parentID, successorSectionID);
    });
    notifier.close();
    return created;
}

// Deletes from the bottom up: if section 2 holds 3 and 3 holds 5, then 5 goes first, then 3, then
// 2. Each section is removed in a transaction of its own, so a failure on the way leaves the
// sections already deleted gone and those above them in place.
void DataManager::deleteSection(int32_t sectionID, int32_t parentID)
{
    Lock lock(*this);
    requireOutermostTransaction();
    requireChangeScope();
    // The ids are collected first because each recursive call deletes rows from the table being
    // read. The block also ends the recordset before the recursion starts.
    std::vector<int32_t> children;
    {
        Utils::DB::Command command(*connection);
        command.create(L"SELECT sub_section_id FROM Sections2Sections WHERE section_id=?");
        command.addIntParameter(sectionID);
        Utils::DB::Recordset recSet;
        recSet.open(command);
        for (; !recSet.isEOF(); recSet.moveNext())
            children.push_back(recSet.getInt(0));
    }
    // This has to come before the Transaction below is opened, since every nested call requires
    // that none is open around it.
    for (int32_t child : children)
        deleteSection(child, sectionID);

    Section* parent = getSectionUnlocked(parentID);
    Section* section = getSectionUnlocked(sectionID);
    parent->getContents(CATEG_USED);
    const int32_t itemID = parent->getSubsectionItem(CATEG_USED, sectionID);

    // Read before the rows are deleted: theImagesTable is updated after the commit and needs the
    // image id of each placement. The title's row is among them.
    std::vector<std::pair<int32_t, int32_t>> placements; // {image instance id, image id}
    {
        Utils::DB::Command command(*connection);
        command.create(L"SELECT image_instance_id,image_id FROM ImageInstances WHERE section_id=?");
        command.addIntParameter(sectionID);
        Utils::DB::Recordset recSet;
        recSet.open(command);
        for (; !recSet.isEOF(); recSet.moveNext())
            placements.emplace_back(recSet.getInt(0), recSet.getInt(1));
    }

    Transaction transaction(connection);
    // The foreign keys have no delete rules, so everything that refers to the section goes before
    // its own row: the link, the placements, the notes.
    unlinkSubsection(sectionID, parentID);
    auto run = [&](const wchar_t* sql) {
        Utils::DB::Command command(*connection);
        command.create(sql);
        command.addIntParameter(sectionID);
        return command.execute();
    };
    {
        // The section's row refers to its title's placement, and that placement refers back to the
        // section. Clearing the title breaks the circle; otherwise neither row could be deleted
        // first. The UPDATE counts the row even if the title was already NULL, so the check holds
        // for sections without one.
        const int32_t numRecordsAffected = run(L"UPDATE Sections SET title_image_id=NULL WHERE section_id=?");
        SL_ASSERT(numRecordsAffected == 1);
    }
    // The counts of these two deletions are not checked, as a section may have no images and no
    // notes.
    run(L"DELETE FROM ImageInstances WHERE section_id=?");
    run(L"DELETE FROM InlineNotes WHERE section_id=?");
    {
        const int32_t numRecordsAffected = run(L"DELETE FROM Sections WHERE section_id=?");
        SL_ASSERT(numRecordsAffected == 1);
    }
    storeLayoutAfterRemove(parentID, CATEG_USED, itemID);
    transaction.commit();

    // The file's rows include any that the load left out as damaged; memory
    // forgets only the placements it holds.
    for (const auto& [imageInstanceID, imageID] : placements)
        if (theImagesTable.holdsImageInstance(imageID, imageInstanceID, sectionID))
            theImagesTable.removeImageInstance(imageID, sectionID, imageInstanceID);
    // The section is taken out of its parent and out of allSections before it is deleted, so
    // neither keeps a dangling pointer. The notices that follow pass ids only.
    parent->removeSubsection(section);
    allSections.erase(sectionID);
    delete section;
    parent->removeItem(CATEG_USED, itemID);
    markLayoutChanged(parentID, CATEG_USED);
    notifySectionItemChanged(parentID, CATEG_USED, ITEM_REMOVED, itemID, INVALID_ID);
    notifyObservers(
        [&](DataManagerObserver* observer) { observer->onSectionDeleted(sectionID, parentID); });
}

} // namespace Data

namespace Data {

// Returns the item id under the new parent. A move within one parent keeps the item and its id; a
// move to another parent makes a new item there. INVALID_ID means the move was refused.
int32_t DataManager::moveSubsection(int32_t sectionID, int32_t oldParentID, int32_t newParentID,
                                    int32_t successorItemID, int32_t contentItemID)
{
    Lock lock(*this);
    requireOutermostTransaction();
    // A section moved into its own tree would become its own ancestor and be cut off from the
    // root.
    if (isSectionInTree(sectionID, newParentID))
        return INVALID_ID;
    Section* section = getSectionUnlocked(sectionID);
    Section* oldParent = getSectionUnlocked(oldParentID);
    Section* newParent = getSectionUnlocked(newParentID);
    oldParent->getContents(CATEG_USED);
    newParent->getContents(CATEG_USED);
    const int32_t successorSectionID = getNextSubsectionID(*newParent, successorItemID);
    const int32_t oldItemID = oldParent->getSubsectionItem(CATEG_USED, sectionID);

    // A move can change the layout and yet leave the order of subsections as it was. With items
    // section 5, an image, section 8, moving 5 behind the image changes only the layout: the next
    // subsection is 8 before and after, so the link rows are left alone.
    bool chainsChange = true;
    if (oldParentID == newParentID) {
        chainsChange = successorSectionID != sectionID
                    && successorSectionID != getNextSiblingID(*oldParent, sectionID);
        // Placing an item before itself changes nothing and needs no check. No content item id is
        // passed, because the existing item keeps its own.
        if (successorItemID != oldItemID)
            checkInsertion(*newParent, CATEG_USED, successorItemID, INVALID_ID);
    } else {
        SL_ASSERT(successorSectionID != sectionID);
        checkInsertion(*newParent, CATEG_USED, successorItemID, contentItemID);
    }

    {
        Transaction transaction(connection);
        if (chainsChange) {
            // Unlinking comes first so that the new predecessor is sought in a chain without this
            // section. Moving 5 before 9 in the chain 5, 8, 9 first leaves 8, 9 and then gives 8,
            // 5, 9.
            unlinkSubsection(sectionID, oldParentID);
            linkSubsection(sectionID, newParentID, successorSectionID);
        }
        if (oldParentID == newParentID) {
            storeLayoutAfterMove(oldParentID, CATEG_USED, oldItemID, successorItemID);
        } else {
            storeLayoutAfterRemove(oldParentID, CATEG_USED, oldItemID);
            storeLayoutAfterInsert(newParentID, CATEG_USED, successorItemID, sectionID,
                                   SectionContentItem::SUBSECTION);
        }
        transaction.commit();
    }
    // The same Section object is hung elsewhere, not made anew, so its entry in allSections and
    // its whole subtree stay valid.
    if (chainsChange) {
        oldParent->removeSubsection(section);
        newParent->addSubsection(
            section,
            successorSectionID != INVALID_ID ? getSectionUnlocked(successorSectionID) : nullptr);
    }

    SectionChangesNotifier notifier(this);
    int32_t result = oldItemID;
    if (oldParentID == newParentID) {
        if (successorItemID != oldItemID)
            oldParent->moveItem(CATEG_USED, oldItemID, successorItemID);
        markLayoutChanged(oldParentID, CATEG_USED);
        notifySectionItemChanged(oldParentID, CATEG_USED, ITEM_MOVED, oldItemID, successorItemID);
    } else {
        oldParent->removeItem(CATEG_USED, oldItemID);
        markLayoutChanged(oldParentID, CATEG_USED);
        result = newParent->insertItem(CATEG_USED, new SubsectionPlaceholder(sectionID),
                                       successorItemID, contentItemID);
        markLayoutChanged(newParentID, CATEG_USED);
        // The item has a new id under the new parent. This notice carries both ids and goes out
        // before the removal and insertion notices, so an observer can tell a move from a deletion
        // followed by an insertion.
        notifyObservers([&](DataManagerObserver* observer) {
            observer->onSectionItemMoved(oldParentID, CATEG_USED, oldItemID, newParentID,
                                         CATEG_USED, result);
        });
        notifySectionItemChanged(oldParentID, CATEG_USED, ITEM_REMOVED, oldItemID, INVALID_ID);
        notifySectionItemChanged(newParentID, CATEG_USED, ITEM_INSERTED, result, successorItemID);
    }
    // A move that changed only the layout is reported as an item move, not as a change of the
    // section tree.
    if (chainsChange)
        notifyObservers([&](DataManagerObserver* observer) {
            observer->onSubsectionMoved(sectionID, oldParentID, newParentID, successorSectionID);
        });
    notifier.close();
    return result;
}

// Builds the copy with the class's other operations: createSection commits the empty section, then
// note, title and items are added one after another. Returns the copy's item id in the target
// parent, or INVALID_ID if the target lies in the source's own tree, where the source would come
// to contain its own copy.
int32_t DataManager::copySection(int32_t sectionID, int32_t targetParentID,
                                 int32_t successorItemID)
{
    Lock lock(*this);
    requireOutermostTransaction();
    if (isSectionInTree(sectionID, targetParentID))
        return INVALID_ID;
    Section* source = getSectionUnlocked(sectionID);
    Section* copy = createSection(source->getName(), targetParentID, successorItemID);
    const int32_t copyID = copy->getID();
    setSectionNote(copyID, source->getNote());
    // The title gets a placement id of its own, because a placement row belongs to exactly one
    // section.
    if (source->hasTitleImage())
        setSectionTitleImage(copyID, source->getTitleImage().getImageID(), true, INVALID_ID);

    ChangesLog log;
    for (SectionCategory categ : {CATEG_USED, CATEG_NOT_USED}) {
        std::vector<int32_t> ids;
        source->getItemIDs(categ, ids);
        if (ids.empty())
            continue;
        log.clear();
        moveCopySectionItems(true, sectionID, categ, copyID, categ, ids, INVALID_ID, true, log);
    }
    // createSection returns the section, not its item, so the item id is looked up here.
    return getSectionUnlocked(targetParentID)->getSubsectionItem(CATEG_USED, copyID);
}

// Goes through the placements once and keeps the best so far. The preferred section itself wins,
// then sections inside its tree, then sections that contain it, then the rest; on a tie the
// earlier placement stays.
DataManager::ImgInstInfo DataManager::chooseImageInstance(int32_t imageID,
                                                          int32_t preferredSectionID,
                                                          bool includeTitle)
{
    Lock lock(*this);
    std::vector<ImgInstInfo> placements;
    theImagesTable.getImageInstances(imageID, INVALID_ID, includeTitle, placements);
    // Only the two invalid ids mean "none"; the category is a filler.
    if (placements.empty())
        return ImgInstInfo{INVALID_ID, CATEG_USED, INVALID_ID};
    // Decides between placements in the same section, where the lower rank wins. A title counts as
    // 2, the other categories as their enum value.
    auto rank = [](SectionCategory categ) { return categ == IS_TITLE ? 2 : int(categ); };
    // The preferred section need not exist. Both tests are then false, and the first placement
    // stays unless the same section offers a better category.
    auto inPreferredTree = [&](const ImgInstInfo& p) {
        return sectionExists(preferredSectionID) && isSectionInTree(preferredSectionID, p.sectionID);
    };
    auto containsPreferred = [&](const ImgInstInfo& p) {
        return sectionExists(preferredSectionID) && isSectionInTree(p.sectionID, preferredSectionID);
    };
    ImgInstInfo choice = placements.front();
    for (size_t n = 1; n < placements.size(); ++n) {
        const ImgInstInfo& p = placements[n];
        bool replace;
        if (p.sectionID == choice.sectionID) {
            replace = rank(p.categ) < rank(choice.categ);
        } else if (p.sectionID == preferredSectionID) {
            replace = true;
        } else if (choice.sectionID == preferredSectionID) {
            replace = false;
        } else {
            // With section 2 preferred in a tree where 1 holds 2 and 4, and 2 holds 3, a placement
            // in 3 replaces one in 1, and one in 1 replaces one in 4.
            const bool pIn = inPreferredTree(p);
            const bool cIn = inPreferredTree(choice);
            if (pIn != cIn)
                replace = pIn;
            else
                replace = containsPreferred(p) && !containsPreferred(choice);
        }
        if (replace)
            choice = p;
    }
    return choice;
}

// The result is what getSuccessorItemID gives for the image's item, not that item's own id.
// INVALID_ID is returned if the image is not in this category of the section; a title placement
// does not count.
int32_t DataManager::getImageInstanceItem(int32_t sectionID, SectionCategory categ, int32_t imageID)
{
    Lock lock(*this);
    std::vector<ImgInstInfo> placements;
    theImagesTable.getImageInstances(imageID, sectionID, false, placements);
    if (placements.empty() || placements.front().categ != categ)
        return INVALID_ID;
    Section* section = getSectionUnlocked(sectionID);
    const int32_t itemID = section->findImageInstance(categ, placements.front().imageInstanceID);
    // theImagesTable and the section's contents must list the same placements; one missing here
    // means they have come apart.
    SL_ASSERT(itemID != INVALID_ID);
    return section->getSuccessorItemID(categ, itemID);
}

} // namespace Data

namespace Data {

// Only works out the order and returns it as content item ids; the section itself is not
// rearranged. Earlier contents of ids are dropped, so an empty section gives an empty list.
void DataManager::getSortedSectionItems(int32_t sectionID, SectionCategory categ, int32_t key,
                                        bool ascending, std::vector<int32_t>& ids)
{
    Lock lock(*this);
    ids.clear();
    Section* section = getSectionUnlocked(sectionID);
    section->getContents(categ);
    std::vector<Sorter::SortItem> items;
    {
        SectionLocker locker(*section);
        for (SectionContentItem* item : section->listOf(categ)) {
            Sorter::SortItem record;
            // The item id travels through the sort in itemRef and is all that is read back
            // afterwards.
            record.itemRef = item->getContentItemID();
            switch (item->getItemType()) {
            case SectionContentItem::IMAGE_INSTANCE: {
                auto* imgInst = dynamic_cast<ImageInstance*>(item);
                SL_ASSERT(imgInst != NULL);
                Sorter::fillSortItem(record, imgInst->getImage(), key);
                break;
            }
            case SectionContentItem::INLINE_NOTE:
                Sorter::fillNoteSortItem(record);
                break;
            case SectionContentItem::SUBSECTION: {
                // createSection and moveSubsection put subsections among the used contents only.
                SL_ASSERT(categ == CATEG_USED);
                auto* sectionPlaceholder = dynamic_cast<SubsectionPlaceholder*>(item);
                SL_ASSERT(sectionPlaceholder != NULL);
                Sorter::fillSubsectionSortItem(record, sectionPlaceholder->sectionID, key);
                break;
            }
            }
            items.push_back(record);
        }
    }
    // Sorting works on the collected records alone, so the section's lock is already released.
    Sorter::sortItems(items, key, ascending, true);
    for (const Sorter::SortItem& record : items)
        ids.push_back(int32_t(record.itemRef));
}

} // namespace Data
