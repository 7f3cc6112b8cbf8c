// One stored copy of a revision's file: a row of the Files table.
//
// The file lies on a medium (Data::Media) under a path relative to the
// medium's root, without a leading separator; its full path is the root
// (which ends with "/") followed by that path. The two times are those the
// file-time service reports: the true modified time and, on volumes that
// keep local times, the wall-clock time the volume holds (elsewhere the
// same). A plain value; the default record stands for "no file".
#pragma once

#include "Data/DataBasic.h"
#include "Utils/Utils.h"

#include <cstdint>
#include <filesystem>

namespace Utils::DB {
class Recordset;
}

namespace Data {

class RevisionFile {
public:
    int32_t fileID = INVALID_ID;
    int32_t revisionID = INVALID_ID;
    int32_t mediaID = INVALID_ID;
    tstring path;
    int64_t timeModified = 0;
    int64_t fixedTimestamp = 0;

    // The record of no file.
    static const RevisionFile NO_FILE;

    bool operator==(const RevisionFile&) const = default;

    // Whether the file's medium is connected now; false for no file.
    bool isConnected() const;
    // The medium's root followed by the relative path. Needs a file.
    std::filesystem::path getFullPath() const;

    void readRow(const Utils::DB::Recordset& recSet);
    // Adds the row of a file whose id the caller allocated.
    void insertRow() const;
    // Deletes the row of the file; the row must exist.
    void deleteRow() const;
};

} // namespace Data
