// How the four previewing dialogs keep up with the hand, on a generated
// 24-megapixel picture and the preview area of the dialog's default size
// (offscreen Qt). For each dialog:
//  - opening: the time until the first "After" picture is painted (goal:
//    300 ms, the preview-size copy included);
//  - a slider drag through 40 positions at 20 a second: the longest time
//    from a position to the painting of its "After" picture (goal: 100 ms),
//    and the worst lateness of a 60 Hz precise timer on the user-interface
//    thread, less the thread's waits for a processor in that interval
//    (goal: one frame, 16.7 ms);
//  - after the last position's 50 ms step, the time until its full-size
//    result is ready, against the command's own apply on the full picture
//    timed in the same run (goal: at most 1.2 times).
// Prints its figures and PASS or FAIL for each goal; with BENCH_DEBUG set,
// also the positions whose picture was never painted. The opening and
// painting times mean most on a machine that is otherwise idle.
#include "BenchSupport.h"
#include "Images/CNBitmap.h"
#include "UI/Dialogs/CBaseImageCmdDlg.h"
#include "UI/Dialogs/CBrightnessDlg.h"
#include "UI/Dialogs/CSaturationDlg.h"
#include "UI/Dialogs/CSharpnessDlg.h"
#include "UI/Dialogs/CUnsharpMaskDlg.h"
#include "Images/ImageEditCmd.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QSlider>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <memory>
#include <vector>

namespace {

constexpr int WIDTH = 6000;
constexpr int HEIGHT = 4000;
constexpr int POSITIONS = 40;
constexpr int STEP_MS = 50;

// Notes when the preview area paints the picture of a given start count.
class PaintWatch : public QObject {
public:
    PaintWatch(CBaseImageCmdDlg& dialog, QElapsedTimer& clock) : _dialog(dialog), _clock(clock)
    {
        dialog.previewArea()->installEventFilter(this);
    }
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && _dialog.afterTabMessage().isEmpty()) {
            const uint32_t shown = _dialog.previewShown();
            if (shown >= paintedAt.size())
                paintedAt.resize(shown + 1, -1);
            if (paintedAt[shown] < 0)
                paintedAt[shown] = _clock.nsecsElapsed() / 1e6;
        }
        return false;
    }
    std::vector<double> paintedAt; // by start count; -1 when never painted

private:
    CBaseImageCmdDlg& _dialog;
    QElapsedTimer& _clock;
};

// What the calling thread has spent since it started, in ms: running, and
// runnable but waiting for a processor (the kernel's schedstat).
struct ThreadTimes {
    double ran = 0;
    double waited = 0;
    static ThreadTimes now()
    {
        ThreadTimes times;
        if (FILE* file = std::fopen("/proc/thread-self/schedstat", "r")) {
            unsigned long long ran = 0, waited = 0;
            if (std::fscanf(file, "%llu %llu", &ran, &waited) == 2)
                times = {ran / 1e6, waited / 1e6};
            std::fclose(file);
        }
        return times;
    }
};

// The worst lateness of a 60 Hz timer while it runs, less the time the
// user-interface thread was ready to run and waited for a processor (a
// loaded machine's delay, not the window's), and how the thread spent that
// worst interval: running (its own work), waiting for a processor, or
// asleep (a lock or the kernel).
class FrameWatch {
public:
    FrameWatch()
    {
        _timer.setTimerType(Qt::PreciseTimer);
        _timer.setInterval(16);
        QObject::connect(&_timer, &QTimer::timeout, [this] {
            const double now = _clock.nsecsElapsed() / 1e6;
            const ThreadTimes times = ThreadTimes::now();
            // A wait for a processor is the machine's load, not the
            // window's: the lateness leaves it out.
            const double waited = times.waited - _lastTimes.waited;
            if (_last >= 0)
                worstInAll = std::max(worstInAll, now - _last - 1000.0 / 60.0);
            if (_last >= 0 && now - _last - waited - 1000.0 / 60.0 > worstLateness) {
                worstLateness = now - _last - waited - 1000.0 / 60.0;
                worstRan = times.ran - _lastTimes.ran;
                worstWaited = times.waited - _lastTimes.waited;
                worstSlept = now - _last - worstRan - worstWaited;
                timespec clock{};
                clock_gettime(CLOCK_MONOTONIC, &clock);
                worstEnd = double(clock.tv_sec) + clock.tv_nsec / 1e9;
                worstStart = worstEnd - (now - _last) / 1e3;
            }
            _last = now;
            _lastTimes = times;
        });
        _clock.start();
        _timer.start();
    }
    // The worst lateness less the thread's waits for a processor in its
    // interval, and the worst in all.
    double worstLateness = 0;
    double worstInAll = 0;
    double worstRan = 0;
    double worstWaited = 0;
    double worstSlept = 0;
    // The worst interval on CLOCK_MONOTONIC, in seconds (for `perf record
    // -k CLOCK_MONOTONIC`).
    double worstStart = 0;
    double worstEnd = 0;

private:
    QTimer _timer;
    QElapsedTimer _clock;
    double _last = -1;
    ThreadTimes _lastTimes;
};

