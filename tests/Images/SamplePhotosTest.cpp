// The shared sample photos: every one decodes to the size its metadata
// gives, and the orientation set comes out upright and unmirrored.
#include "Images/CNBitmap.h"
#include "Images/ImageUtils.h"
#include "Utils/Buffer.h"
#include "Utils/FileUtils.h"

#include "PictureFixtures.h"
#include "Support/TempDir.h"

#include <gtest/gtest.h>

namespace {

// An empty path is passed on as it is. Appending to it would give the relative path "photos",
// which isn't empty, and the skip checks in the tests would no longer work.
std::filesystem::path photosDir()
{
    auto dir = Testing::sampleDataDir();
    return dir.empty() ? dir : dir / "photos";
}

TEST(SamplePhotos, OrientationSetComesOutUpright)
{
    if (photosDir().empty())
        GTEST_SKIP() << "the sample photos are absent";
    auto dir = photosDir() / "orientation";
    for (const char* kind : {"landscape", "portrait"}) {
        CNBitmap reference;
        reference.decodeFile(dir / (std::string(kind) + "_1.jpg"));
        // The wrong forms are made once per kind from picture 1 and serve for all seven other
        // files.
        CNBitmap mirrored, flipped, upsideDown;
        reference.flip(true, mirrored);
        reference.flip(false, flipped);
        reference.rotate(180, upsideDown);
        for (int n = 2; n <= 8; ++n) {
            auto path = dir / (std::string(kind) + "_" + std::to_string(n) + ".jpg");
            SCOPED_TRACE(path.string());
            CNBitmap size;
            size.readMetadata(true, path, nullptr);
            EXPECT_EQ(size.getSize(), reference.getSize());
            CNBitmap bmp;
            bmp.decodeFile(path);
            // A missed quarter turn shows up here as swapped sides. The pixel comparison below
            // relies on equal sizes, so a mismatch ends the whole test.
            ASSERT_EQ(bmp.getSize(), reference.getSize());
            // The files show the same picture with their own number on it:
            // the upright reference must be nearer than any mirrored or
            // upside-down form of it.
            double upright = Testing::meanDifference(reference.pixels(), bmp.pixels());
            // The factor demands a clear margin: if the upright difference is 4, each wrong form
            // must differ by more than 6.
            for (const CNBitmap* wrong : {&mirrored, &flipped, &upsideDown})
                EXPECT_LT(upright * 1.5, Testing::meanDifference(wrong->pixels(), bmp.pixels()));
        }
    }
}

TEST(SamplePhotos, EveryPhotoDecodesToItsMetadataSize)
{
    if (photosDir().empty())
        GTEST_SKIP() << "the sample photos are absent";
    int decoded = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(photosDir())) {
        if (!ImageUtils::isImageFileEntry(entry))
            continue;
        SCOPED_TRACE(entry.path().string());
        CNBitmap size;
        // Metadata and pixels are read into separate bitmaps, so neither size can be carried over
        // from the other call.
        size.readMetadata(true, entry.path(), nullptr);
        CNBitmap bmp;
        bmp.decodeFile(entry.path());
        EXPECT_EQ(bmp.getSize(), size.getSize());
        ++decoded;
    }
    // Guards against a walk that finds little or nothing and would pass without checking anything;
    // at least 21 photos must decode.
    EXPECT_GT(decoded, 20);
}

TEST(SamplePhotos, ConvertFileFitsTheBoxAndKeepsTheAspect)
{
    if (photosDir().empty())
        GTEST_SKIP() << "the sample photos are absent";
    auto path = photosDir() / "orientation" / "portrait_6.jpg";
    // A portrait picture of aspect 3:4 is limited by its height in a square box: 200 high gives
    // 200 * 3 / 4 = 150 wide. A picture left lying on its side would come out as 200x150.
    ImageOutputOptions options(200, 200);
    options.formatSpec = FileFormatSpec(FMT_PNG, 80);
    Utils::Buffer out;
    CNBitmap bmp;
    bmp.convertFile(path, options, out);
    CNBitmap back;
    // Decoding the output measures the image really written, not a size reported by the converter.
    back.decode(out.data(), out.length(), "x.png", nullptr);
    EXPECT_EQ(back.getSize(), QSize(150, 200));
}

} // namespace
