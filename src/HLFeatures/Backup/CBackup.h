// Backs the images of the chosen albums up onto discs, with the catalogue
// itself on the first disc, so that they can be restored, or their
// hard-disk files deleted once they are safe.
//
// A backup is plain or versioned ("Tremvar Backup") and full or
// incremental. Planning finds four candidate sets of revisions at once,
// from the catalogue alone: every heavy revision (one that cannot be
// rebuilt from an older one) with a file or current, every such revision
// plus each image's current light revision, and the same two without the
// revisions already on a disc. The options only pick one of them, so the
// estimate follows the type and the versioned flag without planning again.
//
// A run chooses the best file of each selected revision, orders them medium
// by medium and hands them disc by disc to the burn controller. A revision
// whose current version exists only as an edit record is rebuilt in memory
// and burned under the image's name. Nothing reaches the catalogue before
// a disc was burned (and verified when asked); then the disc becomes a
// medium of the library and each file on it a further file of its
// revision. Only a run in which every disc was burned counts as done: only
// then may the hard-disk files it made unneeded be deleted, and then only
// those of images with a recorded copy on the new discs.
//
// User-interface thread; a run holds its own progress session.
#pragma once

#include "BurnCD/BurnClient.h"
#include "Data/DelayedDBChanges.h"
#include "Data/FileContents.h"
#include "Data/FilesSorter.h"
#include "Data/MediasConnector.h"
#include "HLFeatures/Backup/BackupOptions.h"
#include "Utils/RunFolder.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <vector>

namespace BurnCD {
class BurnedFile;
}

class CBackup : public BurnCD::BurnClient {
public:
    // The name of the catalogue on the first disc.
    static constexpr const wchar_t* DATABASE_NAME = L"Albums.vlb";
    // Added when the catalogue's file cannot be measured.
    static constexpr int64_t UNKNOWN_DATABASE_SIZE = 3145728;

    struct RevisionsToBackup {
        // Ascending ids.
        std::vector<int32_t> revisions;
        int64_t totalSize = 0;
    };

    CBackup();
    ~CBackup() override;
    CBackup(const CBackup&) = delete;
    CBackup& operator=(const CBackup&) = delete;

    // Copies the options; plans again only when the album choice changed.
    void setOptions(const BackupOptions& options);
    const BackupOptions& getOptions() const { return options; }

    // The candidate set the options select.
    const RevisionsToBackup& getRevisionsToBackup() const;
    // That set's size and the catalogue's: the estimate of the backup.
    int64_t getBackupSize() const;

    // The whole backup. True only when every disc was burned; a cancel or a
    // failure ends it with false, the discs burned before staying recorded.
    bool run();

    // The run's first step, on its own: the best file of each revision of
    // the selected set, ordered medium by medium, from the catalogue alone
    // (no file is read or looked at). A revision without any file to read
    // is reported and left out. Answers how many files were chosen.
    size_t chooseFiles();

    // What the last run burned.
    const std::set<int32_t>& getBackedUpImages() const { return backedUpImages; }
    int getDiscsBurned() const { return discsBurned; }

    // BurnCD::BurnClient
    Utils::UI::ProgressThread* getProgress() override { return prog; }
    bool addFilesToDisc(BurnCD::CDBurner& burner) override;
    void diskBurned(BurnCD::CDBurner& burner, int32_t& mediaID) override;

private:
    struct FileRecord {
        int32_t revisionID;
        int32_t fileID;
        int32_t mediaID;
    };
    struct PendingFile {
        int32_t revisionID = 0;
        int32_t imageID = 0;
        std::filesystem::path sourcePath;
        Data::FileContents contents;
        // Relative to the disc's root, "/" separators.
        std::filesystem::path targetPath;
    };

    void planBackup();
    void addDatabaseToDisc(BurnCD::CDBurner& burner);
    // Fills the pending file from the next record; false skips that record.
    bool prepareNextFile(PendingFile& pending);
    void storeRebuiltRevision(int32_t revisionID, const PendingFile& pending);
    bool runBurn();
    // The catalogue's copy made for the first disc; `aside` after a cancel or a
    // failure (Utils::removeFolderAside).
    void removeDatabaseSnapshot(bool aside = false);
    void reportMissingFile(const tstring& name);

    BackupOptions options;
    Utils::UI::ProgressThread* prog = nullptr;
    RevisionsToBackup allHeavyRevisions;
    RevisionsToBackup allRevisions;
    RevisionsToBackup newHeavyRevisions;
    RevisionsToBackup newRevisions;

    std::vector<FileRecord> fileRecords;
    Data::FilesSorter filesSorter;
    int32_t nextFileIndex = 0;
    std::unique_ptr<PendingFile> pendingFile;
    bool databasePlaced = false;
    // Files of this run placed on the disc being filled.
    int placedOnDisc = 0;
    Data::MediasConnector mediasConnector;
    Data::DelayedDBChanges delayedDBChanges;
    std::map<int32_t, BurnCD::BurnedFile*> delayed2BurnedFilesMap;
    std::map<int32_t, int32_t> delayedImages;
    std::set<int32_t> backedUpImages;
    int discsBurned = 0;
    // The copy of the catalogue burned on the first disc, in a folder of
    // its own beside the staging folders.
    Utils::RunFolder snapshotFolder;
};
