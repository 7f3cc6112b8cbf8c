/*
 * Holds an image's tags as little-endian values keyed by tag number, fills them from the file's
 * bytes or from a stored blob, and answers lookups with defaults for some missing tags. read hands
 * the bytes to the Exif parser, which reports back through onTag; serialize and deserialize carry
 * the table to and from the blob, without the tags that are not stored. read or deserialize must
 * have run before serialize, getTag or the date and text getters, which assert _isInitialized.
 */
#include "Images/ImageMetadata.h"

#include "Images/ExifParser.h"
#include "Utils/DateTime.h"
#include "Utils/Exceptions.h"
#include "Utils/Logging.h"

#include <algorithm>
#include <cstring>

namespace Images {

namespace {

// Tag number (4 bytes), type (2) and data length (4), ahead of the value's own bytes.
constexpr uint32_t ENTRY_HEADER = 10;

// These stay available in memory after read, but serialize leaves them out, so they are gone after
// a round trip through the blob.
const uint32_t UNWRITTEN_TAGS[] = {0x501B, 0x5090, 0x5091, 0x8773, 0x927C};

const uint32_t EXIF_TAGS[] = {0x9000, 0x829D, 0x9202, 0x829A, 0x9201, 0x8827,
                              0xA215, 0x9003, 0x0132, 0x9004, 0x0112};

uint32_t get32(const uint8_t* p)
{
    // Each byte is made unsigned before shifting; a top byte of 0x80 or more would not fit a
    // signed int when shifted by 24.
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void put32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(v >> (8 * i)));
}

// Big-endian units of a value turned little-endian in place.
void swapUnits(uint8_t* p, uint32_t length, uint32_t unit)
{
    // Bytes that do not fill a whole unit stay as they are: with length 5 and unit 2, two pairs
    // are turned and the fifth byte is untouched.
    for (uint32_t at = 0; at + unit <= length; at += unit)
        std::reverse(p + at, p + at + unit);
}

uint32_t swapUnitFor(uint16_t type)
{
    switch (type) {
    case TIFF_SHORT:
    case TIFF_SSHORT:
        return 2;
    case TIFF_LONG:
    case TIFF_SLONG:
    case TIFF_RATIONAL:  // each half separately
    case TIFF_SRATIONAL:
    case TIFF_FLOAT:
    case 13:             // IFD offset
        return 4;
    case TIFF_DOUBLE:
        return 8;
    default:
        return 1;
    }
}

} // namespace

// An empty table is copied as null, so a copy never owns an allocated but empty map.
ImageMetadata::ImageMetadata(const ImageMetadata& other)
    : ExifTagsObserver(other), _isInitialized(other._isInitialized),
      _tags(other._tags && !other._tags->empty() ? std::make_unique<Tags>(*other._tags) : nullptr)
{
}

ImageMetadata& ImageMetadata::operator=(const ImageMetadata& other)
{
    if (this != &other) {
        // The copy is made first: if that throws, this object still has its old tags.
        ImageMetadata copy(other);
        _isInitialized = copy._isInitialized;
        _tags = std::move(copy._tags);
    }
    return *this;
}

const ImageMetadata::Tags& ImageMetadata::noTags()
{
    static const Tags none;
    return none;
}

ImageMetadata::Tags& ImageMetadata::editTags()
{
    if (!_tags)
        _tags = std::make_unique<Tags>();
    return *_tags;
}

bool ImageMetadata::isWritten(uint32_t tag)
{
    return std::find(std::begin(UNWRITTEN_TAGS), std::end(UNWRITTEN_TAGS), tag) ==
           std::end(UNWRITTEN_TAGS);
}

bool ImageMetadata::read(std::span<const uint8_t> fileBytes, const tstring&)
{
    _tags.reset();
    // Set even if the parser finds nothing; the object then counts as read, with no tags, and the
    // getters may be used.
    _isInitialized = true;
    ExifParser::parseFile(fileBytes.data(), fileBytes.size(), *this);
    return !tags().empty();
}

