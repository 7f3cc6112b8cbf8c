/*
 * Moves the search criteria between the record and the "Search" preferences. load and save name
 * the same nodes and keys, so a key changed in one must change in the other. The text, the tags
 * and albumID are touched by neither, so a load leaves in them whatever the record held.
 */
#include "Data/SearchOptions.h"

#include "Utils/Preferences.h"

namespace Options {

SearchOptions theSearchOptions;

namespace {

Preferences section() { return Preferences::root().node(L"Search"); }

} // namespace

void SearchOptions::load(int64_t now)
{
    const Preferences node = section();
    const Preferences where = node.node(L"Where");
    // After the key come the default, the lowest and the highest value; Max Results below, for
    // instance, defaults to 1000 within 1..999999.
    whichAlbums = where.getIntInRange(L"Which Albums", ALL_ALBUMS, ALL_ALBUMS, ONE_ALBUM);
    includeSubalbums = where.getBoolean(L"Include Subalbums", true);
    includeShoeboxes = where.getBoolean(L"Include Shoeboxes", true);

    const Preferences textNode = node.node(L"Text");
    inImages = textNode.getBoolean(L"In Images", true);
    inAlbums = textNode.getBoolean(L"In Albums", true);
    inTags = textNode.getBoolean(L"In Tags", true);
    inFilenames = textNode.getBoolean(L"In Filenames", false);

    const Preferences date = node.node(L"Date");
    searchByDate = date.getBoolean(L"Search By Date", false);
    // Set before the read, because this value stands when nothing usable is stored; with neither
    // date stored, both ends of the range equal now.
    dateFrom = now;
    date.tryGetInt64(L"From", dateFrom);
    dateTo = now;
    date.tryGetInt64(L"To", dateTo);

    filterMode = node.node(L"Tags").getIntInRange(L"Filter Mode", HAS_ANY_TAG, HAS_ALL_TAGS, HAS_NO_TAG);

    maxResults = node.getIntInRange(L"Max Results", 1000, 1, 999999);
    sortKey = node.getIntInRange(L"Sort Key", SORT_BY_ALBUM, SORT_FILENAME, SORT_BY_ALBUM);
    sortAscending = node.getBoolean(L"Sort Ascending", true);
}

// Writes the fields as they stand; the ranges are applied when load reads them back.
void SearchOptions::save() const
{
    const Preferences node = section();
    const Preferences where = node.node(L"Where");
    where.putInt(L"Which Albums", whichAlbums);
    where.putBoolean(L"Include Subalbums", includeSubalbums);
    where.putBoolean(L"Include Shoeboxes", includeShoeboxes);

    const Preferences textNode = node.node(L"Text");
    textNode.putBoolean(L"In Images", inImages);
    textNode.putBoolean(L"In Albums", inAlbums);
    textNode.putBoolean(L"In Tags", inTags);
    textNode.putBoolean(L"In Filenames", inFilenames);

    const Preferences date = node.node(L"Date");
    date.putBoolean(L"Search By Date", searchByDate);
    date.putInt64(L"From", dateFrom);
    date.putInt64(L"To", dateTo);

    node.node(L"Tags").putInt(L"Filter Mode", filterMode);

    node.putInt(L"Max Results", maxResults);
    node.putInt(L"Sort Key", sortKey);
    node.putBoolean(L"Sort Ascending", sortAscending);
}

} // namespace Options
