// "Brightness and Contrast": brightness, contrast and intensity, each -100
// to 100, previewed.
#pragma once

#include "Images/ImageCmds/CmdBrightness.h"
#include "UI/Dialogs/CBaseImageCmdDlg.h"

// Holds one brightness command by value and gives the base class access to it through getEditCmd,
// while the two exchange overrides are the hooks for moving values between that command and three
// slider pairs.
class CBrightnessDlg : public CBaseImageCmdDlg {
    Q_OBJECT
public:
    static constexpr uint32_t IDD = 232;

    explicit CBrightnessDlg(QWidget* parent = nullptr);

    Images::ImageEditCmd& getEditCmd() override { return _command; }

protected:
    void exchangeToCommand() override;
    void exchangeToControls() override;

private:
    Images::CmdBrightness _command;
    SliderEditPair* _brightness;
    SliderEditPair* _contrast;
    SliderEditPair* _intensity;
};
