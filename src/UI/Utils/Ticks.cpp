/*
 * Keeps the low 32 bits of the steady clock's milliseconds: from tick 4294967290 to tick 5 the
 * unsigned difference is 11.
 */
#include "UI/Utils/Ticks.h"

#include <chrono>

namespace Utils::UI::Ticks {

uint32_t now()
{
    const auto since = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

} // namespace Utils::UI::Ticks
