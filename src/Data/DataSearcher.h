// The search of the catalogue: images (by description, note, last file
// name, tag names, creation date and chosen tags), inline notes and
// subsections (by name or note), answered grouped by the section that holds
// each hit, with the hit's place in that section.
//
// Every value reaches the database as a bound parameter; texts are matched
// with LIKE ... ESCAPE '\' and the engine's case folding of every script
// (the connection's LIKE), id lists as one JSON array parameter. The images
// are searched in memory: the image table (theImagesTable) holds every
// image's searched columns, folded as that LIKE folds them, and every
// placement, and the tags table in memory each image's tags; the sections
// are searched in memory too, and the database gives only the names of
// tags and the texts of inline notes. Runs under the data lock on the
// user-interface thread (DataManager::search).
#pragma once

#include "Data/DataBasic.h"
#include "Data/DataManager.h"
#include "Data/IDSet.h"
#include "Data/IdIndex.h"
#include "Data/SearchOptions.h"
#include "Data/SectionContentItem.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

namespace Utils::DB {
class Command;
class Recordset;
}

namespace Data {

class Section;

// One hit: the item as it stands in its section (an image instance with the
// image's record, an inline note with its text, or the placeholder of a
// subsection), the section, and the item's place there once placed.
//
// A search finds up to every image of the catalogue, and a view shows a few
// of them: an image's hit keeps only its ids, and its item (the placement
// with a copy of the image's record) is made when first asked for.
class DataSearcherRecord {
public:
    static constexpr int32_t UNKNOWN_POS = -999;

    // A record of an item made already (a note, a subsection, a view's
    // placeholder of one of its drawers).
    DataSearcherRecord(std::unique_ptr<SectionContentItem> item, int32_t parentSectionID);
    // The hit of an image placed by that image instance.
    DataSearcherRecord(int32_t imageInstanceID, int32_t imageID, int32_t parentSectionID);

    DataSearcherRecord(DataSearcherRecord&&) noexcept = default;
    DataSearcherRecord& operator=(DataSearcherRecord&&) noexcept = default;

    SectionContentItem::ItemType getItemType() const { return itemType; }
    int32_t getNativeID() const { return nativeID; }
    // The placed image's id (image hits), else INVALID_ID.
    int32_t getImageID() const { return imageID; }
    int32_t getContentItemID() const { return contentItemID; }
    void setContentItemID(int32_t id);
    // The item, made when first asked for from the catalogue as it stands
    // then (the image's searched columns and tags); null when the image is
    // no longer catalogued. Takes the data lock.
    SectionContentItem* getItem();

    int32_t parentSectionID;
    SectionCategory categ = CATEG_USED;
    // Index among the items of the category; -1 for a section found by its
    // own name or note.
    int32_t posInSection = UNKNOWN_POS;
    // The record's user keeps a value of its own here.
    intptr_t userData = 0;

private:
    std::unique_ptr<SectionContentItem> item;
    SectionContentItem::ItemType itemType;
    int32_t nativeID;
    int32_t imageID = INVALID_ID;
    int32_t contentItemID = INVALID_ID;
};

// The hits of a search by section id. The result owns its records; a user
// that wants to keep one moves it out of its list.
//
// Placing a section's records walks its items; a view shows the first hits
// in the albums' order and reads only a few sections' lists, so after
// placeRecords each list is placed when it is first asked for, as the
// section stands then.
class DataSearcherResults {
public:
    using Records = std::vector<DataSearcherRecord>;

    // The record must not be placed yet.
    void addRecord(DataSearcherRecord record);
    // The section's list, placed; created when asked, else null when absent.
    Records* getSectionRecords(int32_t sectionID, bool create);
    // Every list, placed.
    const std::map<int32_t, Records>& getAllRecords();
    // Placed or not.
    size_t getNumRecords() const;

    // Has every record found among its section's items, with its category,
    // position and content item id; lists each found subsection under its
    // own id (position -1); and sorts every list, page before shoebox, by
    // position. A record whose item has left its section is dropped. Takes
    // the data lock, here and wherever a list is placed later.
    void placeRecords();

private:
    void placeSectionRecords(Section& section, Records& records) const;
    void placeWaiting(std::map<int32_t, Records>::iterator list);
    void placeAllWaiting();
    static void sortByPlace(Records& records);
    // The found subsections of these sections, placed, to their own lists.
    void moveSectionHits(const std::vector<int32_t>& parents);

    std::map<int32_t, Records> sections;
    // The lists placeRecords left to be placed when asked for.
    std::unordered_set<int32_t> waiting;
    // Records made by the search are found by kind and native id; those a
    // view gives back (placed before) by content item id.
    bool byContentItemID = false;
};

class DataSearcher {
public:
    using Results = DataSearcherResults;
    using Records = DataSearcherResults::Records;

    // Runs the search; `results` must be empty and receives a new result.
    void search(const Options::SearchOptions& criteria, std::unique_ptr<Results>& results);

    // The text with the LIKE wildcards and the escape character escaped,
    // for "LIKE ? ESCAPE '\'".
    static tstring escapeLikeText(const tstring& text);

private:
    void searchImages();
    void searchInlineNotes();
    void searchSections();
    void collectTextTags(IDSet& tags);
    void addSectionFilter(tstring& sql, const wchar_t* column) const;
    void bindSectionFilter(Utils::DB::Command& command) const;
    bool hasAllChosenTags(const IDSet& imageTags) const;
    bool chooseImageInstance(const std::vector<DataManager::ImgInstInfo>& instances,
                             DataManager::ImgInstInfo& chosen, int32_t& chosenOrder) const;
    void readImageHits(const std::vector<int32_t>& imageIDs);
    static void collectTaggedImages(const IDSet& tags, std::vector<bool>& images);
    // Depth-first from the section, subsections in their order.
    void walkTree(Section& section, int32_t parentID);
    // Indexes the walked tree's sections for orderOf.
    void indexTreeOrder();
    // Whether the text, folded, holds the folded text searched for.
    bool holdsNeedle(const tstring& text, std::string& folded) const;

    Options::SearchOptions criteria;
    tstring searchText;
    bool hasTags = false;
    IDSet allowedSections;
    // The subtree of each chosen tag, for the all-tags test.
    std::vector<IDSet> chosenTagTrees;
    // The text searched for, folded as the catalogue's LIKE folds it.
    std::string needle;
    // The sections of the albums' tree in its order, each with its parent.
    struct TreePlace {
        Section* section;
        int32_t parentID;
    };
    std::vector<TreePlace> tree;
    // The place of each section in tree order, INT32_MAX outside the tree.
    int32_t orderOf(int32_t sectionID) const;
    // The tree's section ids, and the place in tree order of each, by its
    // position among them.
    IdIndex treeSectionIDs;
    std::vector<int32_t> treeOrders;
    std::unique_ptr<Results> searchResults;
};

} // namespace Data
