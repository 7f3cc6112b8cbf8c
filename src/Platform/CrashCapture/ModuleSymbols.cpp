/*
 * Turns an address of a recorded process into a raw function name by way of the ELF file mapped
 * there. AddressNamer finds the region, changes the address into an offset in the mapped file and
 * asks that file's ModuleSymbols, which it loads on first use and keeps by path. load() has to
 * come before a lookup: it stores the loadable segments, which turn a file offset into a link-time
 * address, and the function symbols sorted by that address. Symbols hold their names as offsets
 * into one shared string.
 */
#include "Platform/CrashCapture/ModuleSymbols.h"

#include "Platform/CrashCapture/ProcessMaps.h"

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Platform::CrashCapture {

namespace {

// Reads exactly `length` bytes at `offset`.
bool readAt(int fd, uint64_t offset, void* data, size_t length)
{
    auto* bytes = static_cast<char*>(data);
    // pread may return fewer bytes than asked for, so the loop goes on from where it stopped. End
    // of file before the full length counts as failure; a length of 0 succeeds without reading.
    while (length) {
        ssize_t n = ::pread(fd, bytes, length, static_cast<off_t>(offset));
        if (n <= 0)
            return false;
        bytes += n;
        length -= static_cast<size_t>(n);
        offset += static_cast<uint64_t>(n);
    }
    return true;
}

// Closes the file when the reading ends.
struct OpenFile {
    // Negative when open() failed; then there is nothing to close. Keep the object in one place,
    // as a copy would close the same descriptor again.
    int fd;
    ~OpenFile()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

// 256 MiB: bounds what readSymbols() allocates on the word of a section header, which a damaged
// file may fill with any size.
constexpr uint64_t MAX_TABLE_BYTES = 256u << 20;

bool endsWith(const std::string& text, const std::string& end)
{
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The header and section headers of an ELF file of 64 bits.
bool readHeaders(int fd, Elf64_Ehdr& header, std::vector<Elf64_Shdr>& sections)
{
    if (!readAt(fd, 0, &header, sizeof(header)) ||
        std::char_traits<char>::compare(reinterpret_cast<const char*>(header.e_ident), ELFMAG, SELFMAG) != 0 ||
        header.e_ident[EI_CLASS] != ELFCLASS64 || header.e_shentsize != sizeof(Elf64_Shdr))
        return false;
    sections.resize(header.e_shnum);
    return readAt(fd, header.e_shoff, sections.data(), sections.size() * sizeof(Elf64_Shdr));
}

// The checks on entry size and link are what lets readSymbols() read the table as an array of
// Elf64_Sym and use sh_link as an index without testing it again.
const Elf64_Shdr* findTable(const std::vector<Elf64_Shdr>& sections, uint32_t type)
{
    for (const auto& section : sections) {
        if (section.sh_type == type && section.sh_entsize == sizeof(Elf64_Sym) && section.sh_link < sections.size())
            return &section;
    }
    return nullptr;
}

// See ModuleSymbols::debugFileOf.
std::string debugFileIn(int fd, const std::vector<Elf64_Shdr>& sections)
{
    for (const auto& section : sections) {
        if (section.sh_type != SHT_NOTE || section.sh_size > 4096)
            continue;
        std::vector<unsigned char> notes(section.sh_size);
        if (!readAt(fd, section.sh_offset, notes.data(), notes.size()))
            continue;
        for (size_t at = 0; at + sizeof(Elf64_Nhdr) <= notes.size();) {
            Elf64_Nhdr note;
            // Copied out because the note's place in the byte buffer need not suit the alignment
            // of the struct.
            std::memcpy(&note, notes.data() + at, sizeof(note));
            const size_t name = at + sizeof(note);
            // Name and descriptor are each padded to a multiple of 4. With a 4-byte name and a
            // 20-byte id at 0, the name starts at 12, the id at 16 and the next note at 36.
            const size_t desc = name + ((note.n_namesz + 3) & ~3u);
            const size_t next = desc + ((note.n_descsz + 3) & ~3u);
            if (next > notes.size())
                break;
            // The name's 4 bytes are "GNU" and its terminator. An id of one byte would leave no
            // file name after the slash below, so it is not taken.
            if (note.n_type == NT_GNU_BUILD_ID && note.n_namesz == 4 &&
                std::memcmp(notes.data() + name, "GNU", 4) == 0 && note.n_descsz > 1) {
                static const char digits[] = "0123456789abcdef";
                std::string path = "/usr/lib/debug/.build-id/";
                for (size_t i = 0; i < note.n_descsz; ++i) {
                    const unsigned char byte = notes[desc + i];
                    path += digits[byte >> 4];
                    path += digits[byte & 0xF];
                    if (i == 0)
                        path += '/';
                }
                return path + ".debug";
            }
            at = next;
        }
    }
    return {};
}

} // namespace

bool ModuleSymbols::readSymbols(int fd, const std::vector<Elf64_Shdr>& sections, const Elf64_Shdr& table)
{
    // The table's linked section holds its names; st_name is an offset into it.
    const Elf64_Shdr& strings = sections[table.sh_link];
    // A NOBITS section has a size but no bytes in the file, so there would be no names to read.
    if (table.sh_size > MAX_TABLE_BYTES || strings.sh_size > MAX_TABLE_BYTES || strings.sh_type == SHT_NOBITS)
        return false;
    std::vector<Elf64_Sym> entries(table.sh_size / sizeof(Elf64_Sym));
    _names.resize(strings.sh_size);
    if (!readAt(fd, table.sh_offset, entries.data(), entries.size() * sizeof(Elf64_Sym)) ||
        !readAt(fd, strings.sh_offset, _names.data(), _names.size()))
        return false;
    _names.push_back('\0');
    _symbols.clear();
    for (const auto& entry : entries) {
        const unsigned type = ELF64_ST_TYPE(entry.st_info);
        // An undefined symbol is an import whose code lies in another file. The test of st_name
        // keeps the name lookups below inside _names.
        if ((type != STT_FUNC && type != STT_GNU_IFUNC) || entry.st_shndx == SHN_UNDEF || entry.st_value == 0 ||
            entry.st_name >= strings.sh_size)
            continue;
        // Of the names one function has (malloc, __libc_malloc, __malloc),
        // the global one, and the shortest of those.
        const unsigned binding = ELF64_ST_BIND(entry.st_info);
        const int rank = binding == STB_GLOBAL ? 2 : binding == STB_WEAK ? 1 : 0;
        const auto length = static_cast<int>(std::strlen(_names.c_str() + entry.st_name));
        // A step of 4096 per rank outweighs any length, which is capped at 4095. Global "malloc"
        // gets 8192 - 6 = 8186 and global "__libc_malloc" 8192 - 13 = 8179, while a weak name gets
        // 4096 at most and a local one 0.
        _symbols.push_back({entry.st_value, entry.st_size, entry.st_name, rank * 4096 - std::min(length, 4095)});
    }
    // The preferred name of an address comes last: the search walks down.
    std::sort(_symbols.begin(), _symbols.end(), [](const Symbol& a, const Symbol& b) {
        return a.address != b.address ? a.address < b.address : a.preference < b.preference;
    });
    return true;
}

std::string ModuleSymbols::debugFileOf(const std::string& path)
{
    OpenFile file{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
    Elf64_Ehdr header;
    std::vector<Elf64_Shdr> sections;
    if (file.fd < 0 || !readHeaders(file.fd, header, sections))
        return {};
    return debugFileIn(file.fd, sections);
}

bool ModuleSymbols::load(const std::string& path)
{
    _segments.clear();
    _symbols.clear();
    _names.clear();
    OpenFile file{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
    Elf64_Ehdr header;
    std::vector<Elf64_Shdr> sections;
    if (file.fd < 0 || !readHeaders(file.fd, header, sections) || header.e_phentsize != sizeof(Elf64_Phdr))
        return false;
    std::vector<Elf64_Phdr> programHeaders(header.e_phnum);
    if (!readAt(file.fd, header.e_phoff, programHeaders.data(), programHeaders.size() * sizeof(Elf64_Phdr)))
        return false;
    for (const auto& segment : programHeaders) {
        // Only the part present in the file is kept (p_filesz), since lookups come in by file
        // offset.
        if (segment.p_type == PT_LOAD)
            _segments.push_back({segment.p_offset, segment.p_filesz, segment.p_vaddr});
    }

    // The full table when the file keeps one, else the one of its debugging
    // file when that is installed; a stripped library alone has its
    // exported functions only.
    if (const Elf64_Shdr* table = findTable(sections, SHT_SYMTAB))
        return readSymbols(file.fd, sections, *table);
    // The debugging file supplies symbols only; the segments stay those of the module itself, as
    // both use the same link-time addresses. If it cannot be opened or read, the search falls
    // through to .dynsym.
    if (const std::string debugPath = debugFileIn(file.fd, sections); !debugPath.empty()) {
        OpenFile debug{::open(debugPath.c_str(), O_RDONLY | O_CLOEXEC)};
        Elf64_Ehdr debugHeader;
        std::vector<Elf64_Shdr> debugSections;
        if (debug.fd >= 0 && readHeaders(debug.fd, debugHeader, debugSections)) {
            if (const Elf64_Shdr* table = findTable(debugSections, SHT_SYMTAB);
                table && readSymbols(debug.fd, debugSections, *table))
                return true;
        }
    }
    if (const Elf64_Shdr* table = findTable(sections, SHT_DYNSYM))
        return readSymbols(file.fd, sections, *table);
    // Without any symbol table the load still succeeds; lookups then find nothing.
    return true;
}

bool ModuleSymbols::findByFileOffset(uint64_t fileOffset, std::string& rawName, uint64_t& offsetInFunction) const
{
    const Segment* segment = nullptr;
    for (const auto& candidate : _segments) {
        if (fileOffset >= candidate.fileOffset && fileOffset - candidate.fileOffset < candidate.fileSize) {
            segment = &candidate;
            break;
        }
    }
    if (!segment)
        return false;
    // With a segment at file offset 0x1000 placed at address 0x2000, file offset 0x1234 becomes
    // 0x2234.
    const uint64_t address = segment->address + (fileOffset - segment->fileOffset);
    // The nearest functions starting at or below the address, the closest
    // first; one without a size reaches as far as the next function.
    auto after = std::upper_bound(_symbols.begin(), _symbols.end(), address,
                                  [](uint64_t value, const Symbol& symbol) { return value < symbol.address; });
    // Looks at up to 16 symbols, since the nearest one may end before the address while one that
    // starts lower still covers it. A symbol without a size counts only when it is the very
    // nearest.
    for (auto it = after; it != _symbols.begin() && after - it < 16;) {
        --it;
        const bool reaches = it->size ? address - it->address < it->size : it + 1 == after;
        if (reaches) {
            rawName = _names.c_str() + it->nameAt;
            offsetInFunction = address - it->address;
            return !rawName.empty();
        }
    }
    return false;
}

AddressNamer::AddressNamer(const ProcessMaps& maps) : _maps(maps) {}

AddressNamer::~AddressNamer() = default;

bool AddressNamer::name(uintptr_t address, std::string& rawName, uintptr_t& functionStart)
{
    const MemoryRegion* region = _maps.find(address);
    // Names such as [heap] or [vdso] and anonymous memory have no file to read symbols from.
    if (!region || !region->path || region->path[0] != '/')
        return false;
    const std::string path = region->path;
    auto found = _modules.find(path);
    if (found == _modules.end()) {
        // A file replaced since (rebuilt, upgraded) would give wrong names.
        std::unique_ptr<ModuleSymbols> symbols;
        struct stat info;
        // The kernel adds " (deleted)" to the path of a mapped file that was removed. An inode of
        // 0 in the map gives nothing to compare, so the file is then accepted by its path alone.
        if (!endsWith(path, " (deleted)") && ::stat(path.c_str(), &info) == 0 &&
            (region->inode == 0 || info.st_ino == region->inode)) {
            symbols = std::make_unique<ModuleSymbols>();
            if (!symbols->load(path))
                symbols.reset();
        }
        // A failure is stored too, as a null pointer, so that further addresses in the same file
        // do not open it again.
        found = _modules.emplace(path, std::move(symbols)).first;
    }
    if (!found->second)
        return false;
    uint64_t offset = 0;
    // A region starting at 0x70001000 with file offset 0x1000 turns address 0x70001234 into file
    // offset 0x1234.
    if (!found->second->findByFileOffset(region->fileOffset + (address - region->start), rawName, offset))
        return false;
    functionStart = address - static_cast<uintptr_t>(offset);
    return true;
}

} // namespace Platform::CrashCapture
