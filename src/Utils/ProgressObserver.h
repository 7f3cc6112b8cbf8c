// The progress callback of long image and file operations.
//
// An operation calls onProgress with how far it got (0 to 100 percent);
// the answer false asks it to stop, and it then ends with an
// ActivityException (REASON_USER_CANCELLED). The callback runs on the thread
// that does the work.
#pragma once

namespace Images {

class ProgressObserver {
public:
    virtual ~ProgressObserver() = default;
    // true: go on; false: stop.
    virtual bool onProgress(int percent) = 0;
};

} // namespace Images
