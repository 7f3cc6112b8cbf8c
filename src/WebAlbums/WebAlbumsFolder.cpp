/*
 * Works out the default folder from the documents folder and a looked-up name, without creating
 * it.
 */
#include "WebAlbums/WebAlbumsFolder.h"

#include "Utils/FileUtils.h"
#include "Utils/Folders.h"
#include "Utils/StringTable.h"

namespace WebAlbums {

namespace {
constexpr uint32_t IDS_WEB_ALBUMS = 10076;
}

std::filesystem::path getDefaultWebAlbumsFolder()
{
    // The empty last part makes the path end in a separator.
    return Utils::getDocumentsFolder() / Utils::pathFromText(Utils::StringTable::load(IDS_WEB_ALBUMS)) /
           "";
}

} // namespace WebAlbums
