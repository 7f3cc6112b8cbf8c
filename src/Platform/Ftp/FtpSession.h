// One FTP or FTPS control connection, kept open between operations.
//
// A session belongs to one thread (the upload's worker), which makes every
// call but cancel(). Each operation drives the transfer library until it is
// done, waiting in poll, so cancel() from any other thread stops it at once,
// even while the server sends nothing; after a cancel every operation fails
// as cancelled.
//
// Paths are absolute ("/photos/album/a.jpg") and UTF-8; a path holding CR,
// LF or NUL is refused before anything is sent, since it would smuggle a
// command onto the control connection. The password is handed to the
// library apart from the address and never appears in an error.
//
// Failures come back as false with an FtpError: the library's code, its
// meaning and what the server last said. Nothing here throws.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Platform::Ftp {

struct SessionOptions {
    std::string host;  // name or address, without scheme or port
    uint16_t port = 21;
    std::string user;
    std::string password;
    bool passive = true;
    // Explicit FTPS: TLS before the login and on every data connection,
    // required; the server's certificate and name are verified.
    bool useTls = true;
    // A PEM file of the authorities to trust instead of the system's.
    std::string caFile;
    long connectTimeoutMs = 15000;
    long replyTimeoutS = 60;     // each server reply
    long stalledTransferS = 60;  // a transfer below 1 byte/s for this long
};

struct FtpError {
    int code = 0;            // the transfer library's result code
    bool cancelled = false;  // cancel() stopped it
    std::string meaning;     // the library's text for the code
    std::string detail;      // the library's detail and the server's last reply
    // The server's certificate was not trusted: no trusted authority signed
    // it, it names another host, or it is out of date. `reason` is the
    // library's own detail (without the server's reply).
    bool certificateRefused = false;
    std::string reason;
};

enum class EntryKind { File, Directory, Link, Unknown };

struct ListedEntry {
    std::string name;
    EntryKind kind = EntryKind::Unknown;
    uint64_t size = 0;
};

struct Listing {
    std::vector<ListedEntry> entries;
    // Lines that were left out (a name that is not one path component, a
    // line in no known form), for the caller's log.
    std::vector<std::string> skippedLines;
};

// Parses a LIST answer in the Unix "ls -l" form or the DOS form. A link is
// a kind of its own; "." and ".." and names that are not one path
// component are skipped and noted.
Listing parseListing(const std::string& text);

// The path's segments percent-encoded, as the path of an ftp URL that
// names the absolute path (a folder when asFolder).
std::string encodeAbsolutePath(const std::string& path, bool asFolder);

// The path (or name) holds CR, LF or NUL.
bool holdsLineBreakOrNul(const std::string& text);

// For measuring: how long after the server's passive-mode reply (227, 229)
// arrived a transfer's command (STOR, LIST) went out, whatever the session's
// thread did between; how much of that time the thread was ready to run but
// waited for a processor (a busy machine's delay, no work of its own; zero
// where the kernel does not tell it); how much it spent in waits that the
// server's traffic ended (over TLS, the data connection's handshake comes
// first); and how much it ran (zero where the kernel does not tell it).
// Waits that only the session's own clock ended are its own. On a virtual
// machine the host can take the processor away from a running thread: that
// time is neither running nor waiting to the guest's kernel. It is told as
// taken by the host when the thread slept nowhere but in the session's own
// waits (so the rest of the time cannot be a blocking call of its own), and
// as zero otherwise.
struct PassiveReplyTiming {
    std::chrono::steady_clock::duration untilCommand{};
    std::chrono::steady_clock::duration waitingForProcessor{};
    std::chrono::steady_clock::duration waitingForServer{};
    std::chrono::steady_clock::duration running{};
    std::chrono::steady_clock::duration takenByHost{};
};

// The observer is told of each transfer on the session's thread. One
// observer for the process, set before the sessions that it measures start
// their operations; nullptr removes it. While one is set, the library
// reports the commands it sends, which costs a little.
using PassiveReplyObserver = void (*)(const PassiveReplyTiming&);
void observePassiveReplies(PassiveReplyObserver observer);

class FtpSession {
public:
    FtpSession();
    ~FtpSession();
    FtpSession(const FtpSession&) = delete;
    FtpSession& operator=(const FtpSession&) = delete;

    // Logs in; loginFolder receives the server's folder after the login
    // (empty when the server did not tell). Later operations reuse the
    // connection (and log in again if the server closed it).
    bool connect(const SessionOptions& options, std::string& loginFolder, FtpError& error);
    // Whether the folder exists (the server accepts CWD to it).
    bool changeFolder(const std::string& path, FtpError& error);
    bool list(const std::string& folder, Listing& listing, FtpError& error);
    bool makeFolder(const std::string& path, FtpError& error);
    bool deleteFile(const std::string& path, FtpError& error);
    bool removeFolder(const std::string& path, FtpError& error);
    // Streams the local file to the remote path (STOR), replacing it.
    bool putFile(const std::string& localPath, const std::string& remotePath, FtpError& error);

    // Any thread: stops the running operation at once, and every later one.
    void cancel();
    bool isCancelled() const { return _cancelled.load(); }

private:
    struct Impl;
    bool runCommand(const std::string& command, const std::string& path, FtpError& error);
    bool perform(FtpError& error);

    std::unique_ptr<Impl> _impl;
    std::atomic<bool> _cancelled{false};
};

} // namespace Platform::Ftp
