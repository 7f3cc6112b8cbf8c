// The EXIF and TIFF tags of one image.
//
// Filled from an image file's bytes (read) or from the blob that the
// catalogue keeps (deserialize), and turned back into that blob (serialize):
//
//   offset 0: version 0x00010000 (32-bit little-endian)
//   then per tag, in ascending tag order: tag id (32), TIFF type (16, never
//   0), value length n (32), n value bytes (little-endian).
//
// Five bulky tags (thumbnail data, the JPEG tables, the ICC profile and the
// maker note) are kept in memory but never written to the blob.
#pragma once

#include "Images/ExifTagsObserver.h"
#include "Images/TagValue.h"
#include "Utils/Utils.h"

#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <vector>

namespace Images {

class ImageMetadata : public ExifTagsObserver {
public:
    static constexpr uint32_t SERIALIZED_VERSION = 0x00010000;
    // Tags reported unforced are kept only up to this size.
    static constexpr uint32_t MAX_UNFORCED_LENGTH = 256;

    enum : uint32_t {
        TAG_ORIENTATION = 274,
        TAG_DATE_TIME = 0x0132,
        TAG_DATE_TIME_ORIGINAL = 0x9003,
        TAG_DATE_TIME_DIGITIZED = 0x9004,
    };

    ImageMetadata() = default;
    ImageMetadata(const ImageMetadata& other);
    ImageMetadata& operator=(const ImageMetadata& other);
    ~ImageMetadata() override = default;

    // Reads the tags of an image file's bytes. The path only serves messages.
    // Returns whether at least one tag was stored; the store is initialised
    // either way.
    bool read(std::span<const uint8_t> fileBytes, const tstring& path = {});

    void onTag(uint32_t tag, uint16_t type, uint32_t length, const uint8_t* data, bool force,
               bool littleEndian) override;

    void serialize(std::vector<uint8_t>& out) const;
    // Replaces the tags by those of a blob. A damaged blob gives the tags
    // before the damage (and a logged warning); a blob of another version
    // gives none.
    void deserialize(std::span<const uint8_t> blob);

    // The memory measure of the undo budget.
    uint32_t getSerializedSize() const;
    bool equals(const ImageMetadata& other) const;

    bool isInitialized() const { return _isInitialized; }
    bool hasExif() const;
    // A copy of the tag's value and true; or its default value and false.
    bool getTag(uint32_t tag, TagValue& out) const;
    // When the picture was taken, in seconds since 1970 (the camera's wall
    // clock read as UTC); 0 when no date tag is usable.
    int64_t getDateTaken() const;
    // The 19 characters of a date tag's value ("YYYY:MM:DD hh:mm:ss" when
    // it is one): an ASCII value of 20 bytes ending in its terminator, or
    // of 19 without one, as many cameras write it; empty for any other.
    static tstring dateTagText(const TagValue& value);
    tstring getApertureText() const;
    tstring getShutterSpeedText() const;
    tstring getIsoText() const;
    // Sets Orientation to 1 (normal) when the tag is present.
    void resetOrientation();

    const std::map<uint32_t, TagValue>& getTags() const { return tags(); }

private:
    using Tags = std::map<uint32_t, TagValue>;

    static bool isWritten(uint32_t tag);
    tstring firstText(uint32_t first, uint32_t second) const;
    const Tags& tags() const { return _tags ? *_tags : noTags(); }
    static const Tags& noTags();
    Tags& editTags();

    bool _isInitialized = false;
    // Made with the first tag stored: every image record the catalogue
    // keeps in memory holds a store, nearly all of them never read, and an
    // empty map costs 48 bytes where a pointer costs 8.
    std::unique_ptr<Tags> _tags;
};

} // namespace Images
