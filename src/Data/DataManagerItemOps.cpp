// Operations of theDataManager on the items of sections: image instances
// and inline notes put in, taken out, changed, reordered, deleted with undo
// copies, moved and copied. Each writes the database first, inside its
// transaction, and changes memory only once that is committed; every check
// comes before the first change.
#include "Data/DataManager.h"

#include "Data/ChangesLog.h"
#include "Data/ImageInstance.h"
#include "Data/ImagesTable.h"
#include "Data/InlineNote.h"
#include "Data/SavedItemsList.h"
#include "Data/Section.h"
#include "Data/SectionChangesNotifier.h"
#include "Data/SectionLayoutsWriter.h"
#include "Data/SubsectionPlaceholder.h"
#include "Data/Transaction.h"
#include "Utils/DBCommand.h"
#include "Utils/DBRecordset.h"

#include <algorithm>
#include <memory>
#include <set>

namespace Data {

using Utils::Synchronize::Lock;

namespace {


// The successor must be in the target category, and the content item id to
// use free unless it is the moved item's own.
void checkMoveTarget(Section& src, int32_t contentItemID, Section& dst,
                     SectionCategory dstCateg, int32_t successorItemID, int32_t dstContentItemID)
{
    // The result is dropped: the call is made for its lookup, which ties the successor to the
    // target category. INVALID_ID names no successor, so there is nothing to look up.
    if (successorItemID != INVALID_ID)
        dst.getSuccessorItemID(dstCateg, successorItemID);
    // An item that stays in its section may keep its own id. If item 7 goes from one category to
    // the other with dstContentItemID 7, the search below would still find 7 at its old place and
    // fail, although completeItemMove takes it out before putting it back.
    if (dstContentItemID == INVALID_ID || (&src == &dst && dstContentItemID == contentItemID))
        return;
    // Both categories are searched, not just the target one, because a content item id has to be
    // free in the whole section.
    for (SectionCategory c : {CATEG_USED, CATEG_NOT_USED}) {
        std::vector<int32_t> ids;
        dst.getItemIDs(c, ids);
        SL_ASSERT(std::find(ids.begin(), ids.end(), dstContentItemID) == ids.end());
    }
}

// Runs a statement over two ids that must change exactly one row.
void changeOneRow(Utils::DB::Connection& connection, const wchar_t* sql, int32_t first, int32_t second)
{
    // The parameters are bound by position, so first and second must follow the order of the
    // question marks in sql. The DELETE statements here take the section id first, and the UPDATE
    // statements of a move take the new section id first and the row's own id second.
    Utils::DB::Command command(connection);
    command.create(sql);
    command.addIntParameter(first);
    command.addIntParameter(second);
    const int32_t numRecordsAffected = command.execute();
    // A count of 0 means that no row matches both conditions, for example when the instance
    // belongs to another section. The check runs before the enclosing transaction commits.
    SL_ASSERT(numRecordsAffected == 1);
}

} // namespace

// Writes the instance row and the layout in one transaction, then brings the images table, the
// section and the observers up to date. It does not look for a duplicate of the image;
// addImageToSection and moveCopySectionItems do that before they call it. Passing ids other than
// INVALID_ID recreates an instance under ids it had before.
int32_t DataManager::insertImageInstance(int32_t sectionID, SectionCategory categ,
                                         const Image& image, int32_t successorItemID,
                                         int32_t imageInstanceID, int32_t contentItemID)
{
    Lock lock(*this);
    // Memory is changed straight after the commit below, not through afterCommit. Inside an outer
    // transaction that commit would not be final, and a later rollback would leave memory ahead of
    // the database.
    requireOutermostTransaction();
    requireChangeScope();
    Section* section = getSectionUnlocked(sectionID);
    section->getContents(categ);
    checkInsertion(*section, categ, successorItemID, contentItemID);

    Transaction transaction(connection);
    // A given id is used as it is, so an instance logged as 42 comes back as 42; with INVALID_ID a
    // new one is allocated.
    const int32_t id = imageInstanceID != INVALID_ID ? imageInstanceID : allocateImageInstanceID();
    addImageInstanceRow(id, sectionID, image.imageID);
    storeLayoutAfterInsert(sectionID, categ, successorItemID, id,
                           SectionContentItem::IMAGE_INSTANCE);
    transaction.commit();

    // The table learns of the instance before shareRecord is asked for the image's record, which
    // the new instance then shares.
    theImagesTable.addImageInstance(image.imageID, sectionID, categ, id, image);
    auto* instance = new ImageInstance(id);
    instance->shareImage(theImagesTable.shareRecord(image));
    // The section takes over the raw pointer; nothing here deletes it. The content item id is
    // settled by this call, so the notice below has to come after it.
    const int32_t itemID = section->insertItem(categ, instance, successorItemID, contentItemID);
    markLayoutChanged(sectionID, categ);
    notifySectionItemChanged(sectionID, categ, ITEM_INSERTED, itemID, successorItemID);
    return itemID;
}

// Adds an image that the section must not hold yet. The check is made here because
// insertImageInstance accepts duplicates.
int32_t DataManager::addImageToSection(int32_t sectionID, SectionCategory categ,
                                       const Image& image, int32_t successorItemID)
{
    Lock lock(*this);
    SL_ASSERT(!theImagesTable.hasImageInstances(image.imageID, sectionID, false));
    // insertImageInstance requires an open change scope, so the notifier has to exist before the
    // call. It is closed explicitly once the insertion has succeeded.
    SectionChangesNotifier notifier(this);
    const int32_t itemID =
        insertImageInstance(sectionID, categ, image, successorItemID, INVALID_ID, INVALID_ID);
    notifier.close();
    return itemID;
}

// Deletes an item's instance or, when contentItemID is INVALID_ID, the section's title image. Both
// ways change memory in an afterCommit callback, so unlike the insertion this method does not
// insist on being outside other transactions.
void DataManager::deleteImageInstance(int32_t sectionID, SectionCategory categ,
                                      int32_t contentItemID)
{
    Lock lock(*this);
    Section* section = getSectionUnlocked(sectionID);
    section->getContents(categ);
    if (contentItemID == INVALID_ID) {
        // A copy, not a reference: the callback needs the ids of the old title image, while
        // setTitleImage replaces the one in the section.
        const ImageInstance title = section->getTitleImage();
        Transaction transaction(connection);
        // The section's reference to the instance is cleared before the instance row goes. Naming
        // the old id in the condition makes the row count fail if the database holds a different
        // title image than memory does.
        changeOneRow(*connection, L"UPDATE Sections SET title_image_id=NULL WHERE section_id=? AND title_image_id=?",
                     sectionID, title.imageInstanceID);
        changeOneRow(*connection, L"DELETE FROM ImageInstances WHERE section_id=? AND image_instance_id=?",
                     sectionID, title.imageInstanceID);
        // Registered before the commit, so that the callback is already in place when the
        // transaction ends.
        afterCommit([this, sectionID, title] {
            Lock lock(*this);
            theImagesTable.removeImageInstance(title.getImageID(), sectionID, title.imageInstanceID);
            // The section is looked up again by its id when the callback runs; the pointer found
            // above is not carried over.
            Section* section = getSectionUnlocked(sectionID);
            section->setTitleImage(ImageInstance());
            notifyObservers(
                [&](DataManagerObserver* observer) { observer->onSectionChanged(*section); });
        });
        transaction.commit();
        return;
    }

    // Needed on this path alone: an item's removal is reported through notifySectionItemChanged,
    // while the title image above goes straight to the observers as onSectionChanged.
    requireChangeScope();
    auto* inst = dynamic_cast<ImageInstance*>(section->getItem(categ, contentItemID));
    SL_ASSERT(inst != NULL);
    // Both ids are read out now, so that the callback captures plain numbers and does not depend
    // on inst, which completeItemRemoval takes out of the section.
    const int32_t imageInstanceID = inst->imageInstanceID;
    const int32_t imageID = inst->getImageID();
    storeItemRemoval(L"DELETE FROM ImageInstances WHERE section_id=? AND image_instance_id=?",
                     sectionID, categ, contentItemID, imageInstanceID);
    afterCommit([=, this] {
        Lock lock(*this);
        theImagesTable.removeImageInstance(imageID, sectionID, imageInstanceID);
        completeItemRemoval(*getSectionUnlocked(sectionID), categ, contentItemID);
    });
}

// Moves an instance to another section or to the other category of the same one, keeping its
// instance id. The content item id may change; the one in force afterwards is returned.
int32_t DataManager::moveImageInstance(int32_t srcSectionID, SectionCategory srcCateg,
                                       int32_t contentItemID, int32_t dstSectionID,
                                       SectionCategory dstCateg, int32_t successorItemID,
                                       int32_t dstContentItemID)
{
    Lock lock(*this);
    requireOutermostTransaction();
    requireChangeScope();
    // A change of place inside one category is the work of moveItemWithinSection, not of this
    // method.
    SL_ASSERT(srcSectionID != dstSectionID || srcCateg != dstCateg);
    Section* src = getSectionUnlocked(srcSectionID);
    Section* dst = getSectionUnlocked(dstSectionID);
    src->getContents(srcCateg);
    dst->getContents(dstCateg);
    auto* imgInst = dynamic_cast<ImageInstance*>(src->getItem(srcCateg, contentItemID));
    SL_ASSERT(imgInst != NULL);
    checkMoveTarget(*src, contentItemID, *dst, dstCateg, successorItemID, dstContentItemID);

    const ItemMove move{srcSectionID, srcCateg, contentItemID, dstSectionID, dstCateg, successorItemID};
    storeItemMove(move, L"UPDATE ImageInstances SET section_id=? WHERE image_instance_id=?",
                  imgInst->imageInstanceID, SectionContentItem::IMAGE_INSTANCE);

    // The table is updated while imgInst is still in its section. The copy passed to
    // completeItemMove is also made before that method removes the original, after which imgInst
    // must not be used.
    theImagesTable.moveImageInstance(imgInst->getImageID(), imgInst->imageInstanceID, srcSectionID,
                                     srcCateg, dstSectionID, dstCateg);
    return completeItemMove(move, std::make_unique<ImageInstance>(*imgInst), *src, *dst,
                            dstContentItemID);
}

// Works like insertImageInstance, with the text stored in the note's own row. The note is also an
// output: it receives its id, which moveCopySectionItems reads back for the log.
int32_t DataManager::addInlineNote(InlineNote& note, int32_t sectionID, SectionCategory categ,
                                   int32_t successorItemID, int32_t noteID, int32_t contentItemID)
{
    Lock lock(*this);
    requireOutermostTransaction();
    // Line breaks must come without carriage returns, and the length limit is checked before
    // anything is written. updateInlineNote keeps the same two rules.
    SL_ASSERT(note.getText().find(L'\r') == tstring::npos);
    SL_ASSERT(note.getText().length() <= MAX_INLINE_NOTE);
    Section* section = getSectionUnlocked(sectionID);
    section->getContents(categ);
    checkInsertion(*section, categ, successorItemID, contentItemID);

    Transaction transaction(connection);
    const int32_t id = noteID != INVALID_ID ? noteID : allocateNoteID();
    {
        Utils::DB::Command command(*connection);
        command.create(L"INSERT INTO InlineNotes (note_id, section_id, [text]) VALUES (?, ?, ?)");
        command.addIntParameter(id);
        command.addIntParameter(sectionID);
        // Empty text is stored as NULL, as updateInlineNote does too; getInlineNote turns NULL
        // back into an empty string.
        if (note.getText().empty())
            command.addNullParameter();
        else
            command.addStringParameter(note.getText());
        SL_ASSERT(command.execute() == 1);
    }
    storeLayoutAfterInsert(sectionID, categ, successorItemID, id, SectionContentItem::INLINE_NOTE);
    transaction.commit();

    // Set after the commit, so a failed insertion leaves the caller's note without an id that no
    // row has.
    note.setNoteID(id);
    auto* instance = new InlineNoteInstance(id);
    instance->note.setText(note.getText());
    const int32_t itemID = section->insertItem(categ, instance, successorItemID, contentItemID);
    markLayoutChanged(sectionID, categ);
    // This method opens its own notifier and therefore, unlike insertImageInstance, does not ask
    // the caller for a change scope.
    SectionChangesNotifier notifier(this);
    notifySectionItemChanged(sectionID, categ, ITEM_INSERTED, itemID, successorItemID);
    notifier.close();
    return itemID;
}

// Follows the item path of deleteImageInstance, but without a step for the images table, since
// notes are not recorded there.
void DataManager::deleteInlineNote(int32_t sectionID, SectionCategory categ, int32_t contentItemID)
{
    Lock lock(*this);
    requireChangeScope();
    Section* section = getSectionUnlocked(sectionID);
    auto* noteInst = dynamic_cast<InlineNoteInstance*>(section->getItem(categ, contentItemID));
    SL_ASSERT(noteInst != NULL);
    storeItemRemoval(L"DELETE FROM InlineNotes WHERE section_id=? AND note_id=?", sectionID, categ,
                     contentItemID, noteInst->note.getNoteID());
    afterCommit([=, this] {
        Lock lock(*this);
        completeItemRemoval(*getSectionUnlocked(sectionID), categ, contentItemID);
    });
}

// The database half of a removal, shared by images and notes. The native id names the row to
// delete, while the content item id names the place in the layout; mixing them up would hit the
// wrong record. Row and layout change in one transaction, so neither can be stored without the
// other.
void DataManager::storeItemRemoval(const wchar_t* deleteSql, int32_t sectionID, SectionCategory categ,
                                   int32_t contentItemID, int32_t nativeID)
{
    Transaction transaction(connection);
    changeOneRow(*connection, deleteSql, sectionID, nativeID);
    storeLayoutAfterRemove(sectionID, categ, contentItemID);
    transaction.commit();
}

// The memory half of a removal, called from the afterCommit callbacks. The notice goes out last,
// when the section no longer holds the item; it carries no successor.
void DataManager::completeItemRemoval(Section& section, SectionCategory categ, int32_t contentItemID)
{
    section.removeItem(categ, contentItemID);
    markLayoutChanged(section.getID(), categ);
    notifySectionItemChanged(section.getID(), categ, ITEM_REMOVED, contentItemID, INVALID_ID);
}

int32_t DataManager::moveInlineNote(int32_t srcSectionID, SectionCategory srcCateg,
                                    int32_t contentItemID, int32_t dstSectionID,
                                    SectionCategory dstCateg, int32_t successorItemID,
                                    int32_t dstContentItemID)
{
    Lock lock(*this);
    requireOutermostTransaction();
    requireChangeScope();
    SL_ASSERT(srcSectionID != dstSectionID || srcCateg != dstCateg);
    Section* src = getSectionUnlocked(srcSectionID);
    Section* dst = getSectionUnlocked(dstSectionID);
    src->getContents(srcCateg);
    dst->getContents(dstCateg);
    auto* noteInst = dynamic_cast<InlineNoteInstance*>(src->getItem(srcCateg, contentItemID));
    SL_ASSERT(noteInst != NULL);
    checkMoveTarget(*src, contentItemID, *dst, dstCateg, successorItemID, dstContentItemID);

    const ItemMove move{srcSectionID, srcCateg, contentItemID, dstSectionID, dstCateg, successorItemID};
    storeItemMove(move, L"UPDATE InlineNotes SET section_id=? WHERE note_id=?",
                  noteInst->note.getNoteID(), SectionContentItem::INLINE_NOTE);
    return completeItemMove(move, std::make_unique<InlineNoteInstance>(*noteInst), *src, *dst,
                            dstContentItemID);
}

// The database half of a move. setSectionSql takes the new section id first and the native id
// second, the order in which changeOneRow binds them.
void DataManager::storeItemMove(const ItemMove& move, const wchar_t* setSectionSql, int32_t nativeID,
                                int32_t itemType)
{
    Transaction transaction(connection);
    // The row records the section but not the category. A move from used to not used within
    // section 5 therefore leaves the row alone and changes just the two layouts.
    if (move.srcSectionID != move.dstSectionID)
        changeOneRow(*connection, setSectionSql, move.dstSectionID, nativeID);
    storeLayoutAfterRemove(move.srcSectionID, move.srcCateg, move.contentItemID);
    storeLayoutAfterInsert(move.dstSectionID, move.dstCateg, move.successorItemID, nativeID, itemType);
    transaction.commit();
}

// The memory half of a move. The item passed in is the caller's copy, because the original leaves
// the source section in the first step; the copy is then handed over to the target section.
int32_t DataManager::completeItemMove(const ItemMove& move, std::unique_ptr<SectionContentItem> item,
                                      Section& src, Section& dst, int32_t dstContentItemID)
{
    // Within one section the item leaves its old place before it takes the
    // new one, so that its content item id may stay the same.
    src.removeItem(move.srcCateg, move.contentItemID);
    markLayoutChanged(move.srcSectionID, move.srcCateg);
    const int32_t newID = dst.insertItem(move.dstCateg, item.release(), move.successorItemID, dstContentItemID);
    markLayoutChanged(move.dstSectionID, move.dstCateg);
    // Observers hear of a move twice: here as one event that links the old and the new content
    // item id, and below as a removal and an insertion for those that follow sections item by
    // item.
    notifyObservers([&](DataManagerObserver* observer) {
        observer->onSectionItemMoved(move.srcSectionID, move.srcCateg, move.contentItemID,
                                     move.dstSectionID, move.dstCateg, newID);
    });
    notifySectionItemChanged(move.srcSectionID, move.srcCateg, ITEM_REMOVED, move.contentItemID, INVALID_ID);
    notifySectionItemChanged(move.dstSectionID, move.dstCateg, ITEM_INSERTED, newID, move.successorItemID);
    return newID;
}

// The caller gives just the note's id and text. The section comes from the database and the
// category from the section in memory; both are found before the update.
void DataManager::updateInlineNote(const InlineNote& inlineNote)
{
    Lock lock(*this);
    SL_ASSERT(inlineNote.getNoteID() != INVALID_ID);
    SL_ASSERT(inlineNote.getText().find(L'\r') == tstring::npos);
    SL_ASSERT(inlineNote.getText().length() <= MAX_INLINE_NOTE);
    int32_t sectionID = INVALID_ID;
    {
        // The block ends the query, closing recordset and command, before the update runs on the
        // same connection.
        Utils::DB::Command command(*connection);
        command.create(L"SELECT section_id FROM InlineNotes WHERE note_id=?");
        command.addIntParameter(inlineNote.getNoteID());
        Utils::DB::Recordset recSet;
        recSet.open(command);
        SL_ASSERT(!recSet.isEOF());
        sectionID = recSet.getInt(0);
    }
    Section* section = getSectionUnlocked(sectionID);
    const SectionCategory categ = section->getNoteCategory(inlineNote.getNoteID());
    {
        Utils::DB::Command command(*connection);
        if (inlineNote.getText().empty()) {
            command.create(L"UPDATE InlineNotes SET [text]=NULL WHERE note_id=?");
        } else {
            command.create(L"UPDATE InlineNotes SET [text]=? WHERE note_id=?");
            command.addStringParameter(inlineNote.getText());
        }
        // Bound last because the id is the last question mark in both statements: the second when
        // there is text, the first and only one when the text is NULL.
        command.addIntParameter(inlineNote.getNoteID());
        const int32_t numRecsAffected = command.execute();
        SL_ASSERT(numRecsAffected == 1);
    }
    // The note is captured by value, as the callback may run after the caller's object is gone.
    afterCommit([this, inlineNote, sectionID, categ] {
        Lock lock(*this);
        getSectionUnlocked(sectionID)->updateNote(categ, inlineNote.getNoteID(), inlineNote);
        notifyInlineNoteChanged(inlineNote, sectionID, categ);
    });
}

// Returns false and leaves the note untouched if no row has this id.
bool DataManager::getInlineNote(int32_t noteID, InlineNote& note)
{
    Lock lock(*this);
    Utils::DB::Command command(*connection);
    command.create(L"SELECT * FROM InlineNotes WHERE note_id=?");
    command.addIntParameter(noteID);
    Utils::DB::Recordset recSet;
    recSet.open(command);
    if (recSet.isEOF())
        return false;
    note.setNoteID(recSet.getInt("note_id"));
    // NULL and a stored text of size 0 both read as empty, so callers need not tell them apart.
    note.setText(recSet.isNull("text") || recSet.getActualSize("text") == 0
                     ? tstring()
                     : recSet.getString("text"));
    recSet.moveNext();
    SL_ASSERT(recSet.isEOF());
    return true;
}

// Finds the first of the subsections that close the list by walking back from its end. With A, B,
// S1, S2, where S1 and S2 are subsections, the result goes from S2 to S1 and the walk stops at B.
// INVALID_ID, meaning the end of the list, comes back if the last item is no subsection or the
// list is empty.
int32_t DataManager::getInsertionPointBeforeSubsections(int32_t sectionID, SectionCategory categ)
{
    Lock lock(*this);
    Section* section = getSectionUnlocked(sectionID);
    section->getContents(categ);
    int32_t successorItemID = INVALID_ID;
    {
        SectionLocker locker(*section);
        const Section::Contents& contents = section->listOf(categ);
        for (auto i = contents.rbegin(); i != contents.rend(); ++i) {
            if ((*i)->getItemType() != SectionContentItem::SUBSECTION)
                break;
            successorItemID = (*i)->getContentItemID();
        }
    }
    // Subsections belong to the used category alone, so in the other one the walk must stop at
    // once.
    if (categ != CATEG_USED)
        SL_ASSERT(successorItemID == INVALID_ID);
    return successorItemID;
}

void DataManager::moveItemWithinSection(int32_t sectionID, SectionCategory categ,
                                        int32_t contentItemID, int32_t successorItemID)
{
    Lock lock(*this);
    requireOutermostTransaction();
    requireChangeScope();
    Section* section = getSectionUnlocked(sectionID);
    SectionContentItem* item = section->getItem(categ, contentItemID);
    // A subsection is moved by moveSubsection, with the same section as old and new parent;
    // nothing below applies to it.
    if (item->getItemType() == SectionContentItem::SUBSECTION) {
        SL_ASSERT(categ == CATEG_USED);
        auto* subsection = dynamic_cast<SubsectionPlaceholder*>(item);
        SL_ASSERT(subsection != NULL);
        moveSubsection(subsection->sectionID, sectionID, sectionID, successorItemID, INVALID_ID);
        return;
    }
    checkInsertion(*section, categ, successorItemID, INVALID_ID);
    storeLayoutAfterMove(sectionID, categ, contentItemID, successorItemID);
    // An item named as its own successor stays where it is, so the list in memory is left alone.
    if (successorItemID != contentItemID)
        section->moveItem(categ, contentItemID, successorItemID);
    markLayoutChanged(sectionID, categ);
    notifySectionItemChanged(sectionID, categ, ITEM_MOVED, contentItemID, successorItemID);
}

// Puts the given items, in the order of ids, before the successor. Each one is moved directly
// before the same successor and so lands behind the one moved just before it: with 1, 2, 3, 4, ids
// 4, 2 and successor 1, the list becomes 4, 1, 2, 3 and then 4, 2, 1, 3.
void DataManager::reorderSectionItems(int32_t sectionID, SectionCategory categ,
                                      const std::vector<int32_t>& ids, int32_t successorItemID)
{
    Lock lock(*this);
    requireOutermostTransaction();
    Section* section = getSectionUnlocked(sectionID);
    section->getContents(categ);
    // A successor that is itself being moved cannot mark the place, so the next item that stays is
    // taken. With 1, 3, 5, 7, ids 3, 5 and successor 3, the search passes 3 and 5 and settles on
    // 7. If no such item follows, INVALID_ID puts them at the end.
    if (std::find(ids.begin(), ids.end(), successorItemID) != ids.end()) {
        SectionLocker locker(*section);
        const Section::Contents& contents = section->listOf(categ);
        auto i = std::find_if(contents.begin(), contents.end(), [&](SectionContentItem* item) {
            return item->getContentItemID() == successorItemID;
        });
        successorItemID = INVALID_ID;
        for (; i != contents.end(); ++i) {
            const int32_t id = (*i)->getContentItemID();
            if (std::find(ids.begin(), ids.end(), id) == ids.end()) {
                successorItemID = id;
                break;
            }
        }
    }
    SectionChangesNotifier notifier(this);
    SectionLayoutsWriter writer(this);
    for (int32_t id : ids)
        moveItemWithinSection(sectionID, categ, id, successorItemID);
    // The layouts are closed before the notifier; the other methods that use both keep this order.
    writer.close();
    notifier.close();
}

void DataManager::deleteSectionItems(int32_t sectionID, SectionCategory categ,
                                     const std::vector<int32_t>& ids, SavedItemsList& saved)
{
    Lock lock(*this);
    requireOutermostTransaction();
    Section* section = getSectionUnlocked(sectionID);
    section->getContents(categ);
    SectionChangesNotifier notifier(this);
    SectionLayoutsWriter writer(this);
    for (int32_t id : ids) {
        SectionContentItem* item = section->getItem(categ, id);
        // The successor is the one at the moment of deletion. Deleting 1 and 2 from 1, 2, 3
        // records 2 for the first and 3 for the second, so putting them back in reverse order
        // finds each successor in place.
        const int32_t successorItemID = section->getSuccessorItemID(categ, id);
        // The copy must be made before the deletion, which takes the item out of the section.
        // Until saved accepts it, the unique_ptr frees it on failure.
        std::unique_ptr<SavedSectionItem> copy(item->createSavedItem(sectionID, categ, successorItemID));
        switch (item->getItemType()) {
        case SectionContentItem::IMAGE_INSTANCE:
            deleteImageInstance(sectionID, categ, id);
            break;
        case SectionContentItem::INLINE_NOTE:
            deleteInlineNote(sectionID, categ, id);
            break;
        case SectionContentItem::SUBSECTION:
            SL_ASSERT(categ == CATEG_USED);
            deleteSection(item->getNativeID(), sectionID);
            break;
        default:
            SL_ASSERT(false);
        }
        // Kept only once its item is gone: a failed deletion leaves nothing to restore.
        saved.add(copy.release());
    }
    writer.close();
    notifier.close();
}

// Moves or copies the items one by one and logs what happened to each. The log is also read: ids
// it already holds for an item are used again, so a repeated operation produces the same ids as
// the first.
void DataManager::moveCopySectionItems(bool copy, int32_t srcSectionID, SectionCategory srcCateg,
                                       int32_t dstSectionID, SectionCategory dstCateg,
                                       const std::vector<int32_t>& ids, int32_t successorItemID,
                                       bool allowDuplicateImages, ChangesLog& log)
{
    Lock lock(*this);
    requireOutermostTransaction();
    Section* src = getSectionUnlocked(srcSectionID);
    Section* dst = getSectionUnlocked(dstSectionID);
    src->getContents(srcCateg);
    dst->getContents(dstCateg);
    SL_ASSERT(srcSectionID != dstSectionID || srcCateg != dstCateg);

    int32_t itemPosition = successorItemID;
    int32_t subsectionPosition = successorItemID;
    // Without a given position, images and notes go before the closing subsections, and
    // subsections go to the end. In a target with A, S1 a new image lands between them and a new
    // subsection after S1.
    if (successorItemID == POSITION_UNSPECIFIED) {
        itemPosition = getInsertionPointBeforeSubsections(dstSectionID, dstCateg);
        subsectionPosition = INVALID_ID;
    }

    SectionChangesNotifier notifier(this);
    SectionLayoutsWriter writer(this);
    for (int32_t id : ids) {
        SectionContentItem* item = src->getItem(srcCateg, id);
        switch (item->getItemType()) {
        case SectionContentItem::SUBSECTION: {
            SL_ASSERT(srcCateg == CATEG_USED && dstCateg == CATEG_USED);
            auto* subsection = dynamic_cast<SubsectionPlaceholder*>(item);
            SL_ASSERT(subsection != NULL);
            const int32_t childID = subsection->sectionID;
            if (copy) {
                // A copied subsection cannot take up earlier ids, so the log must not hold any for
                // it.
                const ChangesLog::CreatedItem reuseItem = log.getCreatedItem(id);
                SL_ASSERT(reuseItem.dstContentItemID == INVALID_ID);
                const int32_t dstItemID = copySection(childID, dstSectionID, subsectionPosition);
                SL_ASSERT(dstItemID != INVALID_ID);
                log.addCreatedItem({id, dstItemID, getSectionUnlocked(dstSectionID)
                                                       ->getItem(CATEG_USED, dstItemID)
                                                       ->getNativeID()});
                break;
            }
            // Read before the move, while the item still has its neighbours; the log needs the old
            // place.
            const int32_t srcSuccessor = src->getSuccessorItemID(srcCateg, id);
            const int32_t dstItemID = moveSubsection(childID, srcSectionID, dstSectionID,
                                                     subsectionPosition,
                                                     log.getMovedItem(id).dstContentItemID);
            SL_ASSERT(dstItemID != INVALID_ID);
            log.addMovedItem({id, srcSuccessor, dstItemID});
            break;
        }
        case SectionContentItem::INLINE_NOTE: {
            SL_ASSERT(srcSectionID != dstSectionID || srcCateg != dstCateg);
            auto* noteInst = dynamic_cast<InlineNoteInstance*>(item);
            SL_ASSERT(noteInst != NULL);
            if (copy) {
                const ChangesLog::CreatedItem created = log.getCreatedItem(id);
                // A copy, because addInlineNote writes the new note's id into its argument and the
                // source note must keep its own.
                InlineNote note(noteInst->note);
                const int32_t dstItemID = addInlineNote(note, dstSectionID, dstCateg, itemPosition,
                                                        created.dstNativeID,
                                                        created.dstContentItemID);
                log.addCreatedItem({id, dstItemID, note.getNoteID()});
                break;
            }
            const int32_t srcSuccessor = src->getSuccessorItemID(srcCateg, id);
            const int32_t dstItemID = moveInlineNote(srcSectionID, srcCateg, id, dstSectionID,
                                                     dstCateg, itemPosition,
                                                     log.getMovedItem(id).dstContentItemID);
            log.addMovedItem({id, srcSuccessor, dstItemID});
            break;
        }
        case SectionContentItem::IMAGE_INSTANCE: {
            SL_ASSERT(srcSectionID != dstSectionID || srcCateg != dstCateg);
            auto* imgInst = dynamic_cast<ImageInstance*>(item);
            SL_ASSERT(imgInst != NULL);
            const Image image = imgInst->getImage();
            bool present = false;
            // Looks for the image in the target section. Insertions enter the table at once, so a
            // second item with the same image in ids already finds the first one's copy.
            if (!allowDuplicateImages) {
                std::vector<ImgInstInfo> placements;
                theImagesTable.getImageInstances(image.imageID, dstSectionID, false, placements);
                for (const ImgInstInfo& placement : placements) {
                    // Between two categories of one section the item being moved is itself among
                    // the placements. Skipping those outside the target category keeps it from
                    // counting as its own duplicate. In another section a placement in either
                    // category counts.
                    if (srcSectionID == dstSectionID && placement.categ != dstCateg)
                        continue;
                    const int32_t reusedID =
                        dst->findImageInstance(placement.categ, placement.imageInstanceID);
                    notifySectionItemChanged(dstSectionID, placement.categ, ITEM_REUSED, reusedID,
                                             INVALID_ID);
                    present = true;
                    break;
                }
            }
            const int32_t srcSuccessor = src->getSuccessorItemID(srcCateg, id);
            // If the image is already there, a copy has nothing to do and logs nothing; the
            // ITEM_REUSED notice is its whole effect.
            if (copy) {
                if (present)
                    break;
                const ChangesLog::CreatedItem created = log.getCreatedItem(id);
                const int32_t dstItemID =
                    insertImageInstance(dstSectionID, dstCateg, image, itemPosition,
                                        created.dstNativeID, created.dstContentItemID);
                log.addCreatedItem(
                    {id, dstItemID, dst->getItem(dstCateg, dstItemID)->getNativeID()});
                break;
            }
            // A move onto an existing placement becomes a deletion at the source. The saved copy
            // is made first and logged last, so the log never holds an item whose deletion failed.
            if (present) {
                std::unique_ptr<SavedSectionItem> saved(
                    item->createSavedItem(srcSectionID, srcCateg, srcSuccessor));
                deleteImageInstance(srcSectionID, srcCateg, id);
                log.addDeletedItem(saved.release());
                break;
            }
            const int32_t dstItemID = moveImageInstance(srcSectionID, srcCateg, id, dstSectionID,
                                                        dstCateg, itemPosition,
                                                        log.getMovedItem(id).dstContentItemID);
            log.addMovedItem({id, srcSuccessor, dstItemID});
            break;
        }
        default:
            SL_ASSERT(false);
        }
    }
    writer.close();
    notifier.close();
}

} // namespace Data
