// The names taken in one folder, compared without regard to letter case (so
// a planned tree also fits a FAT disk or a CD), and the numbering that makes
// a requested name unique: photo.jpg, photo-1.jpg, photo-2.jpg; a folder
// 2006.06, 2006.06-1.
#pragma once

#include "Utils/Utils.h"

#include <set>

namespace Utils {
class FilenameValidator;
}

class UniqueNamesManager {
public:
    // Fails "ret.second" when the name is taken already.
    void addName(const tstring& name);
    // Fails "i != namesInUse.end()" when the name is not taken.
    void removeName(const tstring& name);
    bool isInUse(const tstring& name) const;

    // A valid name (by the validator's rules for a file or a folder) not yet
    // in use; it is not recorded. The number's room is kept before the name
    // is shortened, so a long name keeps its suffix and extension.
    tstring makeUniqueName(const tstring& requested, Utils::FilenameValidator& validator,
                           bool isDirectory) const;

    // The key two names share when they count as the same name.
    static tstring keyOf(const tstring& name);

private:
    std::set<tstring> namesInUse;
};
