// A medium (disk, drive) of the media library: the fields the album
// database relies on. The media library fills the rest of the record.
#pragma once

#include "Data/DataBasic.h"
#include "Utils/Utils.h"

#include <cstdint>

namespace Data {

class Media {
public:
    int32_t mediaID = INVALID_ID;
    tstring rootPath;
    bool connected = false;
};

} // namespace Data
