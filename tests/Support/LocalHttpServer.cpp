#include "Support/LocalHttpServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace Testing {

namespace {

bool sendAll(int fd, const std::string& data)
{
    size_t sent = 0;
    while (sent < data.size()) {
        const ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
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
bool readRequest(int fd, HttpRequestSeen& request)
{
    std::string data;
    char buf[65536];
    size_t headerEnd;
    while ((headerEnd = data.find("\r\n\r\n")) == std::string::npos) {
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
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
    while (lineEnd != std::string::npos && lineEnd < head.size()) {
        const size_t next = head.find("\r\n", lineEnd + 2);
        const std::string line = head.substr(lineEnd + 2, next == std::string::npos ? std::string::npos
                                                                                     : next - lineEnd - 2);
        const size_t colon = line.find(':');
        if (colon != std::string::npos) {
            std::string value = line.substr(colon + 1);
            value.erase(0, value.find_first_not_of(' '));
            request.headers[lower(line.substr(0, colon))] = value;
        }
        lineEnd = next;
    }
    size_t length = 0;
    if (auto it = request.headers.find("content-length"); it != request.headers.end())
        length = std::stoul(it->second);
    request.body = data.substr(headerEnd + 4);
    while (request.body.size() < length) {
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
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
    case 404:
        return "Not Found";
    case 500:
        return "Internal Server Error";
    default:
        return "Status";
    }
}

} // namespace

LocalHttpServer::LocalHttpServer(Handler handler) : _handler(std::move(handler))
{
    _listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (_listenFd < 0)
        throw std::runtime_error("socket() failed");
    const int one = 1;
    ::setsockopt(_listenFd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    if (::bind(_listenFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0
        || ::listen(_listenFd, 16) != 0) {
        ::close(_listenFd);
        throw std::runtime_error("bind() or listen() failed");
    }
    socklen_t len = sizeof addr;
    ::getsockname(_listenFd, reinterpret_cast<sockaddr*>(&addr), &len);
    _port = ntohs(addr.sin_port);
    _acceptThread = std::thread([this] { acceptLoop(); });
}

LocalHttpServer::~LocalHttpServer()
{
    {
        std::lock_guard lock(_mutex);
        _stopping = true;
        for (int fd : _clientFds)
            ::shutdown(fd, SHUT_RDWR);
    }
    _stopCv.notify_all();
    ::shutdown(_listenFd, SHUT_RDWR);
    _acceptThread.join();
    ::close(_listenFd);
    for (auto& t : _threads)
        t.join();
}

std::string LocalHttpServer::url(const std::string& path) const
{
    return "http://127.0.0.1:" + std::to_string(_port) + path;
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
    return !_stopCv.wait_for(lock, delay, [this] { return _stopping.load(); });
}

void LocalHttpServer::acceptLoop()
{
    for (;;) {
        const int fd = ::accept4(_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            return; // shut down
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
    HttpRequestSeen request;
    if (readRequest(fd, request)) {
        {
            std::lock_guard lock(_mutex);
            _requests.push_back(request);
        }
        const HttpAnswer answer = _handler(request);
        bool go = true;
        if (answer.neverAnswer) {
            waitOrStop(std::chrono::hours(1));
            go = false;
        } else if (answer.delay.count() > 0) {
            go = waitOrStop(answer.delay);
        }
        if (go) {
            std::string out = "HTTP/1.1 " + std::to_string(answer.status) + " " + reasonOf(answer.status)
                              + "\r\nContent-Type: " + answer.contentType
                              + "\r\nContent-Length: " + std::to_string(answer.body.size())
                              + "\r\nConnection: close\r\n";
            for (const auto& h : answer.extraHeaders)
                out += h + "\r\n";
            out += "\r\n" + answer.body;
            sendAll(fd, out);
        }
    }
    std::lock_guard lock(_mutex);
    _clientFds.erase(std::remove(_clientFds.begin(), _clientFds.end(), fd), _clientFds.end());
    ::shutdown(fd, SHUT_RDWR);
    ::close(fd);
}

} // namespace Testing
