/*
 * Runs the password store against a live session keyring and checks its answers both through the
 * store itself and through the keyring helper's own lookup. Work that needs a particular bus
 * address happens inside IN_FRESH_PROCESS blocks, one for each bus setup. The keyring session is
 * shared by both tests, so the one that restarts it locked also restarts it unlocked.
 */
#include "Platform/Secrets/PasswordStore.h"

#include "Support/FakeDesktop.h"
#include "Support/KeyringSession.h"

#include <gtest/gtest.h>

namespace {

using Platform::Secrets::Outcome;
using Platform::Secrets::PasswordKey;
using Platform::Secrets::PasswordStore;
using Testing::KeyringSession;

const PasswordKey key{"ftp.example.org", 2121, "alice"};

// Flat list of names and values for the helper's lookup and store. For the key above it ends with
// "server", "ftp.example.org", "port", "2121", "user", "alice"; the port is compared as text.
std::vector<std::string> attributesOf(const PasswordKey& k)
{
    return {"application", PasswordStore::applicationName(), "server", k.server, "port", std::to_string(k.port),
            "user", k.user};
}

TEST(PasswordStore, StoresLooksUpAndClearsUnderOurAttributes)
{
    auto& keyring = KeyringSession::shared();
    if (!keyring.skipReason().empty())
        GTEST_SKIP() << keyring.skipReason();
    // The password holds a space and a two-byte UTF-8 letter, so any change of encoding or
    // trimming on the way shows in the comparisons.
    IN_FRESH_PROCESS({
        keyring.useInThisProcess();
        ASSERT_EQ(PasswordStore::store(key, "s3cr\xc3\xa9t pw", "test").outcome, Outcome::Done);
        std::string seen;
        ASSERT_TRUE(keyring.secretToolLookup(attributesOf(key), seen));
        EXPECT_EQ(seen, "s3cr\xc3\xa9t pw");
        std::string found;
        EXPECT_EQ(PasswordStore::lookup(key, found).outcome, Outcome::Done);
        EXPECT_EQ(found, "s3cr\xc3\xa9t pw");
        // Another user, port or server is another password.
        for (const PasswordKey other : {PasswordKey{"ftp.example.org", 2121, "bob"},
                                        PasswordKey{"ftp.example.org", 21, "alice"},
                                        PasswordKey{"other.example.org", 2121, "alice"}})
            EXPECT_EQ(PasswordStore::lookup(other, found).outcome, Outcome::NotFound) << other.user << other.port;
        EXPECT_EQ(PasswordStore::clear(key).outcome, Outcome::Done);
        EXPECT_FALSE(keyring.secretToolLookup(attributesOf(key), seen));
        EXPECT_EQ(PasswordStore::lookup(key, found).outcome, Outcome::NotFound);
    });
}

TEST(PasswordStore, ALockedKeyringFailsAndNoBusIsUnreachable)
{
    auto& keyring = KeyringSession::shared();
    if (!keyring.skipReason().empty())
        GTEST_SKIP() << keyring.skipReason();
    // The entry exists before the keyring is locked. A lookup that ignored the lock would find it,
    // and one that took the lock for an empty keyring would answer NotFound instead of Failed.
    ASSERT_TRUE(keyring.secretToolStore(attributesOf(key), "kept"));
    ASSERT_TRUE(keyring.restartLocked());
    IN_FRESH_PROCESS({
        keyring.useInThisProcess();
        std::string found;
        const auto locked = PasswordStore::lookup(key, found);
        EXPECT_EQ(locked.outcome, Outcome::Failed) << locked.message;
        EXPECT_TRUE(found.empty());
        EXPECT_EQ(PasswordStore::store(key, "new", "test").outcome, Outcome::Failed);
    });
    // The session goes back to its unlocked state for whoever shares it next. The blocks below
    // don't use it.
    ASSERT_TRUE(keyring.restartUnlocked());
    // The last argument of setenv replaces an address already set, which would otherwise lead to a
    // working bus.
    IN_FRESH_PROCESS({
        setenv("DBUS_SESSION_BUS_ADDRESS", KeyringSession::missingBusAddress().c_str(), 1);
        std::string found;
        EXPECT_EQ(PasswordStore::lookup(key, found).outcome, Outcome::Unreachable);
        EXPECT_EQ(PasswordStore::store(key, "x", "test").outcome, Outcome::Unreachable);
    });
    // A desktop without a session bus, where the bus cannot be started
    // either (dbus-launch is not installed): no keyring, not a failing one.
    IN_FRESH_PROCESS({
        const Testing::TempDir empty;
        KeyringSession::useNoBusAndNoLauncher(empty.path());
        std::string found;
        const auto answer = PasswordStore::lookup(key, found);
        EXPECT_EQ(answer.outcome, Outcome::Unreachable) << answer.message;
        EXPECT_EQ(PasswordStore::store(key, "x", "test").outcome, Outcome::Unreachable);
    });
}

} // namespace
