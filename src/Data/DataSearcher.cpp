#include "Data/DataSearcher.h"

#include "Data/DataManager.h"
#include "Data/ImageInstance.h"
#include "Data/ImageTagsTable.h"
#include "Data/ImagesTable.h"
#include "Data/InlineNote.h"
#include "Data/Section.h"
#include "Data/SubsectionPlaceholder.h"
#include "Data/Tag.h"
#include "Data/TagsManager.h"
#include "Images/ParallelRows.h"
#include "Platform/Database/UnicodeLike.h"
#include "Utils/DBCommand.h"
#include "Utils/DBRecordset.h"
#include "Utils/Exceptions.h"
#include "Utils/Logging.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <functional>
#include <mutex>
#include <unordered_map>

namespace Data {

namespace {

using Utils::Synchronize::Lock;

// An id list as one parameter: a JSON array that the query opens with
// json_each, however long the list is.
tstring idArray(const IDSet& ids)
{
    tstring text = L"[";
    for (int32_t id : ids) {
        if (text.size() > 1)
            text += L',';
        text += std::to_wstring(id);
    }
    return text + L"]";
}

// Runs work(first, end) over slices of 0..count-1 on several threads, the
// calling thread among them; `cost` is a rough cost of one item (small jobs
// stay on the calling thread). The threads take no lock: the caller holds
// the data lock for them. The first exception a slice throws stops the
// others and is thrown here.
void inParallel(size_t count, int64_t cost, const std::function<void(size_t first, size_t end)>& work)
{
    std::mutex failed;
    std::exception_ptr failure;
    std::atomic<bool> stop{false};
    Images::ParallelRows::run(int(count), cost, [&](int first, int end) {
        if (stop.load(std::memory_order_relaxed))
            return;
        try {
            work(size_t(first), size_t(end));
        } catch (...) {
            std::lock_guard<std::mutex> guard(failed);
            if (!failure)
                failure = std::current_exception();
            stop = true;
        }
    }, nullptr);
    if (failure)
        std::rethrow_exception(failure);
}

const wchar_t* const IN_ID_ARRAY = L" IN (SELECT value FROM json_each(?))";
const wchar_t* const LIKE = L" LIKE ? ESCAPE '\\'";

// The chosen tags with every tag below them.
IDSet widenedTags(const IDSet& tags)
{
    IDSet all;
    for (int32_t tagID : tags) {
        if (!theTagsManager.tagExists(tagID))
            continue;
        all.addID(tagID);
        theTagsManager.getTag(tagID)->collectSubtreeIDs(all);
    }
    return all;
}

} // namespace

// -- the search ---------------------------------------------------------------

void DataManager::search(const Options::SearchOptions& criteria,
                         std::unique_ptr<DataSearcherResults>& results)
{
    Lock lock(*this);
    DataSearcher searcher;
    searcher.search(criteria, results);
}

tstring DataSearcher::escapeLikeText(const tstring& text)
{
    tstring escaped;
    escaped.reserve(text.size());
    for (wchar_t c : text) {
        if (c == L'\\' || c == L'%' || c == L'_')
            escaped += L'\\';
        escaped += c;
    }
    return escaped;
}

void DataSearcher::search(const Options::SearchOptions& options, std::unique_ptr<Results>& results)
{
    SL_ASSERT(results.get() == NULL);
    SL_ASSERT(searchResults.get() == NULL);
    Lock lock(theDataManager);
    searchResults = std::make_unique<Results>();
    criteria = options;
    hasTags = !criteria.tags.empty();
    searchText = escapeLikeText(criteria.text);

    std::vector<int32_t> tree;
    theDataManager.getSectionTree(theDataManager.getRootSectionID(), tree);
    sectionOrder.clear();
    sectionOrder.reserve(tree.size());
    for (size_t i = 0; i < tree.size(); ++i)
        sectionOrder.emplace(tree[i], int32_t(i));

    allowedSections.clear();
    if (criteria.whichAlbums == Options::SearchOptions::ONE_ALBUM) {
        std::vector<int32_t> chosen;
        if (criteria.includeSubalbums)
            theDataManager.getSectionTree(criteria.albumID, chosen);
        else
            chosen.push_back(criteria.albumID);
        allowedSections.insert(chosen.begin(), chosen.end());
    }
    chosenTagTrees.clear();
    for (int32_t tagID : criteria.tags) {
        IDSet one;
        one.addID(tagID);
        chosenTagTrees.push_back(widenedTags(one));
    }

    searchImages();
    if (criteria.inAlbums && !searchText.empty() && !criteria.searchByDate && !hasTags) {
        searchInlineNotes();
        searchSections();
    }
    searchResults->placeRecords();
    results = std::move(searchResults);
}

void DataSearcher::addSectionFilter(tstring& sql, const wchar_t* column) const
{
    if (criteria.whichAlbums == Options::SearchOptions::ALL_ALBUMS)
        return;
    sql += L" AND ";
    sql += column;
    sql += IN_ID_ARRAY;
}

void DataSearcher::bindSectionFilter(Utils::DB::Command& command) const
{
    if (criteria.whichAlbums != Options::SearchOptions::ALL_ALBUMS)
        command.addStringParameter(idArray(allowedSections));
}

// The tags whose name holds the text, with every tag below them.
void DataSearcher::collectTextTags(IDSet& tags)
{
    Utils::DB::Command command(DataManager::openConnection());
    command.create(tstring(L"SELECT tag_id FROM Tags WHERE name") + LIKE);
    command.addStringParameter(L"%" + searchText + L"%");
    Utils::DB::Recordset recSet;
    recSet.open(command);
    IDSet named;
    for (; !recSet.isEOF(); recSet.moveNext())
        named.addID(recSet.getInt(0));
    tags = widenedTags(named);
}

// The images that carry one of the tags, as a set of bits by image id.
void DataSearcher::collectTaggedImages(const IDSet& tags, std::vector<bool>& images)
{
    images.clear();
    theImageTagsTable.markImagesOfTags(tags, images);
}

// The images' texts, dates and tags are all in memory: neither the Images
// nor the ImageTags table is read.
void DataSearcher::searchImages()
{
    ImageSearchTexts::Query query;
    auto has = [](const std::vector<bool>& images, int32_t imageID) {
        return imageID >= 0 && size_t(imageID) < images.size() && images[size_t(imageID)];
    };
    std::vector<bool> chosenTagged;
    if (hasTags) {
        collectTaggedImages(widenedTags(criteria.tags), chosenTagged);
        const bool wanted = criteria.filterMode != Options::SearchOptions::HAS_NO_TAG;
        query.accepts = [&, wanted](int32_t imageID) { return has(chosenTagged, imageID) == wanted; };
    }

    std::vector<bool> textTagged;
    if (!searchText.empty()) {
        bool searchable = false;
        if (criteria.inTags) {
            IDSet textTags;
            collectTextTags(textTags);
            if (!textTags.empty()) {
                collectTaggedImages(textTags, textTagged);
                query.matchesTextAnyway = [&](int32_t imageID) { return has(textTagged, imageID); };
                searchable = true;
            }
        }
        query.inDescriptionsAndNotes = criteria.inImages;
        query.inFilenames = criteria.inFilenames;
        searchable = searchable || criteria.inImages || criteria.inFilenames;
        // A text that nothing can match finds nothing: the other criteria
        // never search without it.
        if (!searchable)
            return;
        query.needle = Platform::Database::foldedContainedText(Utils::toUtf8(criteria.text));
        if (query.needle.empty())
            return;
    }
    query.byDate = criteria.searchByDate;
    query.dateFrom = criteria.dateFrom;
    query.dateTo = criteria.dateTo;
    if (!hasTags && searchText.empty() && !criteria.searchByDate)
        return;

    std::vector<int32_t> imageIDs;
    theImagesTable.findImages(query, imageIDs);
    readImageHits(imageIDs);
}

bool DataSearcher::hasAllChosenTags(const IDSet& imageTags) const
{
    for (const IDSet& tree : chosenTagTrees) {
        const bool carried = std::any_of(tree.begin(), tree.end(),
                                         [&](int32_t tagID) { return imageTags.contains(tagID); });
        if (!carried)
            return false;
    }
    return true;
}

// The place where an image is found: its first allowed instance in tree
// order (on a tie, the lower instance id, as the table's rows come); false
// when no instance is allowed. An instance that only makes the image a
// section's title image never counts.
bool DataSearcher::chooseImageInstance(const std::vector<DataManager::ImgInstInfo>& instances,
                                       DataManager::ImgInstInfo& chosen) const
{
    bool found = false;
    int32_t chosenOrder = 0;
    for (const DataManager::ImgInstInfo& instance : instances) {
        if (instance.categ == IS_TITLE)
            continue;
        if (instance.categ == CATEG_NOT_USED && !criteria.includeShoeboxes)
            continue;
        if (criteria.whichAlbums != Options::SearchOptions::ALL_ALBUMS
            && !allowedSections.contains(instance.sectionID))
            continue;
        const auto place = sectionOrder.find(instance.sectionID);
        const int32_t order = place == sectionOrder.end() ? INT32_MAX : place->second;
        if (found
            && (order > chosenOrder
                || (order == chosenOrder && instance.imageInstanceID > chosen.imageInstanceID)))
            continue;
        chosen = instance;
        chosenOrder = order;
        found = true;
    }
    return found;
}

// The found images, ascending ids: each image is found once, where
// chooseImageInstance places it. The records are made on several threads,
// each into its own places of the list.
void DataSearcher::readImageHits(const std::vector<int32_t>& imageIDs)
{
    const bool allTags = hasTags && criteria.filterMode == Options::SearchOptions::HAS_ALL_TAGS;
    Records hits(imageIDs.size());
    // Each hit's section, kept beside it: the grouping below then reads no
    // record.
    std::vector<int32_t> hitSections(imageIDs.size(), INVALID_ID);
    constexpr int64_t COST_OF_A_RECORD = 4096;
    inParallel(imageIDs.size(), COST_OF_A_RECORD, [&](size_t first, size_t end) {
        for (size_t i = first; i < end; ++i) {
            ImageSearchTexts::Slot slot = ImageSearchTexts::NO_SLOT;
            const auto* instances = theImagesTable.peekInstances(imageIDs[i], slot);
            DataManager::ImgInstInfo chosen;
            if (!instances || slot == ImageSearchTexts::NO_SLOT || !chooseImageInstance(*instances, chosen))
                continue;
            auto instance = std::make_unique<ImageInstance>(chosen.imageInstanceID);
            // The hit carries its own record; the table's cache is left
            // alone, so a search costs the same whenever it runs.
            theImagesTable.peekSearchedImage(slot, instance->getImage());
            if (allTags && !hasAllChosenTags(instance->getImage().tags))
                continue;
            hits[i] = std::make_unique<DataSearcherRecord>(std::move(instance), chosen.sectionID);
            hitSections[i] = chosen.sectionID;
        }
    });
    // Entered section by section, each section's hits in image order, as
    // they came; each section's list is found in a small hash of its own.
    std::unordered_map<int32_t, Records*> sectionLists;
    for (size_t i = 0; i < hits.size(); ++i) {
        if (!hits[i])
            continue;
        Records*& sectionRecords = sectionLists[hitSections[i]];
        if (!sectionRecords)
            sectionRecords = searchResults->getSectionRecords(hitSections[i], true);
        SL_ASSERT(hits[i]->posInSection == DataSearcherRecord::UNKNOWN_POS);
        sectionRecords->push_back(std::move(hits[i]));
    }
}

void DataSearcher::searchInlineNotes()
{
    tstring sql = tstring(L"SELECT note_id, section_id, text FROM InlineNotes WHERE (text") + LIKE
                + L")";
    addSectionFilter(sql, L"section_id");
    Utils::DB::Command command(DataManager::openConnection());
    command.create(sql);
    command.addStringParameter(L"%" + searchText + L"%");
    bindSectionFilter(command);
    Utils::DB::Recordset recSet;
    recSet.open(command);
    for (; !recSet.isEOF(); recSet.moveNext()) {
        auto note = std::make_unique<InlineNoteInstance>(recSet.getInt("note_id"));
        note->note.setText(recSet.getString("text"));
        searchResults->addRecord(
            std::make_unique<DataSearcherRecord>(std::move(note), recSet.getInt("section_id")));
    }
}

void DataSearcher::searchSections()
{
    tstring sql = L"SELECT Sections2Sections.section_id AS parent_id, "
                  L"Sections.section_id AS found_id "
                  L"FROM Sections2Sections JOIN Sections "
                  L"ON Sections2Sections.sub_section_id=Sections.section_id "
                  L"WHERE (Sections.name"
                + tstring(LIKE) + L" OR Sections.note" + LIKE + L")";
    addSectionFilter(sql, L"Sections.section_id");
    Utils::DB::Command command(DataManager::openConnection());
    command.create(sql);
    const tstring pattern = L"%" + searchText + L"%";
    command.addStringParameter(pattern);
    command.addStringParameter(pattern);
    bindSectionFilter(command);
    Utils::DB::Recordset recSet;
    recSet.open(command);
    for (; !recSet.isEOF(); recSet.moveNext()) {
        auto placeholder = std::make_unique<SubsectionPlaceholder>(recSet.getInt("found_id"));
        searchResults->addRecord(std::make_unique<DataSearcherRecord>(
            std::move(placeholder), recSet.getInt("parent_id")));
    }
}

// -- the result ---------------------------------------------------------------

void DataSearcherResults::addRecord(std::unique_ptr<DataSearcherRecord> record)
{
    SL_ASSERT(record->posInSection == DataSearcherRecord::UNKNOWN_POS);
    getSectionRecords(record->parentSectionID, true)->push_back(std::move(record));
}

DataSearcherResults::Records* DataSearcherResults::getSectionRecords(int32_t sectionID, bool create)
{
    auto i = sections.find(sectionID);
    if (i != sections.end())
        return &i->second;
    if (!create)
        return nullptr;
    return &sections[sectionID];
}

size_t DataSearcherResults::getNumRecords() const
{
    size_t count = 0;
    for (const auto& [sectionID, records] : sections)
        count += records.size();
    return count;
}

void DataSearcherResults::placeRecords()
{
    Lock lock(theDataManager);
    if (sections.empty())
        return;
    // Records made by the search have no content item id yet and are found
    // by kind and native id; records a view placed before by their id.
    const bool byContentItemID = sections.begin()->second.front()->item->getContentItemID() != 0;
    // Each section on its own, on several threads: a section's walk takes
    // only that section's lock.
    std::vector<std::pair<Section*, Records*>> work;
    work.reserve(sections.size());
    size_t numRecords = 0;
    for (auto& [sectionID, records] : sections) {
        Section* section = theDataManager.getSection(sectionID);
        SL_ASSERT(section != nullptr);
        work.emplace_back(section, &records);
        numRecords += records.size();
    }
    const int64_t cost = int64_t(numRecords / work.size() + 1) * 256;
    inParallel(work.size(), cost, [&](size_t first, size_t end) {
        for (size_t i = first; i < end; ++i)
            placeSectionRecords(*work[i].first, *work[i].second, byContentItemID);
    });
    moveSectionHits();
    std::vector<Records*> lists;
    lists.reserve(sections.size());
    for (auto& [sectionID, records] : sections)
        lists.push_back(&records);
    inParallel(lists.size(), cost, [&](size_t first, size_t end) {
        for (size_t i = first; i < end; ++i) {
            std::stable_sort(lists[i]->begin(), lists[i]->end(), [](const auto& a, const auto& b) {
                if (a->categ != b->categ)
                    return a->categ == CATEG_USED;
                return a->posInSection < b->posInSection;
            });
        }
    });
}

void DataSearcherResults::placeSectionRecords(Section& section, Records& records,
                                                bool byContentItemID)
{
    const int32_t sectionID = section.getID();
    // Every item of the section is looked up: hash maps, the native id
    // keyed together with the item's kind.
    auto nativeKey = [](const SectionContentItem& item) {
        return (uint64_t(uint32_t(item.getItemType())) << 32) | uint32_t(item.getNativeID());
    };
    std::unordered_map<int32_t, DataSearcherRecord*> contentItemID2Index;
    std::unordered_map<uint64_t, DataSearcherRecord*> nativeID2Index;
    if (byContentItemID)
        contentItemID2Index.reserve(records.size());
    else
        nativeID2Index.reserve(records.size());
    for (const auto& record : records) {
        if (byContentItemID)
            contentItemID2Index[record->item->getContentItemID()] = record.get();
        else
            nativeID2Index[nativeKey(*record->item)] = record.get();
    }
    SL_ASSERT(!contentItemID2Index.empty() || !nativeID2Index.empty());

    size_t numFound = 0;
    for (SectionCategory categ : {CATEG_USED, CATEG_NOT_USED}) {
        // Only the items' kinds, ids and order count here: the image records
        // of the section are not read (the hits carry their own), so a
        // search right after start-up costs what a later one does.
        const Section::Contents& contents = section.getLoadedContents(categ);
        SectionLocker locker(section);
        int32_t position = 0;
        for (const SectionContentItem* item : contents) {
            if (numFound == records.size())
                break; // every hit has its place: the rest need not be looked at
            DataSearcherRecord* searcherRecord = nullptr;
            if (byContentItemID) {
                auto i = contentItemID2Index.find(item->getContentItemID());
                searcherRecord = i == contentItemID2Index.end() ? nullptr : i->second;
            } else {
                auto i = nativeID2Index.find(nativeKey(*item));
                searcherRecord = i == nativeID2Index.end() ? nullptr : i->second;
            }
            if (searcherRecord != nullptr) {
                SL_ASSERT(searcherRecord->posInSection == DataSearcherRecord::UNKNOWN_POS);
                SL_ASSERT(searcherRecord->parentSectionID == sectionID);
                searcherRecord->categ = categ;
                searcherRecord->posInSection = position;
                searcherRecord->item->setContentItemID(item->getContentItemID());
                ++numFound;
            }
            ++position;
        }
    }
    SL_ASSERT(numFound == records.size());
}

void DataSearcherResults::moveSectionHits()
{
    std::vector<std::unique_ptr<DataSearcherRecord>> moved;
    for (auto i = sections.begin(); i != sections.end();) {
        Records& records = i->second;
        for (auto j = records.begin(); j != records.end();) {
            if ((*j)->item->getItemType() != SectionContentItem::SUBSECTION) {
                ++j;
                continue;
            }
            moved.push_back(std::move(*j));
            j = records.erase(j);
        }
        i = records.empty() ? sections.erase(i) : std::next(i);
    }
    for (auto& record : moved) {
        record->posInSection = -1;
        const int32_t foundID = record->item->getNativeID();
        getSectionRecords(foundID, true)->push_back(std::move(record));
    }
}

} // namespace Data
