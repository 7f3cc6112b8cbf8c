// What fitting a copied EXIF block to a new picture leaves alone.
#include "Platform/Codecs/ExifBlock.h"
#include "Platform/Codecs/ExifWalker.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

namespace {

// Little-endian: the first image's directory (width 640, orientation 6)
// chained to the thumbnail's (width 160, orientation 6).
std::vector<uint8_t> blockWithThumbnailDirectory()
{
    const uint8_t tiff[] = {'I', 'I', 42, 0, 8, 0, 0, 0,
                            // IFD0 at 8: two entries, then the next directory at 38
                            2, 0, 0x00, 0x01, 3, 0, 1, 0, 0, 0, 0x80, 0x02, 0, 0,
                            0x12, 0x01, 3, 0, 1, 0, 0, 0, 6, 0, 0, 0, 38, 0, 0, 0,
                            // IFD1 at 38: two entries, no next directory
                            2, 0, 0x00, 0x01, 3, 0, 1, 0, 0, 0, 0xA0, 0x00, 0, 0,
                            0x12, 0x01, 3, 0, 1, 0, 0, 0, 6, 0, 0, 0, 0, 0, 0, 0};
    return {std::begin(tiff), std::end(tiff)};
}

// Each directory's single numbers by tag: {chain index, tag} -> value.
std::map<std::pair<int, uint16_t>, uint32_t> numbersOf(const std::vector<uint8_t>& block)
{
    std::map<std::pair<int, uint16_t>, uint32_t> seen;
    Codecs::ExifWalker::walkTiff(block.data(), block.size(), [&](const Codecs::ExifWalker::ExifEntry& e) {
        uint32_t value = 0;
        if (!e.forced && Codecs::ExifWalker::singleNumber(e, value))
            seen[{int(e.chainIndex), e.tag}] = value;
    });
    return seen;
}

} // namespace

// The saved picture is upright and of its new size; the thumbnail the block
// carried showed the old picture, so its directory goes with its link and
// nothing of it is left to be read as a second image's orientation or size.
TEST(ExifBlockFit, OnlyTheFirstImageDirectoryIsLeftAndItTakesTheNewOrientationAndSize)
{
    std::vector<uint8_t> block = blockWithThumbnailDirectory();
    ASSERT_TRUE(Codecs::ExifBlock::fitToPicture(block, 300, 200));
    const auto numbers = numbersOf(block);
    EXPECT_EQ(numbers.at({0, 0x0112}), 1u);
    EXPECT_EQ(numbers.at({0, 0x0100}), 300u);
    EXPECT_EQ(numbers.count({1, 0x0112}), 0u) << "the thumbnail's directory is still linked";
    EXPECT_EQ(numbers.count({1, 0x0100}), 0u);
}
