// A desktop keyring of the test's own: a private D-Bus session bus
// (dbus-daemon) with gnome-keyring-daemon serving the Secret Service on it,
// its files in a temp folder. Started once per test program (shared()).
//
// GDBus keeps the first session bus a process connects to, so a test that
// uses the keyring runs its body in a fresh process (IN_FRESH_PROCESS) and
// calls useInThisProcess() there first. That fresh process runs the test
// from its start again: there the session is the parent's (found through
// the environment), and restarting or storing does nothing. When a tool is
// missing, skipReason() says so.
#pragma once

#include "Support/ChildProcess.h"
#include "Support/TempDir.h"

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace Testing {

class KeyringSession {
public:
    static KeyringSession& shared();

    KeyringSession();
    ~KeyringSession();
    KeyringSession(const KeyringSession&) = delete;
    KeyringSession& operator=(const KeyringSession&) = delete;

    const std::string& skipReason() const { return _skipReason; }
    const std::string& busAddress() const { return _busAddress; }
    // The keyring's own folders (its encrypted files lie below).
    const std::filesystem::path& folder() const { return _folder; }

    // Points this process's session bus at the private one.
    void useInThisProcess() const;
    // Restarts the keyring locked: its collection stays closed, and an
    // unlock is refused (no one can answer the prompt).
    bool restartLocked();
    // Restarts it unlocked again.
    bool restartUnlocked();

    // `secret-tool lookup` with the attributes (name, value, ...): what it
    // printed, and false when it found nothing.
    bool secretToolLookup(const std::vector<std::string>& attributes, std::string& secret) const;
    // `secret-tool store`.
    bool secretToolStore(const std::vector<std::string>& attributes, const std::string& secret) const;

    // A session bus address that names a socket that does not exist.
    static std::string missingBusAddress();
    // This process as on a desktop with no session bus where none can be
    // started either: no bus address, and `emptyFolder` (which must stay
    // empty) as the runtime folder and the whole PATH, so dbus-launch is
    // not found.
    static void useNoBusAndNoLauncher(const std::filesystem::path& emptyFolder);

private:
    bool startKeyring(bool unlocked);
    std::map<std::string, std::string> environment() const;

    std::unique_ptr<TempDir> _dir;
    std::filesystem::path _folder;
    bool _attached = false;
    ChildProcess _bus;
    ChildProcess _keyring;
    std::string _busAddress;
    std::string _skipReason;
};

} // namespace Testing
