/*
 * Tests the store of an image's metadata tags and the EXIF reader that fills it. The store is
 * checked for its serialised layout, its tolerance of damaged blobs, its defaults, display texts
 * and dates, and the independence of copies. The reader is checked on built TIFF blocks in both
 * byte orders, intact, damaged, cut off and with single bits flipped. Tags enter the store through
 * onTag(), whether a helper or the parser supplies them, and values are kept little-endian. A
 * store must first be initialised by read() or deserialize(), since most queries assert it.
 */
#include "Images/ImageMetadata.h"

#include "Images/ExifParser.h"
#include "Platform/Codecs/ExifOrientation.h"
#include "TiffBuilder.h"
#include "Utils/Exceptions.h"

#include <gtest/gtest.h>

using Images::ImageMetadata;
using Images::TagValue;
using Testing::TiffBuilder;

namespace {

std::vector<uint8_t> blobOf(const ImageMetadata& md)
{
    std::vector<uint8_t> out;
    md.serialize(out);
    return out;
}

// Signed rationals are passed as their 32-bit pattern: uint32_t(-1) with type 10 means -1.
TagValue rational(uint32_t tag, uint16_t type, uint32_t num, uint32_t den)
{
    TagValue v;
    v.setTag(tag);
    v.setNumber(type, num, den);
    return v;
}

// The length is that of the string, embedded zeros included. Callers give std::string an explicit
// size, as a plain literal would end at the first zero and lose the terminator.
TagValue bytesValue(uint32_t tag, uint16_t type, const std::string& bytes)
{
    return TagValue(tag, type, reinterpret_cast<const uint8_t*>(bytes.data()), uint32_t(bytes.size()));
}

ImageMetadata withTags(const std::vector<TagValue>& tags)
{
    ImageMetadata md;
    // Finds nothing in the empty input but leaves the store initialised; without it the queries
    // would assert.
    md.read({}); // initialised, empty
    for (const TagValue& v : tags)
        md.onTag(v.getTag(), v.getType(), v.getLength(), v.getBytes(), true, true);
    return md;
}

} // namespace

TEST(ImageMetadata, SerialisesToTheStoredLayout)
{
    // An empty store still writes its version, four bytes with the 1 in the third.
    EXPECT_EQ(blobOf(withTags({})), (std::vector<uint8_t>{0, 0, 1, 0}));

    TagValue orientation;
    orientation.setTag(274);
    orientation.setNumber(Images::TIFF_SHORT, 1);
    // After the four version bytes comes one entry: the tag 274 = 0x0112 in four bytes, the type 3
    // in two, the length 2 in four, then the value 1 in two. That makes 4 + 10 + 2 = 16 bytes,
    // with the low byte first throughout.
    EXPECT_EQ(blobOf(withTags({orientation})),
              (std::vector<uint8_t>{0, 0, 1, 0, 0x12, 0x01, 0, 0, 3, 0, 2, 0, 0, 0, 1, 0}));
}

TEST(ImageMetadata, DeserialisesWhatItSerialised)
{
    // Three kinds and sizes of value must survive the round trip: 8 bytes of rational, 23 of text
    // with its terminator, and 100 raw bytes.
    const ImageMetadata md = withTags({rational(282, Images::TIFF_RATIONAL, 300, 1),
                                       bytesValue(0x010F, Images::TIFF_ASCII, std::string("Maker with a long name\0", 23)),
                                       bytesValue(0x9286, Images::TIFF_UNDEFINED, std::string(100, 'x'))});
    ImageMetadata back;
    back.deserialize(blobOf(md));
    EXPECT_TRUE(back.isInitialized());
    EXPECT_TRUE(back.equals(md));
    EXPECT_EQ(back.getSerializedSize(), md.getSerializedSize());

    ImageMetadata empty;
    // The version alone is a valid blob and gives an initialised store without tags, which is not
    // the same as a store that was never filled.
    empty.deserialize(std::vector<uint8_t>{0, 0, 1, 0});
    EXPECT_TRUE(empty.isInitialized());
    EXPECT_TRUE(empty.getTags().empty());
}

