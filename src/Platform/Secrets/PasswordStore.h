// One password per FTP login, kept in the desktop's Secret Service (the
// keyring), under a schema of this program with the attributes
// application, server, port and user.
//
// Every call waits at most 30 s: a keyring that never answers cannot freeze
// the program. A call tells apart a keyring that cannot be reached at all
// (no session bus, or no Secret Service on it), where the caller keeps the
// password in memory only, from one that answers but fails (locked, an
// unlock refused), where the caller must not go on without it.
//
// Any thread; texts are UTF-8. Nothing here throws.
#pragma once

#include <cstdint>
#include <string>

namespace Platform::Secrets {

struct PasswordKey {
    std::string server;
    uint16_t port = 0;
    std::string user;
};

enum class Outcome {
    Done,         // stored, found or cleared
    NotFound,     // the keyring holds no password for the key
    Unreachable,  // no keyring to ask
    Failed,       // the keyring answered with an error
};

struct SecretResult {
    Outcome outcome = Outcome::Failed;
    std::string message; // the keyring's error, for Unreachable and Failed
};

class PasswordStore {
public:
    static constexpr int CALL_TIMEOUT_MS = 30000;

    // `label` is what the keyring's own windows show for the item.
    static SecretResult store(const PasswordKey& key, const std::string& password, const std::string& label);
    static SecretResult lookup(const PasswordKey& key, std::string& password);
    static SecretResult clear(const PasswordKey& key);

    // The value of the "application" attribute.
    static const char* applicationName();
    // The attribute schema's name.
    static const char* schemaName();
};

} // namespace Platform::Secrets
