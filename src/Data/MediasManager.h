// The media library: the disks and drives that hold catalogued files.
//
// The album database loads it at start-up and uses it while upgrading an old
// catalogue; every operation runs under the data lock.
#pragma once

#include "Utils/Utils.h"

namespace Data {

class Media;

class MediasManager {
public:
    // Loads the Medias table and identifies the medium of every fixed drive
    // (an unknown medium becomes a new Medias row).
    void init();
    // Drops every record, so that init can run again.
    void clear();
    // The connected medium with that root, or the medium identified in that
    // drive; false when there is none.
    bool getMediaByRootPath(const tstring& rootPath, Media& media);
};

extern MediasManager theMediasManager;

} // namespace Data
