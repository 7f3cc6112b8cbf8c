/*
 * Parses the text of a process's memory map into an array of regions and answers lookups over it.
 * load() fills the object's own buffer from /proc/self/maps and has parse() work there in place;
 * parse() also takes other text, which it copies in first. The path and line pointers of the
 * regions point into that buffer, so another load or parse makes earlier ones stale.
 */
#include "Platform/CrashCapture/ProcessMaps.h"

#include "Platform/CrashCapture/SafeWriter.h"


namespace Platform::CrashCapture {

namespace {

// Moves p past the digits and stops at the first other character, which the caller checks; false
// when there was no digit.
bool parseHex(const char*& p, const char* end, uint64_t& value)
{
    value = 0;
    const char* first = p;
    for (; p < end; ++p) {
        char c = *p;
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            break;
        value = value * 16 + static_cast<uint64_t>(digit);
    }
    return p != first;
}

void parseDecimal(const char*& p, const char* end, uint64_t& value)
{
    value = 0;
    for (; p < end && *p >= '0' && *p <= '9'; ++p)
        value = value * 10 + static_cast<uint64_t>(*p - '0');
}

void skipField(const char*& p, const char* end)
{
    while (p < end && *p != ' ' && *p != '\n')
        ++p;
    while (p < end && *p == ' ')
        ++p;
}

} // namespace

bool ProcessMaps::load()
{
    long length = readSmallFile("/proc/self/maps", _text, MAX_TEXT);
    return length >= 0 && parse(_text, static_cast<size_t>(length));
}

// Lines read "start-end perms offset dev inode   path"; the path may hold
// blanks and ends at the line feed. Parsing happens in place: each path's
// line feed becomes its terminator.
bool ProcessMaps::parse(const char* text, size_t length)
{
    // load() passes the buffer itself, which needs no copy. Other text is cut to leave room for
    // the terminator.
    if (text != _text) {
        if (length >= MAX_TEXT)
            length = MAX_TEXT - 1;
        for (size_t i = 0; i < length; ++i)
            _text[i] = text[i];
    }
    _textLength = length;
    _text[length] = '\0';
    _count = 0;

    char* p = _text;
    char* end = _text + length;
    while (p < end && _count < MAX_REGIONS) {
        char* lineEnd = p;
        while (lineEnd < end && *lineEnd != '\n')
            ++lineEnd;
        const char* q = p;
        uint64_t start, stop, offset;
        MemoryRegion region;
        // "1000-3000 r-xp" gives start 0x1000 and end 0x3000, the end excluded. A line without
        // such a pair is passed over.
        if (parseHex(q, lineEnd, start) && q < lineEnd && *q == '-' && parseHex(++q, lineEnd, stop)) {
            while (q < lineEnd && *q == ' ')
                ++q;
            region.start = start;
            region.end = stop;
            region.readable = q < lineEnd && q[0] == 'r';
            region.executable = q + 2 < lineEnd && q[2] == 'x';
            skipField(q, lineEnd);
            parseHex(q, lineEnd, offset);
            region.fileOffset = offset;
            skipField(q, lineEnd);
            skipField(q, lineEnd); // device
            uint64_t inode = 0;
            parseDecimal(q, lineEnd, inode);
            region.inode = inode;
            // Leaves q on the path, or on the line's end for an anonymous mapping, whose path is
            // then empty rather than null.
            skipField(q, lineEnd);
            *lineEnd = '\0';
            region.path = q;
            region.line = p;
            _regions[_count++] = region;
        }
        p = lineEnd + 1;
    }
    return _count > 0;
}

const MemoryRegion* ProcessMaps::find(uintptr_t address) const
{
    for (size_t i = 0; i < _count; ++i) {
        if (address >= _regions[i].start && address < _regions[i].end)
            return &_regions[i];
    }
    return nullptr;
}

// Counts the regions of one path from 1 in map order. The region must be an element of this
// object's array, as it is recognised by its address; a copy gives 0.
int ProcessMaps::sectionNumber(const MemoryRegion& region) const
{
    if (!region.path || region.path[0] != '/')
        return 0;
    int number = 0;
    for (size_t i = 0; i < _count; ++i) {
        if (!safeEquals(_regions[i].path, region.path))
            continue;
        ++number;
        if (&_regions[i] == &region)
            return number;
    }
    return 0;
}

uintptr_t ProcessMaps::moduleBase(const MemoryRegion& region) const
{
    if (!region.path || region.path[0] != '/')
        return 0;
    // The kernel lists regions by rising address, so the first match is the module's lowest
    // mapping.
    for (size_t i = 0; i < _count; ++i) {
        if (safeEquals(_regions[i].path, region.path))
            return _regions[i].start;
    }
    return 0;
}

} // namespace Platform::CrashCapture
