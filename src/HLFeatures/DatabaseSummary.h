// What the catalogue holds and how much of it is backed up: the counts of
// the Database Summary window, also taken at start-up (without a window)
// for the backup reminder.
//
// An image in an album is backed up by a plain backup when its newest
// version has a copy on a disc and no version that has a usable file lacks
// one; by the versioned backup when its newest version is a light one (its
// edits) built on backed-up versions; otherwise it is not backed up. Images
// in no album count only as such.
//
// A damaged catalogue never stops the count: an image without versions is
// logged (once per image and run of the program) and counted as not backed
// up. Only the sizes of the two catalogue files are read from the disk.
// Holds the data lock while counting; user-interface thread.
#pragma once

#include <cstdint>

class DatabaseSummary {
public:
    enum BackupStatus : int32_t {
        PLAIN_BACKUP = 0,
        VERSIONED_BACKUP = 1,
        NOT_BACKED_UP = 2,
    };

    uint64_t albums = 0;
    uint64_t images = 0; // in albums
    uint64_t files = 0;  // of the images in albums
    uint64_t medias = 0;
    uint64_t plainBackup = 0;
    uint64_t versionedBackup = 0;
    uint64_t notBackedUp = 0;
    uint64_t imagesInNoAlbum = 0;
    uint64_t databaseSize = 0;   // the catalogue with its write-ahead log
    uint64_t thumbnailsSize = 0; // the thumbnail cache with its log

    // Fills every counter.
    void computeCounts();

    // The image's backup status and the number of file records of all its
    // versions.
    static BackupStatus getBackupStatus(int32_t imageID, uint64_t& numFiles);
};

// The number of images in albums that are not backed up; never throws (0,
// logged, when the catalogue cannot be counted at all).
uint64_t getDatabaseSummaryCounts();
