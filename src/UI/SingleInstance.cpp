/*
 * Decides whether this process is the first instance, and carries the arguments of later starts to
 * the one that is. The lock settles who is first; the socket, bound right after it, carries the
 * requests. A later start loops between trying the lock and sending its request until one succeeds
 * or the time runs out. In the first instance a request goes through onRequest into the queue
 * _received and is announced by a posted event, whose handler fetches it with readArguments.
 * Claiming comes first, then setMainWindow, and release returns the object to a state in which it
 * can claim again.
 */
#include "UI/SingleInstance.h"

#include "Platform/InstanceChannel/InstanceChannel.h"
#include "UI/CommandLine.h"
#include "Utils/Exceptions.h"
#include "Utils/FileUtils.h"
#include "Utils/Logging.h"
#include "Utils/StringTable.h"

#include <QCoreApplication>
#include <QPointer>
#include <QUrl>
#include <QWidget>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <unistd.h>

namespace {

// Within the limit of 4000 ms this pause allows at most about 80 tries.
constexpr auto RETRY_PAUSE = std::chrono::milliseconds(50);

constexpr uint32_t IDS_NO_PRIVATE_FOLDER = 14450;
constexpr uint32_t IDS_CANNOT_START = 14451;
constexpr uint32_t IDS_NOT_ANSWERING = 14452;
constexpr uint32_t IDS_CANNOT_LISTEN = 14453;

Logging::Category category()
{
    static const auto c = Logging::getCategory("SingleInstance");
    return c;
}

// The error_code overload does not throw when the folder cannot be read, for instance because it
// was deleted. The result is then empty, and the start goes on.
std::string currentDirectoryBytes()
{
    std::error_code error;
    const auto folder = std::filesystem::current_path(error);
    return error ? std::string() : folder.string();
}

// Takes the first variable that is set and not empty, in the order of the list; a variable set to
// an empty string is passed over.
std::string activationTokenOfThisStart()
{
    for (const char* name : {"XDG_ACTIVATION_TOKEN", "DESKTOP_STARTUP_ID"}) {
        if (const char* value = std::getenv(name); value && *value)
            return value;
    }
    return {};
}

// Why this start cannot go on, in the user's words.
Utils::Exceptions::AppErrorException startFailure(const std::runtime_error& e)
{
    // The cast works because the exception arrives by reference and keeps its real type. This kind
    // carries the folder concerned, so its message can name it; other errors get the general text.
    if (const auto* folder = dynamic_cast<const InstanceChannel::NoPrivateFolder*>(&e))
        return Utils::Exceptions::AppErrorException(Utils::formatted(Utils::StringTable::get(IDS_NO_PRIVATE_FOLDER),
                                                                     Utils::pathToText(folder->parent()),
                                                                     Utils::fromUtf8(e.what())));
    return Utils::Exceptions::AppErrorException(
        Utils::formatted(Utils::StringTable::get(IDS_CANNOT_START), Utils::fromUtf8(e.what())));
}

} // namespace

// Qt hands out the number at run time, so it must be compared through this constant and cannot be
// a case label.
const QEvent::Type SingleInstance::SECOND_INSTANCE_EVENT =
    static_cast<QEvent::Type>(QEvent::registerEventType());

SingleInstance::SingleInstance(const tstring& applicationName)
{
    // Each name becomes a single file name in the runtime folder, so it may hold no slash and must
    // keep within 255 bytes, the usual limit for a file name. The sizes are therefore taken from
    // the converted path, not from the wide text.
    SL_ASSERT(applicationName.find(L'/') == tstring::npos);
    _mutexName = applicationName + L" SingleInstance Mutex";
    _sharedFileName = applicationName + L" SingleInstance Shared File";
    SL_ASSERT(Utils::pathFromText(_mutexName).string().size() <= 255);
    SL_ASSERT(Utils::pathFromText(_sharedFileName).string().size() <= 255);
}

// Defined here because the header only declares InstanceLock and InstanceServer, and unique_ptr
// needs the complete types to delete them.
SingleInstance::~SingleInstance() = default;

void SingleInstance::chooseRuntimeFolder()
{
    // One folder serves both files, so the longer name counts. For "Orvanel Photo Album" the names
    // have 40 and 46 bytes, and 46 is passed.
    const size_t longestName = std::max(Utils::pathFromText(_mutexName).native().size(),
                                        Utils::pathFromText(_sharedFileName).native().size());
    _runtimeFolder = InstanceChannel::runtimeFolder(longestName);
}

std::filesystem::path SingleInstance::channelPath(const tstring& name) const
{
    SL_ASSERT(!_runtimeFolder.empty());
    return _runtimeFolder / Utils::pathFromText(name);
}

