#include "Images/ParallelRows.h"

#include "Utils/Processors.h"

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

namespace Images::ParallelRows {

namespace {

constexpr int64_t PIXELS_PER_THREAD = 256 * 1024;

} // namespace

bool run(int rows, int64_t pixelsPerRow, const std::function<void(int first, int end)>& band,
         const Progress& progress)
{
    if (rows <= 0)
        return true;
    int64_t pixels = int64_t(rows) * std::max<int64_t>(pixelsPerRow, 1);
    // The processors this process may run on: more threads than those
    // only take turns with each other and with the window's thread.
    const int cores = Utils::usableProcessors();
    int threads = int(std::min<int64_t>(cores, std::max<int64_t>(1, pixels / PIXELS_PER_THREAD)));
    threads = std::min(threads, rows);
    // Bands small enough to share the work evenly and to report often.
    int bandRows = std::max(1, std::min(rows / (threads * 8) + 1, std::max(1, int(65536 / std::max<int64_t>(pixelsPerRow, 1)))));

    std::atomic<int> next{0};
    std::atomic<int> done{0};
    std::atomic<bool> stop{false};
    auto work = [&] {
        for (;;) {
            if (stop.load(std::memory_order_relaxed))
                return;
            int first = next.fetch_add(bandRows);
            if (first >= rows)
                return;
            int end = std::min(rows, first + bandRows);
            band(first, end);
            done.fetch_add(end - first);
        }
    };

    std::vector<std::thread> helpers;
    helpers.reserve(size_t(threads - 1));
    for (int i = 1; i < threads; ++i)
        helpers.emplace_back(work);

    int lastPercent = -1;
    for (;;) {
        if (stop.load(std::memory_order_relaxed))
            break;
        int first = next.fetch_add(bandRows);
        if (first >= rows)
            break;
        int end = std::min(rows, first + bandRows);
        band(first, end);
        done.fetch_add(end - first);
        if (progress) {
            int percent = int(int64_t(done.load()) * 100 / rows);
            if (percent != lastPercent) {
                lastPercent = percent;
                if (!progress(percent))
                    stop = true;
            }
        }
    }
    for (std::thread& t : helpers)
        t.join();
    // On a busy machine the helpers may take every band before this thread
    // reports once; the observer still hears the end and may refuse it.
    if (progress && !stop.load() && lastPercent != 100 && !progress(100))
        stop = true;
    return !stop.load();
}

} // namespace Images::ParallelRows
