#include "Platform/Codecs/ExifBlock.h"

#include "Platform/Codecs/ExifWalker.h"
#include "Platform/Codecs/JpegStream.h"

#include <algorithm>
#include <map>

namespace Codecs::ExifBlock {

namespace {

constexpr uint16_t TAG_IMAGE_WIDTH = 0x0100;
constexpr uint16_t TAG_IMAGE_LENGTH = 0x0101;
constexpr uint16_t TAG_STRIP_OFFSETS = 0x0111;
constexpr uint16_t TAG_ORIENTATION = 0x0112;
constexpr uint16_t TAG_STRIP_BYTE_COUNTS = 0x0117;
constexpr uint16_t TAG_JPEG_OFFSET = 0x0201;
constexpr uint16_t TAG_JPEG_LENGTH = 0x0202;
constexpr uint16_t TAG_INTEROP_IFD = 0xA005;
constexpr uint16_t TAG_PIXEL_X_DIMENSION = 0xA002;
constexpr uint16_t TAG_PIXEL_Y_DIMENSION = 0xA003;
constexpr uint16_t TYPE_SHORT = 3;
constexpr uint16_t TYPE_LONG = 4;
constexpr size_t HEADER_SIZE = 8;
constexpr size_t ENTRY_SIZE = 12;
// Most strips of a thumbnail looked at.
constexpr size_t MAX_STRIPS = 1024;
constexpr size_t NO_LINK = size_t(-1);

struct Range {
    size_t begin;
    size_t end;
};

// An entry to rewrite as one number.
struct NumberToWrite {
    size_t entry; // offset of the entry's 12 bytes
    uint32_t value;
};

// Where the thumbnail of a directory after the first lies.
struct ThumbnailParts {
    uint32_t jpegOffset = 0;
    uint32_t jpegLength = 0;
    std::vector<uint32_t> stripOffsets;
    std::vector<uint32_t> stripLengths;
};

void put16(uint8_t* p, uint32_t value, bool little)
{
    p[little ? 0 : 1] = uint8_t(value & 0xFF);
    p[little ? 1 : 0] = uint8_t((value >> 8) & 0xFF);
}

void put32(uint8_t* p, uint32_t value, bool little)
{
    for (int i = 0; i < 4; ++i)
        p[little ? i : 3 - i] = uint8_t((value >> (8 * i)) & 0xFF);
}

// The numbers of a SHORT or LONG array value (at most `most`).
std::vector<uint32_t> numbersOf(const ExifWalker::ExifEntry& e, size_t most)
{
    std::vector<uint32_t> out;
    const size_t unit = e.type == TYPE_SHORT ? 2 : e.type == TYPE_LONG ? 4 : 0;
    if (unit == 0)
        return out;
    for (size_t i = 0; i < e.length / unit && i < most; ++i)
        out.push_back(unit == 2 ? ExifWalker::read16(e.value + 2 * i, e.littleEndian)
                                : ExifWalker::read32(e.value + 4 * i, e.littleEndian));
    return out;
}

// A mark for every byte of a list of ranges, in one pass over the block
// (the ranges of a damaged block may be many and overlap).
std::vector<bool> markRanges(const std::vector<Range>& ranges, size_t size)
{
    std::vector<int> steps(size + 1, 0);
    for (const Range& r : ranges) {
        const size_t end = std::min(r.end, size);
        if (r.begin >= end)
            continue;
        ++steps[r.begin];
        --steps[end];
    }
    std::vector<bool> marked(size, false);
    int depth = 0;
    for (size_t i = 0; i < size; ++i) {
        depth += steps[i];
        marked[i] = depth > 0;
    }
    return marked;
}

// What the walk of a block learns: what stays, what goes, what changes.
class BlockSurvey {
public:
    BlockSurvey(const std::vector<uint8_t>& block, uint32_t width, uint32_t height)
        : _base(block.data()), _size(block.size()), _width(width), _height(height)
    {
        _structure.push_back({0, HEADER_SIZE});
    }

    bool run()
    {
        return ExifWalker::walkTiff(
            _base, _size, [this](const ExifWalker::ExifEntry& e) { onEntry(e); },
            [this](const ExifWalker::ExifDirectory& d) { onDirectory(d); });
    }

    std::vector<Range> structure() const { return _structure; }
    const std::vector<Range>& values() const { return _values; }
    const std::vector<Range>& dropped() const { return _dropped; }
    const std::vector<NumberToWrite>& writes() const { return _writes; }
    // The link of the first image directory to the second; NO_LINK for none.
    size_t firstLink() const { return _firstLink; }

