// A local FTP server for tests: pyftpdlib (Debian's python3-pyftpdlib),
// started with /usr/bin/python3 on 127.0.0.1 and a free port, serving one
// user whose home is a fresh folder. Plain FTP, explicit FTPS (TLS required
// for the login and every data connection, with a certificate made for
// 127.0.0.1, or one made for another host, ftp.example.org, which a client
// that checks host names refuses; or one for 127.0.0.1 that refuses a
// transfer whose data connection did not resume a TLS session of the login,
// as vsftpd does by default, and sends no fresh session on a data
// connection), throttled transfers (for cancels in
// the middle of a file), or plain FTP whose answer to the next transfer's
// passive-mode request comes ahead, with the end of the transfer before,
// so the client has read it by the time it asks (transfers that follow
// each other in one folder only).
//
// A server starts once per test program and mode (shared()); tests keep
// apart by working in folders of their own below root(). When pyftpdlib
// cannot be imported, skipReason() says so and the test skips.
#pragma once

#include "Support/ChildProcess.h"
#include "Support/TempDir.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace Testing {

class LocalFtpServer {
public:
    enum class Mode { Plain, Tls, TlsForAnotherHost, TlsResumedOnly, Throttled, PassiveReplyAhead };

    static constexpr const char* USER = "webmaster";
    static constexpr const char* PASSWORD = "Ftp pa55word!";

    // The server of the mode for the whole test program, started on first use.
    static LocalFtpServer& shared(Mode mode);

    explicit LocalFtpServer(Mode mode, size_t throttledBytesPerSecond = 64 * 1024);
    ~LocalFtpServer();
    LocalFtpServer(const LocalFtpServer&) = delete;
    LocalFtpServer& operator=(const LocalFtpServer&) = delete;

    // Empty when the server runs.
    const std::string& skipReason() const { return _skipReason; }
    uint16_t port() const { return _port; }
    // The user's home on the server's file system ("/" on the server).
    const std::filesystem::path& root() const { return _root; }
    // The PEM file that makes a client trust the server (TLS only).
    std::string caFile() const { return _caFile; }
    pid_t pid() const { return _process.pid(); }

    // Every command received so far ("STOR /a/b.jpg", "PASS ****"), in order.
    std::vector<std::string> commands() const;
    // Those received after the first `from`.
    std::vector<std::string> commandsSince(size_t from) const;

private:
    TempDir _dir;
    std::filesystem::path _root;
    std::filesystem::path _commandsFile;
    std::string _caFile;
    ChildProcess _process;
    uint16_t _port = 0;
    std::string _skipReason;
};

// A port that accepts connections and never answers: a stalled server.
class SilentServer {
public:
    SilentServer();
    ~SilentServer();
    SilentServer(const SilentServer&) = delete;
    SilentServer& operator=(const SilentServer&) = delete;
    uint16_t port() const { return _port; }

private:
    int _fd = -1;
    uint16_t _port = 0;
};

} // namespace Testing
