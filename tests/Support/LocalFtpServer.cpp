/*
 * Runs a Python FTP server as a child process for tests, and offers a bare listening socket that
 * stands in for a stalled server. The constructor turns the mode into command-line arguments,
 * starts the child and waits for its first line, which yields either the port or a reason to skip.
 * Commands travel back through a file named on that command line, which is read afresh at each
 * query.
 */
#include "Support/LocalFtpServer.h"

#include "Support/LocalHttpServer.h"
#include "Support/TestPaths.h"

#include <arpa/inet.h>
#include <fstream>
#include <map>
#include <netinet/in.h>
#include <sys/socket.h>

namespace Testing {

LocalFtpServer& LocalFtpServer::shared(Mode mode)
{
    // The map keeps a server whose start failed as well, so later calls for that mode get the same
    // skip reason instead of another start.
    static std::map<Mode, std::unique_ptr<LocalFtpServer>> servers;
    auto& server = servers[mode];
    if (!server)
        server = std::make_unique<LocalFtpServer>(mode);
    return *server;
}

LocalFtpServer::LocalFtpServer(Mode mode, size_t throttledBytesPerSecond)
    : _root(_dir.path() / "root"), _commandsFile(_dir.path() / "commands.log")
{
    std::filesystem::create_directories(_root);
    std::vector<std::string> argv = {"/usr/bin/python3",
                                     (Testing::sourceDir() / "tests/Support/ftp_server.py").string(),
                                     "--root",
                                     _root.string(),
                                     "--user",
                                     USER,
                                     "--commands",
                                     _commandsFile.string()};
    switch (mode) {
    case Mode::Plain:
        argv.insert(argv.end(), {"--mode", "plain"});
        break;
    case Mode::Tls:
    case Mode::TlsForAnotherHost:
    case Mode::TlsResumedOnly: {
        // The certificate and key go beside the served root, not into it, so they don't show up
        // among the user's files.
        const TlsIdentity identity = TlsIdentity::makeIn(
            _dir.path().string(), mode == Mode::TlsForAnotherHost ? "ftp.example.org" : "127.0.0.1");
        _caFile = identity.certificateFile;
        argv.insert(argv.end(), {"--mode", mode == Mode::TlsResumedOnly ? "tls-resumed-only" : "tls", "--cert",
                                 identity.certificateFile, "--key", identity.keyFile});
        break;
    }
    case Mode::Throttled:
        argv.insert(argv.end(), {"--mode", "throttled", "--read-limit", std::to_string(throttledBytesPerSecond)});
        break;
    case Mode::PassiveReplyAhead:
        argv.insert(argv.end(), {"--mode", "passive-ahead"});
        break;
    }
    if (!std::filesystem::exists("/usr/bin/python3")) {
        _skipReason = "/usr/bin/python3 is not installed";
        return;
    }
    if (!_process.start(argv, {{"ORVANEL_FTP_PASSWORD", PASSWORD}})) {
        _skipReason = "the FTP server could not be started";
        return;
    }
    std::string line;
    // This wait also makes the constructor synchronous: once it returns without a skip reason, the
    // port is known.
    if (!_process.readLine(line, std::chrono::seconds(20))) {
        _skipReason = "the FTP server did not start";
        return;
    }
    // "PORT 2121" gives 2121: the prefix with its space is five characters long, as is "SKIP ".
    if (line.rfind("PORT ", 0) == 0) {
        _port = static_cast<uint16_t>(std::stoi(line.substr(5)));
        return;
    }
    _skipReason = line.rfind("SKIP ", 0) == 0 ? line.substr(5) : "the FTP server said: " + line;
}

LocalFtpServer::~LocalFtpServer()
{
    _process.kill();
}

std::vector<std::string> LocalFtpServer::commands() const
{
    std::vector<std::string> lines;
    std::ifstream in(_commandsFile);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

std::vector<std::string> LocalFtpServer::commandsSince(size_t from) const
{
    auto all = commands();
    // Besides answering "nothing new", this keeps the begin iterator within the list. With five
    // commands and `from` 3, the last two are returned.
    if (from >= all.size())
        return {};
    return std::vector<std::string>(all.begin() + static_cast<std::ptrdiff_t>(from), all.end());
}

SilentServer::SilentServer()
{
    _fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The zeroed port asks the kernel for a free one, which getsockname reads back below.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(_fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    // The kernel completes the connections in the backlog; nobody answers.
    listen(_fd, 16);
    socklen_t length = sizeof address;
    getsockname(_fd, reinterpret_cast<sockaddr*>(&address), &length);
    _port = ntohs(address.sin_port);
}

SilentServer::~SilentServer()
{
    close(_fd);
}

} // namespace Testing