SingleInstance::Outcome
SingleInstance::ensureFirstInstanceOrHandOver(const std::vector<std::string>& arguments)
{
    // One claim per run: release must come before another one.
    SL_ASSERT(!_lock);
    // Counted from before the folder is chosen, on a clock that changes of the system time do not
    // move.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(_handOverLimitMs);
    try {
        chooseRuntimeFolder();
        _lock = std::make_unique<InstanceChannel::InstanceLock>(channelPath(_mutexName));
        const InstanceChannel::Request request {currentDirectoryBytes(), arguments,
                                                activationTokenOfThisStart()};
        // Only a later start needs the socket: a first one starts whether
        // or not it can have one.
        std::filesystem::path socketPath;
        for (;;) {
            // Tried first on each turn, so a start that was waiting for an instance about to end
            // takes its place as soon as the lock is free.
            if (_lock->tryAcquire()) {
                openChannel();
                return Outcome::FirstInstance;
            }
            if (socketPath.empty())
                socketPath = channelPath(_sharedFileName);
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                                  deadline - std::chrono::steady_clock::now())
                                  .count();
            if (left <= 0) {
                // The lock is held, and nothing has taken a connection for
                // the whole time: the running instance cannot listen, or is
                // stuck ending.
                Logging::warn(category(), L"The running instance takes no connections on %s",
                              Utils::pathToText(socketPath));
                _isFirstInstance = false;
                throw Utils::Exceptions::AppErrorException(Utils::StringTable::load(IDS_NOT_ANSWERING));
            }
            // The wait is cut to the time left: after 3100 ms of retries, an answer timeout of
            // 4000 ms becomes 900 ms.
            const auto outcome = InstanceChannel::sendRequest(socketPath, SINGLE_INSTANCE_VERSION, request,
                                                              int(std::min<int64_t>(left, _answerTimeoutMs)));
            switch (outcome.result) {
            case InstanceChannel::SendResult::Acknowledged:
                _isFirstInstance = false;
                return Outcome::HandedOver;
            case InstanceChannel::SendResult::NoListener:
                // The first instance has just taken the lock, or has just
                // ended.
                std::this_thread::sleep_for(RETRY_PAUSE);
                // Continues the for loop, not the switch, and so returns to the lock.
                continue;
            case InstanceChannel::SendResult::NoAnswer:
                // The request lies in the channel until the running
                // instance reads it.
                Logging::warn(category(), L"The running instance is busy; it will take the request later");
                // No further try here: the request is already delivered, and sending it again
                // would open it twice.
                _isFirstInstance = false;
                return Outcome::Busy;
            case InstanceChannel::SendResult::OtherVersion:
                _isFirstInstance = false;
                throw Utils::Exceptions::AppErrorException(Utils::StringTable::load(10900));
            case InstanceChannel::SendResult::Failed:
                _isFirstInstance = false;
                throw Utils::Exceptions::AppErrorException(
                    Utils::StringTable::load(10900) + L"\n\n" + Utils::fromUtf8(outcome.error));
            }
        }
    } catch (const std::runtime_error& e) {
        // Lets go of a lock that may already be held and allows a new claim, which asserts that
        // _lock is null.
        _lock.reset();
        throw startFailure(e);
    }
}

void SingleInstance::openChannel()
{
    // Made now, so that a later start that comes while this one is still
    // starting waits in the socket's queue for its answer; served once the
    // main window exists.
    _listenProblem.clear();
    std::string error;
    // Setting up can fail by an exception or by bind returning false; both end below with the
    // server dropped and the reason noted. The callback may capture this because the object owns
    // the server and cannot be copied or moved.
    try {
        _server = std::make_unique<InstanceChannel::InstanceServer>(
            channelPath(_sharedFileName), SINGLE_INSTANCE_VERSION,
            [this](const InstanceChannel::Request& request) { onRequest(request); });
        _server->setLogger([](const std::string& text) { Logging::warn(category(), L"%s", Utils::fromUtf8(text)); });
        if (_server->bind(error))
            return;
    } catch (const std::runtime_error& e) {
        error = e.what();
    }
    _server.reset();
    noteListenProblem(error);
}

void SingleInstance::noteListenProblem(const std::string& error)
{
    // The lock stays held: a later start says that this one does not answer
    // rather than open the catalogue beside it.
    Logging::warn(category(),
                  L"Can't listen for later starts (%s): this instance runs as the only one, and a later start "
                  L"says that it does not answer",
                  Utils::fromUtf8(error));
    _listenProblem = Utils::formatted(Utils::StringTable::get(IDS_CANNOT_LISTEN), Utils::fromUtf8(error));
}