    // The thumbnails' bytes, once the walk is done.
    void addThumbnails()
    {
        for (const auto& [directory, parts] : _thumbnails) {
            if (parts.jpegOffset != 0)
                _dropped.push_back({parts.jpegOffset, size_t(parts.jpegOffset) + parts.jpegLength});
            for (size_t i = 0; i < std::min(parts.stripOffsets.size(), parts.stripLengths.size()); ++i)
                _dropped.push_back({parts.stripOffsets[i], size_t(parts.stripOffsets[i]) + parts.stripLengths[i]});
        }
    }

private:
    size_t offsetOf(const uint8_t* p) const { return size_t(p - _base); }

    void onEntry(const ExifWalker::ExifEntry& e)
    {
        const bool goes = e.chainIndex >= 1;
        if (e.length > 4)
            (goes ? _dropped : _values).push_back({offsetOf(e.value), offsetOf(e.value) + e.length});
        uint32_t value = 0;
        if (goes) {
            ThumbnailParts& parts = _thumbnails[e.directory];
            if (e.tag == TAG_JPEG_OFFSET && ExifWalker::singleNumber(e, value))
                parts.jpegOffset = value;
            else if (e.tag == TAG_JPEG_LENGTH && ExifWalker::singleNumber(e, value))
                parts.jpegLength = value;
            else if (e.tag == TAG_STRIP_OFFSETS)
                parts.stripOffsets = numbersOf(e, MAX_STRIPS);
            else if (e.tag == TAG_STRIP_BYTE_COUNTS)
                parts.stripLengths = numbersOf(e, MAX_STRIPS);
            return;
        }
        // The interoperability directory is kept as it is; the walker does
        // not visit it, so its table is marked here.
        if (e.forced && e.tag == TAG_INTEROP_IFD && ExifWalker::singleNumber(e, value) && value < _size)
            addInteropTable(value);
    }

    void addInteropTable(size_t offset)
    {
        if (_size - offset < 2)
            return;
        const size_t count = ExifWalker::read16(_base + offset, _base[0] == 'I');
        _structure.push_back({offset, offset + 2 + count * ENTRY_SIZE + 4});
    }

    void onDirectory(const ExifWalker::ExifDirectory& d)
    {
        const size_t table = offsetOf(d.entries) - 2;
        const size_t end = offsetOf(d.entries) + size_t(d.entryCount) * ENTRY_SIZE + 4;
        if (d.chainIndex >= 1) {
            _dropped.push_back({table, end});
            return;
        }
        _structure.push_back({table, end});
        if (d.chainIndex == 0 && d.link != nullptr)
            _firstLink = offsetOf(d.link);
        for (uint32_t i = 0; i < d.entryCount; ++i) {
            const uint8_t* entry = d.entries + size_t(i) * ENTRY_SIZE;
            uint32_t value = 0;
            if (newValueOf(d, ExifWalker::read16(entry, _base[0] == 'I'), value))
                _writes.push_back({offsetOf(entry), value});
        }
    }

    // The new value of an entry of a kept directory, or false for one left
    // alone. Every entry counts, whatever its type: a size stored as two
    // SHORTs or with a type of its own says a size all the same.
    bool newValueOf(const ExifWalker::ExifDirectory& d, uint16_t tag, uint32_t& value) const
    {
        const bool firstImage = !d.forced && d.chainIndex == 0;
        if (firstImage && tag == TAG_ORIENTATION)
            value = 1;
        else if ((firstImage && tag == TAG_IMAGE_WIDTH) || (d.forced && tag == TAG_PIXEL_X_DIMENSION))
            value = _width;
        else if ((firstImage && tag == TAG_IMAGE_LENGTH) || (d.forced && tag == TAG_PIXEL_Y_DIMENSION))
            value = _height;
        else
            return false;
        return true;
    }

