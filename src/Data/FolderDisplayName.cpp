/*
 * Derives a short name from a folder's path: the volume's label when the path is a volume's root,
 * otherwise the last component of the path.
 */
#include "Data/FolderDisplayName.h"

#include "Data/Drive.h"
#include "Utils/FileUtils.h"

namespace Data {

namespace {

bool isVolumeRoot(const std::filesystem::path& folder, tstring& root)
{
    tstring rest;
    return folder.is_absolute() && Utils::splitRoot(folder, root, rest) && rest.empty();
}

} // namespace

tstring getFolderDisplayName(const std::filesystem::path& folder)
{
    tstring text = Utils::pathToText(folder);
    // A trailing slash would leave nothing after the last slash; the size test keeps "/" itself
    // whole.
    if (text.size() > 1 && text.back() == L'/')
        text.pop_back();

    tstring root;
    if (isVolumeRoot(Utils::pathFromText(text), root)) {
        tstring label;
        // A failed read and an empty label both fall through, so an unlabelled volume at
        // "/mnt/card" gives "card".
        if (Drive(root).getVolumeLabel(label) && !label.empty())
            return label;
        // Without a label a volume is known by its mount folder's name.
        return text == L"/" ? text : text.substr(text.rfind(L'/') + 1);
    }
    const size_t slash = text.rfind(L'/');
    const tstring name = slash == tstring::npos ? text : text.substr(slash + 1);
    return name.empty() ? text : name;
}

} // namespace Data
