// What the search looks for: the criteria of the search panes, as the
// "Search" preferences record holds them (the section and its nodes
// "Where", "Text", "Date" and "Tags"). The search panes edit the program's
// record, theSearchOptions, and save it; the search itself works on a copy.
//
// The text, the tags and the album are not stored. The initial values below
// are not the stored defaults: the program only ever uses a loaded record.
// User-interface thread only.
#pragma once

#include "Data/DataBasic.h"
#include "Data/IDSet.h"
#include "Utils/Utils.h"

#include <cstdint>
#include <ctime>

namespace Options {

struct SearchOptions {
    enum WhichAlbums : int32_t {
        ALL_ALBUMS = 0,
        ONE_ALBUM = 1,
    };
    enum FilterMode : int32_t {
        HAS_ALL_TAGS = 0,
        HAS_ANY_TAG = 1,
        HAS_NO_TAG = 2,
    };

    // "Where": all albums, or one album (a section id) with or without the
    // sections below it; whether images set aside in shoeboxes count.
    int32_t whichAlbums = ALL_ALBUMS;
    int32_t albumID = Data::INVALID_ID;
    bool includeSubalbums = true;
    bool includeShoeboxes = false;

    // The text and where it is looked for: descriptions and notes of
    // images, inline notes and section names and notes, tag names, the
    // last file names.
    tstring text;
    bool inImages = true;
    bool inAlbums = true;
    bool inTags = true;
    bool inFilenames = true;

    // "Date": creation times from..to, inclusive (seconds, local time).
    bool searchByDate = false;
    int64_t dateFrom = 0;
    int64_t dateTo = 0;

    // The chosen tags; an image has a tag when it carries it or a tag below
    // it in the tag tree.
    Data::IDSet tags;
    int32_t filterMode = HAS_ALL_TAGS;

    enum SortKey : int32_t {
        SORT_FILENAME = 0,
        SORT_FILETYPE = 1,
        SORT_FILESIZE = 2,
        SORT_DATE_MODIFIED = 3,
        SORT_DATE_CREATED = 4,
        SORT_BY_ALBUM = 5,
    };
    // At most this many results, in this order.
    int32_t maxResults = 1000; // 1..999999
    int32_t sortKey = SORT_BY_ALBUM;
    bool sortAscending = true;

    // "From" and "To" that are missing or no number read as `now` and are
    // not stored until the record is saved.
    void load() { load(std::time(nullptr)); }
    void load(int64_t now);
    void save() const;
};

extern SearchOptions theSearchOptions;

} // namespace Options
