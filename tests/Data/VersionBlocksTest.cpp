// A JPEG written from a version of a photo (a save, an export's modified
// copy) is still the photo: it keeps the date, camera and place the photo
// was taken with, whatever the format of the version it is written from.
// Chains of versions of real camera photos, each ending in a JPEG, are
// checked against what the photo itself carries.
#include "ImageCatalogueFixture.h"

#include "Data/VersionBlocks.h"
#include "Images/ImageMetadata.h"
#include "Images/ImageUtils.h"
#include "Support/TempDir.h"

#include <gtest/gtest.h>

namespace {

using Testing::ImageCatalogueTest;
namespace fs = std::filesystem;

std::string tagBytes(const fs::path& path, uint32_t tag)
{
    const std::string bytes = Testing::readWholeFile(path);
    Images::ImageMetadata md;
    md.read({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()});
    Images::TagValue v;
    if (!md.getTag(tag, v))
        return {};
    return std::string(reinterpret_cast<const char*>(v.getBytes()), v.getLength());
}

// How a version's file is written from the version before it: as the
// program writes it now, or bare (a PNG of an older build, or a file an
// outside editor wrote).
enum class Written { Carrying, Bare };

struct Step {
    ImageFileFormat format;
    Written written;
};

class VersionBlocksTest : public ImageCatalogueTest {
protected:
    // Writes the next version of the image from the file of the one before.
    fs::path writeVersion(int32_t imageID, const fs::path& from, const Step& step, int index)
    {
        CNBitmap picture;
        picture.decodeFile(from);
        Codecs::JpegMetadata::Blocks blocks;
        if (step.written == Written::Carrying)
            blocks = Data::VersionBlocks::carriedBy(imageID, from);
        Utils::Buffer bytes;
        picture.encode(FileFormatSpec(step.format, 90), bytes, nullptr, blocks);
        fs::path file = dir / "disk" / ("v" + std::to_string(index));
        file += Utils::pathFromText(L"." + ImageUtils::getFileFormatExtension(step.format));
        Utils::writeFile(file, bytes);
        const int32_t revisionID = addRevision(imageID, nullptr, {file});
        setActiveFile(imageID, fileAt(revisionID, 0));
        return file;
    }
};

TEST_F(VersionBlocksTest, AJpegFromAnyVersionKeepsThePhotosDateCameraAndPlace)
{
    const fs::path samples = Testing::sampleDataDir();
    if (samples.empty())
        GTEST_SKIP() << "sample photos not found";
    struct Case {
        const char* name;
        const char* photo;
        std::vector<Step> chain; // the last writes the JPEG checked
    };
    const Case cases[] = {
        {"JPEG, PNG, JPEG", "photos/gps/DSCN0010.jpg",
         {{FMT_PNG, Written::Carrying}, {FMT_JPEG, Written::Carrying}}},
        {"JPEG, TIFF, JPEG", "photos/Canon_40D.jpg", {{FMT_TIFF, Written::Carrying}, {FMT_JPEG, Written::Carrying}}},
        {"JPEG, bare PNG, JPEG", "photos/gps/DSCN0010.jpg",
         {{FMT_PNG, Written::Bare}, {FMT_JPEG, Written::Carrying}}},
        {"JPEG, bare PNG, bare JPEG, TIFF, JPEG", "photos/Nikon_D70.jpg",
         {{FMT_PNG, Written::Bare},
          {FMT_JPEG, Written::Bare},
          {FMT_TIFF, Written::Carrying},
          {FMT_JPEG, Written::Carrying}}},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path original = dir / "disk" / ("photo" + std::to_string(++index) + ".jpg");
        fs::copy_file(samples / c.photo, original);
        const int32_t imageID = addImage({original});
        fs::path last = original;
        for (const Step& step : c.chain)
            last = writeVersion(imageID, last, step, ++index);
        ASSERT_FALSE(tagBytes(original, 0x9003).empty());
        // DateTimeOriginal, Make, Model, GPS latitude and longitude.
        for (uint32_t tag : {0x9003u, 271u, 272u, 2u, 4u})
            EXPECT_EQ(tagBytes(last, tag), tagBytes(original, tag)) << "tag " << tag;
    }
}

// The nearest version that has an EXIF block gives it, not the oldest: a
// later version's block may hold a date the user fixed.
TEST_F(VersionBlocksTest, TheNearestOlderVersionGivesTheBlock)
{
    const fs::path samples = Testing::sampleDataDir();
    if (samples.empty())
        GTEST_SKIP() << "sample photos not found";
    const fs::path original = dir / "disk" / "photo.jpg";
    fs::copy_file(samples / "photos/Canon_40D.jpg", original);
    const int32_t imageID = addImage({original});
    // A second version that carries another camera's block.
    const fs::path second = dir / "disk" / "second.jpg";
    fs::copy_file(samples / "photos/Nikon_D70.jpg", second);
    setActiveFile(imageID, fileAt(addRevision(imageID, nullptr, {second}), 0));
    const fs::path tiff = writeVersion(imageID, second, {FMT_TIFF, Written::Bare}, 1);
    const Codecs::JpegMetadata::Blocks blocks = Data::VersionBlocks::carriedBy(imageID, tiff);
    EXPECT_EQ(blocks.exif, CNBitmap::readMetadataBlocks(second).exif);
    // The original's own file looks no further back than itself.
    EXPECT_TRUE(Data::VersionBlocks::ofOlderVersions(imageID, original).exif.empty());
}

} // namespace
