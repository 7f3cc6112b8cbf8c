// A user's journey through the running program, on a real display.
//
// The journey is a list of steps run one after another from a timer of the
// program's own main loop, never inside a nested loop (a drag's, a dialog's),
// so the program's idle turns run between the steps as they do for a user.
// Only the steps of a drag run inside the drag's own loop:
//
//     Journey journey(frame, "AlbumDrags");
//     journey.step("show the album", [&] { ... })
//            .drag("drag a photo to the shoebox", [&] { return from; }, [&] { return to; })
//            .waitUntil("the photo is in the shoebox", [&] { return ...; })
//            .screenshot("shoebox");
//     journey.start();
//
// A step that fails fatally (ASSERT_*) ends the journey; every journey ends
// by closing the main window, after which the run returns. A journey that
// is not done within its time limit fails.
#pragma once

#include <QImage>
#include <QPoint>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class CMainFrame;
class QWidget;

namespace Testing {

// The real pointer and keyboard, through xdotool (the XTEST extension): the
// program sees the same events as from a user's mouse.
namespace Pointer {
// A point of a widget in screen coordinates.
QPoint at(const QWidget& widget, const QPoint& local);
// A click; with `holdKey` held.
QStringList click(const QPoint& point, const QString& holdKey = QString());
// Rolls the wheel down (positive) or up.
QStringList scroll(const QPoint& point, int clicks);
} // namespace Pointer

class Journey {
public:
    Journey(CMainFrame& frame, std::string name,
            std::chrono::milliseconds limit = std::chrono::milliseconds(50000));
    ~Journey();
    Journey(const Journey&) = delete;
    Journey& operator=(const Journey&) = delete;

    Journey& step(const std::string& what, std::function<void()> action);
    // `explain`, when given, says what is missing if the wait fails.
    Journey& waitUntil(const std::string& what, std::function<bool()> done,
                       std::chrono::milliseconds limit = std::chrono::milliseconds(15000),
                       std::function<std::string()> explain = {});
    // Lets the program run for a while.
    Journey& idle(std::chrono::milliseconds time);
    // Runs xdotool with the arguments made when the step is reached, and
    // waits until it ends.
    Journey& user(const std::string& what, std::function<QStringList()> xdotoolArguments);
    // A drag with the real pointer, each stage once the program has seen
    // the one before: the press at `from` (a point found when the step is
    // reached), the moves to `to`, and the release once the drag's loop
    // has taken the pointer over the target.
    Journey& drag(const std::string& what, std::function<QPoint()> from, std::function<QPoint()> to);
    // The screen as the user sees it, saved as "<journey>-<name>.png" in the
    // screenshots folder; it must not be blank.
    Journey& screenshot(const std::string& name);
    // Appends the steps of a list made elsewhere.
    Journey& then(std::function<void(Journey&)> more);

    // Starts at the loop's next turn.
    void start();
    // Whether every step ran.
    bool completed() const { return _completed; }

    // The ERROR and CRITICAL lines of this run's log.
    static std::vector<std::string> errorLines();

private:
    struct Step {
        std::string what;
        std::function<void()> action;
        std::function<bool()> done;
        std::function<std::string()> explain;
        std::chrono::milliseconds limit{0};
        bool isUser = false;
        // Runs inside a drag's loop (and only there once it started).
        bool insideDrag = false;
        std::function<QStringList()> xdotool;
    };
    void tick();
    void finish(bool completed);
    // The screen saved as "<journey>-<name>.png".
    QImage saveScreen(const std::string& name);

    CMainFrame& _frame;
    std::string _name;
    std::chrono::milliseconds _limit;
    std::vector<Step> _steps;
    size_t _next = 0;
    bool _started = false;
    bool _inTick = false;
    bool _finished = false;
    bool _completed = false;
    std::chrono::steady_clock::time_point _journeyStart;
    std::chrono::steady_clock::time_point _stepStart;
    bool _stepBegun = false;
    QTimer _timer;
    std::unique_ptr<QProcess> _process;
    // What the program received of the pointer: the last press, and the
    // last drag event (widget, screen point).
    class PointerRecorder;
    std::unique_ptr<PointerRecorder> _recorder;
};

} // namespace Testing
