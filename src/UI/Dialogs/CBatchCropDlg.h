// "Batch Crop": the proportion every image is cropped to (no free
// proportion: a stored MANUAL choice opens on 4 x 6).
#pragma once

#include "Images/AspectRatio.h"
#include "UI/Dialogs/CBatchPanelDlg.h"

class QButtonGroup;

namespace Images {
class CmdAdaptiveCrop;
}

class CBatchCropDlg : public CBatchPanelDlg {
    Q_OBJECT
public:
    static constexpr uint32_t IDD = 242;
    static constexpr uint32_t CROP_PANEL_HELP = 240;

    CBatchCropDlg(const Utils::UI::AspectRatio& ratio, int32_t count, QWidget* parent = nullptr);

    // The chosen proportion, read when the dialog closed.
    const Utils::UI::AspectRatio& getAspectRatio() const { return _ratio; }
    QButtonGroup* ratioButtons() const { return _buttons; }

    void done(int result) override;

private:
    Utils::UI::AspectRatio _ratio;
    QButtonGroup* _buttons;
};

// Runs the dialog on the remembered proportion; after OK it is saved and
// set on the command.
bool showBatchCropDlg(Images::CmdAdaptiveCrop& command, int32_t count, QWidget* parent = nullptr);
