/*
 * Keeps server passwords in the desktop's keyring through libsecret. Store, lookup and clear each
 * make one blocking libsecret call under a CallDeadline, whose timer thread cancels the call when
 * it takes too long. A GError goes to fromError, which tells a time-out and an unreachable keyring
 * from other failures. Items are found by application, server, port and user, so all calls must
 * pass the same four attributes with the types that schema() declares. A lookup that finds nothing
 * searches a second time, to tell a locked keyring from a missing password.
 */
#include "Platform/Secrets/PasswordStore.h"

#include <libsecret/secret.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace Platform::Secrets {

namespace {

// The schema is static because its address goes to libsecret and schemaName returns a pointer into
// it. The entry with the null name ends the attribute list.
const SecretSchema* schema()
{
    static const SecretSchema ftpSchema = {
        "org.orvanel.PhotoAlbum.FtpPassword",
        // Matched by the attributes alone, so that the desktop's own tools
        // (secret-tool) find and replace the same items.
        SECRET_SCHEMA_DONT_MATCH_NAME,
        {
            {"application", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"server", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"port", SECRET_SCHEMA_ATTRIBUTE_INTEGER},
            {"user", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    };
    return &ftpSchema;
}

// Cancels the call's GCancellable when the call takes too long; the keyring
// call runs its own loop on the calling thread, so the timer needs a thread.
class CallDeadline {
public:
    CallDeadline() : _cancellable(g_cancellable_new())
    {
        // Started in the body, when the mutex, the condition and the flag already exist. The
        // predicate covers false wake-ups and a call that finished before the timer began to wait.
        _timer = std::thread([this] {
            std::unique_lock<std::mutex> lock(_mutex);
            if (!_done.wait_for(lock, std::chrono::milliseconds(PasswordStore::CALL_TIMEOUT_MS),
                                [this] { return _finished; }))
                g_cancellable_cancel(_cancellable);
        });
    }
    ~CallDeadline()
    {
        {
            // The flag changes under the mutex; otherwise the timer could test it, miss the
            // notification and sleep for the whole time-out, with the join below waiting for it.
            std::lock_guard<std::mutex> lock(_mutex);
            _finished = true;
        }
        _done.notify_all();
        // The join comes before the unref because the timer may still be using the cancellable. A
        // std::thread destroyed without a join would also end the program.
        _timer.join();
        g_object_unref(_cancellable);
    }
    CallDeadline(const CallDeadline&) = delete;
    CallDeadline& operator=(const CallDeadline&) = delete;

    GCancellable* cancellable() const { return _cancellable; }

private:
    GCancellable* _cancellable;
    std::mutex _mutex;
    std::condition_variable _done;
    bool _finished = false;
    std::thread _timer;
};

// True when the keyring service could not be reached or started at all. A cancelled call and
// errors of other domains, such as libsecret's own, give false and end as Failed.
bool meansUnreachable(const GError* error)
{
    if (error->domain == G_IO_ERROR)
        return error->code != G_IO_ERROR_CANCELLED;
    // Without a session bus, one is started for the desktop with
    // dbus-launch; where that program is missing or fails, there is no bus.
    if (error->domain == G_SPAWN_ERROR)
        return true;
    if (error->domain != G_DBUS_ERROR)
        return false;
    // These codes stand for a missing bus, a service without an owner or one that could not be
    // started. Others, such as G_DBUS_ERROR_ACCESS_DENIED, count as an ordinary failure.
    switch (error->code) {
    case G_DBUS_ERROR_SERVICE_UNKNOWN:
    case G_DBUS_ERROR_NAME_HAS_NO_OWNER:
    case G_DBUS_ERROR_NO_SERVER:
    case G_DBUS_ERROR_FILE_NOT_FOUND:
    case G_DBUS_ERROR_DISCONNECTED:
    case G_DBUS_ERROR_BAD_ADDRESS:
    case G_DBUS_ERROR_NOT_SUPPORTED:
    case G_DBUS_ERROR_SPAWN_EXEC_FAILED:
    case G_DBUS_ERROR_SPAWN_FORK_FAILED:
    case G_DBUS_ERROR_SPAWN_CHILD_EXITED:
    case G_DBUS_ERROR_SPAWN_CHILD_SIGNALED:
    case G_DBUS_ERROR_SPAWN_FAILED:
    case G_DBUS_ERROR_SPAWN_SETUP_FAILED:
    case G_DBUS_ERROR_SPAWN_CONFIG_INVALID:
    case G_DBUS_ERROR_SPAWN_SERVICE_INVALID:
    case G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND:
    case G_DBUS_ERROR_SPAWN_PERMISSIONS_INVALID:
    case G_DBUS_ERROR_SPAWN_FILE_INVALID:
    case G_DBUS_ERROR_SPAWN_NO_MEMORY:
        return true;
    default:
        return false;
    }
}

// Takes over the error, which must not be null, and frees it; the message is copied out first.
// Callers ask for the cancelled state only after an error, so a timer that fires just as a call
// succeeds does not spoil its result.
SecretResult fromError(GError* error, bool cancelled)
{
    SecretResult result;
    if (cancelled) {
        result.outcome = Outcome::Failed;
        // The limit is written out here, so this text has to change together with CALL_TIMEOUT_MS.
        result.message = "The keyring did not answer within 30 seconds.";
    } else {
        result.outcome = meansUnreachable(error) ? Outcome::Unreachable : Outcome::Failed;
        result.message = error->message ? error->message : "";
    }
    g_error_free(error);
    return result;
}

SecretResult done()
{
    return {Outcome::Done, {}};
}

// Nothing came back without an error: either there is no such password,
// or it lies in a locked collection whose unlocking was refused (the
// keyring then answers as if it had nothing). A search that does not
// unlock tells the two apart.
SecretResult lockedOrMissing(const PasswordKey& key)
{
    // This search gets a deadline of its own, so a lookup that ends here can take up to about
    // twice CALL_TIMEOUT_MS.
    CallDeadline deadline;
    GError* error = nullptr;
    GList* items = secret_password_search_sync(
        schema(), SECRET_SEARCH_ALL, deadline.cancellable(), &error, "application", PasswordStore::applicationName(),
        "server", key.server.c_str(), "port", static_cast<int>(key.port), "user", key.user.c_str(), nullptr);
    if (error)
        return fromError(error, g_cancellable_is_cancelled(deadline.cancellable()));
    // An empty GList is a null pointer. The answer is taken before the list is freed and its items
    // are released.
    const bool exists = items != nullptr;
    g_list_free_full(items, g_object_unref);
    if (exists)
        return {Outcome::Failed, "The keyring is locked."};
    return {Outcome::NotFound, {}};
}

} // namespace

// This text is stored as an attribute of each item, so changing it would leave passwords saved
// earlier unfound.
const char* PasswordStore::applicationName()
{
    return "Orvanel Photo Album";
}

const char* PasswordStore::schemaName()
{
    return schema()->name;
}

// Storing again under the same key replaces the password. The label is what keyring tools show and
// plays no part in finding the item.
SecretResult PasswordStore::store(const PasswordKey& key, const std::string& password, const std::string& label)
{
    CallDeadline deadline;
    GError* error = nullptr;
    const gboolean ok = secret_password_store_sync(
        schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), password.c_str(), deadline.cancellable(), &error,
        "application", applicationName(), "server", key.server.c_str(), "port", static_cast<int>(key.port), "user",
        key.user.c_str(), nullptr);
    if (error)
        return fromError(error, g_cancellable_is_cancelled(deadline.cancellable()));
    if (!ok)
        return {Outcome::Failed, "The keyring did not store the password."};
    return done();
}

SecretResult PasswordStore::lookup(const PasswordKey& key, std::string& password)
{
    // Emptied first, so that after any failure the caller does not hold a password from an earlier
    // lookup.
    password.clear();
    CallDeadline deadline;
    GError* error = nullptr;
    gchar* found = secret_password_lookup_sync(schema(), deadline.cancellable(), &error, "application",
                                               applicationName(), "server", key.server.c_str(), "port",
                                               static_cast<int>(key.port), "user", key.user.c_str(), nullptr);
    if (error) {
        secret_password_free(found);
        return fromError(error, g_cancellable_is_cancelled(deadline.cancellable()));
    }
    if (!found)
        return lockedOrMissing(key);
    // Copied before the release: secret_password_free wipes libsecret's buffer as well as freeing
    // it.
    password = found;
    secret_password_free(found);
    return done();
}

SecretResult PasswordStore::clear(const PasswordKey& key)
{
    CallDeadline deadline;
    GError* error = nullptr;
    const gboolean removed = secret_password_clear_sync(schema(), deadline.cancellable(), &error, "application",
                                                        applicationName(), "server", key.server.c_str(), "port",
                                                        static_cast<int>(key.port), "user", key.user.c_str(),
                                                        nullptr);
    if (error)
        return fromError(error, g_cancellable_is_cancelled(deadline.cancellable()));
    // False without an error means that nothing was removed. Unlike lookup, no second search
    // follows, so a locked item is not told apart here.
    return removed ? done() : SecretResult{Outcome::NotFound, {}};
}

} // namespace Platform::Secrets
