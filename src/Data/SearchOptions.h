// What the search looks for: the criteria of the search panes, as the
// "Search" preferences record holds them. The application's options record
// loads and saves these fields; the data layer only reads them.
#pragma once

#include "Data/DataBasic.h"
#include "Data/IDSet.h"
#include "Utils/Utils.h"

#include <cstdint>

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
};

} // namespace Options