// Waits for events (never spinning: the workers need every core) until the
// condition holds or the limit passes.
void pumpUntil(const std::function<bool()>& done, int limitMs = 60000)
{
    QElapsedTimer clock;
    clock.start();
    QTimer tick;
    tick.start(5); // wakes the wait to look at the condition again
    while (!done() && clock.elapsed() < limitMs)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

void pumpFor(int ms)
{
    if (ms <= 0)
        return;
    QEventLoop loop;
    QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

const char* verdict(bool ok)
{
    return Bench::verdict(Bench::check(ok));
}

struct Subject {
    const char* name;
    std::function<CBaseImageCmdDlg*()> make;
    const char* slider;
    int firstPosition;
};

bool runOne(const Subject& subject, const SharedBitmap& photo)
{
    std::unique_ptr<CBaseImageCmdDlg> dialog(subject.make());
    dialog->setOriginalBitmap(photo);
    QElapsedTimer clock;
    clock.start();
    PaintWatch paints(*dialog, clock);
    dialog->show();
    pumpUntil([&] { return paints.paintedAt.size() > 1 && paints.paintedAt[1] >= 0; });
    const double opening = paints.paintedAt.size() > 1 ? paints.paintedAt[1] : -1;
    pumpUntil([&] { return !dialog->isPreviewRunning(); });

    auto* slider = dialog->findChild<QSlider*>(QLatin1String(subject.slider));
    std::vector<std::pair<uint32_t, double>> changes; // start count, time
    double stepEnd = 0; // the last position's 50 ms step waited out
    double worstFrame = 0, worstFrameInAll = 0;
    double worstRan = 0, worstWaited = 0, worstSlept = 0;
    {
        FrameWatch frames;
        for (int i = 0; i < POSITIONS; ++i) {
            const double due = clock.nsecsElapsed() / 1e6 + STEP_MS;
            slider->setValue(subject.firstPosition + i);
            const double changed = clock.nsecsElapsed() / 1e6;
            changes.emplace_back(dialog->previewsStarted(), changed);
            pumpFor(int(due - clock.nsecsElapsed() / 1e6));
            stepEnd = clock.nsecsElapsed() / 1e6;
        }
        pumpUntil([&] { return !dialog->isPreviewRunning(); });
        worstFrame = frames.worstLateness;
        worstFrameInAll = frames.worstInAll;
        worstRan = frames.worstRan;
        worstWaited = frames.worstWaited;
        worstSlept = frames.worstSlept;
        if (std::getenv("BENCH_DEBUG"))
            std::printf("  worst interval: monotonic %.6f to %.6f s\n", frames.worstStart, frames.worstEnd);
    }
    // From the end of the last position's step: the hand rests from then on.
    const double fullReady = clock.nsecsElapsed() / 1e6 - stepEnd;
    pumpFor(50);

    double worstPaint = 0;
    int unpainted = 0;
    for (const auto& [started, at] : changes) {
        if (started >= paints.paintedAt.size() || paints.paintedAt[started] < 0) {
            ++unpainted;
            if (std::getenv("BENCH_DEBUG"))
                std::printf("  unpainted: start %u at %.1f ms\n", started, at);
            continue;
        }
        worstPaint = std::max(worstPaint, paints.paintedAt[started] - at);
    }

    // The command at the last position, applied alone on the full picture.
    const auto command = dialog->getEditCmd().clone();
    const double apply = Bench::bestOf(2, [&] {
                             std::unique_ptr<CNBitmap> result;
                             command->apply(*photo, result, nullptr);
                         }) * 1000;

    const bool openOk = opening >= 0 && opening <= 300;
    const bool paintOk = unpainted == 0 && worstPaint <= 100;
    const bool frameOk = worstFrame <= 1000.0 / 60.0;
    const bool fullOk = fullReady <= 1.2 * apply;
    std::printf("%s\n", subject.name);
    std::printf("  first After picture         %7.1f ms  (goal 300)     %s\n", opening, verdict(openOk));
    std::printf("  position to its picture     %7.1f ms  (goal 100)     %s%s\n", worstPaint, verdict(paintOk),
                unpainted ? "  (positions never painted)" : "");
    std::printf("  worst 60 Hz timer lateness  %7.1f ms  (goal 16.7)    %s\n", worstFrame, verdict(frameOk));
    std::printf("    less waits for a processor; its interval: the window's thread ran %.1f ms, waited for a processor "
                "%.1f ms, slept %.1f ms; the worst lateness in all %.1f ms\n",
                worstRan, worstWaited, worstSlept, worstFrameInAll);
    std::printf("  full size after last move   %7.1f ms  (apply %.1f ms, goal %.1f)  %s\n", fullReady, apply,
                1.2 * apply, verdict(fullOk));
    return openOk && paintOk && frameOk && fullOk;
}

} // namespace

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    auto photo = std::make_shared<CNBitmap>();
    Bench::makePhotoLike(*photo, WIDTH, HEIGHT);
    const SharedBitmap shared = photo;
    const Subject subjects[] = {
        {"Brightness and Contrast", [] { return new CBrightnessDlg; }, "brightnessSlider", 0},
        {"Color Saturation", [] { return new CSaturationDlg; }, "saturationSlider", 0},
        {"Sharpness", [] { return new CSharpnessDlg; }, "sharpnessSlider", 0},
        {"Unsharp Mask", [] { return new CUnsharpMaskDlg; }, "amountSlider", 100},
    };
    bool allOk = true;
    for (const Subject& subject : subjects)
        allOk = runOne(subject, shared) && allOk;
    return Bench::finish(allOk ? 0 : 1);
}
