// "Batch Change Image Format": the format (and JPEG quality) every image is
// converted to.
#pragma once

#include "UI/Dialogs/CBatchPanelDlg.h"
#include "UI/Dialogs/ImageFormatDlgHelper.h"

namespace Images {
class CmdImageFormat;
}

class CBatchImageFormatDlg : public CBatchPanelDlg {
    Q_OBJECT
public:
    static constexpr uint32_t IDD = 214;
    static constexpr uint32_t SINGLE_IMAGE_DIALOG = 212;

    CBatchImageFormatDlg(const FileFormatSpec& spec, int32_t count, QWidget* parent = nullptr);

    ImageFormatDlgHelper& helper() { return _helper; }
    void done(int result) override;

private:
    ImageFormatDlgHelper _helper;
};

bool showBatchImageFormatDlg(Images::CmdImageFormat& command, int32_t count, QWidget* parent = nullptr);
