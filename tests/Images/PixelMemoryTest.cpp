// The memory of a large picture is kept for the next picture of its size.
#include "Platform/Codecs/PixelBuffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <malloc.h>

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

// Pictures made on one thread and freed on another all through a long run
// (the print workers') would leave the heap holed: a small one too gets a
// mapping of its own, counted neither in malloc's arenas nor its mappings.
TEST(PixelMemory, ASmallMappedBlockIsNotFromMalloc)
{
    const auto mallocBytes = [] {
        const struct mallinfo2 info = ::mallinfo2();
        return info.uordblks + info.hblkhd;
    };
    const size_t bytes = size_t(1) << 20;
    const size_t before = mallocBytes();
    Codecs::PixelMemory::Free free;
    uint8_t* p = Codecs::PixelMemory::allocateMapped(bytes, free);
    ASSERT_NE(p, nullptr);
    std::memset(p, 5, bytes);
    EXPECT_LT(mallocBytes(), before + bytes / 2);
    free(p);
}

} // namespace
