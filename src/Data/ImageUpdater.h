// Writes edited images to disk and records them in the catalogue.
//
// The new bytes never overwrite a file: they are swapped in through a
// temporary file (Data::ImageFileSwap). When the old active file is the only
// source of the image's current revision it is kept under its "-saved"
// name as that revision's file. The edit commands become new revisions, the
// last one holding the new file.
//
// An update is one unit: the catalogue's changes run in one transaction,
// and the disk is swapped back when they fail, so the catalogue never names
// a file that is gone and the old active file is deleted only after the new
// revision was committed. A file of the catalogue is never replaced by a
// write: the new bytes then go to the first free "<name>-<n>" instead.
//
// User-interface thread, with the data layer's background tasks suspended
// and idle (asserted).
#pragma once

#include "Images/FileFormatSpec.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <vector>

namespace Images {
class ImageEditCmd;
class ProgressObserver;
} // namespace Images

namespace Utils {
class Buffer;
}

namespace Data {

class FileContents;
class Image;

class ImageUpdater {
public:
    enum RotateJpegResult : int32_t {
        ROTATE_JPEG_SUCCESS = 0,
        ROTATE_JPEG_CANCELLED = 1,
        ROTATE_JPEG_NOT_POSSIBLE = 2,
    };
    enum UpdateResult : int32_t {
        UPDATE_IMAGE_SUCCESS = 0,
        UPDATE_IMAGE_IGNORE = 1,
        UPDATE_IMAGE_ABORT = 2,
    };

    using EditCommands = std::vector<const Images::ImageEditCmd*>;

    // Whether a file of the catalogue other than the active file lies at
    // `target`: a save to that path keeps it and writes under a free name
    // beside it ("photo-1.jpg"), so it replaces nothing there.
    static bool keepsCataloguedFileAt(const std::filesystem::path& target, int32_t activeFileID);

    // The output format of an edit (the first command's when it changes the
    // format, else the name's; unknown names become JPEG) and the matching
    // file name.
    static void chooseFileFormat(const EditCommands& commands, FileFormatSpec& format,
                                 std::filesystem::path& fileName);
    // Orientation 1 in the image's EXIF data when the commands turn the
    // pixels.
    static void resetOrientationIfRotated(Image& image, const EditCommands& commands);
    // The source JPEG file turned or flipped without re-encoding, when the
    // commands do nothing else.
    // `sourceBytes`, when given, are the source file's bytes: it is not
    // read.
    static RotateJpegResult tryLosslessJpegRotation(const std::filesystem::path& sourcePath,
                                                    const EditCommands& commands, FileContents& contents,
                                                    Images::ProgressObserver* observer,
                                                    const Utils::Buffer* sourceBytes = nullptr);

    // Puts the bytes at the target as the image's file (imageID INVALID_ID
    // for none) and records the moves in the catalogue; the path written,
    // which is a free "<name>-<n>" when another catalogued file lies at the
    // target. SystemException on failure, the disk and the catalogue then
    // as they were.
    static std::filesystem::path updateImageFile(int32_t imageID, const std::filesystem::path& targetPath,
                                                 const Utils::Buffer& bytes, bool preserve);
    // Tells the image's observers that it has a new file, with its
    // thumbnail.
    static void announceNewFile(int32_t imageID);
    // Writes the edited image as new revisions of the same image; the
    // record comes back as stored. retryByDefault makes Retry the default
    // answer of the write-error question (image mode: Enter never drops
    // the user's edits).
    static UpdateResult updateImageWithErrorHandling(Image& image, const std::filesystem::path& targetPath,
                                                     FileContents& contents, const EditCommands& commands,
                                                     bool allowAbort, bool allowIgnore,
                                                     bool retryByDefault = false);
    // The origin record of an image made from revision `sourceRevisionID`
    // of another one with the commands applied (empty without a source).
    static void makeOrigin(Utils::Buffer& origin, int32_t sourceImageID, int32_t sourceRevisionID,
                           const EditCommands& commands);
    // Catalogues the file already written at `path` as a new image made
    // from another one (source id and revision name its origin, with the
    // commands applied; a catalogued source passes on its details). With
    // createThumbnail its thumbnail is the one the contents carry, or is
    // made from their bytes. `catalogued` is called as soon as the image is
    // in the catalogue: from then on the file must stay. Fails as
    // addImageFromFile does, adding nothing.
    static void catalogueNewImage(const std::filesystem::path& path, FileContents& contents,
                                  const Image& sourceImage, int32_t sourceImageID, int32_t sourceRevisionID,
                                  const EditCommands& commands, bool createThumbnail, Image& newImage,
                                  const std::function<void()>& catalogued = {});
    // Writes a new image made from another one (source id and revision name
    // its origin; a catalogued source passes on its details).
    static UpdateResult createImageWithErrorHandling(const std::filesystem::path& targetPath,
                                                     FileContents& contents, const Image& sourceImage,
                                                     int32_t sourceImageID, int32_t sourceRevisionID,
                                                     const EditCommands& commands, bool createThumbnail,
                                                     Image& newImage, bool allowAbort, bool allowIgnore,
                                                     bool retryByDefault = false);

    // The write failed: Retry (true), or the user's Ignore or Abort.
    static bool askRetry(const std::filesystem::path& targetPath, bool allowAbort, bool allowIgnore,
                         UpdateResult& result, bool retryByDefault = false);
};

} // namespace Data
