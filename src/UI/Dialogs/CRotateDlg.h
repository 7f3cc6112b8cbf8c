// "Rotate and Flip": a quarter turn left or right, or a flip.
#pragma once

#include "UI/Dialogs/RotateDlgHelper.h"

#include <QDialog>

class CRotateDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr uint32_t IDD = 216;

    explicit CRotateDlg(const RotateOptions& options, QWidget* parent = nullptr);

    RotateDlgHelper& helper() { return _helper; }
    void done(int result) override;

private:
    RotateDlgHelper _helper;
};

// Runs the dialog on the remembered choice; after OK the choice is saved
// and `command` is a new rotate or flip command; after Cancel it is none.
bool showRotateDlg(std::unique_ptr<Images::CmdRotate>& command, QWidget* parent = nullptr);
