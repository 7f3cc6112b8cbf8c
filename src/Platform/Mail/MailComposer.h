// Hands a message (subject, body, attachments; no recipient) to the user's
// mail program, which opens its compose window where the user adds the
// recipients and sends.
//
// It runs `xdg-email --utf8 mailto:?subject=…&body=…&attach=…`, found on
// PATH, from an argument vector (posix_spawnp), in a session of its own,
// with standard input and output on /dev/null. Its standard error is kept
// (up to MAX_ERROR_OUTPUT bytes) for the caller's log.
//
// The mailto address is made here, every byte but the unreserved ones and
// "/" percent-encoded (RFC 6068), line breaks as CR LF: xdg-email passes
// the texts of its --subject, --body and --attach options through the
// shell's echo, which reads backslashes as escapes ("\c" ends the text),
// while an address passes through it unchanged, so the mail program gets
// the texts exactly as written, whatever they hold. The attachments ride
// in the same address as "attach" fields, as xdg-email itself adds them.
//
// compose() waits at most `handOverWait` for xdg-email to end, in steps of
// at most 100 ms, calling `whileWaiting` after each step so that the caller
// can keep its window answering. Exit 0 means handed over. Still running
// after the wait counts as handed over too: some mail programs keep
// xdg-email waiting until their compose window closes. Such a child is never
// killed; it is reaped (waitpid with WNOHANG) at a later call.
//
// No Qt here. One thread at a time calls compose().
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace Platform::Mail {

class MailComposer {
public:
    enum class Outcome {
        HandedOver,    // the mail program has the message
        NoMailProgram, // no xdg-email, or it found no mail program to start (exit 3 or 4)
        Failed,        // xdg-email failed otherwise: see exitCode
        TooLong,       // the address is longer than one argument may be; nothing started
    };

    struct Result {
        Outcome outcome = Outcome::Failed;
        // xdg-email's exit code; -1 when it did not start or is still
        // running; 128 + n when signal n ended it.
        int exitCode = -1;
        // Still running when the wait ended.
        bool stillRunning = false;
        // errno of a start that failed; 0 otherwise.
        int startError = 0;
        // What it wrote on its standard error (UTF-8, possibly cut).
        std::string errorOutput;
        // The address's length in bytes.
        size_t addressBytes = 0;
    };

    static constexpr size_t MAX_ERROR_OUTPUT = 64 * 1024;
    // The longest argument Linux passes to a program (MAX_ARG_STRLEN), its
    // terminating NUL included.
    static constexpr size_t MAX_ARGUMENT_BYTES = 32 * 4096;

    // The name looked up on PATH.
    std::string program = "xdg-email";
    std::chrono::milliseconds handOverWait{10000};

    // Texts in UTF-8. Paths are handed over as they are.
    Result compose(const std::string& subject, const std::string& body,
                   const std::vector<std::filesystem::path>& attachments,
                   const std::function<void()>& whileWaiting = {});

    // The argument vector compose() starts, program name first.
    std::vector<std::string> commandLine(const std::string& subject, const std::string& body,
                                         const std::vector<std::filesystem::path>& attachments) const;
    // The mailto address of the message: no recipient, then the fields that
    // are not empty.
    static std::string mailtoAddress(const std::string& subject, const std::string& body,
                                     const std::vector<std::filesystem::path>& attachments);

    // Reaps the children that were still running after their wait and have
    // ended since; the number still running.
    static size_t reapFinishedChildren();
};

} // namespace Platform::Mail
