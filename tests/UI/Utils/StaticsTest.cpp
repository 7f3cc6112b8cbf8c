/*
 * Checks three small display widgets: a still image, an animated one and a separator line with
 * optional text. Images of one colour, made by `solid`, let a single pixel of a grabbed picture
 * tell which image or frame is drawn and where it lies. grab renders a widget without its window
 * being shown, so no test here opens one. Where a control has a parent, the parent is declared
 * first, so the control is destroyed before it and is not deleted twice. The timing test depends
 * on the event loop, which runs only inside the spy's wait.
 */
#include "UI/Utils/AnimatedImageCtl.h"
#include "UI/Utils/CStaticSeparator.h"
#include "Images/ImageResources.h"
#include "UI/Utils/StaticImageCtl.h"
#include "Utils/Exceptions.h"

#include <QElapsedTimer>
#include <vector>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

using Utils::UI::AnimatedImageCtl;
using Utils::UI::CStaticSeparator;
using Utils::UI::StaticImageCtl;

namespace {

QImage solid(int width, int height, QColor colour)
{
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(colour);
    return image;
}

} // namespace

TEST(StaticImageCtl, ShrinksAroundItsCentreButNeverGrows)
{
    struct Case {
        QSize image;
        QRect expected;
    };
    // Width and height are handled separately around the control's 40 x 40 at (10, 10). A 20 x 10
    // image leaves 20 and 30 over, so it moves in by 10 and 15 to (20, 25). A width of 21 leaves
    // 19, half of which is 9, so x becomes 19, while the height of 100 does not fit and stays 40.
    const Case cases[] = {
        {{20, 10}, QRect(20, 25, 20, 10)},  // smaller: centred where the control was
        {{100, 80}, QRect(10, 10, 40, 40)}, // larger: the control keeps its size
        {{21, 100}, QRect(19, 10, 21, 40)}, // wider surplus is halved, rounding down
    };
    for (const auto& c : cases) {
        QWidget parent;
        StaticImageCtl control(&parent);
        control.setGeometry(10, 10, 40, 40);
        control.setImage(solid(c.image.width(), c.image.height(), Qt::red));
        EXPECT_EQ(control.geometry(), c.expected) << c.image.width() << "x" << c.image.height();
    }
}

TEST(StaticImageCtl, LargeImageIsClippedToItsTopLeftPart)
{
    QWidget parent;
    StaticImageCtl control(&parent);
    control.setGeometry(0, 0, 10, 10);
    QImage image = solid(30, 30, Qt::blue);
    // One red pixel marks the image's corner. If the clipping were centred, the control would
    // start at image pixel (10, 10) and show blue there.
    image.setPixelColor(0, 0, Qt::red);
    control.setImage(image);
    const QImage shown = control.grab().toImage();
    ASSERT_EQ(shown.size(), QSize(10, 10));
    EXPECT_EQ(shown.pixelColor(0, 0), QColor(Qt::red));
    EXPECT_EQ(shown.pixelColor(9, 9), QColor(Qt::blue));
}

TEST(StaticImageCtl, UnknownResourceLeavesNoImageAndAParentIsRequired)
{
    QWidget parent;
    StaticImageCtl control(&parent);
    // A good image goes in first, so the null image below proves that a failed load clears the old
    // one.
    control.setImage(solid(4, 4, Qt::red));
    EXPECT_FALSE(control.setImage(99999u));
    EXPECT_TRUE(control.image().isNull());

    StaticImageCtl orphan;
    // The same kind of image was accepted above, so the missing parent is what makes this throw.
    EXPECT_THROW(orphan.setImage(solid(4, 4, Qt::red)), Utils::Exceptions::AssertException);
}

TEST(AnimatedImageCtl, ProgressFramesAreDrawnAndDiffer)
{
    const QImage first = ImageResources::load(ImageResources::PROGRESS_FIRST_FRAME);
    ASSERT_FALSE(first.isNull());
    for (int i = 1; i < ImageResources::PROGRESS_FRAME_COUNT; ++i) {
        const QImage frame = ImageResources::load(
            ImageResources::PROGRESS_FIRST_FRAME + i);
        // addFrame refuses a frame whose size differs from the others, so the progress pictures
        // must match to be played together.
        EXPECT_EQ(frame.size(), first.size());
        EXPECT_NE(frame, first) << "frame " << i;
    }
}

TEST(AnimatedImageCtl, OneFrameShowsWithoutATimer)
{
    QWidget parent;
    AnimatedImageCtl control(&parent);
    control.setGeometry(0, 0, 50, 50);
    control.addFrame(solid(32, 32, Qt::green), 100);
    control.start();
    // With one frame there is nothing to change to, so start shows it and leaves the control not
    // running.
    EXPECT_FALSE(control.isRunning());
    EXPECT_EQ(control.size(), QSize(32, 32));
    EXPECT_EQ(control.grab().toImage().pixelColor(5, 5), QColor(Qt::green));
}

