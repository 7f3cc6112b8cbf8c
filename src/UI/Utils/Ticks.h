// The user-interface code's millisecond tick count.
#pragma once

#include <cstdint>

namespace Utils::UI::Ticks {

// Milliseconds of a monotonic clock, wrapping at 32 bits; compare two ticks
// by their unsigned difference only.
uint32_t now();

} // namespace Utils::UI::Ticks