void ImageMetadata::onTag(uint32_t tag, uint16_t type, uint32_t length, const uint8_t* data,
                          bool force, bool littleEndian)
{
    // A type-0 value could never be written back to the catalogue.
    if (type == TIFF_EMPTY || (length > 0 && data == nullptr))
        return;
    // A value of exactly MAX_UNFORCED_LENGTH bytes still passes; force lifts the limit altogether.
    if (!force && length > MAX_UNFORCED_LENGTH)
        return;
    // The first report of a tag wins, and later duplicates are ignored.
    if (tags().count(tag))
        return;
    TagValue value(tag, type, data, length);
    if (!littleEndian) {
        // A big-endian SHORT 1 arrives as 00 01 and is kept as 01 00. A RATIONAL is turned in two
        // 4-byte halves, so the numerator stays in front.
        const uint32_t unit = swapUnitFor(type);
        if (unit > 1)
            swapUnits(value.getMutableBytes(), length, unit);
    }
    editTags().emplace(tag, std::move(value));
}

void ImageMetadata::serialize(std::vector<uint8_t>& out) const
{
    SL_ASSERT(_isInitialized);
    // Counted beforehand so that the buffer is allocated once: 4 bytes of version plus header and
    // data of each stored tag. A single SHORT makes 4 + 10 + 2 = 16.
    size_t size = 4;
    for (const auto& [tag, value] : tags())
        if (isWritten(tag))
            size += ENTRY_HEADER + value.getLength();
    out.clear();
    out.reserve(size);
    put32(out, SERIALIZED_VERSION);
    for (const auto& [tag, value] : tags()) {
        if (!isWritten(tag))
            continue;
        SL_ASSERT(value.getType() != 0);
        put32(out, tag);
        out.push_back(uint8_t(value.getType()));
        out.push_back(uint8_t(value.getType() >> 8));
        put32(out, value.getLength());
        out.insert(out.end(), value.getBytes(), value.getBytes() + value.getLength());
    }
}

void ImageMetadata::deserialize(std::span<const uint8_t> blob)
{
    _tags.reset();
    _isInitialized = true;
    if (blob.size() < 4)
        return;
    const uint32_t version = get32(blob.data());
    // Only the upper half of the version decides: 0x00010002 is read, while 0x00020000 leaves the
    // object initialised but empty.
    if ((version >> 16) != 1 || blob.size() == 4)
        return;
    size_t pos = 4;
    while (pos < blob.size()) {
        const size_t remaining = blob.size() - pos;
        const uint8_t* p = blob.data() + pos;
        // The header must fit before its length field is read. The length is then compared with
        // what remains after the header, which avoids a sum that could wrap: with 30 bytes left,
        // 20 passes and 21 fails. Entries read before a bad one are kept.
        if (remaining < ENTRY_HEADER || get32(p + 6) > remaining - ENTRY_HEADER) {
            Logging::warn(Logging::getCategory("ImageMetadata::deserialize"),
                          L"Invalid serialized tags buffer (version = %08Xh, total length = %u)",
                          version, unsigned(blob.size()));
            return;
        }
        const uint32_t tag = get32(p);
        const uint16_t type = uint16_t(p[4] | p[5] << 8);
        const uint32_t length = get32(p + 6);
        // An entry of type 0 could not be written again: it is passed over.
        if (type != TIFF_EMPTY && !tags().count(tag))
            editTags().emplace(tag, TagValue(tag, type, p + ENTRY_HEADER, length));
        pos += ENTRY_HEADER + length;
    }
}

uint32_t ImageMetadata::getSerializedSize() const
{
    uint32_t size = 1;
    for (const auto& [tag, value] : tags())
        size += ENTRY_HEADER + value.getLength();
    return size;
}

