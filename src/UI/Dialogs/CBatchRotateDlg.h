// "Batch Rotate and Flip": the quarter turn or flip of every image.
#pragma once

#include "UI/Dialogs/CBatchPanelDlg.h"
#include "UI/Dialogs/RotateDlgHelper.h"

#include <memory>
#include <optional>

namespace Images {
class CmdRotate;
}

class CBatchRotateDlg : public CBatchPanelDlg {
    Q_OBJECT
public:
    static constexpr uint32_t IDD = 217;
    static constexpr uint32_t SINGLE_IMAGE_DIALOG = 216;

    CBatchRotateDlg(const RotateOptions& options, int32_t count, QWidget* parent = nullptr);

    RotateDlgHelper& helper() { return _helper; }
    void done(int result) override;

private:
    RotateDlgHelper _helper;
};

// Runs the dialog on the remembered choice, or on a rotation of 90 or 270
// degrees when one is given (the thumbnails' rotate commands); after OK the
// choice is saved and `command` is the new command, after Cancel none.
bool showBatchRotateDlg(std::optional<int32_t> initialRotation, int32_t count,
                        std::unique_ptr<Images::CmdRotate>& command, QWidget* parent = nullptr);
