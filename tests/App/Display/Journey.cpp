/*
 * Plays a scripted user session against the program's main window. The builder methods only queue
 * steps; start() puts a wait for the window's placement in front of them, and a 20 ms timer then
 * calls tick(), which begins one step, polls it until it is done or its limit has passed, and
 * moves on. Mouse and keyboard input comes from xdotool in a process of its own, so the program
 * gets it through the X server while its event loop keeps running. An event filter on the
 * application records where presses and drags arrive, which drag() checks. finish() stops the
 * timer and closes the window.
 */
#include "Journey.h"

#include "Support/Screenshot.h"
#include "Support/TestPaths.h"
#include "UI/CMainFrame.h"
#include "Utils/Logging.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QGuiApplication>
#include <QDropEvent>
#include <QMouseEvent>
#include <QPixmap>
#include <QScreen>
#include <QThread>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include <gtest/gtest.h>

#include <fstream>

namespace Testing {

namespace Pointer {

QPoint at(const QWidget& widget, const QPoint& local) { return widget.mapToGlobal(local); }

namespace {

// Without --sync: xdotool would wait for a move that never comes when the
// pointer already stands there. The pauses between moves let the program
// see each of them.
QStringList moveTo(const QPoint& point)
{
    // These are Qt's global coordinates, so they hit the right spot only while Qt and the X server
    // agree on where the window is; the first step added by start() waits for that.
    return {QStringLiteral("mousemove"), QString::number(point.x()), QString::number(point.y())};
}

// The sleep is carried out by xdotool, so the program's event loop is not held up.
QStringList pause(double seconds) { return {QStringLiteral("sleep"), QString::number(seconds)}; }

} // namespace

// For the point 100,50 and "ctrl" the list reads: mousemove 100 50, sleep 0.1, keydown ctrl, click
// 1, keyup ctrl, sleep 0.1. The key is released in the same run, so it does not stay down for
// later steps.
QStringList click(const QPoint& point, const QString& holdKey)
{
    QStringList args = moveTo(point) + pause(0.1);
    if (!holdKey.isEmpty())
        args << QStringLiteral("keydown") << holdKey;
    args << QStringLiteral("click") << QStringLiteral("1");
    if (!holdKey.isEmpty())
        args << QStringLiteral("keyup") << holdKey;
    return args + pause(0.1);
}

// X has the wheel as buttons, 4 for up and 5 for down: 3 clicks button 5 three times, -2 clicks
// button 4 twice.
QStringList scroll(const QPoint& point, int clicks)
{
    QStringList args = moveTo(point) + pause(0.1);
    args << QStringLiteral("click") << QStringLiteral("--repeat") << QString::number(std::abs(clicks))
         << QStringLiteral("--delay") << QStringLiteral("40") << QString::number(clicks > 0 ? 5 : 4);
    return args + pause(0.1);
}

} // namespace Pointer

class Journey::PointerRecorder : public QObject {
public:
    PointerRecorder() { qApp->installEventFilter(this); }
    ~PointerRecorder() override
    {
        // The application object may already be gone when the journey is destroyed.
        if (QCoreApplication::instance())
            QCoreApplication::instance()->removeEventFilter(this);
    }

    bool eventFilter(QObject* receiver, QEvent* event) override
    {
        // A filter on the application also sees events for QWindow and other objects, which the
        // cast below could not take.
        if (!receiver->isWidgetType())
            return false;
        auto* widget = static_cast<QWidget*>(receiver);
        switch (event->type()) {
        case QEvent::MouseButtonPress:
            // A press that a widget ignores is passed to its parent and comes through here again,
            // so one click may count more than once. drag() only asks whether the count is above
            // zero.
            ++presses;
            pressAt = static_cast<QMouseEvent*>(event)->globalPosition().toPoint();
            pressedWidget = widget->metaObject()->className();
            break;
        case QEvent::DragEnter:
        case QEvent::DragMove:
            // A drop event's position is relative to the widget receiving it; mapped to the
            // screen, it can be compared with the drag's target.
            dragAt = widget->mapToGlobal(static_cast<QDropEvent*>(event)->position().toPoint());
            dragWidget = widget->metaObject()->className();
            break;
        default:
            break;
        }
        // Only watches: the event goes on to its widget.
        return false;
    }

