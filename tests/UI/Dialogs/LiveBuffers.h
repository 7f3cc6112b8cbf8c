// Counts the pixel buffers of one size that are alive, to show that the
// results a dialog drops are freed. The program's bitmaps allocate their
// pixels with the nothrow array new, which this test program replaces.
#pragma once

#include <cstddef>

namespace Testing::LiveBuffers {

// Starts counting the buffers of exactly `bytes` bytes (0 stops).
void watch(size_t bytes);
size_t count();

} // namespace Testing::LiveBuffers
