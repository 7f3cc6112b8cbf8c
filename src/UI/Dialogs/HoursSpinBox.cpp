#include "UI/Dialogs/HoursSpinBox.h"

#include <QLineEdit>

#include <algorithm>

namespace {

// The text read as a base-10 number the way the dialog reads it: the whole
// text, an empty text being 0; false for anything else.
bool readHours(const QString& text, long long& value)
{
    if (text.isEmpty()) {
        value = 0;
        return true;
    }
    bool ok = false;
    value = text.toLongLong(&ok, 10);
    return ok;
}

} // namespace

HoursSpinBox::HoursSpinBox(QWidget* parent) : QAbstractSpinBox(parent)
{
    setValue(0);
}

QString HoursSpinBox::normalForm(const QString& text)
{
    long long value = 0;
    if (!readHours(text.trimmed(), value))
        value = 0;
    value = std::clamp<long long>(value, MIN_HOURS, MAX_HOURS);
    if (value == 0)
        return QStringLiteral("0");
    return QString::asprintf("%+d", static_cast<int>(value));
}

int HoursSpinBox::value() const
{
    return normalForm(text()).toInt();
}

void HoursSpinBox::setValue(int hours)
{
    lineEdit()->setText(normalForm(QString::number(hours)));
}

void HoursSpinBox::normalize()
{
    const QString normal = normalForm(text());
    if (normal != text())
        lineEdit()->setText(normal);
}

void HoursSpinBox::stepBy(int steps)
{
    normalize();
    lineEdit()->setText(QString::number(value() + steps));
    normalize();
}

QValidator::State HoursSpinBox::validate(QString&, int&) const
{
    // Any text may be typed; it is put right when the box is left.
    return QValidator::Acceptable;
}

void HoursSpinBox::fixup(QString& input) const
{
    input = normalForm(input);
}

QAbstractSpinBox::StepEnabled HoursSpinBox::stepEnabled() const
{
    StepEnabled enabled = StepNone;
    const int hours = value();
    if (hours > MIN_HOURS)
        enabled |= StepDownEnabled;
    if (hours < MAX_HOURS)
        enabled |= StepUpEnabled;
    return enabled;
}

void HoursSpinBox::focusOutEvent(QFocusEvent* event)
{
    normalize();
    QAbstractSpinBox::focusOutEvent(event);
}
