// A file of a planned folder tree (see VirtualDirectory). The web-album
// builder and the disc burner derive their own files from it, with what
// their writers need.
#pragma once

#include "Utils/Utils.h"

#include <filesystem>

namespace Utils {

class VirtualDirectory;

class VirtualFile {
public:
    explicit VirtualFile(VirtualDirectory* parent) : _parent(parent) {}
    virtual ~VirtualFile() = default;
    VirtualFile(const VirtualFile&) = delete;
    VirtualFile& operator=(const VirtualFile&) = delete;

    // Fails "!name.empty()" before the parent named the file.
    const tstring& getName() const;
    // The parent's real path followed by the name.
    std::filesystem::path getFullPath() const;
    VirtualDirectory* getParent() const { return _parent; }

private:
    friend class VirtualDirectory;
    void setName(const tstring& name);

    VirtualDirectory* _parent;
    tstring name;
};

} // namespace Utils
