// A number field with arrows whose step grows while an arrow (or an arrow
// key) is held: each step of the table applies from its time on, counted
// from the first step of the hold. A pause of more than HOLD_GAP between
// steps ends the hold.
//
// Any text may be typed; reading it takes the number clamped to the range,
// and text that is no number as the minimum.
#pragma once

#include <QSpinBox>

#include <chrono>
#include <vector>

namespace Utils::UI {

class AcceleratedSpinBox : public QSpinBox {
public:
    struct Acceleration {
        std::chrono::milliseconds after; // since the hold began
        int step;
    };
    static constexpr std::chrono::milliseconds HOLD_GAP {600};

    AcceleratedSpinBox(int minimum, int maximum, int maxDigits, QWidget* parent = nullptr);

    // The first row should start at 0 ms; rows in increasing time.
    void setAccelerations(std::vector<Acceleration> accelerations) { _accelerations = std::move(accelerations); }
    // The step that a step made after `held` of holding takes.
    int stepAfter(std::chrono::milliseconds held) const;

    // The typed text taken (clamped), then the value.
    int readValue();

    void stepBy(int steps) override;

protected:
    QValidator::State validate(QString& input, int& pos) const override;
    int valueFromText(const QString& text) const override;

private:
    std::vector<Acceleration> _accelerations {{std::chrono::milliseconds(0), 1}};
    std::chrono::steady_clock::time_point _holdStart;
    std::chrono::steady_clock::time_point _lastStep;
};

} // namespace Utils::UI
