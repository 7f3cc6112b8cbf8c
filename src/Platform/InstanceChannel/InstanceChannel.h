// How a later start of the program reaches the instance already running.
//
// The first instance holds an exclusive flock on a lock file in the user's
// runtime folder for its whole life; the kernel releases it when the process
// ends, however it ends. Beside the lock lies a local socket on which the
// first instance listens once its main window exists. A later start that
// cannot take the lock connects to the socket and sends one request (its
// working folder, its arguments, its activation token); the running instance
// answers with its protocol version and whether it took the request.
//
// Only peers of the same user are heard: the folder is private (0700) and
// the server checks each peer's uid. Every length read from a peer is
// checked against a cap before anything is allocated.
#pragma once

#include <QObject>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

class QLocalServer;
class QLocalSocket;

namespace InstanceChannel {

// Caps on what a peer may send.
constexpr size_t MAX_REQUEST_BYTES = 64 * 1024;
constexpr size_t MAX_PATH_BYTES = 4096; // PATH_MAX

// Why no private folder for the lock and the socket could be had: the
// folder below which one was looked for, and what was wrong, in words a user
// can act on.
class NoPrivateFolder : public std::runtime_error {
public:
    NoPrivateFolder(std::filesystem::path parent, const std::string& reason)
        : std::runtime_error(reason), _parent(std::move(parent))
    {
    }
    const std::filesystem::path& parent() const { return _parent; }

private:
    std::filesystem::path _parent;
};

// How many other names ("<name>-1" ... "<name>-N") are tried when a private
// folder's own name is taken.
constexpr int PRIVATE_FOLDER_OTHER_NAMES = 99;

// A folder of this user's, mode 0700, named `name` in `parent`, for files
// nobody else may place or replace. One of ours with a looser mode is made
// private again (and what others left in it is removed). When the name is
// taken (by another user's folder, a link, a file), the next of "<name>-1",
// "<name>-2", ... is taken, checked the same way; a folder of ours that
// exists already comes before a new one, so that every start finds the
// folder the first one took, even once the name taken before comes free.
// Throws NoPrivateFolder when none can be had.
std::filesystem::path privateFolderIn(const std::filesystem::path& parent, const std::string& name);

// Where a start keeps its lock and its socket: the user's runtime folder
// ($XDG_RUNTIME_DIR, when it names a private folder of this user's by an
// absolute path); else "orvanel-runtime-<host>" in the user's cache folder
// ($XDG_CACHE_HOME when absolute, else ~/.cache), made private; else, when
// a file named `longestName` would not fit a Unix socket address (108 bytes
// with its terminator) there, a private folder with a random name in the
// temp folder ($TMPDIR when it names a folder by an absolute path, else
// /tmp), whose path the cache's folder keeps in "socket-folder" so that
// every later start finds the same one. Only without any cache folder (no
// home, a home that cannot be written) the private folder
// "orvanel-runtime-<uid>" of the temp folder (see privateFolderIn).
// Nothing another user makes in /tmp can stop it, nor make two starts of
// the same user choose two folders. The caller chooses once and keeps the
// folder for the lock and the socket alike. Throws NoPrivateFolder.
std::filesystem::path runtimeFolder(size_t longestName);

// True when a file named `name` in `folder` fits a Unix socket address.
bool fitsSocketAddress(const std::filesystem::path& folder, size_t name);

// An exclusive, non-blocking flock on a file; released when the object goes
// or the process ends.
class InstanceLock {
public:
    explicit InstanceLock(std::filesystem::path lockFile);
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    // True when this process holds the lock now (it then keeps it). Throws
    // std::runtime_error when the lock file cannot be opened.
    bool tryAcquire();
    bool held() const { return _fd >= 0; }

private:
    std::filesystem::path _lockFile;
    int _fd = -1;
};

struct Request {
    std::string workingDirectory;       // UTF-8 bytes as the system gives them
    std::vector<std::string> arguments; // argv[1..], bytes as given
    std::string activationToken;        // XDG_ACTIVATION_TOKEN or DESKTOP_STARTUP_ID
};

// The request's bytes on the wire: version (u32), payload length (u32), then
// the working folder, the token and the arguments (u32 count, then each as
// u32 length + bytes). Little-endian.
std::string encodeRequest(uint32_t version, const Request& request);

// What a server makes of one request's bytes: nothing when they are not
// complete yet; else a request or the reason it was refused.
struct Decoded {
    bool complete = false;
    uint32_t version = 0;
    std::optional<Request> request;
    std::string error;
};
Decoded decodeRequest(const std::string& bytes);

enum class SendResult {
    Acknowledged, // the running instance took the request
    NoListener,   // nobody listens on the socket (yet), or nothing takes
                  // the connection in time
    OtherVersion, // the running instance speaks another protocol version
    NoAnswer,     // the request was sent but no answer came in time: the
                  // running instance is busy and reads it when it is free
    Failed,       // anything else; see the error text
};
struct SendOutcome {
    SendResult result = SendResult::Failed;
    uint32_t peerVersion = 0;
    std::string error;
};

// Sends one request over a new connection and waits at most `timeoutMs` for
// the answer. Plain POSIX calls: no Qt application needs to exist.
SendOutcome sendRequest(const std::filesystem::path& socketPath, uint32_t version,
                        const Request& request, int timeoutMs);

// The running instance's end: accepts connections of the same user, reads
// one request from each, answers it and hands it to the handler on the
// thread that owns the server. A malformed, oversized or foreign request is
// logged and dropped; the server goes on serving.
class InstanceServer : public QObject {
public:
    using Handler = std::function<void(const Request&)>;

    using Logger = std::function<void(const std::string&)>;

    InstanceServer(std::filesystem::path socketPath, uint32_t version, Handler handler,
                   QObject* parent = nullptr);
    // Where refused peers and requests are reported; none: they are dropped
    // silently.
    void setLogger(Logger logger) { _logger = std::move(logger); }
    ~InstanceServer() override;

    // Makes the socket and has the system queue the connections that come,
    // before anything serves them (no event loop is needed yet): a later
    // start that connects meanwhile waits for its answer instead of finding
    // nobody there. A stale socket file left by an instance that died is
    // replaced (the caller holds the lock, so nobody else listens there);
    // anything else at the socket's path is left alone. False with the
    // reason when the socket cannot be made.
    bool bind(std::string& error);
    // Starts serving (binding first when bind() was not called). False with
    // the reason when it cannot.
    bool listen(std::string& error);
    void close();
    bool isListening() const;

    // How long a peer may take to send its request before it is dropped.
    static constexpr int PEER_TIMEOUT_MS = 5000;

private:
    void acceptPending();
    void readFrom(QLocalSocket* socket);

    std::filesystem::path _socketPath;
    uint32_t _version;
    Handler _handler;
    Logger _logger;
    QLocalServer* _server = nullptr;
    int _boundFd = -1; // bound and listening, not yet served
    struct Peer {
        std::string received;
        bool done = false;
    };
    std::unordered_map<QLocalSocket*, Peer> _peers;
};

} // namespace InstanceChannel
