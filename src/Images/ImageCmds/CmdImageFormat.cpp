/*
 * Carries a target file format and JPEG quality along with an image: apply only copies the bitmap,
 * while getTargetPath and getFileFormat tell the caller how and where to write it. A call of
 * setFileFormat or a successful deserialize has to come first, because a new command holds quality
 * -1, which neither of them accepts.
 */
#include "Images/ImageCmds/CmdImageFormat.h"

#include "Images/CNBitmap.h"
#include "Images/ImageUtils.h"
#include "Utils/FileUtils.h"
#include "Utils/Exceptions.h"
#include "Utils/ProgressObserver.h"
#include "Utils/StringTable.h"

namespace Images {

void CmdImageFormat::setFileFormat(const FileFormatSpec& spec)
{
    SL_ASSERT(isFileFormatWriteable(spec.fileFormat));
    SL_ASSERT(spec.jpegQuality >= 1 && spec.jpegQuality <= 100);
    _fileFormat = spec;
}

std::filesystem::path CmdImageFormat::getTargetPath(const std::filesystem::path& path) const
{
    ImageFileFormat current = FMT_UNCHANGED;
    if (ImageUtils::getFileFormat(path, current) && current == _fileFormat.fileFormat)
        return path;
    std::filesystem::path target = path;
    // Only the last extension is swapped, and one is added when there is none: holiday.old.bmp
    // keeps holiday.old.
    target.replace_extension(Utils::pathFromText(ImageUtils::getFileFormatExtension(_fileFormat.fileFormat)));
    return target;
}

int64_t CmdImageFormat::estimateWork(int32_t, int32_t)
{
    // The same token amount for any size, as no pixel is recomputed.
    return 1;
}

bool CmdImageFormat::apply(const CNBitmap& source, std::unique_ptr<CNBitmap>& result,
                           ProgressObserver* progress)
{
    sourceSize(source);
    try {
        result = source.clone();
    } catch (const Utils::Exceptions::SLException&) {
        result.reset();
    }
    // Cancelling is checked after the copy and outside the try block, so it reaches the caller as
    // an exception, whereas a failed copy is reported as false.
    if (progress != nullptr && !progress->onProgress(100))
        throw Utils::Exceptions::ActivityException(L"", Utils::Exceptions::REASON_USER_CANCELLED);
    return result != nullptr;
}

tstring CmdImageFormat::getName() const
{
    return Utils::formatted(Utils::StringTable::get(860),
                            ImageUtils::getFileFormatName(_fileFormat.fileFormat));
}

std::unique_ptr<ImageEditCmd> CmdImageFormat::clone() const
{
    return std::make_unique<CmdImageFormat>(*this);
}

void CmdImageFormat::serialize(EditRecord& record) const
{
    startRecord(record, VERSION_1, 8);
    EditParams::put32(record.modParams, 0, _fileFormat.fileFormat);
    EditParams::put32(record.modParams, 4, _fileFormat.jpegQuality);
}

bool CmdImageFormat::deserialize(const EditRecord& record)
{
    if (!isMyRecord(record, VERSION_1, 8))
        return false;
    const int32_t format = EditParams::get32(record.modParams, 0);
    const int32_t quality = EditParams::get32(record.modParams, 4);
    // The number is validated before it is cast to the enum for the writeable test. The quality
    // has to be 1 to 100 even when the format is not JPEG.
    if (!isValidFileFormat(format) || !isFileFormatWriteable(ImageFileFormat(format)) ||
        quality < 1 || quality > 100)
        return false;
    _fileFormat = FileFormatSpec(ImageFileFormat(format), quality);
    return true;
}

} // namespace Images
