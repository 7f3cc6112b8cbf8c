/*
 * Moves amount, radius and threshold between three slider pairs and one command, and makes a
 * separate copy with a scaled radius for the preview.
 */
#include "UI/Dialogs/CUnsharpMaskDlg.h"

#include "UI/Dialogs/SliderEditPair.h"

#include <QSlider>

#include <algorithm>
#include <cmath>

CUnsharpMaskDlg::CUnsharpMaskDlg(QWidget* parent)
    : CBaseImageCmdDlg(IDD, QStringLiteral("Unsharp Mask"), parent),
      _amount(addPair(QStringLiteral("&Amount:"), 0, 500, "amount")),
      _radius(addPair(QStringLiteral("Ra&dius:"), 1, 100, "radius")),
      _threshold(addPair(QStringLiteral("&Threshold:"), 0, 255, "threshold"))
{
    _threshold->slider()->setTickInterval(16);
    // These set the command alone; the sliders take the values over when exchangeToControls()
    // runs.
    _command.amount = 100;
    _command.radius = 1;
    _command.threshold = 3;
}

void CUnsharpMaskDlg::exchangeToCommand()
{
    _command.amount = _amount->getPos();
    _command.radius = _radius->getPos();
    _command.threshold = _threshold->getPos();
}

void CUnsharpMaskDlg::exchangeToControls()
{
    _amount->setPos(_command.amount);
    _radius->setPos(_command.radius);
    _threshold->setPos(_command.threshold);
}

std::unique_ptr<Images::ImageEditCmd> CUnsharpMaskDlg::makePreviewSizeCmd(double scale)
{
    auto command = std::make_unique<Images::CmdUnsharpMask>(_command);
    // Radius 10 at scale 0.25 gives 2.5, which rounds to 3. Radius 1 would round to 0 and is
    // raised to 1, the lowest value of the slider.
    command->radius = std::max(1, static_cast<int>(std::lround(_command.radius * scale)));
    return command;
}
