// Applies one image edit command to many catalogued images: for each image
// a usable file is fetched, the target is checked with the user, a JPEG is
// rotated losslessly where the command allows it, otherwise the file is
// decoded, edited and encoded; the result replaces the image's file as a new
// revision or becomes a new image in a destination folder. Runs on the
// user-interface thread under a progress window that can be cancelled.
#pragma once

#include "Utils/Utils.h"

#include <filesystem>
#include <memory>
#include <vector>

class CNBitmap;

namespace Images {

class BatchCatalogue;
class ImageEditCmd;

// The batch settings (node "Batch").
struct BatchOptions {
    bool replaceFiles = true;
    tstring destFolder;
    bool useFilenamePrefix = false;
    tstring filenamePrefix;
    bool copyUserData = true;
    bool showFiles = true;

    void load();
    void save() const;
};

class BatchProcessor {
public:
    explicit BatchProcessor(BatchCatalogue& catalogue) : _catalogue(catalogue) {}

    // Runs the batch; the command stays the caller's. Images already
    // written stay written when the batch ends early. Whatever ends the
    // batch, the background tasks and media refreshing are restored and the
    // progress window closed.
    void apply(ImageEditCmd& command, const std::vector<int32_t>& requestedImages);

    // Decodes a file; null after telling the user (Ignore) when it cannot be
    // read. Abort ends the batch with ActivityException.
    static std::unique_ptr<CNBitmap> readBitmap(const std::filesystem::path& path);

private:
    BatchCatalogue& _catalogue;
};

} // namespace Images
