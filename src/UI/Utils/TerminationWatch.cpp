/*
 * Carries a signal from its handler into the event loop through a pipe. The handler sets a flag
 * and writes one byte; the notifier on the read end then empties the pipe and runs the action as
 * ordinary code. The flag and the pipe are file-wide because a signal handler is given no object
 * to work on.
 */
#include "UI/Utils/TerminationWatch.h"

#include "Utils/Exceptions.h"

#include <QApplication>
#include <QDialog>
#include <QSocketNotifier>
#include <QWidget>

#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr int WATCHED_SIGNALS[] = {SIGTERM, SIGINT, SIGHUP};

std::atomic<bool> terminationRequested{false};
std::atomic<bool> watching{false};
int pipeFds[2] = {-1, -1};
struct sigaction previousActions[std::size(WATCHED_SIGNALS)];

void onSignal(int)
{
    // write() may change errno, and the interrupted code may be about to read it.
    const int savedErrno = errno;
    terminationRequested.store(true);
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(pipeFds[1], &byte, 1);
    errno = savedErrno;
}

} // namespace

namespace Utils::UI {

TerminationWatch::TerminationWatch(std::function<void()> onRequest) : _action(std::move(onRequest))
{
    SL_ASSERT(!watching.exchange(true));
    terminationRequested.store(false);
    // Non-blocking on both ends: the handler cannot hang on a full pipe, and the read loop below
    // ends once the pipe is empty.
    if (::pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) != 0) {
        watching.store(false);
        throw Utils::Exceptions::SystemException(L"TerminationWatch: pipe2() failed", static_cast<uint32_t>(errno));
    }
    _notifier = std::make_unique<QSocketNotifier>(pipeFds[0], QSocketNotifier::Read);
    QObject::connect(_notifier.get(), &QSocketNotifier::activated, _notifier.get(), [this] {
        char bytes[16];
        // Bytes left behind would fire the notifier again; signals that pile up before this runs
        // share one action.
        while (::read(pipeFds[0], bytes, sizeof(bytes)) > 0) {
        }
        if (_action)
            _action();
    });
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    // Installed last, so the pipe and its notifier exist before onSignal can run.
    for (size_t i = 0; i < std::size(WATCHED_SIGNALS); ++i)
        ::sigaction(WATCHED_SIGNALS[i], &action, &previousActions[i]);
}

TerminationWatch::~TerminationWatch()
{
    // The old handlers return first, so that onSignal does not write to a closed pipe; the
    // notifier goes before the descriptor it watches.
    for (size_t i = 0; i < std::size(WATCHED_SIGNALS); ++i)
        ::sigaction(WATCHED_SIGNALS[i], &previousActions[i], nullptr);
    _notifier.reset();
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
    pipeFds[0] = pipeFds[1] = -1;
    watching.store(false);
}

bool TerminationWatch::requested()
{
    return terminationRequested.load();
}

void TerminationWatch::closeDialogs()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* dialog = qobject_cast<QDialog*>(widget); dialog && dialog->isVisible())
            dialog->done(QDialog::Rejected);
    }
}

} // namespace Utils::UI
