/*
 * Runs a virtual X server with a window manager for the test program, and starts, waits for and
 * ends child processes. XDisplay::get() makes one attempt per process: start() launches Xvfb,
 * learns its display number through a pipe, sets DISPLAY and only then launches openbox, which
 * inherits it. The display is held in a static until the program exits, when the destructor ends
 * both children. startChild() leaves a process running for endChild() to stop, while runToEnd()
 * waits for its program and can collect what it prints.
 */
#include "XDisplay.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace Testing {

namespace {

using Clock = std::chrono::steady_clock;

std::unique_ptr<XDisplay>& theDisplay()
{
    // Built at first use and destroyed at a normal exit, which is what stops the server and the
    // window manager.
    static std::unique_ptr<XDisplay> display;
    return display;
}

// Waits for the child's end until the deadline; true when it ended.
bool waitForEnd(pid_t pid, Clock::time_point deadline, int* status)
{
    for (;;) {
        // ECHILD means the child was already reaped elsewhere; it counts as ended, but `status` is
        // then not written. The check comes before the deadline test, so a child that has ended is
        // noticed even when the time is up.
        const pid_t done = ::waitpid(pid, status, WNOHANG);
        if (done == pid || (done < 0 && errno == ECHILD))
            return true;
        if (Clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

} // namespace

std::string findProgram(const std::string& name)
{
    const char* path = std::getenv("PATH");
    std::string folders = path ? path : "/usr/bin:/bin";
    size_t start = 0;
    while (start <= folders.size()) {
        // After the last colon find() gives npos, which min() turns into the length. For
        // "/usr/bin:/bin" (13 characters) `end` is 8, then 13; `start` becomes 14 and the loop
        // stops.
        const size_t end = std::min(folders.find(':', start), folders.size());
        const std::string candidate = folders.substr(start, end - start) + "/" + name;
        struct stat info {};
        // Empty entries of PATH are skipped. The test for a regular file is needed because a
        // folder can pass X_OK too.
        if (end > start && ::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode)
            && ::access(candidate.c_str(), X_OK) == 0)
            return candidate;
        start = end + 1;
    }
    return {};
}

pid_t startChild(const std::vector<std::string>& arguments, int keepFd, bool showErrors)
{
    // Built before the fork, as the child of a program with several threads should not allocate
    // memory. The pointers lead into `arguments`, which outlives their use.
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    const pid_t parent = ::getpid();
    // The caller gets -1 when the fork fails. A program that cannot be executed shows only later,
    // as exit code 127. The death signal set in the child is tied to the forking thread, so that
    // thread must live as long as the child is needed.
    const pid_t pid = ::fork();
    if (pid != 0)
        return pid;
    // The child: it goes when the test program goes, however it ends.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    // If the parent died before prctl() took effect, no signal would ever come; a changed parent
    // id reveals that.
    if (::getppid() != parent)
        ::_exit(127);
    const int null = ::open("/dev/null", O_RDWR);
    if (null >= 0) {
        ::dup2(null, STDIN_FILENO);
        ::dup2(null, STDOUT_FILENO);
        if (!showErrors)
            ::dup2(null, STDERR_FILENO);
    }
    // Descriptors opened with O_CLOEXEC would close at exec; clearing the flag in the child alone
    // lets just this program inherit it.
    if (keepFd >= 0)
        ::fcntl(keepFd, F_SETFD, 0);
    ::execvp(argv[0], argv.data());
    ::_exit(127);
}

int runToEnd(const std::vector<std::string>& arguments, std::chrono::milliseconds timeout, std::string* output)
{
    // The result is the exit code, or -1 when the pipe or the fork fails, the time runs out or a
    // signal ended the program.
    int pipeFds[2] = {-1, -1};
    if (output && ::pipe2(pipeFds, O_CLOEXEC) != 0)
        return -1;
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, STDIN_FILENO);
        ::dup2(output ? pipeFds[1] : null, STDOUT_FILENO);
        ::dup2(null, STDERR_FILENO);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    // The parent must close its write end, or read() would never see the end of the output. The
    // output is read before waiting for the exit, since a child that fills the pipe would block
    // and never end.
    if (output) {
        ::close(pipeFds[1]);
        output->clear();
        const auto deadline = Clock::now() + timeout;
        char buffer[4096];
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            pollfd p{pipeFds[0], POLLIN, 0};
            // On a timeout or an interrupted poll() the output read so far is kept.
            if (left.count() <= 0 || ::poll(&p, 1, int(left.count())) <= 0)
                break;
            const ssize_t n = ::read(pipeFds[0], buffer, sizeof buffer);
            if (n <= 0)
                break;
            output->append(buffer, size_t(n));
        }
        ::close(pipeFds[0]);
    }
    int status = 0;
    if (pid < 0)
        return -1;
    // The wait gets the full timeout afresh, so a call that collects output can take up to twice
    // as long.
    if (!waitForEnd(pid, Clock::now() + timeout, &status)) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void endChild(pid_t pid, std::chrono::milliseconds grace)
{
    // kill() takes 0 as the caller's own process group and -1 as every process it may signal, and
    // -1 is what a failed fork leaves.
    if (pid <= 0)
        return;
    ::kill(pid, SIGTERM);
    int status = 0;
    // The last waitpid() blocks, but SIGKILL cannot be ignored; it reaps the child so that no
    // zombie stays.
    if (!waitForEnd(pid, Clock::now() + grace, &status)) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
    }
}

