// Speed of the drawable-items panel with 100,000 items, on the offscreen
// platform with the raster backing store and a 1920 x 1080 viewport. The
// items are Medium cells (173 x 150): a filled rectangle and a one-line
// caption. The same is measured with 1,000 items as a reference.
//
//  - relayout of 100,000 items under 15 ms; a resize (layout and paint)
//    under 20 ms;
//  - painting one full viewport under 2 ms, and with 100,000 items at most
//    1.2 times the time with 1,000;
//  - scrolling by one page (scroll and repaint) under 3 ms; a hit test
//    under 5 us; an arrow key under 1 ms;
//  - Select All and one rubber-band step across the content, with their
//    repaints, under 10 ms each;
//  - adding 100,000 items in one batch under 100 ms; removeAllItems under
//    50 ms; the panel's own memory under 150 bytes per item beyond the item;
//  - starting the slideshow of a thumbnails page of 100,000 items (nine
//    images to one note, the focus in the middle): the walk that builds the
//    slide list and hands it to the slideshow, at most 100 ms.
// Each time is the best of several runs. The external editors' menu is
// measured last (ViewsBench/ExternalEditorsMenu.cpp).
//
//   ViewsBench
#include "BenchSupport.h"
#include "Images/ImageEditCmd.h"
#include "Options/ThumbOptions.h"
#include "UI/Views/ContentDrawers.h"
#include "UI/Views/DrawableItem.h"
#include "UI/Views/DrawableItemsPanel.h"
#include "UI/Views/ImageDrawer.h"
#include "UI/Views/ThumbsPanel.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QTest>

#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <random>
#include <vector>

// ViewsBench/ExternalEditorsMenu.cpp
void benchExternalEditorsMenu(const std::function<void(const char*, double, double)>& report);

namespace {

using Bench::bestOf;

constexpr int RUNS = 7;
constexpr int CELL_WIDTH = 173;
constexpr int CELL_HEIGHT = 150;
constexpr int VIEW_WIDTH = 1920;
constexpr int VIEW_HEIGHT = 1080;
int failures = 0;

void report(const char* what, double value, double limit, const char* unit = "ms",
            double scale = 1000)
{
    const bool ok = value < limit;
    if (!ok)
        ++failures;
    std::printf("%-60s %10.3f %s  (target < %.3f %s) %s\n", what, value * scale, unit,
                limit * scale, unit, ok ? "ok" : "SLOW");
}

// A Medium cell: a filled rectangle and a one-line caption.
class CellItem : public DrawableItem {
public:
    explicit CellItem(int number) : caption(this, 1)
    {
        setSize(CELL_WIDTH, CELL_HEIGHT);
        caption.text = L"IMG_" + std::to_wstring(number) + L".JPG";
        caption.editable = false;
        caption.setRect(QRect(4, CELL_HEIGHT - 20, CELL_WIDTH - 8, 16), 0, 0);
    }
    void draw(QPainter& g, const QPoint& origin, const QRect& clip) override
    {
        (void)clip;
        const PanelColors colors = getContainer()->getPanelColors();
        g.fillRect(QRect(origin + QPoint(6, 6), QSize(CELL_WIDTH - 12, CELL_HEIGHT - 34)),
                   getSelected() ? colors.selection : QColor(120, 140, 160));
        caption.draw(g, origin, getSelected(), getFocused(), false, getDropHighlighted());
    }
    TextBox* getNextTextBox(TextBox* after, bool forward, bool editableOnly) override
    {
        (void)forward;
        if (after != nullptr || (editableOnly && !caption.editable))
            return nullptr;
        return &caption;
    }

private:
    TextBox caption;
};

class Panel : public DrawableItemsPanel {
public:
    using DrawableItemsPanel::DrawableItemsPanel;
    using DrawableItemsPanel::updateRubberBand;
    using DrawableItemsPanel::endRubberBand;
    using DrawableItemsPanel::onButtonDown;
};

std::vector<DrawableItem*> makeItems(int count)
{
    std::vector<DrawableItem*> made;
    made.reserve(size_t(count));
    for (int i = 0; i < count; ++i)
        made.push_back(new CellItem(i));
    return made;
}

void fill(Panel& panel, const std::vector<DrawableItem*>& made)
{
    panel.beginUpdate();
    for (DrawableItem* item : made)
        panel.addItem(item);
    panel.endUpdate(false);
}

void showPanel(Panel& panel)
{
    const int bar = panel.style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, &panel);
    panel.resize(VIEW_WIDTH + bar, VIEW_HEIGHT);
    panel.show();
    if (!QTest::qWaitForWindowExposed(&panel))
        std::printf("the panel was not shown\n");
    QApplication::processEvents();
}

