// Tells the user that a disc was burned, and what to write on it: its
// volume label and description. The running progress window's animation
// pauses while it is open.
#pragma once

#include "Utils/Utils.h"

#include <QDialog>

class QLabel;

namespace BurnCD {

class CBurnCDSucceededDlg : public QDialog {
    Q_OBJECT
public:
    CBurnCDSucceededDlg(const tstring& label, const tstring& description, QWidget* parent = nullptr);

    int exec() override;

    QLabel* labelText() const { return labelValue; }
    QLabel* descriptionText() const { return descriptionValue; }

private:
    QLabel* labelValue;
    QLabel* descriptionValue;
};

} // namespace BurnCD