TEST(ImageMetadata, MakerNoteStaysInMemoryButNotInTheBlob)
{
    const ImageMetadata md = withTags({bytesValue(0x927C, Images::TIFF_UNDEFINED, "maker"),
                                       bytesValue(0x010F, Images::TIFF_ASCII, std::string("Make\0", 5))});
    // Each tag counts 10 header bytes and 5 value bytes. The maker note is included here although
    // the blob leaves it out, so this number is not the blob's length, which is 4 + 15 = 19.
    EXPECT_EQ(md.getSerializedSize(), 1u + 15u + 15u);
    ImageMetadata back;
    back.deserialize(blobOf(md));
    EXPECT_EQ(back.getTags().size(), 1u);
    EXPECT_FALSE(back.equals(md));
}

TEST(ImageMetadata, DamagedBlobsKeepWhatCameBefore)
{
    TagValue orientation;
    orientation.setTag(274);
    orientation.setNumber(Images::TIFF_SHORT, 6);
    // The offsets used below follow from this layout: version at 0, first entry at 4 with its
    // value at 14, second entry at 16 with its value at 26, end at 34.
    const std::vector<uint8_t> good = blobOf(withTags({orientation, rational(282, 5, 72, 1)}));

    struct Case {
        const char* name;
        std::vector<uint8_t> blob;
        size_t tags;
    };
    // Takes three bytes off the second entry's value; the first entry is untouched and must be
    // kept.
    std::vector<uint8_t> truncated(good.begin(), good.end() - 3);
    std::vector<uint8_t> hugeLength = good;
    // The length field starts 6 bytes into an entry. Setting its lowest and highest byte turns 8
    // into 0xFF0000FF, far beyond the end of the blob.
    hugeLength[16 + 6] = 0xFF, hugeLength[16 + 9] = 0xFF; // second entry's length
    std::vector<uint8_t> version2 = good;
    version2[2] = 2;
    std::vector<uint8_t> typeZero = good;
    // Only the type is spoiled. The entry's length still leads to the next entry, so the second
    // tag is found.
    typeZero[8] = 0; // first entry's type
    // Keeps 25 bytes, which is 9 of the second entry's 10 header bytes.
    std::vector<uint8_t> shortHeader(good.begin(), good.begin() + 4 + 16 + 5);
    const Case cases[] = {
        {"whole", good, 2},
        {"last entry cut", truncated, 1},
        {"length beyond the end", hugeLength, 1},
        {"another version", version2, 0},
        {"entry of type 0 passed over", typeZero, 1},
        {"entry header cut", shortHeader, 1},
        {"shorter than the version", {0, 0}, 0},
    };
    for (const Case& c : cases) {
        ImageMetadata md;
        md.deserialize(c.blob);
        EXPECT_TRUE(md.isInitialized()) << c.name;
        EXPECT_EQ(md.getTags().size(), c.tags) << c.name;
        // Whatever was accepted can be written again.
        EXPECT_NO_THROW(blobOf(md)) << c.name;
    }
}

TEST(ImageMetadata, QueriesNeedAnInitialisedStore)
{
    // Neither read() nor deserialize() has run, so even asking for a tag is a programming error
    // and not simply a miss.
    ImageMetadata md;
    TagValue v;
    EXPECT_THROW(md.hasExif(), Utils::Exceptions::AssertException);
    EXPECT_THROW(md.getTag(274, v), Utils::Exceptions::AssertException);
    EXPECT_THROW(md.getDateTaken(), Utils::Exceptions::AssertException);
    std::vector<uint8_t> out;
    EXPECT_THROW(md.serialize(out), Utils::Exceptions::AssertException);
}

