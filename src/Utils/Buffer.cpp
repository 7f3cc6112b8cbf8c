/*
 * Owns one block of bytes and remembers in _kind whether delete[] or free must give it back.
 * resize allocates a block, attach adopts one and takeOver takes one from another buffer; each
 * gives up the old block through release first, and copies and moves are built on them.
 */
#include "Utils/Buffer.h"

#include "Utils/Exceptions.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace Utils {

Buffer::Buffer(size_t length)
{
    resize(length);
}

Buffer::Buffer(const Buffer& other)
{
    *this = other;
}

Buffer& Buffer::operator=(const Buffer& other)
{
    if (this == &other)
        return *this;
    release();
    // An empty source leaves no memory here, even if it has spare capacity, and memcpy gets no
    // null pointer.
    if (other._length == 0)
        return *this;
    resize(other._length);
    std::memcpy(_data, other._data, other._length);
    return *this;
}

Buffer::Buffer(Buffer&& other) noexcept
{
    takeOver(other);
}

Buffer& Buffer::operator=(Buffer&& other) noexcept
{
    takeOver(other);
    return *this;
}

Buffer::~Buffer()
{
    release();
}

void Buffer::release()
{
    if (_kind == ARRAY)
        delete[] _data;
    else
        std::free(_data);
    _data = nullptr;
    _capacity = 0;
    _length = 0;
    _kind = HEAP;
}

void Buffer::resize(size_t length)
{
    if (_capacity >= length) {
        _length = length;
        return;
    }
    // From a capacity of 100, a request for 120 gets 150 and one for 400 gets 400.
    size_t newCapacity = _capacity + _capacity / 2;
    if (newCapacity < length)
        newCapacity = length;
    // Released before malloc, so a failed allocation leaves the buffer empty, without its old
    // bytes.
    release();
    auto* memory = static_cast<uint8_t*>(std::malloc(newCapacity));
    if (!memory) {
        throw Exceptions::SystemException(
            formatted(L"Buffer::resize(%I64u).malloc(%I64u) failed", uint64_t(length),
                      uint64_t(newCapacity)),
            ENOMEM);
    }
    _data = memory;
    _capacity = newCapacity;
    _length = length;
}

void Buffer::attach(uint8_t* memory, size_t length, bool fromArray)
{
    release();
    if (!memory)
        return;
    SL_ASSERT(length > 0);
    _data = memory;
    _capacity = length;
    _length = length;
    _kind = fromArray ? ARRAY : HEAP;
}

void Buffer::takeOver(Buffer& other)
{
    // Without this check, release would free the very block to be taken.
    if (this == &other)
        return;
    release();
    _data = std::exchange(other._data, nullptr);
    _capacity = std::exchange(other._capacity, 0);
    _length = std::exchange(other._length, 0);
    _kind = std::exchange(other._kind, HEAP);
}

} // namespace Utils
