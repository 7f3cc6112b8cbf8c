/*
 * Passes one number between a slider pair and the saturation command, with the pair's range taken
 * from SignedValueCmd so that slider and command share the same limits.
 */
#include "UI/Dialogs/CSaturationDlg.h"

#include "UI/Dialogs/SliderEditPair.h"

CSaturationDlg::CSaturationDlg(QWidget* parent)
    : CBaseImageCmdDlg(IDD, QStringLiteral("Color Saturation"), parent),
      _value(addPair(QStringLiteral("&Saturation:"), Images::SignedValueCmd::MIN_VALUE,
                     Images::SignedValueCmd::MAX_VALUE, "saturation"))
{
}

void CSaturationDlg::exchangeToCommand()
{
    _command.setValue(_value->getPos());
}

void CSaturationDlg::exchangeToControls()
{
    _value->setPos(_command.getValue());
}
