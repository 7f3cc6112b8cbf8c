// "Change Image Format": the target format of an image and, for JPEG, its
// quality.
#pragma once

#include "UI/Dialogs/ImageFormatDlgHelper.h"

#include <QDialog>

namespace Images {
class CmdImageFormat;
}

class CImageFormatDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr uint32_t IDD = 212;

    explicit CImageFormatDlg(const FileFormatSpec& spec, QWidget* parent = nullptr);

    ImageFormatDlgHelper& helper() { return _helper; }
    void done(int result) override;

private:
    ImageFormatDlgHelper _helper;
};

// Runs the dialog on the remembered format; after OK the format is saved
// and set on the command.
bool showImageFormatDlg(Images::CmdImageFormat& command, QWidget* parent = nullptr);
