// Keeps one running instance of the program per user.
//
// The first start takes the instance lock and keeps it until its run ends
// (release()); once its main window exists it listens for later starts. A later start hands its
// working folder and arguments to the running instance and ends; it makes no
// QApplication and connects to no display. The running instance brings its
// window forward and posts it one SECOND_INSTANCE_EVENT per request, in the
// order they came; the window's handler takes that request's arguments with
// readArguments().
//
// The first instance makes its socket as soon as it holds the lock, so a
// later start that comes while it is still starting waits in the socket's
// queue for the answer. A later start that finds the lock held but nobody
// listening tries again for a few seconds (the first instance has just
// taken the lock, or is ending: when the lock comes free, even after a
// kill, it becomes the first instance); then it says that the running
// instance does not answer, and ends. Whatever happens, a later start hands
// over or says why within HAND_OVER_LIMIT_MS.
#pragma once

#include "Utils/Utils.h"

#include <QEvent>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

class QWidget;

namespace InstanceChannel {
class InstanceLock;
class InstanceServer;
struct Request;
} // namespace InstanceChannel

class SingleInstance {
public:
    static constexpr uint32_t SINGLE_INSTANCE_VERSION = 0x00010001;
    static const QEvent::Type SECOND_INSTANCE_EVENT;

    // The arguments of one later start.
    struct Arguments {
        std::filesystem::path workingDirectory;
        std::vector<std::string> arguments; // bytes as the later start got them
        std::string activationToken;
    };

    explicit SingleInstance(const tstring& applicationName);
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    static constexpr int HAND_OVER_LIMIT_MS = 4000;

    // First thing at start-up, with argv[1..]. Returns true in the first
    // instance. A later start hands the arguments over and ends the process
    // with exit code 0. When the running instance is busy (it took the
    // request but did not answer in time) it returns false: the request
    // waits for the running instance, which opens it once it is free; the
    // caller tells the user so (busyNotice) and ends with exit code 0. A
    // running instance that cannot take the arguments (another protocol
    // version, a broken connection) or takes no connection at all, and a
    // start that finds no private folder for the lock, throw
    // AppErrorException with the text to show (what is wrong, what to do),
    // and the caller ends with exit code 1.
    bool ensureFirstInstance(const std::vector<std::string>& arguments);

    enum class Outcome { FirstInstance, HandedOver, Busy };
    // ensureFirstInstance without ending the process.
    Outcome ensureFirstInstanceOrHandOver(const std::vector<std::string>& arguments);
    // What a later start says when the running instance was busy.
    static tstring busyNotice();
    // How long a later start waits for the running instance's answer (at
    // most what is left of the hand-over's limit).
    void setAnswerTimeout(int milliseconds) { _answerTimeoutMs = milliseconds; }
    // Takes the instance lock when no instance runs, handing nothing over
    // (the installer's switches): false when one runs. The lock is kept for
    // the process's life.
    bool claimWithoutHandOver();

    // First instance, once the main window exists: from now on later starts
    // reach it. When its socket cannot be made, the instance runs as the
    // only one (later starts say that it does not answer), the log says why,
    // and takeListenProblem gives the text for its window.
    void setMainWindow(QWidget* window);
    // Once: what the window tells the user when later starts cannot reach
    // this instance; empty when they can.
    tstring takeListenProblem();
    // At shut-down: later starts wait for the lock, then start anew.
    void stopListening();
    // At the end of the run, once the catalogue is closed: stops listening
    // and lets go of the lock, so that the next start becomes the first
    // instance. This process may then start a new run (ensureFirstInstance
    // again), whose lock and channel live in the runtime folder of that time.
    void release();

    // The oldest request not yet read: the one whose SECOND_INSTANCE_EVENT is
    // being handled. Empty arguments when none waits.
    Arguments readArguments();

    bool isFirstInstance() const { return _isFirstInstance; }
    const tstring& getMutexName() const { return _mutexName; }
    const tstring& getSharedFileName() const { return _sharedFileName; }

    // Restores a minimised window to its former state (a maximised one stays
    // maximised), raises and activates it.
    static void bringWindowToFront(QWidget* window, const std::string& activationToken);

private:
    void onRequest(const InstanceChannel::Request& request);
    // Once a run: the folder of its lock and its socket alike, which every
    // later start of the same user finds too.
    void chooseRuntimeFolder();
    std::filesystem::path channelPath(const tstring& name) const;
    // First instance, with the lock: makes the socket later starts reach.
    void openChannel();
    void noteListenProblem(const std::string& error);

    tstring _mutexName;
    tstring _sharedFileName;
    bool _isFirstInstance = true;
    int _answerTimeoutMs = HAND_OVER_LIMIT_MS;
    int _handOverLimitMs = HAND_OVER_LIMIT_MS;
    tstring _listenProblem;
    std::filesystem::path _runtimeFolder;
    std::unique_ptr<InstanceChannel::InstanceLock> _lock;
    std::unique_ptr<InstanceChannel::InstanceServer> _server;
    QWidget* _window = nullptr;
    std::deque<Arguments> _received;
};

// The program's one instance guard, for the application name
// "Orvanel Photo Album".
SingleInstance& theSingleInstance();

// The file a start names: the command line's first FILE (CommandLine.h),
// whole (blanks included); a "file://" URL becomes its local path and a
// relative path is made absolute against `workingDirectory`. Empty when
// there is none.
std::filesystem::path parseFileArgument(const std::vector<std::string>& arguments,
                                        const std::filesystem::path& workingDirectory);
