// The engine of every operation that searches folders (or a camera) and puts
// what it finds into an album: the import itself (CImport) and the finders
// of missing and unused files.
//
// A run walks the chosen folders first and collects every acceptable file
// into a tree of FolderData; knowing the total size, it then hands each file
// to the subclass (importFile), while the read-ahead is handed the next few
// files as the run goes (ReadAheadFeed); a folder's files go once imported
// when the run's end will not ask for them. Each source folder becomes a
// planned album section (VirtualSection) that reaches the catalogue only
// when an image lands in it; a new section is sorted by date. Copy imports make the
// destination folder and one destination subfolder per source folder. A
// camera is walked in two passes: count, then copy.
//
// Everything runs on the user-interface thread under one progress session,
// holding the data lock. Whatever ends a run (completion, a cancel, Abort,
// any error), the background tasks resume, bulk mode and the suppression of
// media refreshing end, the progress session closes and the change scopes
// close, so what was imported is written and announced. A cancel or Abort
// ends the run quietly; any other error then reaches the caller.
#pragma once

#include "Commands/ImportEngine.h"
#include "Data/FilesDeleter.h"
#include "Data/FolderLookup.h"
#include "HLFeatures/FilesVisitor.h"
#include "HLFeatures/Import/ImportEndMessage.h"
#include "HLFeatures/Import/ImportOptions.h"
#include "HLFeatures/Import/ReadAhead.h"
#include "Utils/Logging.h"
#include "Utils/WIA/Item.h"

#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace Images {
class ProgressObserver;
}
namespace Utils::UI {
class ProgressThread;
class ProgressUpdater;
}

namespace Import {

// Runs an undo step on every way out of a block.
class OnExit {
public:
    explicit OnExit(std::function<void()> undo) : undo(std::move(undo)) {}
    ~OnExit()
    {
        try {
            undo();
        } catch (...) {
            // Unwinding already, or the step has nothing left to report.
        }
    }
    OnExit(const OnExit&) = delete;
    OnExit& operator=(const OnExit&) = delete;

private:
    std::function<void()> undo;
};

class ReadAheadFeed;
class TemporaryCopy;
class VirtualSection;

class CBaseImport : public ImportEngine, public FilesVisitor::FilesVisitorObserver {
public:
    struct FileData {
        // A file known by its path.
        FileData(std::filesystem::path path, uint64_t length, int64_t lastWriteTime, bool isSymlink,
                 uint64_t deviceID, std::shared_ptr<const Data::FolderLookup> folder);
        // An entry of the walked folder at `folderPath` (kept by the walk's
        // tree while the file is): its path is built when first asked for,
        // as most files of a large walk never need it.
        FileData(const std::filesystem::path& folderPath, std::string name, uint64_t length,
                 int64_t lastWriteTime, bool isSymlink, uint64_t deviceID,
                 std::shared_ptr<const Data::FolderLookup> folder);

        const std::filesystem::path& path() const;
        // Lets a walked entry's built path go once the run is done with the
        // file; path() builds it again if it is asked for after all.
        void forgetPath() const;
        // The last component of the path.
        const std::string& name() const { return entryName; }

        uint64_t length = 0;
        // What the walk's listing read besides the size; with the folder's
        // lookup (when linking) the catalogue knows the file by its name.
        int64_t lastWriteTime = 0;
        bool isSymlink = false;
        uint64_t deviceID = 0;
        std::shared_ptr<const Data::FolderLookup> folder;
        // Found by an earlier look (isKnownUnchanged): nothing a run does
        // makes the catalogue forget such a file or see it changed.
        mutable bool knownUnchanged = false;
        // The catalogue's file at the path, once looked up (findWalkedFile).
        mutable bool lookedUp = false;
        mutable int32_t catalogueFileID = Data::INVALID_ID;

    private:
        // Null: `builtPath` is the file's path, given, and stays.
        const std::filesystem::path* folderPath = nullptr;
        std::string entryName;
        // Out of line: the walk's tree holds a FileData for every file, and
        // only the few files about to be imported have their path built.
        mutable std::unique_ptr<std::filesystem::path> builtPath;
    };
    struct FolderData {
        std::filesystem::path path; // empty for the root and the loose files
        std::shared_ptr<const Data::FolderLookup> lookup;
        // Let go once imported, when nothing at the run's end needs them
        // (releasesImportedFiles).
        std::vector<FileData> files;
        std::vector<std::shared_ptr<FolderData>> subfolders;
    };

