// SHA-1 digests (FIPS 180-1) of buffers and of data fed in pieces.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace Platform::Crypto {

constexpr size_t SHA1_SIZE = 20;

// The digest of one block of bytes; false when the library failed.
bool sha1(const void* bytes, size_t length, uint8_t digest[SHA1_SIZE]);

// A digest computed over data fed in pieces (a file read piece by piece).
class Sha1 {
public:
    Sha1();
    ~Sha1();
    Sha1(const Sha1&) = delete;
    Sha1& operator=(const Sha1&) = delete;

    // False when the library failed; the digest is then unusable.
    bool update(const void* bytes, size_t length);
    // The digest of everything fed so far; the object cannot be fed after.
    bool finish(uint8_t digest[SHA1_SIZE]);

private:
    struct Context;
    std::unique_ptr<Context> _context;
    bool _ok;
};

} // namespace Platform::Crypto
