/*
 * Stores the rotate or flip answer in the preferences and turns it into a CmdRotate.
 */
#include "UI/Dialogs/RotateOptions.h"

#include "Images/ImageCmds/CmdRotate.h"
#include "Utils/Preferences.h"

namespace {

Preferences rotateNode()
{
    return Preferences(L"/Dialogs/Rotate");
}

} // namespace

void RotateOptions::load()
{
    const Preferences node = rotateNode();
    rotationType = node.getIntInRange(L"Rotation Type", ROTATE, ROTATE, FLIP);
    rotationAngle = node.getIntInRange(L"Rotation Angle", 0, 90, 270);
    // The bounds alone would admit angles between them, such as 180, for which there is no button.
    // Turning these into 270 lets RotateDlgHelper::initControls pass its assertion.
    if (rotationAngle != 90 && rotationAngle != 270)
        rotationAngle = 270;
    flipHorizontal = node.getBoolean(L"Flip Horizontal", true);
}

void RotateOptions::save() const
{
    const Preferences node = rotateNode();
    node.putInt(L"Rotation Type", rotationType);
    node.putInt(L"Rotation Angle", rotationAngle);
    node.putBoolean(L"Flip Horizontal", flipHorizontal);
}

std::unique_ptr<Images::CmdRotate> RotateOptions::makeCommand() const
{
    auto command = std::make_unique<Images::CmdRotate>();
    // Flip and rotation exclude each other: for FLIP the stored angle is ignored.
    if (rotationType == FLIP)
        command->setFlip(flipHorizontal);
    else
        command->setRotation(rotationAngle);
    return command;
}