TEST(AnimatedImageCtl, FramesOfAnotherSizeAreRefused)
{
    QWidget parent;
    AnimatedImageCtl control(&parent);
    control.setGeometry(0, 0, 50, 50);
    control.addFrame(solid(32, 32, Qt::green), 100);
    // The height matches and only the width differs, which is already enough to be refused.
    EXPECT_THROW(control.addFrame(solid(16, 32, Qt::red), 100), Utils::Exceptions::AssertException);
    EXPECT_THROW(control.addFrame(QImage(), 100), Utils::Exceptions::AssertException);
    // A refused frame must leave the list as it was, so the count is still 1.
    EXPECT_EQ(control.frameCount(), 1);
}

TEST(AnimatedImageCtl, EachFrameStaysForItsOwnDelay)
{
    QWidget parent;
    AnimatedImageCtl control(&parent);
    control.setGeometry(0, 0, 8, 8);
    control.addFrame(solid(8, 8, Qt::red), 100);
    control.addFrame(solid(8, 8, Qt::blue), 300);
    QSignalSpy changes(&control, &AnimatedImageCtl::frameChanged);
    // Each change is stamped when it is signalled, not when the test's wait
    // returns: on a busy machine that return can come late for the first
    // change and early enough for the second to make the frame look short.
    QElapsedTimer clock;
    std::vector<qint64> shownAt;
    // Stamps are in microseconds, so the first frame's 100 ms is 100'000.
    QObject::connect(&control, &AnimatedImageCtl::frameChanged,
                     [&] { shownAt.push_back(clock.nsecsElapsed() / 1000); });
    // Started before the control, so that the first stamp covers the whole first delay; started
    // after it, the stamp could fall short.
    clock.start();
    control.start();
    // 5000 ms is only an upper limit; wait returns as soon as a change is signalled.
    ASSERT_TRUE(changes.wait(5000));
    EXPECT_EQ(changes.last().at(0).toInt(), 1);
    EXPECT_EQ(control.grab().toImage().pixelColor(1, 1), QColor(Qt::blue));
    ASSERT_TRUE(changes.wait(5000));
    EXPECT_EQ(changes.last().at(0).toInt(), 0);
    ASSERT_EQ(shownAt.size(), 2u);
    // The frame's clock restarts just before the change is signalled: allow
    // the few microseconds between the two.
    EXPECT_GE(shownAt[0], 100'000 - 1'000);
    // Only lower bounds are checked, since a busy machine may show a change late without the
    // control being wrong.
    EXPECT_GE(shownAt[1] - shownAt[0], 300'000 - 1'000);

    control.stop(false);
    EXPECT_FALSE(control.isRunning());
}

TEST(AnimatedImageCtl, StopCanGoBackToTheFirstFrame)
{
    QWidget parent;
    AnimatedImageCtl control(&parent);
    control.setGeometry(0, 0, 8, 8);
    control.addFrame(solid(8, 8, Qt::red), 10);
    // The long delay keeps frame 1 in place for the rest of the test, while the 10 ms of frame 0
    // bring it up quickly.
    control.addFrame(solid(8, 8, Qt::blue), 10000);
    QSignalSpy changes(&control, &AnimatedImageCtl::frameChanged);
    control.start();
    ASSERT_TRUE(changes.wait(5000));
    control.stop(false);
    EXPECT_EQ(control.currentFrame(), 1);
    control.start(); // goes on from the frame shown
    EXPECT_EQ(control.currentFrame(), 1);
    control.stop(true);
    EXPECT_EQ(control.currentFrame(), 0);
    EXPECT_FALSE(control.isRunning());
}

TEST(CStaticSeparator, LineRunsFromAfterTheTextToTheRightEdge)
{
    QWidget parent;
    parent.resize(300, 40);
    CStaticSeparator separator(QString(), &parent);
    separator.setGeometry(0, 0, 200, 20);
    const QRgb line = separator.palette().color(QPalette::Dark).rgb();
    const QRgb background = separator.palette().color(QPalette::Window).rgb();
    // If the theme gave both roles the same colour, the pixel checks below could not tell line
    // from background.
    ASSERT_NE(line, background);

    // Without text the line starts 2 pixels from the left edge.
    QImage image = parent.grab(separator.geometry()).toImage();
    const int y = separator.lineY();
    EXPECT_EQ(separator.lineLeft(), 2);
    EXPECT_EQ(image.pixel(2, y), line);
    // 199 is the last column of a control 200 pixels wide, so the line must reach the edge itself.
    EXPECT_EQ(image.pixel(199, y), line);
    EXPECT_NE(image.pixel(1, y), line);

    separator.setText(QStringLiteral("Options"));
    image = parent.grab(separator.geometry()).toImage();
    const int left = separator.lineLeft();
    // The text's width depends on the font, so only a lower bound is fixed here and the exact
    // start is read from the control.
    EXPECT_GT(left, 20);
    EXPECT_EQ(image.pixel(left, separator.lineY()), line);
    EXPECT_NE(image.pixel(left - 1, separator.lineY()), line);
}
