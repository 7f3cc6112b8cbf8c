// The album database: the one object through which the whole program reaches
// the catalogue file "Albums.vlb".
//
// theDataManager owns the open connection, the id counters and the observer
// lists, and its recursive lock is the data layer's one lock: every manager
// of the data layer takes it around each operation. Start-up (init) opens,
// creates or upgrades the file and loads the in-memory tables; shutdown
// closes it again and compacts it when enough space would be won.
//
// A file at the database path that cannot be opened as our database (not a
// database, damaged, an unknown version) is never replaced: init fails and
// the file stays as it was.
#pragma once

#include "Data/CatalogueFile.h"
#include "Data/DataBasic.h"
#include "Data/IdIndex.h"
#include "Data/TagsManager.h"
#include "Data/ThumbnailState.h"
#include "Thumbnails/GetThumbnailJobObserver.h"
#include "Thumbnails/ThumbnailsCache.h"
#include "Utils/AsyncCaller.h"
#include "Utils/CriticalErrorNotifier.h"
#include "Utils/DBConnection.h"
#include "Utils/Exceptions.h"
#include "Utils/Synchronize.h"
#include "Utils/Utils.h"

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <map>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

class QImage;
class QThreadPool;

namespace Utils {
class Buffer;
struct VolumeTimes;
}
namespace Utils::Synchronize {
class Event;
}
namespace Thumbnails {
class GetThumbnailJob;
class ThumbnailJobsQueue;
class ThumbnailsReader;
}

namespace Options {
struct SearchOptions;
}

