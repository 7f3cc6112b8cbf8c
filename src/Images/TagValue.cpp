#include "Images/TagValue.h"

#include "Images/TagDefinitionTable.h"
#include "Utils/Exceptions.h"
#include "Utils/StringTable.h"

#include <QString>
#include <cmath>
#include <cstring>

namespace Images {

namespace {

// Tags with a display rule of their own.
enum : uint32_t {
    TAG_X_RESOLUTION = 282,
    TAG_Y_RESOLUTION = 283,
    TAG_EXPOSURE_TIME = 33434,
    TAG_F_NUMBER = 33437,
    TAG_EXIF_VERSION = 36864,
    TAG_SHUTTER_SPEED = 37377,
    TAG_APERTURE = 37378,
    TAG_BRIGHTNESS = 37379,
    TAG_EXPOSURE_BIAS = 37380,
    TAG_MAX_APERTURE = 37381,
    TAG_SUBJECT_DISTANCE = 37382,
    TAG_FLASH = 37385,
    TAG_FOCAL_LENGTH = 37386,
    TAG_USER_COMMENT = 37510,
    TAG_FLASH_ENERGY = 41483,
    TAG_FOCAL_X_RESOLUTION = 41486,
    TAG_FOCAL_Y_RESOLUTION = 41487,
    TAG_EXPOSURE_INDEX = 41493,
    TAG_DIGITAL_ZOOM = 41988,
};

constexpr uint32_t STR_UNKNOWN = 403;
constexpr uint32_t STR_INFINITY = 410;
constexpr uint32_t STR_NOT_USED = 411;
constexpr uint32_t STR_SHUTTER_NAMES = 30010;
constexpr uint32_t STR_FLASH_NAMES = 30013;
constexpr uint32_t MAX_SHOWN_VALUES = 10;

bool isValidUtf8(const char* s, size_t n)
{
    size_t i = 0;
    while (i < n) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        size_t extra = 0;
        if (c >= 0x80) {
            if ((c >> 5) == 6)
                extra = 1;
            else if ((c >> 4) == 14)
                extra = 2;
            else if ((c >> 3) == 30)
                extra = 3;
            else
                return false;
        }
        if (i + extra >= n && extra > 0)
            return false;
        for (size_t k = 1; k <= extra; ++k)
            if ((static_cast<unsigned char>(s[i + k]) >> 6) != 2)
                return false;
        i += extra + 1;
    }
    return true;
}

// Camera texts: UTF-8 when they are valid UTF-8, else single-byte Latin-1.
tstring textOf(const uint8_t* bytes, size_t n)
{
    const char* s = reinterpret_cast<const char*>(bytes);
    n = strnlen(s, n);
    if (isValidUtf8(s, n))
        return Utils::fromUtf8(std::string(s, n));
    tstring out;
    for (size_t i = 0; i < n; ++i)
        out += wchar_t(bytes[i]);
    return out;
}

// The name that "<value>=" gives in a value-names string, up to " ; ".
tstring valueName(uint32_t valueNamesId, int64_t value)
{
    const tstring names = Utils::StringTable::load(valueNamesId);
    const tstring key = Utils::formatted(L"<%I64d>=", value);
    size_t pos = 0;
    while ((pos = names.find(key, pos)) != tstring::npos) {
        if (pos == 0 || names[pos - 1] == L' ')
            break;
        pos += key.size();
    }
    if (pos == tstring::npos)
        return {};
    const size_t start = pos + key.size();
    const size_t end = names.find(L" ; ", start);
    return names.substr(start, end == tstring::npos ? tstring::npos : end - start);
}

} // namespace

TagValue::TagValue(uint32_t tag, uint16_t type, const uint8_t* bytes, uint32_t length)
    : _tag(tag), _type(type)
{
    setValue(bytes, length);
}

TagValue::TagValue(const TagValue& other) : _tag(other._tag), _type(other._type)
{
    setValue(other.getBytes(), other._length);
}

TagValue& TagValue::operator=(const TagValue& other)
{
    if (this == &other)
        return *this;
    _tag = other._tag;
    _type = other._type;
    setValue(other.getBytes(), other._length);
    return *this;
}

void TagValue::setValue(const uint8_t* bytes, uint32_t length)
{
    SL_ASSERT(length == 0 || bytes != nullptr);
    std::unique_ptr<uint8_t[]> heap;
    if (length > INLINE_BYTES) {
        heap.reset(new uint8_t[length]);
        std::memcpy(heap.get(), bytes, length);
    } else if (length > 0) {
        std::memmove(_inline, bytes, length);
    }
    _heap = std::move(heap);
    _length = length;
}

