/*
 * Drives the slideshow's content window with keys, the wheel and the mouse, and checks the slide
 * shown, the zoom, the captions and the context menu. A test usually calls start() with its
 * slides, waits for the pictures to be read where they matter, sends events to content() and then
 * looks at the viewer or at theSlideshowOptions. Those options are global, so a test sets the ones
 * it depends on before start(). The third argument of start() chooses files mode, where slides are
 * loose files known by path instead of catalogued images, and that changes keys, captions and
 * menu.
 */
#include "SlideshowFixture.h"

#include <QMenu>
#include <QPointer>
#include <QWheelEvent>

namespace {

namespace fs = std::filesystem;
using Options::theSlideshowOptions;
using Testing::SlideshowTest;
using Slide = Slideshow::Slide;
using Viewer = Slideshow::SlideshowViewer;

// Delivers one wheel event at once, without the event queue, so the caller can check the result on
// the next line. The delta is Qt's angle delta: 120 is one notch, and a negative value turns the
// wheel towards the user.
void sendWheel(QWidget& widget, int delta)
{
    QWheelEvent event(QPointF(10, 10), widget.mapToGlobal(QPointF(10, 10)), QPoint(), QPoint(0, delta),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(&widget, &event);
}

TEST_F(SlideshowTest, KeysChangeSlidesAndNeverScroll)
{
    start({imageSlide("a.jpg"), imageSlide("b.jpg"), imageSlide("c.jpg")});
    waitForReads();
    content().onZoomCommand(Viewer::ID_ZOOM_100);
    // The picture is read in the background and cannot be zoomed until that is done, hence the
    // wait.
    ASSERT_TRUE(QTest::qWaitFor([&] { return content().canZoom(); }, 5000));
    // Enlarged far beyond the window so that there is room to scroll; otherwise a scroll position
    // of 0, 0 would prove nothing.
    content().getHelper().setZoom(800, ImageViewerHelper::ZOOM_KEY_100, QPoint(0, 0));
    struct Case {
        Qt::Key key;
        int slide;
    };
    // Each step starts from the slide the one before reached, beginning with slide 0. The second
    // Home shows that the first slide stays put.
    const Case cases[] = {
        {Qt::Key_PageDown, 1}, {Qt::Key_End, 2}, {Qt::Key_PageUp, 1}, {Qt::Key_Home, 0}, {Qt::Key_Home, 0},
    };
    for (const Case& c : cases) {
        QTest::keyClick(&content(), c.key);
        EXPECT_EQ(viewer->getCurSlide(), c.slide) << c.key;
        EXPECT_EQ(content().getHelper().getScrollPosition(), QPoint(0, 0)) << c.key;
    }
}

// Left and Right step through the slides while the picture fits the
// screen; a picture zoomed wider than the screen scrolls instead.
TEST_F(SlideshowTest, LeftAndRightStepUnlessThePictureIsWiderThanTheScreen)
{
    start({imageSlide("a.jpg"), imageSlide("b.jpg"), imageSlide("c.jpg")});
    waitForReads();
    struct Case {
        Qt::Key key;
        int slide;
    };
    // The third Right is pressed on the last slide and stays there; the show does not wrap round
    // to the first.
    const Case cases[] = {{Qt::Key_Right, 1}, {Qt::Key_Right, 2}, {Qt::Key_Right, 2}, {Qt::Key_Left, 1}};
    for (const Case& c : cases) {
        QTest::keyClick(&content(), c.key);
        EXPECT_EQ(viewer->getCurSlide(), c.slide) << c.key;
    }
    content().onZoomCommand(Viewer::ID_ZOOM_100);
    ASSERT_TRUE(QTest::qWaitFor([&] { return content().canZoom(); }, 5000));
    // From here the same key has to scroll: the slide remains 1, where the loop left it, and the
    // horizontal position grows.
    content().getHelper().setZoom(800, ImageViewerHelper::ZOOM_KEY_100, QPoint(0, 0));
    QTest::keyClick(&content(), Qt::Key_Right);
    EXPECT_EQ(viewer->getCurSlide(), 1) << "zoomed";
    EXPECT_GT(content().getHelper().getScrollPosition().x(), 0) << "zoomed";
}

TEST_F(SlideshowTest, SpaceTogglesPlayingAndNTheBar)
{
    theSlideshowOptions.navigationBarVisible = true;
    start({Slide::note(L"one"), Slide::note(L"two")});
    QTest::keyClick(&content(), Qt::Key_Space);
    EXPECT_TRUE(viewer->isPlaying());
    // Playing hides the bar without touching the option, which is how the next Space can bring it
    // back.
    EXPECT_FALSE(viewer->getNavBar()->isVisible());
    QTest::keyClick(&content(), Qt::Key_Space);
    EXPECT_FALSE(viewer->isPlaying());
    EXPECT_TRUE(viewer->getNavBar()->isVisible());
    QTest::keyClick(&content(), Qt::Key_N);
    // N changes the option itself, not just what is visible at the moment.
    EXPECT_FALSE(theSlideshowOptions.navigationBarVisible);
    EXPECT_FALSE(viewer->getNavBar()->isVisible());
    // With the bar gone the content takes the full height of the viewer.
    EXPECT_EQ(content().height(), viewer->height());
}

TEST_F(SlideshowTest, DeleteKeysActInTheirOwnModeOnly)
{
    struct Case {
        bool filesMode;
        Qt::KeyboardModifiers modifiers;
        bool asks;
    };
    // Plain Delete acts on loose files and Alt+Delete on catalogued images; each does nothing in
    // the other mode.
    const Case cases[] = {
        {true, Qt::NoModifier, true},
        {true, Qt::AltModifier, false},
        {false, Qt::NoModifier, false},
        {false, Qt::AltModifier, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.filesMode << " " << int(c.modifiers));
        boxes.dialogs.clear();
        // Filled again for each case, so an answer used up or left over does not carry on into the
        // next.
        boxes.answers = {0}; // the question is declined
        const Slide slide = c.filesMode ? Slide::image(Data::INVALID_ID, writePicture(dir / "f" / "x.jpg"))
                                        : imageSlide("x.jpg");
        start({slide}, 0, c.filesMode);
        QTest::keyClick(&content(), Qt::Key_Delete, c.modifiers);
        // The question is the sign that the key was accepted, so the test needs no real deletion.
        EXPECT_EQ(!boxes.dialogs.empty(), c.asks);
        EXPECT_EQ(viewer->getNumSlides(), 1); // declined: nothing deleted
        viewer->closeSlideshow();
    }
}

TEST_F(SlideshowTest, CCyclesTheCaptionsOfEachMode)
{
    struct Case {
        bool filesMode;
        std::vector<std::pair<bool, bool>> cycle; // descriptions, file names after each C
    };
    // With catalogued images C goes through descriptions, file names, both and none. Files mode
    // has no step for descriptions, so the names just go on and off.
    const Case cases[] = {
        {false, {{true, false}, {false, true}, {true, true}, {false, false}}},
        {true, {{false, true}, {false, false}}},
    };
    for (const Case& c : cases) {
        // Both are switched off before the show starts, because each cycle is listed from that
        // state.
        theSlideshowOptions.showImageDescriptions = false;
        theSlideshowOptions.showFilenames = false;
        start({Slide::note(L"one")}, 0, c.filesMode);
        for (const auto& [descriptions, names] : c.cycle) {
            QTest::keyClick(&content(), Qt::Key_C);
            EXPECT_EQ(theSlideshowOptions.showImageDescriptions, descriptions);
            EXPECT_EQ(theSlideshowOptions.showFilenames, names);
        }
        viewer->closeSlideshow();
    }
}

TEST_F(SlideshowTest, WheelCountsWholeNotches)
{
    start({Slide::note(L"one"), Slide::note(L"two"), Slide::note(L"three")});
    // Nothing may be kept from this notch on the first slide; a leftover 120 would cancel the
    // twelve small turns below.
    sendWheel(content(), 120); // forward on the first slide
    EXPECT_EQ(viewer->getCurSlide(), 0);
    // Eleven turns of -10 add up to -110, still short of a notch. The twelfth makes -120 and moves
    // one slide.
    for (int i = 0; i < 11; ++i)
        sendWheel(content(), -10);
    EXPECT_EQ(viewer->getCurSlide(), 0);
    sendWheel(content(), -10);
    EXPECT_EQ(viewer->getCurSlide(), 1);
    // Two notches with one slide left: the show stops at the last slide.
    sendWheel(content(), -240);
    EXPECT_EQ(viewer->getCurSlide(), 2);
    // Goes back at once, so the notch that had nowhere to go was not saved up.
    sendWheel(content(), 120);
    EXPECT_EQ(viewer->getCurSlide(), 1);
}

TEST_F(SlideshowTest, ContextMenuFollowsModePositionAndSlideKind)
{
    // Turns a menu into a map from command ID to enabled state and deletes the menu, which the
    // caller must not use afterwards. Separators carry no command and are left out.
    auto states = [](QMenu* menu) {
        std::map<int, bool> enabled;
        for (QAction* action : menu->actions())
            if (!action->isSeparator())
                enabled[action->data().toInt()] = action->isEnabled();
        delete menu;
        return enabled;
    };
    const Slide a = imageSlide("a.jpg");
    start({a, Slide::note(L"note"), imageSlide("b.jpg")});
    waitForReads();
    // The zoom commands depend on canZoom(), so the menu is not made before it is true.
    ASSERT_TRUE(QTest::qWaitFor([&] { return content().canZoom(); }, 5000));
    auto first = states(content().createContextMenu());
    EXPECT_FALSE(first[Viewer::ID_FIRST]);
    EXPECT_FALSE(first[Viewer::ID_PREVIOUS]);
    EXPECT_TRUE(first[Viewer::ID_NEXT]);
    EXPECT_TRUE(first[Viewer::ID_ZOOM_IN]);
    EXPECT_TRUE(first[Viewer::ID_DELETE_IMAGE]);
    // Absence is tested with count(), because operator[] adds a false entry for an unknown ID. For
    // the same reason an ID must not be read with [] before it is counted.
    EXPECT_EQ(first.count(Viewer::ID_DELETE_FILE), 0u);

    // A note has no picture to zoom and no image to delete, while moving between slides still
    // works.
    viewer->showSlide(1); // the note
    auto note = states(content().createContextMenu());
    EXPECT_TRUE(note[Viewer::ID_PREVIOUS]);
    EXPECT_FALSE(note[Viewer::ID_ZOOM_IN]);
    EXPECT_FALSE(note[Viewer::ID_ZOOM_100]);
    EXPECT_FALSE(note[Viewer::ID_DELETE_IMAGE]);

    viewer->showSlide(2);
    auto last = states(content().createContextMenu());
    EXPECT_FALSE(last[Viewer::ID_NEXT]);
    EXPECT_FALSE(last[Viewer::ID_LAST]);
    // The mode is fixed when a show starts, so this one is closed before the next begins in files
    // mode.
    viewer->closeSlideshow();

    start({Slide::image(Data::INVALID_ID, writePicture(dir / "f" / "x.jpg"))}, 0, true);
    auto files = states(content().createContextMenu());
    // Each mode offers its own delete command and leaves the other out altogether, instead of
    // showing it disabled.
    EXPECT_EQ(files.count(Viewer::ID_DELETE_IMAGE), 0u);
    EXPECT_EQ(files.count(Viewer::ID_DELETE_FILE), 1u);
}

TEST_F(SlideshowTest, CaptionJoinsDescriptionAndFileName)
{
    const int32_t described = catalogued("described.jpg");
    // A copy of the stored record: the new description counts once updateImage() has written it
    // back.
    Data::Image record = image(described);
    record.description = L"At the <html><b>lake</b></html>";
    Data::theDataManager.updateImage(record);
    const int32_t plain = catalogued("plain.jpg");
    struct Case {
        int32_t imageID;
        bool filesMode;
        const wchar_t* caption;
        int budget;
    };
    // The tags of the description are taken out of the caption. In these cases a file name by
    // itself has a budget of 2, and a description with the blank line after it adds 3.
    const Case cases[] = {
        {described, false, L"At the lake\n\ndescribed.jpg", 5},
        {plain, false, L"plain.jpg", 2}, // no blank line without a description
        {described, true, L"described.jpg", 2},
    };
    theSlideshowOptions.showImageDescriptions = true;
    theSlideshowOptions.showFilenames = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.imageID);
        const fs::path path = image(c.imageID).getActiveFile().getFullPath();
        // The third case shows the described image's own file by path: in files mode the
        // description is left out even though the catalogue has one.
        start({c.filesMode ? Slide::image(Data::INVALID_ID, path) : Slide::image(c.imageID)}, 0, c.filesMode);
        // Filled in by captionText() along with the text it returns.
        int budget = 0;
        EXPECT_EQ(content().captionText(budget), c.caption);
        EXPECT_EQ(budget, c.budget);
        viewer->closeSlideshow();
    }
}

