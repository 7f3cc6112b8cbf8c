// What the restore wizard tells the image restorer about the images it
// restores: where each goes and that the restored file becomes the image's
// active file. The restorer does not own its helper. The helper's run syncs
// the destination's file system once at its end, so the restorer does not
// sync the files it writes for it one by one.
#pragma once

#include <cstdint>
#include <filesystem>

namespace Data {

class ImageRestorerHelper {
public:
    // Whether a restored file becomes the image's active file even when the
    // image has one.
    virtual bool shouldSetActiveFile() = 0;
    // The full path to restore the image to; empty leaves the choice to the
    // restorer.
    virtual void getTargetPath(int32_t imageID, std::filesystem::path& path) = 0;
    // Told after a successful restore.
    virtual void onImageRestored(int32_t imageID, int32_t newFileID) = 0;

protected:
    ~ImageRestorerHelper() = default;
};

} // namespace Data
