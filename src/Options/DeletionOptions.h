// What the program asks before it deletes (preferences section
// "Deletions"). The deleting code of the views and image mode reads it and
// saves it when the user ticks "Don't ask me again". User-interface thread
// only.
#pragma once

namespace Options {

struct DeletionOptions {
    bool deleteToRecycleBin = false; // deleted files go to the trash
    bool confirmDeleteFiles = false;
    bool confirmDeleteReadOnlyFiles = false;
    bool confirmDeleteAlbum = false;
    bool confirmRemoveFromAlbum = false;

    void load();
    void save() const;
};

extern DeletionOptions theDeletionOptions;

} // namespace Options