// A loose file from an old archive, its name not valid UTF-8, plays with the
// name shown with its bad byte replaced.
TEST_F(SlideshowTest, AFileNameThatIsNotUtf8PlaysAndIsShown)
{
    // The single byte E9 is a letter in Latin-1, but in UTF-8 it opens a longer sequence, and the
    // full stop after it cannot continue one. The path keeps the raw byte; the caption shows
    // U+FFFD in its place.
    const fs::path latin1 = writePicture(disk() / "caf\xE9.jpg", 320, 240);
    const fs::path plain = writePicture(disk() / "plain.jpg", 320, 240);
    theSlideshowOptions.showFilenames = true;
    start({Slide::image(Data::INVALID_ID, latin1), Slide::image(Data::INVALID_ID, plain)}, 0, true);
    waitForReads();
    int budget = 0;
    EXPECT_EQ(content().captionText(budget), L"caf\uFFFD.jpg");
    // Painting the window draws the caption, so the name has to get through that conversion as
    // well.
    EXPECT_NO_THROW(content().grab());
    QTest::keyClick(&content(), Qt::Key_PageDown);
    EXPECT_EQ(content().captionText(budget), L"plain.jpg");
    viewer->closeSlideshow();
}

TEST_F(SlideshowTest, ALongNoteIsCutWithAnEllipsisAndDrawnFromTheTop)
{
    QString note;
    for (int i = 0; i < 400; ++i)
        note += QStringLiteral("word%1 ").arg(i);
    const QFont font(QStringLiteral("Arial"), 18);
    const QFontMetrics metrics(font);
    // The height allows exactly five lines of this font, far fewer than 400 words need at a width
    // of 300.
    const QStringList lines = Slideshow::SlideshowContentWnd::layOutLines(note, font, 300, 0, 5 * metrics.lineSpacing());
    ASSERT_EQ(lines.size(), 5);
    // U+2026 is the ellipsis that marks the cut on the last line kept.
    EXPECT_TRUE(lines.back().endsWith(QChar(0x2026)));
    EXPECT_TRUE(lines.front().startsWith(QStringLiteral("word0 ")));

    theSlideshowOptions.navigationBarVisible = false;
    start({Slide::note(note.toStdWString())});
    // Cut to the window, the text starts within the top margin.
    const QImage shown = content().grab().toImage();
    // Rows are scanned from the top for the first bright pixel, the text being light on dark. The
    // break leaves just the inner loop; the outer one stops because the row is no longer negative.
    int firstWhiteRow = -1;
    for (int y = 0; y < shown.height() && firstWhiteRow < 0; ++y)
        for (int x = 0; x < shown.width(); ++x)
            if (qGray(shown.pixel(x, y)) > 200) {
                firstWhiteRow = y;
                break;
            }
    // For a window 800 wide this is 2 * 40 = 80, so the text has to begin within 40 pixels plus
    // one line of the bold font.
    const int margin = 2 * (content().width() / 20);
    // Checked first, since -1, for no bright pixel at all, would pass the upper limit below.
    ASSERT_GE(firstWhiteRow, 0);
    EXPECT_LE(firstWhiteRow, margin / 2 + QFontMetrics(QFont(QStringLiteral("Arial"), 18, QFont::Bold)).lineSpacing());
}

