// Ids of the texts (Utils::StringTable) that several of the burning code's
// files put into their messages.
#pragma once

#include <cstdint>

namespace BurnCD {

constexpr uint32_t IDS_PRODUCT_NAME = 128;
constexpr uint32_t IDS_CANT_READ_FILE = 10078;
constexpr uint32_t IDS_CANT_WRITE_FILE = 10222;
constexpr uint32_t IDS_CLEANING_STAGING_AREA = 7341;

} // namespace BurnCD
