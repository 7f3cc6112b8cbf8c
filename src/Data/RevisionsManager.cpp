/*
 * Keeps every revision's record in memory and answers lookups from there, without queries. The
 * records are linked by ids stored inside them into three kinds of chain: an image's revisions
 * from newest to oldest, revisions whose signatures share a key, and revisions of equal file size.
 * The load fills an empty manager; later changes are queued with DataManager::afterCommit, so that
 * memory follows the database only once the rows are committed. Queued changes all go through
 * enter and forget, which keep the records and chains in step.
 */
#include "Data/RevisionsManager.h"

#include <cstring>

#include "Data/DataManager.h"
#include "Utils/DBRecordset.h"
#include "Utils/Exceptions.h"

#include <algorithm>

namespace Data {

RevisionsManager theRevisionsManager;

namespace {

using Utils::Synchronize::Lock;

} // namespace

namespace {

// SHA-1 bytes are evenly spread: the first eight serve as the key of a
// signature chain.
uint64_t signatureKey(const Revision::Signature& signature)
{
    // The key is only a bucket number: two signatures may share one, so users of a chain must
    // still compare all 20 bytes. Its value depends on the machine's byte order, which is harmless
    // as it stays in memory.
    uint64_t key = 0;
    std::memcpy(&key, signature.data(), sizeof key);
    return key;
}

} // namespace

// Works in two passes: the rows are first stored unlinked, then sorted by image and linked. Call
// clear before loading again, since leftovers fail the assertion check. The data lock is not taken
// here.
void RevisionsManager::load(Utils::DB::Connection& db)
{
    SL_ASSERT(allRevisions.empty() && newestOfImage.empty() && signatureChains.empty()
              && sizeChains.empty() && paramsOf.empty());
    Utils::DB::Recordset recSet;
    recSet.open(db, L"SELECT count(*) FROM Revisions");
    const int64_t count = recSet.isEOF() ? 0 : recSet.getInt64(0);
    recSet.close();
    allRevisions.reserve(size_t(std::max<int64_t>(count, 0)));
    // Each revision's image, to link the chains once all are in.
    std::vector<std::pair<int32_t, int32_t>> byImage;
    byImage.reserve(size_t(std::max<int64_t>(count, 0)));
    // Read in the order of the table's key (sorting by image would make the
    // engine sort every row).
    recSet.open(db, L"SELECT * FROM Revisions ORDER BY revision_id");
    Revision revision;
    for (; !recSet.isEOF(); recSet.moveNext()) {
        revision.readRow(recSet);
        // Filled by position, so the order must match the members of StoredRevision. The three
        // INVALID_ID values are the links, set in the second pass.
        StoredRevision record{revision.date,   revision.imageID, revision.modCreator,
                              revision.modType, revision.modVersion, revision.width,
                              revision.height, revision.fileSize, INVALID_ID,
                              INVALID_ID,       INVALID_ID,       revision.isHeavy,
                              revision.fileSig};
        allRevisions.set(revision.revisionID, record);
        // Parameters are kept apart from the records, and only when there are some. Moving them
        // out is fine because readRow empties and refills the buffer for the next row.
        if (!revision.modParams.empty())
            paramsOf.emplace(revision.revisionID, std::move(revision.modParams));
        byImage.emplace_back(revision.imageID, revision.revisionID);
    }
    recSet.close();
    // Each image's revisions chained newest first; revisions of equal
    // contents listed by image, then by revision.
    std::sort(byImage.begin(), byImage.end());
    // Neighbours in the sorted list are enough to link an image's chain. For the pairs (7,3),
    // (7,5), (8,4), revision 5 gets 3 as its older one and becomes the newest of image 7, 3 ends
    // that chain, and 4 is the newest of image 8.
    for (size_t i = 0; i < byImage.size(); ++i) {
        const auto [imageID, revisionID] = byImage[i];
        StoredRevision& record = *allRevisions.find(revisionID);
        if (i > 0 && byImage[i - 1].first == imageID)
            record.olderOfImage = byImage[i - 1].second;
        if (i + 1 == byImage.size() || byImage[i + 1].first != imageID)
            newestOfImage.set(imageID, revisionID);
        // Empty files stay out of the content chains, as they do in enter; forget tests the same
        // condition and would fail in unchain if they differed.
        if (record.fileSize > 0)
            chainContents(revisionID, record);
    }
}

void RevisionsManager::clear()
{
    Lock lock(theDataManager);
    allRevisions.clear();
    paramsOf.clear();
    newestOfImage.clear();
    signatureChains.clear();
    sizeChains.clear();
}

Revision RevisionsManager::recordOf(int32_t revisionID, const StoredRevision& stored) const
{
    // A full copy, parameters included, so the caller may keep it after the lock is released and
    // the records change.
    Revision revision;
    revision.revisionID = revisionID;
    revision.imageID = stored.imageID;
    revision.modCreator = stored.modCreator;
    revision.modType = stored.modType;
    revision.modVersion = stored.modVersion;
    auto params = paramsOf.find(revisionID);
    if (params != paramsOf.end())
        revision.modParams = params->second;
    revision.isHeavy = stored.isHeavy;
    revision.date = stored.date;
    revision.width = stored.width;
    revision.height = stored.height;
    revision.fileSize = stored.fileSize;
    revision.fileSig = stored.fileSig;
    return revision;
}

// The reference points into allRevisions, so it is to be used under the data lock and before
// records are added or erased. An unknown id fails the assertion check.
const RevisionsManager::StoredRevision& RevisionsManager::stored(int32_t revisionID) const
{
    const StoredRevision* found = allRevisions.find(revisionID);
    SL_ASSERT(found != nullptr);
    return *found;
}

std::vector<int32_t> RevisionsManager::imageRevisionIDs(int32_t imageID) const
{
    // The chain runs from newest to oldest and is turned round at the end: 9, 5, 2 comes back as
    // 2, 5, 9. An image without revisions gives an empty list.
    std::vector<int32_t> ids;
    const int32_t* newest = newestOfImage.find(imageID);
    for (int32_t id = newest ? *newest : INVALID_ID; id != INVALID_ID; id = stored(id).olderOfImage)
        ids.push_back(id);
    std::reverse(ids.begin(), ids.end());
    return ids;
}

void RevisionsManager::getRevision(int32_t revisionID, Revision& revision)
{
    Lock lock(theDataManager);
    revision = recordOf(revisionID, stored(revisionID));
}

int32_t RevisionsManager::getCurrentRevisionID(int32_t imageID)
{
    Lock lock(theDataManager);
    const int32_t* newest = newestOfImage.find(imageID);
    // An image with no revision is a caller's error here; findImageRevisions is the lookup that
    // tolerates one.
    SL_ASSERT(newest != nullptr);
    return *newest;
}

int32_t RevisionsManager::getImageOfRevision(int32_t revisionID)
{
    Lock lock(theDataManager);
    return stored(revisionID).imageID;
}

int32_t RevisionsManager::getRevisionFileSize(int32_t revisionID)
{
    Lock lock(theDataManager);
    return stored(revisionID).fileSize;
}

void RevisionsManager::getImageRevisions(int32_t imageID, std::vector<Revision>& revisions)
{
    Lock lock(theDataManager);
    revisions.clear();
    const std::vector<int32_t> ids = imageRevisionIDs(imageID);
    // The one difference from findImageRevisions, which returns false for an unknown image.
    SL_ASSERT(!ids.empty());
    for (int32_t id : ids)
        revisions.push_back(recordOf(id, stored(id)));
}

bool RevisionsManager::findImageRevisions(int32_t imageID, std::vector<Revision>& revisions)
{
    Lock lock(theDataManager);
    revisions.clear();
    for (int32_t id : imageRevisionIDs(imageID))
        revisions.push_back(recordOf(id, stored(id)));
    return !revisions.empty();
}

// Visits oldest first and returns false, without a visit, for an unknown image. The visitor runs
// while the data lock is held, so a slow one holds up other users of the lock.
bool RevisionsManager::visitImageRevisions(int32_t imageID,
                                           const std::function<void(const Revision&)>& visit)
{
    Lock lock(theDataManager);
    const int32_t* newest = newestOfImage.find(imageID);
    if (newest == nullptr)
        return false;
    // An image has one revision, or a few.
    if (stored(*newest).olderOfImage == INVALID_ID) {
        // Saves building a list of ids for a single revision.
        visit(recordOf(*newest, stored(*newest)));
        return true;
    }
    for (int32_t id : imageRevisionIDs(imageID))
        visit(recordOf(id, stored(id)));
    return true;
}

bool RevisionsManager::hasRevisionOfSize(uint64_t fileSize)
{
    Lock lock(theDataManager);
    // Sizes are stored as 32-bit signed numbers, so a larger file cannot match, and empty files
    // are in no chain.
    if (fileSize == 0 || fileSize > uint64_t(INT32_MAX))
        return false;
    return sizeChains.count(fileSize) != 0;
}

std::vector<Revision::Signature> RevisionsManager::signaturesOfSize(uint64_t fileSize)
{
    Lock lock(theDataManager);
    std::vector<Revision::Signature> signatures;
    const auto chain = sizeChains.find(fileSize);
    if (fileSize == 0 || chain == sizeChains.end())
        return signatures;
    // Revisions with equal contents each add their signature, so the result can hold duplicates.
    for (int32_t id = chain->second.first; id != INVALID_ID;) {
        const StoredRevision& revision = stored(id);
        signatures.push_back(revision.fileSig);
        id = revision.nextOfSize;
    }
    return signatures;
}

void RevisionsManager::findRevisionsBySignature(int32_t fileSize,
                                                const Revision::Signature& signature,
                                                std::vector<Revision>& revisions)
{
    Lock lock(theDataManager);
    revisions.clear();
    // Empty files have no chain to search; the result, already cleared, stays empty.
    if (fileSize == 0)
        return;
    auto chain = signatureChains.find(signatureKey(signature));
    if (chain == signatureChains.end())
        return;
    for (int32_t id = chain->second.first; id != INVALID_ID;) {
        const StoredRevision& revision = stored(id);
        // The chain only promises equal first 8 bytes, hence the comparison of the full signature
        // as well as the size.
        if (revision.fileSize == fileSize && revision.fileSig == signature)
            revisions.push_back(recordOf(id, revision));
        id = revision.nextOfSignature;
    }
}

void RevisionsManager::enterRevision(const Revision& revision)
{
    Lock lock(theDataManager);
    // Checked now, while the caller can still roll its rows back.
    checkNewRevision(revision);
    // The revision is captured by value because the change may run after the caller's object is
    // gone, and it takes the lock for itself for the same reason. Until it has run, lookups do not
    // find the new revision.
    DataManager::afterCommit([this, revision] {
        Lock lock(theDataManager);
        enter(revision);
    });
}

void RevisionsManager::checkNewRevision(const Revision& revision)
{
    const StoredRevision* known = allRevisions.find(revision.revisionID);
    SL_ASSERT(known == nullptr || known->imageID != revision.imageID);
}

void RevisionsManager::enterUpdatedRevision(const Revision& revision)
{
    Lock lock(theDataManager);
    SL_ASSERT(allRevisions.contains(revision.revisionID));
    // The check is repeated inside because changes queued earlier may have removed the revision in
    // the meantime.
    DataManager::afterCommit([this, revision] {
        Lock lock(theDataManager);
        SL_ASSERT(allRevisions.contains(revision.revisionID));
        // Unlinking uses the size and signature still in the stored record, and enter then links
        // the revision under the new ones. Overwriting the record in place would leave it in
        // chains its new keys no longer lead to.
        forget(revision.revisionID);
        enter(revision);
    });
}

void RevisionsManager::removeRevision(const Revision& revision)
{
    // Only the id is needed, as forget takes the keys from its own record. An id that is unknown
    // by then is ignored.
    DataManager::afterCommit([this, id = revision.revisionID] {
        Lock lock(theDataManager);
        forget(id);
    });
}

void RevisionsManager::removeImageRevisions(int32_t imageID, const std::vector<Revision>& revisions)
{
    std::vector<int32_t> ids;
    for (const Revision& revision : revisions)
        ids.push_back(revision.revisionID);
    // Each loop walks a finished list of ids, not the live chain, so forgetting revisions on the
    // way does not disturb it.
    DataManager::afterCommit([this, imageID, ids] {
        Lock lock(theDataManager);
        for (int32_t id : ids)
            forget(id);
        // Whatever the list missed goes with the image.
        for (int32_t id : imageRevisionIDs(imageID))
            forget(id);
    });
}

// Adds the revision at the end of both content chains. It must already be in allRevisions under
// this id, with a size above 0, and the reference must be to that stored record, since its links
// are written here.
void RevisionsManager::chainContents(int32_t revisionID, StoredRevision& revision)
{
    const auto append = [&](std::unordered_map<uint64_t, Chain>& chains, uint64_t key,
                            int32_t StoredRevision::*next) {
        // The new member becomes the end of the chain, so its link must be empty even if the
        // record was linked before.
        revision.*next = INVALID_ID;
        // A new key starts a chain whose first and last are the same revision. Adding 9 to a chain
        // that holds only 4 sets the link of 4 to 9 and leaves first 4, last 9; keeping the last
        // id avoids a walk on every addition.
        auto [chain, added] = chains.try_emplace(key, Chain{revisionID, revisionID});
        if (added)
            return;
        allRevisions.find(chain->second.last)->*next = revisionID;
        chain->second.last = revisionID;
    };
    append(signatureChains, signatureKey(revision.fileSig), &StoredRevision::nextOfSignature);
    append(sizeChains, uint64_t(revision.fileSize), &StoredRevision::nextOfSize);
}

// Takes one revision out of a chain while its record still exists, as the record's link tells what
// follows. The key must be the one it was chained under.
void RevisionsManager::unchain(std::unordered_map<uint64_t, Chain>& chains, uint64_t key, int32_t revisionID,
                               int32_t StoredRevision::*next)
{
    auto chain = chains.find(key);
    SL_ASSERT(chain != chains.end());
    const int32_t following = allRevisions.find(revisionID)->*next;
    if (chain->second.first == revisionID) {
        // Removing the sole member removes the key too, which hasRevisionOfSize relies on: a key
        // that is present means at least one revision.
        if (following == INVALID_ID)
            chains.erase(chain);
        else
            chain->second.first = following;
        return;
    }
    // Links lead forward only, so the member before is found by walking from the first. Taking 12
    // out of 4, 9, 12 stops at 9, clears its link and makes 9 the last. Reaching the end without
    // meeting the revision fails the assertion check.
    int32_t before = chain->second.first;
    StoredRevision* previous = allRevisions.find(before);
    while (previous->*next != revisionID) {
        before = previous->*next;
        SL_ASSERT(before != INVALID_ID);
        previous = allRevisions.find(before);
    }
    previous->*next = following;
    if (chain->second.last == revisionID)
        chain->second.last = before;
}

// Puts a committed revision into the records and every chain it belongs to. Runs under the data
// lock, which its callers take.
void RevisionsManager::enter(const Revision& revision)
{
    const int32_t id = revision.revisionID;
    // An id known already (only a faulty caller enters one) leaves no
    // trace in the chains of its former record.
    forget(id);
    // The returned reference is used to the end of the method, so nothing may be added to or
    // erased from allRevisions after this.
    StoredRevision& record = allRevisions.set(
        id, StoredRevision{revision.date, revision.imageID, revision.modCreator, revision.modType,
                           revision.modVersion, revision.width, revision.height, revision.fileSize,
                           INVALID_ID, INVALID_ID, INVALID_ID, revision.isHeavy, revision.fileSig});
    if (revision.modParams.empty())
        paramsOf.erase(id);
    else
        paramsOf.insert_or_assign(id, revision.modParams);
    // Into the image's chain, which stays newest first.
    int32_t* newest = newestOfImage.find(revision.imageID);
    if (newest == nullptr) {
        newestOfImage.set(revision.imageID, id);
    } else if (isNewerRevision(id, *newest)) {
        // The usual case of a new edit: the former newest becomes its older neighbour.
        record.olderOfImage = *newest;
        *newest = id;
    } else {
        // An older id goes in its place further down. Entering 7 into 9, 5, 2 stops at 9, because
        // 5 is not newer than 7; 7 then points to 5, and 9 to 7.
        StoredRevision* newer = allRevisions.find(*newest);
        while (newer->olderOfImage != INVALID_ID && isNewerRevision(newer->olderOfImage, id))
            newer = allRevisions.find(newer->olderOfImage);
        SL_ASSERT(newer->olderOfImage != id);
        record.olderOfImage = newer->olderOfImage;
        newer->olderOfImage = id;
    }
    if (record.fileSize > 0)
        chainContents(id, record);
}

// Takes a revision out of every chain and then drops its record. An unknown id is ignored, which
// lets enter call this for new revisions and lets removals overlap.
void RevisionsManager::forget(int32_t revisionID)
{
    StoredRevision* record = allRevisions.find(revisionID);
    if (record == nullptr)
        return;
    // Out of the image's chain.
    int32_t* newest = newestOfImage.find(record->imageID);
    SL_ASSERT(newest != nullptr);
    if (*newest == revisionID) {
        // With its only revision gone the image leaves the table altogether, so lookups treat it
        // as unknown.
        if (record->olderOfImage == INVALID_ID)
            newestOfImage.erase(record->imageID);
        else
            *newest = record->olderOfImage;
    } else {
        // Finds the next newer revision, which must now point past this one: removing 5 from 9, 5,
        // 2 links 9 to 2.
        StoredRevision* newer = allRevisions.find(*newest);
        while (newer->olderOfImage != INVALID_ID && newer->olderOfImage != revisionID)
            newer = allRevisions.find(newer->olderOfImage);
        SL_ASSERT(newer->olderOfImage == revisionID);
        newer->olderOfImage = record->olderOfImage;
    }
    // Out of its signature's chain and its size's.
    if (record->fileSize > 0) {
        unchain(signatureChains, signatureKey(record->fileSig), revisionID, &StoredRevision::nextOfSignature);
        unchain(sizeChains, uint64_t(record->fileSize), revisionID, &StoredRevision::nextOfSize);
    }
    paramsOf.erase(revisionID);
    // Comes last because record points into this table, and unchain reads both its keys and its
    // links.
    allRevisions.erase(revisionID);
}

} // namespace Data
