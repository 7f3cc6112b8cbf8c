/*
 * Runs a full-screen slideshow over two copies of a slide list: the list as given and the list
 * shown, which loses its text slides when album notes are off. Stepping, play ticks that are due
 * and removals that leave slides go through showSlide, which moves the current index, notes the
 * image to report back and restarts the slide's time. create must come before start, which needs
 * the child windows. The delete commands leave both lists alone; a slide goes when the data
 * manager's notification arrives. Closing stops play, tells the client at most once and empties
 * the lists.
 */
#include "Slideshow/SlideshowViewer.h"

#include "Data/CatalogueForViews.h"
#include "Data/FilesDeleter.h"
#include "Data/ImagesDeletion.h"
#include "Images/BitmapsReader.h"
#include "Options/SlideshowOptions.h"
#include "Platform/Desktop/ScreenSaverInhibitor.h"
#include "Slideshow/SlideshowContentWnd.h"
#include "Slideshow/SlideshowNavBar.h"
#include "UI/Utils/DialogMessageBoxService.h"
#include "UI/Utils/HelpManager.h"
#include "UI/Utils/UserInterfaceThread.h"
#include "Utils/Exceptions.h"
#include "Utils/FileUtils.h"
#include "Utils/Logging.h"

#include <QCloseEvent>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QMetaObject>
#include <QScreen>
#include <QWindow>

#include <algorithm>

