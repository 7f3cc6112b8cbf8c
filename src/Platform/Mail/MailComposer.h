// Hands a message (subject, body, attachments; no recipient) to the user's
// mail program, which opens its compose window where the user adds the
// recipients and sends.
//
// It runs `xdg-email --utf8 --subject <s> --body <b> --attach <path> ...`,
// found on PATH, from an argument vector (posix_spawnp), in a session of its
// own, with standard input and output on /dev/null. Its standard error is
// kept (up to MAX_ERROR_OUTPUT bytes) for the caller's log.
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
    };

    static constexpr size_t MAX_ERROR_OUTPUT = 64 * 1024;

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

    // Reaps the children that were still running after their wait and have
    // ended since; the number still running.
    static size_t reapFinishedChildren();
};

} // namespace Platform::Mail
