// "Fix Date and Time": sets the date taken of images to one date and time,
// or moves it by a number of hours.
#pragma once

#include "UI/Dialogs/FixDateTimeOptions.h"

#include <QDialog>

class HoursSpinBox;
class QDateEdit;
class QRadioButton;
class QTimeEdit;

class CFixDateTimeDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr uint32_t IDD = 307;

    CFixDateTimeDlg(const FixDateTimeOptions& options, int imageCount, QWidget* parent = nullptr);

    // The dialog's values, read when it closed.
    const FixDateTimeOptions& getOptions() const { return _options; }

    QRadioButton* setDateRadio() const { return _setDate; }
    QRadioButton* shiftRadio() const { return _shift; }
    QDateEdit* dateEdit() const { return _date; }
    QTimeEdit* timeEdit() const { return _time; }
    HoursSpinBox* hoursBox() const { return _hours; }

    void done(int result) override;

private:
    void enableControls();
    void readControls();

    FixDateTimeOptions _options;
    QRadioButton* _setDate = nullptr;
    QRadioButton* _shift = nullptr;
    QDateEdit* _date = nullptr;
    QTimeEdit* _time = nullptr;
    HoursSpinBox* _hours = nullptr;
};

// Runs the dialog on the options (loaded from the preferences first) for a
// number of images; after OK the options hold the answer and are saved.
bool showFixDateTimeDlg(FixDateTimeOptions& options, int imageCount, QWidget* parent = nullptr);
