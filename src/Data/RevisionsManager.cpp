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

void RevisionsManager::load(Utils::DB::Connection& db)
{
    SL_ASSERT(allRevisions.empty() && image2revisions.empty() && signature2revision.empty()
              && size2count.empty());
    // Read in the order of the table's key (sorting by image would make the
    // engine sort every row); each image's list is thus in revision order.
    std::vector<const Revision*> withContents;
    Utils::DB::Recordset recSet;
    recSet.open(db, L"SELECT * FROM Revisions ORDER BY revision_id");
    for (; !recSet.isEOF(); recSet.moveNext()) {
        Revision revision;
        revision.readRow(recSet);
        const int32_t id = revision.revisionID;
        image2revisions[revision.imageID].push_back(id);
        auto entered = allRevisions.emplace_hint(allRevisions.end(), id, std::move(revision));
        if (entered->second.fileSize > 0)
            withContents.push_back(&entered->second);
    }
    // Revisions of equal contents are listed by image, then by revision.
    std::stable_sort(withContents.begin(), withContents.end(),
                     [](const Revision* a, const Revision* b) { return a->imageID < b->imageID; });
    signature2revision.reserve(withContents.size());
    for (const Revision* revision : withContents) {
        signature2revision[revision->fileSig].push_back(revision->revisionID);
        ++size2count[revision->fileSize];
    }
}

// SHA-1 bytes are evenly spread: the first eight serve as the hash.
size_t RevisionsManager::SignatureHash::operator()(const Revision::Signature& signature) const
{
    size_t hash = 0;
    std::memcpy(&hash, signature.data(), sizeof hash);
    return hash;
}

void RevisionsManager::clear()
{
    Lock lock(theDataManager);
    allRevisions.clear();
    image2revisions.clear();
    signature2revision.clear();
    size2count.clear();
}

void RevisionsManager::getRevision(int32_t revisionID, Revision& revision)
{
    Lock lock(theDataManager);
    auto i = allRevisions.find(revisionID);
    SL_ASSERT(i != allRevisions.end());
    revision = i->second;
}

int32_t RevisionsManager::getCurrentRevisionID(int32_t imageID)
{
    Lock lock(theDataManager);
    auto i = image2revisions.find(imageID);
    SL_ASSERT(i != image2revisions.end());
    SL_ASSERT(!i->second.empty());
    return i->second.back();
}

int32_t RevisionsManager::getImageOfRevision(int32_t revisionID)
{
    Lock lock(theDataManager);
    auto i = allRevisions.find(revisionID);
    SL_ASSERT(i != allRevisions.end());
    return i->second.imageID;
}

void RevisionsManager::getImageRevisions(int32_t imageID, std::vector<Revision>& revisions)
{
    Lock lock(theDataManager);
    revisions.clear();
    auto i = image2revisions.find(imageID);
    SL_ASSERT(i != image2revisions.end());
    const std::vector<int32_t>& imageRevisions = i->second;
    SL_ASSERT(!imageRevisions.empty());
    for (int32_t id : imageRevisions)
        revisions.push_back(allRevisions.at(id));
}

bool RevisionsManager::findImageRevisions(int32_t imageID, std::vector<Revision>& revisions)
{
    Lock lock(theDataManager);
    revisions.clear();
    auto i = image2revisions.find(imageID);
    if (i == image2revisions.end())
        return false;
    for (int32_t id : i->second)
        revisions.push_back(allRevisions.at(id));
    return !revisions.empty();
}

bool RevisionsManager::visitImageRevisions(int32_t imageID,
                                           const std::function<void(const Revision&)>& visit)
{
    Lock lock(theDataManager);
    auto i = image2revisions.find(imageID);
    if (i == image2revisions.end() || i->second.empty())
        return false;
    for (int32_t id : i->second)
        visit(allRevisions.at(id));
    return true;
}

bool RevisionsManager::hasRevisionOfSize(uint64_t fileSize)
{
    Lock lock(theDataManager);
    if (fileSize == 0 || fileSize > uint64_t(INT32_MAX))
        return false;
    return size2count.count(int32_t(fileSize)) != 0;
}

