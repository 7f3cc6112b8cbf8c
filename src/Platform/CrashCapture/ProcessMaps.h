// The process's memory map (/proc/self/maps), read and searched without
// allocating, so that the crash path can name the module of an address and
// bound the stack it copies.
//
// One ProcessMaps holds up to 1 MB of map text and 16384 regions in its own
// storage; it is meant to live in static storage. Not thread-safe: the crash
// path owns the one instance it uses.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Platform::CrashCapture {

struct MemoryRegion {
    uintptr_t start = 0;
    uintptr_t end = 0;          // one past the last byte
    uint64_t fileOffset = 0;
    uint64_t inode = 0;         // of the file; 0 when anonymous
    bool readable = false;
    bool executable = false;
    const char* path = nullptr; // NUL-terminated, inside the ProcessMaps; "" when anonymous
    const char* line = nullptr; // the region's whole line as the map gave it, NUL-terminated
};

class ProcessMaps {
public:
    static constexpr size_t MAX_TEXT = 1 << 20;
    static constexpr size_t MAX_REGIONS = 16384;

    // Reads the current map; false when it cannot be read.
    bool load();
    // Parses a map text of the same format (for tests and dumps).
    bool parse(const char* text, size_t length);

    size_t count() const { return _count; }
    const MemoryRegion& at(size_t i) const { return _regions[i]; }

    // The region holding an address, or null.
    const MemoryRegion* find(uintptr_t address) const;
    // The module (file) of a region: its 1-based number among the file's
    // regions and the load base (start of the file's first region). A region
    // without a file has section 0 and base 0.
    int sectionNumber(const MemoryRegion& region) const;
    uintptr_t moduleBase(const MemoryRegion& region) const;

private:
    char _text[MAX_TEXT];
    size_t _textLength = 0;
    MemoryRegion _regions[MAX_REGIONS];
    size_t _count = 0;
};

} // namespace Platform::CrashCapture
