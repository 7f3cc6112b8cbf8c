// A read-only view of a whole file in memory (mmap).
//
// A mapped file that another program shortens while it is mapped makes
// reading the lost part fault; image decoders therefore read files into
// memory (readFile) instead. A mapping belongs to one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>

class FileMapping {
public:
    FileMapping() = default;
    ~FileMapping();
    FileMapping(const FileMapping&) = delete;
    FileMapping& operator=(const FileMapping&) = delete;

    // Maps the whole file. The object must hold nothing (assertion check).
    // An empty file cannot be mapped and fails like a failed mapping.
    void mapEntireFile(const std::filesystem::path& path);
    // Unmaps and closes; the object is empty again. May be called any time.
    void close();

    const uint8_t* data() const { return _memPtr; }
    uint64_t size() const { return _size; }
    bool isMapped() const { return _memPtr != nullptr; }

private:
    // Maps the open file; `name` is for the messages.
    void createMapping(const std::filesystem::path& name);

    int _fd = -1;
    bool _ownsFile = false;
    uint64_t _offset = 0;
    uint64_t _size = 0;
    const uint8_t* _memPtr = nullptr;
};
