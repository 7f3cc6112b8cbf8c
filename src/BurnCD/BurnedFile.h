// A file of a disc image: what is burned for it and from where.
#pragma once

#include "Utils/VirtualFile.h"

#include <cstdint>
#include <filesystem>

namespace BurnCD {

class BurnedFile : public Utils::VirtualFile {
public:
    using VirtualFile::VirtualFile;

    // The file actually read when burning: the source itself, or its copy
    // in the staging folder.
    std::filesystem::path sourcePath;
    uint64_t fileSize = 0;
    // Attributes to give the burned file; stored, but Linux has none to set.
    uint32_t attributes = 0;
    // The source's modified time corrected for volumes that keep local
    // times, and as the volume records it. For bytes given in memory both
    // are the moment of adding. Verification stores the disc's times when
    // they differ.
    int64_t modifiedTime = 0;
    int64_t rawModifiedTime = 0;
};

} // namespace BurnCD
