// Frees hard-disk space by deleting the image files the catalogue does not
// need: duplicate copies, files of older versions that can be rebuilt from a
// kept copy and, when all unneeded files are chosen, files that are safely
// stored elsewhere (on backup discs).
//
// Nothing is deleted before every copy relied upon was checked: its medium
// connected (the user may insert or skip a disc), the file found as the
// catalogue recorded it. A copy that fails the check is not relied upon,
// so the revision it would have covered keeps a hard-disk file. Files go
// through the files deleter (to the desktop's trash by default); a file
// that cannot be deleted is reported and stays catalogued.
//
// The estimates of the space freed are computed from the catalogue alone
// (no file is read) when the album choice is set and again only when it
// changes. User-interface thread; a run holds its own progress session.
#pragma once

#include "Data/FilesSorter.h"
#include "Data/MediasConnector.h"
#include "HLFeatures/DeleteUnneeded/DeleteUnneededFilesOptions.h"

#include <cstdint>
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

    // The images of the chosen albums.
    static std::set<int32_t> collectImages(const ChooseAlbumsOptions& albums);
    // The same, ascending ids.
    static std::vector<int32_t> collectImageList(const ChooseAlbumsOptions& albums);

private:
    // What a pass reads of the catalogue about its images (see the source).
    class Facts;
    struct Pass {
        std::vector<int32_t> candidates;
        std::vector<int32_t> filesToDelete;
    };

    void estimateSizes();
    void deleteInSession(const std::set<int32_t>& imageIDs);
    // Over every file of the facts' images; the revisions whose copy stays
    // are marked kept in the facts.
    void classifyFiles(Facts& facts, bool deleteAll, bool verify, Pass& pass);
    void chooseFilesToDelete(Facts& facts, Pass& pass);
    // The files a pass over these images would delete, without checking any.
    void planWithoutVerifying(Facts& facts, bool deleteAll, Pass& pass);
    int32_t chooseFileToKeep(Facts& facts, const std::vector<int32_t>& fileIDs);
    bool isRevisionAvailable(Facts& facts, int32_t revisionID);
    // Whether the copy is really there; `fileID` may be replaced by the file
    // that now stands for the image. The facts follow what the check changed.
    bool verifyFile(Facts& facts, int32_t& fileID);
    bool isActiveFile(Facts& facts, int32_t fileID, int32_t revisionID);
    void deleteFiles(const std::vector<int32_t>& fileIDs);

    DeleteUnneededFilesOptions options;
    int64_t sizeAllUnneeded = 0;
    int64_t sizeOldAndDuplicate = 0;
    Utils::UI::ProgressThread* prog = nullptr;
    Data::MediasConnector mediasConnector;
};
