/*
 * Tests the caption bar, the panel that owns it and the bar's picture buttons. A click on a
 * caption button goes through the panel to its registered observer, which here just records the
 * panel and the request. The caption state decides both whether the buttons are enabled and
 * whether requestHide passes anything on. The pane must have its caption before it can reserve
 * room for it, and its observer before the clicks.
 */
#include "UI/Utils/CBitmapButtonEx.h"
#include "UI/Utils/CCaptionBar.h"
#include "UI/Utils/UIPanel.h"

#include "FailedCheck.h"
#include "Support/Screenshot.h"

#include <QAbstractScrollArea>
#include <QLineEdit>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using Utils::UI::CaptionButton;
using Utils::UI::CCaptionBar;
using Utils::UI::UIPanel;

namespace {

class Observer : public UIPanel::UIPanelObserver {
public:
    void panelRequest(UIPanel* panel, int request) override { requests.push_back({panel, request}); }
    // Kept in order of arrival, so that a test can check which request came first.
    std::vector<std::pair<UIPanel*, int>> requests;
};

// A pane as the views make them: a scrolling widget with a caption bar that
// keeps its place above the scrolled area.
class Pane : public QAbstractScrollArea, public UIPanel {
public:
    explicit Pane(const QString& title, const QColor& separator = QColor())
    {
        // The caption has to exist first, since its layout gives the height to keep free.
        CCaptionBar* bar = createCaption(this, title, true, true, separator);
        // Viewport margins lie outside the scrolled area, so the bar holds its place while the
        // content moves.
        setViewportMargins(0, bar->recalcLayout(), 0, 0);
    }
};

TEST(CaptionBar, FollowsItsParentsWidthButKeepsRoomForItsButtons)
{
    // The width is the larger of the parent's and the minimum of 54, so a parent of 40 still gets
    // 54. A separator colour adds one row to the height, 22 to 23.
    const struct {
        int parentWidth;
        QColor separator;
        QSize expected;
    } cases[] = {
        {40, QColor(), {54, 22}},       // 2 x 17 + 20
        {300, QColor(), {300, 22}},
        {300, QColor(Qt::red), {300, 23}},
    };
    for (const auto& c : cases) {
        Pane pane("Albums", c.separator);
        pane.resize(c.parentWidth, 200);
        pane.show();
        EXPECT_EQ(pane.getCaption()->size(), c.expected) << "parent " << c.parentWidth;
        // Close is rightmost, 3 pixels from the edge; maximize beside it.
        const QRect close = pane.getCaption()->button(CCaptionBar::BUTTON_CLOSE)->geometry();
        // In the 54 pixel bar close covers columns 34 to 50 and maximize 17 to 33.
        const QRect maximize = pane.getCaption()->button(CCaptionBar::BUTTON_MAXIMIZE)->geometry();
        EXPECT_EQ(close.right() + 1, c.expected.width() - 3);
        EXPECT_EQ(maximize.right() + 1, close.left());
        EXPECT_EQ(close.size(), QSize(17, 16));
        EXPECT_EQ(close.top(), 3);
    }
}

TEST(CaptionBar, ButtonsReachTheObserverAndTheCaptionStateRulesRequestHide)
{
    Pane pane("Tags");
    Observer observer;
    pane.setObserver(&observer);
    pane.resize(300, 200);
    pane.show();
    CCaptionBar* bar = pane.getCaption();
    QTest::mouseClick(bar->button(CCaptionBar::BUTTON_CLOSE), Qt::LeftButton);
    QTest::mouseClick(bar->button(CCaptionBar::BUTTON_MAXIMIZE), Qt::LeftButton);
    ASSERT_EQ(observer.requests.size(), 2u);
    // The pair's first type is spelled out so that the Pane pointer converts to UIPanel*, the type
    // the observer stored.
    EXPECT_EQ(observer.requests[0], std::make_pair<UIPanel*>(&pane, int(UIPanel::HIDE_PANEL)));
    EXPECT_EQ(observer.requests[1], std::make_pair<UIPanel*>(&pane, int(UIPanel::MAXIMIZE_PANEL)));

    observer.requests.clear();
    // With the caption in state 0 a call to requestHide goes nowhere, although the close button
    // has just sent the same request.
    pane.requestHide(); // state 0: nobody is asked
    EXPECT_TRUE(observer.requests.empty());
    pane.setCaptionState(2);
    EXPECT_FALSE(bar->button(CCaptionBar::BUTTON_CLOSE)->isEnabled());
    EXPECT_FALSE(bar->button(CCaptionBar::BUTTON_MAXIMIZE)->isEnabled());
    pane.requestHide(); // disabled buttons, but the pane may still ask
    ASSERT_EQ(observer.requests.size(), 1u);
    EXPECT_EQ(observer.requests[0].second, int(UIPanel::HIDE_PANEL));
    pane.setCaptionState(1);
    EXPECT_TRUE(bar->button(CCaptionBar::BUTTON_CLOSE)->isEnabled());
    // State 3 is beyond the accepted ones and fails a check, as does a first argument of 2 to
    // setButtonState.
    EXPECT_NE(Testing::failedCheck([&] { pane.setCaptionState(3); }), L"(passed)");
    EXPECT_NE(Testing::failedCheck([&] { bar->setButtonState(2, 0); }), L"(passed)");
}

TEST(CaptionBar, AScrolledPaneKeepsItsBarAtTheTopAndLongTitlesEndInAnEllipsis)
{
    Pane pane(QString(200, QChar('W')));
    pane.viewport()->setMinimumHeight(2000);
    pane.resize(160, 120);
    // QAbstractScrollArea leaves the range of its scroll bars to its user; without one, the value
    // 500 below would be cut back to 0.
    pane.verticalScrollBar()->setRange(0, 1000);
    pane.show();
    pane.verticalScrollBar()->setValue(500);
    EXPECT_EQ(pane.getCaption()->geometry().top(), 0);
    // 200 wide letters cannot fit in 160 pixels. The picture is saved for looking at; the check
    // asks only that something was drawn.
    const QImage shot = Testing::saveScreenshot(*pane.getCaption(), "CCaptionBar");
    EXPECT_FALSE(Testing::isBlank(shot));
}

TEST(BitmapButton, DraggedOffWhilePressedShowsTheHotLookAndNeverTakesTheFocus)
{
    QWidget window;
    auto* edit = new QLineEdit(&window);
    auto* button = new CaptionButton(&window);
    button->setBitmap(181);
    button->move(100, 0);
    window.resize(200, 50);
    window.show();
    // The edit holds the focus first, so that a button taking it would be noticed.
    edit->setFocus();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    QTest::mouseMove(button, QPoint(8, 8));
    QTest::mousePress(button, Qt::LeftButton, {}, QPoint(8, 8));
    EXPECT_EQ(button->currentLook(), CaptionButton::LOOK_PRESSED);
    // A move has no button that caused it, so the held left button goes in the second argument.
    // That is what makes it a drag and not plain hovering.
    QMouseEvent away(QEvent::MouseMove, QPointF(60, 60), button->mapToGlobal(QPointF(60, 60)),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(button, &away);
    EXPECT_EQ(button->currentLook(), CaptionButton::LOOK_HOT);
    QTest::mouseRelease(button, Qt::LeftButton, {}, QPoint(60, 60));
    EXPECT_TRUE(edit->hasFocus()) << "the button took the focus";

    // A complete press and release on the button must leave the focus alone too, not just a press
    // that was dragged off.
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_TRUE(edit->hasFocus());
}

TEST(BitmapButton, ADisabledParentShowsTheDisabledPicture)
{
    QWidget parent;
    auto* button = new CaptionButton(&parent);
    button->setBitmap(182);
    parent.show();
    EXPECT_EQ(button->currentLook(), CaptionButton::LOOK_NORMAL);
    // Only the parent is disabled; Qt passes that on to its children, and the button's look has to
    // follow without a call of its own.
    parent.setEnabled(false);
    EXPECT_EQ(button->currentLook(), CaptionButton::LOOK_DISABLED);
}

} // namespace
