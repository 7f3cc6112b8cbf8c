/*
 * Wraps RotateDlgHelper in a dialog: the loaded options go into the helper, done() has it read the
 * controls, and showRotateDlg saves the options and makes the command from them after OK.
 */
#include "UI/Dialogs/CRotateDlg.h"

#include "Images/ImageCmds/CmdRotate.h"
#include "UI/Dialogs/DialogHelp.h"

#include <QVBoxLayout>

CRotateDlg::CRotateDlg(const RotateOptions& options, QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Rotate and Flip"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(_helper.createControls(this));
    DialogHelp::addOkCancelHelp(*this, *layout, DialogHelp::contextOfDialog(IDD));
    _helper.options = options;
    _helper.initControls();
}

void CRotateDlg::done(int result)
{
    _helper.readControls();
    QDialog::done(result);
}

bool showRotateDlg(std::unique_ptr<Images::CmdRotate>& command, QWidget* parent)
{
    // Clearing the caller's pointer first means Cancel leaves it null even if it held an earlier
    // command.
    command.reset();
    RotateOptions options;
    options.load();
    CRotateDlg dialog(options, parent);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    const RotateOptions& chosen = dialog.helper().options;
    chosen.save();
    command = chosen.makeCommand();
    return true;
}
