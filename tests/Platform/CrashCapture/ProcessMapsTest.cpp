/*
 * Checks the parsing of a process memory map and the lookups on it, first with a fixed text whose
 * answers are known, then with the live map of the test process. An address leads to a region
 * through find, and the region then gives its section number and module base. The live map has no
 * fixed addresses, so there only properties that must hold for a stack variable and a function are
 * tested.
 */
#include "Platform/CrashCapture/ProcessMaps.h"

#include <gtest/gtest.h>
#include <memory>

using Platform::CrashCapture::ProcessMaps;

namespace {

// The first path holds a blank, the first two lines belong to one file, and the last line has no
// path at all.
const char MAPS[] =
    "55d0a0000000-55d0a0010000 r--p 00000000 08:01 1234    /opt/Orvanel Photo/OrvanelPhotoAlbum\n"
    "55d0a0010000-55d0a0050000 r-xp 00010000 08:01 1234    /opt/Orvanel Photo/OrvanelPhotoAlbum\n"
    "55d0a1000000-55d0a1100000 rw-p 00000000 00:00 0       [heap]\n"
    "7f0000000000-7f0000020000 r-xp 00000000 08:01 99      /usr/lib/libc.so.6\n"
    "7ffc00000000-7ffc00021000 rw-p 00000000 00:00 0       [stack]\n"
    "7ffc00030000-7ffc00031000 ---p 00000000 00:00 0\n";

[[gnu::noinline]] void codeMarker() {}

} // namespace

TEST(ProcessMaps, FindsTheModuleSectionAndBaseOfAnAddress)
{
    auto maps = std::make_unique<ProcessMaps>();
    // The size leaves out the terminating null, which is not part of the map.
    ASSERT_TRUE(maps->parse(MAPS, sizeof(MAPS) - 1));
    ASSERT_EQ(maps->count(), 6u);

    // Sections count a file's regions from 1, and the base is the start of its first region.
    // 0x55d0a0012345 lies in the second line, so it has section 2 and base 0x55d0a0000000. Regions
    // without a file, such as [heap], give 0 for both.
    struct Case {
        uintptr_t address;
        const char* path;
        int section;
        uintptr_t base;
    } cases[] = {
        {0x55d0a0000010, "/opt/Orvanel Photo/OrvanelPhotoAlbum", 1, 0x55d0a0000000},
        {0x55d0a0012345, "/opt/Orvanel Photo/OrvanelPhotoAlbum", 2, 0x55d0a0000000},
        {0x7f0000000100, "/usr/lib/libc.so.6", 1, 0x7f0000000000},
        {0x55d0a1000100, "[heap]", 0, 0},
        {0x7ffc00030000, "", 0, 0},
    };
    for (const auto& c : cases) {
        const auto* region = maps->find(c.address);
        ASSERT_NE(region, nullptr) << std::hex << c.address;
        EXPECT_STREQ(region->path, c.path);
        EXPECT_EQ(maps->sectionNumber(*region), c.section) << c.path;
        EXPECT_EQ(maps->moduleBase(*region), c.base) << c.path;
    }
    EXPECT_EQ(maps->find(0x1000), nullptr);
    EXPECT_EQ(maps->find(0x55d0a0050000), nullptr); // one past the end
    EXPECT_FALSE(maps->find(0x7ffc00030000)->readable);
    EXPECT_TRUE(maps->find(0x55d0a0012345)->executable);
}

TEST(ProcessMaps, ReadsTheLiveMapOfThisProcess)
{
    auto maps = std::make_unique<ProcessMaps>();
    ASSERT_TRUE(maps->load());
    int local = 0;
    const auto* stack = maps->find(reinterpret_cast<uintptr_t>(&local));
    ASSERT_NE(stack, nullptr);
    EXPECT_TRUE(stack->readable);
    const auto* code = maps->find(reinterpret_cast<uintptr_t>(&codeMarker));
    ASSERT_NE(code, nullptr);
    EXPECT_TRUE(code->executable);
    EXPECT_EQ(code->path[0], '/');
}
