// Maps the 0 to 100 percent of one sub-operation (reading a file, one edit)
// onto a stretch of the running progress session's position.
//
// Built at the session's current position (base) with the stretch's length;
// reports base + length x percent / 100, and on destruction leaves the
// position at base + length, so the stretch is complete even when the
// sub-operation reported less. The position it reports only moves forwards
// and never past the stretch's end, whatever the percentages say (a
// sub-operation that starts again at 0 leaves the bar where it is). Answers
// false once the user cancelled. A length of 0 only polls for the cancel.
// User-interface thread only.
#pragma once

#include "Utils/ProgressObserver.h"

#include <cstdint>

namespace Utils::UI {

class ProgressThread;

class ProgressUpdater : public Images::ProgressObserver {
public:
    ProgressUpdater(ProgressThread* progress, int64_t length);
    ~ProgressUpdater() override;
    ProgressUpdater(const ProgressUpdater&) = delete;
    ProgressUpdater& operator=(const ProgressUpdater&) = delete;

    bool onProgress(int percent) override;
    // For a second way of doing the same work after the first gave up part
    // way: from now on 0 to 100 percent map onto what is left of the
    // stretch, from the position reached.
    void startNextPart();

private:
    ProgressThread* _progress;
    int64_t _length;
    int64_t _base;
    // The end of the stretch and the position last reported.
    int64_t _end;
    int64_t _reached;
};

} // namespace Utils::UI