double paintTime(Panel& panel)
{
    return bestOf(RUNS * 3, [&] { panel.viewport()->repaint(); });
}

struct Figures {
    double paint = 0;
};

Figures benchPanel(int count, bool full)
{
    Figures figures;
    Panel panel;
    std::vector<DrawableItem*> made = makeItems(count);
    size_t before = mallinfo2().uordblks;
    const double add = bestOf(1, [&] { fill(panel, made); });
    const size_t panelBytes = mallinfo2().uordblks - before;
    showPanel(panel);
    figures.paint = paintTime(panel);
    if (!full)
        return figures;

    report("adding 100,000 items in one batch", add, 0.100);
    report("the panel's own memory per item", double(panelBytes) / count, 150, "bytes", 1);
    report("relayout of 100,000 items", bestOf(RUNS, [&] { panel.relayout(false); }), 0.015);
    const int bar = panel.style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, &panel);
    int widthStep = 0;
    report("a resize (layout and paint)", bestOf(RUNS, [&] {
               panel.resize(VIEW_WIDTH + bar - 40 * (++widthStep % 2), VIEW_HEIGHT);
               panel.viewport()->repaint();
           }),
           0.020);
    panel.resize(VIEW_WIDTH + bar, VIEW_HEIGHT);
    QApplication::processEvents();

    QScrollBar* vertical = panel.verticalScrollBar();
    vertical->setValue(vertical->maximum() / 2);
    QApplication::processEvents();
    report("scrolling by one page (scroll and repaint)", bestOf(RUNS, [&] {
               vertical->setValue(vertical->value() + vertical->pageStep());
               QApplication::processEvents();
           }),
           0.003);

    std::mt19937 random(7);
    const QSize total = panel.getTotalSize();
    std::vector<QPoint> points;
    for (int i = 0; i < 100000; ++i)
        points.emplace_back(int(random() % uint32_t(total.width())),
                            int(random() % uint32_t(total.height())));
    int hits = 0;
    const double hitTests = bestOf(3, [&] {
        for (const QPoint& p : points)
            hits += panel.hitTestItem(p.x(), p.y()) != nullptr ? 1 : 0;
    });
    report("a hit test", hitTests / double(points.size()), 5e-6, "us", 1e6);

    panel.setFocus();
    panel.setFocusedItem(count / 2);
    QApplication::processEvents();
    int keyNumber = 0;
    report("an arrow key", bestOf(RUNS, [&] {
               QTest::keyClick(&panel, (++keyNumber % 2) ? Qt::Key_Down : Qt::Key_Up);
               QApplication::processEvents();
           }),
           0.001);

    report("Select All with its repaint", bestOf(RUNS, [&] {
               panel.onCommand(DrawableItemsPanel::ID_EDIT_SELECT_ALL);
               QApplication::processEvents();
           }),
           0.010);

    // A band from the content's top left to the bottom of the view at the
    // content's end: each step weighs every item of the list.
    vertical->setValue(0);
    QApplication::processEvents();
    panel.onCommand(DrawableItemsPanel::ID_EDIT_SELECT_ALL);
    panel.endRubberBand();
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(2, 2),
                      QPointF(panel.viewport()->mapToGlobal(QPoint(2, 2))), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(panel.viewport(), &press);
    vertical->setValue(vertical->maximum());
    QApplication::processEvents();
    int step = 0;
    report("one rubber-band step across the content, with repaints", bestOf(RUNS, [&] {
               const int corner = (++step % 2) ? VIEW_HEIGHT - 10 : VIEW_HEIGHT / 2;
               panel.updateRubberBand(VIEW_WIDTH - 10, corner);
               QApplication::processEvents();
           }),
           0.010);
    panel.endRubberBand();

    report("removeAllItems", bestOf(1, [&] { panel.removeAllItems(true); }), 0.050);
    if (hits == 0)
        std::printf("no hit test hit an item\n");
    return figures;
}

