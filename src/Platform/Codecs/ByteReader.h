// Bounds-checked reading of file bytes for our own readers: every read past
// the end sets a flag and yields zeros instead of touching memory outside.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace Codecs {

// Walks a borrowed block of bytes with a cursor and a failure flag that stays set, so a parser can
// read a run of fields and ask failed() once afterwards. The wider integers are built from u8()
// and share its bounds check, while seek(), skip() and bytes() check for themselves and leave the
// cursor at the end when they fail. The block is not copied and must outlive the reader.
class ByteReader {
public:
    ByteReader(const uint8_t* data, size_t size) : _data(data), _size(size) {}

    bool failed() const { return _failed; }
    size_t pos() const { return _pos; }
    size_t size() const { return _size; }
    size_t remaining() const { return _pos < _size ? _size - _pos : 0; }
    bool atEnd() const { return _pos >= _size; }
    const uint8_t* current() const { return _data + (_pos < _size ? _pos : _size); }

    void seek(size_t pos)
    {
        // The end itself is a valid target; the next read from there fails.
        if (pos > _size) {
            _failed = true;
            _pos = _size;
            return;
        }
        _pos = pos;
    }
    void skip(size_t count)
    {
        // Compared with what remains, since _pos + count could wrap around for a huge count.
        if (count > remaining()) {
            _failed = true;
            _pos = _size;
            return;
        }
        _pos += count;
    }

    uint8_t u8()
    {
        if (_pos >= _size) {
            _failed = true;
            return 0;
        }
        return _data[_pos++];
    }
    // The first byte is read in its own statement because the operands of | have no fixed order.
    // With only 0x34 left the result is 0x0034 and the flag is set.
    uint16_t u16le() { uint16_t a = u8(); return uint16_t(a | (u8() << 8)); }
    uint16_t u16be() { uint16_t a = u8(); return uint16_t((a << 8) | u8()); }
    uint32_t u32le() { uint32_t a = u16le(); return a | (uint32_t(u16le()) << 16); }
    uint32_t u32be() { uint32_t a = u16be(); return (a << 16) | u16be(); }
    int32_t i32le() { return int32_t(u32le()); }

    // Copies `count` bytes; false (and zeros) when fewer remain.
    bool bytes(void* out, size_t count)
    {
        if (count > remaining()) {
            std::memset(out, 0, count);
            _failed = true;
            _pos = _size;
            return false;
        }
        std::memcpy(out, _data + _pos, count);
        _pos += count;
        return true;
    }

private:
    const uint8_t* _data;
    size_t _size;
    size_t _pos = 0;
    bool _failed = false;
};

} // namespace Codecs
