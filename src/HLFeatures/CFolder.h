// A folder of the user's folder choice. Folders of one kind are compared
// with each other only; a folder of another kind fails the assertion check.
#pragma once

#include <filesystem>
#include <memory>

class CFolder {
public:
    virtual ~CFolder() = default;

    // A new copy of the same kind.
    virtual std::unique_ptr<CFolder> clone() const = 0;
    // The folder's file-system path.
    virtual std::filesystem::path getPath() const = 0;
    // True when this folder is the parent or lies below it; distance is the
    // number of levels between them (0 for the folder itself).
    virtual bool isDescendantOf(const CFolder& parent, int& distance) const = 0;
    // Negative, zero or positive; zero means the same folder.
    virtual int compare(const CFolder& other) const = 0;
};
