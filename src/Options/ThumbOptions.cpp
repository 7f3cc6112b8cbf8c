/*
 * Reads and writes theThumbOptions under the node "Thumbnails"; the defaults that count are those
 * given in load, which differ from the in-class values for the size, the tags and the sort
 * direction.
 */
#include "Options/ThumbOptions.h"

#include "Utils/Preferences.h"

namespace Options {

ThumbOptions theThumbOptions;

namespace {

Preferences thumbnailsSection() { return Preferences::root().node(L"Thumbnails"); }

} // namespace

void ThumbOptions::load()
{
    const Preferences node = thumbnailsSection();
    // NUM_THUMBNAIL_SIZES - 1 keeps the value usable as an index into THUMBNAIL_SIZES, here 0 to
    // 2; the default 1 picks the 160 by 120 row.
    thumbnailSize = node.getIntInRange(L"Size", 1, 0, NUM_THUMBNAIL_SIZES - 1);
    showFileName = node.getBoolean(L"Show File Name", false);
    showFileType = node.getBoolean(L"Show File Type", false);
    showFileSize = node.getBoolean(L"Show File Size", false);
    showDimensions = node.getBoolean(L"Show Dimensions", false);
    showDateModified = node.getBoolean(L"Show Date Modified", false);
    showDateCreated = node.getBoolean(L"Show Date Created", false);
    showTags = node.getBoolean(L"Show Tags", true);
    sortAscending = node.getBoolean(L"Sort Ascending", true);
}

void ThumbOptions::save() const
{
    const Preferences node = thumbnailsSection();
    node.putInt(L"Size", thumbnailSize);
    node.putBoolean(L"Show File Name", showFileName);
    node.putBoolean(L"Show File Type", showFileType);
    node.putBoolean(L"Show File Size", showFileSize);
    node.putBoolean(L"Show Dimensions", showDimensions);
    node.putBoolean(L"Show Date Modified", showDateModified);
    node.putBoolean(L"Show Date Created", showDateCreated);
    node.putBoolean(L"Show Tags", showTags);
    node.putBoolean(L"Sort Ascending", sortAscending);
}

} // namespace Options