XDisplay* XDisplay::get(std::string& whyNot)
{
    static std::string failure;
    static bool tried = false;
    if (!tried) {
        // Set before the attempt, so a failure is not tried again: later calls get null and the
        // same reason at once. A display that failed halfway is destroyed here, which ends the
        // server it had started.
        tried = true;
        std::unique_ptr<XDisplay> display(new XDisplay);
        if (display->start(failure))
            theDisplay() = std::move(display);
    }
    whyNot = failure;
    return theDisplay().get();
}

bool XDisplay::start(std::string& whyNot)
{
    const std::string server = findProgram("Xvfb");
    if (server.empty()) {
        whyNot = "Xvfb is not installed (Debian package xvfb): the journeys on a real display are skipped";
        return false;
    }
    // Focus and exposure as on a desktop need a window manager.
    const std::string wm = findProgram("openbox");
    if (wm.empty()) {
        whyNot = "openbox is not installed (Debian package openbox): the journeys on a real display are skipped";
        return false;
    }
    // Xvfb writes the number of the display it found free to this pipe
    // once it accepts connections.
    int pipeFds[2];
    // Close-on-exec keeps both ends out of other children; startChild() lifts it for the write end
    // in the server alone.
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
        whyNot = std::string("pipe: ") + std::strerror(errno);
        return false;
    }
    // -noreset keeps the server from resetting itself when its last client leaves, as happens
    // between short-lived clients.
    _server = startChild({server, "-displayfd", std::to_string(pipeFds[1]), "-screen", "0", "1600x1000x24",
                          "-nolisten", "tcp", "-noreset", "+extension", "XTEST"},
                         pipeFds[1]);
    ::close(pipeFds[1]);
    std::string number;
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    // The number may arrive in pieces, so only the newline marks it as complete: "99" and then a
    // newline gives ":99".
    while (number.find('\n') == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        pollfd p{pipeFds[0], POLLIN, 0};
        if (left.count() <= 0 || ::poll(&p, 1, int(left.count())) <= 0)
            break;
        char c[16];
        const ssize_t n = ::read(pipeFds[0], c, sizeof c);
        // Zero means the server ended without a full answer. It is seen at once, and not after 20
        // seconds, because this process has closed its own write end.
        if (n <= 0)
            break;
        number.append(c, size_t(n));
    }
    ::close(pipeFds[0]);
    if (number.find('\n') == std::string::npos) {
        whyNot = "Xvfb did not start";
        return false;
    }
    _name = ":" + number.substr(0, number.find('\n'));
    ::setenv("DISPLAY", _name.c_str(), 1);

    {
        _windowManager = startChild({wm, "--sm-disable"});
        const std::string xprop = findProgram("xprop");
        // The window manager sets this property on the root once it runs, and xprop then prints a
        // window id. The pauses add up to 5 seconds at most; after that, or without xprop, the
        // start goes on without this confirmation.
        for (int i = 0; i < 200 && !xprop.empty(); ++i) {
            std::string out;
            runToEnd({xprop, "-root", "_NET_SUPPORTING_WM_CHECK"}, std::chrono::seconds(5), &out);
            if (out.find("window id") != std::string::npos)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
    }
    return true;
}

// Must run before the Qt application object is made, as Qt chooses its platform then.
void XDisplay::useForQt() const
{
    ::setenv("DISPLAY", _name.c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    ::unsetenv("WAYLAND_DISPLAY");
}

XDisplay::~XDisplay()
{
    // The window manager goes first, while the server it is connected to still runs.
    endChild(_windowManager);
    endChild(_server);
}

} // namespace Testing
