#pragma once

#include "Images/FileFormatSpec.h"
#include "Images/ImageEditCmd.h"

#include <filesystem>

namespace Images {

// Changes the file format (and JPEG quality) of an image. No pixel changes:
// the format takes effect when the caller encodes the result.
// Record: type 6, 8 bytes: file format, JPEG quality.
class CmdImageFormat : public ImageEditCmd {
public:
    CmdImageFormat() { _fileFormat.jpegQuality = -1; }

    // The format must be writeable and the quality 1 to 100.
    void setFileFormat(const FileFormatSpec& spec);
    const FileFormatSpec& getFileFormat() const { return _fileFormat; }
    // The path with the extension of the command's format (unchanged when
    // its extension already names it).
    std::filesystem::path getTargetPath(const std::filesystem::path& path) const;

    int64_t estimateWork(int32_t width, int32_t height) override;
    bool apply(const CNBitmap& source, std::unique_ptr<CNBitmap>& result,
               ProgressObserver* progress) override;
    tstring getName() const override;
    std::unique_ptr<ImageEditCmd> clone() const override;
    int32_t getType() const override { return TYPE_IMAGE_FORMAT; }
    void serialize(EditRecord& record) const override;
    bool deserialize(const EditRecord& record) override;

private:
    FileFormatSpec _fileFormat;
};

} // namespace Images
