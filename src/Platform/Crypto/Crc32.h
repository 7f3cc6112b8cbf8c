// The CRC-32 of zip and PNG (IEEE 802.3: reflected polynomial 0xEDB88320,
// initial value 0xFFFFFFFF, final inversion).
#pragma once

#include <cstddef>
#include <cstdint>

namespace Platform::Crypto {

// Continues a CRC over more bytes; start with crc 0. 0 for no bytes at all.
uint32_t crc32(uint32_t crc, const void* bytes, size_t length);

} // namespace Platform::Crypto
