/*
 * Edits the resize options of a batch through a helper that holds them. The stored options fill
 * the controls, done() reads them back, and after OK they are saved and applied to the command.
 */
#include "UI/Dialogs/CBatchResizeDlg.h"

#include "Images/ImageCmds/CmdResize.h"
#include "UI/Dialogs/DialogHelp.h"

#include <QVBoxLayout>

CBatchResizeDlg::CBatchResizeDlg(const ResizeOptions& options, int32_t count, QWidget* parent)
    : CBatchPanelDlg(QStringLiteral("Batch Resize"), DialogHelp::contextOfDialog(SINGLE_IMAGE_DIALOG), count,
                     parent)
{
    controlsLayout()->addWidget(_helper.createControls(this));
    _helper.options = options;
    _helper.initControls();
    finishOpening();
}

void CBatchResizeDlg::done(int result)
{
    // Comes before the base call so that helper().options is up to date once exec() returns.
    _helper.readControls();
    CBatchPanelDlg::done(result);
}

bool showBatchResizeDlg(Images::CmdResize& command, int32_t count, QWidget* parent)
{
    ResizeOptions options;
    options.load();
    CBatchResizeDlg dialog(options, count, parent);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    const ResizeOptions& chosen = dialog.helper().options;
    chosen.save();
    ResizeDlgHelper::setCommand(chosen, command);
    return true;
}
