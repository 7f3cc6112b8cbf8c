// Ids of the texts (Utils::StringTable) that both import engines put into
// their messages.
#pragma once

#include <cstdint>

namespace Import {

constexpr uint32_t IDS_ERROR_DOWNLOADING_FILE = 8109;

} // namespace Import