void RevisionsManager::findRevisionsBySignature(int32_t fileSize,
                                                const Revision::Signature& signature,
                                                std::vector<Revision>& revisions)
{
    Lock lock(theDataManager);
    revisions.clear();
    if (fileSize == 0)
        return;
    auto found = signature2revision.find(signature);
    if (found == signature2revision.end())
        return;
    for (int32_t id : found->second) {
        const Revision& revision = allRevisions.at(id);
        if (revision.fileSize == fileSize)
            revisions.push_back(revision);
    }
}

void RevisionsManager::enterRevision(const Revision& revision)
{
    Lock lock(theDataManager);
    // Checked now, while the caller can still roll its rows back.
    checkNewRevision(revision);
    DataManager::afterCommit([this, revision] {
        Lock lock(theDataManager);
        enter(revision);
    });
}

void RevisionsManager::checkNewRevision(const Revision& revision)
{
    auto list = image2revisions.find(revision.imageID);
    if (list == image2revisions.end())
        return;
    const std::vector<int32_t>& ids = list->second;
    SL_ASSERT(std::find(ids.begin(), ids.end(), revision.revisionID) == ids.end());
}

void RevisionsManager::enterUpdatedRevision(const Revision& revision)
{
    Lock lock(theDataManager);
    SL_ASSERT(allRevisions.count(revision.revisionID) != 0);
    DataManager::afterCommit([this, revision] {
        Lock lock(theDataManager);
        auto stored = allRevisions.find(revision.revisionID);
        SL_ASSERT(stored != allRevisions.end());
        const Revision old = stored->second;
        forget(old);
        enter(revision);
    });
}

void RevisionsManager::removeRevision(const Revision& revision)
{
    DataManager::afterCommit([this, revision] {
        Lock lock(theDataManager);
        forget(revision);
    });
}

void RevisionsManager::removeImageRevisions(int32_t imageID, const std::vector<Revision>& revisions)
{
    DataManager::afterCommit([this, imageID, revisions] {
        Lock lock(theDataManager);
        for (const Revision& revision : revisions)
            forget(revision);
        image2revisions.erase(imageID);
    });
}

void RevisionsManager::enter(const Revision& revision)
{
    const int32_t id = revision.revisionID;
    std::vector<int32_t>& imageRevisions = image2revisions[revision.imageID];
    if (imageRevisions.empty() || isNewerRevision(id, imageRevisions.back())) {
        imageRevisions.push_back(id);
    } else {
        auto i = std::find_if(imageRevisions.begin(), imageRevisions.end(),
                              [&](int32_t other) { return isNewerRevision(other, id); });
        SL_ASSERT(i != imageRevisions.end());
        imageRevisions.insert(i, id);
    }
    allRevisions.insert_or_assign(id, revision);
    if (revision.fileSize > 0) {
        signature2revision[revision.fileSig].push_back(id);
        ++size2count[revision.fileSize];
    }
}

void RevisionsManager::forget(const Revision& revision)
{
    const int32_t id = revision.revisionID;
    auto list = image2revisions.find(revision.imageID);
    SL_ASSERT(list != image2revisions.end());
    std::vector<int32_t>& imageRevisions = list->second;
    auto i = std::find(imageRevisions.begin(), imageRevisions.end(), id);
    SL_ASSERT(i != imageRevisions.end());
    imageRevisions.erase(i);
    allRevisions.erase(id);
    if (revision.fileSize <= 0)
        return;
    auto found = signature2revision.find(revision.fileSig);
    if (found == signature2revision.end())
        return;
    std::vector<int32_t>& ids = found->second;
    auto j = std::find(ids.begin(), ids.end(), id);
    if (j == ids.end())
        return;
    ids.erase(j);
    if (ids.empty())
        signature2revision.erase(found);
    // Counted with its signature's entry.
    auto sized = size2count.find(revision.fileSize);
    if (sized != size2count.end() && --sized->second <= 0)
        size2count.erase(sized);
}

} // namespace Data
