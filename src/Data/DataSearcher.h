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
// placement, and the tags table in memory each image's tags; the database
// gives only the names of tags, inline notes and sections. Runs under the data lock on the user-interface thread
// (DataManager::search).
#pragma once

#include "Data/DataBasic.h"
#include "Data/DataManager.h"
#include "Data/IDSet.h"
#include "Data/SearchOptions.h"
#include "Data/SectionContentItem.h"

#include <cstdint>
#include <map>
#include <memory>
#include <unordered_map>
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
class DataSearcherRecord {
public:
    static constexpr int32_t UNKNOWN_POS = -999;

    DataSearcherRecord(std::unique_ptr<SectionContentItem> item, int32_t parentSectionID)
        : item(std::move(item)), parentSectionID(parentSectionID)
    {
    }

    std::unique_ptr<SectionContentItem> item;
    int32_t parentSectionID;
    SectionCategory categ = CATEG_USED;
    // Index among the items of the category; -1 for a section found by its
    // own name or note.
    int32_t posInSection = UNKNOWN_POS;
    // The record's user keeps a value of its own here.
    intptr_t userData = 0;
};

// The hits of a search by section id. The result owns its records; a user
// that wants to keep one moves it out of its list.
class DataSearcherResults {
public:
    using Records = std::vector<std::unique_ptr<DataSearcherRecord>>;

    // The record must not be placed yet.
    void addRecord(std::unique_ptr<DataSearcherRecord> record);
    // The section's list; created when asked, else null when absent.
    Records* getSectionRecords(int32_t sectionID, bool create);
    const std::map<int32_t, Records>& getAllRecords() const { return sections; }
    size_t getNumRecords() const;

    // Finds every record among its section's items and sets its category,
    // position and content item id; then lists each found subsection under
    // its own id (position -1) and sorts every list, page before shoebox,
    // by position. Every record must be found.
    void placeRecords();

private:
    void placeSectionRecords(Section& section, Records& records, bool byContentItemID);
    void moveSectionHits();

    std::map<int32_t, Records> sections;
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
                             DataManager::ImgInstInfo& chosen) const;
    void readImageHits(const std::vector<int32_t>& imageIDs);
    static void collectTaggedImages(const IDSet& tags, std::vector<bool>& images);

    Options::SearchOptions criteria;
    tstring searchText;
    bool hasTags = false;
    IDSet allowedSections;
    // The subtree of each chosen tag, for the all-tags test.
    std::vector<IDSet> chosenTagTrees;
    // The place of each section in tree order.
    std::unordered_map<int32_t, int32_t> sectionOrder;
    std::unique_ptr<Results> searchResults;
};

} // namespace Data
