/*
 * Works out which copies of photos can go because another copy, or an older version with the edits
 * replayed, still gives the photo back, and deletes them. Each pass has two steps in a fixed
 * order: classifyFiles marks the versions held by copies that stay and lists the other files as
 * candidates, then chooseFilesToDelete uses those marks to spare a keeper where one is needed.
 * Estimates run the pass on catalogue facts alone. A real run plans that way first, then repeats
 * the pass on the affected images with the files themselves checked, and deletes last.
 */
#include "HLFeatures/DeleteUnneeded/CDeleteUnneededFiles.h"

#include "Data/CopyReadBack.h"
#include "Data/DataManager.h"
#include "Data/Drive.h"
#include "Data/FileContents.h"
#include "Data/FilesDeleter.h"
#include "Data/FilesManager.h"
#include "Data/Image.h"
#include "Data/ImagesTable.h"
#include "Data/Media.h"
#include "Data/MediasManager.h"
#include "Data/Revision.h"
#include "Data/RevisionFile.h"
#include "Data/RevisionsManager.h"
#include "Data/SimulatedDrive.h"
#include "HLFeatures/Import/ImportOptions.h"
#include "HLFeatures/OperationErrors.h"
#include "Utils/DateTime.h"
#include "Utils/ErrorHandler.h"
#include "Utils/FileUtils.h"
#include "Utils/Logging.h"
#include "Utils/MessageBoxService.h"
#include "Utils/ProgressThread.h"
#include "Utils/StringTable.h"
#include "Utils/Synchronize.h"

#include <algorithm>

namespace {

constexpr uint32_t IDS_NO_IMAGES = 7020;
constexpr uint32_t IDS_DELETE_CAPTION = 7720;
constexpr uint32_t IDS_DELETE_COMPLETED = 7721;
constexpr uint32_t IDS_DELETE_PREPARING = 7722;
constexpr uint32_t IDS_VERIFYING = 7723;
constexpr uint32_t IDS_DELETING = 7724;
constexpr uint32_t IDS_ERROR_CAPTION = 189;
constexpr uint32_t IDS_OK = 191;
constexpr uint32_t IDS_ONE_FILE = 13460;
constexpr uint32_t IDS_FILES = 13461;
constexpr uint32_t IDS_ONE_COPY = 13462;
constexpr uint32_t IDS_COPIES = 13463;
constexpr uint32_t IDS_KEPT_SKIPPED = 13465;
constexpr uint32_t IDS_ONE_PHOTO = 13900;
constexpr uint32_t IDS_PHOTOS = 13901;
constexpr uint32_t IDS_KEPT_ONE_PHOTO_ONE_COPY = 13902;
constexpr uint32_t IDS_KEPT_ONE_PHOTO = 13903;
constexpr uint32_t IDS_KEPT_PHOTOS = 13904;
constexpr uint32_t IDS_FAILED_COPIES_IN_ALL = 13911;
constexpr uint32_t IDS_ALSO_KEPT_SKIPPED = 13912;
constexpr uint32_t IDS_PLAN_HEADING = 13470;
constexpr uint32_t IDS_PLAN_FOLDER = 13471;
constexpr uint32_t IDS_PLAN_OWN_FOLDER = 13472;
constexpr uint32_t IDS_PLAN_ONE_MORE_FOLDER = 13473;
constexpr uint32_t IDS_PLAN_MORE_FOLDERS = 13474;
constexpr uint32_t IDS_PLAN_NOTHING = 13107;

// The path is the folder or lies below it (both normalised, no trailing
// separator).
bool liesIn(const std::filesystem::path& path, const std::filesystem::path& folder)
{
    // The comparison goes by whole path components, so /home/u/Photos2 does not lie in
    // /home/u/Photos, while the folder itself does. An empty folder would contain every path,
    // because there is nothing in it to differ.
    const auto [inFolder, inPath] = std::mismatch(folder.begin(), folder.end(), path.begin(), path.end());
    return inFolder == folder.end();
}

std::filesystem::path withoutTrailingSeparator(std::filesystem::path path)
{
    path = path.lexically_normal();
    // A path written as /a/b/ ends in an empty component, which would differ from the c of /a/b/c
    // and make liesIn answer false. The root also has no file name but is its own parent, so it is
    // left alone.
    if (!path.has_filename() && path.has_parent_path() && path != path.root_path())
        path = path.parent_path();
    return path;
}

Logging::Category checkCategory()
{
    static const auto category = Logging::getCategory("CDeleteUnneededFiles::readBack");
    return category;
}

} // namespace

