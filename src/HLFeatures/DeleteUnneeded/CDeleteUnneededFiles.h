// Frees hard-disk space by deleting the image files the catalogue does not
// need: duplicate copies, files of older versions that can be rebuilt from a
// kept copy and, when all unneeded files are chosen, files that are safely
// stored elsewhere (on backup discs).
//
// Nothing is deleted before every copy relied upon was checked: its medium
// connected (the user may insert or skip a disc), the file found as the
// catalogue recorded it, and its bytes read back and their signature found
// equal to the catalogue's for its version (size and time alone never
// suffice, whatever the disc's burn verified). A copy that fails the check
// is not relied upon, so the revision it would have covered keeps a
// hard-disk file, and the run's end names each photo that kept one with the
// discs or folders of its copies that failed.
// The reading runs on a thread aside while the progress window answers and
// a cancel stops it between pieces. Files go through the files deleter (to
// the desktop's trash by default); a file that cannot be deleted is
// reported and stays catalogued.
//
// The estimates of the space freed are computed from the catalogue alone
// (no file is read) when the album choice is set and again only when it
// changes. User-interface thread; a run holds its own progress session.
#pragma once

#include "Data/FilesSorter.h"
#include "Data/FailedCopies.h"
#include "Data/MediasConnector.h"
#include "HLFeatures/DeleteUnneeded/DeleteUnneededFilesOptions.h"
#include "Utils/Utils.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <vector>

namespace Data {
class RevisionFile;
}
namespace Utils::UI {
class ProgressThread;
}

class CDeleteUnneededFiles {
public:
    CDeleteUnneededFiles();
    virtual ~CDeleteUnneededFiles();

    // Copies the options; the estimates are computed again only when the
    // album choice changed.
    void setOptions(const DeleteUnneededFilesOptions& options);
    const DeleteUnneededFilesOptions& getOptions() const { return options; }
    // The estimate for the current choice of files.
    int64_t getEstimatedSize() const;
    int64_t getSizeAllUnneeded() const { return sizeAllUnneeded; }
    int64_t getSizeOldAndDuplicate() const { return sizeOldAndDuplicate; }

    // What the current choice would delete, told by folder: the folders
    // with the most files first. Computed with the estimates.
    struct FolderShare {
        std::filesystem::path folder;
        int32_t files = 0;
        int64_t bytes = 0;
        // The user's own folder, catalogued where it lies (not one the
        // imports copy into).
        bool cataloguedInPlace = false;
    };
    struct Plan {
        int32_t files = 0;
        int64_t bytes = 0;
        std::vector<FolderShare> folders;
    };
    const Plan& getPlan() const;
    // The plan for the user: the number of files and their space, then a
    // line for each of the first `maxFolders` folders and "and N more".
    static tstring describePlan(const Plan& plan, size_t maxFolders = 10);

    // Over the images of the chosen albums; with none, says so.
    void run();
    // The deletion over these images. True when it ran to the end; false
    // after a cancel or a failure (files already deleted stay deleted).
    // With a running progress session (a backup's), the deletion shows in
    // it and leaves it open; otherwise it has its own, which waits for
    // Close when completed.
    bool deleteFromImages(const std::set<int32_t>& imageIDs, Utils::UI::ProgressThread* running = nullptr);

    // The images whose files a run would delete, found without checking
    // any file.
    std::set<int32_t> findAffectedImages(const std::set<int32_t>& imageIDs, bool deleteAll);
    // The files a run would delete among the images' files, without checking
    // any file.
    std::set<int32_t> chooseFilesWithoutVerifying(const std::set<int32_t>& imageIDs, bool deleteAll);

    // What the last deleteFromImages kept on the hard disk that the plan,
    // made without reading any copy, would have deleted.
    using FailedCopyPlace = Data::FailedCopies::Place;
    // A photo with copies that failed: its file name, where those copies
    // lie and how many they are.
    using KeptPhoto = Data::FailedCopies::Photo;
    struct KeptFiles {
        int32_t files = 0;
        // Copies relied upon that could not be read, were missing or
        // changed, or whose bytes differ from the catalogue's.
        int32_t unsoundCopies = 0;
        // Copies on media that the user skipped.
        int32_t skippedCopies = 0;
        // The photos that kept files because a copy of theirs failed, each
        // once, in the order their first failed copy was checked.
        std::vector<KeptPhoto> unsoundPhotos;
        // The other photos that kept files: their copies are on skipped
        // media.
        int32_t skippedPhotos = 0;
        // The photos whose files went although a copy of theirs failed:
        // other copies served. Each once, as unsoundPhotos.
        std::vector<KeptPhoto> servedPhotos;
    };
    const KeptFiles& getKeptFiles() const { return kept; }
    // The text that tells the user about them: a line with the photos kept
    // for copies that failed, then a line for each of the first `maxPhotos`
    // of them with the places of those copies and "and N more photos"; a
    // line for each photo whose failed copies others made good ("Also
    // failed, other copies served: ..."); the number of failed copies of
    // the photos named when it is more than one a photo; and the photos
    // kept for skipped media. Empty when no copy failed and none was kept
    // for skipped media.
    static tstring describeKeptFiles(const KeptFiles& kept, size_t maxPhotos = 10);

