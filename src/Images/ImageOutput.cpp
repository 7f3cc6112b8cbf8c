/*
 * Turns output options into edit commands, runs them on a bitmap and encodes the outcome.
 * applyEditCommands takes the source size from the bitmap itself, has makeOutputCommands fill the
 * list and settle the format, then feeds each command's result to the next one. The source path
 * lends only its extension to the choice of format. The list must come in empty and still holds
 * the commands afterwards, so it has to be cleared before a second call.
 */
#include "Images/ImageOutput.h"

#include "Images/CNBitmap.h"
#include "Images/ImageCmds/CmdImageFormat.h"
#include "Images/ImageCmds/CmdResize.h"
#include "Images/ImageUtils.h"
#include "Utils/Buffer.h"
#include "Utils/Exceptions.h"
#include "Utils/ProgressThread.h"
#include "Utils/ProgressUpdater.h"

namespace ImageUtils {

void makeOutputCommands(FileFormatSpec& spec, const ImageOutputOptions& options, EditCommands& editCommands,
                        int sourceWidth, int sourceHeight, const std::filesystem::path& sourcePath)
{
    SL_ASSERT(editCommands.empty());
    // Copies the quality along with the format; the sizing call below then replaces the format
    // alone by the writeable one that will be encoded.
    spec = options.formatSpec;
    QSize size;
    int64_t estimate = 0;
    getOutputSizeAndFormat(sourceWidth, sourceHeight, sourcePath, options, size, spec.fileFormat, estimate);
    ImageFileFormat sourceFormat = FMT_UNCHANGED;
    bool known = getFileFormat(sourcePath, sourceFormat);
    // With FMT_UNCHANGED, "photo.nef" comes out as JPEG, so the formats differ and a command is
    // needed; "photo.png" stays PNG and needs none.
    if (options.formatSpec.fileFormat != FMT_UNCHANGED || !known || sourceFormat != spec.fileFormat) {
        auto format = std::make_unique<Images::CmdImageFormat>();
        format->setFileFormat(spec);
        editCommands.push_back(std::move(format));
    }
    if (size.width() != sourceWidth || size.height() != sourceHeight) {
        auto resize = std::make_unique<Images::CmdResize>();
        resize->preserveAspectRatio = false; // the size is fitted already
        resize->setSize(Images::CmdResize::PIXELS, size.width(), size.height());
        editCommands.push_back(std::move(resize));
    }
}

bool applyEditCommands(std::unique_ptr<CNBitmap>& bitmap, const std::filesystem::path& sourcePath,
                       const ImageOutputOptions& options, Utils::Buffer& outBuffer, EditCommands& editCommands,
                       Utils::UI::ProgressThread* progressThread, const Codecs::JpegMetadata::Blocks& carried)
{
    SL_ASSERT(bitmap && bitmap->isValid());
    // A sub-range of length 0: the commands and the encoder may notice a
    // cancel without moving the bar.
    std::unique_ptr<Utils::UI::ProgressUpdater> updater;
    if (progressThread)
        updater = std::make_unique<Utils::UI::ProgressUpdater>(progressThread, 0);
    QSize size = bitmap->getSize();
    FileFormatSpec spec;
    makeOutputCommands(spec, options, editCommands, size.width(), size.height(), sourcePath);
    for (auto& command : editCommands) {
        std::unique_ptr<CNBitmap> result;
        bool ok = command->apply(*bitmap, result, updater.get());
        // Tested before the result is judged, so that a command which gives up because of a cancel
        // is reported as cancelled and not as failed.
        if (progressThread && progressThread->isCancelled())
            throw Utils::Exceptions::ActivityException(L"", Utils::Exceptions::REASON_USER_CANCELLED);
        if (!ok || !result)
            throw Utils::Exceptions::AppErrorException(
                Utils::formatted(L"Execute command '%s' failed", command->getName()));
        bitmap = std::move(result);
    }
    SL_ASSERT(bitmap->isValid());
    bitmap->encode(spec, outBuffer, updater.get(), carried);
    return true;
}

} // namespace ImageUtils