// Builds the text in a fixed order: photos that kept files because a copy failed, photos whose
// failed copies did not matter, the total of failed copies, and photos kept for copies that were
// skipped. The result is empty when none of these apply, and a line break is put only between
// parts that are there.
tstring CDeleteUnneededFiles::describeKeptFiles(const KeptFiles& kept, size_t maxPhotos)
{
    using Utils::StringTable::counted;
    using Utils::StringTable::get;
    const size_t photos = kept.unsoundPhotos.size();
    tstring text;
    if (photos > 0) {
        if (photos > 1)
            text = Utils::formatted(get(IDS_KEPT_PHOTOS), int(photos));
        else
            text = Utils::StringTable::load(kept.unsoundPhotos.front().copies > 1 ? IDS_KEPT_ONE_PHOTO
                                                                                : IDS_KEPT_ONE_PHOTO_ONE_COPY);
        text += Data::FailedCopies::describeEach(kept.unsoundPhotos, maxPhotos);
    }
    const tstring served = Data::FailedCopies::describeServed(kept.servedPhotos, maxPhotos);
    if (!served.empty())
        text += (text.empty() ? L"" : L"\n") + served;
    // Counted from the photos named, so that the count and the lines agree.
    int32_t copies = 0;
    for (const std::vector<KeptPhoto>* list : {&kept.unsoundPhotos, &kept.servedPhotos}) {
        for (const KeptPhoto& photo : *list)
            copies += photo.copies;
    }
    // The total is given only when it says more than the photos do. Two photos with three failed
    // copies get the line; two photos with one failed copy each do not.
    if (size_t(copies) > photos + kept.servedPhotos.size())
        text += L"\n" + Utils::formatted(get(IDS_FAILED_COPIES_IN_ALL), counted(copies, IDS_ONE_COPY, IDS_COPIES));
    // Both numbers are needed. deleteInSession gets skippedPhotos by subtraction, so it can be
    // above zero although no medium was skipped, and then this sentence would give a wrong reason.
    if (kept.skippedCopies > 0 && kept.skippedPhotos > 0) {
        const tstring skipped = counted(kept.skippedPhotos, IDS_ONE_PHOTO, IDS_PHOTOS);
        if (!text.empty())
            text += L"\n" + Utils::formatted(get(IDS_ALSO_KEPT_SKIPPED), skipped);
        else
            text = Utils::formatted(get(IDS_KEPT_SKIPPED), skipped);
    }
    return text;
}

void CDeleteUnneededFiles::countUnsoundCopy(const Data::RevisionFile& file, Pass& pass)
{
    // readBack calls this without the lock and verifyFile while holding it, so the lock has to be
    // one that a thread can take again.
    Utils::Synchronize::Lock lock(Data::theDataManager);
    ++pass.unsoundCopies;
    UnsoundCopy copy;
    copy.imageID = Data::theRevisionsManager.getImageOfRevision(file.revisionID);
    Data::Image image;
    // The failed copy is recorded even when its image can no longer be read; it then has no photo
    // name from here.
    if (Data::theDataManager.getImage(copy.imageID, image))
        copy.photo = image.getFileName();
    copy.where = Data::FailedCopies::placeOf(file);
    pass.unsound.push_back(std::move(copy));
}

CDeleteUnneededFiles::CDeleteUnneededFiles()
{
    estimateSizes();
}

CDeleteUnneededFiles::~CDeleteUnneededFiles() = default;

void CDeleteUnneededFiles::setOptions(const DeleteUnneededFilesOptions& newOptions)
{
    // Compared before the options are replaced. A change of whichFiles alone needs no new
    // estimate, since estimateSizes works out both kinds and the getters pick one.
    const bool albumsChanged = !(newOptions.albums == options.albums);
    options = newOptions;
    if (albumsChanged)
        estimateSizes();
}

int64_t CDeleteUnneededFiles::getEstimatedSize() const
{
    return options.whichFiles == DeleteUnneededFilesOptions::ALL_UNNEEDED_FILES ? sizeAllUnneeded
                                                                                : sizeOldAndDuplicate;
}

// What a pass reads of the catalogue, taken once for its images: of each
// revision its image, the next older revision of that image, its kind and
// size; of each file its revision and medium. A pass over 100,000 images
// then copies no record and walks no tree of the catalogue per file.
//
// A checking pass changes the catalogue as it goes (a changed copy is
// identified again), so the facts of the images a check touched are read
// again afterwards; which revisions stay is kept across that.
class CDeleteUnneededFiles::Facts {
public:
    struct RevisionFacts {
        int32_t revisionID;
        int32_t imageID;
        // The image's next older revision; INVALID_ID for its first.
        int32_t previousID;
        int32_t fileSize;
        // A light revision can be rebuilt from the one before it; a heavy one needs a copy of its
        // own.
        bool isHeavy;
        // A copy of it stays: it can be rebuilt, and so can the light
        // revisions after it.
        bool kept;
    };
    struct FileFacts {
        int32_t fileID;
        int32_t revisionID;
        int32_t mediaID;
        // Recorded as a file of a disk, but it lies in a disc saved as a
        // folder there: a backup's, never the user's copy.
        bool inFolderDisc;
    };

    // The images' revisions and files; ascending distinct ids.
    explicit Facts(const std::vector<int32_t>& imageIDs)
    {
        // Everything is read first and sorted once at the end. Both find methods search by halves,
        // so they may not be used until the lists are sorted.
        for (int32_t imageID : imageIDs)
            read(imageID);
        sortRevisions();
        sortFiles();
    }

    // Every file, ascending ids.
    const std::vector<FileFacts>& getFiles() const { return files; }

    // The pointer leads into the list itself and is good only until the next rereadImage, which
    // moves the records. Null means an ID that is not among the facts; the walk in
    // isRevisionAvailable ends on it when it has passed an image's first revision.
    RevisionFacts* findRevision(int32_t revisionID)
    {
        auto i = std::lower_bound(revisions.begin(), revisions.end(), revisionID,
                                  [](const RevisionFacts& r, int32_t id) { return r.revisionID < id; });
        if (i != revisions.end() && i->revisionID == revisionID)
            return &*i;
        return nullptr;
    }
    const FileFacts* findFile(int32_t fileID) const
    {
        auto i = std::lower_bound(files.begin(), files.end(), fileID,
                                  [](const FileFacts& f, int32_t id) { return f.fileID < id; });
        if (i != files.end() && i->fileID == fileID)
            return &*i;
        return nullptr;
    }
    void markKept(int32_t revisionID)
    {
        RevisionFacts* revision = findRevision(revisionID);
        if (!revision) {
            // A revision a check made: its image is read afresh.
            rereadImage(Data::theRevisionsManager.getImageOfRevision(revisionID));
            // Looked up a second time because the reread rebuilt the list and put the new revision
            // into it.
            revision = findRevision(revisionID);
        }
        SL_ASSERT(revision != nullptr);
        revision->kept = true;
    }
    // Before another pass over the same images.
    void forgetKept()
    {
        for (RevisionFacts& revision : revisions)
            revision.kept = false;
    }

