// The full-screen slideshow: a frameless window over the main window's
// screen showing one slide at a time (an image, or a text slide with an
// album note), stepping through a list by command, key, wheel or by itself
// ("play"). Its children are the content window, which draws the slide and
// takes the input, and the navigation bar along the bottom.
//
// There is one viewer, made hidden by the main window and hidden, not
// destroyed, between slideshows. Whoever starts a slideshow gives the slides
// and a client, which hears the last image shown when the slideshow closes.
// The settings are Options::theSlideshowOptions.
//
// User-interface thread only, except onCriticalError (any thread).
#pragma once

#include "Data/DataManager.h"
#include "Data/MediasManager.h"
#include "Slideshow/Slide.h"
#include "Utils/CriticalErrorNotifier.h"

#include <QTimer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace Images {
class BitmapsReader;
}
namespace Platform::Desktop {
class ScreenSaverInhibitor;
}

namespace Slideshow {

class SlideshowContentWnd;
class SlideshowNavBar;

class SlideshowViewer : public QWidget,
                        public Data::DataManager::DataManagerObserver,
                        public Data::MediasManager::MediasObserver,
                        public Utils::CriticalErrorNotifier::CriticalErrorObserver {
public:
    class SlideshowViewerClient {
    public:
        virtual ~SlideshowViewerClient() = default;
        // The slideshow this client started has closed; the last image shown,
        // and the cookie given to start.
        virtual void onSlideshowClosed(SlideshowViewer* viewer, const ViewedImage& lastImage, int32_t cookie)
        {
            (void)viewer, (void)lastImage, (void)cookie;
        }
    };

    enum Command {
        ID_FIRST = 1400,
        ID_LAST = 1401,
        ID_PREVIOUS = 1402,
        ID_NEXT = 1403,
        ID_PLAY = 1404,
        ID_CLOSE = 1405,
        ID_OPTIONS = 1406,
        ID_HELP = 1407,
        ID_TOGGLE_NAVBAR = 1408,
        ID_ZOOM_100 = 818,
        ID_ZOOM_FIT = 819,
        ID_ZOOM_IN = 820,
        ID_ZOOM_OUT = 821,
        ID_DELETE_IMAGE = 550,
        ID_DELETE_FILE = 554,
    };
    static constexpr int NAVBAR_HEIGHT = 50;
    static constexpr int PLAY_TIMER_MS = 200;
    // While a due slide waits for its picture.
    static constexpr int READY_CHECK_MS = 20;
    static constexpr uint32_t HELP_CONTEXT = 290;
    static constexpr int OPTIONS_PAGE = 2;

    // The reader defaults to the program's one; the inhibitor to the session's.
    explicit SlideshowViewer(Images::BitmapsReader* reader = nullptr,
                             std::unique_ptr<Platform::Desktop::ScreenSaverInhibitor> inhibitor = nullptr);
    ~SlideshowViewer() override;

    // Makes the hidden window, owned by the main window (which may be null).
    void create(QWidget* mainFrame);
    // Shows the slides from startingSlide; plays when play mode is on.
    void start(SlideshowViewerClient* client, bool filesMode, int32_t mediaID, const std::vector<Slide>& slides,
               int startingSlide, int32_t cookie);
    // The close command (the main window calls it before opening another
    // file in a slideshow).
    void closeSlideshow();
    // After the options changed.
    void applyOptions();

    int getCurSlide() const { return curSlide; }
    int getNumSlides() const { return int(slides.size()); }
    const Slide& getSlide(int index) const { return slides.at(size_t(index)); }
    bool isFilesMode() const { return filesMode; }
    bool isPlaying() const { return nowPlaying; }
    const ViewedImage& getLastImage() const { return lastImage; }
    // Indices of the image slides to read (-1: none).
    void getNeighbours(int& prev, int& cur, int& next) const;
    // The reader found the catalogue id of an image slide's file.
    bool setSlideImageID(int index, int32_t imageID, const std::filesystem::path& imagePath);
    bool isSlideReady(int index);
    void showSlide(int index);
    void play();
    void pause();
    void stopTimer();

    // Runs a command of the table above; false for an unknown one.
    bool onCommand(int command);
    // One tick of the play timer.
    void onPlayTimer();
    // Milliseconds to the play timer's next tick.
    int getPlayTimerInterval() const { return playTimer.interval(); }

    SlideshowContentWnd* getContentWnd() const { return contentWnd; }
    SlideshowNavBar* getNavBar() const { return navBar; }

    // Milliseconds of a steady clock; tests set their own.
    std::function<int64_t()> clock;
    // Opens the options dialog on a page, modal over the given window; the
    // shell sets it. Without it the command does nothing.
    static std::function<void(QWidget* parent, int page)>& optionsDialogHook();
    // Whether image mode is open (it keeps the reader's images when the
    // slideshow ends); the shell sets it.
    static std::function<bool()>& imageModeQuery();

    // DataManagerObserver
    void onImageDeleted(int32_t imageID) override;
    void onFileRemoved(const std::filesystem::path& path, bool exists, const Data::RevisionFile& file) override;
    // MediasObserver
    void onMediaChanged(int32_t mediaID) override;
    void onMediaPrompt(bool shown) override;
    // CriticalErrorObserver
    void onCriticalError() override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;

private:
    void rebuildSlidesList();
    void updateLastImage();
    void removeSlide(int index);
    void closeWindow(bool critical);
    void toggleNavigationBar();
    void setNavigationBarShown(bool shown);
    void layoutChildren();
    void deleteCurrent(int command);

    Images::BitmapsReader* reader;
    std::unique_ptr<Platform::Desktop::ScreenSaverInhibitor> inhibitor;
    QWidget* mainFrame = nullptr;
    SlideshowContentWnd* contentWnd = nullptr;
    SlideshowNavBar* navBar = nullptr;

    SlideshowViewerClient* client = nullptr;
    int32_t cookie = 0;
    bool filesMode = false;
    int32_t mediaID = Data::INVALID_ID;
    std::vector<Slide> originalSlidesList;
    std::vector<Slide> slides;
    int curSlide = 0;
    ViewedImage lastImage;
    bool nowPlaying = false;
    QTimer playTimer;
    int64_t slideTime = 0;
    bool observing = false;
};

// The program's one viewer; the main window makes it and sets this.
extern SlideshowViewer* theSlideshowViewer;

// A client that wants nothing back (a file named on the command line).
class DummySlideshowViewerClient : public SlideshowViewer::SlideshowViewerClient {};

} // namespace Slideshow
