/*
 * Drives the viewer through its commands, its play timer and the notices about deleted images,
 * removed files and media, then checks the current slide, the play state and what the client
 * heard. A test of playing adds to the clock and calls the timer's handler itself, so no real
 * delay has to pass. Note slides serve where no picture has to be read. The options are global and
 * outlast a show, so tests set the ones they depend on before they start or play.
 */
#include "SlideshowFixture.h"

namespace {

namespace fs = std::filesystem;
using Options::theSlideshowOptions;
using Testing::SlideshowTest;
using Slide = Slideshow::Slide;
using Viewer = Slideshow::SlideshowViewer;

TEST_F(SlideshowTest, PlayOnTheLastSlideStopsOrWrapsAround)
{
    // The stopping pass comes first because it leaves play mode off. The wrapping pass leaves it
    // on, and a show started after that would already be playing.
    for (bool repeat : {false, true}) {
        SCOPED_TRACE(repeat);
        theSlideshowOptions.repeatPlay = repeat;
        theSlideshowOptions.playDelay = 3;
        theSlideshowOptions.navigationBarVisible = true;
        start({Slide::note(L"one"), Slide::note(L"two"), Slide::note(L"three")}, 2);
        viewer->play();
        EXPECT_TRUE(viewer->isPlaying());
        EXPECT_FALSE(theSlideshowOptions.navigationBarVisible); // playing hides the bar
        // The delay of 3 is tried at its edge: 2950 ms leave 50 to wait, 2999 still keep slide 2,
        // and 3000 end it.
        now += 2950;
        viewer->onPlayTimer();
        EXPECT_EQ(viewer->getPlayTimerInterval(), 50) << "the next tick comes when the slide's time is up";
        now += 49;
        viewer->onPlayTimer();
        EXPECT_EQ(viewer->getCurSlide(), 2);
        now += 1;
        viewer->onPlayTimer();
        EXPECT_EQ(viewer->getCurSlide(), repeat ? 0 : 2);
        EXPECT_EQ(viewer->isPlaying(), repeat);
        EXPECT_EQ(theSlideshowOptions.playModeEnabled, repeat);
        EXPECT_EQ(theSlideshowOptions.navigationBarVisible, !repeat); // shown again on the pause
        viewer->closeSlideshow();
    }
}

TEST_F(SlideshowTest, ASlideNotReadYetHoldsTheAdvance)
{
    const Slide first = imageSlide("a.jpg");
    const Slide second = imageSlide("b.jpg");
    // Stopped before the show starts, so neither picture can become ready.
    reader->stop(); // nothing gets read from here on
    theSlideshowOptions.playDelay = 1;
    start({first, second});
    viewer->play();
    // Five ticks of 1000 ms make five times the delay, so only the unread slide can be what keeps
    // the show at 0. Waiting for it is not a pause, so the show still counts as playing.
    for (int tick = 0; tick < 5; ++tick) {
        now += 1000;
        viewer->onPlayTimer();
    }
    EXPECT_EQ(viewer->getCurSlide(), 0);
    EXPECT_TRUE(viewer->isPlaying());
}

TEST_F(SlideshowTest, TheNextSlideComesOnceReadAndTheDelayHasPassed)
{
    theSlideshowOptions.playDelay = 2;
    start({imageSlide("a.jpg"), imageSlide("b.jpg")});
    // With both pictures read, the delay alone decides: 1999 ms are too few and 2000 are enough.
    // Without the wait, an unread slide could also explain why the show stays at 0.
    waitForReads();
    viewer->play();
    now += 1999;
    viewer->onPlayTimer();
    EXPECT_EQ(viewer->getCurSlide(), 0);
    now += 1;
    viewer->onPlayTimer();
    EXPECT_EQ(viewer->getCurSlide(), 1);
}

TEST_F(SlideshowTest, HidingNotesMovesToAnImageSlideOrCloses)
{
    const Slide a = imageSlide("a.jpg"), b = imageSlide("b.jpg");
    const Slide t1 = Slide::note(L"first note"), t2 = Slide::note(L"last note");
    struct Case {
        std::vector<Slide> slides;
        int current;
        bool stays;
        Slide expected;
    };
    // Dropping the notes from a, t1, b, t2 leaves a, b, so b moves from index 2 to 1. That is why
    // the slides themselves are compared and not their indexes.
    const Case cases[] = {
        {{a, t1, b, t2}, 1, true, b}, // the next image slide
        {{a, t1, b, t2}, 3, true, b}, // none after: the one before
        {{a, t1, b, t2}, 0, true, a},
        {{t1, t2}, 0, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.current);
        // The case before has left this off, and the notes must be in the show before they can be
        // hidden.
        theSlideshowOptions.showAlbumNotes = true;
        start(c.slides, c.current);
        theSlideshowOptions.showAlbumNotes = false;
        viewer->applyOptions();
        ASSERT_EQ(viewer->getNumSlides() > 0, c.stays);
        if (c.stays) {
            EXPECT_EQ(viewer->getSlide(viewer->getCurSlide()), c.expected);
            EXPECT_EQ(viewer->getNumSlides(), 2);
            viewer->closeSlideshow();
        } else {
            // With only notes there is nothing left to show, and the viewer has closed by itself.
            EXPECT_FALSE(viewer->isVisible());
        }
    }
}

TEST_F(SlideshowTest, PreviousOnTheFirstAndNextOnTheLastDoNothing)
{
    start({Slide::note(L"one"), Slide::note(L"two")});
    viewer->onCommand(Viewer::ID_PREVIOUS);
    EXPECT_EQ(viewer->getCurSlide(), 0);
    EXPECT_FALSE(viewer->getNavBar()->getButton(Viewer::ID_FIRST)->isEnabled());
    EXPECT_TRUE(viewer->getNavBar()->getButton(Viewer::ID_NEXT)->isEnabled());
    // Goes from 0 to 1, the last slide, so the next command has nowhere to go.
    viewer->onCommand(Viewer::ID_LAST);
    viewer->onCommand(Viewer::ID_NEXT);
    EXPECT_EQ(viewer->getCurSlide(), 1);
    EXPECT_FALSE(viewer->getNavBar()->getButton(Viewer::ID_LAST)->isEnabled());
    viewer->onCommand(Viewer::ID_FIRST);
    EXPECT_EQ(viewer->getCurSlide(), 0);

    // The bar's buttons show their disabled look and a click runs their
    // command.
    using Utils::UI::CBitmapButtonEx;
    CBitmapButtonEx* first = viewer->getNavBar()->getButton(Viewer::ID_FIRST);
    CBitmapButtonEx* next = viewer->getNavBar()->getButton(Viewer::ID_NEXT);
    EXPECT_EQ(first->currentLook(), CBitmapButtonEx::LOOK_DISABLED);
    EXPECT_EQ(next->currentLook(), CBitmapButtonEx::LOOK_NORMAL);
    // A button without focus leaves the keyboard to the window when it is clicked.
    EXPECT_EQ(next->focusPolicy(), Qt::NoFocus);
    next->click();
    EXPECT_EQ(viewer->getCurSlide(), 1);
}

TEST_F(SlideshowTest, ScreenSaverInhibitionPairsUpWithPlaying)
{
    start({Slide::note(L"one"), Slide::note(L"two")});
    viewer->play();
    viewer->pause();
    viewer->play();
    viewer->onMediaPrompt(true); // a prompt stops the timer while it shows
    EXPECT_FALSE(viewer->isPlaying());
    // Playing resumes by itself because it was the prompt that had stopped it.
    viewer->onMediaPrompt(false);
    EXPECT_TRUE(viewer->isPlaying());
    viewer->closeSlideshow();
    // One pair each for play and pause, for play and the prompt, and for the resumed play and the
    // close.
    EXPECT_EQ(inhibitions, (std::vector<std::string>{"inhibit", "uninhibit", "inhibit", "uninhibit", "inhibit",
                                                      "uninhibit"}));
    // Play mode survives the slideshow: the next one starts playing.
    EXPECT_TRUE(theSlideshowOptions.playModeEnabled);
    // No call to play here: the mode left on by the last show starts this one, which adds the
    // fourth pair.
    start({Slide::note(L"again")});
    EXPECT_TRUE(viewer->isPlaying());
    viewer->closeSlideshow();
    EXPECT_EQ(inhibitions.size(), 8u);
}

TEST_F(SlideshowTest, DeletedImagesLeaveTheShowWhichClosesWhenNoneIsLeft)
{
    const Slide a = imageSlide("a.jpg"), b = imageSlide("b.jpg");
    // Starts on b, the last slide, so deleting it leaves index 1 past the end and the show has to
    // step back to 0.
    start({a, b}, 1);
    viewer->onImageDeleted(b.imageInfo.imageID);
    ASSERT_EQ(viewer->getNumSlides(), 1);
    EXPECT_EQ(viewer->getCurSlide(), 0);
    EXPECT_EQ(viewer->getLastImage(), a.imageInfo);
    viewer->onImageDeleted(a.imageInfo.imageID);
    EXPECT_EQ(viewer->getNumSlides(), 0);
    EXPECT_FALSE(viewer->isVisible());
    EXPECT_TRUE(client.closed.empty()); // nothing left to name
}

TEST_F(SlideshowTest, FilesModeFollowsRemovedFilesByTheirExactPath)
{
    const fs::path a = writePicture(dir / "folder" / "a.jpg");
    const fs::path b = writePicture(dir / "folder" / "b.jpg");
    // These slides have no catalogue ID, so the path is all that a removal can be matched by.
    start({Slide::image(Data::INVALID_ID, a), Slide::image(Data::INVALID_ID, b)}, 0, true);
    Data::RevisionFile none;
    viewer->onFileRemoved(dir / "folder" / "A.jpg", false, none); // another file on Linux
    viewer->onFileRemoved(a, true, none);                         // still there
    EXPECT_EQ(viewer->getNumSlides(), 2);
    // The path is normalized before it is compared: the extra "." still names a.jpg, while the
    // capital A above did not.
    viewer->onFileRemoved(dir / "folder" / "." / "a.jpg", false, none);
    EXPECT_EQ(viewer->getNumSlides(), 1);
    EXPECT_EQ(viewer->getSlide(0).imageInfo.imagePath, b);
}

TEST_F(SlideshowTest, TheFoldersMediumGoingAwayClosesTheShow)
{
    const int32_t stickID = plugStick();
    const fs::path a = writePicture(stick() / "a.jpg");
    // The medium is handed over at the start, which ties the show to the stick.
    start({Slide::image(Data::INVALID_ID, a)}, 0, true, stickID);
    viewer->onMediaChanged(stickID); // still connected: nothing
    EXPECT_EQ(viewer->getNumSlides(), 1);
    unplugStick();
    // The same notice as before; what differs is that the stick is now unplugged.
    viewer->onMediaChanged(stickID);
    EXPECT_EQ(viewer->getNumSlides(), 0);
    EXPECT_FALSE(viewer->isVisible());
}

TEST_F(SlideshowTest, TheClientHearsTheLastImageInBothModes)
{
    const Slide a = imageSlide("a.jpg");
    const fs::path loose = writePicture(dir / "folder" / "loose.jpg");
    struct Case {
        std::vector<Slide> slides;
        int current;
        bool filesMode;
        ViewedImage last;
    };
    const Case cases[] = {
        {{a, Slide::note(L"n")}, 0, false, a.imageInfo},
        {{a, Slide::note(L"n")}, 1, false, a.imageInfo}, // the image before the note
        {{Slide::image(Data::INVALID_ID, loose)}, 0, true, {Data::INVALID_ID, loose}},
    };
    for (const Case& c : cases) {
        // The client serves all the cases, so its list is emptied for the count of one to hold.
        // The cookies pile up, which is why the last one is checked.
        client.closed.clear();
        start(c.slides, c.current, c.filesMode);
        viewer->onCommand(Viewer::ID_CLOSE);
        ASSERT_EQ(client.closed.size(), 1u);
        EXPECT_EQ(client.closed[0], c.last);
        EXPECT_EQ(client.cookies.back(), 77);
        EXPECT_FALSE(viewer->isVisible());
    }
}

TEST_F(SlideshowTest, APlainFileWhoseImageIsFoundTakesItsID)
{
    // Puts the picture into the catalogue first, while the slide below is given only its path.
    const int32_t id = catalogued("known.jpg");
    start({Slide::image(Data::INVALID_ID, disk() / "known.jpg"), Slide::note(L"n")}, 0, true);
    // The ID arrives some time after the start, so the test waits for it before closing; otherwise
    // the client could be told of the image without its ID.
    ASSERT_TRUE(QTest::qWaitFor([&] { return viewer->getSlide(0).imageInfo.imageID == id; }, 5000));
    viewer->onCommand(Viewer::ID_CLOSE);
    ASSERT_EQ(client.closed.size(), 1u);
    EXPECT_EQ(client.closed[0].imageID, id);
}

} // namespace