    int presses = 0;
    QPoint pressAt;
    std::string pressedWidget;
    QPoint dragAt;
    std::string dragWidget;
};

Journey::Journey(CMainFrame& frame, std::string name, std::chrono::milliseconds limit)
    : _frame(frame), _name(std::move(name)), _limit(limit), _recorder(std::make_unique<PointerRecorder>())
{
    _timer.setInterval(20);
    QObject::connect(&_timer, &QTimer::timeout, [this] { tick(); });
}

Journey::~Journey()
{
    // An xdotool still running would go on moving and clicking after the journey has ended.
    if (_process && _process->state() != QProcess::NotRunning) {
        _process->kill();
        _process->waitForFinished(2000);
    }
}

// Without a condition to wait for, such a step is done in the tick that runs its action, unless
// the action failed fatally.
Journey& Journey::step(const std::string& what, std::function<void()> action)
{
    Step s;
    s.what = what;
    s.action = std::move(action);
    _steps.push_back(std::move(s));
    return *this;
}

// The condition is polled at each tick and should therefore be quick and harmless to repeat. The
// limit counts from the step's beginning; explain is called only for the failure message.
Journey& Journey::waitUntil(const std::string& what, std::function<bool()> done, std::chrono::milliseconds limit,
                            std::function<std::string()> explain)
{
    Step s;
    s.what = what;
    s.done = std::move(done);
    s.explain = std::move(explain);
    s.limit = limit;
    _steps.push_back(std::move(s));
    return *this;
}

Journey& Journey::idle(std::chrono::milliseconds time)
{
    // Shared by the two steps, so the time counts from when the first one runs and not from when
    // it is queued. For 300 ms the wait's limit is 1600 ms, well beyond the time itself.
    auto until = std::make_shared<std::chrono::steady_clock::time_point>();
    step("idle", [until, time] { *until = std::chrono::steady_clock::now() + time; });
    return waitUntil("idle", [until] { return std::chrono::steady_clock::now() >= *until; }, time * 2 + std::chrono::seconds(1));
}

// The arguments are computed when the step begins, since places on the screen are known only then.
// The step is done when xdotool has exited.
Journey& Journey::user(const std::string& what, std::function<QStringList()> xdotoolArguments)
{
    Step s;
    s.what = what;
    s.isUser = true;
    s.xdotool = std::move(xdotoolArguments);
    s.limit = std::chrono::milliseconds(20000);
    _steps.push_back(std::move(s));
    return *this;
}

Journey& Journey::drag(const std::string& what, std::function<QPoint()> from, std::function<QPoint()> to)
{
    // Shared because the press and move steps fill in the points while they run and the waits
    // compare against them.
    auto points = std::make_shared<std::pair<QPoint, QPoint>>();
    PointerRecorder* recorder = _recorder.get();
    auto where = [](const QPoint& p) { return std::to_string(p.x()) + "," + std::to_string(p.y()); };
    user(what + ": press", [=] {
        points->first = from();
        // Cleared so that an earlier press cannot satisfy the wait that follows.
        recorder->presses = 0;
        return Pointer::moveTo(points->first) + Pointer::pause(0.1) + QStringList{QStringLiteral("mousedown"), QStringLiteral("1")};
    });
    waitUntil(
        what + ": the program has the press",
        [=] { return recorder->presses > 0 && recorder->pressAt == points->first; }, std::chrono::milliseconds(15000),
        [=] {
            return "the last press went to " + recorder->pressedWidget + " at " + where(recorder->pressAt) + ", not at "
                   + where(points->first);
        });
    // A few pixels first, as a hand starts a drag, then the way in steps.
    user(what + ": move", [=] {
        points->second = to();
        recorder->dragAt = QPoint();
        // The first move of 6 and 6 pixels makes 12 by Qt's measure, over its default drag
        // distance of 10. From 100,100 to 300,200 the steps then go to 120,110, 140,120 and so on,
        // and the tenth lands exactly on the target, as the next wait demands.
        QStringList moves = Pointer::moveTo(points->first + QPoint(6, 6)) + Pointer::pause(0.1);
        const int steps = 10;
        for (int i = 1; i <= steps; ++i)
            moves += Pointer::moveTo(points->first + (points->second - points->first) * i / steps) + Pointer::pause(0.03);
        return moves;
    });
    // The program runs a nested event loop during a drag, in which tick() holds back ordinary
    // steps. Without this mark on the remaining steps the button would never be released and the
    // drag would not end.
    _steps.back().insideDrag = true;
    waitUntil(
        what + ": the drag is over the target",
        [=] { return QThread::currentThread()->loopLevel() > 1 && recorder->dragAt == points->second; },
        std::chrono::milliseconds(15000),
        [=] {
            return "the last drag event went to " + recorder->dragWidget + " at " + where(recorder->dragAt) + ", not at "
                   + where(points->second) + "; drag loop running " + std::to_string(QThread::currentThread()->loopLevel() > 1);
        });
    _steps.back().insideDrag = true;
    user(what + ": release", [] { return QStringList{QStringLiteral("mouseup"), QStringLiteral("1")}; });
    _steps.back().insideDrag = true;
    return *this;
}

Journey& Journey::screenshot(const std::string& name)
{
    return step("screenshot " + name, [this, name] {
        const QImage picture = saveScreen(name);
        EXPECT_FALSE(isBlank(picture)) << _name << ": the screen is blank at " << name;
    });
}

QImage Journey::saveScreen(const std::string& name)
{
    QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr) {
        ADD_FAILURE() << _name << ": no screen";
        return {};
    }
    // Window 0 is the whole screen, so dialogs and other windows in front are in the picture too.
    const QImage picture = screen->grabWindow(0).toImage();
    const QString folder = screenshotsDir() + QStringLiteral("/display");
    QDir().mkpath(folder);
    const QString file = folder + QLatin1Char('/') + QString::fromStdString(_name + "-" + name) + ".png";
    EXPECT_TRUE(picture.save(file)) << file.toStdString();
    return picture;
}

