// The remembered answer of the rotate and flip dialogs ("Dialogs/Rotate").
#pragma once

#include <cstdint>
#include <memory>

namespace Images {
class CmdRotate;
}

struct RotateOptions {
    enum RotationType : int32_t { ROTATE = 0, FLIP = 1 };

    int32_t rotationType = ROTATE;
    int32_t rotationAngle = 270; // 90 right, 270 left
    bool flipHorizontal = true;

    // An angle stored as anything but 90 or 270 (or nothing) reads as 270.
    void load();
    void save() const;
    // The command of the choice.
    std::unique_ptr<Images::CmdRotate> makeCommand() const;
};
