/*
 * Assembles small TIFF files in memory, in either byte order, for use as test input. The entry
 * helpers encode values in the builder's byte order, and addDirectory appends a finished directory
 * and returns its offset. Offsets are known only after appending, so data and linked directories
 * are added first and their offsets passed on, or patched in later. setFirstDirectory must be
 * called before the header points to any directory. The result can also be wrapped as the Exif
 * segment of a bare JPEG.
 */
#include "TiffBuilder.h"

namespace Testing {

TiffBuilder::TiffBuilder(bool littleEndian) : _little(littleEndian)
{
    // Byte order mark and the number 42, followed by a zero offset to the first directory, which
    // stays at position 4 for setFirstDirectory to fill in.
    _bytes = littleEndian ? std::vector<uint8_t>{'I', 'I', 42, 0} : std::vector<uint8_t>{'M', 'M', 0, 42};
    put32(_bytes, 0);
}

void TiffBuilder::put16(std::vector<uint8_t>& out, uint16_t v) const
{
    if (_little) {
        out.push_back(uint8_t(v));
        out.push_back(uint8_t(v >> 8));
    } else {
        out.push_back(uint8_t(v >> 8));
        out.push_back(uint8_t(v));
    }
}

void TiffBuilder::put32(std::vector<uint8_t>& out, uint32_t v) const
{
    if (_little) {
        put16(out, uint16_t(v));
        put16(out, uint16_t(v >> 16));
    } else {
        put16(out, uint16_t(v >> 16));
        put16(out, uint16_t(v));
    }
}

uint32_t TiffBuilder::addDirectory(const std::vector<Entry>& entries, uint32_t next)
{
    const uint32_t offset = uint32_t(_bytes.size());
    // Long values go right behind the directory: 2 bytes of count, 12 per entry and 4 for the next
    // offset. Two entries at offset 8 put the data at 8 + 2 + 24 + 4 = 38.
    uint32_t dataAt = offset + 2 + 12 * uint32_t(entries.size()) + 4;
    std::vector<uint8_t> dir, data;
    put16(dir, uint16_t(entries.size()));
    for (const Entry& e : entries) {
        put16(dir, e.tag);
        put16(dir, e.type);
        put32(dir, e.count);
        // Values of up to four bytes sit in the entry itself, padded with zeros at the end in both
        // byte orders; longer ones are replaced by their offset.
        if (e.value.size() <= 4) {
            std::vector<uint8_t> v = e.value;
            v.resize(4, 0);
            dir.insert(dir.end(), v.begin(), v.end());
        } else {
            put32(dir, dataAt + uint32_t(data.size()));
            data.insert(data.end(), e.value.begin(), e.value.end());
        }
    }
    put32(dir, next);
    _bytes.insert(_bytes.end(), dir.begin(), dir.end());
    _bytes.insert(_bytes.end(), data.begin(), data.end());
    return offset;
}

void TiffBuilder::setFirstDirectory(uint32_t offset)
{
    patch32(4, offset);
}

// Overwrites four bytes in place without a range check, so they must already exist.
void TiffBuilder::patch32(uint32_t at, uint32_t value)
{
    std::vector<uint8_t> v;
    put32(v, value);
    std::copy(v.begin(), v.end(), _bytes.begin() + at);
}

uint32_t TiffBuilder::appendBytes(const std::vector<uint8_t>& bytes)
{
    const uint32_t offset = uint32_t(_bytes.size());
    _bytes.insert(_bytes.end(), bytes.begin(), bytes.end());
    return offset;
}

// Type 3 keeps the low 16 bits of each value; every other type is written as 32 bits.
std::vector<uint8_t> TiffBuilder::numbers(uint16_t type, const std::vector<uint32_t>& values) const
{
    std::vector<uint8_t> out;
    for (uint32_t v : values) {
        if (type == 3)
            put16(out, uint16_t(v));
        else
            put32(out, v);
    }
    return out;
}

TiffBuilder::Entry TiffBuilder::shortEntry(uint16_t tag, uint16_t value) const
{
    Entry e{tag, 3, 1, {}};
    put16(e.value, value);
    return e;
}

TiffBuilder::Entry TiffBuilder::longEntry(uint16_t tag, uint32_t value) const
{
    Entry e{tag, 4, 1, {}};
    put32(e.value, value);
    return e;
}

TiffBuilder::Entry TiffBuilder::rationalEntry(uint16_t tag, uint32_t num, uint32_t den) const
{
    Entry e{tag, 5, 1, {}};
    put32(e.value, num);
    put32(e.value, den);
    return e;
}

TiffBuilder::Entry TiffBuilder::asciiEntry(uint16_t tag, const std::string& text) const
{
    // The count includes the closing zero, so "abc" counts 4 and still fits inside the entry.
    Entry e{tag, 2, uint32_t(text.size() + 1), std::vector<uint8_t>(text.begin(), text.end())};
    e.value.push_back(0);
    return e;
}

TiffBuilder::Entry TiffBuilder::bytesEntry(uint16_t tag, uint16_t type,
                                           const std::vector<uint8_t>& bytes) const
{
    // The count is the number of bytes, which suits types of one byte per value.
    return Entry{tag, type, uint32_t(bytes.size()), bytes};
}

std::vector<uint8_t> TiffBuilder::asJpeg() const
{
    std::vector<uint8_t> out{0xFF, 0xD8, 0xFF, 0xE1};
    // The segment length counts its own two bytes, the six of the Exif mark and the TIFF data, and
    // is big-endian whatever the builder's order. For 100 bytes it is 108. It has 16 bits, so the
    // TIFF data may take at most 65527 bytes.
    const size_t length = 2 + 6 + _bytes.size();
    out.push_back(uint8_t(length >> 8));
    out.push_back(uint8_t(length));
    // The explicit length 6 keeps the two zero bytes, at which a plain literal would end.
    for (char c : std::string("Exif\0\0", 6))
        out.push_back(uint8_t(c));
    out.insert(out.end(), _bytes.begin(), _bytes.end());
    out.push_back(0xFF);
    out.push_back(0xD9);
    return out;
}

} // namespace Testing
