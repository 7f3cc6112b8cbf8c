// Copies the images of the chosen albums into a folder, optionally resized
// and converted, and catalogues every copy as an image of its own whose
// origin names the exported image, its version and the changes applied.
//
// Each copy is written to one of the program's temporary files in its
// folder and only then takes its name, the first free one: nothing is ever
// replaced, and no empty or partial file appears under a final name, not
// even after a crash. Files are not synced one by one; the run syncs the
// destination's file system once before it says it completed (a disk that
// could not store the copies is reported instead, and the copies stay). A
// photo that cannot be read, converted or written is reported (Abort or
// Ignore) and skipped, a full disk as such; a cancel keeps the copies made
// so far. The run ends with the number of files written and the number
// skipped, and says it completed only when none was skipped.
//
// An unmodified copy is the current version's file byte for byte. A copy
// taken from a disc is read once and checked against its version's size
// and signature (the image gopher passes a damaged one over for the next
// disc that holds one); the bytes checked are the bytes written. A photo
// with no intact copy left is not exported, and the end of the run names
// it, as it names the damaged copies that another one made good.
//
// Modified copies to a folder are converted on all cores by the program's
// conversion pool; each waits in its temporary file until the copies
// before it were named, so names and catalogue entries follow the order of
// the images as if they were made one by one.
//
// To discs the export is a client of the burn controller: each disc is
// filled with whole images, one at a time (only the pending copy is held in
// memory; the burner stages it at once), under the folders of their albums.
// The copies reach the catalogue only once their disc was burned, as new
// images on the disc's medium with the burned files' times and thumbnails
// made from the copies' bytes. Only a run in which every disc was burned
// says it completed.
// User-interface thread; a run holds its own progress session.
#pragma once

#include "BurnCD/BurnClient.h"
#include "Data/DelayedDBChanges.h"
#include "Data/FailedCopies.h"
#include "Data/FileContents.h"
#include "Data/ImageGopher.h"
#include "HLFeatures/Export/ExportOptions.h"
#include "Images/ImageOutput.h"
#include "Utils/Buffer.h"
#include "Utils/RunFolder.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace BurnCD {
class BurnedFile;
}
namespace Utils {
class DiskValidator;
}
namespace Utils::UI {
class ProgressThread;
}
namespace Import {
class StreamCopier;
class TemporaryCopy;
}
// The export's read-ahead of the sources' cached thumbnails (CExport.cpp).
class ExportSourceThumbnails;

class CExport : public BurnCD::BurnClient {
public:
    CExport();
    ~CExport() override;
    CExport(const CExport&) = delete;
    CExport& operator=(const CExport&) = delete;

    void setOptions(const ExportOptions& options) { this->options = options; }
    const ExportOptions& getOptions() const { return options; }

    // Over the images of the chosen albums; with none, says so. True when
    // every image was handled (exported or skipped as the user said).
    bool run();

    // The bytes of the copy of the file at `sourcePath`, and the commands
    // applied to make them (none for an unmodified copy). False after a
    // failure the user chose to skip.
    bool generateExportedImage(const std::filesystem::path& sourcePath, Data::FileContents& contents,
                               ImageUtils::EditCommands& editCommands);

    // The bytes the copies of the chosen albums will take, from the
    // catalogue alone (the burn page's number of discs).
    int64_t estimateSize() const;

    // The images exported by the last run, as the new images' ids.
    const std::vector<int32_t>& getExportedImages() const { return exportedImages; }
    int getDiscsBurned() const { return discsBurned; }

    // BurnCD::BurnClient
    Utils::UI::ProgressThread* getProgress() override { return prog; }
    bool addFilesToDisc(BurnCD::CDBurner& burner) override;
    void diskBurned(BurnCD::CDBurner& burner, int32_t& mediaID) override;

private:
    struct ExportedFile {
        int32_t imageID = 0;
        Utils::Buffer imageOrigin;
        Data::FileContents contents;
        // Relative to the disc's root, "/" separators.
        std::filesystem::path targetPath;
        // An unmodified copy described without its bytes: the file the
        // burner reads (the source, or `copy` for a copy read back), the
        // source image whose details it carries.
        std::filesystem::path sourcePath;
        std::unique_ptr<Import::TemporaryCopy> copy;
        Data::Image image;
    };

