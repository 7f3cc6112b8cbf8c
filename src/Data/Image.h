// The record of one catalogued image (a row of Images), passed by value.
//
// The album database relies on these fields; the image store owns the
// record and its file lookups.
#pragma once

#include "Data/DataBasic.h"
#include "Data/IDSet.h"
#include "Utils/Utils.h"

#include <cstdint>

namespace Data {

class Image {
public:
    int32_t imageID = INVALID_ID;
    int32_t timeCreated = 0;
    tstring description;
    tstring note;
    IDSet tags;
    int32_t activeFileID = INVALID_ID;
    tstring lastFilename;

    // An estimate of the record's memory, for the undo size limit.
    int32_t getMemorySize() const
    {
        return int32_t(124 + description.capacity() + note.capacity() + lastFilename.capacity());
    }

    bool operator==(const Image&) const = default;
};

} // namespace Data
