// One camera device as the camera layer lists it.
#pragma once

#include "Utils/Utils.h"

#include <cstdint>

class StringBuilder;

namespace WIA {

struct DeviceInfo {
    // The device class of a digital camera.
    static constexpr int32_t DIGITAL_CAMERA = 2;

    tstring deviceID;
    tstring deviceName;
    tstring deviceDescription;
    int32_t deviceType = 0;

    // "WIA::DeviceInfo:" and the four fields, one level deeper.
    void dump(StringBuilder& text) const;
};

} // namespace WIA
