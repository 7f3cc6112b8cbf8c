/*
 * Serves HTTP or HTTPS on the loopback address, one request per connection, and creates the
 * self-signed identity that HTTPS needs. The constructor opens the socket and starts the accepting
 * thread, which gives each client a thread running serve(): handshake if TLS is on, read, record,
 * call the handler, wait if asked, send, close. The mutex guards the recorded requests and the
 * list of open client sockets, and the stop flag is set under it. Destruction relies on both the
 * flag and that list to wake whatever is blocked before it joins the threads.
 */
#include "Support/LocalHttpServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <stdexcept>

namespace Testing {

namespace {

// One client connection, plain or over TLS.
struct Connection {
    int fd;
    SSL* ssl = nullptr;

    // Both branches return a positive byte count on success and zero or less at the end or on
    // failure, so callers need a single test for plain and TLS connections.
    ssize_t receive(char* buf, size_t size)
    {
        if (ssl)
            return SSL_read(ssl, buf, int(size));
        return ::recv(fd, buf, size, 0);
    }
    ssize_t sendSome(const char* data, size_t size)
    {
        if (ssl)
            return SSL_write(ssl, data, int(size));
        return ::send(fd, data, size, MSG_NOSIGNAL);
    }
};

bool sendAll(Connection& connection, const std::string& data)
{
    size_t sent = 0;
    // One send may take only part of the data, so the loop goes on from the first unsent byte.
    while (sent < data.size()) {
        const ssize_t n = connection.sendSome(data.data() + sent, data.size() - sent);
        if (n <= 0)
            return false;
        sent += static_cast<size_t>(n);
    }
    return true;
}

std::string lower(std::string s)
{
    for (auto& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Reads one request (headers, then a body of Content-Length bytes).
bool readRequest(Connection& connection, HttpRequestSeen& request)
{
    std::string data;
    char buf[65536];
    size_t headerEnd;
    // The blank line that ends the headers can be split between two reads, so the search covers
    // everything gathered so far, not just the newest piece.
    while ((headerEnd = data.find("\r\n\r\n")) == std::string::npos) {
        const ssize_t n = connection.receive(buf, sizeof buf);
        if (n <= 0)
            return false;
        data.append(buf, static_cast<size_t>(n));
    }
    const std::string head = data.substr(0, headerEnd);
    size_t lineEnd = head.find("\r\n");
    const std::string requestLine = head.substr(0, lineEnd);
    const size_t sp1 = requestLine.find(' ');
    const size_t sp2 = requestLine.find(' ', sp1 + 1);
    request.method = requestLine.substr(0, sp1);
    request.target = requestLine.substr(sp1 + 1, sp2 - sp1 - 1);
    // `lineEnd` stands on the line break before the next header, hence the +2. `head` stops short
    // of the blank line, so the last header has no break after it: `next` is then npos, which
    // takes the rest of the text and ends the loop.
    while (lineEnd != std::string::npos && lineEnd < head.size()) {
        const size_t next = head.find("\r\n", lineEnd + 2);
        const std::string line = head.substr(lineEnd + 2, next == std::string::npos ? std::string::npos
                                                                                     : next - lineEnd - 2);
        const size_t colon = line.find(':');
        if (colon != std::string::npos) {
            std::string value = line.substr(colon + 1);
            // For a value that is empty or all spaces the search gives npos, and the erase leaves
            // an empty string. A header sent twice keeps its last value.
            value.erase(0, value.find_first_not_of(' '));
            request.headers[lower(line.substr(0, colon))] = value;
        }
        lineEnd = next;
    }
    size_t length = 0;
    if (auto it = request.headers.find("content-length"); it != request.headers.end())
        length = std::stoul(it->second);
    // The read that completed the headers may already hold part of the body. With a Content-Length
    // of 10 and 4 bytes here, the loop below waits for 6 more. Without that header the length is 0
    // and nothing more is read.
    request.body = data.substr(headerEnd + 4);
    while (request.body.size() < length) {
        const ssize_t n = connection.receive(buf, sizeof buf);
        if (n <= 0)
            return false;
        request.body.append(buf, static_cast<size_t>(n));
    }
    return true;
}

std::string reasonOf(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 302:
        return "Found";
    case 307:
        return "Temporary Redirect";
    case 308:
        return "Permanent Redirect";
    case 404:
        return "Not Found";
    case 500:
        return "Internal Server Error";
    default:
        return "Status";
    }
}

} // namespace

TlsIdentity TlsIdentity::makeIn(const std::string& folder, const std::string& hostName)
{
    const bool isAddress = hostName.find_first_not_of("0123456789.") == std::string::npos;
    const std::string alternativeName = (isAddress ? "IP:" : "DNS:") + hostName;
    EVP_PKEY* key = EVP_RSA_gen(2048);
    X509* cert = X509_new();
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
    // Validity starts a minute in the past, so a certificate used right after its making isn't
    // judged as not yet valid, and lasts a day.
    X509_gmtime_adj(X509_getm_notBefore(cert), -60);
    X509_gmtime_adj(X509_getm_notAfter(cert), 24 * 3600);
    X509_set_pubkey(cert, key);
    // This pointer belongs to the certificate and must not be freed. The name is filled in before
    // it is copied as the issuer, since equal subject and issuer make the certificate self-issued.
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(hostName.c_str()),
                               -1, -1, 0);
    X509_set_issuer_name(cert, name);
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, cert, cert, nullptr, nullptr, 0);
    for (const auto& [nid, value] : {std::pair{NID_subject_alt_name, alternativeName.c_str()},
                                     std::pair{NID_basic_constraints, "critical,CA:TRUE"}}) {
        X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
        X509_add_ext(cert, extension, -1);
        X509_EXTENSION_free(extension);
    }
    // The signature covers the fields and extensions, so it has to come after all of them are set.
    X509_sign(cert, key, EVP_sha256());
    TlsIdentity identity{folder + "/server-cert.pem", folder + "/server-key.pem"};
    FILE* out = std::fopen(identity.certificateFile.c_str(), "w");
    PEM_write_X509(out, cert);
    std::fclose(out);
    out = std::fopen(identity.keyFile.c_str(), "w");
    PEM_write_PrivateKey(out, key, nullptr, nullptr, 0, nullptr, nullptr);
    std::fclose(out);
    X509_free(cert);
    EVP_PKEY_free(key);
    return identity;
}

