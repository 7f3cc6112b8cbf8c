// A private CUPS daemon for the tests of printing: cupsd runs from a temp
// folder (its state, spool, cache and logs there), listens only on a
// socket in it, and its queues print to a capture backend that copies each
// job's document and arguments into a folder the test reads. CUPS_SERVER
// names its socket, so libcups and Qt's print support see only its queues.
//
// One daemon per test program: the program registers the environment below
// (testing::AddGlobalTestEnvironment in a static initialiser), which starts
// the daemon before the first test and stops it after the last. cupsd runs
// its backends only for root: without root, or without cupsd, instance() is
// null and skipReason() says why.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace testing {
class Environment;
}

class QProcess;

namespace Testing {

class TempDir;

struct CapturedJob {
    int id = 0;
    // As the backend got them: job id, user, title, copies, options.
    std::vector<std::string> arguments;
    std::filesystem::path document;

    const std::string& title() const { return arguments.at(2); }
    const std::string& copies() const { return arguments.at(3); }
    const std::string& options() const { return arguments.at(4); }
};

class LocalCupsServer {
public:
    static testing::Environment* environment();
    // The running daemon, or null.
    static LocalCupsServer* instance();
    static const std::string& skipReason();

    ~LocalCupsServer();
    LocalCupsServer(const LocalCupsServer&) = delete;
    LocalCupsServer& operator=(const LocalCupsServer&) = delete;

    const std::filesystem::path& socketPath() const { return _socket; }

    // A raw queue (no paper described), or with `margins` a queue whose
    // driver describes Letter (default) and A4 with printable margins of
    // 0.25 inch left and right and 0.5 inch top and bottom.
    void addQueue(const std::string& name, bool margins = false);
    void deleteQueue(const std::string& name);
    void setDefault(const std::string& name);
    // The queue refuses jobs (cupsreject), or is stopped and keeps them
    // (cupsdisable), with that reason as its state message.
    void reject(const std::string& name, const std::string& reason = "Out of paper");
    void disable(const std::string& name, const std::string& reason);
    // It takes jobs again (cupsaccept).
    void accept(const std::string& name);
    // No queue, no captured job, the daemon running: each test starts from
    // here.
    void reset();

    // Stops the daemon where it is (SIGSTOP) and lets it go on: a server
    // that accepts connections and answers nothing until resumed.
    void pause();
    void resume();

    // A job of `file` held on the queue (never printed unless released);
    // its id.
    int holdJob(const std::string& queue, const std::filesystem::path& file);
    // The ids of the jobs not completed (pending, held or processing).
    std::vector<int> pendingJobs() const;

    std::vector<CapturedJob> capturedJobs() const;
    // Waits (bounded) until that many jobs were captured.
    std::vector<CapturedJob> waitForJobs(size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(20)) const;

private:
    LocalCupsServer();
    bool start(std::string& failure);
    void stop();
    // Runs the program to its end; its output.
    std::string run(const std::string& program, const std::vector<std::string>& arguments) const;

    std::unique_ptr<TempDir> _root;
    std::filesystem::path _socket;
    std::filesystem::path _out;
    std::unique_ptr<QProcess> _daemon;
    std::set<std::string> _queues;

    friend class CupsEnvironment;
};

} // namespace Testing
