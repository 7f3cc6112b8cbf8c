// The function names of a process's code, found after the process is gone:
// from its module map (ProcessMaps, as a crash dump keeps it) and the symbol
// tables of the ELF files it had mapped. What the crash path leaves out
// (it records addresses only, since looking names up allocates) is added
// here, in another process.
//
// Ordinary code: reads files and allocates; never for a signal handler.
#pragma once

#include <cstdint>
#include <elf.h>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace Platform::CrashCapture {

class ProcessMaps;

// The functions of one ELF file, by their addresses in the file's own
// address space (the link-time addresses, as its program headers place
// them).
class ModuleSymbols {
public:
    // Reads the file's symbol table (.symtab; else that of its debugging
    // file under /usr/lib/debug/.build-id when one is installed; else
    // .dynsym); false when it is no 64-bit ELF file or cannot be read.
    bool load(const std::string& path);

    // Where the system's debug packages put the separate debugging file of
    // an ELF file ("/usr/lib/debug/.build-id/ab/cdef....debug", by its build
    // id), whether or not it is there; empty when the file has no build id.
    static std::string debugFileOf(const std::string& path);

    // The function holding the byte found at `fileOffset` of the file: its
    // raw (mangled) name and the offset of that byte into it; false when no
    // function symbol covers it.
    bool findByFileOffset(uint64_t fileOffset, std::string& rawName, uint64_t& offsetInFunction) const;

private:
    bool readSymbols(int fd, const std::vector<Elf64_Shdr>& sections, const Elf64_Shdr& table);

    struct Segment {
        uint64_t fileOffset, fileSize, address;
    };
    struct Symbol {
        uint64_t address, size;
        uint32_t nameAt;
        int preference; // among names of one address, the higher wins
    };
    std::vector<Segment> _segments;
    std::vector<Symbol> _symbols; // sorted by address
    std::string _names;
};

// Names addresses of a process that is gone, through its module map.
class AddressNamer {
public:
    explicit AddressNamer(const ProcessMaps& maps);
    ~AddressNamer();

    // The function holding `address` in that process: its raw name and the
    // process's address of the function's start; false when it lies in no
    // mapped file, the file is gone or changed since, or no symbol covers
    // it.
    bool name(uintptr_t address, std::string& rawName, uintptr_t& functionStart);

private:
    const ProcessMaps& _maps;
    std::map<std::string, std::unique_ptr<ModuleSymbols>> _modules; // null: unreadable
};

} // namespace Platform::CrashCapture