// A page of thumbnails without a catalogue behind it.
class SlideshowPage : public ThumbsPanel {
public:
    SlideshowPage() : ThumbsPanel(nullptr, nullptr) {}
    int32_t getShownSection(Data::SectionCategory*) const override { return 1; }
    void removeSelectedItems() override {}
};

// Takes the slide list as the slideshow would.
class SlideListTaker : public ThumbsCommandsHost {
public:
    bool askNewFileName(QWidget*, const tstring&, tstring&) override { return false; }
    bool askBatchRename(QWidget*, const std::vector<int32_t>&) override { return false; }
    bool askDateTimeFix(QWidget*, int, std::function<void(int64_t&)>&) override { return false; }
    std::unique_ptr<Images::ImageEditCmd> askBatchCommand(QWidget*, uint32_t, int) override { return nullptr; }
    bool startSlideshow(ThumbsPanel*, std::vector<Slide> slides, int startingSlide) override
    {
        taken = std::move(slides);
        start = startingSlide;
        return true;
    }
    std::vector<Slide> taken;
    int start = -1;
};

void benchSlideshowStart(int count)
{
    // Captions from the records alone: no catalogue behind this page.
    Options::theThumbOptions.showFileSize = false;
    Options::theThumbOptions.showDimensions = false;
    Options::theThumbOptions.showDateModified = false;
    SlideshowPage page;
    SlideListTaker taker;
    ThumbsPanel::setCommandsHost(&taker);
    page.beginUpdate();
    for (int i = 0; i < count; ++i) {
        if (i % 10 == 9) {
            auto* note = new NoteDrawer();
            note->setNote(Data::InlineNote(i + 1, L"A note between the photos, number " + std::to_wstring(i)));
            page.addItem(note);
            continue;
        }
        Data::Image image;
        image.imageID = i + 1;
        image.lastFilename = L"IMG_" + std::to_wstring(i) + L".JPG";
        auto* drawer = new ImageDrawer();
        drawer->setImage(image);
        page.addItem(drawer);
    }
    page.endUpdate(false);
    page.setFocusedItem(count / 2);
    report("starting the slideshow of a page of 100,000 items",
           bestOf(RUNS, [&] { page.onCommand(ThumbsPanel::ID_SLIDESHOW); }), 0.100);
    if (taker.taken.size() != size_t(count) || taker.start != count / 2)
        std::printf("the slide list is wrong: %zu slides from %d\n", taker.taken.size(), taker.start);
    ThumbsPanel::setCommandsHost(nullptr);
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const Figures reference = benchPanel(1000, false);
    const Figures large = benchPanel(100000, true);
    report("painting one full viewport (100,000 items)", large.paint, 0.002);
    report("painting one full viewport (1,000 items)", reference.paint, 0.002);
    const double ratio = large.paint / reference.paint;
    std::printf("%-60s %10.3f     (target < 1.2) %s\n", "paint time, 100,000 items / 1,000 items", ratio,
                ratio < 1.2 ? "ok" : "SLOW");
    if (ratio >= 1.2)
        ++failures;
    benchSlideshowStart(100000);
    benchExternalEditorsMenu([](const char* what, double value, double limit) { report(what, value, limit); });
    return failures == 0 ? EXIT_SUCCESS : EXIT_FAILURE;
}
