// A plain bitmap in memory: rows top-left first, 3 bytes a pixel (B, G, R)
// or 4 (B, G, R, A), rows packed without padding. The codecs fill it and the
// pixel operations work on it through row pointers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>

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

// The memory of a picture. Large pictures get mappings of their own (never
// the heap, which blocks let go on other threads would leave holed),
// aligned to 2 MB and backed by transparent huge pages where the system
// offers them: a 24-megapixel picture then costs a few dozen page faults
// instead of tens of thousands. And their memory is kept for reuse when freed: an edit
// that makes a new picture the size of one just let go (the picture it
// replaces, the last of a batch) then writes into pages already mapped
// rather than into fresh ones the system must fault in and zero, which
// costs about as much as a fast pixel operation itself. Little is kept
// (KEPT_BLOCKS blocks, KEPT_BYTES in all), and the system may take kept
// pages back whenever it runs short (MADV_FREE).
namespace PixelMemory {

constexpr size_t HUGE_PAGE = size_t(2) << 20;
constexpr size_t HUGE_PAGES_FROM = 4 * HUGE_PAGE;
constexpr int KEPT_BLOCKS = 2;
constexpr size_t KEPT_BYTES = size_t(512) << 20;

// Gives a large block back (to be kept, or to the system).
void release(uint8_t* p, size_t bytes);

// Gives every kept block back to the system now.
void releaseKept();

// Unmaps a small block of its own mapping.
void unmap(uint8_t* p, size_t bytes);

// Frees what allocate or allocateMapped gave, as it was allocated.
struct Free {
    size_t hugeBytes = 0;   // the block's size when it is a large one
    size_t mappedBytes = 0; // the size of a small block's own mapping
    void operator()(uint8_t* p) const
    {
        if (hugeBytes)
            release(p, hugeBytes);
        else if (mappedBytes)
            unmap(p, mappedBytes);
        else
            delete[] p;
    }
};

// Null when memory is short.
uint8_t* allocate(size_t bytes, Free& free);

// As allocate, but a small block gets a mapping of its own too, never the
// heap: for pictures made on one thread and let go on another all through
// a long run, whose heap blocks would leave the heap holed and growing.
uint8_t* allocateMapped(size_t bytes, Free& free);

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