bool SingleInstance::claimWithoutHandOver()
{
    SL_ASSERT(!_lock);
    try {
        chooseRuntimeFolder();
        _lock = std::make_unique<InstanceChannel::InstanceLock>(channelPath(_mutexName));
        // The lock object stays in _lock even when the answer is false, so release is needed
        // before the next claim.
        _isFirstInstance = _lock->tryAcquire();
        return _isFirstInstance;
    } catch (const std::runtime_error& e) {
        _lock.reset();
        throw startFailure(e);
    }
}

bool SingleInstance::ensureFirstInstance(const std::vector<std::string>& arguments)
{
    switch (ensureFirstInstanceOrHandOver(arguments)) {
    case Outcome::FirstInstance:
        return true;
    case Outcome::Busy:
        return false;
    case Outcome::HandedOver:
        break;
    }
    // Nothing else of this start runs, static destructors included.
    std::fflush(nullptr);
    // _Exit need not write out buffered stdio output, hence the flush before it.
    std::_Exit(0);
}

tstring SingleInstance::busyNotice() { return Utils::StringTable::load(10903); }

void SingleInstance::setMainWindow(QWidget* window)
{
    SL_ASSERT(_isFirstInstance);
    SL_ASSERT(_lock && _lock->held());
    // Set before listen is called, because onRequest ignores requests while there is no window.
    _window = window;
    if (!_server)
        return; // the reason was noted when the channel was opened
    std::string error;
    if (_server->listen(error))
        return;
    _server.reset();
    noteListenProblem(error);
}

tstring SingleInstance::takeListenProblem()
{
    // The swap leaves the member empty, so the text is given out once.
    tstring problem;
    problem.swap(_listenProblem);
    return problem;
}

void SingleInstance::stopListening()
{
    // A later run makes its own server, on the channel of its runtime folder.
    _server.reset();
    _window = nullptr;
}

// The server goes before the lock, so a start that gets the lock finds this run no longer
// listening. The remaining members return to their initial values, except for the answer timeout,
// which stays as set.
void SingleInstance::release()
{
    stopListening();
    _lock.reset();
    _isFirstInstance = true;
    _received.clear();
    _listenProblem.clear();
    _runtimeFolder.clear();
}

void SingleInstance::onRequest(const InstanceChannel::Request& request)
{
    if (!_window)
        return;
    // Queued before the event is posted, so the handler finds its request. With requests A and B
    // waiting there are two events, and the first handler reads A.
    _received.push_back({std::filesystem::path(request.workingDirectory), request.arguments,
                         request.activationToken});
    bringWindowToFront(_window, request.activationToken);
    // Qt takes ownership of a posted event and deletes it, so it has to be made with new.
    QCoreApplication::postEvent(_window, new QEvent(SECOND_INSTANCE_EVENT));
}

SingleInstance::Arguments SingleInstance::readArguments()
{
    if (_received.empty())
        return {};
    Arguments front = std::move(_received.front());
    _received.pop_front();
    return front;
}

void SingleInstance::bringWindowToFront(QWidget* window, const std::string& activationToken)
{
    if (!window)
        return;
    // Must be in the environment before the window is activated; an empty token leaves the
    // variable as it is.
    if (!activationToken.empty())
        qputenv("XDG_ACTIVATION_TOKEN", QByteArray::fromStdString(activationToken));
    if (window->isMinimized())
        window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    window->show();
    window->raise();
    window->activateWindow();
}

SingleInstance& theSingleInstance()
{
    static SingleInstance instance(L"Orvanel Photo Album");
    return instance;
}

std::filesystem::path parseFileArgument(const std::vector<std::string>& arguments,
                                        const std::filesystem::path& workingDirectory)
{
    const std::vector<std::string> operands = AppStartup::readCommandLine(arguments).operands;
    if (operands.empty() || operands.front().empty())
        return {};
    const std::string& first = operands.front();
    std::filesystem::path path(first);
    // True only when the text begins with "file:", as rfind may match at position 0 alone.
    if (first.rfind("file:", 0) == 0) {
        const QUrl url(QString::fromUtf8(first.data(), qsizetype(first.size())));
        if (url.isLocalFile())
            path = std::filesystem::path(url.toLocalFile().toStdString());
    }
    // From /home/u/pics, "../b.jpg" becomes /home/u/b.jpg. The normalising works on the text
    // alone: it does not look at the disk or follow links. With an empty working folder the path
    // stays relative.
    if (path.is_relative())
        path = workingDirectory / path;
    return path.lexically_normal();
}