// Calls the function at once, while the chain is being built, so a helper can add its steps in the
// middle of it.
Journey& Journey::then(std::function<void(Journey&)> more)
{
    more(*this);
    return *this;
}

namespace {

// Where the X server has the window's inside, by xdotool; null when unknown.
QPoint placeOnTheServer(const QWidget& window)
{
    QProcess xwininfo;
    xwininfo.start(QStringLiteral("xwininfo"), {QStringLiteral("-id"), QString::number(window.winId())});
    if (!xwininfo.waitForFinished(5000))
        return {};
    const QString out = QString::fromLocal8Bit(xwininfo.readAllStandardOutput());
    // From a line such as "Absolute upper-left X:  120" it takes what follows the label up to the
    // line's end, giving 120. A missing label gives -1.
    auto value = [&out](const QString& label) {
        const int at = out.indexOf(label);
        return at < 0 ? -1 : out.mid(at + label.size()).section(QLatin1Char('\n'), 0, 0).trimmed().toInt();
    };
    return QPoint(value(QStringLiteral("Absolute upper-left X:")), value(QStringLiteral("Absolute upper-left Y:")));
}

bool splashShown()
{
    const auto windows = QApplication::topLevelWidgets();
    return std::any_of(windows.begin(), windows.end(),
                       [](const QWidget* w) { return w->isVisible() && w->windowType() == Qt::SplashScreen; });
}

} // namespace

void Journey::start()
{
    QWidget* window = &_frame;
    _steps.insert(_steps.begin(), Step{});
    _steps.front().what = "the window is placed and active";
    _steps.front().limit = std::chrono::milliseconds(15000);
    // Until the window manager has placed the window and given it the
    // focus, the places computed for the pointer are not where the X server
    // has the window.
    // The splash screen stays on top for its least time after the window
    // shows: until it has gone, the pointer over the middle of the screen
    // reaches the splash, not the window.
    _steps.front().done = [window] {
        // The order matters: the native window may not exist yet, and placeOnTheServer() starts a
        // process and waits for it, so it comes last and runs only when the rest holds.
        return window->windowHandle() && window->windowHandle()->isExposed()
               && QApplication::activeWindow() == window && !splashShown()
               && placeOnTheServer(*window) == window->mapToGlobal(QPoint(0, 0));
    };
    _steps.front().explain = [window] {
        const QPoint server = placeOnTheServer(*window);
        const QPoint qt = window->mapToGlobal(QPoint(0, 0));
        return "the window is at " + std::to_string(qt.x()) + "," + std::to_string(qt.y()) + " for the program and at "
               + std::to_string(server.x()) + "," + std::to_string(server.y()) + " on the server; active "
               + std::to_string(QApplication::activeWindow() == window) + "; splash screen shown "
               + std::to_string(splashShown());
    };
    _journeyStart = std::chrono::steady_clock::now();
    _started = true;
    _timer.start();
}

