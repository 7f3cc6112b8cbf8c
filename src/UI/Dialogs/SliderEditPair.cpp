/*
 * Keeps a slider and a number box in step, with the slider's value as the position that counts.
 * onScroll carries a change to the box, onEditChange and onEditKillFocus carry one to the slider,
 * and all three use notifyParent, which compares with _lastPos before it calls the owner. init
 * must run before the pair is used, since it sets the range, connects the signals and installs the
 * event filter.
 */
#include "UI/Dialogs/SliderEditPair.h"

#include "Utils/Exceptions.h"

#include <QEvent>
#include <QLineEdit>
#include <QSlider>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

namespace {

// The text read as a base-10 number: the whole text must be one (an empty
// text is 0). Out-of-range numbers come back clamped to the long range.
bool readNumber(const QString& text, long long& value)
{
    const std::string bytes = text.toStdString();
    if (bytes.empty()) {
        value = 0;
        return true;
    }
    char* end = nullptr;
    errno = 0;
    value = std::strtoll(bytes.c_str(), &end, 10);
    // An end still at the start means no digits, as for "-"; a character left over means a mixed
    // text such as "12a".
    return end != bytes.c_str() && *end == '\0';
}

QString formatValue(long long value)
{
    return QString::number(value);
}

} // namespace

SliderEditPair::SliderEditPair(QSlider* slider, QLineEdit* edit, int32_t minValue, int32_t maxValue,
                               QObject* parent)
    : QObject(parent), _slider(slider), _edit(edit), _minValue(minValue), _maxValue(maxValue),
      _lastPos(minValue)
{
    SL_ASSERT(minValue <= maxValue);
}

void SliderEditPair::init(std::function<void()> announce)
{
    _announce = std::move(announce);
    {
        const QSignalBlocker block(_slider);
        _slider->setRange(_minValue, _maxValue);
        _slider->setTickPosition(QSlider::TicksBelow);
        _slider->setTickInterval((_maxValue - _minValue) / 10);
        _slider->setValue((_minValue + _maxValue) / 2);
        _slider->setPageStep(20);
    }
    // The longer bound decides: -100 to 100 allows four characters.
    const int digits = static_cast<int>(std::max(formatValue(_minValue).size(), formatValue(_maxValue).size()));
    _edit->setMaxLength(digits);
    _lastPos = _slider->value();
    connect(_slider, &QSlider::valueChanged, this, &SliderEditPair::onScroll);
    connect(_edit, &QLineEdit::textEdited, this, &SliderEditPair::onEditChange);
    _edit->installEventFilter(this);
}

void SliderEditPair::setPos(int32_t pos)
{
    SL_ASSERT(pos >= _minValue && pos <= _maxValue);
    moveSlider(pos);
    // Setting _lastPos first makes the notifyParent inside onScroll see no change, so only the box
    // is updated.
    _lastPos = pos;
    onScroll();
}

int32_t SliderEditPair::getPos() const
{
    return _slider->value();
}

void SliderEditPair::onScroll()
{
    // setText does not emit textEdited, so this does not come back through onEditChange.
    _edit->setText(formatValue(_slider->value()));
    notifyParent();
}

void SliderEditPair::onEditChange()
{
    long long value = 0;
    if (!readNumber(_edit->text(), value) || value < _minValue || value > _maxValue)
        return;
    moveSlider(static_cast<int32_t>(value));
    notifyParent();
}

void SliderEditPair::onEditKillFocus()
{
    const QString text = _edit->text();
    long long value = 0;
    bool corrected = false;
    // An empty text reads as 0, so it ends as the lower bound when the range starts above 0.
    if (!readNumber(text, value)) {
        value = (_minValue + _maxValue) / 2;
        corrected = true;
    } else if (value < _minValue) {
        value = _minValue;
        corrected = true;
    } else if (value > _maxValue) {
        value = _maxValue;
        corrected = true;
    }
    const QString normal = formatValue(value);
    if (corrected || normal != text)
        _edit->setText(normal);
    moveSlider(static_cast<int32_t>(value));
    notifyParent();
}

bool SliderEditPair::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == _edit && event->type() == QEvent::FocusOut)
        onEditKillFocus();
    return QObject::eventFilter(watched, event);
}

void SliderEditPair::notifyParent()
{
    const int32_t pos = _slider->value();
    if (pos == _lastPos)
        return;
    _lastPos = pos;
    if (_announce)
        _announce();
}

void SliderEditPair::moveSlider(int32_t pos)
{
    // Without the block, valueChanged would run onScroll, which would rewrite the box while the
    // user is typing in it.
    const QSignalBlocker block(_slider);
    _slider->setValue(pos);
}
