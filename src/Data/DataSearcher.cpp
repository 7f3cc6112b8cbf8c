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
#include <cstring>
#include <exception>
#include <functional>
#include <iterator>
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

    needle.clear();
    if (!searchText.empty())
        needle = Platform::Database::foldedContainedText(Utils::toUtf8(criteria.text));
    tree.clear();
    if (Section* root = theDataManager.getSection(theDataManager.getRootSectionID()))
        walkTree(*root, INVALID_ID);
    indexTreeOrder();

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
        query.needle = needle;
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
// order (on a tie, the lower instance id, as the table's rows come), and
// the place of its section in that order (INT32_MAX for a section outside
// the tree); false when no instance is allowed. An instance that only makes the image a
// section's title image never counts.
bool DataSearcher::chooseImageInstance(const std::vector<DataManager::ImgInstInfo>& instances,
                                       DataManager::ImgInstInfo& chosen, int32_t& chosenOrder) const
{
    bool found = false;
    chosenOrder = 0;
    for (const DataManager::ImgInstInfo& instance : instances) {
        if (instance.categ == IS_TITLE)
            continue;
        if (instance.categ == CATEG_NOT_USED && !criteria.includeShoeboxes)
            continue;
        if (criteria.whichAlbums != Options::SearchOptions::ALL_ALBUMS
            && !allowedSections.contains(instance.sectionID))
            continue;
        const int32_t order = orderOf(instance.sectionID);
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
// chooseImageInstance places it. The places are chosen on several threads,
// each into its own places of a list; the records keep only the ids.
void DataSearcher::readImageHits(const std::vector<int32_t>& imageIDs)
{
    const bool allTags = hasTags && criteria.filterMode == Options::SearchOptions::HAS_ALL_TAGS;
    struct Hit {
        int32_t imageInstanceID;
        int32_t sectionID = INVALID_ID; // INVALID_ID: not found
        int32_t order;
    };
    std::vector<Hit> hits(imageIDs.size());
    constexpr int64_t COST_OF_A_HIT = 512;
    inParallel(imageIDs.size(), COST_OF_A_HIT, [&](size_t first, size_t end) {
        IDSet imageTags;
        for (size_t i = first; i < end; ++i) {
            ImageSearchTexts::Slot slot = ImageSearchTexts::NO_SLOT;
            const auto* instances = theImagesTable.peekInstances(imageIDs[i], slot);
            DataManager::ImgInstInfo chosen;
            int32_t order = 0;
            if (!instances || slot == ImageSearchTexts::NO_SLOT || !chooseImageInstance(*instances, chosen, order))
                continue;
            if (allTags) {
                theImageTagsTable.peekImageTags(imageIDs[i], imageTags);
                if (!hasAllChosenTags(imageTags))
                    continue;
            }
            hits[i] = {chosen.imageInstanceID, chosen.sectionID, order};
        }
    });
    // Each section's list is made once, at its size; then the hits enter
    // it in image order, as they came. A section outside the tree (none
    // in a sound catalogue) is looked up by its id.
    std::vector<uint32_t> counts(tree.size(), 0);
    std::unordered_map<int32_t, size_t> outsideCounts;
    for (const Hit& hit : hits) {
        if (hit.sectionID == INVALID_ID)
            continue;
        if (size_t(hit.order) < tree.size())
            ++counts[size_t(hit.order)];
        else
            ++outsideCounts[hit.sectionID];
    }
    std::vector<Records*> lists(tree.size(), nullptr);
    for (size_t order = 0; order < tree.size(); ++order) {
        if (counts[order] > 0) {
            lists[order] = searchResults->getSectionRecords(tree[order].section->getID(), true);
            lists[order]->reserve(counts[order]);
        }
    }
    std::unordered_map<int32_t, Records*> outsideLists;
    for (const auto& [sectionID, count] : outsideCounts) {
        outsideLists[sectionID] = searchResults->getSectionRecords(sectionID, true);
        outsideLists[sectionID]->reserve(count);
    }
    for (size_t i = 0; i < hits.size(); ++i) {
        const Hit& hit = hits[i];
        if (hit.sectionID == INVALID_ID)
            continue;
        Records* list = size_t(hit.order) < tree.size() ? lists[size_t(hit.order)] : outsideLists[hit.sectionID];
        list->emplace_back(hit.imageInstanceID, imageIDs[i], hit.sectionID);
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
        searchResults->addRecord(DataSearcherRecord(std::move(note), recSet.getInt("section_id")));
    }
}

// The sections are in memory with their names and notes: the text is
// looked for there, folded as the catalogue's LIKE folds it.
void DataSearcher::searchSections()
{
    const bool allAlbums = criteria.whichAlbums == Options::SearchOptions::ALL_ALBUMS;
    std::vector<uint8_t> found(tree.size(), 0);
    inParallel(tree.size(), 256, [&](size_t first, size_t end) {
        std::string folded;
        for (size_t i = first; i < end; ++i) {
            const TreePlace& place = tree[i];
            if (place.parentID == INVALID_ID)
                continue; // the root is no one's subsection
            if (!allAlbums && !allowedSections.contains(place.section->getID()))
                continue;
            found[i] = holdsNeedle(place.section->getName(), folded) || holdsNeedle(place.section->getNote(), folded);
        }
    });
    for (size_t i = 0; i < tree.size(); ++i) {
        if (found[i]) {
            auto placeholder = std::make_unique<SubsectionPlaceholder>(tree[i].section->getID());
            searchResults->addRecord(DataSearcherRecord(std::move(placeholder), tree[i].parentID));
        }
    }
}

bool DataSearcher::holdsNeedle(const tstring& text, std::string& folded) const
{
    // Letters of ASCII fold to ASCII in every scheme: such a text is folded
    // here, the rest by the catalogue's folding.
    if (std::all_of(text.begin(), text.end(), [](wchar_t c) { return uint32_t(c) < 0x80; })) {
        folded.resize(text.size());
        for (size_t i = 0; i < text.size(); ++i) {
            const char c = char(text[i]);
            folded[i] = c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
        }
    } else {
        Platform::Database::foldCaseToUtf8(Utils::toUtf8(text), folded);
    }
    return memmem(folded.data(), folded.size(), needle.data(), needle.size()) != nullptr;
}

void DataSearcher::walkTree(Section& section, int32_t parentID)
{
    // The data lock, held, keeps every section's subsections as they are.
    tree.push_back({&section, parentID});
    for (Section* child : section.getSubsections())
        walkTree(*child, section.getID());
}

void DataSearcher::indexTreeOrder()
{
    std::vector<std::pair<int32_t, int32_t>> places;
    places.reserve(tree.size());
    for (size_t i = 0; i < tree.size(); ++i)
        places.emplace_back(tree[i].section->getID(), int32_t(i));
    std::sort(places.begin(), places.end());
    // A section met twice keeps its first place.
    places.erase(std::unique(places.begin(), places.end(),
                             [](const auto& a, const auto& b) { return a.first == b.first; }),
                 places.end());
    std::vector<int32_t> ids;
    ids.reserve(places.size());
    treeOrders.clear();
    treeOrders.reserve(places.size());
    for (const auto& [id, order] : places) {
        ids.push_back(id);
        treeOrders.push_back(order);
    }
    treeSectionIDs = IdIndex(std::move(ids));
}

int32_t DataSearcher::orderOf(int32_t sectionID) const
{
    const int32_t index = treeSectionIDs.indexOf(sectionID);
    return index == IdIndex::NONE ? INT32_MAX : treeOrders[size_t(index)];
}

// -- a record -----------------------------------------------------------------

DataSearcherRecord::DataSearcherRecord(std::unique_ptr<SectionContentItem> madeItem, int32_t parentSectionID)
    : parentSectionID(parentSectionID), item(std::move(madeItem)), itemType(item->getItemType()),
      nativeID(item->getNativeID()), contentItemID(item->getContentItemID())
{
    if (const auto* instance = dynamic_cast<const ImageInstance*>(item.get()))
        imageID = instance->getImageID();
}

DataSearcherRecord::DataSearcherRecord(int32_t imageInstanceID, int32_t imageID, int32_t parentSectionID)
    : parentSectionID(parentSectionID), itemType(SectionContentItem::IMAGE_INSTANCE), nativeID(imageInstanceID),
      imageID(imageID)
{
}

void DataSearcherRecord::setContentItemID(int32_t id)
{
    contentItemID = id;
    if (item)
        item->setContentItemID(id);
}

SectionContentItem* DataSearcherRecord::getItem()
{
    if (!item && itemType == SectionContentItem::IMAGE_INSTANCE) {
        auto instance = std::make_unique<ImageInstance>(nativeID, imageID);
        if (!theImagesTable.getSearchedImage(imageID, instance->editImage()))
            return nullptr;
        instance->setContentItemID(contentItemID);
        item = std::move(instance);
    }
    return item.get();
}

// -- the result ---------------------------------------------------------------

void DataSearcherResults::addRecord(DataSearcherRecord record)
{
    SL_ASSERT(record.posInSection == DataSearcherRecord::UNKNOWN_POS);
    getSectionRecords(record.parentSectionID, true)->push_back(std::move(record));
}

DataSearcherResults::Records* DataSearcherResults::getSectionRecords(int32_t sectionID, bool create)
{
    auto i = sections.find(sectionID);
    if (i != sections.end()) {
        if (waiting.count(sectionID) == 0)
            return &i->second;
        placeWaiting(i);
        i = sections.find(sectionID);
        if (i != sections.end())
            return &i->second;
    }
    if (!create)
        return nullptr;
    return &sections[sectionID];
}

const std::map<int32_t, DataSearcherResults::Records>& DataSearcherResults::getAllRecords()
{
    placeAllWaiting();
    return sections;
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
    waiting.clear();
    if (sections.empty())
        return;
    byContentItemID = sections.begin()->second.front().getContentItemID() != INVALID_ID;
    for (const auto& [sectionID, records] : sections)
        waiting.insert(sectionID);
    // A found subsection is placed among its parent's items before it
    // moves to its own list: those parents are placed now.
    std::vector<int32_t> parents;
    for (const auto& [sectionID, records] : sections) {
        if (std::any_of(records.begin(), records.end(), [](const DataSearcherRecord& record) {
                return record.getItemType() == SectionContentItem::SUBSECTION;
            }))
            parents.push_back(sectionID);
    }
    for (int32_t sectionID : parents)
        placeWaiting(sections.find(sectionID));
    moveSectionHits(parents);
    // A list placed already that received a subsection is sorted again;
    // a list still waiting is sorted when placed.
    for (auto& [sectionID, records] : sections) {
        if (waiting.count(sectionID) == 0)
            sortByPlace(records);
    }
}

void DataSearcherResults::sortByPlace(Records& records)
{
    std::stable_sort(records.begin(), records.end(), [](const auto& a, const auto& b) {
        if (a.categ != b.categ)
            return a.categ == CATEG_USED;
        return a.posInSection < b.posInSection;
    });
}

void DataSearcherResults::placeWaiting(std::map<int32_t, Records>::iterator list)
{
    Lock lock(theDataManager);
    waiting.erase(list->first);
    Section* section = theDataManager.getSection(list->first);
    if (section)
        placeSectionRecords(*section, list->second);
    if (!section || list->second.empty()) {
        sections.erase(list);
        return;
    }
    sortByPlace(list->second);
}

void DataSearcherResults::placeAllWaiting()
{
    Lock lock(theDataManager);
    if (waiting.empty())
        return;
    // Each section on its own, on several threads: a section's walk takes
    // only that section's lock.
    std::vector<std::pair<Section*, Records*>> work;
    work.reserve(waiting.size());
    size_t numRecords = 0;
    for (auto i = sections.begin(); i != sections.end();) {
        if (waiting.count(i->first) == 0) {
            ++i;
            continue;
        }
        Section* section = theDataManager.getSection(i->first);
        if (!section) {
            i = sections.erase(i);
            continue;
        }
        work.emplace_back(section, &i->second);
        numRecords += i->second.size();
        ++i;
    }
    waiting.clear();
    const int64_t cost = int64_t(numRecords / std::max<size_t>(work.size(), 1) + 1) * 256;
    inParallel(work.size(), cost, [&](size_t first, size_t end) {
        for (size_t i = first; i < end; ++i) {
            placeSectionRecords(*work[i].first, *work[i].second);
            sortByPlace(*work[i].second);
        }
    });
    for (auto i = sections.begin(); i != sections.end();)
        i = i->second.empty() ? sections.erase(i) : std::next(i);
}

void DataSearcherResults::placeSectionRecords(Section& section, Records& records) const
{
    // Every item of the section is looked up: hash maps, the native id
    // keyed together with the item's kind. A record placed already (a
    // subsection listed under its own id) is left as it is.
    auto nativeKey = [](int32_t itemType, int32_t nativeID) {
        return (uint64_t(uint32_t(itemType)) << 32) | uint32_t(nativeID);
    };
    std::unordered_map<int32_t, DataSearcherRecord*> contentItemID2Index;
    std::unordered_map<uint64_t, DataSearcherRecord*> nativeID2Index;
    size_t numUnplaced = 0;
    for (auto& record : records) {
        if (record.posInSection != DataSearcherRecord::UNKNOWN_POS)
            continue;
        if (byContentItemID)
            contentItemID2Index[record.getContentItemID()] = &record;
        else
            nativeID2Index[nativeKey(record.getItemType(), record.getNativeID())] = &record;
        ++numUnplaced;
    }

    size_t numFound = 0;
    for (SectionCategory categ : {CATEG_USED, CATEG_NOT_USED}) {
        // Only the items' kinds, ids and order count here: the image records
        // of the section are not read (the hits carry their own), so a
        // search right after start-up costs what a later one does.
        const Section::Contents& contents = section.getLoadedContents(categ);
        SectionLocker locker(section);
        int32_t position = 0;
        for (const SectionContentItem* item : contents) {
            if (numFound == numUnplaced)
                break; // every hit has its place: the rest need not be looked at
            DataSearcherRecord* searcherRecord = nullptr;
            if (byContentItemID) {
                auto i = contentItemID2Index.find(item->getContentItemID());
                searcherRecord = i == contentItemID2Index.end() ? nullptr : i->second;
            } else {
                auto i = nativeID2Index.find(nativeKey(item->getItemType(), item->getNativeID()));
                searcherRecord = i == nativeID2Index.end() ? nullptr : i->second;
            }
            if (searcherRecord != nullptr && searcherRecord->posInSection == DataSearcherRecord::UNKNOWN_POS) {
                SL_ASSERT(searcherRecord->parentSectionID == section.getID());
                searcherRecord->categ = categ;
                searcherRecord->posInSection = position;
                searcherRecord->setContentItemID(item->getContentItemID());
                ++numFound;
            }
            ++position;
        }
    }
    if (numFound < numUnplaced) {
        std::erase_if(records, [](const DataSearcherRecord& record) {
            return record.posInSection == DataSearcherRecord::UNKNOWN_POS;
        });
    }
}

void DataSearcherResults::moveSectionHits(const std::vector<int32_t>& parents)
{
    Records moved;
    for (int32_t parentID : parents) {
        const auto list = sections.find(parentID);
        if (list == sections.end())
            continue; // the parent is gone, and its records with it
        Records& records = list->second;
        const auto subsections = std::stable_partition(records.begin(), records.end(), [](const auto& record) {
            return record.getItemType() != SectionContentItem::SUBSECTION;
        });
        std::move(subsections, records.end(), std::back_inserter(moved));
        records.erase(subsections, records.end());
        if (records.empty())
            sections.erase(list);
    }
    for (auto& record : moved) {
        record.posInSection = -1;
        const int32_t foundID = record.getNativeID();
        auto list = sections.find(foundID);
        if (list == sections.end())
            list = sections.emplace(foundID, Records()).first;
        list->second.push_back(std::move(record));
    }
}

} // namespace Data
