#include "Platform/Codecs/JpegTransform.h"

#include "Platform/Codecs/ExifOrientation.h"
#include "Platform/Codecs/JpegCodec.h"
#include "Platform/Codecs/JpegMetadata.h"

#include <turbojpeg.h>

namespace Codecs::JpegTransform {

namespace {

// An operation as a horizontal mirror (or none) followed by a number of
// clockwise quarter turns.
struct MirrorThenTurn {
    bool mirror;
    int quarters;
};

MirrorThenTurn split(Operation op)
{
    switch (op) {
    case Operation::None: return {false, 0};
    case Operation::FlipHorizontal: return {true, 0};
    case Operation::Rotate180: return {false, 2};
    case Operation::FlipVertical: return {true, 2};
    case Operation::Transpose: return {true, 3};
    case Operation::Rotate90: return {false, 1};
    case Operation::Transverse: return {true, 1};
    case Operation::Rotate270: return {false, 3};
    }
    return {false, 0};
}

Operation join(MirrorThenTurn m)
{
    static const Operation plain[] = {Operation::None, Operation::Rotate90, Operation::Rotate180,
                                      Operation::Rotate270};
    static const Operation mirrored[] = {Operation::FlipHorizontal, Operation::Transverse,
                                         Operation::FlipVertical, Operation::Transpose};
    return (m.mirror ? mirrored : plain)[m.quarters & 3];
}

int tjOperation(Operation op)
{
    switch (op) {
    case Operation::None: return TJXOP_NONE;
    case Operation::FlipHorizontal: return TJXOP_HFLIP;
    case Operation::Rotate180: return TJXOP_ROT180;
    case Operation::FlipVertical: return TJXOP_VFLIP;
    case Operation::Transpose: return TJXOP_TRANSPOSE;
    case Operation::Rotate90: return TJXOP_ROT90;
    case Operation::Transverse: return TJXOP_TRANSVERSE;
    case Operation::Rotate270: return TJXOP_ROT270;
    }
    return TJXOP_NONE;
}

// Called for each region of blocks once they were moved: the first call
// stands for the moment between reading and writing.
int callMidway(short*, tjregion, tjregion, int, int, tjtransform* transform)
{
    auto* midway = static_cast<const std::function<bool()>*>(transform->data);
    if (midway == nullptr)
        return 0;
    transform->data = nullptr;
    return (*midway)() ? 0 : -1;
}

// The file's blocks made to describe its picture as it now lies: upright
// (orientation 1), its own size, no thumbnail or preview of the picture as
// it was stored before.
Result refitted(const uint8_t* data, size_t size, ByteBlock& out)
{
    ImageInfo info;
    Result r = JpegCodec::readInfo(data, size, info);
    if (r.ok())
        r = JpegMetadata::refit(data, size, info.width, info.height, out);
    if (!r.ok())
        return Result{r.status, "JPEG transform: " + r.message};
    return r;
}

} // namespace

Operation compose(Operation first, Operation second)
{
    const MirrorThenTurn a = split(first);
    const MirrorThenTurn b = split(second);
    // A mirror after turns equals the mirror first and the turns reversed.
    return join({a.mirror != b.mirror, (b.mirror ? -a.quarters : a.quarters) + b.quarters + 4});
}

Result transform(const uint8_t* data, size_t size, Operation op, ByteBlock& out,
                 const std::function<bool()>& midway)
{
    out.clear();
    if (size < 4 || data[0] != 0xFF || data[1] != 0xD8)
        return Result::failure("JPEG transform: not a JPEG file");
    const int orientation = ExifOrientation::readFromJpeg(data, size);
    const Operation total = compose(orientation ? Operation(orientation) : Operation::None, op);
    if (total == Operation::None)
        return refitted(data, size, out);
    tjhandle handle = tjInitTransform();
    if (!handle)
        return Result::failure("JPEG transform: cannot start");
    tjtransform xform{};
    xform.op = tjOperation(total);
    xform.options = TJXOPT_PERFECT;
    if (midway) {
        xform.data = const_cast<std::function<bool()>*>(&midway);
        xform.customFilter = callMidway;
    }
    unsigned char* dst = nullptr;
    unsigned long dstSize = 0;
    int rc = tjTransform(handle, data, static_cast<unsigned long>(size), 1, &dst, &dstSize, &xform, 0);
    Result result = Result::success();
    if (rc != 0) {
        result = Result::failure(std::string("JPEG transform: ") + tjGetErrorStr2(handle));
    } else {
        result = refitted(dst, size_t(dstSize), out);
    }
    if (dst)
        tjFree(dst);
    tjDestroy(handle);
    if (!result.ok())
        out.clear();
    return result;
}

} // namespace Codecs::JpegTransform
