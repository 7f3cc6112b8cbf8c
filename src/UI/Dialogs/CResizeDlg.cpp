/*
 * Wraps ResizeDlgHelper in a dialog: the loaded options go into the helper, done() has it read the
 * controls, and showResizeDlg saves the options and passes them to the command after OK.
 */
#include "UI/Dialogs/CResizeDlg.h"

#include "Images/ImageCmds/CmdResize.h"
#include "UI/Dialogs/DialogHelp.h"

#include <QVBoxLayout>

CResizeDlg::CResizeDlg(const ResizeOptions& options, QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Resize"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(_helper.createControls(this));
    DialogHelp::addOkCancelHelp(*this, *layout, DialogHelp::contextOfDialog(IDD));
    _helper.options = options;
    _helper.initControls();
}

void CResizeDlg::done(int result)
{
    _helper.readControls();
    QDialog::done(result);
}

bool showResizeDlg(Images::CmdResize& command, QWidget* parent)
{
    ResizeOptions options;
    options.load();
    CResizeDlg dialog(options, parent);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    // This refers to the helper inside the dialog, so it is valid just as long as the dialog
    // lives.
    const ResizeOptions& chosen = dialog.helper().options;
    chosen.save();
    ResizeDlgHelper::setCommand(chosen, command);
    return true;
}
