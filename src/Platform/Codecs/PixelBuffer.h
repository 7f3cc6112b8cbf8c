// A plain bitmap in memory: rows top-left first, 3 bytes a pixel (B, G, R)
// or 4 (B, G, R, A), rows packed without padding. The codecs fill it and the
// pixel operations work on it through row pointers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>

#include <sys/mman.h>

namespace Codecs {

// The largest picture we allocate: sizes read from a file are checked
// against these before any memory is taken.
constexpr int MAX_SIDE = 65535;
constexpr int64_t MAX_PIXELS = int64_t(1) << 28; // 268 megapixels

inline bool isSizeAllowed(int64_t width, int64_t height)
{
    return width > 0 && height > 0 && width <= MAX_SIDE && height <= MAX_SIDE &&
           width * height <= MAX_PIXELS;
}

// The memory of a picture. Large pictures get memory aligned to 2 MB and
// backed by transparent huge pages where the system offers them: a
// 24-megapixel picture then costs a few dozen page faults instead of tens
// of thousands, which is most of the time of a fast pixel operation.
namespace PixelMemory {

constexpr size_t HUGE_PAGE = size_t(2) << 20;
constexpr size_t HUGE_PAGES_FROM = 4 * HUGE_PAGE;

// Frees what allocate gave, as it was allocated.
struct Free {
    bool huge = false;
    void operator()(uint8_t* p) const
    {
        if (huge)
            ::operator delete[](p, std::align_val_t(HUGE_PAGE));
        else
            delete[] p;
    }
};

// Null when memory is short.
inline uint8_t* allocate(size_t bytes, Free& free)
{
    free.huge = bytes >= HUGE_PAGES_FROM;
    if (!free.huge)
        return new (std::nothrow) uint8_t[bytes];
    const size_t rounded = (bytes + HUGE_PAGE - 1) / HUGE_PAGE * HUGE_PAGE;
    void* p = ::operator new[](rounded, std::align_val_t(HUGE_PAGE), std::nothrow);
    if (p)
        ::madvise(p, rounded, MADV_HUGEPAGE); // a refusal leaves ordinary pages
    return static_cast<uint8_t*>(p);
}

} // namespace PixelMemory

class PixelBuffer {
public:
    PixelBuffer() = default;
    PixelBuffer(PixelBuffer&&) noexcept = default;
    PixelBuffer& operator=(PixelBuffer&&) noexcept = default;

    // Allocates uninitialised pixels; false (and empty) when the size is
    // beyond the caps or memory is short.
    bool allocate(int width, int height, int channels)
    {
        reset();
        if (!isSizeAllowed(width, height) || (channels != 3 && channels != 4))
            return false;
        size_t stride = size_t(width) * size_t(channels);
        PixelMemory::Free free;
        uint8_t* p = PixelMemory::allocate(stride * size_t(height), free);
        if (!p)
            return false;
        _pixels = std::unique_ptr<uint8_t, PixelMemory::Free>(p, free);
        _width = width;
        _height = height;
        _channels = channels;
        _stride = stride;
        return true;
    }

    void reset()
    {
        _pixels.reset();
        _width = _height = _channels = 0;
        _stride = 0;
    }

    bool empty() const { return !_pixels; }
    int width() const { return _width; }
    int height() const { return _height; }
    int channels() const { return _channels; }
    int bitsPerPixel() const { return _channels * 8; }
    size_t stride() const { return _stride; }
    size_t byteSize() const { return _stride * size_t(_height); }

    uint8_t* data() { return _pixels.get(); }
    const uint8_t* data() const { return _pixels.get(); }
    uint8_t* row(int y) { return _pixels.get() + _stride * size_t(y); }
    const uint8_t* row(int y) const { return _pixels.get() + _stride * size_t(y); }

private:
    std::unique_ptr<uint8_t, PixelMemory::Free> _pixels;
    int _width = 0;
    int _height = 0;
    int _channels = 0;
    size_t _stride = 0;
};

} // namespace Codecs
