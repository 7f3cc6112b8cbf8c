#include "Platform/Crypto/Crc32.h"

#include <algorithm>
#include <climits>
#include <zlib.h>

namespace Platform::Crypto {

uint32_t crc32(uint32_t crc, const void* bytes, size_t length)
{
    const auto* p = static_cast<const Bytef*>(bytes);
    // zlib takes at most UINT_MAX bytes a call.
    while (length > 0) {
        const auto piece = static_cast<uInt>(std::min<size_t>(length, UINT_MAX));
        crc = static_cast<uint32_t>(::crc32(crc, p, piece));
        p += piece;
        length -= piece;
    }
    return crc;
}

} // namespace Platform::Crypto
