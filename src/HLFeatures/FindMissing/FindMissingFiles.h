// Finds image files that were renamed or moved outside the program and
// records them again as files of the images they belong to. It creates no
// album or section.
//
// Only a file of the size of some catalogued version can be one: any other
// file is "Unrecognized" without a byte of it read, and only the files of
// such a size are read ahead (bytes and signature, never a thumbnail).
//
// The new links are committed a batch at a time. Memory takes a batch only
// at its commit, so a file that could be identified against an image the
// batch links waits for that commit; a cancel, Abort or error commits what
// was linked, and a failed commit leaves the catalogue, file and memory,
// as it was before the batch (the next search links those files again).
//
// Only a photo whose file is missing gets a file: a copy of a photo whose
// file is where the catalogue says is left alone (recorded, it would be a
// duplicate for the clean-up to delete). A completed search ends by saying
// how many files it linked again and how many images still miss their file:
// those with no file to show, as the album's missing mark tells, once the
// active file that is gone is forgotten. The count takes what the walk saw
// for there; only an active file the walk did not meet is looked for on
// the disk.
#pragma once

#include "Data/DataManager.h"
#include "Data/Transaction.h"
#include "HLFeatures/Import/BaseImport.h"

#include <memory>
#include <unordered_set>

class CFindMissingFiles : public Import::CBaseImport {
public:
    CFindMissingFiles();
    ~CFindMissingFiles() override;

protected:
    uint32_t getProgressTitleId() override;
    uint32_t getNothingFoundMessageId() override;
    bool getNewAlbumName(tstring& name) override;
    bool importsFolders() override;
    bool importFile(const FileData& file, const std::shared_ptr<Import::VirtualSection>& section,
                    Data::SectionCategory categ, int32_t position, int32_t& itemID,
                    Images::ProgressObserver& progress) override;
    bool importWIAFile(const WIA::Item& item, const std::shared_ptr<Import::VirtualSection>& section,
                       Data::SectionCategory categ, int32_t position, int32_t& itemID,
                       Images::ProgressObserver& progress, std::function<bool()>* later) override;
    bool readsAhead(const FileData& file) override;
    bool readAheadMakesThumbnails() override { return false; }
    void commitHeldChanges() override;
    // How many files were linked again, and how many images still miss
    // their file; nothing when the count was cancelled.
    bool completedLines(Import::ImportEndMessage::Lines& lines) override;
    // The images with no file to show: the active file is none, or lies on
    // a connected medium and is not there, and no other file gives the
    // current version (or a version it is rebuilt from). -1: cancelled.
    int32_t countStillMissing();

private:
    // At most this many links wait in one transaction.
    static constexpr size_t MAX_HELD_LINKS = 256;
    // Whether identifying the file may read what the open batch changed:
    // the file is catalogued where it lies, or some image of the batch has
    // a version of the file's size and signature.
    bool mayMeetHeldLinks(const FileData& file, Data::FileContents& contents);
    // Whether a file identified as a copy of a catalogued version is one
    // that went missing: the image's active file is gone (or was found by
    // this search), or no copy of that version is where it was recorded.
    bool isMissingHere(const Data::DataManager::IdentifiedFile& identified);
    std::unique_ptr<Data::Transaction> heldLinks;
    std::unordered_set<int32_t> heldImages;
    // The images this run linked a file to.
    std::unordered_set<int32_t> relinkedImages;
    // The files this run linked to their images.
    int32_t linkedFiles = 0;
    // The catalogued files the walk found where they are recorded (after
    // the run's change, when it changed what is recorded there), and the
    // images whose active file the run linked.
    std::unordered_set<int32_t> filesSeen;
    std::unordered_set<int32_t> imagesGivenActiveFile;

    // What the walk's listing tells of a file: catalogued unchanged where it
    // lies, of no catalogued size (so no moved file), or to be read.
    enum Glance { KNOWN, NOT_CATALOGUED, TO_READ };
    static Glance glance(const FileData& file);
};
