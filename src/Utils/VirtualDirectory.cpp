/*
 * Builds the planned tree from the top down: a directory needs its validator before it can name
 * entries, and a subdirectory must be added to its parent before it is filled. Each name is made
 * valid, then unique against namesInUse, and recorded there; deleting an entry frees its name
 * again. ReservedName uses the same set through registerName to block a name for a while.
 */
#include "Utils/VirtualDirectory.h"

#include "Utils/Exceptions.h"
#include "Utils/FilenameValidator.h"
#include "Utils/VirtualFile.h"

#include <algorithm>

namespace Utils {

VirtualDirectory::VirtualDirectory(const std::filesystem::path& path) : fullPath(path)
{
    SL_ASSERT(!fullPath.empty());
}

// Defined here because the vectors of unique_ptr need the complete VirtualFile type to destroy
// their elements.
VirtualDirectory::~VirtualDirectory() = default;

void VirtualDirectory::setValidator(const std::shared_ptr<FilenameValidator>& newValidator)
{
    SL_ASSERT(subdirectories.empty() && files.empty());
    validator = newValidator;
}

void VirtualDirectory::addFile(VirtualFile* file, const tstring& requestedName)
{
    // Ownership is taken first, so the file is destroyed if a later step throws.
    std::unique_ptr<VirtualFile> owned(file);
    SL_ASSERT(validator.get() != NULL);
    const tstring newName =
        namesInUse.makeUniqueName(validator->getValidFileName(requestedName, 0), *validator, false);
    file->setName(newName);
    files.push_back(std::move(owned));
    namesInUse.addName(newName);
}

void VirtualDirectory::addSubdirectory(VirtualDirectory* directory, const tstring& requestedName)
{
    std::unique_ptr<VirtualDirectory> owned(directory);
    SL_ASSERT(validator.get() != NULL);
    const tstring _name = namesInUse.makeUniqueName(validator->getValidDirectoryName(requestedName, 0),
                                                    *validator, true);
    // An empty name shows that the directory has not been added to a parent before.
    SL_ASSERT(directory->name.empty());
    SL_ASSERT(!_name.empty());
    directory->name = _name;
    // The final path replaces the one given at construction. Entries below derive their paths from
    // it when they are added, so it must be set first.
    directory->fullPath = fullPath / toUtf8(_name);
    directory->setValidator(validator);
    subdirectories.push_back(std::move(owned));
    namesInUse.addName(_name);
}

VirtualDirectory* VirtualDirectory::findSubdirectory(const tstring& requestedName) const
{
    SL_ASSERT(validator.get() != NULL);
    // The request passes through the same validation as in addSubdirectory, so that both sides are
    // compared in the same form.
    const tstring key = UniqueNamesManager::keyOf(validator->getValidDirectoryName(requestedName, 0));
    for (const auto& dir : subdirectories) {
        if (UniqueNamesManager::keyOf(dir->name) == key)
            return dir.get();
    }
    return nullptr;
}

void VirtualDirectory::deleteFile(VirtualFile* file)
{
    auto i = std::find_if(files.begin(), files.end(), [&](const auto& f) { return f.get() == file; });
    SL_ASSERT(i != files.end());
    // The name must be freed before the erase, which destroys the file it is read from.
    namesInUse.removeName(file->getName());
    files.erase(i);
}

void VirtualDirectory::deleteSubdirectory(VirtualDirectory* directory)
{
    auto i = std::find_if(subdirectories.begin(), subdirectories.end(),
                          [&](const auto& d) { return d.get() == directory; });
    SL_ASSERT(i != subdirectories.end());
    namesInUse.removeName(directory->getName());
    subdirectories.erase(i);
}

int VirtualDirectory::countItems() const
{
    // A directory with 2 files and a subdirectory holding 3 files gives 1 + 2 + (1 + 3) = 7.
    int count = 1 + static_cast<int>(files.size());
    for (const auto& dir : subdirectories)
        count += dir->countItems();
    return count;
}

const tstring& VirtualDirectory::getName() const
{
    SL_ASSERT(!name.empty());
    return name;
}

bool VirtualDirectory::registerName(const tstring& nameToRegister, bool add)
{
    const bool isInUse = namesInUse.isInUse(nameToRegister);
    if (add) {
        if (isInUse)
            return true;
        namesInUse.addName(nameToRegister);
        return false;
    }
    SL_ASSERT(isInUse);
    namesInUse.removeName(nameToRegister);
    return true;
}

ReservedName::~ReservedName()
{
    if (!dir)
        return;
    // An exception leaving a destructor would end the program.
    try {
        dir->registerName(name, false);
    } catch (...) {
        // The name was freed by other means; nothing is left to free.
    }
}

void ReservedName::reserve(VirtualDirectory* directory, const tstring& reservedName)
{
    SL_ASSERT(dir == NULL);
    if (directory->registerName(reservedName, true))
        return; // taken already: not ours to free
    // Set only once the name is recorded here; while it is null, the destructor frees nothing and
    // reserve may be called again.
    dir = directory;
    name = reservedName;
}

} // namespace Utils