    int32_t importFiles(int32_t sectionID, Data::SectionCategory categ, int32_t position,
                        const ImportOptions& options, ImportedItems& importedItems) override;

    // The walk's observer.
    void startFolder(const Utils::FileInfo& folder) override;
    void leaveFolder() override;
    void handleFile(const Utils::FileInfo& file) override;
    void takeFile(Utils::FileInfo&& file) override;
    void takeListedFile(const std::filesystem::path& folder, Utils::FolderEntry&& entry) override;
    // Whether the walk keeps a file of that name and record.
    bool takesListedFile(const std::string& name, const Utils::FileInfo& file) const;
    void checkCancelled() override;
    void folderDiscLeftOut(const std::filesystem::path& disc, const std::filesystem::path& path) override;

protected:
    virtual uint32_t getProgressTitleId() = 0;
    // 0: show nothing when a run finds nothing.
    virtual uint32_t getNothingFoundMessageId() = 0;
    // What the progress window says when a run added nothing to the albums:
    // for an import, why (ImportEndMessage).
    virtual ImportEndMessage::Lines nothingImportedLines();
    // How many images the run placed in the albums, wherever they landed.
    ImportEndMessage::Lines addedImagesLines() const;
    // What the progress window says at the end of a completed run that is
    // not told by nothingImportedLines; false: nothing (the window closes).
    virtual bool completedLines(ImportEndMessage::Lines& lines)
    {
        (void)lines;
        return false;
    }
    // Whether a run ends with the report of the files it could not read as
    // pictures (ImportEndMessage::showUnreadFilesReport), which it then
    // neither catalogues nor copies.
    virtual bool reportsUnreadFiles() const { return false; }
    // True: import into a new album of that name under the target.
    virtual bool getNewAlbumName(tstring& name) = 0;
    // True: every source folder becomes a section (and a destination
    // subfolder); false: everything goes flat into one.
    virtual bool importsFolders() = 0;
    // One collected file; itemID is the new item or INVALID_ID. The answer
    // is true when the file was handled (also as a duplicate), false after
    // a failure the user chose to skip.
    virtual bool importFile(const FileData& file, const std::shared_ptr<VirtualSection>& section,
                            Data::SectionCategory categ, int32_t position, int32_t& itemID,
                            Images::ProgressObserver& progress) = 0;
    // With `later` given, an image may be left half done: downloaded, with
    // its thumbnail and copy being made on a worker; `later` then receives
    // the rest (writing, cataloguing, placing), to be called in order after
    // the next downloads, with the answer of a whole import.
    virtual bool importWIAFile(const WIA::Item& item, const std::shared_ptr<VirtualSection>& section,
                               Data::SectionCategory categ, int32_t position, int32_t& itemID,
                               Images::ProgressObserver& progress, std::function<bool()>* later) = 0;

    // Makes what the run wrote durable; called before the run reports its
    // end, also after a cancel or Abort (`completed` false), when it need
    // not wait for the disk. A disk that could not store the files is
    // reported, and ActivityException thrown.
    virtual void flushWrites(bool completed) { (void)completed; }
    // Commits the catalogue's changes the subclass holds open (a batch of
    // files in one transaction): called before the engine itself changes
    // an album, after the last file, and on the way out of a run that a
    // cancel, Abort or error ends early, so that what was done is kept.
    virtual void commitHeldChanges() {}

