// The direction controls of the rotate and flip dialogs (single and batch):
// the group "Rotate/Flip Direction" with "Rotate &Left 90°", "Rotate &Right 90°",
// "Flip &Horizontal" and "Flip &Vertical".
#pragma once

#include "UI/Dialogs/RotateOptions.h"

class QButtonGroup;
class QWidget;

class RotateDlgHelper {
public:
    enum ButtonId : int {
        IDC_ROTATE_LEFT = 1130,
        IDC_ROTATE_RIGHT = 1131,
        IDC_FLIP_HORIZONTAL = 1132,
        IDC_FLIP_VERTICAL = 1133,
    };

    RotateOptions options;

    QWidget* createControls(QWidget* dialog);
    // Checks the button of the options (an angle other than 90 or 270 fails
    // the assertion check).
    void initControls();
    // Takes the checked button into the options (one must be checked).
    void readControls();

    QButtonGroup* buttons() const { return _buttons; }

private:
    QButtonGroup* _buttons = nullptr;
};
