// "Unsharp Mask": amount 0 to 500, radius 1 to 100 and threshold 0 to 255,
// previewed. Every opening starts from 100, 1 and 3.
#pragma once

#include "Images/ImageCmds/CmdUnsharpMask.h"
#include "UI/Dialogs/CBaseImageCmdDlg.h"

class CUnsharpMaskDlg : public CBaseImageCmdDlg {
    Q_OBJECT
public:
    static constexpr uint32_t IDD = 238;

    explicit CUnsharpMaskDlg(QWidget* parent = nullptr);

    Images::ImageEditCmd& getEditCmd() override { return _command; }

protected:
    void exchangeToCommand() override;
    void exchangeToControls() override;
    // The radius shrinks with the picture, so that the small preview looks
    // like the full result scaled down.
    std::unique_ptr<Images::ImageEditCmd> makePreviewSizeCmd(double scale) override;

private:
    Images::CmdUnsharpMask _command;
    SliderEditPair* _amount;
    SliderEditPair* _radius;
    SliderEditPair* _threshold;
};
