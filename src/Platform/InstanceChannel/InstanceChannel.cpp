#include "Platform/InstanceChannel/InstanceChannel.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <algorithm>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <climits>
#include <stdexcept>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

namespace InstanceChannel {

namespace {

void appendU32(std::string& out, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

uint32_t readU32(const std::string& bytes, size_t at)
{
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i)
        value |= static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
    return value;
}

void appendText(std::string& out, const std::string& text)
{
    appendU32(out, static_cast<uint32_t>(text.size()));
    out += text;
}

// Reads one length-prefixed text of at most `cap` bytes at `at`.
bool readText(const std::string& bytes, size_t& at, size_t cap, std::string& text)
{
    if (bytes.size() - at < 4)
        return false;
    const uint32_t length = readU32(bytes, at);
    at += 4;
    if (length > cap || bytes.size() - at < length)
        return false;
    text.assign(bytes, at, length);
    at += length;
    return true;
}

// "<what>: <the system's reason>", as a user reads it.
std::string failureText(const std::string& what)
{
    return what + ": " + std::strerror(errno);
}

// Writes all bytes, or fails.
bool writeAll(int fd, const std::string& bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

class Descriptor {
public:
    explicit Descriptor(int fd) : fd(fd) {}
    ~Descriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int fd;
};

enum class FolderState { Absent, Private, Loose, Unusable };

// True when every entry of the folder is this user's (or the folder cannot
// be read: then nothing in it can be used either way).
bool holdsOnlyOurs(const std::filesystem::path& folder)
{
    DIR* entries = ::opendir(folder.c_str());
    if (!entries)
        return true;
    bool onlyOurs = true;
    while (const dirent* entry = readdir(entries)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        struct stat item {};
        if (fstatat(dirfd(entries), name.c_str(), &item, AT_SYMLINK_NOFOLLOW) == 0 && item.st_uid != getuid()) {
            onlyOurs = false;
            break;
        }
    }
    closedir(entries);
    return onlyOurs;
}

// What lies at `folder`: nothing, a folder of ours (private or not), or
// something we must not use (another user's, a link, a file).
FolderState folderState(const std::filesystem::path& folder)
{
    struct stat st {};
    if (lstat(folder.c_str(), &st) != 0)
        return errno == ENOENT ? FolderState::Absent : FolderState::Unusable;
    if (!S_ISDIR(st.st_mode) || st.st_uid != getuid())
        return FolderState::Unusable;
    // What another user left in it while it was open to them goes first: a
    // lock file or a socket of theirs would stand for a running instance.
    return (st.st_mode & 077) == 0 && holdsOnlyOurs(folder) ? FolderState::Private : FolderState::Loose;
}

// A folder of ours whose mode let others in: made 0700 again, and what
// others left in it removed (a lock file or a socket of theirs would stand
// for a running instance). False when that cannot be done.
bool makePrivateAgain(const std::filesystem::path& folder)
{
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st {};
    if (fstat(fd, &st) != 0 || st.st_uid != getuid() || fchmod(fd, 0700) != 0) {
        ::close(fd);
        return false;
    }
    DIR* entries = fdopendir(fd); // takes the descriptor
    if (!entries) {
        ::close(fd);
        return false;
    }
    bool clean = true;
    while (const dirent* entry = readdir(entries)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        struct stat item {};
        if (fstatat(dirfd(entries), name.c_str(), &item, AT_SYMLINK_NOFOLLOW) != 0 || item.st_uid == getuid())
            continue;
        if (unlinkat(dirfd(entries), name.c_str(), S_ISDIR(item.st_mode) ? AT_REMOVEDIR : 0) != 0)
            clean = false;
    }
    closedir(entries);
    return clean;
}

std::string runtimeFolderName() { return "orvanel-runtime-" + std::to_string(getuid()); }

} // namespace

std::filesystem::path privateFolderIn(const std::filesystem::path& parent, const std::string& name)
{
    const auto candidate = [&](int index) {
        return parent / (index == 0 ? name : name + "-" + std::to_string(index));
    };
    const auto allTaken = [&] {
        return NoPrivateFolder(parent, "every name from " + candidate(0).filename().string() + " to " +
                                           candidate(PRIVATE_FOLDER_OTHER_NAMES).filename().string() +
                                           " is taken by another user's folder, a link or a file");
    };
    // A folder of ours first, wherever it lies among the names: the one an
    // earlier start took.
    int firstAbsent = -1;
    for (int index = 0; index <= PRIVATE_FOLDER_OTHER_NAMES; ++index) {
        const auto folder = candidate(index);
        switch (folderState(folder)) {
        case FolderState::Private:
            return folder;
        case FolderState::Loose:
            if (makePrivateAgain(folder))
                return folder;
            break;
        case FolderState::Absent:
            if (firstAbsent < 0)
                firstAbsent = index;
            break;
        case FolderState::Unusable:
            break;
        }
    }
    if (firstAbsent < 0)
        throw allTaken();
    for (int index = firstAbsent; index <= PRIVATE_FOLDER_OTHER_NAMES; ++index) {
        const auto folder = candidate(index);
        if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
            throw NoPrivateFolder(parent, failureText("the folder " + folder.string() + " could not be made"));
        // Made now, or just made by another start: checked either way.
        const FolderState state = folderState(folder);
        if (state == FolderState::Private || (state == FolderState::Loose && makePrivateAgain(folder)))
            return folder;
    }
    throw allTaken();
}

bool fitsSocketAddress(const std::filesystem::path& folder, size_t name)
{
    // The folder, the separator and the name, with the terminator.
    return folder.native().size() + 1 + name < sizeof(sockaddr_un::sun_path);
}

namespace {

// $name when it is an absolute path; else empty.
std::filesystem::path absoluteVariable(const char* name)
{
    const char* value = std::getenv(name);
    if (!value || value[0] != '/')
        return {};
    return std::filesystem::path(value);
}

bool isFolder(const std::filesystem::path& path)
{
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// $TMPDIR when it names a folder by an absolute path (a relative one would
// name another folder from each working folder); else /tmp.
std::filesystem::path tempParent()
{
    const auto temp = absoluteVariable("TMPDIR");
    return isFolder(temp) ? temp : std::filesystem::path("/tmp");
}

// The session's runtime folder, when it is a private folder of ours.
std::filesystem::path sessionFolder(size_t longestName)
{
    const auto folder = absoluteVariable("XDG_RUNTIME_DIR");
    struct stat st {};
    if (folder.empty() || lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid() ||
        (st.st_mode & 077) != 0 || !fitsSocketAddress(folder, longestName))
        return {};
    return folder;
}

// The user's cache folder, made when missing; empty without a home.
std::filesystem::path cacheFolder()
{
    std::filesystem::path folder = absoluteVariable("XDG_CACHE_HOME");
    if (folder.empty()) {
        std::filesystem::path home = absoluteVariable("HOME");
        if (home.empty()) {
            if (const passwd* user = getpwuid(getuid()); user && user->pw_dir && user->pw_dir[0] == '/')
                home = user->pw_dir;
        }
        if (home.empty())
            return {};
        folder = home / ".cache";
    }
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    return isFolder(folder) ? folder : std::filesystem::path();
}

// A home on a network share is the same folder on every machine, where
// the lock and the socket of each machine's instance must not meet.
std::string hostName()
{
    char name[256] = {};
    if (gethostname(name, sizeof(name) - 1) != 0 || !name[0])
        return "localhost";
    std::string text = name;
    std::replace(text.begin(), text.end(), '/', '_');
    return text;
}

// A folder of ours with a random name in the temp folder, where a socket
// fits.
std::filesystem::path makeShortFolder(size_t longestName)
{
    for (const auto& parent : {tempParent(), std::filesystem::path("/tmp")}) {
        std::string pattern = (parent / ("orvanel-" + std::to_string(getuid()) + "-XXXXXX")).string();
        if (!fitsSocketAddress(pattern, longestName))
            continue;
        if (!mkdtemp(pattern.data()))
            throw NoPrivateFolder(parent, failureText("the folder " + pattern + " could not be made"));
        return pattern;
    }
    throw NoPrivateFolder("/tmp", "no folder there is short enough for the socket's path");
}

// The short folder the cache's runtime folder `folder` records, or one made
// and recorded now; two starts at once take turns on the record.
std::filesystem::path recordedShortFolder(const std::filesystem::path& folder, size_t longestName)
{
    const auto record = folder / "socket-folder";
    Descriptor file(::open(record.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (file.fd < 0)
        throw NoPrivateFolder(folder, failureText("the file " + record.string() + " could not be opened"));
    int rc;
    do
        rc = ::flock(file.fd, LOCK_EX);
    while (rc != 0 && errno == EINTR);
    std::string text(PATH_MAX, '\0');
    const ssize_t n = ::pread(file.fd, text.data(), text.size(), 0);
    text.resize(n > 0 ? static_cast<size_t>(n) : 0);
    const std::filesystem::path recorded(text);
    if (recorded.is_absolute() && fitsSocketAddress(recorded, longestName) &&
        folderState(recorded) == FolderState::Private)
        return recorded;
    // Gone (a reboot, a cleaner of the temp folder), or no longer ours.
    const auto made = makeShortFolder(longestName);
    if (::ftruncate(file.fd, 0) != 0 || ::pwrite(file.fd, made.c_str(), made.native().size(), 0) !=
                                               static_cast<ssize_t>(made.native().size())) {
        const int error = errno;
        ::rmdir(made.c_str());
        errno = error;
        throw NoPrivateFolder(folder, failureText("the file " + record.string() + " could not be written"));
    }
    return made;
}

} // namespace

std::filesystem::path runtimeFolder(size_t longestName)
{
    if (auto folder = sessionFolder(longestName); !folder.empty())
        return folder;
    // No session folder of ours: one in the user's own cache, which no
    // other user can take.
    std::filesystem::path cached;
    if (const auto cache = cacheFolder(); !cache.empty()) {
        try {
            cached = privateFolderIn(cache, "orvanel-runtime-" + hostName());
        } catch (const NoPrivateFolder&) {
            cached.clear();
        }
    }
    if (!cached.empty())
        return fitsSocketAddress(cached, longestName) ? cached : recordedShortFolder(cached, longestName);
    // Without a home to write in: a private folder of the temp folder.
    auto folder = privateFolderIn(tempParent(), runtimeFolderName());
    return fitsSocketAddress(folder, longestName) ? folder : privateFolderIn("/tmp", runtimeFolderName());
}

InstanceLock::InstanceLock(std::filesystem::path lockFile) : _lockFile(std::move(lockFile)) {}

InstanceLock::~InstanceLock()
{
    if (_fd >= 0)
        ::close(_fd);
}

bool InstanceLock::tryAcquire()
{
    if (_fd >= 0)
        return true;
    const int fd = ::open(_lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        throw std::runtime_error(failureText("the file " + _lockFile.string() + " could not be opened"));
    int rc;
    do
        rc = ::flock(fd, LOCK_EX | LOCK_NB);
    while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        const int error = errno;
        ::close(fd);
        if (error == EWOULDBLOCK)
            return false;
        errno = error;
        throw std::runtime_error(failureText("the file " + _lockFile.string() + " could not be locked"));
    }
    _fd = fd;
    return true;
}

std::string encodeRequest(uint32_t version, const Request& request)
{
    std::string payload;
    appendText(payload, request.workingDirectory);
    appendText(payload, request.activationToken);
    appendU32(payload, static_cast<uint32_t>(request.arguments.size()));
    for (const auto& argument : request.arguments)
        appendText(payload, argument);
    std::string out;
    appendU32(out, version);
    appendU32(out, static_cast<uint32_t>(payload.size()));
    return out + payload;
}

Decoded decodeRequest(const std::string& bytes)
{
    Decoded decoded;
    if (bytes.size() < 8)
        return decoded;
    decoded.version = readU32(bytes, 0);
    const uint32_t payloadSize = readU32(bytes, 4);
    if (payloadSize > MAX_REQUEST_BYTES - 8) {
        decoded.complete = true;
        decoded.error = "the request announces " + std::to_string(payloadSize) +
                        " bytes, more than the cap";
        return decoded;
    }
    if (bytes.size() < 8 + size_t(payloadSize))
        return decoded;
    decoded.complete = true;
    if (bytes.size() > 8 + size_t(payloadSize)) {
        decoded.error = "bytes follow the request";
        return decoded;
    }
    const std::string payload = bytes.substr(8);
    Request request;
    size_t at = 0;
    if (!readText(payload, at, MAX_PATH_BYTES, request.workingDirectory) ||
        !readText(payload, at, MAX_PATH_BYTES, request.activationToken) || payload.size() - at < 4) {
        decoded.error = "a malformed request header";
        return decoded;
    }
    const uint32_t count = readU32(payload, at);
    at += 4;
    // Each argument takes at least its 4-byte length: the count cannot be
    // larger than what is left.
    if (count > (payload.size() - at) / 4) {
        decoded.error = "the request announces more arguments than it holds";
        return decoded;
    }
    request.arguments.resize(count);
    for (auto& argument : request.arguments) {
        if (!readText(payload, at, MAX_PATH_BYTES, argument)) {
            decoded.error = "a malformed or oversized argument";
            return decoded;
        }
    }
    if (at != payload.size()) {
        decoded.error = "bytes follow the arguments";
        return decoded;
    }
    decoded.request = std::move(request);
    return decoded;
}

SendOutcome sendRequest(const std::filesystem::path& socketPath, uint32_t version,
                        const Request& request, int timeoutMs)
{
    SendOutcome outcome;
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    const std::string path = socketPath.string();
    if (path.size() >= sizeof(address.sun_path)) {
        outcome.error = "the socket path is too long: " + path;
        return outcome;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);

    Descriptor socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (socket.fd < 0) {
        outcome.error = failureText("no socket could be made");
        return outcome;
    }
    // A connection the running instance's queue has no room for, and a
    // request its buffer cannot take, wait at most the time given.
    const timeval limit {timeoutMs / 1000, (timeoutMs % 1000) * 1000};
    setsockopt(socket.fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof(limit));
    int rc;
    do
        rc = ::connect(socket.fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        if (errno == ECONNREFUSED || errno == ENOENT || errno == EAGAIN) {
            outcome.result = SendResult::NoListener;
            return outcome;
        }
        outcome.error = failureText("no connection to " + path);
        return outcome;
    }
    if (!writeAll(socket.fd, encodeRequest(version, request))) {
        outcome.error = failureText("the request could not be sent");
        return outcome;
    }

    // The answer: the server's version (u32) and 1 when it took the request.
    std::string answer;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (answer.size() < 5) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now())
                              .count();
        if (left <= 0) {
            outcome.result = SendResult::NoAnswer;
            outcome.error = "the running instance did not answer in time";
            return outcome;
        }
        pollfd pfd {socket.fd, POLLIN, 0};
        rc = ::poll(&pfd, 1, static_cast<int>(left));
        if (rc < 0 && errno == EINTR)
            continue;
        if (rc < 0) {
            outcome.error = failureText("the answer could not be awaited");
            return outcome;
        }
        if (rc == 0)
            continue;
        char buffer[16];
        const ssize_t n = ::recv(socket.fd, buffer, sizeof(buffer), 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            outcome.error = "the running instance closed the connection without an answer";
            return outcome;
        }
        answer.append(buffer, static_cast<size_t>(n));
    }
    outcome.peerVersion = readU32(answer, 0);
    if (outcome.peerVersion != version) {
        outcome.result = SendResult::OtherVersion;
        return outcome;
    }
    if (answer[4] != 1) {
        outcome.error = "the running instance refused the request";
        return outcome;
    }
    outcome.result = SendResult::Acknowledged;
    return outcome;
}

InstanceServer::InstanceServer(std::filesystem::path socketPath, uint32_t version,
                               Handler handler, QObject* parent)
    : QObject(parent), _socketPath(std::move(socketPath)), _version(version),
      _handler(std::move(handler))
{
}

InstanceServer::~InstanceServer()
{
    close();
    delete _server; // its connections go while the peers' table still exists
    _server = nullptr;
}

bool InstanceServer::bind(std::string& error)
{
    if (_boundFd >= 0 || isListening())
        return true;
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    const std::string path = _socketPath.string();
    if (path.size() >= sizeof(address.sun_path)) {
        error = "the socket's path is too long: " + path;
        return false;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    // A socket file left by an instance that died: nobody listens on it, as
    // the caller holds the instance lock. Anything else stays.
    struct stat st {};
    if (lstat(path.c_str(), &st) == 0) {
        if (!S_ISSOCK(st.st_mode)) {
            error = "something that is not a socket lies at " + path;
            return false;
        }
        if (::unlink(path.c_str()) != 0) {
            error = failureText("the old socket " + path + " could not be removed");
            return false;
        }
    }
    Descriptor socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (socket.fd < 0) {
        error = failureText("no socket could be made");
        return false;
    }
    if (::bind(socket.fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        error = failureText("the socket " + path + " could not be made");
        return false;
    }
    // Only this user: the folder is private, and the socket too.
    ::chmod(path.c_str(), 0600);
    if (::listen(socket.fd, SOMAXCONN) != 0) {
        error = failureText("the socket " + path + " takes no connections");
        ::unlink(path.c_str());
        return false;
    }
    _boundFd = socket.fd;
    socket.fd = -1;
    return true;
}

bool InstanceServer::listen(std::string& error)
{
    if (isListening())
        return true;
    if (!bind(error))
        return false;
    if (!_server) {
        _server = new QLocalServer(this);
        connect(_server, &QLocalServer::newConnection, this, &InstanceServer::acceptPending);
    }
    // The server takes the socket, with the connections queued on it.
    if (!_server->listen(qintptr(_boundFd))) {
        error = _server->errorString().toStdString();
        return false;
    }
    _boundFd = -1;
    return true;
}

void InstanceServer::close()
{
    if (_server && _server->isListening())
        _server->close();
    if (_boundFd >= 0) {
        ::close(_boundFd);
        _boundFd = -1;
        ::unlink(_socketPath.c_str());
    }
}

bool InstanceServer::isListening() const { return _server && _server->isListening(); }

void InstanceServer::acceptPending()
{
    while (QLocalSocket* socket = _server->nextPendingConnection()) {
        ucred peer {};
        socklen_t size = sizeof(peer);
        const int fd = static_cast<int>(socket->socketDescriptor());
        if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || peer.uid != getuid()) {
            if (_logger)
                _logger("a connection of another user (uid " + std::to_string(peer.uid) +
                        ") was refused");
            socket->abort();
            socket->deleteLater();
            continue;
        }
        _peers[socket] = Peer {};
        connect(socket, &QObject::destroyed, this, [this, socket] { _peers.erase(socket); });
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readFrom(socket); });
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        // A peer that never finishes its request does not keep its
        // connection for ever.
        QTimer::singleShot(PEER_TIMEOUT_MS, socket, [this, socket] {
            const auto it = _peers.find(socket);
            if (it == _peers.end() || it->second.done)
                return;
            if (_logger)
                _logger("a request that did not arrive in time was dropped");
            socket->abort();
            socket->deleteLater();
        });
        if (socket->bytesAvailable() > 0)
            readFrom(socket);
    }
}

void InstanceServer::readFrom(QLocalSocket* socket)
{
    const auto it = _peers.find(socket);
    if (it == _peers.end() || it->second.done)
        return;
    std::string& received = it->second.received;
    const QByteArray chunk = socket->read(qint64(MAX_REQUEST_BYTES - received.size()) + 1);
    received.append(chunk.constData(), static_cast<size_t>(chunk.size()));
    const Decoded decoded = decodeRequest(received);
    if (!decoded.complete && received.size() <= MAX_REQUEST_BYTES)
        return;
    it->second.done = true;

    std::string answer;
    appendU32(answer, _version);
    const bool accepted = decoded.complete && decoded.request && decoded.version == _version;
    answer.push_back(accepted ? 1 : 0);
    socket->write(answer.data(), static_cast<qint64>(answer.size()));
    socket->flush();
    socket->disconnectFromServer();

    if (!accepted) {
        if (_logger) {
            if (!decoded.complete)
                _logger("a request larger than the cap was dropped");
            else if (decoded.version != _version)
                _logger("a request of protocol version " + std::to_string(decoded.version) +
                        " was refused");
            else
                _logger("a malformed request was dropped: " + decoded.error);
        }
        return;
    }
    if (_handler)
        _handler(*decoded.request);
}

} // namespace InstanceChannel
