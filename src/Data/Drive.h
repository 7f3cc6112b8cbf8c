// One drive (a mounted volume) addressed by its root path.
#pragma once

#include "Utils/Utils.h"

#include <vector>

namespace Data {

class Drive {
public:
    // The root paths of every mounted volume.
    static void getLogicalDrives(std::vector<tstring>& roots);
};

} // namespace Data
