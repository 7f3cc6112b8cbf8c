// The remaining-time estimate of the progress dialog.
//
// The speed is measured over a window that starts at the reference sample
// and ends at the newest sample; a new sample is taken at most every 5
// seconds, and the window only moves on when the position advanced, so a
// stalled operation sees its estimate rise. All ticks are 32-bit millisecond
// counts whose differences are taken unsigned, so a wrap of the counter does
// no harm.
#pragma once

#include "Utils/Utils.h"

#include <cstdint>

namespace Utils::UI {

struct ProgressSample {
    uint32_t tick = 0;
    int64_t value = 0;
};

class RemainingTimeEstimator {
public:
    static constexpr uint32_t SAMPLE_INTERVAL_MS = 5000;

    // Starts over at position 0 at that tick.
    void reset(uint32_t now);

    // Takes the position (current of maximum, both valid: 0 <= current <=
    // maximum, maximum > 0) at that tick and answers the text of the time
    // line: empty while there is no measured speed, otherwise the largest
    // non-zero unit of the remaining time ("%d Minutes Remaining", ...).
    tstring update(uint32_t now, int64_t current, int64_t maximum);

    // Milliseconds left at the speed measured between the two samples, never
    // overflowing; 0 when there is no speed yet.
    uint64_t remainingMs(int64_t maximum) const;

    // The time line's text for a number of milliseconds.
    static tstring formatRemaining(uint64_t ms);

    const ProgressSample& lastSample() const { return _last; }
    const ProgressSample& referenceSample() const { return _reference; }

private:
    ProgressSample _last;
    ProgressSample _reference;
};

} // namespace Utils::UI
