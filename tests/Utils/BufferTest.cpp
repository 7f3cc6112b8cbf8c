/*
 * Checks the buffer's growth rule and who owns its memory after a copy, a takeover or an attach.
 * An empty buffer is expected to have a null data pointer.
 */
#include "Utils/Buffer.h"

#include "Utils/Exceptions.h"

#include <cstring>
#include <gtest/gtest.h>

using Utils::Buffer;

// From 10, asking for 12 gives 10 + 5 = 15. From 15, half more is only 22, so asking for 100 gives
// exactly 100.
TEST(Buffer, GrowsByHalfAndNeverShrinks)
{
    Buffer b;
    b.resize(10);
    EXPECT_EQ(b.capacity(), 10u);
    b.resize(12);
    EXPECT_EQ(b.capacity(), 15u);
    EXPECT_EQ(b.length(), 12u);
    std::memcpy(b.data(), "abcdefghijkl", 12);
    b.resize(5);
    EXPECT_EQ(b.capacity(), 15u);
    EXPECT_EQ(b.length(), 5u);
    EXPECT_EQ(std::memcmp(b.data(), "abcde", 5), 0);
    b.resize(100);
    EXPECT_EQ(b.capacity(), 100u) << "a jump beyond one and a half takes the requested size";
}

TEST(Buffer, ZeroLengthHasNoMemory)
{
    Buffer b(0);
    EXPECT_EQ(b.data(), nullptr);
    EXPECT_EQ(b.capacity(), 0u);
}

TEST(Buffer, CopyCopiesBytesAndEmptySourceLeavesTargetEmpty)
{
    Buffer a(3);
    std::memcpy(a.data(), "xyz", 3);
    Buffer b(a);
    ASSERT_NE(b.data(), a.data());
    EXPECT_EQ(std::memcmp(b.data(), "xyz", 3), 0);

    Buffer empty;
    b = empty;
    EXPECT_EQ(b.data(), nullptr);
    EXPECT_EQ(b.length(), 0u);

    // Assigning a buffer to itself must not free the bytes it is about to copy.
    Buffer& self = a;
    a = self;
    EXPECT_EQ(std::memcmp(a.data(), "xyz", 3), 0);
}

TEST(Buffer, TakeOverMovesMemoryAndEmptiesTheOther)
{
    Buffer a(4);
    uint8_t* memory = a.data();
    Buffer b;
    b.takeOver(a);
    EXPECT_EQ(b.data(), memory);
    EXPECT_EQ(b.length(), 4u);
    EXPECT_EQ(a.data(), nullptr);
    EXPECT_EQ(a.length(), 0u);
    // Taking over from itself must not empty the buffer.
    b.takeOver(b);
    EXPECT_EQ(b.data(), memory);
}

TEST(Buffer, AttachTakesArrayAndHeapMemory)
{
    Buffer b;
    // The last argument tells new[] memory (true) from malloc memory (false), which must be freed
    // differently.
    b.attach(new uint8_t[8]{1, 2, 3, 4, 5, 6, 7, 8}, 8, true);
    EXPECT_EQ(b.length(), 8u);
    EXPECT_EQ(b.data()[7], 8);
    b.attach(static_cast<uint8_t*>(std::malloc(2)), 2, false);
    EXPECT_EQ(b.capacity(), 2u);
    // A null pointer empties the buffer, whatever length comes with it.
    b.attach(nullptr, 5, false);
    EXPECT_EQ(b.data(), nullptr);
    auto* memory = static_cast<uint8_t*>(std::malloc(1));
    // The refused block still belongs to the caller, who frees it below.
    EXPECT_THROW(b.attach(memory, 0, false), Utils::Exceptions::AssertException);
    std::free(memory);
}
