/*
 * Picks the container by its leading bytes, cuts out the TIFF block inside it and walks that
 * block's directories, handing each readable entry to a callback. walkFile goes through parseJpeg,
 * parseFujiRaw or parseMinoltaRaw where the bytes call for it, and every route ends in walkTiff,
 * which runs a TiffReader for that one call. The reader works off a first-in, first-out queue of
 * directory offsets, fed by pointer entries and by the links between image directories. Reported
 * value pointers lead into the caller's bytes and last only as long as those do.
 */
#include "Platform/Codecs/ExifWalker.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <set>

namespace Codecs::ExifWalker {

namespace {

constexpr uint16_t TAG_SUB_IFDS = 0x014A;
constexpr uint16_t TAG_EXIF_IFD = 0x8769;
constexpr uint16_t TAG_GPS_IFD = 0x8825;
constexpr size_t ENTRY_SIZE = 12;
// Sub-directory offsets taken from one SubIFDs entry.
constexpr uint32_t MAX_SUB_IFDS = 8;

// The kind decides the forced flag of a directory's entries and whether its pointers are followed:
// only IMAGE directories lead to others.
enum class DirKind { IMAGE, EXIF, GPS };

// The size in bytes of one value of a TIFF field type; 0 for a type the
// reader does not know (its entries are skipped, since their size is unknown).
uint32_t typeSize(uint16_t type)
{
    switch (type) {
    case 1: case 2: case 6: case 7: return 1;   // BYTE ASCII SBYTE UNDEFINED
    case 3: case 8: return 2;                   // SHORT SSHORT
    case 4: case 9: case 11: case 13: return 4; // LONG SLONG FLOAT IFD
    case 5: case 10: case 12: return 8;         // RATIONAL SRATIONAL DOUBLE
    default: return 0;
    }
}

class TiffReader {
public:
    TiffReader(const uint8_t* data, size_t size, const EntryFn& onEntry, const DirectoryFn& onDirectory)
        : _data(data), _size(size), _onEntry(onEntry), _onDirectory(onDirectory)
    {
    }

    bool run()
    {
        // The header takes 8 bytes: byte order (2), magic (2) and the offset of the first
        // directory (4).
        if (_size < 8)
            return false;
        if (_data[0] == 'I' && _data[1] == 'I')
            _little = true;
        else if (_data[0] == 'M' && _data[1] == 'M')
            _little = false;
        else
            return false;
        const uint16_t magic = get16(2);
        // 42 is TIFF; Olympus ("RO", "RS") and Panasonic (0x55) raw files
        // use their own magic numbers over the same structure.
        if (magic != 42 && magic != 0x4F52 && magic != 0x5352 && magic != 0x55)
            return false;
        _pending.push_back({get32(4), DirKind::IMAGE, 0});
        // Directories count towards the cap when visited, not when queued, so the walk can end
        // with offsets still waiting.
        while (!_pending.empty() && _visited.size() < MAX_DIRECTORIES) {
            const Pending next = _pending.front();
            _pending.pop_front();
            walkDirectory(next);
        }
        return true;
    }

private:
    struct Pending {
        uint32_t offset;
        DirKind kind;
        int chainIndex; // -1: not in the chain of image directories
    };

    uint16_t get16(size_t pos) const { return read16(_data + pos, _little); }
    uint32_t get32(size_t pos) const { return read32(_data + pos, _little); }

    // Compares by subtraction, so a huge length cannot wrap round: in 100 bytes, offset 90 with
    // length 10 fits and with length 11 does not.
    bool fits(uint64_t offset, uint64_t length) const
    {
        return offset <= _size && length <= _size - offset;
    }

    void queue(uint32_t offset, DirKind kind, int chainIndex = -1)
    {
        // Offset 0 means no directory. The look into _visited only thins the queue: an offset can
        // still wait there twice, and walkDirectory drops the second.
        if (offset != 0 && !_visited.count(offset))
            _pending.push_back({offset, kind, chainIndex});
    }

