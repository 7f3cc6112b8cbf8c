/*
 * Reads and writes two of the three settings of an album choice, compares whole choices and turns
 * the chosen sections into image IDs. The sections count in the comparison, but load leaves them
 * as they were.
 */
#include "HLFeatures/ChooseAlbumsOptions.h"

#include "Data/AlbumItemsCollection.h"

#include "Utils/Preferences.h"

namespace {

const wchar_t* const KEY_CATEGORY = L"Albums Category";
const wchar_t* const KEY_SHOEBOXES = L"Include Shoeboxes";

} // namespace

void ChooseAlbumsOptions::load(const Preferences& node, bool defaultIncludeShoeboxes)
{
    albumsCategory = node.getIntInRange(KEY_CATEGORY, ALL_ALBUMS, ALL_ALBUMS, SELECTED_ALBUMS);
    includeShoeboxes = node.getBoolean(KEY_SHOEBOXES, defaultIncludeShoeboxes);
}

void ChooseAlbumsOptions::save(const Preferences& node) const
{
    node.putInt(KEY_CATEGORY, albumsCategory);
    node.putBoolean(KEY_SHOEBOXES, includeShoeboxes);
}

bool ChooseAlbumsOptions::operator==(const ChooseAlbumsOptions& other) const
{
    return albumsCategory == other.albumsCategory && includeShoeboxes == other.includeShoeboxes &&
           chosenAlbums == other.chosenAlbums;
}

std::vector<int32_t> ChooseAlbumsOptions::collectImageIDs() const
{
    // Only chosenAlbums decides which sections are read. The category is not looked at, so the set
    // must be filled for ALL_ALBUMS too.
    Data::AlbumItemsCollection collection;
    for (int32_t sectionID : chosenAlbums)
        collection.addSection(sectionID);
    std::vector<int32_t> imageIDs;
    collection.getImageIDs(imageIDs, includeShoeboxes);
    return imageIDs;
}
