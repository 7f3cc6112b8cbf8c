/*
 * Edits the target format of a batch conversion through a helper that holds the spec. The
 * constructor puts the stored spec into the controls, done() reads them back, and after OK the
 * spec is saved and set on the command.
 */
#include "UI/Dialogs/CBatchImageFormatDlg.h"

#include "Images/ImageCmds/CmdImageFormat.h"
#include "UI/Dialogs/DialogHelp.h"

#include <QVBoxLayout>

CBatchImageFormatDlg::CBatchImageFormatDlg(const FileFormatSpec& spec, int32_t count, QWidget* parent)
    : CBatchPanelDlg(QStringLiteral("Batch Change Image Format"),
                     DialogHelp::contextOfDialog(SINGLE_IMAGE_DIALOG), count, parent)
{
    controlsLayout()->addWidget(_helper.createControls(this));
    _helper.spec = spec;
    _helper.initControls();
    finishOpening();
}

void CBatchImageFormatDlg::done(int result)
{
    _helper.readControls();
    CBatchPanelDlg::done(result);
}

bool showBatchImageFormatDlg(Images::CmdImageFormat& command, int32_t count, QWidget* parent)
{
    CBatchImageFormatDlg dialog(ImageFormatDlgHelper::loadImageFormatOptions(), count, parent);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    // Refers into the dialog's helper, so it is good only while `dialog` exists.
    const FileFormatSpec& spec = dialog.helper().spec;
    ImageFormatDlgHelper::saveImageFormatOptions(spec);
    command.setFileFormat(spec);
    return true;
}
