// The versions of every image (the Revisions table) in memory, indexed by
// revision id, by image (ids ascending: the last is the current revision),
// by file signature and by file size.
//
// Loaded once at start-up. A change writes the row first (Revision's own
// row writers); the change of memory asked for here waits for the outermost
// commit (DataManager::afterCommit) and is dropped on a rollback. Every operation holds the data
// lock. Records are handed out as copies. Revision changes are not
// announced here: the operations that make them announce the image.
#pragma once

#include "Data/IdTable.h"
#include "Data/Revision.h"

#include <cstdint>
#include <functional>
#include <unordered_map>
#include <vector>

namespace Utils::DB {
class Connection;
}

namespace Data {

class RevisionsManager {
public:
    // Reads the Revisions table on `db`; the indexes must be empty. Takes
    // no lock: it runs at start-up, on a thread of its own, while the
    // loading thread holds the data lock for it.
    void load(Utils::DB::Connection& db);
    void clear();

    // An unknown id fails the assertion check.
    void getRevision(int32_t revisionID, Revision& revision);
    // The image's newest revision; the image must have revisions.
    int32_t getCurrentRevisionID(int32_t imageID);
    int32_t getImageOfRevision(int32_t revisionID);
    // The size of the revision's file, without a copy of the record.
    int32_t getRevisionFileSize(int32_t revisionID);
    // Every revision of the image, oldest first.
    void getImageRevisions(int32_t imageID, std::vector<Revision>& revisions);
    // The same, but false (and `revisions` empty) for an image that has no
    // revision, which only a damaged catalogue holds.
    bool findImageRevisions(int32_t imageID, std::vector<Revision>& revisions);
    // The same without copies, for a walk over every image: `visit` sees
    // each revision, oldest first (the record lives only during the call).
    bool visitImageRevisions(int32_t imageID, const std::function<void(const Revision&)>& visit);
    // The revisions whose file has this size (not 0) and this SHA-1.
    void findRevisionsBySignature(int32_t fileSize, const Revision::Signature& signature,
                                  std::vector<Revision>& revisions);
    // Whether any revision's file has this size (not 0): a file of another
    // size cannot hold the contents of a catalogued revision, so whoever
    // looks for one need not read it.
    bool hasRevisionOfSize(uint64_t fileSize);
    // The signatures of the revisions whose file has this size (not 0), in
    // the order they were entered, one for each revision: what a file of
    // that size must match to hold a catalogued revision's contents.
    std::vector<Revision::Signature> signaturesOfSize(uint64_t fileSize);

    // Memory only, after the outermost commit: enters a revision whose row
    // the caller wrote (Revision::insertRow; its id must be new), re-indexes
    // one whose file columns it rewrote (Revision::updateFileInfo), or
    // forgets revisions whose rows it deleted.
    void enterRevision(const Revision& revision);
    void enterUpdatedRevision(const Revision& revision);
    void removeRevision(const Revision& revision);
    void removeImageRevisions(int32_t imageID, const std::vector<Revision>& revisions);

    static bool isNewerRevision(int32_t a, int32_t b) { return Revision::isNewerRevision(a, b); }

private:
    // A revision as memory keeps it (the id is its key): the edit
    // parameters, which only edits have, are kept apart. Besides the row,
    // the links of three chains: the image's revisions, newest first, the
    // revisions whose signatures begin with the same eight bytes, and the
    // revisions whose files have the same size, both in the order they were
    // entered.
    struct StoredRevision {
        int64_t date = 0;
        int32_t imageID = INVALID_ID;
        int32_t modCreator = 0;
        int32_t modType = 0;
        int32_t modVersion = 0;
        int32_t width = 0;
        int32_t height = 0;
        int32_t fileSize = 0;
        int32_t olderOfImage = INVALID_ID;
        int32_t nextOfSignature = INVALID_ID;
        int32_t nextOfSize = INVALID_ID;
        bool isHeavy = false;
        Revision::Signature fileSig{};
    };
    // The first and last revision of a signature's or a size's chain.
    struct Chain {
        int32_t first;
        int32_t last;
    };

    // A revision of that id must not be known yet.
    void checkNewRevision(const Revision& revision);
    Revision recordOf(int32_t revisionID, const StoredRevision& stored) const;
    const StoredRevision& stored(int32_t revisionID) const;
    // The image's revision ids, oldest first; empty for an unknown image.
    std::vector<int32_t> imageRevisionIDs(int32_t imageID) const;
    void enter(const Revision& revision);
    // Appends the revision to its signature's chain and to its size's.
    void chainContents(int32_t revisionID, StoredRevision& revision);
    // Takes the revision out of the chain; `next` is the link it follows.
    void unchain(std::unordered_map<uint64_t, Chain>& chains, uint64_t key, int32_t revisionID,
                 int32_t StoredRevision::*next);
    void forget(int32_t revisionID);

    IdTable<StoredRevision> allRevisions;
    std::unordered_map<int32_t, Utils::Buffer> paramsOf;
    // Each image's newest revision.
    IdTable<int32_t> newestOfImage;
    std::unordered_map<uint64_t, Chain> signatureChains;
    // The revisions of each file size (not 0).
    std::unordered_map<uint64_t, Chain> sizeChains;
};

extern RevisionsManager theRevisionsManager;

} // namespace Data
