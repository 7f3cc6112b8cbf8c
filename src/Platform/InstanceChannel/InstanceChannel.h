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
#include <string>
#include <unordered_map>
#include <vector>

class QLocalServer;
class QLocalSocket;

namespace InstanceChannel {

// Caps on what a peer may send.
constexpr size_t MAX_REQUEST_BYTES = 64 * 1024;
constexpr size_t MAX_PATH_BYTES = 4096; // PATH_MAX

// The user's runtime folder ($XDG_RUNTIME_DIR), or a private folder of ours
// under the temp folder when the session has none. Throws std::runtime_error
// when no private folder owned by this user can be had.
std::filesystem::path runtimeFolder();

// Where the socket named `name` of the runtime folder `folder` lies: in that
// folder when the path fits a Unix socket address (108 bytes with its
// terminator); else, as a long $TMPDIR gives, in a private folder of ours
// under /tmp, under a short name made from the whole path, so that every
// start that computes it for the same folder finds the same socket. Throws
// std::runtime_error when no private folder owned by this user can be had.
std::filesystem::path socketPath(const std::filesystem::path& folder, const std::string& name);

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
    NoListener,   // nobody listens on the socket (yet)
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

    // Starts listening; a stale socket file left by an instance that died is
    // replaced (the caller holds the lock, so nobody else listens there).
    // False with the reason when it cannot listen.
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
    struct Peer {
        std::string received;
        bool done = false;
    };
    std::unordered_map<QLocalSocket*, Peer> _peers;
};

} // namespace InstanceChannel