    bool isWriteable(int32_t mediaID) { return medium(mediaID).writeable; }
    bool isOnFixedDrive(int32_t mediaID) { return medium(mediaID).fixed; }

    // The image as the catalogue now holds it; its revisions that were kept
    // stay kept.
    void rereadImage(int32_t imageID)
    {
        // Both lists come out ascending because revisions is sorted, and the binary searches below
        // rely on that.
        std::vector<int32_t> kept, gone;
        for (const RevisionFacts& revision : revisions) {
            if (revision.imageID != imageID)
                continue;
            gone.push_back(revision.revisionID);
            if (revision.kept)
                kept.push_back(revision.revisionID);
        }
        std::erase_if(revisions, [&](const RevisionFacts& r) { return r.imageID == imageID; });
        // A file record carries no image ID, so the image's files are found through the revisions
        // just collected.
        std::erase_if(files, [&](const FileFacts& f) {
            return std::binary_search(gone.begin(), gone.end(), f.revisionID);
        });
        // Until the sort below, the records just read are the ones at the end of the list. Only
        // these get their marks back: if revision 12 was kept and the reread yields 12 and 15,
        // then 12 is kept again and 15 starts without a mark.
        const size_t firstNew = revisions.size();
        read(imageID);
        for (size_t i = firstNew; i < revisions.size(); ++i)
            revisions[i].kept = std::binary_search(kept.begin(), kept.end(), revisions[i].revisionID);
        sortRevisions();
        sortFiles();
    }

private:
    struct MediaFacts {
        int32_t mediaID;
        bool writeable;
        bool fixed;
    };

    // Links each revision to the one visited before it, so the visits have to come oldest first.
    // Revisions 3, 7 and 9 get INVALID_ID, 3 and 7 as their previous ones. The links are what
    // isRevisionAvailable follows.
    void read(int32_t imageID)
    {
        int32_t previousID = Data::INVALID_ID;
        Data::theRevisionsManager.visitImageRevisions(imageID, [&](const Data::Revision& revision) {
            revisions.push_back(
                {revision.revisionID, imageID, previousID, revision.fileSize, revision.isHeavy, false});
            previousID = revision.revisionID;
            Data::theFilesManager.visitRevisionFiles(revision.revisionID, [&](const Data::RevisionFile& file) {
                files.push_back({file.fileID, file.revisionID, file.mediaID, liesInFolderDisc(file)});
            });
        });
    }
    // Ascending ids; of two records of one id (a file read again under
    // another image) the one read last.
    template <class T, class Id>
    static void sortById(std::vector<T>& records, Id id)
    {
        // The sort has to be stable: records with the same ID then stay in the order they were
        // read, and the loop lets each overwrite the one before it. If file 8 was read under
        // revision 3 and later under revision 5, only the record with revision 5 is left.
        std::stable_sort(records.begin(), records.end(), [&](const T& a, const T& b) { return id(a) < id(b); });
        auto last = records.begin();
        for (auto i = records.begin(); i != records.end(); ++i) {
            if (last != records.begin() && id(*(last - 1)) == id(*i))
                *(last - 1) = *i;
            else
                *last++ = *i;
        }
        records.erase(last, records.end());
    }
    void sortRevisions() { sortById(revisions, [](const RevisionFacts& r) { return r.revisionID; }); }
    void sortFiles() { sortById(files, [](const FileFacts& f) { return f.fileID; }); }

    // Looked up once a folder: a pass over many files reads no path twice.
    bool liesInFolderDisc(const Data::RevisionFile& file)
    {
        // Files on media that cannot be written to are answered without a look at their folder;
        // classifyFiles treats those media apart anyway.
        if (!medium(file.mediaID).writeable)
            return false;
        const size_t slash = file.path.rfind(L'/');
        // The medium is part of the key, because two media can hold folders of the same name. A
        // path without a slash lies at the top of its medium and is stored under the empty folder
        // name.
        std::pair<int32_t, tstring> folder(file.mediaID,
                                           slash == tstring::npos ? tstring() : file.path.substr(0, slash));
        const auto known = foldersInDiscs.find(folder);
        if (known != foldersInDiscs.end())
            return known->second;
        const bool inDisc = !Data::SimulatedDrive::folderDiscOf(file.getFullPath().parent_path()).empty();
        foldersInDiscs.emplace(std::move(folder), inDisc);
        return inDisc;
    }

    // A catalogue knows a handful of media: a short list beats a tree.
    const MediaFacts& medium(int32_t mediaID)
    {
        // The reference returned points into the list, and the next unknown medium can move it.
        // Callers therefore take the one value they need at once. Each medium is asked about once,
        // so its answers hold for as long as these facts live.
        for (const MediaFacts& known : media) {
            if (known.mediaID == mediaID)
                return known;
        }
        Data::Media record;
        Data::theMediasManager.getMedia(mediaID, record);
        media.push_back({mediaID, Data::theMediasManager.isMediaWriteable(mediaID),
                         record.driveType == Data::Drive::DRIVE_FIXED});
        return media.back();
    }

    std::vector<RevisionFacts> revisions;
    std::vector<FileFacts> files;
    std::vector<MediaFacts> media;
    // Of each folder of the files read, whether it lies in a folder disc.
    std::map<std::pair<int32_t, tstring>, bool> foldersInDiscs;
};

