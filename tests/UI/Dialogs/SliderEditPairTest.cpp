// The slider follows only what is a number of its range while the user
// types, and the box is put right when it loses the focus.
#include "UI/Dialogs/SliderEditPair.h"

#include <QFocusEvent>
#include <QLineEdit>
#include <QSlider>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

// One row is one visit to the box: the pair starts at start, the box is emptied, typed is keyed
// in, and the slider is checked before and after the focus leaves.
struct Case {
    int minValue;
    int maxValue;
    int start;
    QString typed;
    int posWhileTyped; // the slider before the box is left
    QString textAfter;
    int posAfter;
};

class PairHarness {
public:
    // window is declared first, so it exists when slider and edit take it as their parent. It is
    // also destroyed last, after pair, and deletes both.
    PairHarness(int minValue, int maxValue)
        : slider(new QSlider(Qt::Horizontal, &window)), edit(new QLineEdit(&window)),
          pair(slider, edit, minValue, maxValue)
    {
        pair.init([this] { ++announced; });
    }
    void leaveBox()
    {
        // The window is never shown, so there is no real focus to lose and the event is sent by
        // hand. sendEvent returns once it is handled, so a local event will do.
        QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
        QCoreApplication::sendEvent(edit, &out);
    }

    QWidget window;
    QSlider* slider;
    QLineEdit* edit;
    SliderEditPair pair;
    int announced = 0;
};

} // namespace

TEST(SliderEditPair, TypedTextsMoveTheSliderAndAreCorrectedOnLeaving)
{
    // "-150" moves the slider to -1 and then -15; the full text is out of range and leaves it
    // there until the box is left, when it becomes -100. Text that is no number becomes the middle
    // of the range, rounded down: 50 for 1..100 and 127 for 0..255.
    const Case cases[] = {
        {-100, 100, 0, "-", 0, "0", 0},
        {-100, 100, 0, "-1", -1, "-1", -1},
        {-100, 100, 30, "abc", 30, "0", 0},
        {-100, 100, 30, "007", 7, "7", 7},
        {-100, 100, 30, "-150", -15, "-100", -100},
        {0, 500, 100, "x", 100, "250", 250},
        {0, 500, 100, "600", 60, "500", 500},
        {1, 100, 1, "x", 1, "50", 50},
        {0, 255, 3, "x", 3, "127", 127},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.minValue << ".." << c.maxValue << " \"" << c.typed.toStdString() << "\"");
        PairHarness h(c.minValue, c.maxValue);
        h.pair.setPos(c.start);
        EXPECT_EQ(h.edit->text(), QString::number(c.start));
        // Clearing from code does not move the slider: in the "abc" row it still stands at 30
        // afterwards.
        h.edit->clear();
        QTest::keyClicks(h.edit, c.typed);
        EXPECT_EQ(h.slider->value(), c.posWhileTyped);
        h.leaveBox();
        EXPECT_EQ(h.edit->text(), c.textAfter);
        EXPECT_EQ(h.slider->value(), c.posAfter);
        EXPECT_EQ(h.pair.getPos(), c.posAfter);
    }
}

TEST(SliderEditPair, AnEmptyBoxReadsAsZeroAndAnEmptyRadiusBecomesOne)
{
    struct Empty {
        int minValue;
        int maxValue;
        int posWhileEmpty;
        QString textAfter;
        int posAfter;
    };
    // Empty counts as 0, not as the middle. -100..100 contains 0, so the slider goes there at
    // once; 1..100 does not, so it stays at 9 until leaving raises the 0 to 1.
    const Empty cases[] = {{-100, 100, 0, "0", 0}, {1, 100, 9, "1", 1}};
    for (const Empty& c : cases) {
        SCOPED_TRACE(c.minValue);
        PairHarness h(c.minValue, c.maxValue);
        h.pair.setPos(9);
        QTest::keyClick(h.edit, Qt::Key_End);
        // 9 is a single character, so one Backspace empties the box, this time as the user would.
        QTest::keyClick(h.edit, Qt::Key_Backspace);
        EXPECT_EQ(h.edit->text(), QString());
        EXPECT_EQ(h.slider->value(), c.posWhileEmpty);
        h.leaveBox();
        EXPECT_EQ(h.edit->text(), c.textAfter);
        EXPECT_EQ(h.slider->value(), c.posAfter);
    }
}

TEST(SliderEditPair, EachNewPositionIsAnnouncedOnce)
{
    PairHarness h(-100, 100);
    h.pair.setPos(20);
    EXPECT_EQ(h.announced, 0) << "setPos announces nothing";
    h.slider->setValue(25);
    EXPECT_EQ(h.edit->text(), "25");
    EXPECT_EQ(h.announced, 1);
    h.edit->clear();
    QTest::keyClicks(h.edit, "25");
    EXPECT_EQ(h.announced, 3) << "typing 2 moves to 2, then 25 moves back";
    h.leaveBox();
    EXPECT_EQ(h.announced, 3) << "leaving a box that holds the position changes nothing";
    // Four characters are just enough for "-100", the longest number of this range.
    EXPECT_EQ(h.edit->maxLength(), 4);
    EXPECT_EQ(h.slider->tickInterval(), 20);
}