    const uint8_t* _base;
    size_t _size;
    uint32_t _width;
    uint32_t _height;
    std::vector<Range> _structure; // the header and the kept directories' tables
    std::vector<Range> _values;    // the kept entries' values outside their entries
    std::vector<Range> _dropped;   // the directories after the first and all they hold
    std::vector<NumberToWrite> _writes;
    std::map<int, ThumbnailParts> _thumbnails;
    size_t _firstLink = NO_LINK;
};

void writeNumber(std::vector<uint8_t>& block, const NumberToWrite& w, bool little)
{
    uint8_t* entry = block.data() + w.entry;
    const bool asShort = w.value <= 0xFFFF && ExifWalker::read16(entry + 2, little) == TYPE_SHORT;
    put16(entry + 2, asShort ? TYPE_SHORT : TYPE_LONG, little);
    put32(entry + 4, 1, little);
    put32(entry + 8, 0, little);
    if (asShort)
        put16(entry + 8, w.value, little);
    else
        put32(entry + 8, w.value, little);
}

// Zeroes the JPEG streams left in the block outside its structure: one
// inside a kept value (a maker note's preview) up to that value's end at
// most, one outside every kept value up to the next kept byte at most.
void zeroJpegStreams(std::vector<uint8_t>& block, const std::vector<bool>& structure,
                     const std::vector<Range>& values, const std::vector<bool>& kept, std::vector<bool>& zeroed)
{
    const size_t size = block.size();
    // For each byte, the end of the kept values holding it (0: none).
    std::vector<Range> sorted = values;
    std::sort(sorted.begin(), sorted.end(), [](const Range& a, const Range& b) { return a.begin < b.begin; });
    std::vector<size_t> valueEnd(size, 0);
    size_t reach = 0;
    for (size_t i = 0, k = 0; i < size; ++i) {
        for (; k < sorted.size() && sorted[k].begin <= i; ++k)
            reach = std::max(reach, std::min(sorted[k].end, size));
        valueEnd[i] = reach > i ? reach : 0;
    }
    std::vector<size_t> nextKept(size + 1, size);
    for (size_t i = size; i-- > 0;)
        nextKept[i] = kept[i] ? i : nextKept[i + 1];

    // A start-of-image marker at the very end counts: the next segment's
    // marker follows it in the file.
    for (size_t p = 0; p + 2 <= size;) {
        if (structure[p] || block[p] != 0xFF || block[p + 1] != 0xD8 || (p + 2 < size && block[p + 2] != 0xFF)) {
            ++p;
            continue;
        }
        const size_t bound = valueEnd[p] != 0 ? valueEnd[p] : nextKept[p];
        size_t length = JpegStream::length(block.data() + p, bound - p);
        // Outside every kept value, even what is no whole stream goes: a
        // start of one there is what is left of a picture.
        if (length == 0 && valueEnd[p] == 0 && !kept[p + 1])
            length = 2;
        if (length == 0) {
            ++p;
            continue;
        }
        for (size_t i = p; i < p + length; ++i) {
            if (!structure[i]) {
                block[i] = 0;
                zeroed[i] = true;
            }
        }
        p += length;
    }
}

} // namespace

std::vector<uint8_t> copyFromJpeg(const uint8_t* data, size_t size)
{
    const ExifWalker::JpegBlocks blocks = ExifWalker::findJpegBlocks(data, size);
    if (blocks.exif == nullptr || blocks.exifSize > MAX_BLOCK_SIZE)
        return {};
    if (!ExifWalker::walkTiff(blocks.exif, blocks.exifSize, [](const ExifWalker::ExifEntry&) {}))
        return {};
    return std::vector<uint8_t>(blocks.exif, blocks.exif + blocks.exifSize);
}

bool fitToPicture(std::vector<uint8_t>& block, int width, int height)
{
    if (width <= 0 || height <= 0)
        return false;
    BlockSurvey survey(block, uint32_t(width), uint32_t(height));
    if (!survey.run())
        return false;
    survey.addThumbnails();
    const bool little = block[0] == 'I';
    for (const NumberToWrite& w : survey.writes())
        writeNumber(block, w, little);
    if (survey.firstLink() != NO_LINK)
        put32(block.data() + survey.firstLink(), 0, little);

    const size_t size = block.size();
    const std::vector<bool> structure = markRanges(survey.structure(), size);
    std::vector<Range> keptRanges = survey.structure();
    keptRanges.insert(keptRanges.end(), survey.values().begin(), survey.values().end());
    const std::vector<bool> kept = markRanges(keptRanges, size);
    const std::vector<bool> goes = markRanges(survey.dropped(), size);
    std::vector<bool> zeroed(size, false);
    for (size_t i = 0; i < size; ++i) {
        if (goes[i] && !kept[i]) {
            block[i] = 0;
            zeroed[i] = true;
        }
    }
    zeroJpegStreams(block, structure, survey.values(), kept, zeroed);

    // What was zeroed at the end of the block goes with it.
    size_t end = size;
    while (end > HEADER_SIZE && zeroed[end - 1] && !kept[end - 1])
        --end;
    block.resize(end);
    return true;
}

} // namespace Codecs::ExifBlock
