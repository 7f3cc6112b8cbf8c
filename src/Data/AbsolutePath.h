// A file's place as {medium, path below the medium's root}, so that a file
// on a removable disk is found again wherever the disk is mounted next
// time. The thumbnail jobs and the album database keep the files they work
// on in this form.
//
// The empty path has no medium and no relative path; a path with one has
// the other (checked by isEmpty). Comparison is exact: Linux names are
// case-sensitive. No lock of its own: the media library locks the data
// layer for its lookups.
#pragma once

#include "Data/DataBasic.h"
#include "Utils/Utils.h"

#include <cstdint>
#include <filesystem>

namespace Data {

class AbsolutePath {
public:
    AbsolutePath() = default;

    void clear();
    bool isEmpty() const;
    // Finds the medium that holds the absolute path. A path that is not
    // absolute, or whose volume is no medium of the library, fails the
    // assertion check.
    void setFullPath(const std::filesystem::path& fullPath);
    // The medium's current root followed by the relative path. The empty
    // path fails the assertion check.
    std::filesystem::path getFullPath() const;
    // False for the empty path; otherwise whether its medium is present now.
    bool isMediaConnected() const;

    bool operator==(const AbsolutePath& other) const = default;

    int32_t mediaID = INVALID_ID;
    // Below the medium's root, without a leading "/".
    tstring relativePath;
};

} // namespace Data