void Journey::tick()
{
    // An action may run an event loop of its own; the running step must not be entered again from
    // there.
    if (_inTick || _finished)
        return;
    const auto now = std::chrono::steady_clock::now();
    // Checked ahead of the return for dialogs and nested loops, so a dialog that user input opened
    // and nobody closes still ends the journey.
    if (now - _journeyStart > _limit) {
        ADD_FAILURE() << _name << ": the journey took too long, at step \""
                      << (_next < _steps.size() ? _steps[_next].what : std::string("the end")) << "\"";
        finish(false);
        return;
    }
    // Only from the main loop: a drag's loop or a dialog's is the
    // program's business; the steps of a drag also run inside the drag's.
    const bool nested = QThread::currentThread()->loopLevel() > 1;
    const bool dragStep = _next < _steps.size() && _steps[_next].insideDrag;
    // While a dialog or menu is open the step is not polled, but its time runs on.
    if ((nested && !dragStep) || QApplication::activeModalWidget() || QApplication::activePopupWidget())
        return;
    _inTick = true;
    if (_next < _steps.size()) {
        Step& s = _steps[_next];
        if (!_stepBegun) {
            _stepBegun = true;
            _stepStart = now;
            if (s.isUser) {
                _process = std::make_unique<QProcess>();
                _process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
                // Returns without waiting, because the program must be free to handle the input as
                // it arrives; later ticks look at the process state.
                _process->start(QStringLiteral("xdotool"), s.xdotool());
            } else if (s.action) {
                s.action();
            }
        }
        // An ASSERT_ in a step leaves only that step's lambda, so the fatal failure has to be
        // looked for here. The second check below also catches one raised by the condition.
        bool done = !::testing::Test::HasFatalFailure();
        if (done && s.isUser)
            done = _process->state() == QProcess::NotRunning;
        if (done && s.done)
            done = s.done();
        if (::testing::Test::HasFatalFailure()) {
            ADD_FAILURE() << _name << ": the journey ends at step \"" << s.what << "\"";
            _inTick = false;
            finish(false);
            return;
        }
        if (!done) {
            // Reached only when the condition is still false, so one that comes true late, but
            // before the next poll, passes.
            if (now - _stepStart > s.limit) {
                ADD_FAILURE() << _name << ": \"" << s.what << "\" did not happen"
                              << (s.explain ? ": " + s.explain() : std::string());
                saveScreen("failed");
                _inTick = false;
                finish(false);
                return;
            }
        } else {
            if (s.isUser
                && (_process->error() == QProcess::FailedToStart || _process->exitStatus() != QProcess::NormalExit
                    || _process->exitCode() != 0))
                ADD_FAILURE() << _name << ": xdotool failed at \"" << s.what << "\"";
            // The slow steps, for whoever reads a slow journey's output.
            const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(now - _stepStart);
            if (took > std::chrono::milliseconds(2000))
                std::fprintf(stderr, "%s: \"%s\" took %lld ms\n", _name.c_str(), s.what.c_str(),
                             static_cast<long long>(took.count()));
            // The next step begins at a later tick, which lets the program handle pending events
            // in between.
            ++_next;
            _stepBegun = false;
        }
    }
    _inTick = false;
    // Completed means that the last step was passed; failures that are not fatal may have been
    // recorded on the way.
    if (_next == _steps.size())
        finish(true);
}

void Journey::finish(bool completed)
{
    _finished = true;
    _completed = completed;
    _timer.stop();
    CMainFrame* frame = &_frame;
    // Closed as the user would, once no dialog stands in front.
    auto closeWhenFree = std::make_shared<std::function<void()>>();
    *closeWhenFree = [frame, closeWhenFree] {
        // Rejects the front dialog and looks again 20 ms later, after its event loop has had time
        // to return, so stacked dialogs go one by one. A modal widget that is not a QDialog is
        // only waited for.
        if (QWidget* modal = QApplication::activeModalWidget()) {
            if (auto* dialog = qobject_cast<QDialog*>(modal))
                dialog->reject();
            QTimer::singleShot(20, frame, *closeWhenFree);
            return;
        }
        frame->close();
    };
    // Deferred so that tick() has returned before the window closes. With the frame as context,
    // the call is dropped if the frame is destroyed first.
    QTimer::singleShot(0, frame, *closeWhenFree);
}

std::vector<std::string> Journey::errorLines()
{
    std::filesystem::path log;
    Logging::Logger::getInstance().getReportLogPath(0, log);
    std::ifstream in(log);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        // The level is matched with its spaces and dash, so a message that merely contains the
        // word ERROR is not picked up. A log that cannot be opened gives an empty list.
        if (line.find(" ERROR - ") != std::string::npos || line.find(" CRITICAL - ") != std::string::npos)
            lines.push_back(line);
    }
    return lines;
}

} // namespace Testing
