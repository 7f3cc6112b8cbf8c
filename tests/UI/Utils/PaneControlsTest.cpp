/*
 * Drives the info bar, the link button, the group with a check box and the dialog helpers as real
 * Qt widgets. Clicks, keys and hover events go in at the widget, and results are read back from
 * geometry, enabled state, colour and a frame that records commands. The link's command reaches
 * that frame through the global MainWindow setting, so the test registers the frame before the
 * click and clears it at the end. Misuse is tested by running a call inside failedCheck and
 * expecting a result other than "(passed)".
 */
#include "UI/Utils/CGroupWithCheckBox.h"
#include "UI/Utils/CLinkButton.h"
#include "UI/Utils/CommandTarget.h"
#include "UI/Utils/DialogHelpers.h"
#include "UI/Utils/InfoBar.h"
#include "UI/Utils/MainWindow.h"

#include "FailedCheck.h"
#include "Support/Screenshot.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace Utils::UI;

namespace {

TEST(InfoBar, EntriesShareTheWidthAsTheirNeedsSay)
{
    // The gap is what the entries leave over, up to 20: 410 - (100 + 300) gives 10, while 400 -
    // (50 + 60) leaves 290 and still gives 20. A single entry has no neighbour, so its gap is 0.
    const struct {
        std::vector<int> needed;
        int available;
        std::vector<int> widths;
        int gap;
    } cases[] = {
        {{100, 300}, 410, {100, 300}, 10},
        {{50, 60}, 400, {50, 60}, 20},
        {{900}, 300, {300}, 0},        // one entry too wide gets all of it
        {{100, 100, 100}, 20, {}, 0},  // nothing left to share: nothing drawn
        {{}, 300, {}, 0},
    };
    for (const auto& c : cases) {
        const auto layout = InfoBar::layoutEntries(c.needed, c.available);
        EXPECT_EQ(layout.widths, c.widths) << "available " << c.available;
        EXPECT_EQ(layout.gap, c.gap) << "available " << c.available;
    }
}

// The main window: a target that records the commands it gets.
class Frame : public QWidget, public CommandTarget {
public:
    bool onCommand(uint32_t id) override
    {
        received.push_back(id);
        return true;
    }
    bool onUpdateCommand(uint32_t, CommandState&) override { return true; }
    std::vector<uint32_t> received;
};

TEST(InfoBar, TheLinkSendsItsCommandToTheMainWindowAndSitsAtTheRight)
{
    Frame frame;
    // The setting is global and the frame lives on this test's stack, so it has to be cleared
    // before the test returns.
    MainWindow::set(&frame);
    QWidget pane;
    pane.resize(500, 200);
    auto* bar = new InfoBar(&pane);
    EXPECT_EQ(bar->layout(0, 0), 26);
    bar->addLinkButton(32810, "Refine search", "Change the criteria");
    bar->setStrings({{L"Searched for:", L"harbour bridge"}, {L"Found:", L"12 images"}});
    pane.show();
    CLinkButton* link = bar->linkButton();
    // QRect::right() is the last column inside the rectangle, hence the + 1: the link ends at 492
    // in a pane 500 wide, 8 pixels from the edge.
    EXPECT_EQ(link->geometry().right() + 1, 500 - 8);
    QTest::mouseClick(link, Qt::LeftButton);
    EXPECT_EQ(frame.received, std::vector<uint32_t>{32810});
    // A bar takes one link button; a second one fails a check, as does an entry whose label and
    // value are both empty.
    EXPECT_NE(Testing::failedCheck([&] { bar->addLinkButton(1, "again"); }), L"(passed)");
    EXPECT_NE(Testing::failedCheck([&] { bar->setStrings({{L"", L""}}); }), L"(passed)");
    EXPECT_FALSE(Testing::isBlank(Testing::saveScreenshot(*bar, "InfoBar")));
    MainWindow::set(nullptr);
}

TEST(LinkButton, ShrinksToItsTextKeepingItsLeftEdgeAndCentre)
{
    QWidget dialog;
    auto* link = new CLinkButton("Go to the web site", &dialog);
    link->setGeometry(20, 40, 400, 60);
    link->sizeToText();
    EXPECT_EQ(link->x(), 20);
    EXPECT_LT(link->width(), 400);
    // The height may shrink too, so the middle is compared instead of the top. One pixel of slack
    // allows for integer rounding in center().
    EXPECT_NEAR(link->geometry().center().y(), QRect(20, 40, 400, 60).center().y(), 1);
}

TEST(LinkButton, TurnsRedUnderThePointerWithAHandCursor)
{
    QWidget dialog;
    auto* link = new CLinkButton("Support", &dialog);
    link->resize(link->sizeHint());
    dialog.show();
    // Read before the pointer arrives, so that the leave event can be shown to restore exactly
    // this colour.
    const QColor normal = link->currentTextColor();
    EXPECT_EQ(link->cursor().shape(), Qt::PointingHandCursor);
    // The enter and leave events are sent by hand, so the result does not depend on where the real
    // pointer is.
    QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(link->mapToGlobal(QPoint(2, 2))));
    QApplication::sendEvent(link, &enter);
    EXPECT_TRUE(link->isHovering());
    EXPECT_EQ(link->currentTextColor(), QColor(255, 0, 0));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(link, &leave);
    EXPECT_EQ(link->currentTextColor(), normal);
    EXPECT_FALSE(Testing::isBlank(Testing::saveScreenshot(*link, "CLinkButton")));
}

