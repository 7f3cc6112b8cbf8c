/*
 * Wraps ImageFormatDlgHelper in a dialog: the stored format goes into the helper's spec, done()
 * reads the controls back into it, and showImageFormatDlg saves it and sets it on the command
 * after OK.
 */
#include "UI/Dialogs/CImageFormatDlg.h"

#include "Images/ImageCmds/CmdImageFormat.h"
#include "UI/Dialogs/DialogHelp.h"

#include <QVBoxLayout>

CImageFormatDlg::CImageFormatDlg(const FileFormatSpec& spec, QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Change Image Format"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(_helper.createControls(this));
    DialogHelp::addOkCancelHelp(*this, *layout, DialogHelp::contextOfDialog(IDD));
    // initControls() reads spec and uses the widgets made by createControls(), so both must be in
    // place before it runs.
    _helper.spec = spec;
    _helper.initControls();
}

void CImageFormatDlg::done(int result)
{
    _helper.readControls();
    QDialog::done(result);
}

bool showImageFormatDlg(Images::CmdImageFormat& command, QWidget* parent)
{
    CImageFormatDlg dialog(ImageFormatDlgHelper::loadImageFormatOptions(), parent);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    const FileFormatSpec& spec = dialog.helper().spec;
    ImageFormatDlgHelper::saveImageFormatOptions(spec);
    command.setFileFormat(spec);
    return true;
}
