// The stored record of one image edit: the modification columns of a
// revision (mod_creator, mod_type, mod_version, mod_params). A revision of
// the catalogue carries one; the edit commands write and read it.
#pragma once

#include "Utils/Buffer.h"

#include <cstdint>

namespace Images {

struct EditRecord {
    // The creator code of this program; records of other creators hold no
    // command.
    static constexpr int32_t CREATOR_THIS_PROGRAM = 1;
    // mod_type of revisions made by no command.
    static constexpr int32_t TYPE_FIRST_REVISION = 1;
    static constexpr int32_t TYPE_EXTERNAL_EDITOR = 2;
    // mod_version of revisions made by no command.
    static constexpr int32_t VERSION_NO_COMMAND = 0x00010000;

    int32_t modCreator = 0;
    int32_t modType = 0;
    int32_t modVersion = 0;
    Utils::Buffer modParams;
};

// One stored record of a list of edits, as a new revision will hold it:
// the image, the time it was made (seconds since 1970, UTC) and the edit.
struct EditRevisionRecord {
    int32_t revisionId = 0; // INVALID_ID until the revision is stored
    int32_t imageId = 0;
    bool heavy = false;
    int64_t date = 0;
    EditRecord edit;
};

} // namespace Images