std::vector<int32_t> CDeleteUnneededFiles::collectImageList(const ChooseAlbumsOptions& albums)
{
    // From the placements the catalogue keeps: the albums' pages, which
    // carry a record of every image, need not be read.
    std::vector<int32_t> imageIDs;
    Data::theImagesTable.getImagesPlacedIn(albums.chosenAlbums, albums.includeShoeboxes, imageIDs);
    return imageIDs;
}

std::set<int32_t> CDeleteUnneededFiles::collectImages(const ChooseAlbumsOptions& albums)
{
    const std::vector<int32_t> imageIDs = collectImageList(albums);
    return {imageIDs.begin(), imageIDs.end()};
}

void CDeleteUnneededFiles::planWithoutVerifying(Facts& facts, bool deleteAll, Pass& pass)
{
    // The marks of an earlier pass must go first. In estimateSizes the second pass uses the same
    // facts, and a version marked by the first would seem to be held by a copy that this pass may
    // be about to delete.
    facts.forgetKept();
    classifyFiles(facts, deleteAll, false, pass);
    chooseFilesToDelete(facts, deleteAll, false, pass);
}

std::set<int32_t> CDeleteUnneededFiles::chooseFilesWithoutVerifying(const std::set<int32_t>& imageIDs,
                                                                    bool deleteAll)
{
    Utils::Synchronize::Lock lock(Data::theDataManager);
    Facts facts({imageIDs.begin(), imageIDs.end()});
    Pass pass;
    planWithoutVerifying(facts, deleteAll, pass);
    return {pass.filesToDelete.begin(), pass.filesToDelete.end()};
}

void CDeleteUnneededFiles::estimateSizes()
{
    // Cleared before the early return, so that an empty choice of albums shows zero and not the
    // figures of the choice before.
    sizeAllUnneeded = 0;
    sizeOldAndDuplicate = 0;
    planAllUnneeded = Plan();
    planOldAndDuplicate = Plan();
    if (options.albums.chosenAlbums.empty())
        return;
    Utils::Synchronize::Lock lock(Data::theDataManager);
    // Both estimates from one reading of the catalogue.
    Facts facts(collectImageList(options.albums));
    for (bool deleteAll : {true, false}) {
        Pass pass;
        planWithoutVerifying(facts, deleteAll, pass);
        Plan& plan = deleteAll ? planAllUnneeded : planOldAndDuplicate;
        plan = summarize(facts, pass.filesToDelete);
        (deleteAll ? sizeAllUnneeded : sizeOldAndDuplicate) = plan.bytes;
    }
}

// Adds up files and bytes for the whole list and for each folder. Only the files given count, so
// the folders' shares add up to the plan's totals.
CDeleteUnneededFiles::Plan CDeleteUnneededFiles::summarize(Facts& facts, const std::vector<int32_t>& fileIDs)
{
    const std::filesystem::path copies = withoutTrailingSeparator(Import::ImportOptions::getCopyDestinationBaseFolder());
    std::map<std::filesystem::path, FolderShare> byFolder;
    Plan plan;
    for (int32_t fileID : fileIDs) {
        // The file IDs must come from a pass over these same facts, since neither lookup is tested
        // for null. The size of one file is a 32-bit number and is widened here, as the sum over
        // many files can pass 2 GB.
        const int64_t bytes = int64_t(facts.findRevision(facts.findFile(fileID)->revisionID)->fileSize);
        Data::RevisionFile file;
        Data::theFilesManager.getFile(fileID, file);
        const std::filesystem::path folder = file.getFullPath().parent_path();
        FolderShare& share = byFolder[folder];
        share.folder = folder;
        ++share.files;
        share.bytes += bytes;
        ++plan.files;
        plan.bytes += bytes;
    }
    for (auto& [folder, share] : byFolder) {
        // Folders outside the place where imports put their copies are marked, and describePlan
        // words them differently.
        share.cataloguedInPlace = !liesIn(withoutTrailingSeparator(folder), copies);
        plan.folders.push_back(std::move(share));
    }
    // A folder with 3 files comes before one with 2 larger ones; bytes decide only between equal
    // counts. Folders equal in both stay in path order, which the map gave them and the stable
    // sort keeps.
    std::stable_sort(plan.folders.begin(), plan.folders.end(), [](const FolderShare& a, const FolderShare& b) {
        return a.files != b.files ? a.files > b.files : a.bytes > b.bytes;
    });
    return plan;
}

const CDeleteUnneededFiles::Plan& CDeleteUnneededFiles::getPlan() const
{
    return options.whichFiles == DeleteUnneededFilesOptions::ALL_UNNEEDED_FILES ? planAllUnneeded
                                                                                : planOldAndDuplicate;
}

tstring CDeleteUnneededFiles::describePlan(const Plan& plan, size_t maxFolders)
{
    using Utils::StringTable::counted;
    if (plan.files == 0)
        return Utils::StringTable::load(IDS_PLAN_NOTHING);
    tstring text = Utils::formatted(Utils::StringTable::get(IDS_PLAN_HEADING), counted(plan.files, IDS_ONE_FILE, IDS_FILES),
                                    Utils::formatByteSize(uint64_t(plan.bytes)));
    // With 7 folders and a limit of 5, five get a line of their own and the last line counts the
    // other 2.
    for (size_t i = 0; i < plan.folders.size() && i < maxFolders; ++i) {
        const FolderShare& share = plan.folders[i];
        text += L"\n";
        text += Utils::formatted(Utils::StringTable::get(share.cataloguedInPlace ? IDS_PLAN_OWN_FOLDER : IDS_PLAN_FOLDER),
                                 Utils::pathToText(share.folder), counted(share.files, IDS_ONE_FILE, IDS_FILES),
                                 Utils::formatByteSize(uint64_t(share.bytes)));
    }
    if (plan.folders.size() > maxFolders) {
        text += L"\n";
        text += counted(int32_t(plan.folders.size() - maxFolders), IDS_PLAN_ONE_MORE_FOLDER, IDS_PLAN_MORE_FOLDERS);
    }
    return text;
}

