/*
 * Keeps the catalogue's images in a hash map by image id, each entry holding the placements, a
 * cached record and a slot number in the store of searched texts. The static readers fill plain
 * vectors and a separate store without touching the map. load then builds the placement lists, and
 * takeSearchedColumns, which must come after it, adopts the store and writes the slots into the
 * entries. getImage reads a row on demand, and readImageFromRecord caches it. The methods that
 * add, change or remove entries alter memory alone. Locked methods call one another, so one thread
 * must be able to take the data lock repeatedly.
 */
#include "Data/ImagesTable.h"

#include "Data/DataManager.h"
#include "Data/ImageTagsTable.h"
#include "Utils/DBCommand.h"
#include "Utils/DBRecordset.h"
#include "Utils/DBUtils.h"
#include "Utils/Exceptions.h"
#include "Utils/Logging.h"

#include <algorithm>

namespace Data {

ImagesTable theImagesTable;

namespace {

using Utils::Synchronize::Lock;

// About the number of rows of a table: its highest key, which the engine
// finds without a scan. `query` selects max() of that key.
size_t estimatedRows(Utils::DB::Connection& db, const wchar_t* query)
{
    Utils::DB::Recordset recSet;
    recSet.open(db, query);
    // max() over an empty table still yields one row, holding null, hence the second test. A
    // negative key is raised to 0, since the cast would turn it into a huge size. Gaps in the keys
    // only cost spare room: 700 rows with a highest key of 900 reserve 900 places.
    return recSet.isEOF() || recSet.isNull(0) ? 0 : size_t(std::max(recSet.getInt(0), 0));
}

} // namespace

// In the order of the table's key: no sort.
void ImagesTable::readPlacements(Utils::DB::Connection& db, std::vector<PlacementRow>& placements)
{
    placements.reserve(estimatedRows(db, L"SELECT max(image_instance_id) FROM ImageInstances"));
    Utils::DB::Recordset recSet;
    recSet.open(db, L"SELECT image_instance_id, image_id, section_id FROM ImageInstances "
                    L"ORDER BY image_instance_id");
    for (; !recSet.isEOF(); recSet.moveNext())
        placements.push_back({recSet.getInt(0), recSet.getInt(1), recSet.getInt(2)});
}

std::vector<int32_t> ImagesTable::readImageIDs(Utils::DB::Connection& db)
{
    std::vector<int32_t> ids;
    ids.reserve(estimatedRows(db, L"SELECT max(image_id) FROM Images"));
    // With no order asked for, the engine reads the ids from an index of
    // the table (a few bytes a row) instead of the rows themselves (each
    // with its metadata), in that index's order.
    Utils::DB::Recordset recSet;
    recSet.open(db, L"SELECT image_id FROM Images");
    for (; !recSet.isEOF(); recSet.moveNext())
        ids.push_back(recSet.getInt(0));
    // The index may be ordered by another column, so the ids are put in ascending order here.
    std::sort(ids.begin(), ids.end());
    return ids;
}

// Goes over the placements twice, to count and then to fill. Rows of the images 5, 7, 5 with the
// ids {5, 7} give the counts {2, 1}; image 5 then receives the first and third rows, image 7 the
// second. placedAs runs parallel to placements, so one row number serves both.
void ImagesTable::load(const std::vector<PlacementRow>& placements,
                       const std::vector<DataManager::PlacedAs>& placedAs, const IdIndex& images)
{
    Lock lock(theDataManager);
    SL_ASSERT(allImages.empty());
    SL_ASSERT(placedAs.size() == placements.size());
    // A row no loaded section holds (its section or its image is missing, or
    // its section was left out of the tree) stays in the file as it is.
    const auto logCategory = Logging::getCategory("ImagesTable::load");
    // Each image's number of placements, by its position among the ids:
    // its list is made once at its size, and the rows are then appended in
    // their order (ascending instance ids within each image) without a sort.
    std::vector<uint32_t> counts(images.size(), 0);
    for (size_t row = 0; row < placements.size(); ++row) {
        const PlacementRow& placement = placements[row];
        if (placedAs[row] == DataManager::NOT_PLACED) {
            Logging::error(logCategory, L"The placement %d of image %d in section %d is in no loaded section; "
                                     L"it is left out",
                           placement.imageInstanceID, placement.imageID, placement.sectionID);
            continue;
        }
        // An image without a row has no position and cannot be counted; the second pass enters it
        // by its id instead.
        const int32_t index = images.indexOf(placement.imageID);
        if (index != IdIndex::NONE)
            ++counts[size_t(index)];
    }
    allImages.reserve(images.size());
    // Indexed like counts, so that the second pass needs no map lookup per row. The pointers stay
    // valid when that pass enters further images, because an unordered_map does not move its
    // elements when it grows.
    std::vector<std::vector<DataManager::ImgInstInfo>*> lists(images.size(), nullptr);
    for (size_t index = 0; index < images.size(); ++index) {
        // An image without placements gets no entry here, and its list pointer stays null. No row
        // of the second pass asks for that pointer, as such a row would have been counted.
        if (counts[index] == 0)
            continue;
        auto& instances = allImages.try_emplace(images.idAt(index)).first->second.instances;
        instances.reserve(counts[index]);
        lists[index] = &instances;
    }
    counts = {};
    for (size_t row = 0; row < placements.size(); ++row) {
        if (placedAs[row] == DataManager::NOT_PLACED)
            continue;
        const PlacementRow& placement = placements[row];
        // The cast relies on the test above: once NOT_PLACED is ruled out, the value is the
        // category of the section.
        const DataManager::ImgInstInfo instance{placement.sectionID, SectionCategory(placedAs[row]),
                                                placement.imageInstanceID};
        const int32_t index = images.indexOf(placement.imageID);
        // The title of a section whose image has no row (a damaged file)
        // is entered all the same, under the image's id.
        if (index == IdIndex::NONE)
            allImages[placement.imageID].instances.push_back(instance);
        else
            lists[size_t(index)]->push_back(instance);
    }
}

// One pass over the Images table in the order of its key; only the columns
// the search reads.
void ImagesTable::readSearchedColumns(Utils::DB::Connection& db, ImageSearchTexts& texts,
                                      std::vector<int32_t>& thumbnailFailed)
{
    SL_ASSERT(texts.getSlotCount() == 0);
    texts.reserve(estimatedRows(db, L"SELECT max(image_id) FROM Images"));
    Utils::DB::Recordset recSet;
    // The columns are read by position below, so the order of this list and the numbers in the
    // loop must change together.
    recSet.open(db, L"SELECT image_id, time_created, description, note, active_file_id, "
                    L"last_filename, create_thumbnail_failed<>0 FROM Images ORDER BY image_id");
    // A view of the column's bytes as the recordset holds them, empty for null. It is meant for
    // use before moveNext goes on to another row.
    auto text = [&recSet](int column) {
        if (recSet.isNull(column))
            return std::string_view();
        size_t length = 0;
        const uint8_t* bytes = recSet.getBytes(column, length);
        return std::string_view(reinterpret_cast<const char*>(bytes), length);
    };
    for (; !recSet.isEOF(); recSet.moveNext()) {
        texts.add({recSet.getInt(0), recSet.getInt64(1), recSet.isNull(4) ? INVALID_ID : recSet.getInt(4),
                   text(2), text(3), text(5)});
        if (recSet.getBool(6))
            thumbnailFailed.push_back(recSet.getInt(0));
    }
}

// Writes each slot number into the entry of its image. The lookup with [] creates the entries that
// load did not make, those of images without placements.
void ImagesTable::takeSearchedColumns(ImageSearchTexts&& texts)
{
    Lock lock(theDataManager);
    SL_ASSERT(searchTexts.getSlotCount() == 0);
    searchTexts = std::move(texts);
    // Counted on the member, since the parameter has been moved from by now.
    const ImageSearchTexts::Slot count = searchTexts.getSlotCount();
    for (ImageSearchTexts::Slot slot = 0; slot < count; ++slot) {
        ImageInfo& info = allImages[searchTexts.getImageID(slot)];
        SL_ASSERT(info.textsSlot == ImageSearchTexts::NO_SLOT);
        info.textsSlot = slot;
    }
}

// Gives the image a slot on the first call and reuses that slot later, so an image never takes up
// two. The three strings are declared here to outlive the row, which may refer to them until it is
// stored.
void ImagesTable::setSearchedColumns(ImageInfo& info, const Image& image)
{
    std::string utf8[3];
    const ImageSearchTexts::Row row = ImageSearchTexts::rowOf(image, utf8);
    if (info.textsSlot == ImageSearchTexts::NO_SLOT)
        info.textsSlot = searchTexts.add(row);
    else
        searchTexts.replace(info.textsSlot, row);
}

// The lock is held for the whole search, so no change through this table can move or remove a slot
// while the query's threads read the store.
void ImagesTable::findImages(const ImageSearchTexts::Query& query, std::vector<int32_t>& imageIDs)
{
    Lock lock(theDataManager);
    searchTexts.find(query, imageIDs);
}

bool ImagesTable::getSearchedImage(int32_t imageID, Image& image)
{
    Lock lock(theDataManager);
    ImageSearchTexts::Slot slot = ImageSearchTexts::NO_SLOT;
    // Two cases give false: an unknown image, and one known only by its placements, which has an
    // entry but no slot.
    if (!peekInstances(imageID, slot) || slot == ImageSearchTexts::NO_SLOT)
        return false;
    peekSearchedImage(slot, image);
    return true;
}

// The slot is set on both paths, so a caller never reads a stale one. The pointer leads into the
// map and is good only while the caller holds the lock and the entry stays unchanged.
const std::vector<DataManager::ImgInstInfo>* ImagesTable::peekInstances(int32_t imageID,
                                                                        ImageSearchTexts::Slot& slot) const
{
    auto i = allImages.find(imageID);
    if (i == allImages.end()) {
        slot = ImageSearchTexts::NO_SLOT;
        return nullptr;
    }
    slot = i->second.textsSlot;
    return &i->second.instances;
}

void ImagesTable::peekSearchedImage(ImageSearchTexts::Slot slot, Image& image) const
{
    searchTexts.fillImage(slot, image);
    theImageTagsTable.peekImageTags(image.imageID, image.tags);
}

std::string ImagesTable::getSearchedText(int32_t imageID, int which)
{
    Lock lock(theDataManager);
    auto i = allImages.find(imageID);
    if (i == allImages.end() || i->second.textsSlot == ImageSearchTexts::NO_SLOT)
        return {};
    return searchTexts.foldedText(i->second.textsSlot, which);
}

// Both are emptied together, because the slots in the entries mean nothing without the store. load
// and takeSearchedColumns assert that they start from this empty state.
void ImagesTable::clear()
{
    Lock lock(theDataManager);
    allImages.clear();
    searchTexts.clear();
}

bool ImagesTable::getImage(int32_t imageID, Image& image)
{
    Lock lock(theDataManager);
    auto i = allImages.find(imageID);
    // Having an entry is not enough: load makes entries with placements alone, and their record is
    // still to be read.
    if (i != allImages.end() && i->second.isRead()) {
        // Asked before the assignment below, which replaces the caller's record with the cached
        // one, kept without metadata.
        const bool wantsMetadata = image.hasExtendedMetadata();
        image = *i->second.image;
        if (wantsMetadata)
            readExtendedMetadata(imageID, image.extendedMetadata);
        return true;
    }
    Utils::DB::Command command(DataManager::openConnection());
    command.create(L"SELECT * FROM Images WHERE image_id=?");
    command.addIntParameter(imageID);
    Utils::DB::Recordset recSet;
    recSet.open(command);
    if (recSet.isEOF())
        return false;
    // Keeps the record in the cache by the default of the last parameter, so the next call finds
    // it there. getImageRecord depends on this.
    readImageFromRecord(image, recSet, "image_id", "note");
    return true;
}

SharedImage ImagesTable::getImageRecord(int32_t imageID)
{
    Lock lock(theDataManager);
    auto i = allImages.find(imageID);
    if (i != allImages.end() && i->second.isRead())
        return i->second.image;
    Image image;
    if (!getImage(imageID, image))
        return {};
    // Looked up afresh, since getImage may have just created the entry and the iterator above
    // would still be at the end.
    return allImages[imageID].image;
}

// A new record goes to the caller alone and is not entered in the cache; updateImage is the way to
// replace the cached one.
SharedImage ImagesTable::shareRecord(const Image& image)
{
    Lock lock(theDataManager);
    auto i = allImages.find(image.imageID);
    if (i != allImages.end() && i->second.isRead() && *i->second.image == image)
        return i->second.image;
    return recordWithoutMetadata(image);
}

SharedImage ImagesTable::recordWithoutMetadata(const Image& image)
{
    SharedImage record(image);
    // Dropped from the new record, so the caller's image keeps its metadata.
    record.own().dropExtendedMetadata();
    return record;
}

// Tries the cheapest source first: the cached record, then the searched columns, and the row
// itself only for an image that has neither.
int32_t ImagesTable::getActiveFileID(int32_t imageID)
{
    Lock lock(theDataManager);
    auto i = allImages.find(imageID);
    if (i != allImages.end()) {
        if (i->second.isRead())
            return i->second.image->activeFileID;
        if (i->second.textsSlot != ImageSearchTexts::NO_SLOT)
            return searchTexts.getActiveFileID(i->second.textsSlot);
    }
    Image image;
    return getImage(imageID, image) ? image.activeFileID : INVALID_ID;
}

// A cached record wins over the row, from which only the metadata is then taken. Otherwise the row
// is read into a fresh record, so nothing of the caller's former content is left in it.
void ImagesTable::readImageFromRecord(Image& image, const Utils::DB::Recordset& recSet,
                                      const char* idColumn, const char* noteColumn, bool keep)
{
    Lock lock(theDataManager);
    const int32_t imageID = recSet.getInt(idColumn);
    const bool wantsMetadata = image.hasExtendedMetadata();
    auto i = allImages.find(imageID);
    if (i != allImages.end() && i->second.isRead()) {
        image = *i->second.image;
        if (wantsMetadata)
            readMetadataColumn(recSet, image.extendedMetadata);
        return;
    }
    Image record;
    record.imageID = imageID;
    record.timeCreated = recSet.getInt64("time_created");
    record.description = Utils::DB::readOptionalText(recSet, "description");
    record.note = Utils::DB::readOptionalText(recSet, noteColumn);
    if (!recSet.isNull("active_file_id"))
        record.activeFileID = recSet.getInt("active_file_id");
    record.lastFilename = recSet.getString("last_filename");
    theImageTagsTable.getImageTags(imageID, record.tags);
    if (wantsMetadata)
        readMetadataColumn(recSet, record.extendedMetadata);
    // Done before the move below empties the record. setImage strips the metadata from its copy,
    // so the caller receives it while the cache stays small.
    if (keep)
        allImages[imageID].setImage(record);
    image = std::move(record);
}

void ImagesTable::readMetadataColumn(const Utils::DB::Recordset& recSet,
                                     Images::ImageMetadata& metadata)
{
    size_t length = 0;
    const uint8_t* bytes = recSet.isNull("extended_metadata")
                               ? nullptr
                               : recSet.getBytes("extended_metadata", length);
    // A null column becomes an empty span, the same input that readExtendedMetadata passes for an
    // image without an id.
    metadata.deserialize(std::span<const uint8_t>(bytes, bytes ? length : 0));
}

void ImagesTable::readExtendedMetadata(int32_t imageID, Images::ImageMetadata& metadata)
{
    // An image not yet stored has no row to ask for, so its metadata is set from empty data. An id
    // without a row, in contrast, leaves the metadata as it was.
    if (imageID == INVALID_ID) {
        metadata.deserialize({});
        return;
    }
    Lock lock(theDataManager);
    Utils::DB::Command command(DataManager::openConnection());
    command.create(L"SELECT extended_metadata FROM Images WHERE image_id=?");
    command.addIntParameter(imageID);
    Utils::DB::Recordset recSet;
    recSet.open(command);
    if (recSet.isEOF())
        return;
    readMetadataColumn(recSet, metadata);
}

void ImagesTable::getImageInstances(int32_t imageID, int32_t sectionID, bool includeTitle,
                                    std::vector<DataManager::ImgInstInfo>& instances)
{
    Lock lock(theDataManager);
    // Cleared before the lookup, so an unknown image gives an empty list and not the caller's old
    // one.
    instances.clear();
    auto i = allImages.find(imageID);
    if (i == allImages.end())
        return;
    for (const DataManager::ImgInstInfo& instance : i->second.instances) {
        if (sectionID != INVALID_ID && instance.sectionID != sectionID)
            continue;
        if (instance.categ == IS_TITLE && !includeTitle)
            continue;
        instances.push_back(instance);
    }
}

bool ImagesTable::hasImageInstances(int32_t imageID, int32_t sectionID, bool includeTitle)
{
    std::vector<DataManager::ImgInstInfo> instances;
    getImageInstances(imageID, sectionID, includeTitle, instances);
    return !instances.empty();
}

void ImagesTable::getImagesPlacedIn(const std::set<int32_t>& sectionIDs, bool includeShoeboxes,
                                    std::vector<int32_t>& imageIDs)
{
    Lock lock(theDataManager);
    imageIDs.clear();
    if (sectionIDs.empty())
        return;
    // A set runs in ascending order, so the copy is already sorted for the binary search and lies
    // in one block, which suits a lookup for each placement.
    const std::vector<int32_t> sections(sectionIDs.begin(), sectionIDs.end());
    for (const auto& [imageID, info] : allImages) {
        for (const DataManager::ImgInstInfo& instance : info.instances) {
            if (instance.categ == CATEG_NOT_USED && !includeShoeboxes)
                continue;
            if (std::binary_search(sections.begin(), sections.end(), instance.sectionID)) {
                imageIDs.push_back(imageID);
                // One match is enough; going on would list an image placed in two of the sections
                // twice.
                break;
            }
        }
    }
    // The hash map is walked in no useful order, so the ids are sorted at the end.
    std::sort(imageIDs.begin(), imageIDs.end());
}

// The placement must exist: a missing image or instance id ends in an assertion. hasImageInstances
// and holdsImageInstance are there for asking first.
void ImagesTable::getImageInstance(int32_t imageID, int32_t imageInstanceID,
                                   DataManager::ImgInstInfo& instance)
{
    Lock lock(theDataManager);
    auto i = allImages.find(imageID);
    SL_ASSERT(i != allImages.end());
    for (const DataManager::ImgInstInfo& candidate : i->second.instances) {
        if (candidate.imageInstanceID == imageInstanceID) {
            instance = candidate;
            return;
        }
    }
    SL_ASSERT(false);
}

// For an id that has no entry yet; updateImage takes known and unknown ones alike.
void ImagesTable::addImage(const Image& image)
{
    Lock lock(theDataManager);
    auto i = allImages.find(image.imageID);
    SL_ASSERT(i == allImages.end());
    ImageInfo& info = allImages[image.imageID];
    info.setImage(image);
    setSearchedColumns(info, image);
}

void ImagesTable::updateImage(const Image& image)
{
    Lock lock(theDataManager);
    ImageInfo& info = allImages[image.imageID];
    info.setImage(image);
    setSearchedColumns(info, image);
}

void ImagesTable::removeImage(int32_t imageID)
{
    Lock lock(theDataManager);
    auto i = allImages.find(imageID);
    if (i == allImages.end())
        return;
    // The slot is given up before the entry goes, because the entry is where its number is kept.
    if (i->second.textsSlot != ImageSearchTexts::NO_SLOT)
        searchTexts.remove(i->second.textsSlot);
    allImages.erase(i);
}

// Enters the image if it is unknown. A record with INVALID_ID means that just the placement is
// added. The searched columns are not touched here; addImage and updateImage set them.
void ImagesTable::addImageInstance(int32_t imageID, int32_t sectionID, SectionCategory categ,
                                   int32_t imageInstanceID, const Image& image)
{
    Lock lock(theDataManager);
    if (image.imageID != INVALID_ID)
        SL_ASSERT(image.imageID == imageID);
    ImageInfo& info = allImages[imageID];
    info.instances.push_back({sectionID, categ, imageInstanceID});
    if (image.imageID != INVALID_ID)
        info.setImage(image);
}

void ImagesTable::removeImageInstance(int32_t imageID, int32_t sectionID, int32_t imageInstanceID)
{
    Lock lock(theDataManager);
    const auto imgInst = findInstance(imageID, imageInstanceID, sectionID);
    // The lookup needs no test, as findInstance has already asserted that the image exists. The
    // entry remains even when its last placement goes, so the record and the slot are kept.
    allImages.find(imageID)->second.instances.erase(imgInst);
}

bool ImagesTable::holdsImageInstance(int32_t imageID, int32_t imageInstanceID, int32_t sectionID)
{
    Lock lock(theDataManager);
    auto i = allImages.find(imageID);
    if (i == allImages.end())
        return false;
    const std::vector<DataManager::ImgInstInfo>& instances = i->second.instances;
    return std::any_of(instances.begin(), instances.end(), [&](const auto& instance) {
        return instance.imageInstanceID == imageInstanceID && instance.sectionID == sectionID;
    });
}

// Changes the placement where it stands, so it keeps its instance id and its position in the list.
// The source category is not needed to find it.
void ImagesTable::moveImageInstance(int32_t imageID, int32_t imageInstanceID, int32_t srcSectionID,
                                   SectionCategory, int32_t dstSectionID, SectionCategory dstCateg)
{
    Lock lock(theDataManager);
    auto imgInst = findInstance(imageID, imageInstanceID, srcSectionID);
    imgInst->sectionID = dstSectionID;
    imgInst->categ = dstCateg;
}

// Takes no lock; the callers hold it, and must be done with the iterator before the list changes.
std::vector<DataManager::ImgInstInfo>::iterator
ImagesTable::findInstance(int32_t imageID, int32_t imageInstanceID, int32_t sectionID)
{
    auto i = allImages.find(imageID);
    SL_ASSERT(i != allImages.end());
    std::vector<DataManager::ImgInstInfo>& instances = i->second.instances;
    auto imgInst = std::find_if(instances.begin(), instances.end(), [&](const auto& instance) {
        return instance.imageInstanceID == imageInstanceID;
    });
    const bool found = imgInst != instances.end();
    SL_ASSERT(found);
    // The search goes by instance id alone, so a placement found in another section than the
    // caller believes fails here.
    SL_ASSERT(imgInst->sectionID == sectionID);
    return imgInst;
}

} // namespace Data