void TagValue::setNumber(uint16_t type, uint32_t value, uint32_t denominator)
{
    uint8_t bytes[8];
    auto put32 = [&bytes](int at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            bytes[at + i] = uint8_t(v >> (8 * i));
    };
    uint32_t length = 0;
    switch (type) {
    case TIFF_BYTE:
        bytes[0] = uint8_t(value);
        length = 1;
        break;
    case TIFF_SHORT:
        bytes[0] = uint8_t(value);
        bytes[1] = uint8_t(value >> 8);
        length = 2;
        break;
    case TIFF_LONG:
    case TIFF_SLONG:
        put32(0, value);
        length = 4;
        break;
    case TIFF_RATIONAL:
    case TIFF_SRATIONAL:
        put32(0, value);
        put32(4, denominator);
        length = 8;
        break;
    default:
        SL_ASSERT(false);
    }
    _type = type;
    setValue(bytes, length);
}

uint32_t TagValue::getCount() const
{
    switch (_type) {
    case TIFF_SHORT:
    case TIFF_SSHORT:
        return _length / 2;
    case TIFF_LONG:
    case TIFF_SLONG:
        return _length / 4;
    case TIFF_RATIONAL:
    case TIFF_SRATIONAL:
        return _length / 8;
    default:
        return _length;
    }
}

bool TagValue::operator==(const TagValue& other) const
{
    return _tag == other._tag && _type == other._type && _length == other._length &&
           (_length == 0 || std::memcmp(getBytes(), other.getBytes(), _length) == 0);
}