LocalHttpServer::LocalHttpServer(Handler handler, const TlsIdentity* tls) : _handler(std::move(handler))
{
    if (tls) {
        SSL_CTX* context = SSL_CTX_new(TLS_server_method());
        if (SSL_CTX_use_certificate_file(context, tls->certificateFile.c_str(), SSL_FILETYPE_PEM) != 1
            || SSL_CTX_use_PrivateKey_file(context, tls->keyFile.c_str(), SSL_FILETYPE_PEM) != 1) {
            SSL_CTX_free(context);
            throw std::runtime_error("the TLS identity does not load");
        }
        _tls = context;
    }
    _listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (_listenFd < 0)
        throw std::runtime_error("socket() failed");
    const int one = 1;
    ::setsockopt(_listenFd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel choose a free port; getsockname tells which one it was.
    addr.sin_port = 0;
    if (::bind(_listenFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0
        || ::listen(_listenFd, 16) != 0) {
        ::close(_listenFd);
        throw std::runtime_error("bind() or listen() failed");
    }
    socklen_t len = sizeof addr;
    ::getsockname(_listenFd, reinterpret_cast<sockaddr*>(&addr), &len);
    _port = ntohs(addr.sin_port);
    // The thread starts last because it uses the listening socket and the TLS context at once.
    _acceptThread = std::thread([this] { acceptLoop(); });
}

LocalHttpServer::~LocalHttpServer()
{
    {
        // Setting the flag under the mutex means that a waiting handler thread can't miss the
        // wake-up, and that the accepting thread either sees the flag or has already listed its
        // client here. Shutting the sockets down ends reads and writes blocked in serve().
        std::lock_guard lock(_mutex);
        _stopping = true;
        for (int fd : _clientFds)
            ::shutdown(fd, SHUT_RDWR);
    }
    _stopCv.notify_all();
    ::shutdown(_listenFd, SHUT_RDWR);
    // The accepting thread is the only one that adds to `_threads`, so it is joined before that
    // list is walked. The mutex is free by now, as each serving thread takes it once more before
    // it ends. The TLS context goes last because those threads use it.
    _acceptThread.join();
    ::close(_listenFd);
    for (auto& t : _threads)
        t.join();
    if (_tls)
        SSL_CTX_free(static_cast<SSL_CTX*>(_tls));
}

std::string LocalHttpServer::url(const std::string& path) const
{
    return std::string(_tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(_port) + path;
}

std::vector<HttpRequestSeen> LocalHttpServer::requests() const
{
    std::lock_guard lock(_mutex);
    return _requests;
}

uint16_t LocalHttpServer::refusingPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(fd); // bound but never listening: nothing answers there now
    return ntohs(addr.sin_port);
}

bool LocalHttpServer::waitOrStop(std::chrono::milliseconds delay)
{
    std::unique_lock lock(_mutex);
    // wait_for returns the predicate's value, so the full delay passing gives true and a stop
    // gives false, even one that came before the wait began.
    return !_stopCv.wait_for(lock, delay, [this] { return _stopping.load(); });
}

void LocalHttpServer::acceptLoop()
{
    // A client that hangs up early must not end the test program: TLS writes
    // go through write(2), which raises SIGPIPE on a closed socket. Blocked
    // here, the write fails with EPIPE instead; the connections' threads
    // inherit the mask.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
    for (;;) {
        const int fd = ::accept4(_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            return; // shut down
        // Held across the check and both additions, so the destructor can't slip in between and
        // leave a client that nobody shuts down.
        std::lock_guard lock(_mutex);
        if (_stopping) {
            ::close(fd);
            return;
        }
        _clientFds.push_back(fd);
        _threads.emplace_back([this, fd] { serve(fd); });
    }
}

void LocalHttpServer::serve(int fd)
{
    Connection connection{fd};
    if (_tls) {
        connection.ssl = SSL_new(static_cast<SSL_CTX*>(_tls));
        SSL_set_fd(connection.ssl, fd);
    }
    HttpRequestSeen request;
    // A failed handshake skips the request but still goes through the clean-up at the end.
    const bool secured = !connection.ssl || SSL_accept(connection.ssl) == 1;
    if (secured && readRequest(connection, request)) {
        {
            std::lock_guard lock(_mutex);
            _requests.push_back(request);
        }
        // Called without the mutex, so a handler may call requests() and will find its own request
        // there. Handlers of different connections can run at the same time and must guard what
        // they share.
        const HttpAnswer answer = _handler(request);
        bool go = true;
        if (answer.neverAnswer) {
            waitOrStop(std::chrono::hours(1));
            go = false;
        } else if (answer.delay.count() > 0) {
            go = waitOrStop(answer.delay);
        }
        if (go) {
            // The length is taken from the body, and the announced close matches serve(), which
            // never reads a second request.
            std::string out = "HTTP/1.1 " + std::to_string(answer.status) + " " + reasonOf(answer.status)
                              + "\r\nContent-Type: " + answer.contentType
                              + "\r\nContent-Length: " + std::to_string(answer.body.size())
                              + "\r\nConnection: close\r\n";
            for (const auto& h : answer.extraHeaders)
                out += h + "\r\n";
            out += "\r\n" + answer.body;
            sendAll(connection, out);
        }
    }
    if (connection.ssl) {
        SSL_shutdown(connection.ssl);
        SSL_free(connection.ssl);
    }
    std::lock_guard lock(_mutex);
    // The descriptor leaves the list before it is closed, under the same lock. Otherwise the
    // destructor could shut down a number that the system had already given to another socket.
    _clientFds.erase(std::remove(_clientFds.begin(), _clientFds.end(), fd), _clientFds.end());
    ::shutdown(fd, SHUT_RDWR);
    ::close(fd);
}

} // namespace Testing
