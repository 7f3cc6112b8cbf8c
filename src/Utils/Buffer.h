// An owned block of bytes: file contents, UTF-8 text, settings and database
// values travel between modules in it.
//
// The memory comes from the heap or from an array handed over by its owner
// (attach). Copying a buffer copies its bytes; takeOver and moves pass the
// memory on. resize never shrinks the memory and, when it has to grow it,
// keeps none of the old bytes: a caller that extends a buffer builds a new
// one of the total size, copies into it and takes it over. A buffer belongs
// to one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Utils {

class Buffer {
public:
    Buffer() = default;
    // An empty buffer resized to `length` (0: no memory at all).
    explicit Buffer(size_t length);
    Buffer(const Buffer& other);
    Buffer& operator=(const Buffer& other);
    Buffer(Buffer&& other) noexcept;
    Buffer& operator=(Buffer&& other) noexcept;
    ~Buffer();

    // Frees the memory; the buffer is empty afterwards.
    void release();
    // Makes `length` bytes usable. Within the capacity the bytes stay;
    // beyond it the capacity grows by half (at least to `length`) and the
    // old bytes are lost. Throws SystemException when memory runs out.
    void resize(size_t length);
    // Takes over memory allocated with malloc (fromArray false) or new[]
    // (fromArray true). Null memory leaves the buffer empty; otherwise the
    // length must be above 0.
    void attach(uint8_t* memory, size_t length, bool fromArray);
    // Takes the other buffer's memory and leaves the other empty.
    void takeOver(Buffer& other);

    uint8_t* data() { return _data; }
    const uint8_t* data() const { return _data; }
    size_t length() const { return _length; }
    size_t capacity() const { return _capacity; }
    bool empty() const { return _length == 0; }

private:
    enum Kind { HEAP, ARRAY };

    uint8_t* _data = nullptr;
    size_t _capacity = 0;
    size_t _length = 0;
    Kind _kind = HEAP;
};

} // namespace Utils