namespace Data {

class CatalogueForPendingImages;
class CatalogueForThumbnails;
class ChangesLog;
class DataSearcherResults;
class FileContents;
class Revision;
class Image;
class ImageInstance;
class InlineNote;
class InlineNoteInstance;
class Media;
class RevisionFile;
class SavedItemsList;
class Section;
class SectionContentItem;
class SectionChangesNotifier;
class SectionLayoutsWriter;
struct ContentItemID;
struct SectionChanges;

class DataManager : public Utils::Synchronize::Synchronized,
                    public Utils::CriticalErrorNotifier::CriticalErrorObserver,
                    public TagsManager::TagsObserver,
                    public Thumbnails::GetThumbnailJobObserver {
public:
    // The stored version, packed as (major << 16) | minor.
    static constexpr uint32_t CUR_DB_VERSION = 0x20000;
    static constexpr uint32_t DB_VERSION_1_0 = 0x10000;

    static constexpr int32_t MAX_TAG_NAME = 255;
    static constexpr int32_t MAX_SECTION_NAME = 255;
    static constexpr int32_t MAX_SECTION_NOTE = 2000;
    static constexpr int32_t MAX_INLINE_NOTE = 10000;
    // A position argument that gives no position.
    static constexpr int32_t POSITION_UNSPECIFIED = -1;

    // One placement of an image: the section, the category and the
    // ImageInstances row.
    struct ImgInstInfo {
        int32_t sectionID = INVALID_ID;
        SectionCategory categ = CATEG_USED;
        int32_t imageInstanceID = INVALID_ID;
    };
    // A row of the ImageInstances table.
    struct PlacementRow {
        int32_t imageInstanceID;
        int32_t imageID;
        int32_t sectionID;
    };
    // Where the start-up put a placement row: its SectionCategory, or
    // NOT_PLACED when no loaded section holds it.
    using PlacedAs = int8_t;
    static constexpr PlacedAs NOT_PLACED = INT8_MIN;

    // Told of every change of the catalogue. Every operation has an empty
    // body, so an observer overrides only what it needs. Calls come on the
    // thread that made the change, with the data lock held.
    class DataManagerObserver {
    public:
        virtual void onImageChanged(const Image& image, const std::vector<ImgInstInfo>& placements,
                                    ThumbnailState state, const QImage* thumbnail,
                                    const std::vector<int32_t>* requestIDs)
        {
            (void)image, (void)placements, (void)state, (void)thumbnail, (void)requestIDs;
        }
        virtual void onImageUpdated(const Image& image) { (void)image; }
        virtual void onInlineNoteChanged(const InlineNote& note, int32_t sectionID,
                                         SectionCategory categ)
        {
            (void)note, (void)sectionID, (void)categ;
        }
        virtual void onImageDeleted(int32_t imageID) { (void)imageID; }
        virtual void onSectionCreated(const Section& section, int32_t parentID,
                                      int32_t nextSiblingID)
        {
            (void)section, (void)parentID, (void)nextSiblingID;
        }
        virtual void onSubsectionMoved(int32_t sectionID, int32_t oldParentID,
                                       int32_t newParentID, int32_t nextSiblingID)
        {
            (void)sectionID, (void)oldParentID, (void)newParentID, (void)nextSiblingID;
        }
        virtual void onSectionChanged(const Section& section) { (void)section; }
        virtual void onSectionDeleted(int32_t sectionID, int32_t parentID)
        {
            (void)sectionID, (void)parentID;
        }
        virtual void onSectionItemChanged(int32_t sectionID, SectionCategory categ,
                                          SectionItemChange kind, int32_t contentItemID,
                                          int32_t successorID)
        {
            (void)sectionID, (void)categ, (void)kind, (void)contentItemID, (void)successorID;
        }
        virtual void onSectionContentsChanged(int32_t sectionID, SectionCategory categ,
                                              const SectionChanges* changes)
        {
            (void)sectionID, (void)categ, (void)changes;
        }
        virtual void onSectionItemMoved(int32_t srcSectionID, SectionCategory srcCateg,
                                        int32_t srcContentItemID, int32_t dstSectionID,
                                        SectionCategory dstCateg, int32_t dstContentItemID)
        {
            (void)srcSectionID, (void)srcCateg, (void)srcContentItemID;
            (void)dstSectionID, (void)dstCateg, (void)dstContentItemID;
        }
        virtual void onFileAdded(const RevisionFile& file) { (void)file; }
        virtual void onFileRemoved(const std::filesystem::path& path, bool exists,
                                   const RevisionFile& file)
        {
            (void)path, (void)exists, (void)file;
        }

    protected:
        // Observers are never deleted through this interface.
        ~DataManagerObserver() = default;
    };

    // One id counter: the next id of a table, kept in memory and persisted
    // in the Info row.
    struct IDCounter {
        int32_t* value;
        const wchar_t* table;
        const wchar_t* idColumn;
        const wchar_t* infoColumn;
    };
    static constexpr int NUM_ID_COUNTERS = 8;

    DataManager();
    ~DataManager() override;
    DataManager(const DataManager&) = delete;
    DataManager& operator=(const DataManager&) = delete;

    // The folder of the database and the thumbnail cache. Without a call the
    // program's documents folder is used, found when the paths are first
    // needed. Only while the database is closed.
    void setDatabaseFolder(const std::filesystem::path& folder);

    // Opens, creates or upgrades the database and loads the catalogue.
    // Errors are SLExceptions; nothing already stored is changed by a failed
    // start-up.
    void init(int numThumbnailReaderThreads);
    // Stops the background work, closes the connection, frees the catalogue
    // in memory and compacts the file when worthwhile. Safe to call twice.
    // A file that left its place while open gets every change wherever it
    // is now (or, with no name any more, a copy of its own beside the
    // catalogue's place) and is never compacted.
    void shutdown();

    // The bytes of the freshly compacted database file (for backups).
    void getDatabaseContents(Utils::Buffer& contents);
    // A consistent, compacted copy of the open catalogue at `destination`
    // (which must not exist), read through its connection, the catalogue
    // staying open. A file that left its place gets its log written into it
    // and is not copied (an AppErrorException that says so and what to do).
    void writeDatabaseCopy(const std::filesystem::path& destination);
    // What the start-up has to tell the user once the window is there (the
    // old catalogue missing, and where it went; a log set aside); empty
    // when nothing. Taken once.
    tstring takeStartupNotice();
    // What the last shut-down had to say of a catalogue file that left its
    // place (where it is, or the copy that holds it); empty when nothing.
    // Taken once.
    tstring takeShutdownNotice();

    // The counted pause of the background tasks (the thumbnail reader).
    // Suspending from 0 pauses the job queue; with `waitUntilIdle` the call
    // also waits, with every hold of the data lock released, until the
    // reader has finished its current job. Resuming (`resume`) to 0 lets the
    // queue run again. Every suspension is paired with one resumption.
    void suspendBackgroundTasks(bool resume, bool waitUntilIdle);
    bool areBackgroundTasksIdle() const { return backgroundTasksAreIdle; }
    bool areBackgroundTasksSuspended() const { return backgroundTasksSuspendedCount > 0; }

    // Told the number of thumbnails still to make, from any thread; kept and
    // handed to the thumbnail queue each time init makes one.
    void setThumbnailsRemainingListener(std::function<void(int32_t remaining)> listener);

    // Suspends the background tasks for the life of a block.
    class BackgroundTasksSuspender {
    public:
        explicit BackgroundTasksSuspender(DataManager& dataManager, bool waitUntilIdle = true)
            : dataManager(dataManager), waitUntilIdle(waitUntilIdle)
        {
            dataManager.suspendBackgroundTasks(false, waitUntilIdle);
        }
        ~BackgroundTasksSuspender() { dataManager.suspendBackgroundTasks(true, waitUntilIdle); }
        BackgroundTasksSuspender(const BackgroundTasksSuspender&) = delete;
        BackgroundTasksSuspender& operator=(const BackgroundTasksSuspender&) = delete;

    private:
        DataManager& dataManager;
        bool waitUntilIdle;
    };

    // The connection of theDataManager; null while the database is closed.
    static Utils::DB::ConnectionPtr getConnection();
    // The connection of theDataManager, which must be open.
    static Utils::DB::Connection& openConnection();
    // Runs a change of the catalogue's memory once the outermost transaction
    // has committed (at once when none is open); dropped when it rolls back.
    // Memory thus never tells more than the file holds.
    static void afterCommit(std::function<void()> change);
    // For an operation that changes memory right after its own commit
    // because it hands back ids that memory gives out (content item ids),
    // or that reads memory between its steps: it must be a transaction of
    // its own, never a step of a larger one, so that its commit is the
    // outermost one. Throws, before anything is written, when a
    // transaction is open.
    static void requireOutermostTransaction();
    // Tells the image's observers that it changed (no thumbnail here), once
    // the outermost transaction has committed.
    void announceImageChange(int32_t imageID);

    std::filesystem::path getDatabasePath();
    std::filesystem::path getThumbnailsCachePath();
    const tstring& getDatabaseGUID() const { return databaseGUID; }

    uint32_t readDatabaseVersion();
    void writeDatabaseVersion(uint32_t version);
    tstring readDatabaseGUID();

    // Maps each id to its first index in the vector.
    void buildIndexMap(const std::vector<int32_t>& ids, std::map<int32_t, int32_t>& indexMap);

    // Id counters: each hands out the next id of its table and records it in
    // the Info row (inside the caller's transaction, when there is one).
    int32_t allocateImageID() { return allocateID(idCounters[0]); }
    int32_t allocateImageInstanceID() { return allocateID(idCounters[1]); }
    int32_t allocateNoteID() { return allocateID(idCounters[2]); }
    int32_t allocateSectionID() { return allocateID(idCounters[3]); }
    int32_t allocateTagID() { return allocateID(idCounters[4]); }
    int32_t allocateRevisionID() { return allocateID(idCounters[5]); }
    int32_t allocateFileID() { return allocateID(idCounters[6]); }
    int32_t allocateMediaID() { return allocateID(idCounters[7]); }
    void initIDCounters();

    // Observers. With INVALID_ID the observer hears every change; with an
    // image id it hears onImageChanged of that image only.
    void addObserver(DataManagerObserver* observer, int32_t imageID = INVALID_ID);
    void removeObserver(DataManagerObserver* observer, int32_t imageID = INVALID_ID);

    // Calls `call` on every general observer, in order of registration, under
    // the data lock. An observer that unregisters (itself or another) during
    // the delivery is not called afterwards; one that registers then hears
    // the next change. An exception from one observer is logged and does
    // not keep the others from being told.
    template <typename F>
    void notifyObservers(F&& call)
    {
        Utils::Synchronize::Lock lock(*this);
        const std::vector<DataManagerObserver*> snapshot = observers;
        for (DataManagerObserver* observer : snapshot) {
            if (isGeneralObserver(observer))
                deliverSafely(observer, call);
        }
    }

    // The same for a change of one image: the general observers first, then
    // the observers registered for that image.
    template <typename F>
    void notifyImageObservers(int32_t imageID, F&& call)
    {
        Utils::Synchronize::Lock lock(*this);
        notifyObservers(call);
        std::vector<DataManagerObserver*> snapshot;
        auto range = imageObservers.equal_range(imageID);
        for (auto i = range.first; i != range.second; ++i)
            snapshot.push_back(i->second);
        for (DataManagerObserver* observer : snapshot) {
            if (isImageObserver(observer, imageID))
                deliverSafely(observer, call);
        }
    }

    // The senders of single notices.
    void notifyImageUpdated(const Image& image);
    // Tells the image's observers that it changed: with its record and
    // every instance (title images included), the code (a thumbnail state,
    // or -1 for a change of the record; 0 is taken as -1) and the values a
    // thumbnail request adds.
    void notifyImageChanged(int32_t imageID, const QImage* thumbnail, int32_t code,
                            const std::vector<int32_t>* requestIDs);
    void notifyInlineNoteChanged(const InlineNote& note, int32_t sectionID, SectionCategory categ);
    void notifyFileAdded(const RevisionFile& file);
    void notifyFileRemoved(const std::filesystem::path& path, const RevisionFile& file);


    // -- The section tree -----------------------------------------------------
    // Every operation holds the data lock. Positions are the content item id
    // of the item to follow (INVALID_ID: the end). Ids given back by undo
    // and redo re-create objects with their old ids; INVALID_ID allocates.
    // Each change is made in the database first and in memory only after
    // its commit, so a failed change leaves both as they were.

    // The section of an id, which must exist: a missing one means a broken
    // catalogue and fails the assertion check.
    Section* getSection(int32_t sectionID);
    // The same for a caller ready for none (a page, a drag or a stored
    // search naming a section deleted since): null when there is none.
    Section* findSection(int32_t sectionID);
    Section* getRootSection();
    int32_t getRootSectionID() const { return rootSectionID; }
    bool sectionExists(int32_t sectionID);
    bool isSectionInTree(int32_t topSectionID, int32_t sectionID);
    void getSectionTree(int32_t sectionID, std::vector<int32_t>& ids);
    ImgInstInfo chooseImageInstance(int32_t imageID, int32_t preferredSectionID, bool includeTitle);
    int32_t getImageInstanceItem(int32_t sectionID, SectionCategory categ, int32_t imageID);
    // The content item ids of the category in the order of the key
    // (Sorter::SortKey), each note kept before the image that follows it and
    // the subsections last. Nothing is changed: reorderSectionItems applies
    // the order.
    void getSortedSectionItems(int32_t sectionID, SectionCategory categ, int32_t key,
                               bool ascending, std::vector<int32_t>& ids);

    void setSectionName(int32_t sectionID, const tstring& name);
    void setSectionNote(int32_t sectionID, const tstring& note);
    int32_t setSectionTitleImage(int32_t sectionID, int32_t imageID, bool notify,
                                 int32_t imageInstanceID = INVALID_ID);
    void setDefaultTitleImage(int32_t sectionID, bool notify);
    Section* createSection(const tstring& name, int32_t parentID, int32_t successorItemID,
                           int32_t sectionID = INVALID_ID, int32_t contentItemID = INVALID_ID);
    // Needs an open change scope.
    void deleteSection(int32_t sectionID, int32_t parentID);
    int32_t moveSubsection(int32_t sectionID, int32_t oldParentID, int32_t newParentID,
                           int32_t successorItemID, int32_t contentItemID = INVALID_ID);
    int32_t copySection(int32_t sectionID, int32_t targetParentID, int32_t successorItemID);

    // Items of sections. The operations marked "scope" need the caller's
    // open SectionChangesNotifier.
    int32_t insertImageInstance(int32_t sectionID, SectionCategory categ, const Image& image,
                                int32_t successorItemID, int32_t imageInstanceID,
                                int32_t contentItemID); // scope
    int32_t addImageToSection(int32_t sectionID, SectionCategory categ, const Image& image,
                              int32_t successorItemID);
    // INVALID_ID as the content item id removes the section's title image.
    void deleteImageInstance(int32_t sectionID, SectionCategory categ,
                             int32_t contentItemID); // scope
    int32_t moveImageInstance(int32_t srcSectionID, SectionCategory srcCateg, int32_t contentItemID,
                              int32_t dstSectionID, SectionCategory dstCateg,
                              int32_t successorItemID, int32_t dstContentItemID); // scope
    int32_t addInlineNote(InlineNote& note, int32_t sectionID, SectionCategory categ,
                          int32_t successorItemID, int32_t noteID = INVALID_ID,
                          int32_t contentItemID = INVALID_ID);
    void deleteInlineNote(int32_t sectionID, SectionCategory categ, int32_t contentItemID); // scope
    int32_t moveInlineNote(int32_t srcSectionID, SectionCategory srcCateg, int32_t contentItemID,
                           int32_t dstSectionID, SectionCategory dstCateg, int32_t successorItemID,
                           int32_t dstContentItemID); // scope
    void updateInlineNote(const InlineNote& note);
    bool getInlineNote(int32_t noteID, InlineNote& note);
    int32_t getInsertionPointBeforeSubsections(int32_t sectionID, SectionCategory categ);
    void moveItemWithinSection(int32_t sectionID, SectionCategory categ, int32_t contentItemID,
                               int32_t successorItemID); // scope
    void reorderSectionItems(int32_t sectionID, SectionCategory categ,
                             const std::vector<int32_t>& ids, int32_t successorItemID);
    void deleteSectionItems(int32_t sectionID, SectionCategory categ,
                            const std::vector<int32_t>& ids, SavedItemsList& saved);
    void moveCopySectionItems(bool copy, int32_t srcSectionID, SectionCategory srcCateg,
                              int32_t dstSectionID, SectionCategory dstCateg,
                              const std::vector<int32_t>& ids, int32_t successorItemID,
                              bool allowDuplicateImages, ChangesLog& log);

    // The image record of an image of the catalogue; false when there is none.
    bool getImage(int32_t imageID, Image& image);

    // Runs a search of the catalogue; `results` must be empty and receives
    // a new result that the caller owns.
    void search(const Options::SearchOptions& criteria,
                std::unique_ptr<DataSearcherResults>& results);

    // -- Stored orders and change scopes --------------------------------------
    void writeSectionLayout(int32_t sectionID, SectionCategory categ);
    // The stored orders of the section. A damaged one reads as empty, is
    // logged, and is told in `damaged` (used, then not used) so that it is
    // left as it is in the file.
    void readSectionLayouts(int32_t sectionID, std::vector<ContentItemID>& usedLayout,
                            std::vector<ContentItemID>& notUsedLayout, bool damaged[2] = nullptr);
    // False when the bytes are no layout (a length that is no whole number
    // of records, an unknown kind of item).
    static bool parseLayout(const Utils::Buffer& buffer, std::vector<ContentItemID>& layout);
    // The order of the category changed: written now, or when the open
    // layouts scope closes.
    void layoutChanged(int32_t sectionID, SectionCategory categ);
    // After the section's orders could not be stored: puts its items in the
    // categories and order a fresh read of the file gives them, keeping
    // their content item ids, and tells the open change scope of each move.
    void alignSectionWithFile(int32_t sectionID);
    void notifySectionItemChanged(int32_t sectionID, SectionCategory categ, SectionItemChange kind,
                                  int32_t contentItemID, int32_t successorItemID);
    // Called by Section::getContents the first time.
    void readSectionDetails(Section& section);


    // -- Images and their files -----------------------------------------------
    // Every operation holds the data lock and runs on the user-interface
    // thread (identifyFile also on the thumbnail reader's).

    static constexpr int32_t MAX_DESCRIPTION = 255;
    static constexpr int32_t MAX_IMAGE_NOTE = 2000;

    // The state of a catalogued file on disk.
    enum FileState : int32_t {
        FILE_UNCHANGED = 0,     // present with its recorded time and size
        FILE_CHANGED = 1,       // present, other time or size
        FILE_MISSING = 2,       // its medium is connected but it is gone
        FILE_NOT_CONNECTED = 3, // its medium is not connected
    };
    // What a file that turns up is to the catalogue.
    enum FileCode : int32_t {
        FILE_KNOWN = 0,           // catalogued there, unchanged
        FILE_UNUSABLE = 1,        // missing, or its size, time or bytes unreadable
        FILE_NEW = 2,             // empty, or no revision has its size and signature
        FILE_ACTIVE_CHANGED = 3,  // an image's active file, changed
        FILE_ATTACH_TO_IMAGE = 4, // the contents of a known revision
    };
    struct IdentifiedFile {
        FileCode fileCode = FILE_UNUSABLE;
        int32_t curFileID = INVALID_ID; // the Files row at the path
        int32_t curImageID = INVALID_ID;
        int32_t curRevisionID = INVALID_ID;
        bool curIsActiveFile = false;
        int32_t trgImageID = INVALID_ID; // the target of FILE_ATTACH_TO_IMAGE
        int32_t trgRevisionID = INVALID_ID;
        bool makeActive = false;
    };
    struct DeletedFile {
        int32_t fileID = INVALID_ID;
        std::filesystem::path path; // when there is no id
    };
    struct RenamedFile {
        int32_t fileID = INVALID_ID;
        std::filesystem::path oldPath; // when there is no id
        std::filesystem::path newPath;
    };

    // A new image with its first revision and file, in one transaction; the
    // image's metadata must be read or set. The ids are filled in.
    void addImage(const Utils::Buffer& origin, Image& image, Revision& revision, RevisionFile& file);
    // A new image from a file; a file that cannot be read fails with
    // SystemException and adds nothing.
    void addImageFromFile(const std::filesystem::path& fullPath, const Utils::Buffer& origin,
                          Image& image, FileContents& contents);
    // Rewrites the image's row, metadata and tags; announced.
    void updateImage(const Image& image);
    // Deletes the image with its placements, revisions, files and tags.
    // Needs an open change scope and layouts writer.
    void deleteImage(int32_t imageID);
    // Drops a deleted image from memory and the thumbnail cache; announced.
    void forgetImage(int32_t imageID, const std::vector<Revision>& revisions);
    void refreshImage(int32_t imageID);
    // `volume`, when given, holds the times of the file's volume, looked up
    // once by a caller that checks many files of one folder.
    void refreshImageFile(int32_t fileID, bool makeThumbnailNow, const Utils::VolumeTimes* volume = nullptr);
    // Folders end with "/".
    void folderRenamed(const std::filesystem::path& oldPath, const std::filesystem::path& newPath);
    void getFilesUnderFolders(const std::vector<std::filesystem::path>& folders,
                              std::vector<int32_t>& fileIDs);
    void getFilesOfImages(const std::set<int32_t>& imageIDs, std::set<int32_t>& fileIDs);
    // A file of the image's current revision on a writeable medium, avoiding
    // the given file and medium; INVALID_ID when none. Caller locks.
    int32_t chooseActiveFile(int32_t imageID, int32_t avoidFileID, int32_t avoidMediaID);
    void getAllImageIDs(std::vector<int32_t>& imageIDs);
    // Narrow a list of revisions to those passing a test, unless none does.
    bool keepRevisionsWithFiles(std::vector<Revision>& revisions);
    bool keepRevisionsOfPlacedImages(std::vector<Revision>& revisions);
    bool keepCurrentRevisions(std::vector<Revision>& revisions);
    void getImageInstances(int32_t imageID, int32_t sectionID, bool includeTitle,
                           std::vector<ImgInstInfo>& placements);
    bool imageHasInstances(int32_t imageID, int32_t sectionID, bool includeTitle);

    // The catalogued file at the path; INVALID_ID also for a path on a
    // volume that is no medium of the library.
    int32_t getFileByPath(const std::filesystem::path& fullPath);
    // The catalogue's record of a copy on a disc saved as a folder: the file
    // at the path lies in such a disc (SimulatedDrive::folderDiscOf) that
    // the media library knows, and the catalogue holds it there (a backup
    // copy of a photo). INVALID_ID otherwise; the disc's medium in `disc`.
    int32_t getFolderDiscFile(const std::filesystem::path& fullPath, Media& disc);
    // The catalogue's copies on discs saved as folders that lie in the
    // folder or below it (a whole disc, unless `partOfADiscOnly`, or a part
    // of one); the first such disc's medium in `disc`.
    void getFolderDiscFilesUnder(const std::filesystem::path& folder, std::vector<int32_t>& fileIDs, Media& disc,
                                 bool partOfADiscOnly = false);
    FileState getActiveFileState(int32_t fileID, const Utils::VolumeTimes* volume = nullptr);
    // A new Files row of the revision for the file at the path.
    int32_t addFile(const std::filesystem::path& fullPath, int32_t revisionID);
    // A file whose name is not valid UTF-8 is never catalogued (its text
    // would name another file): AppErrorException with a message naming its
    // folder. The text of that message, for callers that ask the user.
    static void refuseNameThatIsNotText(const std::filesystem::path& fullPath);
    static tstring nameIsNotTextMessage(const std::filesystem::path& fullPath);
    // Decides what the file is; changes nothing.
    void identifyFile(const std::filesystem::path& fullPath, FileContents& contents,
                      IdentifiedFile& id);
    // Identifies the file and changes the catalogue accordingly. A caller
    // that holds the lock since it identified the file itself may give that
    // answer (nothing changed in between), and the file is not identified
    // again.
    void attachFileToImage(const std::filesystem::path& fullPath, int32_t knownFileID,
                           FileContents& contents, bool makeThumbnailNow, bool quiet,
                           const IdentifiedFile* identified = nullptr);
    // Brings the image in line with its changed or missing active file;
    // true when a new revision was made.
    bool updateImageFromActiveFile(int32_t imageID, FileContents& contents);
    void createImageFromFile(const std::filesystem::path& fullPath, Image& image,
                             FileContents& contents);

    // Catalogued files changed on disk.
    void forgetDeletedFiles(const std::vector<DeletedFile>& files);
    void forgetDeletedFolder(const std::filesystem::path& folder);
    void updateRenamedFiles(const std::vector<RenamedFile>& files);
    void updateMovedFiles(const std::vector<std::filesystem::path>& movedPaths,
                          const std::filesystem::path& targetFolder);
    static void getMovedPath(const std::filesystem::path& oldPath,
                             const std::filesystem::path& targetFolder,
                             const std::vector<std::filesystem::path>& movedFolders,
                             std::filesystem::path& newPath);
    // The files of a medium that leaves the library: forgotten in memory,
    // or also deleted from the catalogue.
    void forgetMediaFiles(int32_t mediaID);
    void deleteMediaFiles(int32_t mediaID);
    // Before an outside program changes the image's active file: when that
    // file is the only source of its revision, a copy of the source path
    // is kept beside it as "<name>-saved-<n><ext>" (a name created here,
    // never one that exists) and catalogued as a file of that revision.
    // False (and a log line) when the copy could not be made.
    bool preserveImage(int32_t imageID, const std::filesystem::path& sourcePath);
    // Writes the description and note the user edited; announced.
    void updateImageDetails(const Image& image);

    // The two halves of a change of several rows that must stay in step
    // with memory: the rows inside the caller's transaction, then, once it
    // committed, memory (the tables' enter... and remove... operations and
    // imageRowCommitted, which also announces the image).
    // A new file record (with a new id) for the file at the path; nothing
    // is written.
    void makeFileRecord(const std::filesystem::path& fullPath, int32_t revisionID, RevisionFile& file);
    // The image's row, metadata and tags, without telling anyone.
    void writeImageRow(const Image& image);
    void imageRowCommitted(const Image& image);
    static void makeImageOrigin(Utils::Buffer& buffer, int32_t sourceImageID,
                                int32_t sourceImageRevisionID, const std::vector<Revision>& revisions);
    // Deletes every image that no album holds, under a progress session.
    void cleanOrphanRecords();

    // -- Thumbnails as the database sees them ---------------------------------
    void setCreateThumbnailFailed(int32_t imageID, bool failed);
    // The thumbnail of a catalogued image: from the cache (THUMBNAIL_OK), or
    // a job for the reader (THUMBNAIL_PENDING with its request id), or
    // THUMBNAIL_MISSING_NO_FILE when no file of it can be reached, or
    // THUMBNAIL_FAILED_INVALID_FILE, without a job, when the file it would
    // be made from gave no picture and has not changed since.
    void getThumbnail(int32_t imageID, ThumbnailState& state, ThumbnailHolder& thumbnail,
                      int32_t& requestID, bool urgent);
    // The thumbnail of a file shown in a folder: its image's when the file
    // is the unchanged current file of a catalogued image.
    void getFileThumbnail(const std::filesystem::path& fullPath, int32_t& fileID, int32_t& imageID,
                          ThumbnailState& state, ThumbnailHolder& thumbnail, int32_t& requestID,
                          bool urgent);
    void cancelThumbnailRequests(const std::vector<int32_t>& requestIDs);
    // Whether the thumbnail workers run (getThumbnail needs them).
    bool hasThumbnailReaders() const { return !thumbnailsReaders.empty(); }
    // Whether the cache holds the thumbnail of the image's current revision
    // (and its active file has not changed since).
    bool hasCurrentThumbnail(int32_t imageID);
    // A finished job of the reader: posted to the user-interface thread and
    // handled there; the answer reaches the observers with its request ids.
    void OnJobCompleted(std::unique_ptr<Thumbnails::GetThumbnailJob> job) override;
    // The user-interface thread's part of a finished job; `answered` tells
    // whether the requesters were answered before a failure.
    void completeThumbnailJob(Thumbnails::GetThumbnailJob& job, bool& answered);
    static bool takeReaderContents(Thumbnails::GetThumbnailJob& job, const std::filesystem::path& path,
                                   FileContents& contents);
    // A file of the image's current revision that can be read now (the
    // active file first).
    bool findReachableFile(int32_t imageID, std::filesystem::path& filePath);
    // Makes the image's thumbnail now from contents already read (else
    // queues its making).
    void updateThumbnailFromFile(int32_t imageID, const std::filesystem::path& fullPath,
                                 FileContents& contents);
    ThumbnailsCache& getThumbnailsCache() { return thumbnailsCache; }
    // Keeps the thumbnail cache in bulk mode (rare commits) for a block:
    // for runs that store or delete many thumbnails. Its start and end go
    // to the cache's writer after the stores on their way.
    class ThumbnailsBulkMode {
    public:
        explicit ThumbnailsBulkMode(DataManager& manager) : manager(manager) { manager.setThumbnailsBulkMode(true); }
        ~ThumbnailsBulkMode() { manager.setThumbnailsBulkMode(false); }
        ThumbnailsBulkMode(const ThumbnailsBulkMode&) = delete;
        ThumbnailsBulkMode& operator=(const ThumbnailsBulkMode&) = delete;

    private:
        DataManager& manager;
    };
    void setThumbnailsBulkMode(bool bulk);
    // For long runs of changes (an import), between two of them: when the
    // catalogue's log has grown long, waits for the checkpoint that lets it
    // start again, calling `keepWaiting` every 50 ms (false gives it up).
    void keepCatalogueLogShort(const std::function<bool()>& keepWaiting);
    // Waits until the thumbnails handed to the cache's writer are stored:
    // those of one image, or all of them (INVALID_ID).
    void waitForThumbnailWrites(int32_t imageID = INVALID_ID);

    // CriticalErrorObserver: the program is about to end after a fatal
    // error; the file is closed as at any end of a run, so that nothing
    // half-written stays open and a file that left its place keeps every
    // change.
    void onCriticalError() override;

    // TagsObserver: the database itself has nothing to do on tag changes.
    void onTagChanged(int32_t) override {}
    void onTagCreated(int32_t, int32_t) override {}
    void onTagDeleted(int32_t) override {}
    void onTagMoved(int32_t, int32_t, int32_t, int32_t) override {}

private:
    // A step of the caller's transaction: the file's row goes and, when it
    // is its image's active file, the image points at another of its files
    // (announced). Memory forgets the file, after the outermost commit,
    // before the image's observers hear of it: none of them meets a file
    // that memory still knows while its row is gone (and drops it again).
    void dropFileRecord(const RevisionFile& file, int32_t imageID, bool isActiveFile);

    void computePaths();
    void resetIDCounters();
    void openDatabase();
    void closeConnection();
    void createDatabase(const std::filesystem::path& path);
    void upgradeDatabaseVersion(uint32_t version);
    void upgrade_1_0_to_2_0();
    void addLookupIndexes();
    // Compacts the closed file when it is still the one the connection had
    // open.
    void compact(int64_t fileSize, int64_t waste);
    void loadCatalogue();
    void unloadCatalogue();

    int32_t allocateID(IDCounter& counter);
    void initIDCounter(IDCounter& counter);

    bool isGeneralObserver(DataManagerObserver* observer) const;
    bool isImageObserver(DataManagerObserver* observer, int32_t imageID) const;
    template <typename F>
    void deliverSafely(DataManagerObserver* observer, F& call)
    {
        try {
            call(observer);
        } catch (const Utils::Exceptions::SLException& e) {
            logObserverFailure(&e);
        } catch (const std::exception&) {
            logObserverFailure(nullptr);
        }
    }
    void logObserverFailure(const Utils::Exceptions::SLException* e);

    // Work of the neighbouring parts of the data layer that start-up and
    // shut-down run in their order: the section tree (loaded after the
    // tags, with the title images after the images) and the thumbnail
    // machinery (started last, stopped first).
    // What the start-up reads of every placement and image on connections
    // of its own while it reads the section tree.
    struct CatalogueRows {
        // Every ImageInstances row, ascending instance ids.
        std::vector<PlacementRow> placements;
        // Every image's id.
        IdIndex images;
        // Where the sections' load put each placement row (same order). An
        // instance that is a title and on a page takes what the tree meets
        // first, depth first, a section's page and shoebox before its title.
        std::vector<PlacedAs> placedAs;
    };
    // Reads the tree, then waits for the rows and places each section's
    // items, telling where each row went.
    void loadSections(const std::function<CatalogueRows&()>& awaitRows);
    // The title instances' rows, once every section's items are placed.
    void placeTitleRows(CatalogueRows& rows);
    void loadTitleImages();
    void freeSections();
    void startBackgroundTasks(int numThumbnailReaderThreads);
    void stopBackgroundTasks();
    void flushThumbnailsCache();


    void refreshImageInSections(const Image& image);
    bool keepRevisionsWithoutFiles(std::vector<Revision>& revisions);
    const Revision& chooseBestMatch(const std::filesystem::path& fullPath,
                                    const std::vector<Revision>& matchList);
    // What the thumbnails' start-up asks of every image, gathered while the
    // catalogue loads (listImagesForThumbnails) and dropped once the
    // thumbnails have started.
    struct ImageForThumbnails {
        int32_t imageID;
        bool creationFailed;
        bool placed;
    };
    // Every image, ascending ids, from the rows read at start-up and the
    // images whose thumbnail could not be made (ascending).
    void listImagesForThumbnails(const CatalogueRows& rows, const std::vector<int32_t>& failed);
    void deleteUnneededThumbnails(std::vector<int32_t>& cachedImages);
    void startCreatingMissingThumbnails(const std::vector<int32_t>& cachedImages);
    bool hasReachableCurrentFile(int32_t imageID);
    void deleteCachedThumbnail(int32_t imageID);
    bool hasCachedThumbnail(int32_t imageID);
    // Queues the background making of the image's thumbnail.
    void queueThumbnailCreation(int32_t imageID);
    // Asks for the image's thumbnail (urgently) and announces the answer;
    // with `unlessPending` nothing is announced while it is being made.
    void announceCurrentThumbnail(int32_t imageID, bool unlessPending);

    friend class SectionChangesNotifier;
    friend class SectionLayoutsWriter;

    struct LoadedSection {
        Section* section;
        bool isSubSection;
    };
    using LoadedSections = std::map<int32_t, LoadedSection>;
    void linkLoadedSubsections(int32_t parentID, LoadedSections& allSectionsData,
                               const std::map<int32_t, int32_t>& subsections);
    void markSectionTree(int32_t sectionID, std::map<int32_t, bool>& markedSections);
    // Sections that the tree does not reach are damaged rows: logged and
    // left out of memory, their rows kept.
    void leaveOutUnreachableSections(const std::map<int32_t, bool>& markedSections);
    // A section's items as read, not yet placed: ascending native ids,
    // each taken (emptied) once placed.
    struct LoadedItems {
        std::vector<std::pair<int32_t, std::unique_ptr<ImageInstance>>> instances;
        std::vector<std::pair<int32_t, std::unique_ptr<InlineNoteInstance>>> notes;
        // The category each instance went to, filled as they are placed
        // (those no order names go to the page).
        std::vector<SectionCategory> instanceCategories;
    };
    // The section's stored orders as read, and which of them are damaged.
    struct StoredOrders {
        std::vector<ContentItemID> layouts[2];
        bool damaged[2] = {false, false};
    };
    // Places the items in the stored orders, what no order names at the end
    // of the page; writes the orders that changed.
    void placeSectionItems(Section& section, LoadedItems& items, const StoredOrders& orders);
    bool placeItemsByLayout(Section& section, SectionCategory categ,
                            const std::vector<ContentItemID>& layout, LoadedItems& items,
                            std::vector<int32_t>& childIDs);
    Section* getSectionUnlocked(int32_t sectionID);
    void linkSubsection(int32_t childID, int32_t parentID, int32_t successorID);
    void unlinkSubsection(int32_t childID, int32_t parentID);
    void addImageInstanceRow(int32_t imageInstanceID, int32_t sectionID, int32_t imageID);
    // The order of one category as it is stored: each item's content item
    // id with its native id and item type.
    struct LayoutEntry {
        int32_t contentItemID;
        int32_t nativeID;
        int32_t itemType;
    };
    using Layout = std::vector<LayoutEntry>;
    Layout getLayout(int32_t sectionID, SectionCategory categ);
    void storeLayout(int32_t sectionID, SectionCategory categ, const Layout& layout);
    // A step that changes an order stores the order it will leave inside
    // its own transaction, before memory follows, so that the rows and the
    // order are committed together; an open layouts scope instead writes
    // the order once at its end, and is told after the commit.
    void storeLayoutAfterInsert(int32_t sectionID, SectionCategory categ, int32_t successorItemID,
                                int32_t nativeID, int32_t itemType);
    void storeLayoutAfterRemove(int32_t sectionID, SectionCategory categ, int32_t contentItemID);
    void storeLayoutAfterMove(int32_t sectionID, SectionCategory categ, int32_t contentItemID,
                              int32_t successorItemID);
    void markLayoutChanged(int32_t sectionID, SectionCategory categ);
    // The single-item steps of the item operations: the rows and orders in
    // one transaction, then memory and the notices.
    struct ItemMove {
        int32_t srcSectionID;
        SectionCategory srcCateg;
        int32_t contentItemID;
        int32_t dstSectionID;
        SectionCategory dstCateg;
        int32_t successorItemID;
    };
    void storeItemMove(const ItemMove& move, const wchar_t* setSectionSql, int32_t nativeID,
                       int32_t itemType);
    int32_t completeItemMove(const ItemMove& move, std::unique_ptr<SectionContentItem> item,
                             Section& src, Section& dst, int32_t dstContentItemID);
    void storeItemRemoval(const wchar_t* deleteSql, int32_t sectionID, SectionCategory categ,
                          int32_t contentItemID, int32_t nativeID);
    void completeItemRemoval(Section& section, SectionCategory categ, int32_t contentItemID);
    // The images whose active file is on the medium, and the medium's files.
    void getMediaFiles(int32_t mediaID, std::vector<int32_t>& activeOnMedia,
                       std::vector<RevisionFile>& files);
    // Gives each image another active file, off the medium (or none).
    void moveActiveFilesOffMedia(int32_t mediaID, const std::vector<int32_t>& imageIDs);
    // The checks an insertion into the section makes, made before anything
    // is written: the successor is there and the content item id is free.
    void checkInsertion(Section& section, SectionCategory categ, int32_t successorItemID,
                        int32_t contentItemID);
    int32_t getNextSubsectionID(Section& parent, int32_t contentItemID);
    int32_t getNextSiblingID(Section& parent, int32_t childID);
    void requireChangeScope() const;

    std::map<int32_t, Section*> allSections;
    int32_t rootSectionID = INVALID_ID;
    SectionChangesNotifier* sectionChangesNotifier = nullptr;
    SectionLayoutsWriter* sectionLayoutsWriter = nullptr;

    std::filesystem::path databaseFolder;
    std::filesystem::path databasePath;
    std::filesystem::path thumbnailsCachePath;
    Utils::DB::ConnectionPtr connection;
    CatalogueFile catalogueFile;
    tstring databaseGUID;
    bool tagsObserverRegistered = false;
    bool loaded = false;

    ThumbnailsCache thumbnailsCache;
    std::vector<ImageForThumbnails> imagesForThumbnails;
    // The user-interface thread hands a finished job's thumbnail to this
    // one thread, which stores it: the cache's commits wait for the disk,
    // never the window. What is on its way is counted by image, so that
    // whoever asks the cache about such an image waits for it first.
    void storeThumbnailLater(int32_t imageID, int32_t revisionID, Utils::Buffer data);
    // Any other write of the cache in that same order (INVALID_ID: not
    // about one image).
    void writeThumbnailsLater(int32_t imageID, size_t bytes, std::function<void()> write);
    std::unique_ptr<QThreadPool> thumbnailWriter;
    std::mutex thumbnailWritesLock;
    std::condition_variable thumbnailWriteDone;
    std::multiset<int32_t> thumbnailWritesPending;
    size_t thumbnailBytesPending = 0;
    std::unique_ptr<Thumbnails::ThumbnailJobsQueue> thumbnailJobsQueue;
    std::unique_ptr<CatalogueForThumbnails> readerCatalogue;
    // Answers the views' pending thumbnail requests while the tasks run.
    std::unique_ptr<CatalogueForPendingImages> pendingImagesSource;
    std::function<void(int32_t)> thumbnailsRemainingListener;
    std::vector<std::unique_ptr<Thumbnails::ThumbnailsReader>> thumbnailsReaders;
    // Events a reader was asked to set but not waited for to the end.
    std::vector<std::unique_ptr<Utils::Synchronize::Event>> abandonedIdleEvents;
    Utils::AsyncCaller<DataManager> jobsCaller;
    int32_t backgroundTasksSuspendedCount = 0;
    bool backgroundTasksAreIdle = false;

    std::vector<DataManagerObserver*> observers;
    std::multimap<int32_t, DataManagerObserver*> imageObservers;

    int32_t nextImageID = 1;
    int32_t nextImageInstanceID = 1;
    int32_t nextNoteID = 1;
    int32_t nextSectionID = 1;
    int32_t nextTagID = 1;
    int32_t nextRevisionID = 1;
    int32_t nextFileID = 1;
    int32_t nextMediaID = 1;
    IDCounter idCounters[NUM_ID_COUNTERS];
};

extern DataManager theDataManager;

} // namespace Data