    // The images of the chosen albums.
    static std::set<int32_t> collectImages(const ChooseAlbumsOptions& albums);
    // The same, ascending ids.
    static std::vector<int32_t> collectImageList(const ChooseAlbumsOptions& albums);

private:
    // What a pass reads of the catalogue about its images (see the source).
    class Facts;
    struct UnsoundCopy {
        int32_t imageID;
        tstring photo;
        FailedCopyPlace where;
    };
    struct Pass {
        std::vector<int32_t> candidates;
        std::vector<int32_t> filesToDelete;
        // Checked copies: the copies relied upon that failed, and the
        // files on skipped media.
        int32_t unsoundCopies = 0;
        int32_t skippedCopies = 0;
        std::vector<UnsoundCopy> unsound;
        // The versions a file on a writeable medium stays for (an active
        // file that is kept).
        std::set<int32_t> keptOnDisk;
    };
    // A copy relied upon failed its check: counted, and where it lies kept.
    static void countUnsoundCopy(const Data::RevisionFile& file, Pass& pass);

    void estimateSizes();
    // The plan of the files chosen, from the facts they were chosen from.
    static Plan summarize(Facts& facts, const std::vector<int32_t>& fileIDs);
    void deleteInSession(const std::set<int32_t>& imageIDs);
    // Over every file of the facts' images; the revisions whose copy stays
    // are marked kept in the facts.
    void classifyFiles(Facts& facts, bool deleteAll, bool verify, Pass& pass);
    // When verifying, the hard-disk file kept for a version no other copy
    // covers is read back first; one that fails stays and another is kept.
    // With old and duplicate files only, the current version of each image
    // keeps a copy on a writeable medium.
    void chooseFilesToDelete(Facts& facts, bool deleteAll, bool verify, Pass& pass);
    bool mustKeepOnDisk(Facts& facts, int32_t revisionID, bool deleteAll, const Pass& pass);
    // The files a pass over these images would delete, without checking any.
    void planWithoutVerifying(Facts& facts, bool deleteAll, Pass& pass);
    // The files the plan over these images deletes, and the images they
    // belong to.
    void plan(const std::set<int32_t>& imageIDs, bool deleteAll, std::vector<int32_t>& fileIDs,
              std::set<int32_t>& affected);
    // A file a pass may delete (on a writeable medium; the active file only
    // when all unneeded files go); otherwise it keeps its version. A file
    // recorded on a disk that lies in a folder disc is neither.
    bool isCandidate(Facts& facts, int32_t fileID, int32_t revisionID, int32_t mediaID, bool deleteAll);
    int32_t chooseFileToKeep(Facts& facts, const std::vector<int32_t>& fileIDs);
    bool isRevisionAvailable(Facts& facts, int32_t revisionID);
    // Whether the copy is really there; `fileID` may be replaced by the file
    // that now stands for the image. The facts follow what the check changed.
    // `reliedUpon`: a failure is counted as an unsound copy.
    bool verifyFile(Facts& facts, int32_t& fileID, bool reliedUpon, Pass& pass);
    // Reads the copy back and compares its size and signature with its
    // version's; a failure is logged and counted. Throws ActivityException
    // on a cancel.
    bool readBack(int32_t fileID, Pass& pass);
    bool isActiveFile(Facts& facts, int32_t fileID, int32_t revisionID);
    void deleteFiles(const std::vector<int32_t>& fileIDs);

    DeleteUnneededFilesOptions options;
    int64_t sizeAllUnneeded = 0;
    int64_t sizeOldAndDuplicate = 0;
    Plan planAllUnneeded;
    Plan planOldAndDuplicate;
    Utils::UI::ProgressThread* prog = nullptr;
    Data::MediasConnector mediasConnector;
    KeptFiles kept;
};