// Gives the files that would go if every check succeeded, and the images they belong to.
// deleteInSession checks only those images, so photos with nothing to delete cost no reading and
// ask for no disc.
void CDeleteUnneededFiles::plan(const std::set<int32_t>& imageIDs, bool deleteAll, std::vector<int32_t>& fileIDs,
                                std::set<int32_t>& affected)
{
    Utils::Synchronize::Lock lock(Data::theDataManager);
    Facts facts({imageIDs.begin(), imageIDs.end()});
    Pass pass;
    planWithoutVerifying(facts, deleteAll, pass);
    std::vector<int32_t> images;
    images.reserve(pass.filesToDelete.size());
    for (int32_t fileID : pass.filesToDelete)
        images.push_back(facts.findRevision(facts.findFile(fileID)->revisionID)->imageID);
    std::sort(images.begin(), images.end());
    images.erase(std::unique(images.begin(), images.end()), images.end());
    affected = {images.begin(), images.end()};
    // Moved out last, because the images above are worked out from the same list. The files keep
    // the order in which the pass chose them.
    fileIDs = std::move(pass.filesToDelete);
}

std::set<int32_t> CDeleteUnneededFiles::findAffectedImages(const std::set<int32_t>& imageIDs, bool deleteAll)
{
    std::vector<int32_t> fileIDs;
    std::set<int32_t> affected;
    plan(imageIDs, deleteAll, fileIDs, affected);
    return affected;
}

// Take a heavy version 10 that is kept, followed by the light versions 11 and 12. Asked about 12,
// the walk goes 12, 11, 10 and answers true. If 12 were heavy and not kept, the answer would be
// false at the first step, whatever is known of 10.
bool CDeleteUnneededFiles::isRevisionAvailable(Facts& facts, int32_t revisionID)
{
    // From the revision to older ones: a kept revision gives it back by
    // replaying the light ones after it; a heavy one without a kept copy
    // cannot be passed.
    for (const Facts::RevisionFacts* revision = facts.findRevision(revisionID); revision != nullptr;
         revision = facts.findRevision(revision->previousID)) {
        if (revision->kept)
            return true;
        if (revision->isHeavy)
            return false;
    }
    return false;
}

bool CDeleteUnneededFiles::isActiveFile(Facts& facts, int32_t fileID, int32_t revisionID)
{
    const Facts::RevisionFacts* revision = facts.findRevision(revisionID);
    // A check can move a file to a revision that these facts have not read; the catalogue is then
    // asked directly.
    const int32_t imageID = revision ? revision->imageID : Data::theRevisionsManager.getImageOfRevision(revisionID);
    return Data::theImagesTable.getActiveFileID(imageID) == fileID;
}

// Compares a file with its catalogue record and, on a writeable medium, has a changed file
// identified again. The answer is true only when the catalogue ends up agreeing with the file.
// fileID can come back as another record, so the caller must go on with the new value. reliedUpon
// does not alter the answer, only whether a failure is counted and later named to the user.
bool CDeleteUnneededFiles::verifyFile(Facts& facts, int32_t& fileID, bool reliedUpon, Pass& pass)
{
    Utils::Synchronize::Lock lock(Data::theDataManager);
    Data::RevisionFile file;
    Data::theFilesManager.getFile(fileID, file);
    const auto fail = [&](const wchar_t* why) {
        Logging::warn(checkCategory(), L"Not relied upon, %s: %s", why, Utils::pathToText(file.getFullPath()));
        if (reliedUpon)
            countUnsoundCopy(file, pass);
        return false;
    };
    switch (Data::theDataManager.getActiveFileState(fileID)) {
    case Data::DataManager::FILE_UNCHANGED:
        return true;
    case Data::DataManager::FILE_NOT_CONNECTED:
        // A file whose medium is not there says nothing about its soundness, so it is neither
        // logged nor counted as failed.
        return false;
    case Data::DataManager::FILE_MISSING:
        // A copy that is gone from its medium is never relied upon; its
        // record stays for the user to see.
        return fail(L"missing");
    default:
        break;
    }
    // A disc's copy that changed is not what was burned: it is left as it
    // is, and not relied upon.
    if (!facts.isWriteable(file.mediaID))
        return fail(L"its size or modified time changed");
    Data::Image image;
    const int32_t imageID = Data::theRevisionsManager.getImageOfRevision(file.revisionID);
    // Noted before the file is attached again, because that step may remove the record, and
    // afterwards nobody could tell whether it was the photo's active file.
    const bool wasActive = Data::theDataManager.getImage(imageID, image) && image.activeFileID == fileID;
    Data::FileContents contents;
    Data::theDataManager.attachFileToImage(file.getFullPath(), fileID, contents, false, true);
    facts.rereadImage(imageID);
    // The copy is relied upon only when the catalogue now holds it as found.
    if (Data::theFilesManager.fileExists(fileID)) {
        Data::theFilesManager.getFile(fileID, file);
        const int32_t nowOf = Data::theRevisionsManager.getImageOfRevision(file.revisionID);
        // The changed file may have been recognised as belonging to another photo. Both images
        // then differ from what was read, and both are read again.
        if (nowOf != imageID)
            facts.rereadImage(nowOf);
        if (Data::theDataManager.getActiveFileState(fileID) == Data::DataManager::FILE_UNCHANGED)
            return true;
        return fail(L"changed");
    }
    // The record is gone. Another one is followed only if the file was active and its image still
    // has an active file. If file 40 was active and the image now names file 52, then 52 takes its
    // place and must pass the same test.
    if (!wasActive || !Data::theDataManager.getImage(imageID, image) || image.activeFileID == Data::INVALID_ID)
        return fail(L"changed");
    SL_ASSERT(image.activeFileID != fileID);
    fileID = image.activeFileID;
    if (Data::theDataManager.getActiveFileState(fileID) == Data::DataManager::FILE_UNCHANGED)
        return true;
    return fail(L"changed");
}

