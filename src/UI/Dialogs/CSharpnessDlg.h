// "Sharpness": the sharpness, -100 to 100, previewed.
#pragma once

#include "Images/ImageCmds/CmdSharpness.h"
#include "UI/Dialogs/CBaseImageCmdDlg.h"

// Keeps one sharpness command by value and exposes it through getEditCmd, while the exchange
// overrides copy its value to and from the slider pair that the constructor creates.
class CSharpnessDlg : public CBaseImageCmdDlg {
    Q_OBJECT
public:
    static constexpr uint32_t IDD = 236;

    explicit CSharpnessDlg(QWidget* parent = nullptr);

    Images::ImageEditCmd& getEditCmd() override { return _command; }

protected:
    void exchangeToCommand() override;
    void exchangeToControls() override;

private:
    Images::CmdSharpness _command;
    SliderEditPair* _value;
};
