#include "Platform/Codecs/JpegTransform.h"

#include "Platform/Codecs/ExifOrientation.h"

#include <turbojpeg.h>

namespace Codecs::JpegTransform {

namespace {

int tjOperation(Operation op)
{
    switch (op) {
    case Operation::Rotate90:
        return TJXOP_ROT90;
    case Operation::Rotate180:
        return TJXOP_ROT180;
    case Operation::Rotate270:
        return TJXOP_ROT270;
    case Operation::FlipHorizontal:
        return TJXOP_HFLIP;
    case Operation::FlipVertical:
        return TJXOP_VFLIP;
    }
    return TJXOP_NONE;
}

} // namespace

Result transform(const uint8_t* data, size_t size, Operation op, ByteBlock& out)
{
    out.clear();
    if (size < 4 || data[0] != 0xFF || data[1] != 0xD8)
        return Result::failure("JPEG transform: not a JPEG file");
    tjhandle handle = tjInitTransform();
    if (!handle)
        return Result::failure("JPEG transform: cannot start");
    tjtransform xform{};
    xform.op = tjOperation(op);
    xform.options = TJXOPT_PERFECT;
    unsigned char* dst = nullptr;
    unsigned long dstSize = 0;
    int rc = tjTransform(handle, data, static_cast<unsigned long>(size), 1, &dst, &dstSize, &xform, 0);
    Result result = Result::success();
    if (rc != 0) {
        result = Result::failure(std::string("JPEG transform: ") + tjGetErrorStr2(handle));
    } else if (!out.append(dst, dstSize)) {
        result = Result::failure("JPEG transform: out of memory");
    } else {
        ExifOrientation::writeToJpeg(out.data(), out.size(), 1);
    }
    if (dst)
        tjFree(dst);
    tjDestroy(handle);
    if (!result.ok())
        out.clear();
    return result;
}

} // namespace Codecs::JpegTransform
