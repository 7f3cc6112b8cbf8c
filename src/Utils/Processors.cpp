/*
 * Counts the processors in the calling thread's affinity mask, falling back on the standard
 * library's figure when the mask cannot be read.
 */
#include "Utils/Processors.h"

#include <sched.h>

#include <algorithm>
#include <thread>

namespace Utils {

int usableProcessors()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    int processors = 0;
    if (sched_getaffinity(0, sizeof(set), &set) == 0)
        processors = CPU_COUNT(&set);
    if (processors <= 0)
        processors = int(std::thread::hardware_concurrency());
    // hardware_concurrency may answer 0 when it cannot tell.
    return std::max(processors, 1);
}

} // namespace Utils
