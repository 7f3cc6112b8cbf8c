/*
 * Passes one number between a slider pair and the sharpness command, with the pair's range taken
 * from SignedValueCmd so that slider and command share the same limits.
 */
#include "UI/Dialogs/CSharpnessDlg.h"

#include "UI/Dialogs/SliderEditPair.h"

CSharpnessDlg::CSharpnessDlg(QWidget* parent)
    : CBaseImageCmdDlg(IDD, QStringLiteral("Sharpness"), parent),
      _value(addPair(QStringLiteral("&Sharpness:"), Images::SignedValueCmd::MIN_VALUE,
                     Images::SignedValueCmd::MAX_VALUE, "sharpness"))
{
}

void CSharpnessDlg::exchangeToCommand()
{
    _command.setValue(_value->getPos());
}

void CSharpnessDlg::exchangeToControls()
{
    _value->setPos(_command.getValue());
}
