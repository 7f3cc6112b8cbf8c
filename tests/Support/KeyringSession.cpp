/*
 * Runs a private D-Bus session bus with a keyring daemon on it, and reads and stores secrets there
 * through secret-tool. The constructor goes through fixed steps: check the tools, make the
 * folders, start the bus and read its address, start the keyring, then export the address and
 * folder as environment variables. A death-test child that finds those variables attaches to its
 * parent's daemons instead of starting its own. A step that fails leaves its reason in _skipReason
 * and ends the construction there.
 */
#include "Support/KeyringSession.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

namespace Testing {

namespace {

// Given to the daemon with --unlock. It has to stay the same across restarts, since the keyring
// files in the data folder outlive the daemon.
constexpr const char* KEYRING_PASSWORD = "keyring unlock";

bool isExecutable(const char* path)
{
    return access(path, X_OK) == 0;
}

} // namespace

KeyringSession& KeyringSession::shared()
{
    static KeyringSession session;
    return session;
}

KeyringSession::KeyringSession()
{
    const char* parentBus = std::getenv("ORVANEL_TEST_KEYRING_BUS");
    const char* parentFolder = std::getenv("ORVANEL_TEST_KEYRING_DIR");
    // googletest sets this flag only in a process it has started to run a death test. The
    // variables alone would not tell parent from child, as the constructor sets them in the parent
    // too. _dir stays null here, so the child never deletes the parent's folder.
    if (!GTEST_FLAG_GET(internal_run_death_test).empty() && parentBus && parentFolder) {
        _attached = true;
        _busAddress = parentBus;
        _folder = parentFolder;
        return;
    }
    _dir = std::make_unique<TempDir>();
    _folder = _dir->path();
    for (const char* tool : {"/usr/bin/dbus-daemon", "/usr/bin/gnome-keyring-daemon", "/usr/bin/secret-tool",
                             "/usr/bin/gdbus"}) {
        if (!isExecutable(tool)) {
            _skipReason = std::string(tool) + " is not installed";
            return;
        }
    }
    for (const char* sub : {"home", "data", "config", "cache", "runtime"})
        std::filesystem::create_directories(_folder / sub);
    // A runtime folder must be open to its owner alone; replace drops whatever the umask left for
    // others.
    std::filesystem::permissions(_folder / "runtime", std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace);
    const std::string address = "unix:path=" + (_folder / "bus").string();
    // With --nofork the daemon stays the direct child, so that _bus.kill() reaches it.
    if (!_bus.start({"/usr/bin/dbus-daemon", "--session", "--nofork", "--print-address", "--address=" + address})) {
        _skipReason = "dbus-daemon could not be started";
        return;
    }
    if (!_bus.readLine(_busAddress, std::chrono::seconds(10)) || _busAddress.empty()) {
        _skipReason = "dbus-daemon did not print its address";
        return;
    }
    if (!startKeyring(true)) {
        _skipReason = "gnome-keyring-daemon did not take the Secret Service's name";
        return;
    }
    // For the fresh processes of the tests.
    setenv("ORVANEL_TEST_KEYRING_BUS", _busAddress.c_str(), 1);
    setenv("ORVANEL_TEST_KEYRING_DIR", _folder.c_str(), 1);
}

KeyringSession::~KeyringSession()
{
    // The keyring is a client of the bus, so it goes first.
    _keyring.kill();
    _bus.kill();
}

// Keeps the keyring and the tools away from the user's own folders and bus. The empty DISPLAY
// leaves no screen for an unlock prompt.
std::map<std::string, std::string> KeyringSession::environment() const
{
    return {{"DBUS_SESSION_BUS_ADDRESS", _busAddress},
            {"HOME", (_folder / "home").string()},
            {"XDG_DATA_HOME", (_folder / "data").string()},
            {"XDG_CONFIG_HOME", (_folder / "config").string()},
            {"XDG_CACHE_HOME", (_folder / "cache").string()},
            {"XDG_RUNTIME_DIR", (_folder / "runtime").string()},
            {"DISPLAY", ""}};
}

bool KeyringSession::startKeyring(bool unlocked)
{
    if (_attached)
        return true;
    // The old daemon must give up the service's name before a new one can own it.
    _keyring.kill();
    std::vector<std::string> argv = {"/usr/bin/gnome-keyring-daemon", "--components=secrets", "--foreground"};
    if (unlocked)
        argv.insert(argv.begin() + 1, "--unlock");
    if (!_keyring.start(argv, environment(), unlocked ? KEYRING_PASSWORD : ""))
        return false;
    // Ready once the daemon owns the Secret Service's name on the bus.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    // gdbus prints "(true,)" or "(false,)". One question may take 5 s, so the wait can run
    // somewhat past the 15 s deadline.
    while (std::chrono::steady_clock::now() < deadline) {
        ChildProcess ask;
        ask.start({"/usr/bin/gdbus", "call", "--session", "--dest", "org.freedesktop.DBus", "--object-path",
                   "/org/freedesktop/DBus", "--method", "org.freedesktop.DBus.NameHasOwner",
                   "org.freedesktop.secrets"},
                  environment());
        std::string output;
        ask.finish(output, std::chrono::seconds(5));
        if (output.find("true") != std::string::npos)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

bool KeyringSession::restartLocked()
{
    return startKeyring(false);
}

bool KeyringSession::restartUnlocked()
{
    return startKeyring(true);
}

void KeyringSession::useInThisProcess() const
{
    setenv("DBUS_SESSION_BUS_ADDRESS", _busAddress.c_str(), 1);
}

// Leaves `secret` untouched when the tool can't start. One final newline at most is cut, so
// "abc\n" gives "abc".
bool KeyringSession::secretToolLookup(const std::vector<std::string>& attributes, std::string& secret) const
{
    std::vector<std::string> argv = {"/usr/bin/secret-tool", "lookup"};
    argv.insert(argv.end(), attributes.begin(), attributes.end());
    ChildProcess tool;
    if (!tool.start(argv, environment()))
        return false;
    secret.clear();
    const int code = tool.finish(secret, std::chrono::seconds(20));
    if (!secret.empty() && secret.back() == '\n')
        secret.pop_back();
    return code == 0;
}

// The secret goes to the tool as input, not as an argument.
bool KeyringSession::secretToolStore(const std::vector<std::string>& attributes, const std::string& secret) const
{
    if (_attached)
        return true;
    std::vector<std::string> argv = {"/usr/bin/secret-tool", "store", "--label=test"};
    argv.insert(argv.end(), attributes.begin(), attributes.end());
    ChildProcess tool;
    if (!tool.start(argv, environment(), secret))
        return false;
    std::string output;
    return tool.finish(output, std::chrono::seconds(20)) == 0;
}

std::string KeyringSession::missingBusAddress()
{
    return "unix:path=/nonexistent/orvanel-test-no-bus/socket";
}

// Changes the whole process and restores nothing, so it belongs in a fresh process. DISPLAY is set
// because GDBus gives up without it before it looks for dbus-launch.
void KeyringSession::useNoBusAndNoLauncher(const std::filesystem::path& emptyFolder)
{
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    setenv("XDG_RUNTIME_DIR", emptyFolder.c_str(), 1);
    setenv("PATH", emptyFolder.c_str(), 1);
    setenv("DISPLAY", ":99", 1);
}

} // namespace Testing
