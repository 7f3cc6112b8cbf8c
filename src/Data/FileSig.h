// The signature of a file's contents: the 20-byte SHA-1 digest of its bytes,
// all zero for an empty file. The Revisions table stores it in file_sig, and
// the catalogue recognises files by it together with their size.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

namespace Data {

class FileSig {
public:
    static constexpr size_t SIZE = 20;

    FileSig() { bytes.fill(0); }
    explicit FileSig(const uint8_t (&digest)[SIZE]) { std::copy(digest, digest + SIZE, bytes.begin()); }

    // Computes the signature of the bytes (zero for none).
    static FileSig ofBytes(const void* data, size_t length);
    // From a stored value; anything but 20 bytes fails the assertion check.
    static FileSig fromBytes(const void* data, size_t length);

    const uint8_t* data() const { return bytes.data(); }
    bool isZero() const;

    bool operator==(const FileSig& other) const = default;

    std::array<uint8_t, SIZE> bytes;
};

} // namespace Data