TEST_F(SlideshowTest, Screenshots)
{
    const int32_t id = catalogued("harbour.jpg", 640, 480);
    Data::Image record = image(id);
    record.description = L"Evening at the harbour";
    Data::theDataManager.updateImage(record);
    theSlideshowOptions.showImageDescriptions = true;
    theSlideshowOptions.showFilenames = true;
    theSlideshowOptions.navigationBarVisible = true;
    start({Slide::image(id), Slide::note(L"Summer 2024\n\nA week by the sea, with <html><i>friends</i></html>.")});
    waitForReads();
    // Waits for the picture scaled to the window, so that the screenshot does not catch an earlier
    // state.
    QTRY_VERIFY_WITH_TIMEOUT(content().getHelper().getPicture().state == Images::BitmapsReader::HAVE_ZOOMED_BITMAP,
                             5000);
    saveScreenshot(*viewer, QStringLiteral("SlideshowViewer"));
    viewer->showSlide(1);
    saveScreenshot(content(), QStringLiteral("SlideshowContentWnd"));
}

} // namespace

namespace {

// Options... chosen with the mouse runs its dialog inside the menu's own
// mouse event; the events the dialog lets run never free the closed menu
// under that event.
TEST_F(SlideshowTest, TheClosedContextMenuOutlivesTheCommandChosenInIt)
{
    // The test presses the right button, finds the open menu, clicks Options in it and looks at
    // the menu from inside the dialog's hook, while the click is still being handled.
    start({imageSlide("a.jpg"), imageSlide("b.jpg")});
    waitForReads();
    QTest::mousePress(&content(), Qt::RightButton, Qt::NoModifier, content().rect().center());
    // A QPointer turns null when its object is deleted, which lets the test ask later whether the
    // menu still exists without touching it.
    QPointer<QMenu> menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_FALSE(menu.isNull());
    QAction* options = nullptr;
    // Found by command ID, so the test does not depend on the entry's text or place.
    for (QAction* action : menu->actions())
        if (action->data().toInt() == Viewer::ID_OPTIONS)
            options = action;
    ASSERT_NE(options, nullptr);
    int shown = 0;
    bool menuAlive = false;
    auto& hook = Viewer::optionsDialogHook();
    // The hook is shared by all viewers, so the old one is kept and put back.
    const auto previous = hook;
    hook = [&](QWidget*, int) {
        ++shown;
        QCoreApplication::processEvents();
        // Deferred deletes are sent explicitly, because processEvents() in a nested call may hold
        // them back. A menu given to deleteLater() too early would be gone after this line.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        menuAlive = !menu.isNull();
    };
    // A real click is needed: it puts the menu's own mouse handler on the stack, which triggering
    // the action directly would not do.
    QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier, menu->actionGeometry(options).center());
    // Put back straight after the click, since the lambda refers to local variables of this test.
    hook = previous;
    QTest::mouseRelease(&content(), Qt::RightButton, Qt::NoModifier, content().rect().center());
    EXPECT_EQ(shown, 1);
    EXPECT_TRUE(menuAlive);
    // The next menu takes the place of the last one.
    QTest::mousePress(&content(), Qt::RightButton, Qt::NoModifier, content().rect().center());
    // ASSERT, because close() is called through the pointer.
    auto* next = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(next, nullptr);
    next->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Opening the next menu is what gives up the last one, so once the deferred deletes have run
    // the first menu is gone: closed menus do not pile up.
    EXPECT_TRUE(menu.isNull());
}

} // namespace
