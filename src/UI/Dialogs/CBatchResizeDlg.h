// "Batch Resize": the size every image is resized to.
#pragma once

#include "UI/Dialogs/CBatchPanelDlg.h"
#include "UI/Dialogs/ResizeDlgHelper.h"

namespace Images {
class CmdResize;
}

// Starts from the given options; after exec() returns, helper().options holds what the controls
// said, after Cancel too.
class CBatchResizeDlg : public CBatchPanelDlg {
    Q_OBJECT
public:
    static constexpr uint32_t IDD = 220;
    // Passed to contextOfDialog() in place of IDD, so Help opens this dialog's topic.
    static constexpr uint32_t SINGLE_IMAGE_DIALOG = 219;

    CBatchResizeDlg(const ResizeOptions& options, int32_t count, QWidget* parent = nullptr);

    ResizeDlgHelper& helper() { return _helper; }
    void done(int result) override;

private:
    ResizeDlgHelper _helper;
};

bool showBatchResizeDlg(Images::CmdResize& command, int32_t count, QWidget* parent = nullptr);