TEST(ImageMetadata, AbsentTagsGiveTheirDefaults)
{
    const ImageMetadata md = withTags({});
    struct Case {
        uint32_t tag;
        uint16_t type;
        std::optional<int64_t> integer;
        std::optional<double> rational;
    };
    // A default is either an integer or a rational, and the other accessor stays empty. Tag 271
    // has no default at all, which shows as type 0.
    const Case cases[] = {{274, 3, 1, {}}, {296, 3, 2, {}}, {41488, 3, 2, {}}, {282, 5, {}, 72.0},
                          {283, 5, {}, 72.0}, {34850, 3, 0, {}}, {41991, 3, 0, {}}, {271, 0, {}, {}}};
    for (const Case& c : cases) {
        TagValue v;
        // The value is filled with the default although the result is false, so a caller that must
        // tell a stored tag from a default has to look at the result.
        EXPECT_FALSE(md.getTag(c.tag, v)) << c.tag;
        EXPECT_EQ(v.getType(), c.type) << c.tag;
        EXPECT_EQ(v.getInteger(), c.integer) << c.tag;
        EXPECT_EQ(v.getRational(), c.rational) << c.tag;
    }
}

TEST(ImageMetadata, DisplayTexts)
{
    struct Case {
        TagValue value;
        const wchar_t* text;
    };
    // Exposure times are reduced, 10/2500 to 1/250. Tags 37377 and 37378 hold logarithms to base
    // 2: a shutter value of 7 gives 2^7 = 128, shown as the customary 1/125; 13/2 gives 2^6.5 =
    // 90.5, shown as 1/91; -1/3 gives 2^(1/3) = 1.26 seconds, shown as 1.3. An aperture value of 3
    // gives 2^(3/2) = 2.83, shown as f/2.8. The focal length 56.7 is cut to 56, not rounded.
    const Case cases[] = {
        {rational(33434, 5, 1, 250), L"1/250 sec"},
        {rational(33434, 5, 10, 2500), L"1/250 sec"},
        {rational(33434, 5, 2, 1), L"2 sec"},
        {rational(33434, 5, 0, 1), L""},
        {rational(37377, 10, 7, 1), L"1/125 sec"},
        {rational(37377, 10, 13, 2), L"1/91 sec"},
        {rational(37377, 10, uint32_t(-1), 3), L"1.3 sec"},
        {rational(33437, 5, 28, 10), L"f/2.8"},
        {rational(37378, 5, 3, 1), L"f/2.8"},
        {rational(37380, 10, 0, 1), L"0.0 EV"},
        {rational(37380, 10, 2, 3), L"+0.7 EV"},
        {rational(37380, 10, uint32_t(-1), 3), L"-0.3 EV"},
        {rational(37379, 10, 0xFFFFFFFF, 1), L""},
        {rational(37382, 5, 0xFFFFFFFF, 1), L"Infinity"},
        {rational(37382, 5, 0, 1), L"unknown"},
        {rational(37382, 5, 35, 10), L"3.5 meters"},
        // Unsigned numerators above 2^31 stay positive.
        {rational(282, 5, 3000000000u, 1000000000u), L"3.0"},
        {rational(37386, 5, 567, 10), L"56 mm"},
        {rational(41988, 5, 0, 1), L"Not Used"},
        {rational(41988, 5, 3, 2), L"1.5"},
        {rational(41493, 5, 400, 1), L"400"},
        {bytesValue(36864, 7, "0220"), L"2.20"},
        {bytesValue(36864, 7, "1234"), L"1234"},
        {bytesValue(37510, 7, std::string("ASCII\0\0\0Hello", 13)), L"Hello"},
        {bytesValue(37510, 7, std::string("UNICODE\0H\0i\0", 12)), L"Hi"},
        {bytesValue(37510, 7, std::string("JIS\0\0\0\0\0abc", 11)), L""},
        {bytesValue(0x010F, 2, std::string("Canon\0", 6)), L"Canon"},
        {bytesValue(0x010F, 2, std::string("Canon", 5)), L""},
        {bytesValue(0x010F, 2, std::string("Caf\xc3\xa9\0", 6)), L"Caf\u00e9"},
        {bytesValue(0x010F, 2, std::string("Caf\xe9\0", 5)), L"Caf\u00e9"},
    };
    // For the text cases, an ASCII value without its final zero gives an empty text, and bytes
    // that are not valid UTF-8 are read as Latin-1, so both spellings of the accented name come
    // out alike. Tag 37510 starts with eight bytes naming its character set; the JIS one yields no
    // text.
    for (const Case& c : cases)
        EXPECT_EQ(c.value.toString(), c.text) << c.value.getTag();

    TagValue v;
    v.setTag(274);
    v.setNumber(Images::TIFF_SHORT, 6);
    EXPECT_EQ(v.toString(), L"Rotated 90 Degrees Clockwise");
    // Orientations run from 1 to 8, so 9 has no text.
    v.setNumber(Images::TIFF_SHORT, 9);
    EXPECT_EQ(v.toString(), L"");
    v.setTag(0xA001);
    v.setNumber(Images::TIFF_SHORT, 65535);
    EXPECT_EQ(v.toString(), L"Uncalibrated");
    v.setTag(0x9209);
    // Only the lowest bit tells whether the flash fired; 0x19 is binary 11001, so the answer is
    // yes.
    v.setNumber(Images::TIFF_SHORT, 0x19);
    EXPECT_EQ(v.toString(), L"Yes");
    v.setTag(0x8827);
    v.setNumber(Images::TIFF_SHORT, 200);
    EXPECT_EQ(v.toString(), L"200");
    // 24 bytes of type 3 are twelve 16-bit numbers of 0x0101 = 257. Ten are written out and the
    // dots stand for the rest.
    const std::string many(24, '\x01');
    EXPECT_EQ(bytesValue(0xA002, 3, many).toString(), L"257,257,257,257,257,257,257,257,257,257,...");
    EXPECT_EQ(TagValue().toString(), L"");
    // A tag unknown to the display code asserts, whereas a known tag with an unusable value gives
    // an empty text. setNumber() likewise asserts for a type that holds no number.
    EXPECT_THROW(bytesValue(0x1234, 2, std::string("x\0", 2)).toString(),
                 Utils::Exceptions::AssertException);
    EXPECT_THROW(v.setNumber(Images::TIFF_ASCII, 1), Utils::Exceptions::AssertException);
}

