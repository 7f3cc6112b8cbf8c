// One section of an album: its name, note and title image, its page
// (CATEG_USED: images, notes and subsection placeholders in display order),
// its shoebox (CATEG_NOT_USED: images and notes kept aside) and its
// subsections in sibling order. Owned by theDataManager.
//
// A section has a lock of its own, taken by its operations; a caller that
// walks a list holds a SectionLocker meanwhile, and while it does, the
// operations that would change the lists refuse to run ("!isLocked"). The
// image records of the items are read on the first getContents.
#pragma once

#include "Data/DataBasic.h"
#include "Data/ImageInstance.h"
#include "Utils/Synchronize.h"
#include "Utils/Utils.h"

#include <cstdint>
#include <list>
#include <unordered_map>
#include <vector>

namespace Data {

class Image;
class InlineNote;
class SavedSection;
class SectionContentItem;

class Section : public Utils::Synchronize::Synchronized {
public:
    using Contents = std::list<SectionContentItem*>;

    Section(int32_t sectionID, const tstring& name, const tstring& note);
    // Deletes the items (never the child sections).
    ~Section();
    Section(const Section&) = delete;
    Section& operator=(const Section&) = delete;

    int32_t getID() const { return sectionID; }
    const tstring& getName() const { return name; }
    const tstring& getNote() const { return note; }
    void setName(const tstring& name);
    void setNote(const tstring& note);
    const ImageInstance& getTitleImage() const { return titleImage; }
    void setTitleImage(const ImageInstance& instance);
    bool hasTitleImage() const { return titleImage.imageInstanceID != INVALID_ID; }
    const std::vector<Section*>& getSubsections() const { return subSections; }
    bool getDetailsWereRead() const { return detailsWereRead; }

    void setLocked(bool lock);
    // Clears isLocked at the end of a walk; never throws (a walk that finds
    // the flag already cleared is logged).
    void endWalk() noexcept;
    // The list of the category, after reading the image records when needed.
    const Contents& getContents(SectionCategory categ);
    // The list as it stands, image records read or not (for the image
    // store, which keeps the records itself).
    const Contents& getLoadedContents(SectionCategory categ) const
    {
        return categ == CATEG_USED ? usedContents : notUsedContents;
    }
    SectionContentItem* getItem(SectionCategory categ, int32_t contentItemID);
    int32_t getSuccessorItemID(SectionCategory categ, int32_t contentItemID);
    int32_t findImageInstance(SectionCategory categ, int32_t imageInstanceID);
    int32_t getSubsectionItem(SectionCategory categ, int32_t sectionID);
    SectionCategory getNoteCategory(int32_t noteID);
    void updateNote(SectionCategory categ, int32_t noteID, const InlineNote& note);
    // The placement (or the title image) holds `image` (shared).
    void updateInstanceImage(SectionCategory categ, int32_t imageInstanceID,
                             const SharedImage& image);
    // Takes ownership of the item, before the successor (INVALID_ID: at the
    // end), under the given content item id (INVALID_ID: a new one).
    // Returns the item's content item id.
    int32_t insertItem(SectionCategory categ, SectionContentItem* item, int32_t successorItemID,
                       int32_t contentItemID);
    // Takes ownership of an item read at start-up and appends it under a new
    // content item id. The rows the items come from make each one unique,
    // so nothing is looked up first.
    void appendLoadedItem(SectionCategory categ, SectionContentItem* item);
    void removeItem(SectionCategory categ, int32_t contentItemID);
    void moveItem(SectionCategory categ, int32_t contentItemID, int32_t successorItemID);
    void getItemIDs(SectionCategory categ, std::vector<int32_t>& ids);
    void addSubsection(Section* child, Section* successor);
    void removeSubsection(Section* child);
    void saveContents(SavedSection& saved);

private:
    friend class DataManager;

    Contents& listOf(SectionCategory categ) { return categ == CATEG_USED ? usedContents : notUsedContents; }
    void readDetails();
    Contents::iterator findItem(Contents& contents, int32_t contentItemID);
    Contents::iterator findNative(Contents& contents, int32_t itemType, int32_t nativeID);
    // Where each item sits, by content item id and by kind and native id, so
    // that a lookup on a page of 100,000 items does not walk the list. The
    // operations above keep it in step; it is rebuilt on the next lookup
    // after a list was changed directly (forgetPlaces).
    struct Place {
        SectionCategory categ;
        Contents::iterator at;
    };
    static uint64_t nativeKey(int32_t itemType, int32_t nativeID)
    {
        return (uint64_t(uint32_t(itemType)) << 32) | uint32_t(nativeID);
    }
    void ensurePlaces();
    void addPlace(SectionCategory categ, Contents::iterator at);
    void forgetPlaces() { placesKnown = false; }

    int32_t sectionID;
    tstring name;
    tstring note;
    ImageInstance titleImage;
    int32_t nextContentItemID = 1;
    bool detailsWereRead = false;
    bool isLocked = false;
    std::vector<Section*> subSections;
    Contents usedContents;
    Contents notUsedContents;
    std::unordered_map<int32_t, Place> placesByItemID;
    std::unordered_map<uint64_t, Place> placesByNative;
    bool placesKnown = false;
};

// Holds a section locked while its lists are walked.
class SectionLocker {
public:
    explicit SectionLocker(Section& section) : section(section)
    {
        section.lock();
        section.setLocked(true);
    }
    ~SectionLocker()
    {
        section.endWalk();
        section.unlock();
    }
    SectionLocker(const SectionLocker&) = delete;
    SectionLocker& operator=(const SectionLocker&) = delete;

private:
    Section& section;
};

} // namespace Data
