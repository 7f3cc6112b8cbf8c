/*
 * Shared groundwork for the edit commands: it runs a pixel operation into a fresh bitmap, and it
 * writes and recognises the head of a command's stored record. startRecord leaves a zeroed
 * parameter block for put32 to fill and get32 to read back. isMyRecord checks the same creator,
 * type, version and length that startRecord sets.
 */
#include "Images/ImageEditCmd.h"

#include "Images/CNBitmap.h"
#include "Utils/Exceptions.h"

namespace Images {

int64_t ImageEditCmd::estimateWork(int32_t width, int32_t height)
{
    // Widened before multiplying, so 50000 x 50000 gives 2,500,000,000 instead of overflowing 32
    // bits.
    return int64_t(width) * int64_t(height);
}

QSize ImageEditCmd::getResultSize(int32_t width, int32_t height) const
{
    return QSize(width, height);
}

QSize ImageEditCmd::sourceSize(const CNBitmap& source)
{
    const QSize srcDim = source.getSize();
    SL_ASSERT(srcDim.width() > 0 && srcDim.height() > 0);
    return srcDim;
}

bool ImageEditCmd::applyOperation(const CNBitmap& source, std::unique_ptr<CNBitmap>& result,
                                  ProgressObserver* progress, const Operation& operation)
{
    // The size is discarded; the call is there for its assertion that the source is not empty.
    sourceSize(source);
    result = std::make_unique<CNBitmap>();
    try {
        if (operation(source, *result, progress))
            return true;
    } catch (const Utils::Exceptions::AppErrorException&) {
    }
    // Reached when the operation returned false and when it threw AppErrorException, so neither
    // leaves a half-made bitmap behind.
    result.reset();
    return false;
}

void ImageEditCmd::startRecord(EditRecord& record, int32_t version, size_t length) const
{
    record.modCreator = EditRecord::CREATOR_THIS_PROGRAM;
    record.modType = getType();
    record.modVersion = version;
    record.modParams.release();
    if (length > 0) {
        record.modParams.resize(length);
        std::fill(record.modParams.data(), record.modParams.data() + length, uint8_t(0));
    }
}

bool ImageEditCmd::isMyRecord(const EditRecord& record, int32_t version, size_t length) const
{
    return record.modCreator == EditRecord::CREATOR_THIS_PROGRAM && record.modType == getType() &&
           record.modVersion == version && record.modParams.length() == length;
}

namespace EditParams {

void put32(Utils::Buffer& params, size_t offset, int32_t value)
{
    SL_ASSERT(offset + 4 <= params.length());
    for (int i = 0; i < 4; ++i)
        params.data()[offset + i] = uint8_t(uint32_t(value) >> (8 * i));
}

int32_t get32(const Utils::Buffer& params, size_t offset)
{
    SL_ASSERT(offset + 4 <= params.length());
    const uint8_t* p = params.data() + offset;
    return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
}

} // namespace EditParams
} // namespace Images