uint32_t TagValue::read32(uint32_t offset) const
{
    const uint8_t* p = getBytes() + offset;
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

std::optional<int64_t> TagValue::getInteger() const
{
    const uint8_t* p = getBytes();
    if (_type == TIFF_BYTE && _length >= 1)
        return p[0];
    if (_type == TIFF_SHORT && _length >= 2)
        return uint16_t(p[0] | p[1] << 8);
    if (_type == TIFF_LONG && _length >= 4)
        return read32(0);
    if (_type == TIFF_SLONG && _length >= 4)
        return int32_t(read32(0));
    return std::nullopt;
}

std::optional<double> TagValue::getRational() const
{
    if ((_type != TIFF_RATIONAL && _type != TIFF_SRATIONAL) || _length != 8)
        return std::nullopt;
    const uint32_t num = read32(0);
    const uint32_t den = read32(4);
    if (den == 0)
        return std::nullopt;
    if (_type == TIFF_RATIONAL)
        return double(num) / double(den);
    return double(int32_t(num)) / double(int32_t(den));
}

tstring TagValue::getName() const
{
    const TagDefinition* def = TagDefinitionTable::find(_tag);
    SL_ASSERT(def != NULL);
    return Utils::StringTable::load(def->nameId);
}

tstring TagValue::rawText(uint32_t valueNamesId) const
{
    if (valueNamesId != 0) {
        const auto integer = getInteger();
        return integer ? valueName(valueNamesId, *integer) : tstring();
    }
    if (_type == TIFF_ASCII) {
        if (_length == 0 || getBytes()[_length - 1] != 0)
            return {};
        return textOf(getBytes(), _length);
    }
    const uint8_t* p = getBytes();
    const uint32_t count = getCount();
    tstring out;
    for (uint32_t i = 0; i < std::min(count, MAX_SHOWN_VALUES); ++i) {
        if (i > 0)
            out += L',';
        switch (_type) {
        case TIFF_BYTE: out += Utils::formatted(L"%u", unsigned(p[i])); break;
        case TIFF_SHORT: out += Utils::formatted(L"%u", unsigned(p[2 * i] | p[2 * i + 1] << 8)); break;
        case TIFF_LONG: out += Utils::formatted(L"%u", read32(4 * i)); break;
        case TIFF_SLONG: out += Utils::formatted(L"%d", int32_t(read32(4 * i))); break;
        case TIFF_RATIONAL: out += Utils::formatted(L"%u/%u", read32(8 * i), read32(8 * i + 4)); break;
        case TIFF_SRATIONAL:
            out += Utils::formatted(L"%d/%d", int32_t(read32(8 * i)), int32_t(read32(8 * i + 4)));
            break;
        default: return {};
        }
    }
    if (count > MAX_SHOWN_VALUES)
        out += L",...";
    return out;
}

// The text of the tags that have a display rule of their own. `hasRule`
// tells whether the tag has one; `withUnit` whether the row's unit applies.
tstring TagValue::ownRuleText(bool& hasRule, bool& withUnit) const
{
    hasRule = true;
    withUnit = true;
    const auto r = getRational();
    const bool rational8 = (_type == TIFF_RATIONAL || _type == TIFF_SRATIONAL) && _length == 8;
    const uint32_t numerator = rational8 ? read32(0) : 0;
    switch (_tag) {
    case TAG_X_RESOLUTION:
    case TAG_Y_RESOLUTION:
    case TAG_FLASH_ENERGY:
    case TAG_FOCAL_X_RESOLUTION:
    case TAG_FOCAL_Y_RESOLUTION:
    case TAG_F_NUMBER:
        return r ? Utils::formatted(L"%0.1f", *r) : tstring();
    case TAG_EXPOSURE_TIME:
        if (!r || *r <= 0)
            return {};
        if (*r >= 1)
            return Utils::formatted(L"%d", int(*r));
        // 1 / r as denominator / numerator keeps 1/250 exact.
        return Utils::formatted(L"1/%d", int(double(read32(4)) / double(numerator)));
    case TAG_EXIF_VERSION: {
        if (_type != TIFF_UNDEFINED || _length != 4)
            return {};
        const uint8_t* c = getBytes();
        if (c[0] == '0')
            return Utils::formatted(L"%c.%c%c", wchar_t(c[1]), wchar_t(c[2]), wchar_t(c[3]));
        return Utils::formatted(L"%c%c%c%c", wchar_t(c[0]), wchar_t(c[1]), wchar_t(c[2]),
                                wchar_t(c[3]));
    }
    case TAG_SHUTTER_SPEED: {
        if (!r)
            return {};
        if (*r == std::floor(*r)) {
            const tstring name = valueName(STR_SHUTTER_NAMES, int64_t(*r));
            if (!name.empty())
                return name;
        }
        const double t = std::pow(0.5, *r);
        if (t <= 0.5)
            return Utils::formatted(L"1/%0.0f", 1.0 / t);
        return Utils::formatted(L"%0.1f", t);
    }
    case TAG_APERTURE:
    case TAG_MAX_APERTURE:
        return r ? Utils::formatted(L"%0.1f", std::pow(2.0, *r * 0.5)) : tstring();
    case TAG_BRIGHTNESS:
        if (!r || numerator == 0xFFFFFFFFu)
            return {};
        return numerator == 0 ? tstring(L"0.0") : Utils::formatted(L"%+0.1f", *r);
    case TAG_EXPOSURE_BIAS:
        if (!r)
            return {};
        return numerator == 0 ? tstring(L"0.0") : Utils::formatted(L"%+0.1f", *r);
    case TAG_SUBJECT_DISTANCE:
        if (!r)
            return {};
        if (numerator == 0xFFFFFFFFu || numerator == 0) {
            withUnit = false;
            return Utils::StringTable::load(numerator == 0 ? STR_UNKNOWN : STR_INFINITY);
        }
        return Utils::formatted(L"%0.1f", *r);
    case TAG_FLASH: {
        if (_type != TIFF_SHORT || _length != 2)
            return {};
        return valueName(STR_FLASH_NAMES, getBytes()[0] & 1);
    }
    case TAG_FOCAL_LENGTH:
        return (r && *r != 0) ? Utils::formatted(L"%d", int(*r)) : tstring();
    case TAG_USER_COMMENT:
        return userCommentText();
    case TAG_EXPOSURE_INDEX:
        return r ? Utils::formatted(L"%d", int(*r)) : tstring();
    case TAG_DIGITAL_ZOOM:
        if (!r)
            return {};
        return *r == 0 ? Utils::StringTable::load(STR_NOT_USED) : Utils::formatted(L"%0.1f", *r);
    default:
        hasRule = false;
        return {};
    }
}

tstring TagValue::userCommentText() const
{
    if (_type != TIFF_UNDEFINED || _length < 9)
        return {};
    const uint8_t* p = getBytes();
    if (std::memcmp(p, "ASCII\0\0\0", 8) == 0)
        return textOf(p + 8, _length - 8);
    if (std::memcmp(p, "UNICODE\0", 8) != 0 || _length - 8 < 2)
        return {};
    std::u16string utf16;
    for (uint32_t i = 8; i + 1 < _length; i += 2) {
        const char16_t c = char16_t(p[i] | p[i + 1] << 8);
        if (c == 0)
            break;
        utf16 += c;
    }
    return QString::fromUtf16(utf16.data(), qsizetype(utf16.size())).toStdWString();
}

tstring TagValue::toString() const
{
    if (isEmpty())
        return {};
    const TagDefinition* def = TagDefinitionTable::find(_tag);
    SL_ASSERT(def != NULL);
    bool hasRule = false;
    bool withUnit = true;
    tstring text = ownRuleText(hasRule, withUnit);
    if (!hasRule)
        text = rawText(def->valueNamesId);
    if (text.empty() || !withUnit || def->unitFormatId == 0)
        return text;
    return Utils::formatted(Utils::StringTable::get(def->unitFormatId), text);
}

} // namespace Images
