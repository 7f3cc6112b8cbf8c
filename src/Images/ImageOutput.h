// Converting a decoded bitmap for output (web albums, e-mail, export): the
// short list of edit commands that output options ask for, and their
// application followed by the encoding.
#pragma once

#include "Images/ImageOutputOptions.h"
#include "Platform/Codecs/JpegMetadata.h"

#include <filesystem>
#include <memory>
#include <vector>

class CNBitmap;
namespace Images {
class ImageEditCmd;
}
namespace Utils {
class Buffer;
namespace UI {
class ProgressThread;
}
} // namespace Utils

namespace ImageUtils {

using EditCommands = std::vector<std::unique_ptr<Images::ImageEditCmd>>;

// Fills an empty list with at most two commands, the format command first:
// a format command when the options name a format, the source's extension
// is unknown or the output format differs from it; a resize (in pixels)
// when the output size differs. `spec` gets the format and quality to
// encode with.
void makeOutputCommands(FileFormatSpec& spec, const ImageOutputOptions& options, EditCommands& editCommands,
                        int sourceWidth, int sourceHeight, const std::filesystem::path& sourcePath);

// Applies those commands to the held bitmap (each result replaces it) and
// encodes the last into `outBuffer`, carrying what the source carries
// beside its picture when given (CNBitmap::encode). A failed command throws
// AppErrorException "Execute command '%s' failed" (the holder keeps the last
// good bitmap); a cancelled progress window throws ActivityException.
bool applyEditCommands(std::unique_ptr<CNBitmap>& bitmap, const std::filesystem::path& sourcePath,
                       const ImageOutputOptions& options, Utils::Buffer& outBuffer, EditCommands& editCommands,
                       Utils::UI::ProgressThread* progressThread, const Codecs::JpegMetadata::Blocks& carried = {});

} // namespace ImageUtils
