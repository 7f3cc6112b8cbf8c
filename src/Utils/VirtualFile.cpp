/*
 * Names a planned file once and builds its path from the parent's, so the name must be set before
 * getName or getFullPath.
 */
#include "Utils/VirtualFile.h"

#include "Utils/Exceptions.h"
#include "Utils/VirtualDirectory.h"

namespace Utils {

const tstring& VirtualFile::getName() const
{
    SL_ASSERT(!name.empty());
    return name;
}

std::filesystem::path VirtualFile::getFullPath() const
{
    SL_ASSERT(!name.empty());
    const std::filesystem::path& str = _parent->getFullPath();
    SL_ASSERT(!str.empty());
    return str / toUtf8(name);
}

void VirtualFile::setName(const tstring& _name)
{
    // A second naming fails here.
    SL_ASSERT(name.empty());
    SL_ASSERT(!_name.empty());
    name = _name;
}

} // namespace Utils
