// A planned folder tree in memory, named before anything is written.
//
// Every directory owns its files and subdirectories, shares one validator
// with the whole tree and gives each new entry a valid name that no other
// entry of the same directory has, without regard to letter case (files and
// subdirectories share one set of names). The builder makes the root with
// the real output path, sets the validator, adds entries in the order they
// are to be written, and writes the real files once the plan is complete.
// Misuse fails the assertion check; requested names never fail. One thread
// builds a tree.
#pragma once

#include "Utils/UniqueNamesManager.h"
#include "Utils/Utils.h"

#include <filesystem>
#include <memory>
#include <vector>

namespace Utils {

class FilenameValidator;
class VirtualFile;

class VirtualDirectory {
public:
    // A root for the real path (fails "!fullPath.empty()"); a subdirectory is
    // built the same way with its parent's path and named when it is added.
    explicit VirtualDirectory(const std::filesystem::path& fullPath);
    virtual ~VirtualDirectory();
    VirtualDirectory(const VirtualDirectory&) = delete;
    VirtualDirectory& operator=(const VirtualDirectory&) = delete;

    // Before any entry: "subdirectories.empty() && files.empty()".
    void setValidator(const std::shared_ptr<FilenameValidator>& validator);

    // Names the file and takes it over.
    virtual void addFile(VirtualFile* file, const tstring& requestedName);
    // Names the subdirectory, gives it the validator and takes it over.
    virtual void addSubdirectory(VirtualDirectory* directory, const tstring& requestedName);
    // The subdirectory that a request for this name made before, or null.
    VirtualDirectory* findSubdirectory(const tstring& requestedName) const;
    void deleteFile(VirtualFile* file);
    void deleteSubdirectory(VirtualDirectory* directory);

    // This directory, its files and everything below it.
    int countItems() const;
    // Fails "!name.empty()" for the root.
    const tstring& getName() const;
    const std::filesystem::path& getFullPath() const { return fullPath; }
    const std::vector<std::unique_ptr<VirtualFile>>& getFiles() const { return files; }
    const std::vector<std::unique_ptr<VirtualDirectory>>& getSubdirectories() const
    {
        return subdirectories;
    }

    // With add: true when the name is taken already (nothing changes),
    // otherwise it is recorded and the answer is false. Without add: frees a
    // taken name (fails "isInUse" otherwise) and answers true.
    bool registerName(const tstring& name, bool add);

private:
    tstring name;
    std::filesystem::path fullPath;
    std::vector<std::unique_ptr<VirtualDirectory>> subdirectories;
    std::vector<std::unique_ptr<VirtualFile>> files;
    std::shared_ptr<FilenameValidator> validator;
    UniqueNamesManager namesInUse;
};

// Holds a name in a directory for as long as it lives, so that entries
// added meanwhile cannot receive it. The directory must outlive it.
class ReservedName {
public:
    ReservedName() = default;
    ~ReservedName();
    ReservedName(const ReservedName&) = delete;
    ReservedName& operator=(const ReservedName&) = delete;

    // Fails "dir == NULL" when a name is held already. A name that was
    // taken already is not held (and so not freed later).
    void reserve(VirtualDirectory* directory, const tstring& reservedName);

private:
    VirtualDirectory* dir = nullptr;
    tstring name;
};

} // namespace Utils
