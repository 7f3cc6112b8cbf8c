// "Resize": the new size of an image, in pixels or in percent.
#pragma once

#include "UI/Dialogs/ResizeDlgHelper.h"

#include <QDialog>

namespace Images {
class CmdResize;
}

class CResizeDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr uint32_t IDD = 219;

    explicit CResizeDlg(const ResizeOptions& options, QWidget* parent = nullptr);

    ResizeDlgHelper& helper() { return _helper; }
    void done(int result) override;

private:
    ResizeDlgHelper _helper;
};

// Runs the dialog on the remembered size; after OK the options are saved and
// the command gets the size and the keep-aspect flag.
bool showResizeDlg(Images::CmdResize& command, QWidget* parent = nullptr);
