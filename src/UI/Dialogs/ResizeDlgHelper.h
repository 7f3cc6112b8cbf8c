// The size controls of the resize dialogs (single and batch): "Pixels" with
// width, height and "Preserve aspect ratio", or "Percent" with one value
// for both sides. Each number box has its up-down buttons and takes 1 to
// 30000. The controls of the method not chosen are disabled.
#pragma once

#include "UI/Dialogs/ResizeOptions.h"

class QButtonGroup;
class QCheckBox;
class QLabel;
class QSpinBox;
class QWidget;

namespace Images {
class CmdResize;
}

class ResizeDlgHelper {
public:
    enum ButtonId : int { IDC_PIXELS = 1140, IDC_PERCENT = 1141 };

    ResizeOptions options;

    QWidget* createControls(QWidget* dialog);
    void initControls();
    void readControls();
    // Enables the controls of the chosen method only.
    void enableControls();

    // The command's size for the options' method and its keep-aspect flag.
    static void setCommand(const ResizeOptions& options, Images::CmdResize& command);

    QButtonGroup* methodButtons() const { return _methods; }
    QSpinBox* pixelWidthBox() const { return _pixelWidth; }
    QSpinBox* pixelHeightBox() const { return _pixelHeight; }
    QSpinBox* percentBox() const { return _percent; }
    QCheckBox* preserveBox() const { return _preserve; }

private:
    QButtonGroup* _methods = nullptr;
    QWidget* _pixelControls = nullptr;
    QWidget* _percentControls = nullptr;
    QSpinBox* _pixelWidth = nullptr;
    QSpinBox* _pixelHeight = nullptr;
    QSpinBox* _percent = nullptr;
    QCheckBox* _preserve = nullptr;
};
