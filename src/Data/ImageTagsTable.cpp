/*
 * Keeps the rows that link images and tags equal to a hash map of the same pairs in memory. The
 * tag changes check or compare against the map first, write their rows in a transaction, and leave
 * the map to a callback given to DataManager::afterCommit, so a failed row leaves memory as it
 * was. The lookups by image and the marking of images read the map; the images of one tag are read
 * from the table, because the map is keyed by image. The data lock is taken again inside the
 * callbacks.
 */
#include "Data/ImageTagsTable.h"

#include <algorithm>

#include "Data/DataManager.h"
#include "Data/IDSet.h"
#include "Data/Image.h"
#include "Data/ImageChangesNotifier.h"
#include "Data/Transaction.h"
#include "Utils/DBCommand.h"
#include "Utils/DBRecordset.h"
#include "Utils/Exceptions.h"

#include <vector>

namespace Data {

ImageTagsTable theImageTagsTable;

namespace {

using Utils::Synchronize::Lock;

// "?,?,...,?" with one marker per value.
tstring markers(size_t count)
{
    // A count of zero would give an empty list; both callers make sure there is at least one
    // value.
    tstring text;
    for (size_t i = 0; i < count; ++i)
        text += i == 0 ? L"?" : L",?";
    return text;
}

// Writes the row only; the callers put the pair into the map after the commit.
void insertPair(int32_t imageID, int32_t tagID)
{
    Utils::DB::Command command(DataManager::openConnection());
    command.create(L"INSERT INTO ImageTags (image_id, tag_id) VALUES (?, ?)");
    command.addIntParameter(imageID);
    command.addIntParameter(tagID);
    command.execute();
}

} // namespace

void ImageTagsTable::load(Utils::DB::Connection& db)
{
    // The map accepts equal pairs, so loading over existing content would hold each pair twice.
    SL_ASSERT(allTags.empty());
    Utils::DB::Recordset recSet;
    recSet.open(db, L"SELECT count(*) FROM ImageTags");
    // Sizing the map by the row count first spares it repeated rehashing while it fills.
    allTags.reserve(recSet.isEOF() ? 0 : size_t(std::max<int64_t>(recSet.getInt64(0), 0)));
    recSet.open(db, L"SELECT image_id, tag_id FROM ImageTags");
    for (; !recSet.isEOF(); recSet.moveNext())
        allTags.emplace(recSet.getInt(0), recSet.getInt(1));
}

void ImageTagsTable::clear()
{
    Lock lock(theDataManager);
    allTags.clear();
}

// An image has one entry per tag, so its range is searched for the tag. end() means the image
// lacks it, and end() must not be passed to erase.
ImageTagsTable::Pairs::iterator ImageTagsTable::findPair(int32_t imageID, int32_t tagID)
{
    auto range = allTags.equal_range(imageID);
    for (auto i = range.first; i != range.second; ++i) {
        if (i->second == tagID)
            return i;
    }
    return allTags.end();
}

void ImageTagsTable::getImageTags(int32_t imageID, IDSet& tagIDs)
{
    Lock lock(theDataManager);
    peekImageTags(imageID, tagIDs);
}

void ImageTagsTable::peekImageTags(int32_t imageID, IDSet& tagIDs) const
{
    tagIDs.clear();
    auto range = allTags.equal_range(imageID);
    for (auto i = range.first; i != range.second; ++i)
        tagIDs.insert(i->second);
}

void ImageTagsTable::markImagesOfTags(const IDSet& tagIDs, std::vector<bool>& images)
{
    Lock lock(theDataManager);
    // Reading the largest tag id below needs at least one tag; without any, `images` stays as it
    // was.
    if (tagIDs.empty())
        return;
    // The chosen tags as bits too: a walk of millions of pairs looks each
    // one up.
    std::vector<bool> chosen(size_t(std::max(*tagIDs.rbegin(), 0)) + 1, false);
    for (int32_t tagID : tagIDs) {
        if (tagID >= 0)
            chosen[size_t(tagID)] = true;
    }
    for (const auto& [imageID, tagID] : allTags) {
        if (imageID < 0 || tagID < 0 || size_t(tagID) >= chosen.size() || !chosen[size_t(tagID)])
            continue;
        // Growing by half the old size as well keeps resizes rare: 1000 bits and image 1200 give
        // 1201 + 500 = 1701. The size therefore says nothing about the highest image id, and an id
        // past the end counts as unmarked.
        if (size_t(imageID) >= images.size())
            images.resize(size_t(imageID) + 1 + images.size() / 2, false);
        images[size_t(imageID)] = true;
    }
}

void ImageTagsTable::getImagesOfTag(int32_t tagID, IDSet& imageIDs)
{
    Lock lock(theDataManager);
    Utils::DB::Command command(DataManager::openConnection());
    command.create(L"SELECT image_id FROM ImageTags WHERE tag_id=?");
    command.addIntParameter(tagID);
    Utils::DB::Recordset recSet;
    recSet.open(command);
    for (; !recSet.isEOF(); recSet.moveNext())
        imageIDs.addID(recSet.getInt(0));
}

void ImageTagsTable::setImageTags(int32_t imageID, const IDSet& tagIDs)
{
    Lock lock(theDataManager);
    IDSet current;
    // Takes the data lock a second time on this thread, so that lock has to be recursive.
    getImageTags(imageID, current);
    std::vector<int32_t> toAdd;
    std::vector<int32_t> toRemove;
    // Both sets must iterate in ascending order for set_difference. Current tags 1, 2, 5 and
    // wanted tags 2, 3 give 3 to add and 1, 5 to remove; tag 2 keeps its row.
    std::set_difference(tagIDs.begin(), tagIDs.end(), current.begin(), current.end(),
                        std::back_inserter(toAdd));
    std::set_difference(current.begin(), current.end(), tagIDs.begin(), tagIDs.end(),
                        std::back_inserter(toRemove));
    if (toAdd.empty() && toRemove.empty())
        return;
    // The rows change together, and memory follows only when they did.
    Transaction transaction(DataManager::getConnection());
    if (!toRemove.empty()) {
        Utils::DB::Command command(DataManager::openConnection());
        command.create(L"DELETE FROM ImageTags WHERE image_id=? AND tag_id IN ("
                       + markers(toRemove.size()) + L")");
        command.addIntParameter(imageID);
        for (int32_t tagID : toRemove)
            command.addIntParameter(tagID);
        command.execute();
    }
    for (int32_t tagID : toAdd)
        insertPair(imageID, tagID);
    transaction.commit();
    // The lists are captured by value, as the callback may run after this method has returned,
    // when a caller's transaction commits.
    DataManager::afterCommit([this, imageID, toRemove, toAdd] {
        Lock lock(theDataManager);
        for (int32_t tagID : toRemove)
            allTags.erase(findPair(imageID, tagID));
        for (int32_t tagID : toAdd)
            allTags.emplace(imageID, tagID);
    });
}

void ImageTagsTable::assignTag(int32_t tagID, const IDSet& imageIDs)
{
    if (imageIDs.empty())
        return;
    Lock lock(theDataManager);
    // Every check and row comes first: a refused image or a failed row
    // leaves memory and the views untouched (the caller's transaction takes
    // the rows back).
    for (int32_t imageID : imageIDs) {
        // A second equal pair would stay in the map after one unassignment, so an image that
        // already has the tag is refused.
        SL_ASSERT(findPair(imageID, tagID) == allTags.end());
        Image image;
        const bool ok = theDataManager.getImage(imageID, image);
        SL_ASSERT(ok);
    }
    Transaction transaction(DataManager::getConnection());
    for (int32_t imageID : imageIDs)
        insertPair(imageID, tagID);
    transaction.commit();

    DataManager::afterCommit([this, tagID, imageIDs] {
        Lock lock(theDataManager);
        ImageChangesNotifier notifier;
        for (int32_t imageID : imageIDs) {
            // The record as memory holds it now: earlier changes of the same
            // commit have run.
            Image image;
            theDataManager.getImage(imageID, image);
            allTags.emplace(imageID, tagID);
            // The record was read before the pair entered the map, so the tag is put into this
            // copy by hand for the announcement.
            image.tags.insert(tagID);
            notifier.addImageChange(image);
        }
        notifier.end();
    });
}

void ImageTagsTable::unassignTag(int32_t tagID, const IDSet& imageIDs)
{
    if (imageIDs.empty())
        return;
    Lock lock(theDataManager);
    std::vector<int32_t> ids(imageIDs.begin(), imageIDs.end());
    for (int32_t imageID : ids) {
        SL_ASSERT(findPair(imageID, tagID) != allTags.end());
        Image image;
        const bool ok = theDataManager.getImage(imageID, image);
        SL_ASSERT(ok);
    }
    // A batch that finds fewer rows than images takes the earlier batches
    // back with it, so the table and memory stay equal.
    Transaction transaction(DataManager::getConnection());
    // 120 images go in statements of 50, 50 and 20.
    for (size_t first = 0; first < ids.size(); first += MAX_IMAGES_PER_DELETE) {
        const size_t num = std::min(MAX_IMAGES_PER_DELETE, ids.size() - first);
        Utils::DB::Command command(DataManager::openConnection());
        command.create(L"DELETE FROM ImageTags WHERE tag_id=? AND image_id IN (" + markers(num)
                       + L")");
        command.addIntParameter(tagID);
        for (size_t k = first; k < first + num; ++k)
            command.addIntParameter(ids[k]);
        const int32_t numRecordsAffected = command.execute();
        // The count matches only when the table holds exactly one row for each pair; a missing or
        // doubled row stops the change before the commit.
        SL_ASSERT(size_t(numRecordsAffected) == num);
    }
    transaction.commit();

    DataManager::afterCommit([this, tagID, ids] {
        Lock lock(theDataManager);
        ImageChangesNotifier notifier;
        for (int32_t imageID : ids) {
            Image image;
            theDataManager.getImage(imageID, image);
            // The check at the start ensured that the pair was there, and erase needs a valid
            // position.
            allTags.erase(findPair(imageID, tagID));
            image.tags.erase(tagID);
            notifier.addImageChange(image);
        }
        notifier.end();
    });
}

void ImageTagsTable::removeImage(int32_t imageID)
{
    // Waiting for the commit keeps the pairs in memory if the deletion of the rows is taken back.
    // Erasing by key drops every pair of the image and does nothing when it has none.
    DataManager::afterCommit([this, imageID] {
        Lock lock(theDataManager);
        allTags.erase(imageID);
    });
}

} // namespace Data
