/*
 * Checks how CSplitterWndEx shares its space between two sides, hides and shows a side, and passes
 * commands on. The first test calls the static size calculation alone with plain numbers; the
 * others build real widgets, mostly through Fixture. There setSpace adds the borders and the bar
 * to the wanted pane space, so expected sizes always add up to the number given. Sizes set by
 * setPaneSizes or by dragBar become the ones that later resizes work from, which is why the tests
 * set them first and then change the width.
 */
#include "UI/Utils/CSplitterWndEx.h"

#include "FailedCheck.h"
#include "Support/Screenshot.h"

#include <QApplication>
#include <QLineEdit>
#include <QMouseEvent>
#include <QTest>
#include <gtest/gtest.h>

using Utils::UI::CSplitterWndEx;

namespace {

TEST(SplitterRules, SizesForATotalFollowTheBehaviour)
{
    // The fixed side gets its ideal size and the other the rest: 800 - 250 = 550. When space is
    // short the fixed side gives way: of 200, side 0 wants 180 but gets 150. At a total of 60 the
    // minimum drops to 30, and at 1 it is 1 / 2 = 0, so side 0 takes the single pixel.
    const struct {
        CSplitterWndEx::ResizeBehavior behavior;
        int total, ideal0, ideal1;
        // Side 0 divided by side 1, not side 0's share of the total: 0.5 splits 900 into 300 and
        // 600. With 1.0 an odd total of 801 rounds side 0 down to 400 and side 1 gets the
        // remaining 401.
        double ratio;
        std::pair<int, int> expected;
    } cases[] = {
        {CSplitterWndEx::FIXED_1, 800, 0, 250, 1, {550, 250}},
        {CSplitterWndEx::FIXED_1, 1200, 0, 250, 1, {950, 250}},
        {CSplitterWndEx::FIXED_1, 300, 0, 250, 1, {50, 250}},
        {CSplitterWndEx::PROPORTIONAL, 801, 0, 0, 1.0, {400, 401}},
        {CSplitterWndEx::PROPORTIONAL, 900, 0, 0, 0.5, {300, 600}},
        {CSplitterWndEx::FIXED_0, 600, 180, 0, 1, {180, 420}},
        {CSplitterWndEx::FIXED_0, 200, 180, 0, 1, {150, 50}},  // the other side keeps 50
        {CSplitterWndEx::FIXED_0, 60, 180, 0, 1, {30, 30}},    // minimum is half the total
        {CSplitterWndEx::FIXED_0, 1, 180, 0, 1, {1, 0}},
        {CSplitterWndEx::FIXED_1, 0, 0, 250, 1, {0, 0}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CSplitterWndEx::sizesForTotal(c.behavior, c.total, c.ideal0, c.ideal1, c.ratio),
                  c.expected)
            << "behaviour " << c.behavior << ", total " << c.total;
}

// A splitter of a given pane space with two line edits as its views.
struct Fixture {
    explicit Fixture(CSplitterWndEx::ResizeBehavior behavior)
        : splitter(nullptr, true), left(new QLineEdit), right(new QLineEdit)
    {
        splitter.m_resizeBehavior = behavior;
        splitter.createPaneView(0, left);
        splitter.createPaneView(1, right);
    }
    // Sets the width that gives `space` pixels to the two sides.
    void setSpace(int space) { splitter.resize(space + 2 * CSplitterWndEx::BORDER + CSplitterWndEx::BAR_WIDTH, 300); }
    QList<int> sizes() const { return splitter.sizes(); }
    CSplitterWndEx splitter;
    QLineEdit* left;
    QLineEdit* right;
};

// Drags the bar so that side 0 becomes `size0` wide, as the mouse would.
void dragBar(CSplitterWndEx& splitter, int size0)
{
    // Qt numbers handles by the widget to their right and keeps handle 0 hidden, so the bar
    // between the two sides is handle 1.
    QSplitterHandle* bar = splitter.handle(1);
    // Where the mouse takes hold inside the bar. The same offset goes into the target below, so
    // that the bar's edge and not the pointer ends at the wanted size.
    const QPoint grip(2, 10);
    // sendEvent delivers at once, so the splitter has handled the whole drag when dragBar returns.
    // A move has no button that caused it, hence NoButton there, while `buttons` carries what is
    // held down.
    auto send = [&](QEvent::Type type, QPoint local, Qt::MouseButtons buttons) {
        QMouseEvent event(type, QPointF(local), QPointF(bar->mapToGlobal(local)),
                          type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons,
                          Qt::NoModifier);
        QApplication::sendEvent(bar, &event);
    };
    send(QEvent::MouseButtonPress, grip, Qt::LeftButton);
    // Side 0 starts after the border, so for 300 the pointer goes to BORDER + 302 in the
    // splitter's coordinates. The events go to the bar, which expects its own coordinates.
    const QPoint target = bar->mapFromParent(QPoint(CSplitterWndEx::BORDER + size0 + grip.x(), 10));
    send(QEvent::MouseMove, target, Qt::LeftButton);
    // `buttons` is the state after the event, so nothing is held any more on release.
    send(QEvent::MouseButtonRelease, target, Qt::NoButton);
}

TEST(Splitter, AFixedSecondSideKeepsItsSizeAsTheWindowGrows)
{
    Fixture f(CSplitterWndEx::FIXED_1);
    f.splitter.show();
    f.setSpace(800);
    f.splitter.setPaneSizes(550, 250);
    EXPECT_EQ(f.sizes(), (QList<int>{550, 250}));
    f.setSpace(1200);
    EXPECT_EQ(f.sizes(), (QList<int>{950, 250}));
    // 300 - 250 leaves side 0 exactly 50, the least the other side keeps in the table above, so
    // the fixed side need not shrink yet.
    f.setSpace(300);
    EXPECT_EQ(f.sizes(), (QList<int>{50, 250}));
}

TEST(Splitter, ADraggedBarSetsWhatLaterResizesKeep)
{
    Fixture proportional(CSplitterWndEx::PROPORTIONAL);
    proportional.splitter.show();
    proportional.splitter.activateWindow();
    // hasFocus is true only in an active window, so the focus checks have to wait for activation.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&proportional.splitter));
    proportional.setSpace(900);
    proportional.left->setFocus();
    ASSERT_TRUE(proportional.left->hasFocus());
    dragBar(proportional.splitter, 300);
    ASSERT_EQ(proportional.sizes()[0], 300);
    // 300 against the remaining 600 gives 0.5, and the same ratio makes 400 and 800 out of 1200
    // below.
    EXPECT_DOUBLE_EQ(proportional.splitter.getProportion(), 0.5);
    proportional.setSpace(1200);
    EXPECT_EQ(proportional.sizes(), (QList<int>{400, 800}));
    EXPECT_TRUE(proportional.left->hasFocus()) << "the drag moved the focus";

    Fixture fixed(CSplitterWndEx::FIXED_1);
    fixed.splitter.show();
    fixed.setSpace(800);
    fixed.splitter.setPaneSizes(550, 250);
    // Side 0 at 400 of 800 leaves 400 for side 1. That replaces the 250 set before as the size to
    // keep, so a space of 1000 gives 600 and 400.
    dragBar(fixed.splitter, 400);
    fixed.setSpace(1000);
    EXPECT_EQ(fixed.sizes(), (QList<int>{600, 400})) << "the dragged side lost its size";
}

TEST(Splitter, TogglePaneAndShowOnlyPaneFollowTheirTable)
{
    struct Step {
        const char* action;
        int side;
        // The side hidden once the step is done, or -1 when both show.
        int hiddenAfter;
    };
    // The steps run on one splitter, each from the state the last one left. Toggling side 0 while
    // side 1 is hidden changes nothing, since it would leave no side visible. Showing only side 1
    // while it is hidden swaps the hidden side from 1 to 0 in one step.
    const Step steps[] = {
        {"toggle", 1, 1}, {"toggle", 0, 1}, {"toggle", 1, -1}, {"only", 0, 1}, {"only", 0, 1},
        {"only", 1, 0},   {"toggle", 0, -1},
    };
    Fixture f(CSplitterWndEx::FIXED_0);
    f.splitter.show();
    f.setSpace(600);
    f.splitter.setPaneSizes(180, 420);
    for (const auto& step : steps) {
        if (std::string(step.action) == "toggle")
            EXPECT_EQ(f.splitter.togglePane(step.side), step.hiddenAfter);
        else
            f.splitter.showOnlyPane(step.side);
        EXPECT_EQ(f.splitter.getHiddenSide(), step.hiddenAfter) << step.action << " " << step.side;
    }
    EXPECT_EQ(f.sizes(), (QList<int>{180, 420})) << "showing a side again lost the sizes";
    f.splitter.togglePane(0);
    EXPECT_FALSE(f.left->isVisible());
    // failedCheck gives "(passed)" when no check fails, so this expects setPaneSizes to refuse
    // while a side is hidden.
    EXPECT_NE(Testing::failedCheck([&] { f.splitter.setPaneSizes(10, 10); }), L"(passed)");
    int s0 = 0, s1 = 0;
    f.splitter.getIdealSizes(s0, s1);
    EXPECT_EQ(std::make_pair(s0, s1), std::make_pair(420, 180)) << "hidden side 0 swaps them";
}

TEST(Splitter, TheLastViewAddedToASideIsShown)
{
    Fixture f(CSplitterWndEx::FIXED_0);
    auto* third = new QLineEdit;
    EXPECT_EQ(f.splitter.createPaneView(1, third), 1);
    // A child counts as visible only once its window is shown, so this must come before the
    // isVisible checks.
    f.splitter.show();
    EXPECT_EQ(f.splitter.getSideWidget(1), third);
    EXPECT_TRUE(third->isVisible());
    EXPECT_FALSE(f.right->isVisible());
}

// A view that handles one command.
class CommandView : public QLineEdit, public Utils::UI::CommandTarget {
public:
    explicit CommandView(std::vector<std::string>& log, std::string name) : _log(log), _name(std::move(name)) {}
    bool onCommand(uint32_t) override
    {
        _log.push_back(_name);
        // True ends the offer, so a command leaves one name in the log and shows which side was
        // asked first.
        return true;
    }
    bool onUpdateCommand(uint32_t, Utils::UI::CommandState&) override { return true; }

private:
    // A reference, so the log must outlive the view; the test declares it before the splitter that
    // holds the views.
    std::vector<std::string>& _log;
    std::string _name;
};

TEST(Splitter, ACommandIsOfferedToTheFocusedSideFirst)
{
    std::vector<std::string> log;
    CSplitterWndEx splitter(nullptr, false);
    auto* top = new CommandView(log, "top");
    auto* bottom = new CommandView(log, "bottom");
    splitter.createPaneView(0, top);
    splitter.createPaneView(1, bottom);
    splitter.resize(300, 300);
    splitter.show();
    splitter.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&splitter));
    // Focus starts on the second side, so that a splitter which simply asks side 0 first would
    // fail.
    bottom->setFocus();
    EXPECT_TRUE(splitter.onCommand(1));
    top->setFocus();
    EXPECT_TRUE(splitter.onCommand(1));
    EXPECT_EQ(log, (std::vector<std::string>{"bottom", "top"}));
}

TEST(Splitter, NestedSplittersWithGuideLinesAreDrawn)
{
    CSplitterWndEx root(nullptr, true);
    root.m_resizeBehavior = CSplitterWndEx::FIXED_0;
    auto* nested = root.createNested(1, false);
    root.createPaneView(0, new QLineEdit("tree"));
    nested->createPaneView(0, new QLineEdit("page"));
    nested->createPaneView(1, new QLineEdit("shoebox"));
    root.resize(400, 300);
    // 100 + 294 leaves 6 of the 400 pixels for the borders and the bar.
    root.setPaneSizes(100, 294);
    root.setSplitterLines({{0, 10, 400, 10}});
    root.show();
    const QImage shot = Testing::saveScreenshot(root, "CSplitterWndEx");
    EXPECT_FALSE(Testing::isBlank(shot));
    EXPECT_EQ(root.getNested(1), nested);
}

} // namespace
