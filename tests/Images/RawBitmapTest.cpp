// The raw decoder through parseRAWBitmap and the bitmap class, on a small
// linear DNG file written by the test.
#include "Images/CNBitmap.h"
#include "Images/ExifTagsObserver.h"
#include "Images/RawBitmap.h"
#include "Utils/Buffer.h"
#include "Utils/Exceptions.h"
#include "Utils/ProgressObserver.h"

#include "DngFixture.h"
#include "PictureFixtures.h"
#include "Support/TempDir.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <vector>

namespace {


// Keeps each reported value under its tag number; a tag reported twice keeps only the later value.
// The type and the two flags are dropped.
class TagRecorder : public Images::ExifTagsObserver {
public:
    void onTag(uint32_t tag, uint16_t, uint32_t length, const uint8_t* data, bool, bool) override
    {
        // The explicit length keeps zero bytes, including a terminator, which is why the test
        // below compares only the first seven characters.
        tags[tag] = std::string(reinterpret_cast<const char*>(data), length);
    }
    std::map<uint32_t, std::string> tags;
};

// Refuses at the first call. The percent check also fails the test if the decoder reports any
// later progress after being told to stop.
class RefusingRaw : public Images::ProgressObserver {
public:
    bool onProgress(int percent) override
    {
        EXPECT_EQ(percent, 0);
        return false;
    }
};

const uint8_t* bytes(const std::string& s)
{
    return reinterpret_cast<const uint8_t*>(s.data());
}

TEST(RawBitmap, IdentifiesWithoutOutputAndReportsTags)
{
    Testing::TempDir dir;
    std::string dng = Testing::writeLinearDng(dir / "a.dng", 1);
    QSize size;
    Utils::Buffer out;
    TagRecorder tags;
    // With the output flag false the size and tags are still delivered, but the buffer must stay
    // empty. Tag 271 is the TIFF Make tag.
    parseRAWBitmap(bytes(dng), dng.size(), dir / "a.dng", false, size, out, nullptr, &tags);
    EXPECT_EQ(size, QSize(64, 48));
    EXPECT_EQ(out.length(), 0u);
    ASSERT_TRUE(tags.tags.count(271));
    EXPECT_EQ(tags.tags[271].substr(0, 7), "Orvanel");
}

TEST(RawBitmap, DecodesToAPpmAndABitmapTurnedAsTheCameraWasHeld)
{
    Testing::TempDir dir;
    std::string dng = Testing::writeLinearDng(dir / "a.dng", 1);
    QSize size;
    Utils::Buffer ppm;
    parseRAWBitmap(bytes(dng), dng.size(), dir / "a.dng", true, size, ppm, nullptr, nullptr);
    // Three bytes per pixel make 9216, and the text header comes on top, so the length must be
    // strictly greater.
    ASSERT_GT(ppm.length(), 64u * 48u * 3u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(ppm.data()), 2), "P6");

    CNBitmap bmp;
    bmp.decodeFile(dir / "a.dng");
    ASSERT_EQ(bmp.getSize(), QSize(64, 48));
    // Columns 5 and 58 lie near the two edges of a 64 pixel row. Red must lead on the left and
    // green on the right, so a mirrored picture fails.
    Testing::Bgra left = Testing::pixelAt(bmp, 5, 20), right = Testing::pixelAt(bmp, 58, 20);
    EXPECT_GT(left.r, left.g);
    EXPECT_GT(right.g, right.r);

    // Orientation 6 means a quarter turn, so 64x48 becomes 48x64. Metadata reading and decoding
    // must agree on the swapped size.
    std::string turned = Testing::writeLinearDng(dir / "b.dng", 6);
    CNBitmap meta;
    meta.readMetadata(true, dir / "b.dng", nullptr);
    EXPECT_EQ(meta.getSize(), QSize(48, 64));
    CNBitmap upright;
    upright.decodeFile(dir / "b.dng");
    EXPECT_EQ(upright.getSize(), QSize(48, 64));
}

TEST(RawBitmap, UnknownDataIsAClearError)
{
    std::string junk(5000, 'x');
    QSize size;
    Utils::Buffer out;
    try {
        parseRAWBitmap(bytes(junk), junk.size(), "junk.nef", false, size, out, nullptr, nullptr);
        FAIL() << "no error";
    } catch (const Utils::Exceptions::AppErrorException& e) {
        EXPECT_NE(e.getMessage().find(L"parseRAWBitmap(junk.nef)"), tstring::npos);
    }
    CNBitmap bmp;
    EXPECT_THROW(bmp.decode(bytes(junk), junk.size(), "junk.nef", nullptr), Utils::Exceptions::AppErrorException);
}

TEST(RawBitmap, CancellingEndsWithActivityException)
{
    Testing::TempDir dir;
    std::string dng = Testing::writeLinearDng(dir / "a.dng", 1);
    RefusingRaw stop;
    CNBitmap bmp;
    EXPECT_THROW(bmp.decode(bytes(dng), dng.size(), "a.dng", &stop), Utils::Exceptions::ActivityException);
    EXPECT_FALSE(bmp.isValid());
}

TEST(RawBitmap, DamagedRawFilesNeverCrash)
{
    Testing::TempDir dir;
    std::string dng = Testing::writeLinearDng(dir / "a.dng", 1);
    // The fixed seed repeats the same damage on every run, so a failure can be reproduced.
    std::mt19937 random(7);
    for (int round = 0; round < 40; ++round) {
        // Odd rounds cut the file to a random length, possibly zero; even rounds keep it whole. Up
        // to six single-bit flips follow, and the empty check keeps the modulo from dividing by
        // zero.
        std::string bytesCopy = round % 2 ? dng.substr(0, random() % dng.size()) : dng;
        for (int i = 0; i < 6 && !bytesCopy.empty(); ++i)
            bytesCopy[random() % bytesCopy.size()] ^= char(1 << (random() % 8));
        CNBitmap bmp;
        try {
            // A normal return and an SLException both pass; an exception of another type leaves
            // the test body and fails it.
            bmp.decode(bytes(bytesCopy), bytesCopy.size(), "a.dng", nullptr);
        } catch (const Utils::Exceptions::SLException&) {
        }
    }
}

} // namespace
