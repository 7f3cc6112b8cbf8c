// Room on the heap for a burst of many small allocations (the start-up
// loading a large catalogue into memory).
//
// While a reservation lives, the main heap has grown once by the reserved
// size and asked the kernel to back that room with transparent huge pages
// where it can, so the hundreds of thousands of small records filled in
// next cost a few hundred page faults instead of tens of thousands; nothing
// is given back to the system meanwhile. When the reservation goes, the
// allocator's usual thresholds come back and the unused room is returned.
// Only the calling thread's allocations are served from the room; nothing
// changes when the system offers no huge pages.
#pragma once

#include <cstddef>

namespace Utils {

class HeapReservation {
public:
    explicit HeapReservation(size_t bytes);
    ~HeapReservation();
    HeapReservation(const HeapReservation&) = delete;
    HeapReservation& operator=(const HeapReservation&) = delete;

    // Whether the room was made and advised (for diagnostics).
    bool isAdvised() const { return advised; }

private:
    bool active = false;
    bool advised = false;
};

} // namespace Utils
