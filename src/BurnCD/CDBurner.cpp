#include "BurnCD/CDBurner.h"

#include "Utils/Exceptions.h"
#include "Utils/Logging.h"
#include "Utils/VirtualDirectory.h"

namespace BurnCD {

Utils::VirtualDirectory* CDBurner::createDirectoryPath(Utils::VirtualDirectory* parent, const tstring& relativePath)
{
    static const auto category = Logging::getCategory("CDBurner::createDirectoryPath");
    tstring path = relativePath;
    // No folders: the parent itself (an image in no album goes to the root).
    if (path.empty())
        return parent;
    if (path.back() == L'/')
        path.pop_back();
    // An absolute path would leave the image.
    SL_ASSERT(path.empty() || path.front() != L'/');
    const size_t slash = path.rfind(L'/');
    const tstring directoryPart = slash == tstring::npos ? tstring() : path.substr(0, slash + 1);
    const tstring name = slash == tstring::npos ? path : path.substr(slash + 1);
    if (name.empty()) {
        Logging::error(category, L"Invalid path: \"%s\"", relativePath);
        SL_ASSERT(false);
    }
    if (!directoryPart.empty())
        parent = createDirectoryPath(parent, directoryPart);
    if (Utils::VirtualDirectory* existing = parent->findSubdirectory(name))
        return existing;
    return addDirectory(parent, name, false);
}

} // namespace BurnCD