bool ImageMetadata::equals(const ImageMetadata& other) const
{
    // With equal counts, finding each of our tags in the other table with the same value proves
    // the tables identical, so no second walk is needed. Tags that serialize leaves out are
    // compared too.
    if (_isInitialized != other._isInitialized || tags().size() != other.tags().size())
        return false;
    for (const auto& [tag, value] : tags()) {
        auto it = other.tags().find(tag);
        if (it == other.tags().end() || !(it->second == value))
            return false;
    }
    return true;
}

bool ImageMetadata::hasExif() const
{
    SL_ASSERT(_isInitialized);
    return std::any_of(std::begin(EXIF_TAGS), std::end(EXIF_TAGS),
                       [this](uint32_t tag) { return tags().count(tag) > 0; });
}

bool ImageMetadata::getTag(uint32_t tag, TagValue& out) const
{
    SL_ASSERT(_isInitialized);
    auto it = tags().find(tag);
    if (it != tags().end()) {
        out = it->second;
        return true;
    }
    // A missing tag still fills `out`: with its number and, for the tags below, a default value.
    // The false result tells the caller that the value was not in the image.
    out = TagValue();
    out.setTag(tag);
    switch (tag) {
    case TAG_ORIENTATION:
        out.setNumber(TIFF_SHORT, 1);
        break;
    case 282: // XResolution
    case 283: // YResolution
        out.setNumber(TIFF_RATIONAL, 72, 1);
        break;
    case 296:   // ResolutionUnit
    case 41488: // FocalPlaneResolutionUnit
        out.setNumber(TIFF_SHORT, 2);
        break;
    case 34850: // ExposureProgram
    case 37383: // MeteringMode
    case 37384: // LightSource
    case 41991: // GainControl
        out.setNumber(TIFF_SHORT, 0);
        break;
    default:
        break;
    }
    return false;
}

int64_t ImageMetadata::getDateTaken() const
{
    SL_ASSERT(_isInitialized);
    // The order is the preference. A tag whose text yields 0 is passed over like a missing one, so
    // 0 at the end means that no usable date was found.
    for (uint32_t tag : {TAG_DATE_TIME_ORIGINAL, TAG_DATE_TIME, TAG_DATE_TIME_DIGITIZED}) {
        auto it = tags().find(tag);
        if (it == tags().end())
            continue;
        const int64_t time = Utils::parseExifDateTime(dateTagText(it->second));
        if (time != 0)
            return time;
    }
    return 0;
}

tstring ImageMetadata::dateTagText(const TagValue& value)
{
    // Many cameras write the 19 characters without their terminator; such a
    // date is as good as a terminated one.
    const bool terminated = value.getLength() == 20 && value.getBytes()[19] == 0;
    // Any other length is refused, and so is a 20-byte value whose last byte is not null. The text
    // returned is 19 characters in both accepted cases.
    if (value.getType() != TIFF_ASCII || !(terminated || value.getLength() == 19))
        return {};
    const char* text = reinterpret_cast<const char*>(value.getBytes());
    return tstring(text, text + 19);
}

tstring ImageMetadata::firstText(uint32_t first, uint32_t second) const
{
    SL_ASSERT(_isInitialized);
    // Presence decides, not content: if the first tag exists, its text is returned even when
    // empty, and the second is not tried.
    for (uint32_t tag : {first, second}) {
        auto it = tags().find(tag);
        if (it != tags().end())
            return it->second.toString();
    }
    return {};
}

tstring ImageMetadata::getApertureText() const
{
    return firstText(0x829D, 0x9202);
}

tstring ImageMetadata::getShutterSpeedText() const
{
    return firstText(0x829A, 0x9201);
}

tstring ImageMetadata::getIsoText() const
{
    return firstText(0x8827, 0xA215);
}

void ImageMetadata::resetOrientation()
{
    SL_ASSERT(_isInitialized);
    if (!_tags)
        return;
    auto it = _tags->find(TAG_ORIENTATION);
    // Only a stored orientation is rewritten. A missing one is not added, since getTag already
    // answers 1 for it.
    if (it != _tags->end())
        it->second.setNumber(TIFF_SHORT, 1);
}

} // namespace Images
