/*
 * Turns a message into one percent-encoded mailto address, runs the mail helper with it and
 * translates how that process ended into a Result. compose() drives the path: it reaps earlier
 * children, builds and measures the address, spawns the child, polls it until it ends or the wait
 * runs out, then reads back its error text. A child that outlives the wait goes into a
 * process-wide list guarded by a mutex, where a later compose() or reapFinishedChildren() collects
 * it.
 */
#include "Platform/Mail/MailComposer.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace Platform::Mail {

namespace {

// Children still running after their wait, reaped at a later call.
std::mutex lingeringLock;
// The kernel keeps a pid reserved until it is waited for. Once reaped it must leave this list,
// since the number may then belong to another child.
std::vector<pid_t> lingering;

constexpr std::chrono::milliseconds WAIT_STEP{20};

// Closes its descriptor on every way out of compose(); a negative value means there is none.
// Copies are forbidden because two owners would close the same number twice.
class Descriptor {
public:
    explicit Descriptor(int fd) : _fd(fd) {}
    ~Descriptor()
    {
        if (_fd >= 0)
            ::close(_fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return _fd; }

private:
    int _fd;
};

class SpawnSettings {
public:
    SpawnSettings()
    {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attributes);
    }
    ~SpawnSettings()
    {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }
    SpawnSettings(const SpawnSettings&) = delete;
    SpawnSettings& operator=(const SpawnSettings&) = delete;

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
};

// The child's standard error goes to an anonymous file rather than a pipe:
// a mail program that xdg-email starts inherits it and may write to it long
// after we stopped reading, which a closed pipe would answer with SIGPIPE.
int makeErrorOutputFile()
{
    return ::memfd_create("xdg-email-stderr", MFD_CLOEXEC);
}

// pread with an offset of our own is needed because the child's duplicated descriptor shares the
// file position: a plain read would start where the child stopped writing, and moving the position
// would disturb a child that still writes.
std::string readErrorOutput(int fd)
{
    std::string text;
    if (fd < 0)
        return text;
    char buffer[4096];
    off_t offset = 0;
    while (text.size() < MailComposer::MAX_ERROR_OUTPUT) {
        const size_t wanted = std::min(sizeof buffer, MailComposer::MAX_ERROR_OUTPUT - text.size());
        const ssize_t got = ::pread(fd, buffer, wanted, offset);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        text.append(buffer, size_t(got));
        offset += got;
    }
    return text;
}

int exitCodeOf(int status)
{
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return -1;
}

MailComposer::Outcome outcomeOf(int exitCode)
{
    switch (exitCode) {
    case 0:
        return MailComposer::Outcome::HandedOver;
    case 3: // a required tool could not be found
    case 4: // the action failed
        return MailComposer::Outcome::NoMailProgram;
    default:
        return MailComposer::Outcome::Failed;
    }
}

// One field's value: unreserved characters and "/" stay, every other byte
// is percent-encoded; a line break (LF, CR LF or a lone CR) becomes %0D%0A.
void appendEncoded(std::string& out, const std::string& value)
{
    static const char hex[] = "0123456789ABCDEF";
    for (size_t i = 0; i < value.size(); ++i) {
        // Unsigned, since a byte above 0x7F could otherwise be negative and index outside hex. The
        // UTF-8 bytes C3 A9 become %C3%A9: C3 >> 4 is 12, the digit C, and C3 & 15 is 3.
        const unsigned char c = static_cast<unsigned char>(value[i]);
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                           c == '-' || c == '.' || c == '_' || c == '~' || c == '/';
        if (plain) {
            out += char(c);
        } else if (c == '\r' || c == '\n') {
            out += "%0D%0A";
            // The LF of a CR LF pair is skipped here, so the pair gives one line break and not
            // two.
            if (c == '\r' && i + 1 < value.size() && value[i + 1] == '\n')
                ++i;
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
}

} // namespace

// The separator turns from ? to & only once a field was written, so an empty subject leaves no
// stray mark. Subject "Hi", no body and the file "/tmp/a b.pdf" give
// mailto:?subject=Hi&attach=/tmp/a%20b.pdf.
std::string MailComposer::mailtoAddress(const std::string& subject, const std::string& body,
                                        const std::vector<std::filesystem::path>& attachments)
{
    std::string address = "mailto:";
    char separator = '?';
    auto add = [&](const char* name, const std::string& value) {
        if (value.empty())
            return;
        address += separator;
        address += name;
        address += '=';
        appendEncoded(address, value);
        separator = '&';
    };
    add("subject", subject);
    add("body", body);
    // Relative paths are resolved against our working folder here, because the mail program may
    // run in a different one.
    for (const auto& path : attachments)
        add("attach", std::filesystem::absolute(path).native());
    return address;
}

std::vector<std::string> MailComposer::commandLine(const std::string& subject, const std::string& body,
                                                   const std::vector<std::filesystem::path>& attachments) const
{
    return {program, "--utf8", mailtoAddress(subject, body, attachments)};
}

MailComposer::Result MailComposer::compose(const std::string& subject, const std::string& body,
                                           const std::vector<std::filesystem::path>& attachments,
                                           const std::function<void()>& whileWaiting)
{
    reapFinishedChildren();
    Result result;
    const std::vector<std::string> arguments = commandLine(subject, body, attachments);
    result.addressBytes = arguments.back().size();
    // The limit counts the terminating NUL, hence >=: with 131072 bytes allowed, an address of
    // 131071 still fits and one of 131072 does not.
    if (result.addressBytes >= MAX_ARGUMENT_BYTES) {
        result.outcome = Outcome::TooLong;
        result.startError = E2BIG;
        return result;
    }
    std::vector<char*> argv;
    for (const auto& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    const Descriptor errorOutput(makeErrorOutputFile());
    SpawnSettings settings;
    posix_spawn_file_actions_addopen(&settings.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&settings.actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    if (errorOutput.get() >= 0)
        posix_spawn_file_actions_adddup2(&settings.actions, errorOutput.get(), STDERR_FILENO);
    else
        posix_spawn_file_actions_addopen(&settings.actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    // A session of its own, every signal unblocked and at its default: the
    // mail program it starts must not share our terminal or our signals.
    sigset_t none;
    sigemptyset(&none);
    sigset_t all;
    sigfillset(&all);
    posix_spawnattr_setsigmask(&settings.attributes, &none);
    posix_spawnattr_setsigdefault(&settings.attributes, &all);
    posix_spawnattr_setflags(&settings.attributes,
                             POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    pid_t pid = -1;
    const int spawnError =
        posix_spawnp(&pid, argv[0], &settings.actions, &settings.attributes, argv.data(), environ);
    // posix_spawnp returns the error number itself instead of relying on errno. Any failed start
    // is reported as NoMailProgram, with the number kept in startError.
    if (spawnError != 0) {
        result.outcome = Outcome::NoMailProgram;
        result.startError = spawnError;
        return result;
    }

    const auto deadline = std::chrono::steady_clock::now() + handOverWait;
    for (;;) {
        int status = 0;
        const pid_t ended = ::waitpid(pid, &status, WNOHANG);
        if (ended == pid) {
            result.exitCode = exitCodeOf(status);
            result.outcome = outcomeOf(result.exitCode);
            break;
        }
        if (ended < 0 && errno != EINTR) {
            // Someone else reaped it: its answer is lost.
            result.outcome = Outcome::Failed;
            break;
        }
        const auto now = std::chrono::steady_clock::now();
        // The child is left running and exitCode stays -1. Its pid must be remembered, or the
        // child would stay a zombie after it ends.
        if (now >= deadline) {
            result.outcome = Outcome::HandedOver;
            result.stillRunning = true;
            std::lock_guard lock(lingeringLock);
            lingering.push_back(pid);
            break;
        }
        if (whileWaiting)
            whileWaiting();
        // The cast drops fractions, so 0.4 ms left becomes 0; the added millisecond keeps the loop
        // from spinning without sleep until the deadline.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
        std::this_thread::sleep_for(std::min(WAIT_STEP, left + std::chrono::milliseconds(1)));
    }
    result.errorOutput = readErrorOutput(errorOutput.get());
    return result;
}

size_t MailComposer::reapFinishedChildren()
{
    std::lock_guard lock(lingeringLock);
    // ECHILD means the pid is no longer a child we can wait for, so it is dropped too; otherwise
    // it would stay in the list for good.
    std::erase_if(lingering, [](pid_t pid) {
        int status = 0;
        const pid_t ended = ::waitpid(pid, &status, WNOHANG);
        return ended == pid || (ended < 0 && errno == ECHILD);
    });
    return lingering.size();
}

} // namespace Platform::Mail
