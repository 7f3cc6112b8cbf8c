/*
 * Checks that an address inside a mapped program gets its function's name only while the file on
 * disk is the one that was mapped. The test reads the live map of its own process, edits the text
 * of the lines for its own program, parses each variant and asks the namer about one marker
 * function. Nothing on disk changes: only the map text claims another inode or a deletion.
 */
#include "Platform/CrashCapture/ModuleSymbols.h"

#include "Platform/CrashCapture/ProcessMaps.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <sstream>
#include <string>

using Platform::CrashCapture::AddressNamer;
using Platform::CrashCapture::ProcessMaps;

namespace {

[[gnu::noinline]] int namedMarker(int value)
{
    asm volatile("" ::: "memory");
    return value * 3 + 1;
}

std::string ownMaps()
{
    std::ifstream in("/proc/self/maps");
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The map with the inode of every line of `path` replaced.
std::string withInode(std::string maps, const std::string& path, const std::string& inode)
{
    std::istringstream lines(maps);
    std::string line, result;
    while (std::getline(lines, line)) {
        // The leading blank makes the whole path match, not just the tail of a longer one.
        if (line.ends_with(" " + path)) {
            // Only the five fields before the path are read by blanks. The path may hold blanks
            // itself, so it is put back from the parameter.
            std::istringstream fields(line);
            std::string range, perms, offset, device, oldInode;
            fields >> range >> perms >> offset >> device >> oldInode;
            line = range + " " + perms + " " + offset + " " + device + " " + inode + "    " + path;
        }
        result += line + "\n";
    }
    return result;
}

// The map as the system gives it once the file is gone.
std::string deleted(std::string maps, const std::string& path)
{
    // The search goes on one character after the last match. That line cannot match again, because
    // " (deleted)" now stands between its path and the line feed.
    for (size_t at = maps.find(" " + path + "\n"); at != std::string::npos; at = maps.find(" " + path + "\n", at + 1))
        maps.insert(at + 1 + path.size(), " (deleted)");
    return maps;
}

} // namespace

TEST(ModuleSymbols, NamesAnAddressOfAMappedFileUnlessTheFileChangedSince)
{
    const auto address = reinterpret_cast<uintptr_t>(&namedMarker);
    // The link is resolved because the map lists the program under its real path.
    const std::string program = std::filesystem::canonical("/proc/self/exe").string();
    const std::string maps = ownMaps();
    struct Case {
        const char* what;
        std::string map;
        bool named;
    } cases[] = {
        {"the map as it is", maps, true},
        {"a file replaced since (another inode)", withInode(maps, program, "1"), false},
        {"a file deleted since it was mapped", deleted(maps, program), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto map = std::make_unique<ProcessMaps>();
        ASSERT_TRUE(map->parse(c.map.data(), c.map.size()));
        AddressNamer namer(*map);
        std::string raw;
        uintptr_t start = 0;
        // Two bytes past the entry point, so the namer has to find the function that contains the
        // address and give back its real start.
        EXPECT_EQ(namer.name(address + 2, raw, start), c.named);
        if (c.named) {
            EXPECT_NE(raw.find("namedMarker"), std::string::npos) << raw;
            EXPECT_EQ(start, address);
        }
    }
    EXPECT_EQ(namedMarker(1), 4);
}
