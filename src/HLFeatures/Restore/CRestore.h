// Brings the images of the chosen albums back onto a hard disk, typically
// from backup discs: each image gets a file of its current version in the
// destination folder, under the folders of its albums, recorded as a further
// file of that version and made the image's active file.
//
// The gopher finds each image's best file, asking for the disc that holds
// it. A version that exists only as edits is rebuilt straight at the target
// by the image restorer, for which the restore is the helper; no second copy
// is made of it. With "images not already on the destination drive", an
// image with an unchanged file of its current version on that drive is
// passed over (that file made active); a file there that was deleted or
// changed by hand does not count.
//
// A copy is written to one of the program's temporary files in its folder
// and only then takes its name, the first free one: nothing is replaced and
// no partial file appears under a final name. The copies are named and
// catalogued in the order of the images, a few behind their writing. Files are not synced one by
// one; the run syncs the destination's file system once before it says it
// completed (a disk that could not store the files is reported instead, and
// the files stay). A cancel keeps what was restored. A file that cannot be
// written is reported (Abort or Ignore), a full disk as such; the run ends
// with the number of files written and skipped, and says it completed only
// when none was skipped.
//
// Only what was backed up comes back: each copy is read once, its bytes
// compared with the catalogue's signature of its version, and those very
// bytes are written or rebuilt from (a copy on a disc can go bad while its
// size and time stay, and a disc saved as a folder can change between two
// reads). A copy that fails is passed over for the next disc that holds
// one; a photo with no intact copy left is not written, its active file
// stays as it was, and the end names it with the discs of its copies. The
// copies that failed for photos another copy served are named too.
// User-interface thread; a run holds its own progress session.
#pragma once

#include "Data/FailedCopies.h"
#include "Data/ImageRestorerHelper.h"
#include "HLFeatures/Restore/RestoreOptions.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>

namespace Data {
class ImageGopher;
}
namespace Import {
class StreamCopier;
class TemporaryCopy;
}
namespace Utils::UI {
class ProgressThread;
}

class CRestore : public Data::ImageRestorerHelper {
public:
    CRestore() = default;
    ~CRestore() = default;
    CRestore(const CRestore&) = delete;
    CRestore& operator=(const CRestore&) = delete;

    // Over the images of the chosen albums; with none, says so. True when
    // every image was handled.
    bool run(const RestoreOptions& options);

    // Restores the gopher's next image; false after a problem the user was
    // told of (or a skip).
    bool restoreNextImage(Data::ImageGopher& gopher);

    // One image's restore on its way: fetched, its copy handed to the
    // copier; then its copy waited for, named and catalogued.
    struct PendingRestore;
    std::unique_ptr<PendingRestore> startRestore(Data::ImageGopher& gopher);
    bool finishRestore(PendingRestore& pending);
    // The counts of the run and the photos whose copies failed, for the
    // end of the run.
    tstring describeOutcome(int images) const;

    // Data::ImageRestorerHelper
    bool shouldSetActiveFile() override { return true; }
    void getTargetPath(int32_t imageID, std::filesystem::path& path) override;
    void onImageRestored(int32_t imageID, int32_t newFileID) override;

private:
    // An unchanged file of the image's current version on the destination's
    // medium, made the active file when it is not; false without one.
    bool isOnDestinationMedium(int32_t imageID);
    // Makes the file the image's active file unless it is.
    static void makeActive(int32_t imageID, int32_t fileID);
    // The copy named and catalogued.
    bool finishCopy(PendingRestore& pending);
    // The pending copy's temporary file in the target's folder, its filling
    // handed to the copier by `fill`; a failure is reported (Abort or
    // Ignore) and leaves none.
    void startCopy(PendingRestore& pending, const std::function<void(Import::TemporaryCopy&)>& fill);

    RestoreOptions options;
    Utils::UI::ProgressThread* prog = nullptr;
    // Copies the files during a run: one thread for all of them.
    std::shared_ptr<Import::StreamCopier> copier;
    int32_t destinationMediaID = 0;
    // The image being fetched, and where its file goes.
    int32_t curImageID = 0;
    std::filesystem::path targetPath;
    int32_t restoredFileID = 0;
    // The run's images whose file was written, and those passed over as
    // already on the destination.
    int filesWritten = 0;
    int alreadyOnDestination = 0;
    // The photos not restored because every copy failed its read-back, and
    // those restored from another copy after one failed.
    Data::FailedCopies::RunCopies failedCopies;
};
