// The camera of a camera import: a card or camera seen as a mounted volume
// (walked like a folder), or a device reached through the camera layer.
#pragma once

#include "Utils/Utils.h"
#include "Utils/WIA/DeviceInfo.h"

class StringBuilder;

namespace Import {

struct CameraInfo {
    enum Type {
        DRIVE_CAMERA = 0,
        WIA_CAMERA = 1,
    };

    Type type = DRIVE_CAMERA;
    WIA::DeviceInfo deviceInfo;
    // The mount point with a trailing "/" (DRIVE_CAMERA).
    tstring rootPath;

    void dump(StringBuilder& text) const;
};

} // namespace Import
