// One version of an image: a row of the Revisions table.
//
// A revision says how it was made from the version before (the edit record:
// creator, type, version and parameters), whether it can be rebuilt from an
// earlier revision (not when heavy), and what its file looks like (date,
// pixel size, byte size and SHA-1). A revision is newer than another exactly
// when its id is greater. A plain value: copies carry the parameter bytes.
#pragma once

#include "Data/DataBasic.h"
#include "Utils/Buffer.h"
#include "Utils/Utils.h"

#include <array>
#include <cstdint>

namespace Utils {
class Buffer;
}
namespace Utils::DB {
class Recordset;
}

namespace Data {

class Revision {
public:
    static constexpr int32_t SIGNATURE_LENGTH = 20;
    using Signature = std::array<uint8_t, SIGNATURE_LENGTH>;

    // The version word of a serialised revision.
    static constexpr uint32_t SERIALIZED_VERSION = 0x00010000;
    // The bytes of a serialised revision besides its parameters.
    static constexpr uint32_t SERIALIZED_FIXED_SIZE = 73;

    int32_t revisionID = INVALID_ID;
    int32_t imageID = INVALID_ID;
    int32_t modCreator = 0;
    int32_t modType = 0;
    int32_t modVersion = 0;
    Utils::Buffer modParams;
    bool isHeavy = false;
    // When the revision was made: seconds since 1970.
    int64_t date = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t fileSize = 0;
    // SHA-1 of the file's bytes; all zero for an empty file.
    Signature fileSig{};

    // What image mode's history shows for the revision: "Original Image",
    // "External Editor", the edit command's name, or "unknown".
    tstring getDescription() const;

    // Fills every field from the current row of a query over Revisions.
    void readRow(const Utils::DB::Recordset& recSet);
    // Adds the row of a revision whose id the caller allocated. Empty
    // parameters leave mod_params NULL.
    void insertRow() const;
    // Rewrites date, width, height, file_size and file_sig of the stored row.
    void updateFileInfo() const;

    // The little-endian record that image origins embed: version, length,
    // ids, edit record, heavy flag, date (64 bits), size and signature.
    void serializeTo(Utils::Buffer& buffer) const;

    static bool isNewerRevision(int32_t a, int32_t b) { return a > b; }
};

} // namespace Data