// Reads the bytes of one copy and compares them with its revision. It is called for copies that
// others would be deleted for, so every failure is counted as an unsound copy. A progress must be
// bound before the call.
bool CDeleteUnneededFiles::readBack(int32_t fileID, Pass& pass)
{
    SL_ASSERT(prog != NULL);
    Data::RevisionFile file;
    Data::Revision revision;
    {
        // Held only while the two records are copied. Reading a whole file can take long, and the
        // catalogue stays free for others meanwhile.
        Utils::Synchronize::Lock lock(Data::theDataManager);
        Data::theFilesManager.getFile(fileID, file);
        Data::theRevisionsManager.getRevision(file.revisionID, revision);
    }
    const std::filesystem::path path = file.getFullPath();
    prog->setLine(1, Utils::pathToText(path), true);
    const auto fail = [&](const wchar_t* why) {
        Logging::warn(checkCategory(), L"Not relied upon, %s: %s", why, Utils::pathToText(path));
        countUnsoundCopy(file, pass);
        return false;
    };
    const Data::CopyReadBack::Outcome outcome = Data::CopyReadBack::readBack(path, revision, prog);
    if (outcome != Data::CopyReadBack::INTACT)
        return fail(Data::CopyReadBack::describeFailure(outcome));
    return true;
}

bool CDeleteUnneededFiles::isCandidate(Facts& facts, int32_t fileID, int32_t revisionID, int32_t mediaID,
                                       bool deleteAll)
{
    // A file on a medium that cannot be written to is not a candidate in either mode. When only
    // old and duplicate files go, the photo's active file is spared as well.
    return facts.isWriteable(mediaID) && (deleteAll || !isActiveFile(facts, fileID, revisionID));
}

// Splits the files into candidates and copies that stay. Say version 10 has its active file 21 and
// a duplicate 22 on a disk and file 23 on a disc. For old and duplicate files, 21 marks version 10
// as kept and 22 is a candidate. With all unneeded files, 21 and 22 are both candidates and 23
// makes the mark.
void CDeleteUnneededFiles::classifyFiles(Facts& facts, bool deleteAll, bool verify, Pass& pass)
{
    pass.candidates.clear();
    // The list as it stands before any check; a check may change the facts.
    const std::vector<Facts::FileFacts> listed = facts.getFiles();
    Data::FilesSorter sorter;
    // The sorter is given pointers into the copied list, so that list must stay unchanged until
    // the loop ends. Pointers into the facts would not do, since a check can rebuild their list.
    // The cast only fits the sorter's parameter; the records are read back as const.
    for (const Facts::FileFacts& file : listed)
        sorter.addFile(file.mediaID, const_cast<Facts::FileFacts*>(&file));
    sorter.sort();

    if (verify) {
        SL_ASSERT(prog != NULL);
        prog->setLine(0, IDS_VERIFYING);
        prog->setProgressAndMax(0, int64_t(sorter.getNumFiles()));
    }
    for (int32_t index = 0; index < sorter.getNumFiles(); ++index) {
        Facts::FileFacts file = *static_cast<const Facts::FileFacts*>(sorter.getFile(index));
        tstring shownPath;
        if (verify) {
            // A record an earlier check removed is neither relied upon nor
            // deleted.
            if (!Data::theFilesManager.fileExists(file.fileID))
                continue;
            Data::RevisionFile record;
            Data::theFilesManager.getFile(file.fileID, record);
            shownPath = Utils::pathToText(record.getFullPath());
            prog->setLine(1, shownPath, true);
            prog->setProgress(index);
            ErrorHandler::throwIfCancelled(prog);
        }
        // Neither deleted nor relied upon: see FileFacts::inFolderDisc.
        if (file.inFolderDisc) {
            if (verify)
                Logging::info(checkCategory(), L"Left alone, it lies in a folder disc: %s", shownPath);
            continue;
        }
        // Once a version is held by marks made so far, a further copy on a disc adds nothing.
        // Testing this before the medium is connected spares the user from inserting that disc.
        if (!facts.isWriteable(file.mediaID) && isRevisionAvailable(facts, file.revisionID))
            continue;
        if (verify) {
            if (!mediasConnector.connectMedia(file.mediaID)) {
                // A medium that was not connected leaves its copies out of both lists: they are
                // not deleted, and nothing is deleted because of them.
                ++pass.skippedCopies;
                continue;
            }
            int32_t fileID = file.fileID;
            // A candidate that fails is not counted as unsound, because no other copy was going to
            // be deleted on the strength of it.
            if (!verifyFile(facts, fileID, !isCandidate(facts, file.fileID, file.revisionID, file.mediaID, deleteAll), pass))
                continue;
            Data::RevisionFile record;
            Data::theFilesManager.getFile(fileID, record);
            const Facts::FileFacts* checked = facts.findFile(record.fileID);
            const bool inFolderDisc = checked ? checked->inFolderDisc : file.inFolderDisc;
            // The check may have led to another record, revision or medium. The file is replaced
            // by what the catalogue now says, and the tests for a folder disc and for a candidate
            // are made on the new values.
            file = {record.fileID, record.revisionID, record.mediaID, inFolderDisc};
            if (file.inFolderDisc)
                continue;
        }
        if (isCandidate(facts, file.fileID, file.revisionID, file.mediaID, deleteAll)) {
            // Candidates make no mark here. Whether one of them has to stay is decided when all
            // files have been seen.
            pass.candidates.push_back(file.fileID);
            continue;
        }
        // A copy that others are deleted for: its bytes must be what the
        // catalogue says.
        if (verify && !readBack(file.fileID, pass))
            continue;
        facts.markKept(file.revisionID);
        // Remembered apart from the general mark, because mustKeepOnDisk asks for a copy on a disk
        // and a disc's copy would not answer that.
        if (facts.isWriteable(file.mediaID))
            pass.keptOnDisk.insert(file.revisionID);
    }
}