    void walkDirectory(const Pending& at)
    {
        const uint32_t offset = at.offset;
        if (!_visited.insert(offset).second)
            return;
        // Taken from the visited count, so the first directory is 0. One whose offset lies outside
        // the block uses up a number too, though it is not reported.
        _directory = int(_visited.size()) - 1;
        _chainIndex = at.chainIndex;
        if (!fits(offset, 2))
            return;
        const uint32_t declared = get16(offset);
        // Whole entries that fit after the 2-byte count. With 100 bytes and a directory at 60, 38
        // / 12 gives 3, so a declared 5 is read as 3.
        const uint64_t room = (_size - offset - 2) / ENTRY_SIZE;
        const uint32_t count = uint32_t(std::min<uint64_t>(declared, room));
        for (uint32_t i = 0; i < count; ++i)
            readEntry(offset + 2 + uint64_t(i) * ENTRY_SIZE, at.kind);
        // Image directories link on to the next (IFD0 -> IFD1 ...; the
        // sub-directories of SubIFDs have chains of their own).
        const uint64_t next = offset + 2 + uint64_t(declared) * ENTRY_SIZE;
        // The link comes after the declared entries: 2 entries at offset 8 put it at 8 + 2 + 24 =
        // 34. A table cut short has no link to read.
        const bool linked = at.kind == DirKind::IMAGE && count == declared && fits(next, 4);
        // Queued after the pointers met in the entries, so IFD0's EXIF and GPS directories are
        // walked before IFD1. A chain that starts in a sub-directory stays at -1.
        if (linked)
            queue(get32(size_t(next)), DirKind::IMAGE, at.chainIndex < 0 ? -1 : at.chainIndex + 1);
        if (_onDirectory)
            _onDirectory(ExifDirectory{_directory, _chainIndex, at.kind != DirKind::IMAGE,
                                       linked && at.chainIndex >= 0 ? _data + next : nullptr, _data + offset + 2,
                                       count});
    }

    // An entry is tag (2), type (2), count (4) and value field (4). The caller has already made
    // sure that all 12 bytes lie in the block.
    void readEntry(uint64_t pos, DirKind kind)
    {
        const uint16_t tag = get16(size_t(pos));
        const uint16_t type = get16(size_t(pos + 2));
        const uint32_t count = get32(size_t(pos + 4));
        const uint32_t unit = typeSize(type);
        if (unit == 0)
            return;
        // Multiplied in 64 bits, since a 32-bit count times 8 can pass 32 bits and would then look
        // small enough to fit.
        const uint64_t length = uint64_t(count) * unit;
        uint64_t valuePos = pos + 8;
        // Up to 4 bytes lie in the value field itself; beyond that the field holds an offset. Two
        // SHORTs (4 bytes) are inline, three (6 bytes) are elsewhere.
        if (length > 4) {
            valuePos = get32(size_t(pos + 8));
            if (!fits(valuePos, length))
                return;
        }
        _onEntry(ExifEntry{tag, type, uint32_t(length), _data + valuePos, kind != DirKind::IMAGE, _little,
                           _directory, _chainIndex});
        followPointer(tag, type, count, valuePos, kind);
    }

    void followPointer(uint16_t tag, uint16_t type, uint32_t count, uint64_t valuePos, DirKind kind)
    {
        // Both types are 4 bytes wide, so each get32 below stays within the value that readEntry
        // has checked.
        const bool isOffset = (type == 4 || type == 13);
        if (!isOffset || count == 0 || kind == DirKind::GPS)
            return;
        if (tag == TAG_EXIF_IFD && kind == DirKind::IMAGE)
            queue(get32(size_t(valuePos)), DirKind::EXIF);
        else if (tag == TAG_GPS_IFD && kind == DirKind::IMAGE)
            queue(get32(size_t(valuePos)), DirKind::GPS);
        else if (tag == TAG_SUB_IFDS && kind == DirKind::IMAGE)
            for (uint32_t i = 0; i < std::min(count, MAX_SUB_IFDS); ++i)
                queue(get32(size_t(valuePos + 4 * i)), DirKind::IMAGE);
    }

