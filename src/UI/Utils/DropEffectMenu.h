// The menu of a drop made with the right mouse button: copy, move or cancel.
#pragma once

#include <cstdint>

namespace Utils::UI {

constexpr uint32_t DROP_EFFECT_COPY = 1;
constexpr uint32_t DROP_EFFECT_MOVE = 2;

// Shows menu 174 ("&Copy Here", "&Move Here", "Cancel") at the screen
// point, with "&Move Here" as the default item when `effect` is a move and
// "&Copy Here" otherwise; without `moveAllowed` "&Move Here" is greyed. A
// choice of copy or move sets `effect` and returns true; anything else
// (Cancel, Escape, a click elsewhere) returns false and leaves it.
bool askDropEffect(uint32_t& effect, int x, int y, bool moveAllowed = true);

} // namespace Utils::UI
