// Speed of the slideshow and of the viewer helper on 24-megapixel JPEGs
// (quality 90), offscreen, with the real bitmaps reader. Prints its figures
// and the ratios measured in the same run, best of five:
//  - first picture: from start to the end of the first paint in a final
//    state, against "djpeg -scale 3/8" of the same file (libjpeg-turbo-progs;
//    skipped with a message when djpeg is absent);
//  - next slide, read ahead: user-interface time from Next to the end of
//    the paint, caption included;
//  - zoom: a full repaint of a 1920 x 1080 window at each level from 10 to
//    800 %, right after the zoom (the zoomed bitmap still being made), and
//    an arrow-key pan tick at 100 %.
#include "BenchSupport.h"
#include "Images/BitmapsCatalogue.h"
#include "Images/BitmapsReader.h"
#include "Options/SlideshowOptions.h"
#include "Platform/Desktop/ScreenSaverInhibitor.h"
#include "Slideshow/SlideshowContentWnd.h"
#include "Slideshow/SlideshowViewer.h"
#include "Utils/Buffer.h"
#include "Utils/FileUtils.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace {

namespace fs = std::filesystem;
constexpr int WIDTH = 6000;
constexpr int HEIGHT = 4000;

// Plain files only: nothing is catalogued.
class FilesOnly : public Images::BitmapsCatalogue {
public:
    FetchStatus fetchImageFile(int32_t, bool, fs::path&) override { return IMAGE_MISSING; }
    void resetFetching() override {}
    bool findImageOfFile(const fs::path&, int32_t&, bool&) override { return false; }
    QSize getImageDimensions(int32_t) override { return QSize(0, 0); }
    std::unique_ptr<QImage> getThumbnailNow(int32_t, const fs::path&) override { return nullptr; }
};

class NoInhibitor : public Platform::Desktop::ScreenSaverInhibitor {
public:
    void inhibit(const QString&) override {}
    void uninhibit() override {}
    bool isInhibited() const override { return false; }
};

double milliseconds(const QElapsedTimer& timer)
{
    return double(timer.nsecsElapsed()) / 1e6;
}

bool waitFor(const std::function<bool()>& ready)
{
    return QTest::qWaitFor(ready, 60000);
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    const fs::path folder = dir.path().toStdString();
    std::vector<Slideshow::Slide> slides;
    for (int i = 0; i < 3; ++i) {
        CNBitmap photo;
        Bench::makePhotoLike(photo, WIDTH + i, HEIGHT);
        Utils::Buffer jpeg;
        photo.encode(FileFormatSpec(FMT_JPEG, 90), jpeg, nullptr);
        const fs::path path = folder / ("photo" + std::to_string(i) + ".jpg");
        Utils::writeFile(path, jpeg);
        slides.push_back(Slideshow::Slide::image(0, path));
    }
    Options::theSlideshowOptions.load();
    Options::theSlideshowOptions.navigationBarVisible = false;
    Options::theSlideshowOptions.playModeEnabled = false;
    Options::theSlideshowOptions.showFilenames = true;

    FilesOnly catalogue;
    Images::BitmapsReader reader(catalogue);
    reader.setScreenSize(QSize(1920, 1080));
    Slideshow::SlideshowViewer viewer(&reader, std::make_unique<NoInhibitor>());
    viewer.create(nullptr);
    Slideshow::DummySlideshowViewerClient client;
    auto& content = *viewer.getContentWnd();
    auto isFinal = [&] { return Images::BitmapsReader::isFinalState(content.getHelper().getPicture().state); };

    // First picture.
    const double first = Bench::bestOf(5, [&] {
        reader.reset();
        viewer.start(&client, true, 0, slides, 0, 0);
        viewer.setFixedSize(1920, 1030);
        QElapsedTimer timer;
        timer.start();
        viewer.showSlide(0);
        waitFor(isFinal);
        content.repaint();
        std::printf("  first picture %.1f ms\n", milliseconds(timer));
        viewer.closeSlideshow();
    });
    const std::string file = slides[0].imageInfo.imagePath.string();
    if (std::system("djpeg -version > /dev/null 2>&1 < /dev/null") == 0 ||
        std::system("command -v djpeg > /dev/null 2>&1") == 0) {
        const double djpeg = Bench::bestOf(5, [&] {
            if (std::system(("djpeg -scale 3/8 '" + file + "' > /dev/null").c_str()) != 0)
                std::fprintf(stderr, "djpeg failed\n");
        });
        std::printf("first picture: %.1f ms, djpeg -scale 3/8 %.1f ms, ratio %.2f (target 1.5)\n", first * 1e3,
                    djpeg * 1e3, first / djpeg);
    } else {
        std::printf("first picture: %.1f ms (djpeg absent: install libjpeg-turbo-progs for the ratio)\n",
                    first * 1e3);
    }

    // Next slide, read ahead.
    viewer.start(&client, true, 0, slides, 0, 0);
    viewer.setFixedSize(1920, 1030);
    waitFor(isFinal);
    waitFor([&] { return viewer.isSlideReady(1); });
    QElapsedTimer timer;
    timer.start();
    viewer.onCommand(Slideshow::SlideshowViewer::ID_NEXT);
    content.repaint();
    std::printf("next slide, read ahead: %.1f ms of user-interface time (target 16)\n", milliseconds(timer));
    waitFor(isFinal);

    // Zoom and pan.
    double worst = 0;
    for (int level : {10, 25, 50, 100, 200, 400, 800}) {
        content.getHelper().setZoom(level, ImageViewerHelper::ZOOM_KEY_100);
        timer.restart();
        content.repaint();
        const double paint = milliseconds(timer);
        worst = std::max(worst, paint);
        std::printf("  repaint at %d %%: %.1f ms\n", level, paint);
        waitFor(isFinal);
    }
    std::printf("zoom repaint: worst %.1f ms (target 16)\n", worst);
    content.getHelper().setZoom(100, ImageViewerHelper::ZOOM_KEY_100);
    waitFor(isFinal);
    timer.restart();
    content.getHelper().OnKeyDown(Qt::Key_Right, false, false);
    QApplication::processEvents();
    std::printf("pan tick: %.1f ms (target 4)\n", milliseconds(timer));
    content.getHelper().OnKeyUp(Qt::Key_Right, false);
    viewer.closeSlideshow();
    return 0;
}
