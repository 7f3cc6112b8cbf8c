/*
 * Makes signatures by hashing bytes or by copying a stored digest, and keeps the all-zero value
 * for empty content, which isZero tests.
 */
#include "Data/FileSig.h"

#include "Utils/Exceptions.h"
#include "Utils/Utils.h"

#include <algorithm>

namespace Data {

FileSig FileSig::ofBytes(const void* data, size_t length)
{
    FileSig sig;
    // Returned before hashing, because the SHA-1 of no bytes is not zero.
    if (length == 0)
        return sig;
    uint8_t digest[SIZE];
    Utils::computeSHA1(data, length, digest);
    std::copy(digest, digest + SIZE, sig.bytes.begin());
    return sig;
}

FileSig FileSig::fromBytes(const void* data, size_t length)
{
    SL_ASSERT(length == SIZE);
    FileSig sig;
    const auto* p = static_cast<const uint8_t*>(data);
    std::copy(p, p + SIZE, sig.bytes.begin());
    return sig;
}

bool FileSig::isZero() const
{
    return std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == 0; });
}

} // namespace Data
