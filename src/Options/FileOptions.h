// The file browser's and image mode's settings (preferences section
// "Files"): what file thumbnails' captions show, the Files pane's sort
// order, where restored files go, and image mode's questions.
// User-interface thread only.
#pragma once

#include "Utils/Utils.h"

#include <cstdint>

namespace Options {

struct FileOptions {
    enum SortKey : int32_t {
        SORT_FILENAME = 0,
        SORT_FILETYPE = 1,
        SORT_FILESIZE = 2,
        SORT_DATE_MODIFIED = 3,
    };

    bool showFileName = false;
    bool showFileType = false;
    bool showFileSize = false;
    bool showDimensions = false;
    bool showDateModified = false;
    int32_t sortKey = SORT_FILENAME;
    bool sortAscending = true;
    // Never empty after load: by default "Restored Files" in the program's
    // documents folder, stored and made (a folder that cannot be made is
    // left for the restore to report).
    tstring defaultRestoreFolder;
    bool confirmSaveChanges = false;
    bool addToAlbumAfterSaveAs = false;

    void load();
    void save() const;
};

extern FileOptions theFileOptions;

} // namespace Options
