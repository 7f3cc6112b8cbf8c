/*
 * Scales each step of a spin box by how long the arrow has been held, and accepts free text that
 * is clamped when read.
 */
#include "UI/Utils/AcceleratedSpinBox.h"

#include <QLineEdit>

#include <algorithm>

namespace Utils::UI {

AcceleratedSpinBox::AcceleratedSpinBox(int minimum, int maximum, int maxDigits, QWidget* parent) : QSpinBox(parent)
{
    setRange(minimum, maximum);
    lineEdit()->setMaxLength(maxDigits);
    setCorrectionMode(QAbstractSpinBox::CorrectToNearestValue);
}

// The last row whose time has passed wins, hence the increasing order: with rows 0 ms/1 and 2000
// ms/5, 2500 ms gives 5.
int AcceleratedSpinBox::stepAfter(std::chrono::milliseconds held) const
{
    int step = 1;
    for (const auto& row : _accelerations) {
        if (held >= row.after)
            step = row.step;
    }
    return step;
}

void AcceleratedSpinBox::stepBy(int steps)
{
    const auto now = std::chrono::steady_clock::now();
    if (now - _lastStep > HOLD_GAP)
        _holdStart = now;
    _lastStep = now;
    const auto held = std::chrono::duration_cast<std::chrono::milliseconds>(now - _holdStart);
    // long long keeps the product and the sum from overflowing int before the clamp.
    const long long target = (long long)value() + (long long)steps * stepAfter(held);
    setValue(int(std::clamp<long long>(target, minimum(), maximum())));
}

// Accepts everything, so typing is never blocked; valueFromText() turns the text into a number in
// range.
QValidator::State AcceleratedSpinBox::validate(QString&, int&) const
{
    return QValidator::Acceptable;
}

int AcceleratedSpinBox::valueFromText(const QString& text) const
{
    bool ok = false;
    const long long number = text.trimmed().toLongLong(&ok);
    if (!ok)
        return minimum();
    return int(std::clamp<long long>(number, minimum(), maximum()));
}

int AcceleratedSpinBox::readValue()
{
    interpretText();
    return value();
}

} // namespace Utils::UI
