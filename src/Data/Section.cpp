/*
 * Keeps a section's page and shoebox as two lists that own their items, and finds, inserts, moves
 * and removes items in them under the section's lock. Lookups go through findItem and findNative,
 * which walk the lists of a small section and use a hash index of list iterators for a large one,
 * so whatever adds or removes an item must keep that index in step. insertItem, removeItem and
 * moveItem check isLocked, the sign of a walk in progress. saveContents turns the lists into undo
 * copies, which SavedSection later replays through theDataManager.
 */
#include "Data/Section.h"

#include "Data/DataManager.h"
#include "Data/InlineNote.h"
#include "Data/SavedSection.h"
#include "Data/SectionContentItem.h"
#include "Utils/Logging.h"

#include <algorithm>

namespace Data {

namespace {
// Below this many items a walk of the list is as quick as a lookup, and the
// catalogue keeps no index for the many small sections.
constexpr size_t INDEXED_FROM = 256;
} // namespace

using Utils::Synchronize::Lock;

Section::Section(int32_t sectionID, const tstring& name, const tstring& note)
    : sectionID(sectionID), name(name), note(note)
{
}

Section::~Section()
{
    // Released at the end of this body, before the Synchronized base that carries the lock is
    // destroyed.
    Lock lock(*this);
    if (isLocked) {
        static const auto category = Logging::getCategory("Data::Section");
        Logging::error(category, L"Section %d destroyed while a walk of its lists holds it",
                       sectionID);
    }
    for (SectionContentItem* item : usedContents)
        delete item;
    for (SectionContentItem* item : notUsedContents)
        delete item;
}

void Section::setName(const tstring& _name)
{
    SL_ASSERT(_name.length() > 0 && _name.length() <= DataManager::MAX_SECTION_NAME);
    name = _name;
}

void Section::setNote(const tstring& _note)
{
    SL_ASSERT(_note.length() <= DataManager::MAX_SECTION_NOTE);
    note = _note;
}

void Section::setTitleImage(const ImageInstance& instance)
{
    Lock lock(*this);
    SL_ASSERT(!isLocked);
    titleImage.setContentItemID(instance.getContentItemID());
    titleImage.imageInstanceID = instance.imageInstanceID;
    // The title keeps no EXIF data: a record carrying some gets a copy
    // without it, any other is shared.
    if (instance.getImage().hasExtendedMetadata())
        titleImage.setImage(instance.getImage());
    else
        titleImage.shareImage(instance.getSharedImage());
}

// Walks do not nest: setting a flag that is already set fails the check. SectionLocker already
// holds the section's lock when it calls this, so the lock must be re-entrant.
void Section::setLocked(bool lock)
{
    Lock guard(*this);
    SL_ASSERT(lock != isLocked);
    isLocked = lock;
}

void Section::endWalk() noexcept
{
    Lock guard(*this);
    if (!isLocked) {
        static const auto category = Logging::getCategory("Data::Section");
        Logging::error(category, L"Section %d: a walk of its lists ended twice", sectionID);
    }
    isLocked = false;
}

void Section::readDetails()
{
    if (detailsWereRead)
        return;
    theDataManager.readSectionDetails(*this);
    // Set only after the reading, so if that throws, this line is not reached and the next
    // operation tries again.
    detailsWereRead = true;
}

// Does not check isLocked, since a walker calls this with the flag set. The reference outlives the
// lock taken here, so the caller needs a SectionLocker while it uses the list.
const Section::Contents& Section::getContents(SectionCategory categ)
{
    Lock lock(*this);
    readDetails();
    return listOf(categ);
}

void Section::ensurePlaces()
{
    if (placesKnown)
        return;
    // Old entries may hold iterators to nodes that are gone, so both maps are emptied and refilled
    // from the lists, never patched.
    placesByItemID.clear();
    placesByNative.clear();
    for (SectionCategory categ : {CATEG_USED, CATEG_NOT_USED}) {
        Contents& contents = listOf(categ);
        for (auto i = contents.begin(); i != contents.end(); ++i)
            addPlace(categ, i);
    }
    placesKnown = true;
}

// The keys leave out the category: an id, or a kind with its native id, has one entry for both
// lists together and so may stand in only one of them.
void Section::addPlace(SectionCategory categ, Contents::iterator at)
{
    placesByItemID[(*at)->getContentItemID()] = {categ, at};
    placesByNative[nativeKey((*at)->getItemType(), (*at)->getNativeID())] = {categ, at};
}


Section::Contents::iterator Section::findItem(Contents& contents, int32_t contentItemID)
{
    // Both lists count together: 200 items on the page and 55 in the shoebox are 255 and are
    // walked; with one more, the index is used.
    if (usedContents.size() + notUsedContents.size() < INDEXED_FROM)
        return std::find_if(contents.begin(), contents.end(), [&](SectionContentItem* item) {
            return item->getContentItemID() == contentItemID;
        });
    ensurePlaces();
    auto found = placesByItemID.find(contentItemID);
    // The index covers both lists, so an item found in the other one is reported as absent here,
    // just as the walk above would.
    if (found == placesByItemID.end() || &listOf(found->second.categ) != &contents)
        return contents.end();
    return found->second.at;
}

Section::Contents::iterator Section::findNative(Contents& contents, int32_t itemType,
                                                int32_t nativeID)
{
    if (usedContents.size() + notUsedContents.size() < INDEXED_FROM)
        return std::find_if(contents.begin(), contents.end(), [&](SectionContentItem* item) {
            return item->getItemType() == itemType && item->getNativeID() == nativeID;
        });
    ensurePlaces();
    // The kind fills the upper 32 bits of the key: kind 2 with id 7 gives 0x200000007, so equal
    // ids of different kinds stay apart.
    auto found = placesByNative.find(nativeKey(itemType, nativeID));
    if (found == placesByNative.end() || &listOf(found->second.categ) != &contents)
        return contents.end();
    return found->second.at;
}

SectionContentItem* Section::getItem(SectionCategory categ, int32_t contentItemID)
{
    Lock lock(*this);
    readDetails();
    SL_ASSERT(!isLocked);
    Contents& contents = listOf(categ);
    auto i = findItem(contents, contentItemID);
    SL_ASSERT(i != contents.end());
    return *i;
}

int32_t Section::getSuccessorItemID(SectionCategory categ, int32_t contentItemID)
{
    Lock lock(*this);
    readDetails();
    SL_ASSERT(!isLocked);
    Contents& contents = listOf(categ);
    auto i = findItem(contents, contentItemID);
    SL_ASSERT(i != contents.end());
    ++i;
    // INVALID_ID for the last item, which insertItem and moveItem read as "at the end", so the
    // result can be passed back to them as it is.
    return i == contents.end() ? INVALID_ID : (*i)->getContentItemID();
}

int32_t Section::findImageInstance(SectionCategory categ, int32_t imageInstanceID)
{
    Lock lock(*this);
    readDetails();
    Contents& contents = listOf(categ);
    auto i = findNative(contents, SectionContentItem::IMAGE_INSTANCE, imageInstanceID);
    SL_ASSERT(i != contents.end());
    return (*i)->getContentItemID();
}

int32_t Section::getSubsectionItem(SectionCategory categ, int32_t childID)
{
    Lock lock(*this);
    readDetails();
    SL_ASSERT(categ == CATEG_USED);
    Contents& contents = listOf(categ);
    auto i = findNative(contents, SectionContentItem::SUBSECTION, childID);
    SL_ASSERT(i != contents.end());
    return (*i)->getContentItemID();
}

SectionCategory Section::getNoteCategory(int32_t noteID)
{
    Lock lock(*this);
    readDetails();
    if (findNative(usedContents, SectionContentItem::INLINE_NOTE, noteID) != usedContents.end())
        return CATEG_USED;
    if (findNative(notUsedContents, SectionContentItem::INLINE_NOTE, noteID)
        != notUsedContents.end())
        return CATEG_NOT_USED;
    SL_ASSERT(false);
    return CATEG_USED;
}

void Section::updateNote(SectionCategory categ, int32_t noteID, const InlineNote& newNote)
{
    Lock lock(*this);
    readDetails();
    SL_ASSERT(!isLocked);
    Contents& contents = listOf(categ);
    auto i = findNative(contents, SectionContentItem::INLINE_NOTE, noteID);
    SL_ASSERT(i != contents.end());
    auto* noteInst = dynamic_cast<InlineNoteInstance*>(*i);
    SL_ASSERT(noteInst != NULL);
    noteInst->note.setNoteID(newNote.getNoteID());
    noteInst->note.setText(newNote.getText());
}

void Section::updateInstanceImage(SectionCategory categ, int32_t imageInstanceID,
                                  const SharedImage& image)
{
    Lock lock(*this);
    readDetails();
    // The title image is in neither list, so it is matched first and categ then plays no part. For
    // a placement only the record changes, not the list, so no isLocked check is made.
    if (imageInstanceID == titleImage.imageInstanceID) {
        titleImage.shareImage(image);
        return;
    }
    Contents& contents = listOf(categ);
    auto i = findNative(contents, SectionContentItem::IMAGE_INSTANCE, imageInstanceID);
    SL_ASSERT(i != contents.end());
    auto* targetInst = dynamic_cast<ImageInstance*>(*i);
    SL_ASSERT(targetInst != NULL);
    targetInst->shareImage(image);
}

void Section::appendLoadedItem(SectionCategory categ, SectionContentItem* item)
{
    std::unique_ptr<SectionContentItem> owned(item);
    Lock lock(*this);
    if (item->getItemType() == SectionContentItem::SUBSECTION)
        SL_ASSERT(categ == CATEG_USED);
    Contents& contents = listOf(categ);
    // One counter serves both lists and starts at 1, so content item ids are unique within the
    // section, not across sections.
    item->setContentItemID(nextContentItemID++);
    const auto at = contents.insert(contents.end(), owned.release());
    if (placesKnown)
        addPlace(categ, at);
}

int32_t Section::insertItem(SectionCategory categ, SectionContentItem* item,
                            int32_t successorItemID, int32_t contentItemID)
{
    std::unique_ptr<SectionContentItem> owned(item);
    Lock lock(*this);
    // During a walk this refuses only once the details were read. detailsWereRead is set after
    // readSectionDetails returns, so an insertion made during that first reading passes even under
    // a SectionLocker.
    SL_ASSERT(!isLocked || !detailsWereRead);
    Contents& contents = listOf(categ);
    if (item->getItemType() == SectionContentItem::SUBSECTION)
        SL_ASSERT(categ == CATEG_USED);
    if (item->getItemType() == SectionContentItem::IMAGE_INSTANCE) {
        auto* instance = static_cast<ImageInstance*>(item);
        if (instance->holdsRecord() && instance->getImage().hasExtendedMetadata())
            instance->editImage().dropExtendedMetadata();
    }
    {
        auto i = findNative(contents, item->getItemType(), item->getNativeID());
        SL_ASSERT(i == contents.end());
    }
    auto position = contents.end();
    if (successorItemID != INVALID_ID) {
        auto i = findItem(contents, successorItemID);
        SL_ASSERT(i != contents.end());
        position = i;
    }
    if (contentItemID != INVALID_ID) {
        // A given id, as an undo supplies, must be free in both lists, because the id index does
        // not tell them apart.
        SL_ASSERT(findItem(usedContents, contentItemID) == usedContents.end()
                  && findItem(notUsedContents, contentItemID) == notUsedContents.end());
        item->setContentItemID(contentItemID);
        // Keeps new ids clear of the restored one: with the counter at 5, restoring id 9 moves it
        // to 10, while restoring id 3 leaves it at 5.
        nextContentItemID = std::max(nextContentItemID, contentItemID + 1);
    } else {
        item->setContentItemID(nextContentItemID++);
    }
    const auto at = contents.insert(position, owned.release());
    if (placesKnown)
        addPlace(categ, at);
    return item->getContentItemID();
}

void Section::removeItem(SectionCategory categ, int32_t contentItemID)
{
    Lock lock(*this);
    readDetails();
    SL_ASSERT(!isLocked);
    Contents& contents = listOf(categ);
    auto i = findItem(contents, contentItemID);
    SL_ASSERT(i != contents.end());
    // The index keys are read from the item, so both entries go before it is deleted. If the index
    // is out of date the erasures do no harm, as the next rebuild clears the maps.
    placesByItemID.erase((*i)->getContentItemID());
    placesByNative.erase(nativeKey((*i)->getItemType(), (*i)->getNativeID()));
    delete *i;
    contents.erase(i);
}

void Section::moveItem(SectionCategory categ, int32_t contentItemID, int32_t successorItemID)
{
    Lock lock(*this);
    readDetails();
    SL_ASSERT(!isLocked);
    Contents& contents = listOf(categ);
    auto i = findItem(contents, contentItemID);
    SL_ASSERT(i != contents.end());
    auto position = contents.end();
    if (successorItemID != INVALID_ID) {
        SL_ASSERT(successorItemID != contentItemID);
        position = findItem(contents, successorItemID);
        SL_ASSERT(position != contents.end());
    }
    // splice relinks the node without copying it, so iterators to it stay valid, and the category
    // is unchanged; the index therefore needs no update.
    contents.splice(position, contents, i);
}

void Section::getItemIDs(SectionCategory categ, std::vector<int32_t>& ids)
{
    Lock lock(*this);
    readDetails();
    SL_ASSERT(!isLocked);
    ids.clear();
    for (SectionContentItem* item : listOf(categ))
        ids.push_back(item->getContentItemID());
}

// Changes only the sibling order, where nullptr appends. The placeholder on the page is a separate
// item, entered through insertItem, and the child is not owned.
void Section::addSubsection(Section* child, Section* successor)
{
    Lock lock(*this);
    SL_ASSERT(!isLocked);
    SL_ASSERT(std::find(subSections.begin(), subSections.end(), child) == subSections.end());
    auto position = subSections.end();
    if (successor != nullptr) {
        position = std::find(subSections.begin(), subSections.end(), successor);
        SL_ASSERT(position != subSections.end());
    }
    subSections.insert(position, child);
}

void Section::removeSubsection(Section* child)
{
    Lock lock(*this);
    SL_ASSERT(!isLocked);
    auto i = std::find(subSections.begin(), subSections.end(), child);
    SL_ASSERT(i != subSections.end());
    subSections.erase(i);
}

void Section::saveContents(SavedSection& saved)
{
    Lock lock(*this);
    readDetails();
    SL_ASSERT(!isLocked);
    saved.savedSectionID = sectionID;
    saved.name = name;
    saved.note = note;
    // INVALID_ID makes SavedSection::restore skip the title image.
    saved.titleImageID = hasTitleImage() ? titleImage.getImageID() : INVALID_ID;
    saved.titleImageInstanceID = titleImage.imageInstanceID;
    // Saved last to first and without successors, because restoreAll runs backwards and each item
    // then goes to the end. A page A, B, C is saved as C, B, A and restored as A, B, C, each
    // appended after the one before.
    for (auto i = usedContents.rbegin(); i != usedContents.rend(); ++i)
        saved.usedItems.add((*i)->createSavedItem(sectionID, CATEG_USED, INVALID_ID));
    for (auto i = notUsedContents.rbegin(); i != notUsedContents.rend(); ++i)
        saved.notUsedItems.add((*i)->createSavedItem(sectionID, CATEG_NOT_USED, INVALID_ID));
}

} // namespace Data
