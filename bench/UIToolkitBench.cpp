// Speed of the toolkit's command chrome, on the offscreen platform.
//
//  - showing a menu of 40 items whose commands have small-set pictures
//    (building it, laying it out and painting it once with QWidget::grab):
//    the first time, with the pictures rendered from their SVGs, under
//    30 ms; later times at most 1.35 times as long as R, a plain QMenu of
//    plain QActions with the same texts and no pictures, shown the same way
//    in turn with ours (the best of 40 each: about 5 ms on a quiet machine,
//    the time alone turns on the machine's load);
//  - painting a custom-drawn toolbar of 30 buttons, under 2 ms.
// Each figure is the best of several runs.
//
//   UIToolkitBench
#include "BenchSupport.h"
#include "Images/ImageResources.h"
#include "UI/Utils/CToolBarEx.h"
#include "UI/Utils/CommandAction.h"
#include "UI/Utils/IconsManager.h"
#include "UI/Utils/XPThemes.h"

#include <QApplication>
#include <QAction>
#include <QMenu>
#include <QPixmap>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

namespace {

using namespace Utils::UI;
using Bench::bestOf;

constexpr int RUNS = 15;
constexpr uint32_t FIRST_COMMAND = 40000;

void report(const char* what, double seconds, double limit)
{
    std::printf("%-58s %9.3f ms  (target < %.1f ms) %s\n", what, seconds * 1000, limit * 1000,
                Bench::verdict(Bench::below(seconds, limit)));
}

// The program's own pictures (the SVGs among them), repeated to fill `count`
// commands; each command is registered in the small set.
std::vector<uint32_t> registerCommands(int count)
{
    size_t rowCount = 0;
    const ImageResources::Row* rows = ImageResources::rows(rowCount);
    std::vector<uint32_t> pictures;
    for (size_t i = 0; i < rowCount; ++i)
        if (!rows[i].draw)
            pictures.push_back(rows[i].id);
    std::vector<uint32_t> commands;
    for (int i = 0; i < count; ++i) {
        const uint32_t command = FIRST_COMMAND + i;
        theIconsManager.registerCommandBitmaps(command, int(pictures[i % pictures.size()]), true);
        commands.push_back(command);
    }
    return commands;
}

// Answers whether the menu painted anything.
bool showMenu(const std::vector<uint32_t>& commands)
{
    QMenu menu;
    for (uint32_t command : commands) {
        auto* action = new CommandAction(command, QStringLiteral("Command &%1\tCtrl+%2").arg(command).arg(command % 10),
                                         &menu);
        action->setIconFromRegistry(true);
        action->setEnabled(command % 3 != 0);
        menu.addAction(action);
    }
    menu.adjustSize();
    return !menu.grab().isNull();
}

// R: the same menu made of plain QActions, without pictures.
bool showPlainMenu(const std::vector<uint32_t>& commands)
{
    QMenu menu;
    for (size_t i = 0; i < commands.size(); ++i) {
        auto* action = new QAction(QStringLiteral("Command &%1\tCtrl+%2").arg(commands[i]).arg(commands[i] % 10),
                                   &menu);
        action->setEnabled(commands[i] % 3 != 0);
        menu.addAction(action);
    }
    menu.adjustSize();
    return !menu.grab().isNull();
}

// The most the later times may take, as a ratio to R: about a quarter above
// what they measure, so that a menu half again as slow misses.
constexpr double LATER_TARGET = 1.35;
constexpr int LATER_RUNS = 40;

void benchMenu()
{
    std::vector<uint32_t> commands;
    // Each run's menu painted: one figure for every run of both timings.
    bool painted = true;
    const double first = bestOf(
        RUNS,
        [] {
            theIconsManager.clear();
            ImageResources::clearCache();
        },
        [&] {
            commands = registerCommands(40);
            painted = showMenu(commands) && painted;
        });
    report("menu of 40 items with pictures, first time", first, 0.030);
    // Ours and R in turn, so that both meet the same load.
    double later = 1e100, reference = 1e100;
    for (int run = 0; run < LATER_RUNS; ++run) {
        later = std::min(later, bestOf(1, [&] { painted = showMenu(commands) && painted; }));
        reference = std::min(reference, bestOf(1, [&] { painted = showPlainMenu(commands); }));
    }
    std::printf("%-58s %9.3f ms  (R: plain QActions, no pictures)\n", "R", reference * 1000);
    std::printf("%-58s %9.3f ms  (%.3f x R; target <= %.2f x) %s\n", "menu of 40 items with pictures, later times",
                later * 1000, later / reference, LATER_TARGET,
                Bench::verdict(Bench::atMost(later / reference, LATER_TARGET)));
    std::printf("%-58s %9s     (every run)         %s\n", "menu of 40 items painted", painted ? "yes" : "NO",
                Bench::verdict(Bench::check(painted)));
}

void benchToolBar()
{
    theIconsManager.clear();
    std::vector<uint32_t> commands = registerCommands(30);
    for (size_t i = 5; i < commands.size(); i += 6)
        commands.insert(commands.begin() + long(i), 0u);
    CToolBarEx bar(true);
    bar.setImageSize(16, 16);
    bar.setButtons(commands);
    bar.setButtonText(commands.front(), QStringLiteral("Import"));
    bar.resize(bar.sizeHint());
    bar.show();
    QPixmap target(bar.size());
    bar.render(&target); // the pictures are rendered once
    const double paint = bestOf(RUNS, [&] { bar.render(&target); });
    report("toolbar of 30 buttons, custom-drawn paint", paint, 0.002);
}

} // namespace

int main(int argc, char** argv)
{
    if (std::getenv("QT_QPA_PLATFORM") == nullptr)
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    initXPThemes();
    benchMenu();
    benchToolBar();
    return Bench::finish();
}
