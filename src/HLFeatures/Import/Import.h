// The import itself: catalogue folders in place, copy them into the
// destination first, or copy from a camera.
//
// A photo whose bytes the catalogue holds in a copy that an earlier run put
// into the destination (the base folder, or its subfolder of the day) is
// not copied again: its image is placed as a copy's would be, its active
// file stays, and the run's end counts what it copied and what it found
// there. A source folder's destination subfolder is made with its first
// copy, or is the one that holds its earlier copies.
//
// A copy is written to a hidden temporary file in its destination folder
// and takes its final name only when complete, never replacing a file
// there (TemporaryCopy); a crash leaves at most the hidden file, which no
// import picks up and the next start or import removes (UnfinishedCopies). Non-image files are streamed,
// image files read once into memory (and their copies written on the
// read-ahead workers) and catalogued from there. Each copy's writing to the
// disk starts when it is published, and the run syncs the destination's file
// system once before it reports completion (a cancelled run starts no
// such sync and returns at once: what it wrote is already on its way to
// the disk; a disk that could not store the copies is reported, and they
// stay in the albums); a source file is deleted (with
// deleteSourceFilesAfterCopying) only after its copy is catalogued and on
// disk.
#pragma once

#include "Data/DataManager.h"
#include "HLFeatures/Import/BaseImport.h"

#include <functional>
#include <memory>
#include <set>

namespace Data {
class FileContents;
}

namespace Import {

class TemporaryCopy;

class CImport : public CBaseImport {
protected:
    uint32_t getProgressTitleId() override;
    uint32_t getNothingFoundMessageId() override;
    bool getNewAlbumName(tstring& name) override;
    bool importsFolders() override;
    bool reportsUnreadFiles() const override { return true; }
    bool importFile(const FileData& file, const std::shared_ptr<VirtualSection>& section,
                    Data::SectionCategory categ, int32_t position, int32_t& itemID,
                    Images::ProgressObserver& progress) override;
    bool importWIAFile(const WIA::Item& item, const std::shared_ptr<VirtualSection>& section,
                       Data::SectionCategory categ, int32_t position, int32_t& itemID,
                       Images::ProgressObserver& progress, std::function<bool()>* later) override;
    void flushWrites(bool completed) override;

    bool importFileByLinking(const FileData& file, const std::shared_ptr<VirtualSection>& section,
                             Data::SectionCategory categ, int32_t position, int32_t& itemID,
                             Images::ProgressObserver& progress);
    bool importFileByCopying(const FileData& file, const std::shared_ptr<VirtualSection>& section,
                             Data::SectionCategory categ, int32_t position, int32_t& itemID,
                             Images::ProgressObserver& progress);
    // Puts a file's bytes into the copy as they come (a file that is not
    // catalogued is never held whole in memory).
    using CopyStreamer = std::function<void(TemporaryCopy& copy)>;

    // The common second half of both copying operations: write the bytes
    // (in `contents`, or through `streamer` when it is given) under `name`
    // in the destination folder, then catalogue the copy and place it.
    // `copiedPath` receives the copy's path. A copy of `contents` already
    // written (`prepared`) is finished and put there instead; when that
    // fails, the bytes are written again.
    bool writeAndImportFile(Data::FileContents& contents, const CopyStreamer& streamer,
                            const tstring& name, const struct timespec& modifiedTime,
                            const std::shared_ptr<VirtualSection>& section,
                            Data::SectionCategory categ, int32_t position, int32_t& itemID,
                            std::filesystem::path& copiedPath,
                            std::unique_ptr<TemporaryCopy> prepared = nullptr);

    // The image's bytes are catalogued with a copy in the destination tree
    // that an earlier run made (present, unchanged, and not the source
    // itself, at `source` when it is a file): that image and copy. With
    // deleteSourceFilesAfterCopying the copy's bytes must be those in
    // `contents` too, and are flushed to the disk, as the source goes.
    bool findHeldCopy(Data::FileContents& contents, const std::filesystem::path& source, int32_t& imageID,
                      std::filesystem::path& heldCopy);
    // With a held copy (findHeldCopy), nothing is copied: the image is
    // placed as a copy's would be, and counted; true. False: no such copy.
    bool placeHeldCopy(Data::FileContents& contents, const std::filesystem::path& source,
                       const std::shared_ptr<VirtualSection>& section, Data::SectionCategory categ,
                       int32_t position, int32_t& itemID);
    // After the file was placed: with `copiedAnew` (its new copy is
    // catalogued), the damaged copies findHeldCopy passed over are
    // forgotten by the catalogue.
    void forgetDamagedHeldCopies(bool copiedAnew);

private:
    // The second half of a camera image prepared on a worker under `key`:
    // written into `folder`, catalogued and placed.
    bool finishWIAFile(const WIA::Item& item, const std::filesystem::path& key,
                       const std::filesystem::path& folder, const std::shared_ptr<VirtualSection>& section,
                       Data::SectionCategory categ, int32_t position);
    bool placeCopy(const std::filesystem::path& path, const std::shared_ptr<VirtualSection>& section,
                   Data::SectionCategory categ, int32_t position, int32_t& itemID);

    std::set<std::filesystem::path> writtenFolders;
    // Of the last findHeldCopy: catalogued copies in the destination whose
    // bytes were found to differ from the source's (damaged where they lie,
    // their size and time kept). Once the photo's new copy is catalogued
    // they are no file of the photo any more (the files stay on disk).
    std::vector<Data::DataManager::DeletedFile> damagedHeldCopies;
    uint64_t preparedItems = 0; // names the camera images handed to the workers
};

} // namespace Import
