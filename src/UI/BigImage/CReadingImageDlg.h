// The small modal window shown while an edit waits for the background
// reader's full-size bitmap: "Reading Image..." and Cancel. It closes by
// itself once the read is final, checked every 10 ms; Cancel ends only the
// wait.
#pragma once

#include "Images/BitmapsReader.h"

#include <QDialog>
#include <QTimer>

#include <functional>

class CReadingImageDlg : public QDialog {
public:
    static constexpr int TIMER_PERIOD_MS = 10;

    // isFinal answers whether the read the dialog waits for has ended.
    CReadingImageDlg(std::function<bool()> isFinal, QWidget* parent = nullptr);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void OnTimer();

    std::function<bool()> isFinal;
    QTimer timer;
};