namespace Slideshow {

using Options::theSlideshowOptions;

SlideshowViewer* theSlideshowViewer = nullptr;

namespace {

int64_t steadyMilliseconds()
{
    // Started on the first call, so the values count from then; only differences between two
    // readings mean anything.
    static QElapsedTimer timer = [] {
        QElapsedTimer started;
        started.start();
        return started;
    }();
    return timer.elapsed();
}

} // namespace

std::function<void(QWidget*, int)>& SlideshowViewer::optionsDialogHook()
{
    // A function-local static is built on first use, so the hook can be set whatever the order in
    // which other static objects start. It is empty until then, so callers test it first.
    static std::function<void(QWidget*, int)> hook;
    return hook;
}

std::function<bool()>& SlideshowViewer::imageModeQuery()
{
    static std::function<bool()> query;
    return query;
}

SlideshowViewer::SlideshowViewer(Images::BitmapsReader* reader,
                                 std::unique_ptr<Platform::Desktop::ScreenSaverInhibitor> inhibitor)
    : clock(steadyMilliseconds), reader(reader), inhibitor(std::move(inhibitor))
{
    // A null inhibitor is replaced here, so play and stopTimer can use the pointer without a test.
    // A null reader stays null until create.
    if (!this->inhibitor)
        this->inhibitor = Platform::Desktop::ScreenSaverInhibitor::createForSession();
    playTimer.setInterval(PLAY_TIMER_MS);
    connect(&playTimer, &QTimer::timeout, this, &SlideshowViewer::onPlayTimer);
    Data::theMediasManager.addObserver(this);
    Utils::CriticalErrorNotifier::addObserver(this);
}

SlideshowViewer::~SlideshowViewer()
{
    stopTimer();
    // The data manager is joined only in create, so a viewer that was never created must not be
    // taken off its list.
    if (observing)
        Data::theDataManager.removeObserver(this);
    Utils::CriticalErrorNotifier::removeObserver(this);
    Data::theMediasManager.removeObserver(this);
}

void SlideshowViewer::create(QWidget* frame)
{
    mainFrame = frame;
    // Qt::Window keeps this a top-level window although it has a parent; without the flag it would
    // be embedded in the main window.
    setParent(frame, Qt::Window | Qt::FramelessWindowHint);
    setAttribute(Qt::WA_DeleteOnClose, false);
    setCursor(Qt::ArrowCursor);
    QPalette black = palette();
    black.setColor(QPalette::Window, Qt::black);
    setPalette(black);
    setAutoFillBackground(true);
    if (!reader)
        reader = &Data::theBitmapsReader();
    contentWnd = new SlideshowContentWnd(this, *reader);
    navBar = new SlideshowNavBar(this);
    navBar->setVisible(theSlideshowOptions.navigationBarVisible);
    QScreen* screen = frame ? frame->screen() : QGuiApplication::primaryScreen();
    if (screen)
        resize(screen->size());
    // Qt holds back the resize event of a hidden widget until it is shown, so the children are
    // placed directly.
    layoutChildren();
    Data::theDataManager.addObserver(this);
    observing = true;
}

void SlideshowViewer::start(SlideshowViewerClient* newClient, bool newFilesMode, int32_t newMediaID,
                            const std::vector<Slide>& newSlides, int startingSlide, int32_t newCookie)
{
    SL_ASSERT_MSG(newClient != nullptr, L"_client != NULL");
    SL_ASSERT_MSG(contentWnd != nullptr, L"IsWindow(m_hWnd)");
    SL_ASSERT_MSG(startingSlide >= 0 && startingSlide < int(newSlides.size()),
                  L"startingSlide >= 0 && startingSlide < (int)_slides.size()");
    client = newClient;
    filesMode = newFilesMode;
    cookie = newCookie;
    // Start from empty, or an image of the previous slideshow could be reported when this one
    // closes.
    lastImage.clear();
    originalSlidesList = newSlides;
    slides = newSlides;
    curSlide = startingSlide;
    // Needs slides and curSlide set above. It may move curSlide, so startingSlide is not used
    // after this.
    rebuildSlidesList();
    // Only text slides were given and album notes are off: there is nothing to show and the window
    // stays as it was.
    if (slides.empty())
        return;
    // Outside files mode the id is invalid, which makes onMediaChanged ignore every medium.
    mediaID = filesMode ? newMediaID : Data::INVALID_ID;
    // Full screen on the screen that shows the main window.
    if (mainFrame && mainFrame->screen()) {
        // winId makes Qt create the native window; before that windowHandle is null and no screen
        // could be set.
        if (!windowHandle())
            winId();
        if (windowHandle())
            windowHandle()->setScreen(mainFrame->screen());
        setGeometry(mainFrame->screen()->geometry());
    }
    showFullScreen();
    navBar->setVisible(theSlideshowOptions.navigationBarVisible);
    layoutChildren();
    contentWnd->startSlideshow();
    showSlide(curSlide);
    contentWnd->setFocus();
    if (theSlideshowOptions.playModeEnabled)
        play();
}

// Fills the shown list again from the original one and finds the current slide's new index. For
// image A, a note and image B with curSlide 2, turning notes off leaves A and B and curSlide
// becomes 1; had the note been current, B would take its place, also at 1. The list must not be
// empty on entry, but may be on return, so callers test it.
void SlideshowViewer::rebuildSlidesList()
{
    SL_ASSERT_MSG(curSlide >= 0 && curSlide < int(slides.size()), L"curSlide >= 0 && curSlide < (int)slides.size()");
    // A copy, because slides is overwritten below.
    Slide current = slides[size_t(curSlide)];
    if (theSlideshowOptions.showAlbumNotes) {
        slides = originalSlidesList;
    } else {
        if (current.type == Slide::TEXT_SLIDE) {
            // The nearest image slide after it, else before it.
            auto here = std::find(originalSlidesList.begin(), originalSlidesList.end(), current);
            auto after = std::find_if(here, originalSlidesList.end(),
                                      [](const Slide& s) { return s.type == Slide::IMAGE_SLIDE; });
            if (after != originalSlidesList.end()) {
                current = *after;
            } else {
                for (auto before = here; before != originalSlidesList.begin();) {
                    --before;
                    if (before->type == Slide::IMAGE_SLIDE) {
                        current = *before;
                        break;
                    }
                }
            }
        }
        slides.clear();
        for (const Slide& slide : originalSlidesList)
            if (slide.type == Slide::IMAGE_SLIDE)
                slides.push_back(slide);
    }
    if (slides.empty()) {
        curSlide = 0;
        return;
    }
    auto found = std::find(slides.begin(), slides.end(), current);
    SL_ASSERT_MSG(found != slides.end(), L"i < (int)slides.size()");
    curSlide = int(found - slides.begin());
}

void SlideshowViewer::applyOptions()
{
    if (slides.empty())
        return;
    rebuildSlidesList();
    if (slides.empty()) {
        // With lastImage empty, the close command does not call the client.
        lastImage.clear();
        closeSlideshow();
        return;
    }
    showSlide(curSlide);
}

// Finds the nearest image slides around the current one, passing over text slides; cur stays -1
// when the current slide is text.
void SlideshowViewer::getNeighbours(int& prev, int& cur, int& next) const
{
    prev = cur = next = -1;
    const int count = int(slides.size());
    if (curSlide < 0 || curSlide >= count)
        return;
    auto isImage = [&](int i) { return slides[size_t(i)].type == Slide::IMAGE_SLIDE; };
    if (isImage(curSlide))
        cur = curSlide;
    for (int i = curSlide - 1; i >= 0 && prev < 0; --i)
        if (isImage(i))
            prev = i;
    for (int i = curSlide + 1; i < count && next < 0; ++i)
        if (isImage(i))
            next = i;
    // No image follows, so the list's first image is taken, ready for play to wrap round. With
    // images at 0, 1 and 2 and curSlide 2, prev is 1 and next is 0. With only 0 and 1 and curSlide
    // 1, the first image is already prev, so next stays -1.
    if (next < 0) {
        for (int i = 0; i < count; ++i)
            if (isImage(i)) {
                if (i != cur && i != prev)
                    next = i;
                break;
            }
    }
}

bool SlideshowViewer::setSlideImageID(int index, int32_t imageID, const std::filesystem::path& imagePath)
{
    // The index alone is not enough, since removals shift the slides; the path shows whether the
    // answer still belongs to this slide.
    if (index < 0 || index >= int(slides.size()) || slides[size_t(index)].imageInfo.imagePath != imagePath)
        return false;
    SL_ASSERT_MSG(slides.size() == originalSlidesList.size(), L"slides.size() == originalSlidesList.size()");
    SL_ASSERT_MSG(slides[size_t(index)] == originalSlidesList[size_t(index)],
                  L"slides[index] == originalSlidesList[index]");
    SL_ASSERT_MSG(slides[size_t(index)].imageInfo.imageID == Data::INVALID_ID,
                  L"slides[index].imageInfo.imageID == INVALID_ID");
    slides[size_t(index)].imageInfo.imageID = imageID;
    // Stored in the original list too, so that the id survives the next rebuild.
    originalSlidesList[size_t(index)].imageInfo.imageID = imageID;
    // lastImage is a copy and would otherwise keep the invalid id.
    if (index == curSlide)
        updateLastImage();
    return true;
}

bool SlideshowViewer::isSlideReady(int index)
{
    const Slide& slide = slides.at(size_t(index));
    if (slide.type == Slide::TEXT_SLIDE)
        return true;
    return reader->isImageReady(slide.imageInfo.imageID, slide.imageInfo.imagePath);
}

// On a text slide the first image after it counts, else the nearest before it. If there is none,
// lastImage stays empty.
void SlideshowViewer::updateLastImage()
{
    lastImage.clear();
    if (slides.empty())
        return;
    if (slides[size_t(curSlide)].type == Slide::IMAGE_SLIDE) {
        lastImage = slides[size_t(curSlide)].imageInfo;
        return;
    }
    for (size_t i = size_t(curSlide) + 1; i < slides.size(); ++i)
        if (slides[i].type == Slide::IMAGE_SLIDE) {
            lastImage = slides[i].imageInfo;
            return;
        }
    for (int i = curSlide - 1; i >= 0; --i)
        if (slides[size_t(i)].type == Slide::IMAGE_SLIDE) {
            lastImage = slides[size_t(i)].imageInfo;
            return;
        }
}

void SlideshowViewer::showSlide(int index)
{
    SL_ASSERT_MSG(index >= 0 && index < int(slides.size()), L"index >= 0 && index < (int)slides.size()");
    // Set before the content window is told, as showCurrentSlide is given no index.
    curSlide = index;
    updateLastImage();
    contentWnd->showCurrentSlide();
    navBar->updateButtons(curSlide > 0, curSlide < int(slides.size()) - 1);
    slideTime = clock();
    // Waiting for a picture may have left the short interval; go back to the normal one. This does
    // not start a stopped timer.
    playTimer.setInterval(PLAY_TIMER_MS);
}

// ---- playing ----

void SlideshowViewer::play()
{
    if (nowPlaying)
        return;
    theSlideshowOptions.playModeEnabled = true;
    nowPlaying = true;
    // The current slide gets its full delay from now, however long it has been on screen.
    slideTime = clock();
    inhibitor->inhibit(QStringLiteral("Slideshow"));
    // The toggle can only hide the bar here, and hiding does not pause, so play is not undone.
    if (theSlideshowOptions.navigationBarVisible)
        toggleNavigationBar();
    contentWnd->showCursor(false);
    SL_ASSERT_MSG(!playTimer.isActive(), L"timerID == 0");
    playTimer.start();
}

void SlideshowViewer::onPlayTimer()
{
    if (!nowPlaying)
        return;
    SL_ASSERT_MSG(!slides.empty(), L"!slides.empty()");
    // With a playDelay of 3 and 2900 ms gone, 3000 - 2900 leaves 100, so the next tick comes after
    // 100 ms and not 200. At 0 or less the slide is due.
    const int64_t left = int64_t(theSlideshowOptions.playDelay) * 1000 - (clock() - slideTime);
    if (left > 0) {
        // The last tick before the slide's time comes when it is up, not up
        // to a whole tick later.
        playTimer.setInterval(int(std::clamp<int64_t>(left, 1, PLAY_TIMER_MS)));
        return;
    }
    // Waiting for the next slide to be read: looked at often, so that it
    // follows soon after its picture is ready.
    playTimer.setInterval(READY_CHECK_MS);
    int next = curSlide + 1;
    // The last slide has had its full time by now. Without repeat, pause also turns play mode off
    // and brings the navigation bar back.
    if (next >= int(slides.size())) {
        if (!theSlideshowOptions.repeatPlay) {
            pause();
            return;
        }
        next = 0;
    }
    // A slide stays until the next one is read.
    if (isSlideReady(next))
        showSlide(next);
}

// Leaves playModeEnabled as it is, unlike pause, so play can resume after a media prompt and the
// next start plays again. The nowPlaying test pairs each uninhibit with one inhibit.
void SlideshowViewer::stopTimer()
{
    if (!nowPlaying)
        return;
    nowPlaying = false;
    playTimer.stop();
    inhibitor->uninhibit();
}

void SlideshowViewer::pause()
{
    if (!nowPlaying && !theSlideshowOptions.playModeEnabled)
        return;
    stopTimer();
    // Both flags must be off before the toggle below: showing the bar calls pause again, and that
    // call has to return at once.
    theSlideshowOptions.playModeEnabled = false;
    if (!theSlideshowOptions.navigationBarVisible)
        toggleNavigationBar();
}

// ---- commands ----

bool SlideshowViewer::onCommand(int command)
{
    switch (command) {
    case ID_FIRST:
    case ID_LAST:
    case ID_PREVIOUS:
    case ID_NEXT: {
        pause();
        if (slides.empty())
            return true;
        const int last = int(slides.size()) - 1;
        // Stepping by hand stops at the ends and does not wrap: with five slides, next on index 4
        // gives 4 again and nothing is redrawn.
        const int index = command == ID_FIRST  ? 0
                          : command == ID_LAST ? last
                          : command == ID_PREVIOUS ? std::max(curSlide - 1, 0)
                                                   : std::min(curSlide + 1, last);
        if (index != curSlide)
            showSlide(index);
        return true;
    }
    case ID_PLAY:
        play();
        return true;
    case ID_CLOSE: {
        stopTimer();
        // The client is cleared before it is called, so a second close, even one made from inside
        // the callback, does not tell it again.
        SlideshowViewerClient* told = client;
        client = nullptr;
        if (told && !lastImage.isEmpty()) {
            hide();
            told->onSlideshowClosed(this, lastImage, cookie);
        }
        closeWindow(false);
        return true;
    }
    case ID_OPTIONS: {
        theSlideshowOptions.save();
        if (auto& hook = optionsDialogHook()) {
            Utils::UI::DialogMessageBoxService::OwnerScope owner(this);
            hook(this, OPTIONS_PAGE);
        }
        // The slideshow may have closed meanwhile, as applyOptions does when no slide is left; the
        // main window is then brought forward.
        if (isVisible()) {
            contentWnd->setFocus();
            contentWnd->update();
        } else if (mainFrame) {
            mainFrame->activateWindow();
        }
        return true;
    }
    case ID_HELP:
        pause();
        HelpManager::getInstance().showHelp(HELP_CONTEXT);
        return true;
    case ID_TOGGLE_NAVBAR:
        toggleNavigationBar();
        return true;
    case ID_ZOOM_100:
    case ID_ZOOM_FIT:
    case ID_ZOOM_IN:
    case ID_ZOOM_OUT:
        contentWnd->onZoomCommand(command);
        return true;
    case ID_DELETE_IMAGE:
    case ID_DELETE_FILE:
        deleteCurrent(command);
        return true;
    default:
        return false;
    }
}

// Deletes the current image from the catalogue, or its file in files mode. The first test compares
// two booleans: deleting an image in files mode, or a file outside it, makes them equal and
// nothing happens.
void SlideshowViewer::deleteCurrent(int command)
{
    // Each works in its own mode only.
    if ((command == ID_DELETE_IMAGE) == filesMode)
        return;
    // Otherwise the timer could move to another slide while the user is being asked.
    pause();
    if (slides.empty() || slides[size_t(curSlide)].type != Slide::IMAGE_SLIDE)
        return;
    // A copy, because removeSlide may erase the entry while the deletion is running.
    const ViewedImage info = slides[size_t(curSlide)].imageInfo;
    Utils::UI::DialogMessageBoxService::OwnerScope owner(this);
    try {
        if (command == ID_DELETE_IMAGE) {
            SL_ASSERT_MSG(info.imageID != Data::INVALID_ID, L"info.imageID != INVALID_ID");
            Data::deleteImagesAndFiles({info.imageID});
        } else {
            SL_ASSERT_MSG(!info.imagePath.empty(), L"!info.imagePath.empty()");
            std::vector<Data::FilesDeleter::FileRec> files(1);
            files[0].path = info.imagePath;
            Data::FilesDeleter::deleteFiles(files, false, false);
        }
    } catch (const Utils::Exceptions::ActivityException&) {
        // cancelled by the user
    }
}

void SlideshowViewer::toggleNavigationBar()
{
    // Flipped before pause is called, so pause finds the bar already marked visible and does not
    // toggle it back.
    theSlideshowOptions.navigationBarVisible = !theSlideshowOptions.navigationBarVisible;
    if (theSlideshowOptions.navigationBarVisible)
        pause();
    setNavigationBarShown(theSlideshowOptions.navigationBarVisible);
}

void SlideshowViewer::setNavigationBarShown(bool shown)
{
    if (!navBar)
        return;
    navBar->setVisible(shown);
    layoutChildren();
}

void SlideshowViewer::layoutChildren()
{
    if (!contentWnd)
        return;
    const int w = width(), h = height();
    const bool barShown = theSlideshowOptions.navigationBarVisible;
    // With a height of 1080 and the bar shown, the content gets 1030 and the bar starts at 1030.
    // The lower bound of 0 covers windows shorter than the bar.
    contentWnd->setGeometry(0, 0, w, barShown ? std::max(0, h - NAVBAR_HEIGHT) : h);
    navBar->setGeometry(0, h - NAVBAR_HEIGHT, w, NAVBAR_HEIGHT);
}

// Shared by the close command and the critical error path. The latter skips saving the options and
// never reaches the client.
void SlideshowViewer::closeWindow(bool critical)
{
    stopTimer();
    if (!critical)
        theSlideshowOptions.save();
    hide();
    originalSlidesList.clear();
    slides.clear();
    curSlide = 0;
    if (contentWnd)
        contentWnd->closeSlideshow(critical);
}

void SlideshowViewer::closeSlideshow()
{
    onCommand(ID_CLOSE);
}

// ---- following the data ----

void SlideshowViewer::removeSlide(int index)
{
    SL_ASSERT_MSG(index >= 0 && index < int(slides.size()), L"index >= 0 && index < slides.size()");
    // Searched by value, because the two lists have different indices while text slides are
    // hidden.
    auto original = std::find(originalSlidesList.begin(), originalSlidesList.end(), slides[size_t(index)]);
    SL_ASSERT_MSG(original != originalSlidesList.end(), L"indexOriginal < originalSlidesList.size()");
    originalSlidesList.erase(original);
    slides.erase(slides.begin() + index);
    if (!slides.empty()) {
        // Removing the last of three slides while it is shown leaves two, so curSlide goes from 2
        // to 1.
        if (curSlide >= int(slides.size()))
            curSlide = int(slides.size()) - 1;
        showSlide(curSlide);
        return;
    }
    curSlide = 0;
    lastImage.clear();
    closeSlideshow();
}

void SlideshowViewer::onImageDeleted(int32_t imageID)
{
    if (filesMode)
        return;
    for (size_t i = 0; i < slides.size(); ++i)
        if (slides[i].type == Slide::IMAGE_SLIDE && slides[i].imageInfo.imageID == imageID) {
            // Return at once: removeSlide has changed the list being walked and may have closed
            // the slideshow.
            removeSlide(int(i));
            return;
        }
}

void SlideshowViewer::onFileRemoved(const std::filesystem::path& path, bool exists, const Data::RevisionFile&)
{
    if (!filesMode || exists)
        return;
    // Paths compare exactly: on Linux "a.jpg" and "A.jpg" are two files.
    const std::filesystem::path removed = Utils::normalizePath(path);
    for (size_t i = 0; i < slides.size(); ++i)
        if (slides[i].type == Slide::IMAGE_SLIDE && Utils::normalizePath(slides[i].imageInfo.imagePath) == removed) {
            removeSlide(int(i));
            return;
        }
}

void SlideshowViewer::onMediaChanged(int32_t changedMediaID)
{
    if (!filesMode || slides.empty() || changedMediaID != mediaID || mediaID == Data::INVALID_ID)
        return;
    // Only the loss of the medium matters; other changes to it leave the slideshow running.
    if (Data::theMediasManager.isMediaConnected(mediaID))
        return;
    originalSlidesList.clear();
    slides.clear();
    curSlide = 0;
    // None of the files can be reached now, so no last image is reported to the client.
    lastImage.clear();
    closeSlideshow();
}

void SlideshowViewer::onMediaPrompt(bool shown)
{
    if (slides.empty() || !theSlideshowOptions.playModeEnabled)
        return;
    // stopTimer and not pause, since pause would clear playModeEnabled and the call after the
    // prompt would then return early.
    if (shown)
        stopTimer();
    else
        play();
}

void SlideshowViewer::onCriticalError()
{
    // The crash path may run on any thread; windows are touched on ours only.
    if (!Utils::UI::UserInterfaceThread::isCurrent())
        return;
    closeWindow(true);
}

// ---- window ----

void SlideshowViewer::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutChildren();
}

void SlideshowViewer::closeEvent(QCloseEvent* event)
{
    // Qt must not close the window itself; the close command hides it and tells the client.
    event->ignore();
    if (isVisible())
        closeSlideshow();
}

void SlideshowViewer::focusInEvent(QFocusEvent* event)
{
    QWidget::focusInEvent(event);
    if (contentWnd)
        contentWnd->setFocus();
}

} // namespace Slideshow
