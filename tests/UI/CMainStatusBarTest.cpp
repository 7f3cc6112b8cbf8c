/*
 * Checks the status bar's texts, its handling of counts sent from another thread, the sharing of
 * width between its panes, and its painting. Values go in through the setters and are read back as
 * pane text, as sizes of child widgets found by object name, or as a grabbed image. The width and
 * ellipsis rules are static functions, so they are tested directly with chosen numbers. Where
 * posted events are involved, the tests deliver them by hand before looking at the result.
 */
#include "UI/CMainStatusBar.h"

#include <QCoreApplication>
#include <QFontMetrics>
#include <QImage>
#include <QMainWindow>
#include <QTest>
#include <gtest/gtest.h>
#include <thread>

using UI::CMainStatusBar;

namespace {

// A count of zero gives an empty text rather than "0 items", and one item takes the singular.
TEST(CMainStatusBar, PaneTextsFollowTheCounts)
{
    const struct {
        int items, selected;
        const char* itemsText;
        const char* selectedText;
    } cases[] = {
        {0, 0, "", ""}, {1, 0, "1 item", ""}, {5, 3, "5 items", "3 selected"}, {2, 1, "2 items", "1 selected"},
    };
    CMainStatusBar bar;
    for (const auto& c : cases) {
        bar.setCounts(c.items, c.selected);
        EXPECT_EQ(bar.paneText(CMainStatusBar::ID_INDICATOR_ITEMS).toStdString(), c.itemsText);
        EXPECT_EQ(bar.paneText(CMainStatusBar::ID_INDICATOR_SELECTED).toStdString(), c.selectedText);
    }
    bar.setThumbnailsRemaining(12);
    EXPECT_EQ(bar.paneText(CMainStatusBar::ID_INDICATOR_THUMBNAILS).toStdString(),
              "Creating thumbnails: 12 remaining");
    // Going back to zero must clear the text left by the 12.
    bar.setThumbnailsRemaining(0);
    EXPECT_TRUE(bar.paneText(CMainStatusBar::ID_INDICATOR_THUMBNAILS).isEmpty());
}

// The worker makes 99,994 calls, from 100000 down to 7. They must collapse into one posted event,
// and that event must show the newest count, not the one that caused the posting.
TEST(CMainStatusBar, ABurstOfRemainingCountsPostsOneUpdateAndShowsTheLast)
{
    CMainStatusBar bar;
    std::thread worker([&] {
        for (int i = 100000; i >= 7; --i)
            bar.setThumbnailsRemainingFromAnyThread(i);
    });
    // This thread handles no events while it waits, so the update is still pending after the join.
    worker.join();
    EXPECT_TRUE(bar.isRemainingUpdatePending());
    int delivered = 0;
    struct Counter : QObject {
        int* count;
        bool eventFilter(QObject*, QEvent* e) override
        {
            // Counts the application's own event types and leaves out Qt's built-in ones, which
            // may also reach the bar.
            if (e->type() > QEvent::User)
                ++*count;
            // Lets the event go on to the bar; returning true would swallow it and the text would
            // not be updated.
            return false;
        }
    } counter;
    counter.count = &delivered;
    bar.installEventFilter(&counter);
    // Delivers what is queued for this bar at once, without running an event loop.
    QCoreApplication::sendPostedEvents(&bar);
    EXPECT_EQ(delivered, 1) << "more than one update was waiting";
    EXPECT_FALSE(bar.isRemainingUpdatePending());
    EXPECT_EQ(bar.paneText(CMainStatusBar::ID_INDICATOR_THUMBNAILS).toStdString(),
              "Creating thumbnails: 7 remaining");
}

// The gap between parts is 20 here. The second row needs 300 + 50 + 50 + 2 × 20 = 440 but has 400,
// so the first part drops to 260. In the third row it would drop to 10 and is held at 100. The 60
// of the fourth row is already under that minimum and stays as it is.
TEST(CMainStatusBar, TheFirstPartOfTheInformationGivesWayButNotBelowItsMinimum)
{
    const struct {
        std::vector<int> widths;
        int available;
        int expected;
    } cases[] = {
        {{300, 50, 50}, 1000, 300}, // room for everything
        {{300, 50, 50}, 400, 260},  // 440 needed: the first part gives 40
        {{300, 50, 50}, 150, 100},  // never below 100
        {{60, 50}, 20, 60},         // a short part is never stretched
        {{300}, 120, 120},          // alone, it takes what there is
    };
    for (const auto& c : cases)
        EXPECT_EQ(CMainStatusBar::firstPartWidth(c.widths, 20, c.available), c.expected)
            << "available " << c.available;
}

// A window just wide enough for the counts and the whole information shows
// it whole: the thumbnails pane takes no room while it has nothing to say.
TEST(CMainStatusBar, TheInformationHasTheRoomTheThumbnailsPaneDoesNotUse)
{
    QMainWindow window;
    auto* bar = new CMainStatusBar(&window);
    window.setStatusBar(bar);
    const tstring info = L"Canon_40D_photoshop_import.jpg\n9.45 KB\n100 x 77 pixels\n17 Dec 2026 00:12:32";
    bar->setCounts(21, 1);
    bar->setItemInfo(info);
    QWidget* pane = bar->findChild<QWidget*>(QStringLiteral("pane105"));
    ASSERT_NE(pane, nullptr);
    const QFontMetrics metrics = pane->fontMetrics();
    // Four parts have three separators between them. The width is measured in the pane's own font,
    // so the test doesn't depend on which font the system provides.
    int needed = 3 + 3 * metrics.horizontalAdvance(QStringLiteral("  |  "));
    for (const QString& part : QString::fromStdWString(info).split(QLatin1Char('\n')))
        needed += metrics.horizontalAdvance(part);
    int counts = 0;
    // Read after setCounts(), when the panes hold the texts they must have room for.
    for (const char* name : {"pane103", "pane104"})
        counts += bar->findChild<QWidget*>(QString::fromLatin1(name))->minimumWidth();
    window.resize(needed + counts + 60, 300);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // Layout changes are posted as events; without delivering them, the widths read next could be
    // out of date.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    EXPECT_GE(pane->width(), needed) << "the information is cut";

    // While thumbnails are made, the pane says so.
    bar->setThumbnailsRemaining(12);
    // The pane has just been given a text, so the layout has to run again before its width is
    // read.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QWidget* thumbnails = bar->findChild<QWidget*>(QStringLiteral("pane102"));
    EXPECT_TRUE(thumbnails->isVisible());
    EXPECT_GE(thumbnails->width(), metrics.horizontalAdvance(QStringLiteral("Creating thumbnails: 12 remaining")));
    bar->setThumbnailsRemaining(0);
    EXPECT_FALSE(thumbnails->isVisible());
}

// A file name given its own width is drawn whole, whatever fraction of a
// pixel its measure was rounded by; a narrower one ends in an ellipsis.
TEST(CMainStatusBar, AFirstPartGivenItsWidthIsDrawnWhole)
{
    CMainStatusBar bar;
    const QFontMetrics metrics = bar.fontMetrics();
    // Several names are tried because the rounding of the measured width differs from text to
    // text.
    for (const char* name : {"Canon_40D.jpg", "broken.jpg", "Nikon_D70.jpg", "IMG_20240512_123456.jpg",
                             "Kodak_CX7530.jpg", "Canon_40D_photoshop_import.jpg", "long_description.jpg"}) {
        const QString part = QString::fromLatin1(name);
        const int own = metrics.horizontalAdvance(part);
        EXPECT_EQ(CMainStatusBar::shownFirstPart(metrics, part, own), part);
        // Half the measured width can't hold the name, so the result must end in the single
        // ellipsis character U+2026, not in three dots.
        const QString cut = CMainStatusBar::shownFirstPart(metrics, part, own / 2);
        EXPECT_TRUE(cut.endsWith(QChar(0x2026))) << cut.toStdString();
    }
}

TEST(CMainStatusBar, TheInformationIsDrawnOnlyWhenItChanges)
{
    CMainStatusBar bar;
    // The size is fixed once, so that the three pictures can be compared pixel by pixel.
    bar.resize(600, bar.sizeHint().height());
    const QImage empty = bar.grab().toImage();
    bar.setItemInfo(L"IMG_0001.jpg\n1024 x 768\n2.1 MB");
    const QImage drawn = bar.grab().toImage();
    EXPECT_NE(empty, drawn) << "the information was not drawn";
    // Setting an equal text again must leave the picture exactly as it was.
    bar.setItemInfo(L"IMG_0001.jpg\n1024 x 768\n2.1 MB");
    EXPECT_EQ(bar.grab().toImage(), drawn);
}

} // namespace
