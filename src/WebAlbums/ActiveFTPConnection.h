// The one FTP connection of a web-album upload.
//
// Every FTP operation runs on a worker thread of its own, one at a time,
// while the calling (user-interface) thread waits in 100 ms steps, asks the
// progress session for a cancel and keeps it alive. A cancel stops the
// transfer at once, even on a silent server: the calling thread never
// touches the connection itself, it only raises the session's cancel flag,
// which wakes the worker. After a cancel the object takes no further job.
//
// Failures come back as thrown exceptions: an InternetException (already
// logged on the worker, except a folder check that asked for no log), any
// other SLException the worker raised, or an InternetException carrying the
// description of a standard exception. A worker that ended unexpectedly
// gives an InternetException too; no wait is without bound.
//
// Paths are absolute ("/photos/album") or relative to the folder the
// worker remembers as current: an entry name, or "..". A path or name
// holding CR, LF or NUL is refused before anything is sent.
//
// Ending the connection is signalStop(); the object then deletes itself
// through Utils::ThreadsCollector once its thread has ended.
#pragma once

#include "Utils/ActiveObject.h"
#include "Utils/Event.h"
#include "Utils/Utils.h"

#include <atomic>
#include <cstdint>
#include <exception>
#include <map>
#include <memory>

namespace Platform::Ftp {
class FtpSession;
}

namespace Utils::UI {
class ProgressThread;
}

namespace FTP {

enum class RemoteKind { File, Directory, Link, Unknown };

// One entry of a remote listing.
struct RemoteEntry {
    tstring name;
    uint64_t size = 0;
    RemoteKind kind = RemoteKind::Unknown;
    bool isDirectory() const { return kind == RemoteKind::Directory; }
};

// The entries of a folder by name (exact comparison); "." and ".." are
// never part of it.
using DirectoryListing = std::map<tstring, RemoteEntry>;

// How long the connection waits for the server; the tests shorten them.
struct ConnectionTimeouts {
    long connectMs = 15000;
    long replySeconds = 60;
    long stalledTransferSeconds = 60; // below 1 byte/s for this long
};

class ActiveFTPConnection : public Utils::ActiveObject {
public:
    enum JobType : int32_t {
        JOB_NONE = 0,
        JOB_CONNECT = 1,
        JOB_GET_CURRENT_DIRECTORY = 2,
        JOB_SET_CURRENT_DIRECTORY = 3,
        JOB_LIST_DIRECTORY = 4,
        JOB_PUT_FILE = 5,
        JOB_CREATE_DIRECTORY = 6,
        JOB_REMOVE_FILE = 7,
        JOB_REMOVE_DIRECTORY = 8,
    };

    // The record passed between the two threads.
    struct Job {
        JobType type = JOB_NONE;
        tstring text1; // server, or the (first) path
        tstring text2; // user name, or the second path
        tstring text3; // password (connect only)
        int32_t number1 = 0; // port; the log-failure flag of a folder check
        int32_t number2 = 0; // passive flag
        bool useTls = true;
        tstring caFile;
        tstring resultDirectory;
        DirectoryListing resultListing;
        std::exception_ptr failure;
    };

    static constexpr int32_t MSG_JOB_READY = 1;
    static constexpr int WAIT_STEP_MS = 100;

    explicit ActiveFTPConnection(Utils::UI::ProgressThread* progress, const ConnectionTimeouts& timeouts = {});
    ~ActiveFTPConnection() override;

    void connect(const tstring& server, const tstring& userName, const tstring& password, uint16_t port,
                 bool passive, bool useTls = true, const tstring& caFile = {});
    // The login folder; a server that named none, or one not beginning
    // with "/", makes it fail.
    tstring getCurrentDirectory();
    // Checks the folder and makes it the current one.
    void setCurrentDirectory(const tstring& path, bool logFailure);
    void listDirectory(const tstring& path, DirectoryListing& listing);
    void putFile(const tstring& localPath, const tstring& remotePath);
    void createDirectory(const tstring& path);
    // The full path only names the file in messages.
    void removeFile(const tstring& path, const tstring& fullPath);
    void removeDirectory(const tstring& path, const tstring& fullPath);

protected:
    // For subclasses that must be fully built before the thread starts.
    struct DeferStart {};
    ActiveFTPConnection(Utils::UI::ProgressThread* progress, const ConnectionTimeouts& timeouts, DeferStart);
    void start() { resume(); }

    void init() override {}
    void run() override;
    bool shouldCollectOnExit() override { return true; }

    // Runs the job's operation on the worker; a failure is thrown.
    virtual void doJob(Job& job);

private:
    void executeJob(Job& job);
    void runJobCatching(Job& job);
    void abandon();

    void doConnect(Job& job);
    void doGetCurrentDirectory(Job& job);
    void doSetCurrentDirectory(Job& job);
    void doListDirectory(Job& job);
    void doPutFile(Job& job);
    void doCreateDirectory(Job& job);
    void doRemoveFile(Job& job);
    void doRemoveDirectory(Job& job);

    // The absolute form of a job's path, against the current folder.
    tstring resolve(const tstring& path) const;

    Job _job;
    std::atomic<bool> _jobPending{false};
    bool _abandoned = false;
    Utils::Synchronize::Event _msgReceivedEvent{Utils::Synchronize::Event::AUTO_RESET};
    Utils::UI::ProgressThread* _progress;
    ConnectionTimeouts _timeouts;
    std::unique_ptr<Platform::Ftp::FtpSession> _session;
    // The worker's own: the login folder and the current folder.
    tstring _loginDirectory;
    tstring _currentDirectory;
};

} // namespace FTP
