/*
 * Keeps one password per login in two places, the keyring and a map in memory, and decides which
 * one counts. Saving tries the keyring and falls back to the map; looking up prefers the map. So a
 * password that reaches the keyring must leave the map, or an older held one would hide it.
 */
#include "WebAlbums/FTPPasswords.h"

#include "Platform/Secrets/PasswordStore.h"
#include "Utils/Logging.h"
#include "WebAlbums/FTPSettings.h"

#include <map>
#include <mutex>
#include <tuple>

namespace FTP {

namespace {

using Platform::Secrets::Outcome;
using Platform::Secrets::PasswordKey;
using Platform::Secrets::PasswordStore;

using HeldKey = std::tuple<tstring, uint16_t, tstring>;

// The mutex guards the map; the helpers and methods here lock it for each access and release it
// before they call the keyring.
struct Held {
    std::mutex mutex;
    std::map<HeldKey, tstring> passwords;
};

Held& held()
{
    static Held instance;
    return instance;
}

// Storing, looking up and clearing build the key here, so that all three name the same keyring
// entry.
PasswordKey keyOf(const tstring& server, uint16_t port, const tstring& userName)
{
    return {Utils::toUtf8(server), port, Utils::toUtf8(userName)};
}

bool findHeld(const HeldKey& key, tstring& password)
{
    std::lock_guard<std::mutex> lock(held().mutex);
    const auto it = held().passwords.find(key);
    if (it == held().passwords.end())
        return false;
    password = it->second;
    return true;
}

void eraseHeld(const HeldKey& key)
{
    std::lock_guard<std::mutex> lock(held().mutex);
    held().passwords.erase(key);
}

} // namespace

FTPPasswords::Lookup FTPPasswords::lookup(const FTPSettings& settings)
{
    Lookup result;
    const HeldKey key{settings.server, settings.port, settings.userName};
    std::string secret;
    // Asked even when a held password will win, because keyringReachable comes from this answer. A
    // held password also wins over a keyring error, so a login whose password the keyring refused
    // to store still works in this run.
    const auto answer = PasswordStore::lookup(keyOf(settings.server, settings.port, settings.userName), secret);
    result.keyringReachable = answer.outcome != Outcome::Unreachable;
    // An empty password is no password: the login is never tried with it.
    if (findHeld(key, result.password) && !result.password.empty()) {
        result.source = Source::Found;
        return result;
    }
    result.password.clear();
    switch (answer.outcome) {
    case Outcome::Done:
        result.password = Utils::fromUtf8(secret);
        result.source = result.password.empty() ? Source::Missing : Source::Found;
        break;
    case Outcome::NotFound:
    case Outcome::Unreachable:
        // Both cases mean asking the user; keyringReachable tells them apart.
        result.source = Source::Missing;
        break;
    case Outcome::Failed:
        result.source = Source::KeyringFailed;
        result.error = Utils::fromUtf8(answer.message);
        break;
    }
    std::fill(secret.begin(), secret.end(), '\0');
    return result;
}

bool FTPPasswords::save(const FTPSettings& settings)
{
    static const auto category = Logging::getCategory("FTPPasswords::save");
    const HeldKey key{settings.server, settings.port, settings.userName};
    if (settings.password.empty()) {
        // Nothing to keep: whatever was kept for the login goes, so that the
        // next upload asks.
        forget(settings.server, settings.port, settings.userName);
        return false;
    }
    const std::string label = "Orvanel Photo Album FTP: " + Utils::toUtf8(settings.userName) + "@" +
                              Utils::toUtf8(settings.server);
    const auto answer = PasswordStore::store(keyOf(settings.server, settings.port, settings.userName),
                                             Utils::toUtf8(settings.password), label);
    if (answer.outcome == Outcome::Done) {
        eraseHeld(key);
        return true;
    }
    // An unreachable keyring is not warned about; the password is held in memory either way.
    if (answer.outcome == Outcome::Failed)
        Logging::warn(category, L"The keyring did not store the FTP password: %hs", answer.message.c_str());
    holdForThisRun(settings);
    return false;
}

void FTPPasswords::holdForThisRun(const FTPSettings& settings)
{
    const HeldKey key{settings.server, settings.port, settings.userName};
    if (settings.password.empty()) {
        eraseHeld(key);
        return;
    }
    // Locked only after the empty case, since eraseHeld takes the same mutex, which is not
    // recursive.
    std::lock_guard<std::mutex> lock(held().mutex);
    held().passwords[key] = settings.password;
}

void FTPPasswords::forget(const tstring& server, uint16_t port, const tstring& userName)
{
    eraseHeld(HeldKey{server, port, userName});
    PasswordStore::clear(keyOf(server, port, userName));
}

bool FTPPasswords::saveSettings(const FTPSettings& before, const FTPSettings& after, bool passwordTyped)
{
    after.save();
    const bool loginChanged =
        before.server != after.server || before.port != after.port || before.userName != after.userName;
    // Comes before the new login's password is saved. If the port goes from 21 to 2121 with an
    // untyped password still in the box, the entry for 21 goes and the password is kept under
    // 2121.
    if (loginChanged)
        forget(before.server, before.port, before.userName);
    if (!passwordTyped && !loginChanged)
        return false;
    // A new login with the password box left empty keeps nothing: what the
    // keyring may hold for that login stays, and without it the upload asks.
    if (!passwordTyped && after.password.empty())
        return false;
    // A box the user emptied gets here too, and save then forgets the login's password.
    return save(after);
}

// Clears the map only; what the keyring holds stays.
void FTPPasswords::forgetHeld()
{
    std::lock_guard<std::mutex> lock(held().mutex);
    held().passwords.clear();
}

} // namespace FTP
