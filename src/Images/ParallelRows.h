// Runs a row-band function over a picture on every core. The calling
// thread works too and, between its bands, reports progress and asks
// whether to go on; a refusal stops all threads at their next band.
#pragma once

#include <cstdint>
#include <functional>

namespace Images::ParallelRows {

// Told a percentage (0 to 100); answers false to stop.
using Progress = std::function<bool(int percent)>;

// Calls band(first, end) for bands of rows 0..rows-1. `pixelsPerRow` sizes
// the work: small pictures run on the calling thread alone. Returns false
// when the progress callback asked to stop (the picture is then partly
// done).
bool run(int rows, int64_t pixelsPerRow, const std::function<void(int first, int end)>& band,
         const Progress& progress);

} // namespace Images::ParallelRows
