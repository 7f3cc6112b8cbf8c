/*
 * Asks for either a fixed date and time or a shift in hours, and keeps the answer in its own copy
 * of the options. The constructor builds the widgets and fills them from that copy; done() reads
 * them back before the dialog closes. showFixDateTimeDlg wraps this in load, exec and save, and
 * hands the answer to the caller after OK.
 */
#include "UI/Dialogs/CFixDateTimeDlg.h"

#include "UI/Dialogs/DialogHelp.h"
#include "UI/Dialogs/HoursSpinBox.h"
#include "Utils/DateTime.h"
#include "Utils/Exceptions.h"

#include <QDateEdit>
#include <QGridLayout>
#include <QLabel>
#include <QLocale>
#include <QRadioButton>
#include <QTimeEdit>
#include <QVBoxLayout>

CFixDateTimeDlg::CFixDateTimeDlg(const FixDateTimeOptions& options, int imageCount, QWidget* parent)
    : QDialog(parent), _options(options)
{
    SL_ASSERT(options.hoursAdjustment >= -24 && options.hoursAdjustment <= 24);
    setWindowTitle(QStringLiteral("Fix Date and Time"));
    auto* layout = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel(QStringLiteral("Number of images:"), this), 0, 0);
    auto* count = new QLabel(QString::asprintf("%d", imageCount), this);
    count->setObjectName(QStringLiteral("imageCount"));
    grid->addWidget(count, 0, 1, 1, 2);

    _setDate = new QRadioButton(QStringLiteral("Set date and time to:"), this);
    _setDate->setObjectName(QStringLiteral("setDateRadio"));
    _date = new QDateEdit(this);
    _date->setObjectName(QStringLiteral("dateEdit"));
    _date->setCalendarPopup(true);
    // The user's own short date, with the whole year.
    QString dateFormat = _date->locale().dateFormat(QLocale::ShortFormat);
    // The test is needed because "yyyy" itself contains "yy" twice: "dd/MM/yyyy" would end up with
    // eight y's, while "M/d/yy" becomes "M/d/yyyy" as wanted.
    if (!dateFormat.contains(QLatin1String("yyyy")))
        dateFormat.replace(QLatin1String("yy"), QLatin1String("yyyy"));
    _date->setDisplayFormat(dateFormat);
    _time = new QTimeEdit(this);
    _time->setObjectName(QStringLiteral("timeEdit"));
    _time->setDisplayFormat(QStringLiteral("HH:mm:ss"));
    grid->addWidget(_setDate, 1, 0);
    grid->addWidget(_date, 1, 1);
    grid->addWidget(_time, 1, 2);

    _shift = new QRadioButton(QStringLiteral("Adjust time by:"), this);
    _shift->setObjectName(QStringLiteral("shiftRadio"));
    _hours = new HoursSpinBox(this);
    _hours->setObjectName(QStringLiteral("hoursBox"));
    grid->addWidget(_shift, 2, 0);
    grid->addWidget(_hours, 2, 1);
    grid->addWidget(new QLabel(QStringLiteral("hours"), this), 2, 2);
    layout->addLayout(grid);
    layout->addStretch(1);
    DialogHelp::addOkCancelHelp(*this, *layout, DialogHelp::contextOfDialog(IDD));

    (_options.mode == FixDateTimeOptions::SHIFT ? _shift : _setDate)->setChecked(true);
    const Utils::SystemTime fields = Utils::systemTimeFromTime(_options.dateToSet);
    _date->setDate(QDate(fields.year, fields.month, fields.day));
    _time->setTime(QTime(fields.hour, fields.minute, fields.second));
    _hours->setValue(_options.hoursAdjustment);
    // The slots are connected below, so the setChecked call above did not reach this one; without
    // the direct call the fields of both choices would start enabled.
    enableControls();
    connect(_setDate, &QRadioButton::toggled, this, &CFixDateTimeDlg::enableControls);
    connect(_shift, &QRadioButton::toggled, this, &CFixDateTimeDlg::enableControls);
}

void CFixDateTimeDlg::enableControls()
{
    const bool setDate = _setDate->isChecked();
    _date->setEnabled(setDate);
    _time->setEnabled(setDate);
    _hours->setEnabled(!setDate);
}

void CFixDateTimeDlg::readControls()
{
    _options.mode = _setDate->isChecked() ? FixDateTimeOptions::SET_DATE : FixDateTimeOptions::SHIFT;
    // Date, time and hours are read in both modes, so the values of the disabled choice are kept
    // too.
    const QDate date = _date->date();
    const QTime time = _time->time();
    Utils::SystemTime fields;
    fields.year = date.year();
    fields.month = date.month();
    fields.day = date.day();
    fields.hour = time.hour();
    fields.minute = time.minute();
    fields.second = time.second();
    int64_t recorded = 0;
    // If the fields can't be converted, dateToSet keeps its former value.
    if (Utils::timeFromSystemTime(fields, recorded))
        _options.dateToSet = recorded;
    // Enter can close the dialog while the box still has the focus and holds raw text. A typed
    // "30" is rewritten as "+24" and read as 24, so the range check below holds.
    _hours->normalize();
    _options.hoursAdjustment = _hours->value();
    SL_ASSERT(_options.hoursAdjustment >= -24 && _options.hoursAdjustment <= 24);
}

// OK, Cancel and Esc end up here through QDialog, so the fields are read on Cancel as well;
// showFixDateTimeDlg then drops the result.
void CFixDateTimeDlg::done(int result)
{
    readControls();
    QDialog::done(result);
}

bool showFixDateTimeDlg(FixDateTimeOptions& options, int imageCount, QWidget* parent)
{
    // This overwrites what the caller passed in, so after Cancel the options hold the loaded
    // preferences, not their earlier values.
    options.load();
    CFixDateTimeDlg dialog(options, imageCount, parent);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    options = dialog.getOptions();
    options.save();
    return true;
}