    // To discs: true when every disc was burned.
    bool exportToDiscs();
    // Fills the pending copy from the next image; false skips that image.
    bool prepareNextImage(ExportedFile& pending);
    // An unmodified copy of the file at `path` (`written` when it was read
    // back) given to the burner by its path, with the catalogue's records
    // of its version; false when they lack something and the bytes must be
    // read.
    bool describeUnmodified(ExportedFile& pending, const Data::Image& image, const std::filesystem::path& path,
                            std::unique_ptr<Import::TemporaryCopy>& written);
    // The folder beside the staging area that holds the copies read back
    // for the disc being filled; made when first needed.
    const std::filesystem::path& discCopiesFolder();
    // Unmodified copies to a folder.
    void exportToFolder();
    struct PendingCopy;
    // The next image fetched, named, and its copying handed to the copier.
    std::unique_ptr<PendingCopy> startCopy(ExportSourceThumbnails& thumbnails, Import::StreamCopier& copier);
    // Waits for the copy's bytes, names and catalogues it.
    void finishCopy(PendingCopy& pending);
    // Modified copies to a folder: converted by the conversion pool's
    // workers, named and catalogued here in the order of the images.
    void exportConvertedToFolder();
    // Catalogues the copy at `written` as a new image made from `image` by
    // those commands; the copy is removed when it could not be catalogued.
    void catalogueCopy(const std::filesystem::path& written, Data::FileContents& contents,
                       const Data::Image& image, const ImageUtils::EditCommands& commands);
    // The copy's name: the image's, with the extension of the output format
    // when modified.
    tstring targetFileName(const Data::Image& image, const std::filesystem::path& sourcePath);
    // Fetches the next image through the gopher and notes the copies it
    // passed over; with `wasChecked`, `checked` holds the bytes of the copy
    // it read back (else the path is to be read). Given `written`, a copy
    // read back is written as it is read into a temporary file made in
    // `folder`, which then comes back in `written`, whole and checked: no
    // more than a piece of it is held in memory. A copy that could not be
    // written there is reported and the image skipped.
    Data::ImageGopher::FetchStatus fetchNext(Data::Image& image, std::filesystem::path& path,
                                             Utils::Buffer& checked, bool& wasChecked,
                                             const std::filesystem::path& folder = {},
                                             std::unique_ptr<Import::TemporaryCopy>* written = nullptr);
    // Takes a copy written whole as it was read back as the pending copy.
    std::unique_ptr<PendingCopy> placeChecked(std::unique_ptr<PendingCopy> pending,
                                              std::unique_ptr<Import::TemporaryCopy> written,
                                              ExportSourceThumbnails& thumbnails);
    // Hands the bytes of a copy read back to the copier, to be written into
    // the pending copy's file.
    std::unique_ptr<PendingCopy> writeChecked(std::unique_ptr<PendingCopy> pending, Utils::Buffer& checked,
                                              ExportSourceThumbnails& thumbnails, Import::StreamCopier& copier);
    // Makes the pending copy's temporary file beside its target and starts
    // its copying there; false (the failure asked about) when it could not.
    bool startTemporaryCopy(PendingCopy& pending, const std::function<void(Import::TemporaryCopy&)>& start);

    ExportOptions options;
    std::vector<int32_t> imageIDs;
    std::vector<int32_t> exportedImages;
    Data::ImageGopher gopher;
    // The copies the gopher passed over during the run.
    Data::FailedCopies::RunCopies failedCopies;
    std::unique_ptr<Utils::DiskValidator> validator;
    Utils::UI::ProgressThread* prog = nullptr;

    // To discs.
    size_t numImagesExported = 0;
    std::unique_ptr<ExportedFile> pendingFile;
    // The copies read back that the disc being filled is burned from: kept
    // until it is burned, the run ends or the next disc is filled.
    Utils::RunFolder discCopies;
    std::vector<std::unique_ptr<Import::TemporaryCopy>> discCopyFiles;
    Data::DelayedDBChanges delayedDBChanges;
    std::map<int32_t, BurnCD::BurnedFile*> delayed2BurnedFilesMap;
    std::map<int32_t, int32_t> delayedImages;
    int discsBurned = 0;
};
