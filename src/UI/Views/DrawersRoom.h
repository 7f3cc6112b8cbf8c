// Room on the heap for making many drawers at once (a page or search results
// of many thousand pictures): their fresh memory comes on huge pages where
// the system offers them, instead of a page fault every few drawers, which
// costs more than making the drawers (Utils::HeapReservation).
#pragma once

#include "Utils/HeapReservation.h"

#include <cstddef>

namespace UI::Views {

// An image drawer without its thumbnail, with its place in the panel: about
// 1.2 KB, and some to spare.
inline constexpr size_t DRAWER_HEAP_BYTES = 1536;

// Lives while the drawers are made, on the thread that makes them.
inline Utils::HeapReservation drawersRoom(size_t drawers)
{
    return Utils::HeapReservation(drawers * DRAWER_HEAP_BYTES);
}

} // namespace UI::Views
