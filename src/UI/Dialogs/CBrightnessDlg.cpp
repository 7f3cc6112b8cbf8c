/*
 * Edits brightness, contrast and intensity with three slider and edit pairs, each from -100 to
 * 100. The two exchange methods copy the values between the pairs and the command, one in each
 * direction.
 */
#include "UI/Dialogs/CBrightnessDlg.h"

#include "UI/Dialogs/SliderEditPair.h"

CBrightnessDlg::CBrightnessDlg(QWidget* parent)
    : CBaseImageCmdDlg(IDD, QStringLiteral("Brightness and Contrast"), parent),
      _brightness(addPair(QStringLiteral("&Brightness:"), -100, 100, "brightness")),
      _contrast(addPair(QStringLiteral("Co&ntrast:"), -100, 100, "contrast")),
      _intensity(addPair(QStringLiteral("&Intensity:"), -100, 100, "intensity"))
{
}

// Positions are copied unscaled: a slider at -100 gives -100 in the command.
void CBrightnessDlg::exchangeToCommand()
{
    _command.brightness = _brightness->getPos();
    _command.contrast = _contrast->getPos();
    _command.intensity = _intensity->getPos();
}

void CBrightnessDlg::exchangeToControls()
{
    _brightness->setPos(_command.brightness);
    _contrast->setPos(_command.contrast);
    _intensity->setPos(_command.intensity);
}