    // Steps of importFiles.
    void createDestFolder();
    bool createDestSubfolder(const tstring& name, const std::filesystem::path& parent,
                             std::filesystem::path& path);
    // A copy is about to be written: the destination subfolders of the
    // source folders being imported are made, those not made yet, and
    // destFolder is the deepest. A source folder whose files are all in
    // the destination already makes none.
    void ensureDestFolder();
    // A file of the source folder being imported was found in the
    // destination already, at `heldCopy`: when that lies in a folder of the
    // source folder's name (as made for it by an earlier run, numbered or
    // not) at the place its destination subfolder would take, the rest of
    // the folder's copies go there too, so that a run that was stopped and
    // run again ends with the folders of one clean run.
    void adoptDestFolders(const std::filesystem::path& heldCopy);
    // The folder of that name an earlier run made (or took) for the copies
    // of the source folder below `parent`, when it is still there: a
    // card's folder is the same one run after run, whichever of its files
    // comes first and whatever became of the files copied before (deleted
    // from the card, or the run killed).
    bool findEarlierDestFolder(const tstring& name, const std::filesystem::path& source,
                               const std::filesystem::path& parent, std::filesystem::path& folder) const;
    // Notes a folder this run may leave partial copies in
    // (UnfinishedCopies), once a run; `madeByRun`: made for its copies.
    void noteCopyFolder(const std::filesystem::path& folder, bool madeByRun);
    void importFolders(Data::SectionCategory categ, int32_t imagePosition, int32_t subsectionPosition,
                       const std::shared_ptr<VirtualSection>& homeSection);
    void importFolder(FolderData& folder, const std::shared_ptr<VirtualSection>& section,
                      Data::SectionCategory categ, int32_t position);
    void importFromWIACamera(Data::SectionCategory categ, int32_t imagePosition,
                             int32_t subsectionPosition,
                             const std::shared_ptr<VirtualSection>& homeSection);
    uint64_t importWIAFolder(const WIA::Item& item, bool countOnly,
                             const std::shared_ptr<VirtualSection>& section,
                             Data::SectionCategory categ, int32_t position);
    uint64_t importWIAFileAndAttachments(const WIA::Item& item, bool countOnly,
                                         const std::shared_ptr<VirtualSection>& section,
                                         Data::SectionCategory categ, int32_t position);
    // The item's attachments, then the item itself deleted from the device
    // when that is asked for and nothing is left below it.
    uint64_t importWIAAttachments(const WIA::Item& item, bool countOnly,
                                  const std::shared_ptr<VirtualSection>& section,
                                  Data::SectionCategory categ, int32_t position);
    // Completes the camera items left half done, oldest first, until at
    // most `keep` remain and their bytes fit the read-ahead budget.
    void finishPendingItems(size_t keep);
    // Files of the walk to be read ahead, in the order they are imported
    // (ReadAheadFeed chooses them: a file the catalogue knows unchanged is
    // not read when linking); the read-ahead starts with the first, and
    // writes the copies it makes ahead into `copyFolder`.
    void scheduleReadAhead(const std::vector<std::filesystem::path>& paths, const std::filesystem::path& copyFolder);
    // The catalogued revisions' signatures of that file size (null: none),
    // asked of the catalogue once a run.
    ReadAhead::Signatures cataloguedSignatures(uint64_t size);
    // Whether the walk's file is worth reading ahead, and whether the
    // workers make thumbnails of what they read.
    virtual bool readsAhead(const FileData& file);
    // The catalogued file at the walked file's path (INVALID_ID: none), and
    // its state, told from what the walk read when the folder's lookup can.
    // The file is looked up once and the answer kept with it: a run changes
    // what the catalogue holds at a walked path only while it handles the
    // file at that path, and then looks again.
    static int32_t findWalkedFile(const FileData& file);
    static Data::DataManager::FileState walkedFileState(int32_t fileID, const FileData& file);
    // Whether the catalogue knows the walked file unchanged where it lies;
    // a yes is kept with the file, so a later look costs nothing.
    static bool isKnownUnchanged(const FileData& file);
    virtual bool readAheadMakesThumbnails() { return true; }
    // Catalogues the file where it lies (a file the catalogue knows is
    // brought up to date, one it does not know becomes a new image): its
    // image, or INVALID_ID after a failure, which the user was asked to
    // skip, or a lookup that failed (logged under `category`).
    int32_t catalogueFileInPlace(const FileData& file, Images::ProgressObserver& progress,
                                 Logging::Category category);
    // The file's contents read ahead, when they were (false: read it), and
    // for a copy import its copy written ahead, when it was.
    virtual bool takeReadAhead(const std::filesystem::path& path, Data::FileContents& contents,
                               Images::ProgressObserver& progress, std::unique_ptr<TemporaryCopy>* copy = nullptr);
    // With reportsUnreadFiles: whether the bytes read of a file (its path,
    // or a camera item's name, in `name`; `formatPath` gives the format)
    // give no picture, judged by their header and by the thumbnail made
    // ahead of them when there is one. Such a file is noted for the report
    // and logged, and true returned: the caller leaves it.
    bool refusesPicture(const tstring& name, const std::filesystem::path& formatPath,
                        const Data::FileContents& contents);
    void noteUnreadFile(const tstring& name, Images::PictureProblem problem);
    // Before each file: gives the catalogue's checkpoints the pause they
    // need now and then, the progress window answering meanwhile.
    void keepCatalogueLogShort(Utils::UI::ProgressUpdater& progress);
    static uint64_t getTotalSize(const FolderData& folder);
    static void sortNewSection(int32_t sectionID);
    // After a folder's section: a new one is sorted and gets its title
    // image; one made by an earlier import gets a title image if it lacks
    // one (that run stopped before it finished the section).
    void finishSection(VirtualSection& section);
    void removeEmptySourceFolder(const std::filesystem::path& path);
    // A name that becomes a file or folder in the destination: valid there,
    // one component, never "." or "..".
    tstring makeDestinationName(const tstring& name) const;

