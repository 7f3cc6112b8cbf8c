// A slideshow over a real catalogue and the real bitmaps reader, with a
// clock and a screen-saver session of the test's own.
#pragma once

#include "../Data/ImageCatalogueFixture.h"
#include "Data/CatalogueForViews.h"
#include "Images/BitmapsReader.h"
#include "Options/SlideshowOptions.h"
#include "Platform/Desktop/ScreenSaverInhibitor.h"
#include "Slideshow/SlideshowContentWnd.h"
#include "Slideshow/SlideshowNavBar.h"
#include "Slideshow/SlideshowViewer.h"

#include <QDir>
#include <QIcon>
#include "UI/Utils/CBitmapButtonEx.h"
#include <QTest>
#include "Support/TestPaths.h"

namespace Testing {

// Runs a slideshow viewer under a test's control: time is a number that the test moves by hand,
// and the screen-saver calls and closings land in lists that the test reads afterwards. The
// catalogue feeds the reader and the reader feeds the viewer, so setup builds them in that order
// and teardown drops them in reverse. The inhibitor here records changes of state only, so a
// repeated call leaves no entry and the list alternates between the two words.
class FakeInhibitor : public Platform::Desktop::ScreenSaverInhibitor {
public:
    explicit FakeInhibitor(std::vector<std::string>& calls) : calls(calls) {}
    void inhibit(const QString&) override
    {
        if (held)
            return;
        held = true;
        calls.push_back("inhibit");
    }
    void uninhibit() override
    {
        if (!held)
            return;
        held = false;
        calls.push_back("uninhibit");
    }
    bool isInhibited() const override { return held; }

private:
    std::vector<std::string>& calls;
    bool held = false;
};

class RecordingClient : public Slideshow::SlideshowViewer::SlideshowViewerClient {
public:
    void onSlideshowClosed(Slideshow::SlideshowViewer*, const ViewedImage& lastImage, int32_t cookie) override
    {
        closed.push_back(lastImage);
        cookies.push_back(cookie);
    }
    std::vector<ViewedImage> closed;
    std::vector<int32_t> cookies;
};

class SlideshowTest : public ImageCatalogueTest {
protected:
    using Slide = Slideshow::Slide;
    using Viewer = Slideshow::SlideshowViewer;

    void SetUp() override
    {
        ImageCatalogueTest::SetUp();
        Options::theSlideshowOptions.load();
        QIcon::setFallbackThemeName(QStringLiteral("breeze")); // as the program does at start-up
        catalogue = std::make_unique<Data::CatalogueForBitmaps>(Data::theDataManager);
        reader = std::make_unique<Images::BitmapsReader>(*catalogue);
        // The viewer owns the inhibitor, which writes into a list of the fixture, so the entries
        // can still be read after the viewer has closed the show.
        viewer = std::make_unique<Viewer>(reader.get(), std::make_unique<FakeInhibitor>(inhibitions));
        viewer->clock = [this] { return now; };
        viewer->create(nullptr);
        viewer->resize(640, 480);
    }
    void TearDown() override
    {
        // The viewer holds a plain pointer to the reader, so it goes first, and all three go
        // before the base class takes its data down.
        viewer.reset();
        reader.reset();
        catalogue.reset();
        ImageCatalogueTest::TearDown();
    }

    int32_t catalogued(const std::string& name, int width = 320, int height = 240)
    {
        return addImage({writePicture(disk() / name, width, height)});
    }
    Slide imageSlide(const std::string& name) { return Slide::image(catalogued(name)); }
    void start(const std::vector<Slide>& slides, int first = 0, bool filesMode = false, int32_t mediaID = 0)
    {
        viewer->start(&client, filesMode, mediaID, slides, first, 77);
    }
    // Waits until the reader has read the current slide and its neighbours.
    void waitForReads()
    {
        int prev = -1, cur = -1, next = -1;
        viewer->getNeighbours(prev, cur, next);
        for (int i : {prev, cur, next}) {
            // A negative index means that there is no such neighbour, as at either end of the
            // show.
            if (i >= 0) {
                // A timeout ends this helper but not the test that called it, which runs on with
                // the failure recorded.
                ASSERT_TRUE(QTest::qWaitFor([&] { return viewer->isSlideReady(i); }, 5000)) << i;
            }
        }
    }
    Slideshow::SlideshowContentWnd& content() { return *viewer->getContentWnd(); }

    static void saveScreenshot(QWidget& widget, const QString& name)
    {
        const QImage picture = widget.grab().toImage();
        // Samples every seventh pixel both ways and stops at the first that differs from the top
        // left corner.
        bool blank = true;
        for (int y = 0; y < picture.height() && blank; y += 7)
            for (int x = 0; x < picture.width() && blank; x += 7)
                blank = picture.pixel(x, y) == picture.pixel(0, 0);
        EXPECT_FALSE(blank) << name.toStdString();
        QDir().mkpath(Testing::screenshotsDir());
        picture.save(Testing::screenshotsDir() + QStringLiteral("/") + name + QStringLiteral(".png"));
    }

    // In milliseconds, while the play delay is in seconds: with a delay of 3, playing from 1000 is
    // due to advance at 4000.
    int64_t now = 1000;
    std::vector<std::string> inhibitions;
    RecordingClient client;
    std::unique_ptr<Data::CatalogueForBitmaps> catalogue;
    std::unique_ptr<Images::BitmapsReader> reader;
    std::unique_ptr<Viewer> viewer;
};

} // namespace Testing