TEST(GroupWithCheckBox, TheCheckAndTheGroupsStateRuleItsControls)
{
    QWidget dialog;
    auto* group = new CGroupWithCheckBox("Date range", &dialog);
    auto* layout = new QVBoxLayout(group);
    auto* from = new QLineEdit(group);
    layout->addWidget(from);
    // A child of the dialog and not of the group: neither the check nor the group's own state may
    // touch it.
    auto* outside = new QLineEdit(&dialog);
    outside->move(0, 200);
    int clicks = 0;
    bool enabledWhenTold = false;
    // The lambda samples the edit at the moment of the signal, which proves that the controls are
    // switched before listeners are told.
    QObject::connect(group, &CGroupWithCheckBox::checkClicked, [&] {
        ++clicks;
        enabledWhenTold = from->isEnabled();
    });
    dialog.show();

    group->SetCheck(1);
    EXPECT_TRUE(from->isEnabled());
    EXPECT_EQ(clicks, 0) << "SetCheck reported a click";
    group->SetCheck(0);
    EXPECT_FALSE(from->isEnabled());
    // Check values other than 0 and 1 are not kept: 2 is stored as checked and reads back as 1.
    group->SetCheck(2);
    EXPECT_EQ(group->GetCheck(), 1);
    // Start unchecked, so that the Space below turns the check on and the listener should see an
    // enabled edit.
    group->SetCheck(0);

    // The user toggles the title's check box (Space on the focused group).
    QTest::keyPress(group, Qt::Key_Space);
    QTest::keyRelease(group, Qt::Key_Space);
    EXPECT_EQ(clicks, 1);
    EXPECT_TRUE(enabledWhenTold) << "the click was reported before the controls were enabled";

    group->setEnabled(false);
    EXPECT_FALSE(from->isEnabled());
    group->setEnabled(true);
    EXPECT_TRUE(from->isEnabled());
    // Enabling the group must apply the check again, not just enable its children: the edit may be
    // used only when the group is enabled and checked.
    group->SetCheck(0);
    group->setEnabled(false);
    group->setEnabled(true);
    EXPECT_FALSE(from->isEnabled()) << "enabling the group enabled an unchecked group's controls";
    EXPECT_TRUE(outside->isEnabled());
}

TEST(DialogHelpers, ControlRangesActOnExactlyFirstToLast)
{
    QWidget dialog;
    std::vector<QLineEdit*> edits;
    for (int i = 0; i < 5; ++i) {
        edits.push_back(new QLineEdit(&dialog));
        // Position and width both depend on i, so a control moved or resized by mistake shows up:
        // edit 1 is at y 40 and 101 wide, edit 4 at y 130 and 104 wide.
        edits.back()->setGeometry(10, 10 + 30 * i, 100 + i, 20);
    }
    dialog.show();
    // Both ends of the range are included: edits 1, 2 and 3 change, 0 and 4 do not.
    enableControlRange(&dialog, edits[1], edits[3], false);
    const bool expectedEnabled[] = {true, false, false, false, true};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(edits[size_t(i)]->isEnabled(), expectedEnabled[i]) << i;
    showControlRange(&dialog, edits[2], edits[2], false);
    EXPECT_FALSE(edits[2]->isVisible());
    EXPECT_TRUE(edits[3]->isVisible());

    // The first control lands on the target's corner and the rest move by the same amount. Edit 1
    // goes from y 40 to 130, so edit 2 goes from 70 to 160; sizes stay.
    moveControlRange(&dialog, edits[1], edits[2], edits[4]);
    EXPECT_EQ(edits[1]->geometry(), QRect(10, 130, 101, 20));
    EXPECT_EQ(edits[2]->geometry(), QRect(10, 160, 102, 20));
    EXPECT_EQ(edits[0]->pos(), QPoint(10, 10));
    // A range whose last control comes before its first fails a check.
    EXPECT_NE(Testing::failedCheck([&] { enableControlRange(&dialog, edits[3], edits[1], true); }),
              L"(passed)");
}

TEST(DialogHelpers, ClampEditValueKeepsTheNumberWithinItsBounds)
{
    // Text that is no number ends at the lower bound. Text already within 1 to 100 is left as
    // typed, spaces included.
    const struct {
        const char* text;
        const char* expected;
    } cases[] = {{"50", "50"}, {"-3", "1"}, {"500", "100"}, {"abc", "1"}, {" 7 ", " 7 "}};
    QLineEdit edit;
    for (const auto& c : cases) {
        edit.setText(c.text);
        clampEditValue(&edit, 1, 100);
        EXPECT_EQ(edit.text().toStdString(), c.expected) << c.text;
    }
}

} // namespace