    const uint8_t* _data;
    size_t _size;
    // Both callbacks are held by reference, so the reader must not outlive the call that supplied
    // them.
    const EntryFn& _onEntry;
    const DirectoryFn& _onDirectory;
    bool _little = true;
    std::deque<Pending> _pending;
    // Serves three ends: it stops loops, counts towards MAX_DIRECTORIES and numbers the
    // directories.
    std::set<uint32_t> _visited;
    int _directory = 0;
    int _chainIndex = 0;
};

uint32_t bigEndian32(const uint8_t* p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

// The EXIF block of a JPEG stream.
bool parseJpeg(const uint8_t* data, size_t size, const EntryFn& onEntry)
{
    const JpegBlocks blocks = findJpegBlocks(data, size);
    return blocks.exif != nullptr && walkTiff(blocks.exif, blocks.exifSize, onEntry);
}

// A Fujifilm raw file carries its EXIF data in its JPEG preview.
bool parseFujiRaw(const uint8_t* data, size_t size, const EntryFn& onEntry)
{
    // The last header field read below ends at byte 88 + 4 = 92.
    if (size < 92)
        return false;
    const uint64_t offset = bigEndian32(data + 84);
    const uint64_t length = bigEndian32(data + 88);
    if (offset >= size)
        return false;
    // A length running past the file is cut to what is there; the minimum of 4 then covers the two
    // marker bytes tested next.
    const size_t avail = size_t(std::min<uint64_t>(length, size - offset));
    if (avail < 4 || data[offset] != 0xFF || data[offset + 1] != 0xD8)
        return false;
    return parseJpeg(data + offset, avail, onEntry);
}

// A Minolta raw file: blocks of {4-byte name, 4-byte big-endian length}
// after an 8-byte header; the block "\0TTW" is a TIFF structure.
bool parseMinoltaRaw(const uint8_t* data, size_t size, const EntryFn& onEntry)
{
    const uint64_t headerEnd = 8 + uint64_t(bigEndian32(data + 4));
    uint64_t pos = 8;
    // The whole 8-byte block header must lie inside both the raw header and the file, which also
    // keeps size - start from going below zero.
    while (pos + 8 <= std::min<uint64_t>(headerEnd, size)) {
        const uint64_t length = bigEndian32(data + pos + 4);
        const uint64_t start = pos + 8;
        if (std::memcmp(data + pos, "\0TTW", 4) == 0) {
            const size_t avail = size_t(std::min<uint64_t>(length, size - start));
            return walkTiff(data + start, avail, onEntry);
        }
        // Moves on by at least 8 even for a block of length 0, so the loop ends.
        pos = start + length;
    }
    return false;
}

} // namespace

uint16_t read16(const uint8_t* p, bool littleEndian)
{
    return littleEndian ? uint16_t(p[0] | p[1] << 8) : uint16_t(p[0] << 8 | p[1]);
}

uint32_t read32(const uint8_t* p, bool littleEndian)
{
    return littleEndian ? uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24
                        : uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

bool singleNumber(const ExifEntry& entry, uint32_t& value)
{
    // The length check is what rules out arrays: two SHORTs have length 4 and are refused, with
    // value left untouched.
    if (entry.type == 3 && entry.length == 2) // one SHORT
        value = read16(entry.value, entry.littleEndian);
    else if (entry.type == 4 && entry.length == 4) // one LONG
        value = read32(entry.value, entry.littleEndian);
    else
        return false;
    return true;
}

JpegBlocks findJpegBlocks(const uint8_t* data, size_t size)
{
    JpegBlocks blocks;
    if (data == nullptr || size < 4 || data[0] != 0xFF || data[1] != 0xD8)
        return blocks;
    size_t pos = 2;
    while (pos + 4 <= size) {
        if (data[pos] != 0xFF)
            break;
        const uint8_t marker = data[pos + 1];
        // Steps one byte only, so that the last 0xFF of a run is read as the start of the marker.
        if (marker == 0xFF) { // fill byte
            ++pos;
            continue;
        }
        if (marker == 0xD9 || marker == 0xDA) // end of image, start of scan
            break;
        // The length counts its own two bytes but not the marker. At pos 2 with length 16, the
        // content runs from 6 to 20 and the next marker is at 20.
        const size_t length = size_t(data[pos + 2]) << 8 | data[pos + 3];
        if (length < 2)
            break;
        const size_t start = pos + 4;
        // A segment cut off by the end of the bytes is taken as far as it goes.
        const size_t end = std::min(size, pos + 2 + length);
        // end is not below start here, because length is at least 2 and four bytes were there to
        // read. An APP1 segment without the EXIF signature, such as XMP, is passed over and the
        // search goes on.
        if (marker == 0xE1 && blocks.exif == nullptr && end - start > 6 &&
            std::memcmp(data + start, "Exif\0\0", 6) == 0) {
            blocks.exif = data + start + 6;
            blocks.exifSize = end - start - 6;
        } else if (marker == 0xE2 && blocks.multiPicture == nullptr && end - start > 4 &&
                   std::memcmp(data + start, "MPF\0", 4) == 0) {
            blocks.multiPicture = data + start + 4;
            blocks.multiPictureSize = end - start - 4;
        }
        pos = pos + 2 + length;
    }
    return blocks;
}

bool walkTiff(const uint8_t* data, size_t size, const EntryFn& onEntry, const DirectoryFn& onDirectory)
{
    if (data == nullptr)
        return false;
    return TiffReader(data, size, onEntry, onDirectory).run();
}

bool walkFile(const uint8_t* data, size_t size, const EntryFn& onEntry)
{
    if (data == nullptr || size < 8)
        return false;
    if (data[0] == 0xFF && data[1] == 0xD8)
        return parseJpeg(data, size, onEntry);
    // This signature needs 16 bytes, more than the 8 checked above. Whatever matches no signature
    // goes to walkTiff, whose header check turns away other data.
    if (size >= 16 && std::memcmp(data, "FUJIFILMCCD-RAW ", 16) == 0)
        return parseFujiRaw(data, size, onEntry);
    if (std::memcmp(data, "\0MRM", 4) == 0)
        return parseMinoltaRaw(data, size, onEntry);
    return walkTiff(data, size, onEntry);
}

} // namespace Codecs::ExifWalker