TEST(ImageMetadata, ApertureShutterAndIsoTakeTheFirstPresentTag)
{
    TagValue iso;
    iso.setTag(0x8827);
    iso.setNumber(Images::TIFF_SHORT, 100);
    // The aperture value 3 stands first in the list and would read f/2.8, but the f-number 40/10
    // takes precedence, so the order of tags in the store does not matter. No exposure time is
    // given, hence the shutter speed comes from the logarithmic value.
    const ImageMetadata md = withTags({rational(0x9202, 5, 3, 1), rational(0x829D, 5, 40, 10),
                                       rational(0x9201, 10, 7, 1), iso});
    EXPECT_EQ(md.getApertureText(), L"f/4.0");
    EXPECT_EQ(md.getShutterSpeedText(), L"1/125 sec");
    EXPECT_EQ(md.getIsoText(), L"100");
    EXPECT_TRUE(md.hasExif());
    // A maker name belongs to the main image directory and does not count as EXIF.
    EXPECT_FALSE(withTags({bytesValue(0x010F, 2, std::string("A\0", 2))}).hasExif());
}

TEST(ImageMetadata, DateTakenSkipsUnusableTags)
{
    const auto date = [](uint32_t tag, const std::string& text) { return bytesValue(tag, 2, text); };
    // 20 bytes are the 19 characters of the date and the terminating zero.
    const std::string dto = std::string("2008:05:30 15:56:01\0", 20);
    const std::string dt = std::string("2001:02:03 04:05:06\0", 20);
    struct Case {
        const char* name;
        std::vector<TagValue> tags;
        int64_t expected;
    };
    // Results are seconds since 1970 with the text taken as UTC: 30 May 2008 is day 14029, times
    // 86400, plus 57361 seconds for 15:56:01, giving 1212162961. A value that is too short, not
    // terminated at 20 bytes or not a date is passed over for the next tag, here 0x0132. Zero
    // means that no usable date was found.
    const Case cases[] = {
        {"original first", {date(0x9003, dto), date(0x0132, dt)}, 1212162961},
        {"19 bytes without terminator", {date(0x9003, dto.substr(0, 19)), date(0x0132, dt)}, 1212162961},
        {"19 bytes, not a date", {date(0x9003, "2008:05:30 15:56:0x"), date(0x0132, dt)}, 981173106},
        {"18 bytes", {date(0x9003, dto.substr(0, 18)), date(0x0132, dt)}, 981173106},
        {"20 bytes, no terminator", {date(0x9003, dto.substr(0, 19) + "1"), date(0x0132, dt)}, 981173106},
        {"no clock", {date(0x9003, std::string("0000:00:00 00:00:00\0", 20))}, 0},
        {"digitized last", {date(0x9004, dt)}, 981173106},
        {"not a date", {date(0x9003, std::string("2008-05-30 15:56:01\0", 20))}, 0},
        {"none", {}, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(withTags(c.tags).getDateTaken(), c.expected) << c.name;
}

TEST(ImageMetadata, ResetOrientationOnlyTouchesAPresentTag)
{
    TagValue o;
    o.setTag(274);
    o.setNumber(Images::TIFF_SHORT, 8);
    ImageMetadata md = withTags({o});
    md.resetOrientation();
    TagValue v;
    ASSERT_TRUE(md.getTag(274, v));
    EXPECT_EQ(v.getInteger(), 1);
    ImageMetadata none = withTags({});
    none.resetOrientation();
    // Only the result tells, since the value would be filled with the default orientation in any
    // case.
    EXPECT_FALSE(none.getTag(274, v));
}

TEST(ExifReader, ReadsImageExifAndGpsDirectories)
{
    for (bool little : {true, false}) {
        TiffBuilder b(little);
        // Directories are built from the innermost outwards, because each parent has to contain
        // the offset that addDirectory() returned for its child.
        const uint32_t gps = b.addDirectory({b.bytesEntry(1, 2, {'N', 0}),
                                             b.bytesEntry(2, 5, std::vector<uint8_t>(24, 0))});
        const uint32_t exif = b.addDirectory({b.asciiEntry(0x9003, "2008:05:30 15:56:01"),
                                              b.bytesEntry(0x927C, 7, std::vector<uint8_t>(300, 7))});
        const uint32_t ifd1 = b.addDirectory({b.rationalEntry(282, 1, 1), b.shortEntry(259, 6)});
        // Tag 282 is here as 72/1 and in the second directory as 1/1, which shows whose value
        // wins. The 300 bytes of tag 270 have the same length as the maker note, so the different
        // treatment depends on the directory and not on the size alone.
        const uint32_t ifd0 = b.addDirectory({b.asciiEntry(271, "Maker"), b.rationalEntry(282, 72, 1),
                                              b.shortEntry(274, 6),
                                              b.bytesEntry(270, 2, std::vector<uint8_t>(300, 'a')),
                                              b.longEntry(0x8769, exif), b.longEntry(0x8825, gps)},
                                             ifd1);
        b.setFirstDirectory(ifd0);

        ImageMetadata md;
        ASSERT_TRUE(md.read(b.asJpeg()));
        TagValue v;
        ASSERT_TRUE(md.getTag(282, v)) << little;
        // Big-endian files are stored little-endian; IFD0's value wins over IFD1's.
        EXPECT_EQ(v.getLength(), 8u);
        // 72 and 1 as two 32-bit numbers, low byte first, in both rounds of the loop.
        EXPECT_EQ(std::vector<uint8_t>(v.getBytes(), v.getBytes() + 8),
                  (std::vector<uint8_t>{72, 0, 0, 0, 1, 0, 0, 0}));
        EXPECT_TRUE(md.getTag(259, v)) << "IFD1 is read too";
        EXPECT_FALSE(md.getTag(270, v)) << "a long IFD0 value is dropped";
        EXPECT_TRUE(md.getTag(0x927C, v)) << "a long EXIF value is kept";
        EXPECT_TRUE(md.getTag(2, v)) << "GPS latitude";
        EXPECT_EQ(md.getTag(274, v), true);
        EXPECT_EQ(v.getInteger(), 6);
        EXPECT_EQ(md.getDateTaken(), 1212162961);
    }
}

namespace {

// Fails the test when a reported value does not lie inside the block.
class BoundsCheckingObserver : public Images::ExifTagsObserver {
public:
    BoundsCheckingObserver(const uint8_t* begin, size_t size) : _begin(begin), _end(begin + size) {}
    void onTag(uint32_t, uint16_t, uint32_t length, const uint8_t* data, bool, bool) override
    {
        ++tags;
        // Compares the length with the bytes left instead of adding it to the pointer, which could
        // run past the end for a huge length. The pointer is checked first, so the difference is
        // not negative; an empty value right at the end is allowed.
        EXPECT_TRUE(data >= _begin && data <= _end && length <= size_t(_end - data));
    }
    int tags = 0;

private:
    const uint8_t* _begin;
    const uint8_t* _end;
};

} // namespace

TEST(ExifReader, HostileBlocksNeverReadOutside)
{
    TiffBuilder b;
    const uint32_t exif = b.addDirectory({b.asciiEntry(0x9003, "2008:05:30 15:56:01")});
    const uint32_t ifd0 = b.addDirectory({b.asciiEntry(271, "Maker"), b.longEntry(0x8769, exif),
                                          b.shortEntry(274, 1)},
                                         0);
    b.setFirstDirectory(ifd0);
    // A directory is a two-byte entry count, entries of 12 bytes and the offset of the next
    // directory. Within an entry the count is at +4 and the value or its offset at +8. Entry 0 is
    // the maker, entry 1 the EXIF pointer, entry 2 the orientation.
    const uint32_t ifd0Entries = ifd0 + 2;
    const uint32_t ifd0Next = ifd0Entries + 3 * 12;

    struct Case {
        const char* name;
        std::function<void(TiffBuilder&)> damage;
        size_t tags;
    };
    // The intact block gives 4 tags: three in the first directory, the EXIF pointer among them,
    // and the date behind it. A pointer leading nowhere useful costs only the date, hence 3; a
    // damaged maker entry costs only itself, also 3; an impossible count on the pointer costs both
    // pointer and date, leaving 2. A directory chained to itself must end instead of being read
    // forever.
    const Case cases[] = {
        {"intact", [](TiffBuilder&) {}, 4},
        {"directory points at itself", [&](TiffBuilder& t) { t.patch32(ifd0Next, ifd0); }, 4},
        {"exif points back at IFD0", [&](TiffBuilder& t) { t.patch32(ifd0Entries + 12 + 8, ifd0); }, 3},
        {"exif offset past the end", [&](TiffBuilder& t) { t.patch32(ifd0Entries + 12 + 8, 0xFFFFFFF0); }, 3},
        {"value offset past the end", [&](TiffBuilder& t) { t.patch32(ifd0Entries + 8, 0xFFFFFFFE); }, 3},
        {"huge count", [&](TiffBuilder& t) { t.patch32(ifd0Entries + 4, 0x7FFFFFFF); }, 3},
        {"count overflowing 32 bits", [&](TiffBuilder& t) {
             t.patch32(ifd0Entries + 12 + 4, 0x40000001); // LONG x 4 wraps to 4
         }, 2},
        {"first directory past the end", [](TiffBuilder& t) { t.setFirstDirectory(0xFFFFFFFF); }, 0},
        {"entry count past the end", [&](TiffBuilder& t) { t.patch32(ifd0 - 2, 0xFFFF0000); }, 4},
    };
    for (const Case& c : cases) {
        // Each case damages its own copy, so the damage does not add up.
        TiffBuilder t = b;
        c.damage(t);
        const std::vector<uint8_t> bytes = t.bytes();
        BoundsCheckingObserver observer(bytes.data(), bytes.size());
        // The block is parsed twice: bare, where the observer checks each reported range, and
        // wrapped in a JPEG, where the tags that remain are counted.
        Images::ExifParser::parseTiff(bytes.data(), bytes.size(), observer);
        ImageMetadata md;
        md.read(t.asJpeg());
        EXPECT_EQ(md.getTags().size(), c.tags) << c.name;
    }
}

TEST(ExifReader, EveryTruncationAndBitFlipOfABlockStaysInside)
{
    // High byte first this time, so that order is put through the damage as well.
    TiffBuilder b(false);
    const uint32_t exif = b.addDirectory({b.asciiEntry(0x9003, "2008:05:30 15:56:01"),
                                          b.rationalEntry(0x829A, 1, 250)});
    const uint32_t ifd0 = b.addDirectory({b.asciiEntry(271, "Maker"), b.longEntry(0x8769, exif),
                                          b.shortEntry(274, 1)});
    b.setFirstDirectory(ifd0);
    const std::vector<uint8_t>& whole = b.bytes();
    // Runs from the empty block to the whole one. Only the bounds are checked, since the number of
    // tags left depends on where the cut falls.
    for (size_t len = 0; len <= whole.size(); ++len) {
        // An exact-size heap copy, so that a read past it would be a read past the block.
        std::unique_ptr<uint8_t[]> copy(new uint8_t[len + 1]);
        std::copy(whole.begin(), whole.begin() + len, copy.get());
        BoundsCheckingObserver observer(copy.get(), len);
        Images::ExifParser::parseTiff(copy.get(), len, observer);
    }
    for (size_t bit = 0; bit < whole.size() * 8; ++bit) {
        std::vector<uint8_t> flipped = whole;
        // Changes one bit at a time: bit 19, for example, is byte 2 with the mask 8. Each round
        // starts from the whole block again.
        flipped[bit / 8] ^= uint8_t(1 << (bit % 8));
        BoundsCheckingObserver observer(flipped.data(), flipped.size());
        Images::ExifParser::parseTiff(flipped.data(), flipped.size(), observer);
    }
}

TEST(ExifReader, FilesWithoutExifGiveNoTags)
{
    const std::vector<std::vector<uint8_t>> files = {
        {},
        {0xFF, 0xD8, 0xFF, 0xD9},
        {0xFF, 0xD8, 0xFF, 0xE1, 0x00, 0x01, 0xFF, 0xD9}, // bad segment length
        {0xFF, 0xD8, 0xFF, 0xE1, 0xFF, 0xFF, 'E', 'x', 'i', 'f', 0, 0, 'I', 'I'}, // cut off
        {'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0},
    };
    for (const auto& f : files) {
        ImageMetadata md;
        // False means that no EXIF data was found, yet the store is initialised and may be
        // queried; this holds for empty input and for files that are not JPEG too.
        EXPECT_FALSE(md.read(f));
        EXPECT_TRUE(md.isInitialized());
    }
}

namespace {

// The orientation the catalogue's tag reader records for JPEG bytes; 0
// when it records none.
int recordedOrientation(const std::vector<uint8_t>& file)
{
    ImageMetadata md;
    md.read(file);
    TagValue value;
    // The result of getTag() has to be tested, because an absent tag fills the value with the
    // default 1 and would pass for a recorded orientation.
    if (!md.isInitialized() || !md.getTag(274, value) || value.getLength() != 2)
        return 0;
    const int v = value.getBytes()[0] | (value.getBytes()[1] << 8); // stored little-endian
    return v >= 1 && v <= 8 ? v : 0;
}

} // namespace

// The decoder's orientation and the catalogue's agree on every file, also
// when the EXIF segment is cut off by the end of the file.
TEST(ExifReader, OrientationOfDecoderAndCatalogueAgree)
{
    // SOI, APP1 declaring 200 bytes more than its IFD needs, IFD0 with the
    // orientation 6 (little-endian), then padding, SOS and EOI.
    std::vector<uint8_t> tiff = {'I', 'I', 42, 0, 8, 0, 0, 0, 1, 0, 0x12, 0x01, 3, 0, 1, 0, 0, 0, 6, 0, 0, 0, 0, 0, 0, 0};
    std::vector<uint8_t> app1 = {'E', 'x', 'i', 'f', 0, 0};
    app1.insert(app1.end(), tiff.begin(), tiff.end());
    app1.resize(app1.size() + 200, 0);
    // A segment's length counts its own two bytes: 6 + 26 + 200 + 2 = 234, written high byte first
    // as 0x00 0xEA.
    const size_t segment = app1.size() + 2;
    std::vector<uint8_t> file = {0xFF, 0xD8, 0xFF, 0xE1, uint8_t(segment >> 8), uint8_t(segment & 0xFF)};
    file.insert(file.end(), app1.begin(), app1.end());
    for (uint8_t b : {0xFF, 0xDA, 0x00, 0x02, 0xFF, 0xD9})
        file.push_back(b);
    // Six bytes of SOI, marker and length, six of the Exif signature and the 26 bytes of TIFF data
    // put the end of the directory at 38.
    const size_t ifdEnd = 6 + 6 + tiff.size();
    struct Case {
        const char* name;
        size_t length;
        int orientation;
    };
    // A cut matters only when it reaches the directory. At 38 the entry is whole and gives 6; at
    // 30 the entry, which spans 22 to 33, has lost its value field; at 16 half of the TIFF header
    // is missing. In the last two both readers must report 0.
    const Case cases[] = {
        {"whole file", file.size(), 6},
        {"cut inside the padding", ifdEnd + 50, 6},
        {"cut right after the directory", ifdEnd, 6},
        {"cut inside the orientation entry", ifdEnd - 8, 0},
        {"cut inside the TIFF header", 6 + 6 + 4, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> cut(file.begin(), file.begin() + std::ptrdiff_t(c.length));
        EXPECT_EQ(Codecs::ExifOrientation::readFromJpeg(cut.data(), cut.size()), c.orientation);
        EXPECT_EQ(recordedOrientation(cut), c.orientation);
    }
}

// A copy, made or assigned, is a store of its own: the same tags and state
// as the original, and a change to one never shows in the other.
TEST(ImageMetadata, CopiesAreStoresOfTheirOwn)
{
    TagValue o;
    o.setTag(ImageMetadata::TAG_ORIENTATION);
    o.setNumber(Images::TIFF_SHORT, 8);
    const struct {
        const char* what;
        ImageMetadata original;
    } cases[] = {
        {"tags", withTags({o, rational(282, Images::TIFF_RATIONAL, 300, 1)})},
        {"initialised, no tags", withTags({})},
        {"not initialised", ImageMetadata()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const bool initialised = c.original.isInitialized();
        const ImageMetadata made(c.original);
        // Starts with a tag that none of the originals has, so anything left over from before the
        // assignment would show.
        ImageMetadata assigned = withTags({rational(283, Images::TIFF_RATIONAL, 72, 1)});
        assigned = c.original;
        for (const ImageMetadata* copy : {&made, static_cast<const ImageMetadata*>(&assigned)}) {
            EXPECT_EQ(copy->isInitialized(), initialised);
            EXPECT_TRUE(copy->equals(c.original));
            EXPECT_EQ(copy->getTags(), c.original.getTags());
        }
        EXPECT_EQ(assigned.getTags().count(283), 0u) << "the assigned store's own tags are gone";
        // Copies of an uninitialised store can be compared but not serialised, as serialize()
        // asserts an initialised store.
        if (!initialised)
            continue;
        EXPECT_EQ(blobOf(assigned), blobOf(c.original));

        ImageMetadata changed(c.original);
        changed.resetOrientation();
        // The length 4 includes the terminating zero of the literal.
        changed.onTag(0x010F, Images::TIFF_ASCII, 4, reinterpret_cast<const uint8_t*>("Cam"), true, true);
        TagValue v;
        EXPECT_FALSE(c.original.getTag(0x010F, v)) << "a tag added to a copy stays in the copy";
        // Only the first case holds an orientation. The test on the result keeps the default of
        // the other store from being compared with 8.
        if (c.original.getTag(ImageMetadata::TAG_ORIENTATION, v)) {
            EXPECT_EQ(v.getInteger(), 8) << "the copy's orientation reset leaves the original's";
        }
    }
}
