// Waiting in a test for what the program's event loop brings: work posted
// to the main thread, the idle turns, a dialog's own loop. The program's
// idle turns come only when a loop is about to wait for events; QTest::qWait
// and qWaitFor process events without ever waiting, so no idle turn comes
// in them. These wait in a real loop, looking every 5 ms.
#pragma once

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QObject>
#include <QTimer>

#include <functional>

namespace Testing {

// How long a test waits at the most for what it expects to arrive: long
// enough for a loaded machine, so that only what never comes fails.
constexpr int ARRIVAL_LIMIT_MS = 5000;

// From the loop that runs `context`'s events (a dialog's exec, say): calls
// `then` once, as soon as `done` holds or after `ms` at the most. The look
// ends with `context`.
inline void whenDoneOrAfter(QObject& context, int ms, std::function<bool()> done, std::function<void()> then)
{
    auto* poll = new QTimer(&context);
    const QDeadlineTimer deadline(ms);
    QObject::connect(poll, &QTimer::timeout, &context,
                     [poll, deadline, done = std::move(done), then = std::move(then)] {
                         if (!done() && !deadline.hasExpired())
                             return;
                         poll->stop();
                         poll->deleteLater();
                         then();
                     });
    poll->start(5);
}

// Turns the main loop until `done` holds or `ms` are up; whether it holds.
// Without `done`, turns it for `ms`.
inline bool turnTheLoop(int ms, const std::function<bool()>& done = [] { return false; })
{
    QEventLoop loop;
    whenDoneOrAfter(loop, ms, done, [&loop] { loop.quit(); });
    loop.exec();
    return done();
}

} // namespace Testing
