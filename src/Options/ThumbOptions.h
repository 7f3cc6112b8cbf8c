// How the thumbnail panes show images (preferences section "Thumbnails"):
// the thumbnail size, what image captions show and the album page's sort
// direction. The main window's size commands save it and tell the panes
// through the SettingsNotifier. User-interface thread only.
#pragma once

#include <cstdint>

namespace Options {

// One row of THUMBNAIL_SIZES: the size's string ("\nSmall": the name after
// the first line break) and the thumbnails' size in pixels.
struct ThumbnailSize {
    uint32_t stringId;
    int width;
    int height;
};

constexpr int NUM_THUMBNAIL_SIZES = 3;
// Indexed by ThumbOptions::thumbnailSize. The main window's size commands
// have the rows' string ids as their command ids.
constexpr ThumbnailSize THUMBNAIL_SIZES[NUM_THUMBNAIL_SIZES] = {
    {672, 80, 60},
    {673, 160, 120},
    {674, 320, 240},
};

struct ThumbOptions {
    int32_t thumbnailSize = 0; // an index into THUMBNAIL_SIZES
    bool showFileName = false;
    bool showFileType = false;
    bool showFileSize = false;
    bool showDimensions = false;
    bool showDateModified = false;
    bool showDateCreated = false;
    bool showTags = false;
    bool sortAscending = false;

    void load();
    void save() const;
};

extern ThumbOptions theThumbOptions;

} // namespace Options
