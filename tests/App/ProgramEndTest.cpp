// The program itself, started and ended as the user starts and ends it:
// what its log holds once it has ended.
#include "Support/TempDir.h"
#include "Support/TestPaths.h"

#include <QProcess>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// A request the running instance refuses, always for the same reason (the
// header announces a working folder larger than the cap): the bytes of the
// answer, empty when there was none.
std::string sendRefusedRequest(const std::filesystem::path& socket)
{
    const std::string request("\x01\x00\x01\x00\x04\x00\x00\x00\xff\xff\xff\xff", 12);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socket.c_str(), sizeof(address.sun_path) - 1);
    std::string answer;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
        ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == ssize_t(request.size())) {
        char buffer[64];
        for (ssize_t n; (n = ::recv(fd, buffer, sizeof(buffer), 0)) > 0;)
            answer.append(buffer, size_t(n));
    }
    ::close(fd);
    return answer;
}

} // namespace

TEST(ProgramEnd, AQuitWritesTheCountOfAWarningRepeatedWithinTheMinuteAtTheLogsEnd)
{
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("ORVANEL_TEST_FAULT"), QStringLiteral("tell-shown"));
    program.setProcessEnvironment(environment);
    program.setProcessChannelMode(QProcess::MergedChannels);
    program.start(QString::fromStdString(Testing::builtFile("bin/OrvanelPhotoAlbum").string()), {});
    // This test program has no application object: its waits are
    // QProcess's own.
    QByteArray output;
    for (int i = 0; i < 60 && !output.contains("window shown"); ++i) {
        program.waitForReadyRead(1000);
        output += program.readAll();
    }
    ASSERT_TRUE(output.contains("window shown")) << output.toStdString();

    const auto socket = std::filesystem::path(std::getenv("XDG_RUNTIME_DIR")) /
                        "Orvanel Photo Album SingleInstance Shared File";
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(sendRefusedRequest(socket).size(), 5u);
    // Ended as the user ends it: the window closes, the run ends.
    ASSERT_EQ(::kill(static_cast<pid_t>(program.processId()), SIGTERM), 0);
    const bool ended = program.waitForFinished(60000);
    const std::string said = (output + program.readAll()).toStdString();
    ASSERT_TRUE(ended) << said;
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << said;
    EXPECT_EQ(program.exitCode(), 0) << said;

    const std::string log = Testing::readWholeFile(std::filesystem::path(std::getenv("XDG_DATA_HOME")) / "Orvanel" /
                                                   "Orvanel Photo Album" / "OrvanelPhotoAlbum_log.txt");
    const std::string warning = "SingleInstance      WARN - a malformed request was dropped: a malformed request header";
    const size_t first = log.find(warning + "\r\n");
    ASSERT_NE(first, std::string::npos) << log;
    EXPECT_EQ(log.find(warning + "\r\n", first + 1), std::string::npos) << "written more than once:\n" << log;
    EXPECT_TRUE(log.ends_with(warning + " (\u2026 2 more times)\r\n")) << log;
}
