// A small HTTP/1.1 server on 127.0.0.1 for tests: it listens on a free port,
// answers each connection on a thread of its own through the test's handler,
// and stops (joining every thread) when destroyed. With a TLS identity it
// speaks HTTPS instead, with a certificate made for 127.0.0.1.
//
// A handler can answer at once, after a delay, or not at all until the
// server stops (to test time-outs and cancelling); every wait is a bounded
// wait that the server's stop ends at once.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace Testing {

struct HttpRequestSeen {
    std::string method;
    std::string target;                         // path and query
    std::map<std::string, std::string> headers;  // names in lower case
    std::string body;
};

struct HttpAnswer {
    int status = 200;
    std::string contentType = "text/plain";
    std::vector<std::string> extraHeaders;
    std::string body;
    std::chrono::milliseconds delay{0};  // before the answer is sent
    bool neverAnswer = false;            // hold the connection until stop
};

// A self-signed certificate for 127.0.0.1 (or the host name given) and its
// key, as PEM files in a folder; a client that trusts certificateFile
// trusts the server, when it reaches it by that name.
struct TlsIdentity {
    std::string certificateFile;
    std::string keyFile;
    static TlsIdentity makeIn(const std::string& folder, const std::string& hostName = "127.0.0.1");
};

class LocalHttpServer {
public:
    using Handler = std::function<HttpAnswer(const HttpRequestSeen&)>;

    explicit LocalHttpServer(Handler handler, const TlsIdentity* tls = nullptr);
    ~LocalHttpServer();
    LocalHttpServer(const LocalHttpServer&) = delete;
    LocalHttpServer& operator=(const LocalHttpServer&) = delete;

    uint16_t port() const { return _port; }
    // "http://127.0.0.1:<port>" (https with TLS) followed by the path.
    std::string url(const std::string& path) const;
    // The requests received so far, in order.
    std::vector<HttpRequestSeen> requests() const;

    // A local port on which nothing listens (connections are refused).
    static uint16_t refusingPort();

private:
    void acceptLoop();
    void serve(int fd);
    // Waits up to `delay`; false when the server is stopping.
    bool waitOrStop(std::chrono::milliseconds delay);

    Handler _handler;
    void* _tls = nullptr; // the TLS context, when the server speaks HTTPS
    int _listenFd = -1;
    uint16_t _port = 0;
    std::atomic<bool> _stopping{false};
    mutable std::mutex _mutex;
    std::condition_variable _stopCv;
    std::vector<HttpRequestSeen> _requests;
    std::vector<int> _clientFds;
    std::vector<std::thread> _threads;
    std::thread _acceptThread;
};

} // namespace Testing