bool CDeleteUnneededFiles::mustKeepOnDisk(Facts& facts, int32_t revisionID, bool deleteAll, const Pass& pass)
{
    // Old and duplicate files only: the photo as it is now keeps a copy on
    // a disk, whatever else holds one, even when its active file is not
    // there (on a disc, in a folder disc, or missing).
    if (deleteAll || pass.keptOnDisk.count(revisionID) != 0)
        return false;
    const Facts::RevisionFacts* revision = facts.findRevision(revisionID);
    const int32_t imageID = revision ? revision->imageID : Data::theRevisionsManager.getImageOfRevision(revisionID);
    return Data::theRevisionsManager.getCurrentRevisionID(imageID) == revisionID;
}

// The active file wins wherever it comes in the list. Without one, the first file on a fixed drive
// is taken, and failing that the first file. Of file 5 on a removable drive and files 6 and 7 on a
// fixed one, 6 is kept.
int32_t CDeleteUnneededFiles::chooseFileToKeep(Facts& facts, const std::vector<int32_t>& fileIDs)
{
    SL_ASSERT(!fileIDs.empty());
    int32_t kept = Data::INVALID_ID;
    bool keptOnFixedDrive = false;
    for (int32_t fileID : fileIDs) {
        const Facts::FileFacts* file = facts.findFile(fileID);
        SL_ASSERT(file != nullptr);
        const bool onFixedDrive = facts.isOnFixedDrive(file->mediaID);
        if (isActiveFile(facts, fileID, file->revisionID))
            return fileID;
        if (kept == Data::INVALID_ID || (onFixedDrive && !keptOnFixedDrive)) {
            kept = fileID;
            keptOnFixedDrive = onFixedDrive;
        }
    }
    return kept;
}

// Goes through the candidates version by version and spares one file where nothing else gives the
// version back. Take a heavy version 10 and a light 11 with no marks, when all unneeded files may
// go. For 10 a keeper is chosen and the version marked; 11 can then be rebuilt from 10, so all its
// files go. In the opposite order 11 would have needed a keeper too.
void CDeleteUnneededFiles::chooseFilesToDelete(Facts& facts, bool deleteAll, bool verify, Pass& pass)
{
    pass.filesToDelete.clear();
    // Older versions first: a kept copy of one covers the light versions
    // after it. Within a version, the files in the order they were found.
    struct Candidate {
        int32_t revisionID;
        int32_t fileID;
    };
    std::vector<Candidate> byRevision;
    byRevision.reserve(pass.candidates.size());
    for (int32_t fileID : pass.candidates) {
        // A record a later check removed is not deleted.
        if (const Facts::FileFacts* file = facts.findFile(fileID))
            byRevision.push_back({file->revisionID, fileID});
    }
    std::stable_sort(byRevision.begin(), byRevision.end(),
                     [](const Candidate& a, const Candidate& b) { return a.revisionID < b.revisionID; });
    std::vector<int32_t> fileIDs;
    for (auto group = byRevision.begin(); group != byRevision.end();) {
        const int32_t revisionID = group->revisionID;
        fileIDs.clear();
        for (; group != byRevision.end() && group->revisionID == revisionID; ++group)
            fileIDs.push_back(group->fileID);
        int32_t keeper = Data::INVALID_ID;
        if (!isRevisionAvailable(facts, revisionID) || mustKeepOnDisk(facts, revisionID, deleteAll, pass)) {
            // A keeper that fails its reading stays where it is, but keeps
            // nothing: another is chosen.
            while (!fileIDs.empty()) {
                keeper = chooseFileToKeep(facts, fileIDs);
                // A plan takes the first choice unread; only a real run opens the file.
                if (!verify || readBack(keeper, pass))
                    break;
                // Taking the failed file out of the list is also what saves it from the loop
                // below, which deletes everything but the keeper.
                std::erase(fileIDs, keeper);
                keeper = Data::INVALID_ID;
            }
            // No copy passed, so the version gets no mark. Light versions after it then cannot
            // rely on it and need a keeper of their own.
            if (keeper == Data::INVALID_ID)
                continue;
        }
        for (int32_t fileID : fileIDs) {
            if (fileID != keeper)
                pass.filesToDelete.push_back(fileID);
        }
        // The mark is set even when all files of this version go, since it can then be rebuilt
        // from an older one. Later versions find the mark here and need not walk further back.
        facts.markKept(revisionID);
    }
}

