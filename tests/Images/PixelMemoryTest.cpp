// The memory of a large picture is kept for the next picture of its size.
#include "Platform/Codecs/PixelBuffer.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using Codecs::PixelBuffer;

TEST(PixelMemory, AFreedLargePictureServesTheNextOfItsSize)
{
    Codecs::PixelMemory::releaseKept();
    PixelBuffer first;
    ASSERT_TRUE(first.allocate(6000, 4000, 3));
    std::memset(first.data(), 7, first.byteSize());
    const uint8_t* memory = first.data();
    first.reset();

    // A much smaller picture does not take it.
    PixelBuffer small;
    ASSERT_TRUE(small.allocate(2000, 1500, 3));
    EXPECT_NE(small.data(), memory);

    // One of its size (or a little smaller) does, and may write all of it.
    PixelBuffer next;
    ASSERT_TRUE(next.allocate(5990, 4000, 3));
    EXPECT_EQ(next.data(), memory);
    std::memset(next.data(), 9, next.byteSize());

    PixelBuffer another;
    ASSERT_TRUE(another.allocate(6000, 4000, 3));
    EXPECT_NE(another.data(), memory);
    Codecs::PixelMemory::releaseKept();
}

} // namespace
