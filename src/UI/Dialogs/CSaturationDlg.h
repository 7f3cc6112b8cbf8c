// "Color Saturation": the colour saturation, -100 to 100, previewed.
#pragma once

#include "Images/ImageCmds/CmdSaturation.h"
#include "UI/Dialogs/CBaseImageCmdDlg.h"

// Keeps one saturation command by value and exposes it through getEditCmd, while the exchange
// overrides copy its value to and from the slider pair that the constructor creates.
class CSaturationDlg : public CBaseImageCmdDlg {
    Q_OBJECT
public:
    static constexpr uint32_t IDD = 234;

    explicit CSaturationDlg(QWidget* parent = nullptr);

    Images::ImageEditCmd& getEditCmd() override { return _command; }

protected:
    void exchangeToCommand() override;
    void exchangeToControls() override;

private:
    Images::CmdSaturation _command;
    SliderEditPair* _value;
};
