// A slider bound to a number box: the two always show the same value of a
// fixed range, and each new value of the slider is announced to the owner
// (the dialog), which starts a new preview.
//
// While the user types, the slider follows only texts that are whole
// numbers within the range (an empty text counts as 0); anything else waits.
// When the box loses the focus its text is put right: a text that is no
// number becomes the middle of the range, a number beyond the range the
// nearer bound, and the box shows the value's normal form ("7", not "007").
// A new position is announced once, whichever control moved.
#pragma once

#include <QObject>

#include <cstdint>
#include <functional>

class QLineEdit;
class QSlider;

class SliderEditPair : public QObject {
    Q_OBJECT
public:
    // minValue must not exceed maxValue (assertion check).
    SliderEditPair(QSlider* slider, QLineEdit* edit, int32_t minValue, int32_t maxValue,
                   QObject* parent = nullptr);

    // Sets up the controls: range, ticks, the middle position, page step
    // and the box's length; `announce` is told of each new position.
    void init(std::function<void()> announce);
    // Moves both controls without announcing (the position must be in the
    // range).
    void setPos(int32_t pos);
    int32_t getPos() const;

    QSlider* slider() const { return _slider; }
    QLineEdit* edit() const { return _edit; }
    int32_t minValue() const { return _minValue; }
    int32_t maxValue() const { return _maxValue; }

    void onScroll();
    void onEditChange();
    void onEditKillFocus();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void notifyParent();
    // The slider's position set without its own change signal.
    void moveSlider(int32_t pos);

    QSlider* _slider;
    QLineEdit* _edit;
    const int32_t _minValue;
    const int32_t _maxValue;
    int32_t _lastPos;
    std::function<void()> _announce;
};
