#include "Utils/HeapReservation.h"

#include <gtest/gtest.h>

#include <malloc.h>

#include <cstdlib>

namespace {

// Whether a block of that size gets a mapping of its own.
bool isMappedAlone(size_t bytes)
{
    const size_t before = mallinfo2().hblks;
    void* block = std::malloc(bytes);
    asm volatile("" : : "r"(block) : "memory"); // the block must really be made
    const bool mapped = mallinfo2().hblks > before;
    std::free(block);
    return mapped;
}

TEST(HeapReservation, LargeBlocksAreMappedAloneAgainOnceTheRoomIsGone)
{
    constexpr size_t bitmap = size_t(4) << 20;
    {
        Utils::HeapReservation room(size_t(64) << 20);
        // Served from the room meanwhile.
        EXPECT_FALSE(isMappedAlone(bitmap));
        void* records = std::malloc(size_t(32) << 20);
        ASSERT_NE(records, nullptr);
        asm volatile("" : : "r"(records) : "memory");
        std::free(records);
    }
    // A big picture decoded later must not stay in the heap after it is freed.
    EXPECT_TRUE(isMappedAlone(bitmap));
    EXPECT_LT(mallinfo2().fordblks, size_t(32) << 20) << "the unused room went back";

    // Too small to matter: nothing changes.
    Utils::HeapReservation small(1024);
    EXPECT_FALSE(small.isAdvised());
    EXPECT_TRUE(isMappedAlone(bitmap));
}

} // namespace
