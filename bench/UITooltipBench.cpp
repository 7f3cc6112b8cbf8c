// Speed of the tooltip window with the tools of a large thumbnails panel,
// on the offscreen platform: one COXToolTipCtrl with 100,000 tools in a
// grid, as the panel makes it.
//
//  - moving every tool's rectangle, as a scroll does: under 20 ms;
//  - the first mouse move after that, which rebuilds the index of
//    rectangles: under 30 ms;
//  - every later mouse move: under 0.1 ms.
// Each figure is the best of several runs.
//
//   UITooltipBench
#include "BenchSupport.h"
#include "UI/Utils/COXToolTipCtrl.h"
#include "UI/Utils/MsgHooker.h"

#include <QApplication>
#include <QWidget>

#include <cstdio>
#include <cstdlib>

namespace {

using namespace Utils::UI;
using Bench::bestOf;

constexpr int RUNS = 15;
constexpr int TOOLS = 100000;
constexpr int COLUMNS = 10;
constexpr int CELL_WIDTH = 100;
constexpr int CELL_HEIGHT = 80;

void report(const char* what, double seconds, double limit)
{
    std::printf("%-58s %9.4f ms  (target < %.1f ms) %s\n", what, seconds * 1000, limit * 1000,
                Bench::verdict(Bench::below(seconds, limit)));
}

void moveTo(COXToolTipCtrl& tip, QWidget& panel, const QPoint& point)
{
    MsgHooker::MouseMessage move;
    move.type = QEvent::MouseMove;
    move.screenPos = panel.mapToGlobal(point);
    move.window = &panel;
    tip.onMouseMessage(move);
}

} // namespace

int main(int argc, char** argv)
{
    if (std::getenv("QT_QPA_PLATFORM") == nullptr)
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    QWidget panel;
    panel.resize(COLUMNS * CELL_WIDTH, 800);
    panel.show();
    auto* tip = new COXToolTipCtrl;
    tip->create(&panel);
    tip->initialDelay = 1000000; // no tip shows during the runs
    for (int i = 0; i < TOOLS; ++i) {
        const QRect cell((i % COLUMNS) * CELL_WIDTH, (i / COLUMNS) * CELL_HEIGHT, CELL_WIDTH,
                         CELL_HEIGHT);
        tip->addTool(&panel, COXToolTipCtrl::TEXT_CALLBACK, &cell, uint32_t(i + 1));
    }
    int scroll = 0;
    const auto scrollBy = [&](int dy) {
        scroll += dy;
        for (int i = 0; i < TOOLS; ++i)
            tip->getToolForUpdate(&panel, uint32_t(i + 1))->rect.translate(0, -dy);
    };
    const double moving = bestOf(RUNS, [&] { scrollBy(CELL_HEIGHT); });
    report("moving the rectangles of 100,000 tools (a scroll)", moving, 0.020);

    int step = 0;
    const double first = bestOf(
        RUNS, [&] { scrollBy(CELL_HEIGHT); },
        [&] { moveTo(*tip, panel, QPoint(150 + (step++ % 7) * 100, 300)); });
    report("first mouse move after a scroll (index rebuilt)", first, 0.030);

    const double later = bestOf(RUNS * 20, [&] {
        moveTo(*tip, panel, QPoint(50 + (step % 10) * 100, 100 + (step % 6) * 100));
        ++step;
    });
    report("a later mouse move", later, 0.0001);
    return Bench::finish();
}
