/*
 * Edits the rotate options of a batch and builds a new command from them after OK. A given initial
 * rotation replaces the remembered type and angle before the dialog opens.
 */
#include "UI/Dialogs/CBatchRotateDlg.h"

#include "Images/ImageCmds/CmdRotate.h"
#include "UI/Dialogs/DialogHelp.h"
#include "Utils/Exceptions.h"

#include <QVBoxLayout>

CBatchRotateDlg::CBatchRotateDlg(const RotateOptions& options, int32_t count, QWidget* parent)
    : CBatchPanelDlg(QStringLiteral("Batch Rotate and Flip"), DialogHelp::contextOfDialog(SINGLE_IMAGE_DIALOG),
                     count, parent)
{
    controlsLayout()->addWidget(_helper.createControls(this));
    _helper.options = options;
    _helper.initControls();
    finishOpening();
}

void CBatchRotateDlg::done(int result)
{
    _helper.readControls();
    CBatchPanelDlg::done(result);
}

bool showBatchRotateDlg(std::optional<int32_t> initialRotation, int32_t count,
                        std::unique_ptr<Images::CmdRotate>& command, QWidget* parent)
{
    // Cleared first, so that a command passed in by the caller does not survive a Cancel.
    command.reset();
    RotateOptions options;
    options.load();
    if (initialRotation) {
        const int32_t rotateVal = *initialRotation;
        // A half turn of 180 is not accepted as an initial rotation.
        SL_ASSERT(rotateVal == 90 || rotateVal == 270);
        options.rotationType = RotateOptions::ROTATE;
        options.rotationAngle = rotateVal;
    }
    CBatchRotateDlg dialog(options, count, parent);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    const RotateOptions& chosen = dialog.helper().options;
    // Saves a preset rotation too: opened with 90 and accepted unchanged, the dialog remembers 90
    // for next time.
    chosen.save();
    command = chosen.makeCommand();
    return true;
}
