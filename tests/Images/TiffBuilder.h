// Builds small TIFF blocks (and JPEG files around them) entry by entry, in
// either byte order, for the tests of the EXIF reader.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Testing {

class TiffBuilder {
public:
    explicit TiffBuilder(bool littleEndian = true);

    struct Entry {
        uint16_t tag;
        uint16_t type;
        uint32_t count;
        std::vector<uint8_t> value; // in the block's byte order
    };

    // Appends a directory at the end of the block and returns its offset.
    // Values longer than 4 bytes are stored after it. `next` is the offset
    // of the next directory (0 for none).
    uint32_t addDirectory(const std::vector<Entry>& entries, uint32_t next = 0);
    // The offset of the first directory, written in the header.
    void setFirstDirectory(uint32_t offset);
    // Rewrites 4 bytes at an offset (to patch a pointer).
    void patch32(uint32_t at, uint32_t value);
    // Appends bytes at the end of the block (a thumbnail's) and returns
    // their offset.
    uint32_t appendBytes(const std::vector<uint8_t>& bytes);
    // Numbers in the block's byte order, for an entry's value.
    std::vector<uint8_t> numbers(uint16_t type, const std::vector<uint32_t>& values) const;

    Entry shortEntry(uint16_t tag, uint16_t value) const;
    Entry longEntry(uint16_t tag, uint32_t value) const;
    Entry rationalEntry(uint16_t tag, uint32_t num, uint32_t den) const;
    Entry asciiEntry(uint16_t tag, const std::string& text) const; // NUL added
    Entry bytesEntry(uint16_t tag, uint16_t type, const std::vector<uint8_t>& bytes) const;

    const std::vector<uint8_t>& bytes() const { return _bytes; }
    // A JPEG file (SOI, APP1 "Exif", EOI) holding the block.
    std::vector<uint8_t> asJpeg() const;

private:
    void put16(std::vector<uint8_t>& out, uint16_t v) const;
    void put32(std::vector<uint8_t>& out, uint32_t v) const;

    bool _little;
    std::vector<uint8_t> _bytes;
};

} // namespace Testing
