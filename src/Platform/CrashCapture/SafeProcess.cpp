#include "Platform/CrashCapture/SafeProcess.h"

#include <cerrno>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace Platform::CrashCapture {

namespace {

void unblockAllSignals()
{
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
}

bool waitForExit(pid_t pid, int& status)
{
    for (;;) {
        pid_t result = waitpid(pid, &status, 0);
        if (result == pid)
            return true;
        if (result < 0 && errno != EINTR)
            return false;
    }
}

ssize_t readAll(int fd, void* data, size_t length)
{
    for (;;) {
        ssize_t n = ::read(fd, data, length);
        if (n < 0 && errno == EINTR)
            continue;
        return n;
    }
}

} // namespace

// Two forks: the middle child starts the program and ends at once, so the
// program is never our child (no zombie while we live on, as in diagnostic
// mode). The program's exec result comes back through a close-on-exec pipe:
// end of file means it was executed, four bytes carry the errno otherwise.
bool SafeProcess::startDetached(const char* path, const char* const argv[])
{
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0)
        return false;
    pid_t middle = _Fork();
    if (middle < 0) {
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        return false;
    }
    if (middle == 0) {
        ::close(pipeFds[0]);
        setsid();
        pid_t program = _Fork();
        if (program == 0) {
            unblockAllSignals();
            execv(path, const_cast<char* const*>(argv));
            int error = errno;
            ssize_t ignored = ::write(pipeFds[1], &error, sizeof(error));
            (void)ignored;
            _exit(127);
        }
        if (program < 0) {
            int error = errno;
            ssize_t ignored = ::write(pipeFds[1], &error, sizeof(error));
            (void)ignored;
        }
        _exit(0);
    }
    ::close(pipeFds[1]);
    int status = 0;
    waitForExit(middle, status);
    int error = 0;
    ssize_t n = readAll(pipeFds[0], &error, sizeof(error));
    ::close(pipeFds[0]);
    return n == 0;
}

bool SafeProcess::runInChild(void (*work)(void* context), void* context, int timeoutMs)
{
    pid_t child = _Fork();
    if (child < 0)
        return false;
    if (child == 0) {
        // A child that hangs (a lock held by a thread that no longer
        // exists here) is ended by the alarm as well as by the parent.
        alarm(static_cast<unsigned>(timeoutMs / 1000 + 1));
        work(context);
        _exit(0);
    }
    const long stepNs = 10 * 1000 * 1000;
    for (long waitedNs = 0;; waitedNs += stepNs) {
        int status = 0;
        pid_t result = waitpid(child, &status, WNOHANG);
        if (result == child)
            return WIFEXITED(status) && WEXITSTATUS(status) == 0;
        if (result < 0 && errno != EINTR)
            return false;
        if (waitedNs / 1000000 >= timeoutMs)
            break;
        struct timespec step = {0, stepNs};
        nanosleep(&step, nullptr);
    }
    kill(child, SIGKILL);
    int status = 0;
    waitForExit(child, status);
    return false;
}

} // namespace Platform::CrashCapture
