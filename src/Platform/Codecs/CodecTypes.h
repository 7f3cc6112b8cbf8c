// What the codecs take and give back: the file formats they know, the
// outcome of a call, the per-call progress callback and the growing output
// block of an encoder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <span>
#include <string>

namespace Codecs {

enum class Format { Jpeg, Gif, Png, Bmp, Tiff, Wmf, Emf, Pcx, Tga, Ppm, Psd };

enum class Status {
    Ok,
    Cancelled, // the progress callback asked to stop
    Failed,    // bad data or a library error; see the message
    NoMemory,  // memory ran short: the same bytes may well decode later
};

struct Result {
    Status status = Status::Ok;
    std::string message;

    bool ok() const { return status == Status::Ok; }
    static Result success() { return {}; }
    static Result cancelled() { return {Status::Cancelled, "cancelled"}; }
    static Result failure(std::string text) { return {Status::Failed, std::move(text)}; }
    static Result noMemory(std::string text) { return {Status::NoMemory, std::move(text)}; }
};

// Told the percentage done (0 to 100) after each block of rows; answers
// false to stop the call. Every call has its own; none is process-wide.
using ProgressFn = std::function<bool(int percent)>;

struct ImageInfo {
    int width = 0;
    int height = 0;
    int bitsPerPixel = 24;
    int orientation = 1; // EXIF numbering 1 to 8; 1 when the file has none
};

struct DecodeOptions {
    // When both are above 0 a codec that can decode smaller (JPEG's DCT
    // scaling) may give any size that is still at least this large.
    int minWidth = 0;
    int minHeight = 0;
    // A stream the decoder had to mend (cut short, damaged data) fails
    // instead of giving the mended picture (JPEG).
    bool refuseDamaged = false;
    // Above 0: only the picture's first rows, at most this many of the
    // output (JPEG; the rest of the stream is not decoded).
    int maxRows = 0;
    ProgressFn progress;
};

struct EncodeOptions {
    int jpegQuality = 80; // 1 to 100
    ProgressFn progress;
    // What the photo the picture was made from carries beside its picture
    // (JpegMetadata::Blocks), written into the file as the new picture's;
    // empty: none is written. The EXIF block (from its TIFF header on) and
    // the XMP packet are fitted to the picture (JPEG); the colour profile
    // goes wherever the format holds one (JPEG, PNG, TIFF) when it is one
    // for RGB pixels.
    std::span<const uint8_t> exif;
    std::span<const uint8_t> iccProfile;
    std::span<const uint8_t> xmp;
};

// The growing output of an encoder: one block, at least doubled when it
// grows, handed over to the caller without a copy.
class ByteBlock {
public:
    ByteBlock() = default;

    // Makes room for `initial` bytes; false when memory is short.
    bool reserve(size_t initial)
    {
        return grow(initial);
    }

    bool append(const void* bytes, size_t count)
    {
        if (!ensure(_size + count))
            return false;
        std::memcpy(_data.get() + _size, bytes, count);
        _size += count;
        return true;
    }

    // Writes at a position (a seekable writer such as libtiff's).
    bool writeAt(size_t pos, const void* bytes, size_t count)
    {
        if (!ensure(pos + count))
            return false;
        if (pos > _size)
            std::memset(_data.get() + _size, 0, pos - _size);
        std::memcpy(_data.get() + pos, bytes, count);
        if (pos + count > _size)
            _size = pos + count;
        return true;
    }

    bool ensure(size_t needed)
    {
        if (needed <= _capacity)
            return true;
        return grow(needed > _capacity * 2 ? needed : _capacity * 2);
    }

    // Marks the first `size` bytes (within the capacity) as content.
    void setSize(size_t size) { _size = size <= _capacity ? size : _capacity; }

    uint8_t* data() { return _data.get(); }
    const uint8_t* data() const { return _data.get(); }
    size_t size() const { return _size; }
    size_t capacity() const { return _capacity; }
    void clear() { _data.reset(); _size = _capacity = 0; }

    // Gives up the block (allocated with new[]); the caller frees it.
    uint8_t* release()
    {
        _size = _capacity = 0;
        return _data.release();
    }

private:
    bool grow(size_t capacity)
    {
        if (capacity <= _capacity)
            return true;
        uint8_t* p = new (std::nothrow) uint8_t[capacity];
        if (!p)
            return false;
        if (_size)
            std::memcpy(p, _data.get(), _size);
        _data.reset(p);
        _capacity = capacity;
        return true;
    }

    std::unique_ptr<uint8_t[]> _data;
    size_t _size = 0;
    size_t _capacity = 0;
};

// Reports rows done to a progress callback in whole percent steps.
class RowProgress {
public:
    RowProgress(const ProgressFn& fn, int totalRows) : _fn(fn), _total(totalRows > 0 ? totalRows : 1) {}

    // False when the callback asked to stop.
    bool rowsDone(int rows)
    {
        if (!_fn)
            return true;
        int percent = int(int64_t(rows) * 100 / _total);
        if (percent == _last)
            return true;
        _last = percent;
        return _fn(percent);
    }

private:
    const ProgressFn& _fn;
    int _total;
    int _last = -1;
};

} // namespace Codecs