    ImportOptions options;
    Utils::UI::ProgressThread* prog = nullptr;
    std::filesystem::path destFolder;
    // The folder a copying run copies into (the base folder, or its
    // subfolder of the day), with the subfolders it makes below it.
    std::filesystem::path destTree;
    // The destination subfolders of the source folders being imported,
    // outermost first; `made` is empty until one is made (or adopted).
    struct DestLevel {
        tstring name;
        std::filesystem::path made;
        // The source folder whose copies it takes.
        std::filesystem::path source;
    };
    std::vector<DestLevel> destLevels;
    // Of a copying run: the images it copied, and those whose copy it
    // found in destTree already and did not copy again.
    int32_t copiedImages = 0;
    int32_t imagesAlreadyHeld = 0;
    Data::FilesDeleter::RunChoices deleteChoices;
    std::shared_ptr<FolderData> allFolders;
    std::vector<std::shared_ptr<FolderData>> foldersBranch;
    std::unique_ptr<ReadAhead> readAhead;
    // Of the run's read-ahead: the catalogued revisions' signatures of each
    // file size asked about, as they were when first asked (a photo the run
    // enters later is at worst prepared in full for nothing).
    std::unordered_map<uint64_t, ReadAhead::Signatures> signaturesOfSize;
    ReadAheadFeed* readAheadFeed = nullptr; // while the walk's files are imported
    const ImportedItems* runItems = nullptr; // while a run lasts
    const VirtualSection* runTarget = nullptr; // while a run lasts
    // The placements the last run made anywhere below its target (one for
    // each file it added), and how many images they are.
    int32_t placedImages = 0;
    int32_t distinctPlacedImages = 0;
    // The files of this run that gave no picture, in the order found.
    std::vector<ImportEndMessage::UnreadFile> unreadFiles;
    // The folder discs the walk left out, each once, in the order met.
    std::vector<ImportEndMessage::LeftOutDisc> leftOutDiscs;

    // Camera items downloaded whose thumbnails are being made on the
    // workers while the next ones download: at most this many wait.
    static constexpr size_t MAX_PENDING_ITEMS = 16;
    struct PendingItem {
        WIA::Item item;
        std::shared_ptr<VirtualSection> section;
        Data::SectionCategory categ;
        int32_t position = 0;
        std::function<bool()> rest; // then its attachments, when it was imported
    };
    std::deque<PendingItem> pendingItems;
    uint64_t pendingBytes = 0;
    bool pipelining = false; // camera items may be left half done

private:
    // An empty file of a picture's name found by the walk (such a file is
    // not collected as an image).
    void noteIfEmptyPicture(const std::string& name, const Utils::FileInfo& file,
                            const std::filesystem::path& path);
    // The folders this run noted as holding its partial copies.
    std::vector<std::filesystem::path> notedCopyFolders;
    // What a copying run that found copies in its destination says it
    // copied and found there; empty for any other run.
    ImportEndMessage::Lines copiedLines() const;
    // The image files of the walk (none for a camera).
    std::vector<std::filesystem::path> walkedImageFiles() const;
    // Whether a folder's files may go once imported: the run's end needs
    // them only to tell why nothing was imported, and something has been.
    bool releasesImportedFiles();
    int32_t runImport(int32_t sectionID, Data::SectionCategory categ, int32_t position,
                      ImportedItems& importedItems);
};

} // namespace Import
