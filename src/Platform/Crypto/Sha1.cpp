/*
 * Computes SHA-1 through OpenSSL's EVP digest interface. _ok carries the state: a failed step,
 * from construction on, makes later calls return false.
 */
#include "Platform/Crypto/Sha1.h"

#include <openssl/evp.h>

namespace Platform::Crypto {

struct Sha1::Context {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    ~Context() { EVP_MD_CTX_free(ctx); }
};

bool sha1(const void* bytes, size_t length, uint8_t digest[SHA1_SIZE])
{
    Sha1 hash;
    return hash.update(bytes, length) && hash.finish(digest);
}

Sha1::Sha1() : _context(std::make_unique<Context>())
{
    _ok = _context->ctx && EVP_DigestInit_ex(_context->ctx, EVP_sha1(), nullptr) == 1;
}

Sha1::~Sha1() = default;

bool Sha1::update(const void* bytes, size_t length)
{
    // Empty input is skipped, so a null pointer with length 0 is fine.
    if (_ok && length > 0)
        _ok = EVP_DigestUpdate(_context->ctx, bytes, length) == 1;
    return _ok;
}

bool Sha1::finish(uint8_t digest[SHA1_SIZE])
{
    unsigned int size = 0;
    if (_ok)
        _ok = EVP_DigestFinal_ex(_context->ctx, digest, &size) == 1 && size == SHA1_SIZE;
    const bool ok = _ok;
    // Cleared even on success, so a later update() or finish() returns false.
    _ok = false;
    return ok;
}

} // namespace Platform::Crypto
