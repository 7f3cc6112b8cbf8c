#pragma once

#include "Utils/Utils.h"

#include <cstdint>
#include <memory>
#include <optional>

namespace Images {

// TIFF field types.
enum TiffType : uint16_t {
    TIFF_EMPTY = 0,
    TIFF_BYTE = 1,
    TIFF_ASCII = 2,
    TIFF_SHORT = 3,
    TIFF_LONG = 4,
    TIFF_RATIONAL = 5,
    TIFF_SBYTE = 6,
    TIFF_UNDEFINED = 7,
    TIFF_SSHORT = 8,
    TIFF_SLONG = 9,
    TIFF_SRATIONAL = 10,
    TIFF_FLOAT = 11,
    TIFF_DOUBLE = 12,
};

// One EXIF/TIFF tag: its id, TIFF type and value bytes, always in
// little-endian byte order. Type 0 is an empty value. Values of up to 20
// bytes are kept inside the object.
class TagValue {
public:
    static constexpr uint32_t INLINE_BYTES = 20;

    TagValue() = default;
    TagValue(uint32_t tag, uint16_t type, const uint8_t* bytes, uint32_t length);
    TagValue(const TagValue& other);
    TagValue& operator=(const TagValue& other);
    ~TagValue() = default;

    uint32_t getTag() const { return _tag; }
    uint16_t getType() const { return _type; }
    uint32_t getLength() const { return _length; }
    const uint8_t* getBytes() const { return _heap ? _heap.get() : _inline; }
    uint8_t* getMutableBytes() { return _heap ? _heap.get() : _inline; }
    bool isEmpty() const { return _type == TIFF_EMPTY; }

    // The number of values the bytes hold for the type.
    uint32_t getCount() const;

    void setTag(uint32_t tag) { _tag = tag; }
    void setType(uint16_t type) { _type = type; }
    // Replaces the bytes by a copy of the given ones.
    void setValue(const uint8_t* bytes, uint32_t length);
    // Makes the value one number of the type: BYTE, SHORT, LONG, SLONG, or
    // (with the denominator) RATIONAL and SRATIONAL.
    void setNumber(uint16_t type, uint32_t value, uint32_t denominator = 1);

    bool operator==(const TagValue& other) const;

    // The first value as an integer: BYTE, SHORT, LONG and SLONG.
    std::optional<int64_t> getInteger() const;
    // The first value as a number: RATIONAL (unsigned) or SRATIONAL (signed)
    // of exactly one value with a denominator other than 0.
    std::optional<double> getRational() const;

    // The tag's name in the image details; only tags of TagDefinitionTable
    // have one.
    tstring getName() const;
    // The value as the image details show it, with its unit; empty when the
    // value cannot be shown.
    tstring toString() const;

private:
    uint32_t read32(uint32_t offset) const;
    tstring rawText(uint32_t valueNamesId) const;
    tstring ownRuleText(bool& hasRule, bool& withUnit) const;
    tstring userCommentText() const;

    uint32_t _tag = 0;
    uint16_t _type = TIFF_EMPTY;
    uint32_t _length = 0;
    uint8_t _inline[INLINE_BYTES] = {};
    std::unique_ptr<uint8_t[]> _heap;
};

} // namespace Images
