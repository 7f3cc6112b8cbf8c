// A folder given by its file-system path.
//
// Paths are compared in their lexical normal form (absolute, "/"
// separators, no "." or "..", no doubled or trailing "/") and byte for byte:
// "/Photos" and "/photos" are two folders. A folder on a network volume
// sorts after every local one.
#pragma once

#include "HLFeatures/CFolder.h"

#include <algorithm>
#include <string>

class PathFolder : public CFolder {
public:
    explicit PathFolder(const std::filesystem::path& path);

    std::unique_ptr<CFolder> clone() const override;
    // The path exactly as passed in.
    std::filesystem::path getPath() const override { return path; }
    bool isDescendantOf(const CFolder& parent, int& distance) const override;
    int compare(const CFolder& other) const override;

    // The normal form with a trailing "/" ("/" for the root).
    const std::string& getComparableForm() const { return comparable; }
    // Whether the comparable form `child` lies at or below `parent`, and how
    // many levels below. Inline: the folder tree asks it of every row
    // against every entry, and a call into another file costs more than the
    // comparison.
    static bool isFormBelow(const std::string& child, const std::string& parent, int& distance)
    {
        if (parent.size() > child.size() || child.compare(0, parent.size(), parent) != 0)
            return false;
        distance = int(std::count(child.begin() + long(parent.size()), child.end(), '/'));
        return true;
    }

private:
    bool isOnNetworkVolume() const;

    std::filesystem::path path;
    std::string comparable;
    // 0 unknown, 1 local, 2 network: found on the first ordering that needs it.
    mutable int networkState = 0;
};