void CDeleteUnneededFiles::deleteFiles(const std::vector<int32_t>& fileIDs)
{
    SL_ASSERT(prog != NULL);
    prog->setLine(0, IDS_DELETING);
    std::vector<Data::FilesDeleter::FileRec> records(fileIDs.size());
    for (size_t i = 0; i < fileIDs.size(); ++i)
        records[i].fileID = fileIDs[i];
    Data::FilesDeleter::deletePhysicalFiles(records, false, prog, mediasConnector);
    // The deleter stops at a cancel without passing it on.
    ErrorHandler::throwIfCancelled(prog);
}

void CDeleteUnneededFiles::run()
{
    const std::set<int32_t> imageIDs = collectImages(options.albums);
    if (imageIDs.empty()) {
        Utils::UI::ErrorDialogRequest request(Utils::StringTable::load(IDS_NO_IMAGES), IDS_ERROR_CAPTION,
                                              Utils::UI::MessageIcon::Stop);
        request.addButton(IDS_OK);
        Utils::UI::MessageBoxService::run(request);
        return;
    }
    deleteFromImages(imageIDs);
}

void CDeleteUnneededFiles::deleteInSession(const std::set<int32_t>& imageIDs)
{
    prog->setCaption(IDS_DELETE_CAPTION);
    Data::DataManager::BackgroundTasksSuspender suspension(Data::theDataManager);
    // Done before any facts are read, because Facts keeps the first answer it gets about a medium.
    Data::theMediasManager.refreshMedias();
    ErrorHandler::resetIgnoreAll();
    mediasConnector = Data::MediasConnector();

    prog->setLine(0, IDS_DELETE_PREPARING);
    prog->setProgressAndMax(0, 0);
    const bool deleteAll = options.whichFiles == DeleteUnneededFilesOptions::ALL_UNNEEDED_FILES;
    Pass pass;
    {
        std::vector<int32_t> planned;
        std::set<int32_t> affected;
        // This plan, made without checks, is used twice: its images are the ones checked below,
        // and each of its files that the checked pass does not choose is reported as kept.
        plan(imageIDs, deleteAll, planned, affected);
        // Read in one piece; the checks then take the lock each on its own,
        // since a check may wait for the user to insert a disc.
        Facts facts = [&] {
            Utils::Synchronize::Lock lock(Data::theDataManager);
            return Facts({affected.begin(), affected.end()});
        }();
        classifyFiles(facts, deleteAll, true, pass);
        prog->setLine(0, IDS_DELETE_PREPARING);
        prog->setProgressAndMax(0, 0);
        chooseFilesToDelete(facts, deleteAll, true, pass);
        std::vector<int32_t> chosen = pass.filesToDelete;
        // A sorted copy serves the search; the list handed to deleteFiles keeps its own order.
        std::sort(chosen.begin(), chosen.end());
        std::set<int32_t> keptImages;
        for (int32_t fileID : planned) {
            if (std::binary_search(chosen.begin(), chosen.end(), fileID))
                continue;
            ++kept.files;
            Utils::Synchronize::Lock lock(Data::theDataManager);
            // A check may have removed the record since the plan was made. Such a file is in the
            // count but can name no photo.
            if (Data::theFilesManager.fileExists(fileID)) {
                Data::RevisionFile file;
                Data::theFilesManager.getFile(fileID, file);
                keptImages.insert(Data::theRevisionsManager.getImageOfRevision(file.revisionID));
            }
        }
        kept.unsoundCopies = pass.unsoundCopies;
        kept.skippedCopies = pass.skippedCopies;
        // Named: the photos that kept a file because of a copy that failed,
        // and those whose files went because other copies served, each once
        // with every place of its failed copies.
        Data::FailedCopies::Collector keptPhotos, servedPhotos;
        // A failed copy matters to the user in two ways. If its photo kept a planned file, it goes
        // to the first group; if all planned files of the photo went, another copy served and it
        // goes to the second.
        for (const UnsoundCopy& copy : pass.unsound)
            (keptImages.count(copy.imageID) != 0 ? keptPhotos : servedPhotos).add(copy.imageID, copy.photo, copy.where);
        kept.unsoundPhotos = keptPhotos.getPhotos();
        kept.servedPhotos = servedPhotos.getPhotos();
        // The unsound photos are all among the kept images, so this cannot fall below zero. If 5
        // photos kept a file and 2 of them had a failed copy, 3 are left for the sentence about
        // skipped copies.
        kept.skippedPhotos = int32_t(keptImages.size() - kept.unsoundPhotos.size());
    }
    // Reached only after all checks are finished, so a cancel during the checks deletes nothing.
    deleteFiles(pass.filesToDelete);
}

bool CDeleteUnneededFiles::deleteFromImages(const std::set<int32_t>& imageIDs, Utils::UI::ProgressThread* running)
{
    Utils::UI::ProgressThread::BoundScope progress(prog, running);
    // Emptied before the work starts, so that after a cancel or an error no figures of an earlier
    // run are left.
    kept = KeptFiles();

    try {
        deleteInSession(imageIDs);
    } catch (const Utils::Exceptions::ActivityException&) {
        Logging::info(Logging::getCategory("CDeleteUnneededFiles::deleteFromImages"), L"Cancelled");
        return false;
    } catch (const Utils::Exceptions::SLException& e) {
        progress.end();
        OperationErrors::reportUnexpectedError("CDeleteUnneededFiles::deleteFromImages", e);
        return false;
    }
    prog->setLine(0, IDS_DELETE_COMPLETED);
    prog->setLine(1, describeKeptFiles(kept));
    // A progress passed in by the caller is left for the caller to end.
    if (!running)
        progress.endWhenClosed();
    return true;
}
