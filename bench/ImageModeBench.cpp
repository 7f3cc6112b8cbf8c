// Image mode, offscreen, over a real catalogue in a temp folder holding 30
// generated 24-megapixel JPEGs, the real reader and a 1600 x 1000 big image
// with the filmstrip; the main window is a fake. Each figure is the best of
// five and is printed beside its reference, measured in the same run:
// - opening: showImages to the sharp fitted picture painted, against
//   "djpeg -scale M/8" decoding at the eighths the reader decodes at (the
//   least that covers the fitted picture); the full-size bitmap in (after
//   the fitted one), against that and "djpeg" one after the other; each a
//   ratio of processor times, ours and the tools timed in turn on the same
//   two processors, best of seven;
// - the next image, read ahead: Page Down to the new picture painted
//   (target 50 ms);
// - Rotate Right to the rotated picture painted, against rotating the
//   full-size bitmap and resizing it to the fitted size, timed in turn;
//   Undo and Redo to painted, against one resize + 30 ms;
// - saving a rotation (lossless), to the end of its progress window,
//   against "jpegtran -rotate 90" turning the same file into another, and
//   a re-encoding save after Auto Color Levels against "cjpeg -quality 80"
//   encoding the picture's pixels into a file: each a ratio, ours and the
//   tool timed in turn, best of five against best of five, the target
//   about a quarter above the ratio measured (the save does more than the
//   tool, it brings the catalogue's record up to date too);
//   from the edit on, every thread of ours and the tools run on the same
//   two processors;
// - resident memory while stepping through the 30 images.
// ORVANEL_BENCH_IMAGES and ORVANEL_BENCH_MEGAPIXELS make a smaller run.
#include "BenchSupport.h"
#include "Commands/CommandsManager.h"
#include "Data/CatalogueForViews.h"
#include "Data/DataManager.h"
#include "Data/FileContents.h"
#include "Data/Image.h"
#include "Data/RevisionFile.h"
#include "Images/BitmapsReader.h"
#include "Options/FileOptions.h"
#include "UI/BigImage/BigImagePanel.h"
#include "UI/BigImage/BigImageView.h"
#include "UI/BigImage/FilmstripPanel.h"
#include "UI/BigImage/FilmstripView.h"
#include "UI/BigImage/ImageModeController.h"
#include "UI/BigImage/ImageModeHost.h"
#include "Utils/Buffer.h"
#include "Utils/FileUtils.h"
#include "Utils/Preferences.h"
#include "UI/Utils/CProgressDlg.h"
#include "UI/Utils/ProgressDialogSession.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

class FakeHost : public ImageModeHost {
public:
    QWidget* getMainWindow() override { return nullptr; }
    void showImageMode() override { shown = true; }
    bool isImageModeShown() override { return shown; }
    void showImageModePane(bool) override {}
    void setWindowTitle(const tstring&) override {}
    void showItemInPanel(int32_t, intptr_t) override {}
    bool showFile(const fs::path&, bool) override { return false; }
    int32_t getCurSection() override { return Data::INVALID_ID; }
    void showMediaLibrary(int32_t) override {}
    bool shown = false;
};

double seconds(const QElapsedTimer& timer)
{
    return double(timer.nsecsElapsed()) / 1e9;
}

// The eighths of the full size a JPEG decoder scaling by eighths decodes
// `full` at to cover `fitted` (the least that does, as the reader asks).
int eighthsFor(const QSize& full, const QSize& fitted)
{
    for (int m = 1; m < 8; ++m)
        if ((full.width() * m + 7) / 8 >= fitted.width() && (full.height() * m + 7) / 8 >= fitted.height())
            return m;
    return 8;
}

// One run of a tool, timed.
double toolRun(const std::string& command)
{
    return Bench::bestOf(1, [&] {
        if (std::system(command.c_str()) != 0)
            std::fprintf(stderr, "failed: %s\n", command.c_str());
    });
}

// Serves the event loop until `ready`, at most two minutes.
bool waitFor(const std::function<bool()>& ready) { return Bench::waitPromptly(ready, 120000); }

// Notes the processor times when the reader's news reaches the window's
// thread: the process's, and the window thread's own. What the process
// spent until then, and the window's thread from then on, is the work for
// the picture the news brought; the reader goes on meanwhile with the next
// step (the full-size bitmap, then the picture zoomed from it), which is
// not the news's.
class ReaderNews : public QObject {
public:
    ReaderNews() { qApp->installEventFilter(this); }
    ~ReaderNews() override { qApp->removeEventFilter(this); }
    ReaderNews(const ReaderNews&) = delete;
    ReaderNews& operator=(const ReaderNews&) = delete;

    // The processor time of the work for the picture the last news brought,
    // from `processBefore`: the process's until the news, the window
    // thread's since.
    double workSince(double processBefore) const
    {
        return processAt - processBefore + Bench::threadProcessorSeconds() - windowThreadAt;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == Images::BitmapsReader::BITMAP_READ_EVENT) {
            processAt = Bench::processorSeconds();
            windowThreadAt = Bench::threadProcessorSeconds();
        }
        return QObject::eventFilter(watched, event);
    }

private:
    double processAt = 0;
    double windowThreadAt = 0;
};

// A run's time on the clock and the processor time it took.
using Times = Bench::RunTimes;

// One run of a tool: its time on the clock and the processor time of the
// processes it ran (the shell's start included).
Times toolTimes(const std::string& command)
{
    Times run;
    const double processorBefore = Bench::childrenProcessorSeconds();
    run.clock = toolRun(command);
    run.processor = Bench::childrenProcessorSeconds() - processorBefore;
    return run;
}

bool haveTool(const char* name)
{
    return std::system((std::string("command -v ") + name + " > /dev/null 2>&1").c_str()) == 0;
}

long residentMegabytes()
{
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * sysconf(_SC_PAGESIZE) / (1024 * 1024);
}

void verdict(const char* what, double measured, double limit)
{
    std::printf("%-44s %9.1f ms   limit %9.1f ms   %s\n", what, measured * 1e3, limit * 1e3,
                Bench::verdict(Bench::atMost(measured, limit)));
}

// Ours over a tool's time, against its most.
void ratio(const char* what, double ours, const char* tool, double reference, double target)
{
    std::printf("%-44s %9.1f ms   %s %.1f ms, ratio %.2f, target %.2f   %s\n", what, ours * 1e3, tool,
                reference * 1e3, ours / reference, target, Bench::verdict(Bench::atMost(ours / reference, target)));
}

// Ours over a tool's processor time, against its most; the times on the
// clock beside.
void ratio(const char* what, const Times& ours, const char* tool, const Times& reference, double target)
{
    const double measured = ours.processor / reference.processor;
    std::printf("%-44s %9.1f ms   %s %.1f ms of processor time, ratio %.2f, target %.2f; on the clock %.1f ms "
                "against %.1f ms, %.2f   %s\n",
                what, ours.processor * 1e3, tool, reference.processor * 1e3, measured, target, ours.clock * 1e3,
                reference.clock * 1e3, ours.clock / reference.clock, Bench::verdict(Bench::atMost(measured, target)));
}

// The opening's most, over the tools' decodes: about a quarter above the
// ratios of processor times measured here (the fitted picture 1.4 to 1.6:
// ours decodes as the tool does, then resizes to the view's size and
// paints; the full-size bitmap 1.1 to 1.2).
constexpr double OPEN_FITTED_TARGET = 1.9;
constexpr double OPEN_FULL_TARGET = 1.5;

// Rotate Right to the rotated picture painted, over rotating the full-size
// bitmap and resizing it to the fitted size in one go: about a quarter
// above the ratios measured here (0.79 to 0.89).
constexpr double ROTATE_TARGET = 1.05;

int envInt(const char* name, int fallback)
{
    const char* text = std::getenv(name);
    return text ? std::max(1, std::atoi(text)) : fallback;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir dir;
    const fs::path folder = dir.path().toStdString();
    for (const char* sub : {"config", "data"})
        fs::create_directories(folder / sub);
    setenv("XDG_CONFIG_HOME", (folder / "config").c_str(), 1);
    setenv("XDG_DATA_HOME", (folder / "data").c_str(), 1);
    QApplication app(argc, argv);
    Preferences::setProfile(L"Orvanel", L"Orvanel Photo Album Bench");
    Utils::UI::ProgressDialogSession::install();

    const int count = envInt("ORVANEL_BENCH_IMAGES", 30);
    const double megapixels = envInt("ORVANEL_BENCH_MEGAPIXELS", 24);
    const int width = int(std::lround(std::sqrt(megapixels * 1e6 * 1.5)));
    const int height = width * 2 / 3;
    std::printf("%d images of %d x %d\n", count, width, height);

    Data::theDataManager.setDatabaseFolder(folder);
    Data::theDataManager.init(1);
    Commands::theCommandsManager.startObserving();
    std::vector<Data::Image> images;
    std::vector<fs::path> paths;
    for (int i = 0; i < count; ++i) {
        CNBitmap photo;
        Bench::makePhotoLike(photo, width + (i % 3) * 16, height);
        Utils::Buffer jpeg;
        photo.encode(FileFormatSpec(FMT_JPEG, 90), jpeg, nullptr);
        const fs::path path = folder / "photos" / ("photo" + std::to_string(i) + ".jpg");
        fs::create_directories(path.parent_path());
        Utils::writeFile(path, jpeg);
        Data::Image image;
        Data::FileContents contents;
        Data::theDataManager.createImageFromFile(path, image, contents);
        if (image.imageID == Data::INVALID_ID) {
            std::fprintf(stderr, "could not catalogue %s\n", path.c_str());
            return Bench::finish(2);
        }
        images.push_back(image);
        paths.push_back(path);
    }
    Data::theDataManager.suspendBackgroundTasks(false, true);
    Options::theFileOptions.confirmSaveChanges = false;

    Images::BitmapsReader& reader = Data::theBitmapsReader();
    reader.setScreenSize(QSize(1920, 1080));
    QWidget window;
    window.resize(1750, 1040);
    auto* filmstripView = new FilmstripView(&window);
    filmstripView->setGeometry(0, 0, 150, 1040);
    auto* bigImageView = new BigImageView(&window, &reader);
    bigImageView->setGeometry(150, 0, 1600, 1040);
    FakeHost host;
    ImageModeController controller(&host, filmstripView, bigImageView);
    controller.watchImageFile = nullptr;
    BigImagePanel& panel = *bigImageView->getPanel();
    panel.runReadingDialog = [&] { return waitFor([&] { return panel.hasFullBitmap(); }); };
    window.show();
    const long baseline = residentMegabytes();
    auto zoomed = [&] {
        return panel.getHelper().getPicture().state == Images::BitmapsReader::HAVE_ZOOMED_BITMAP;
    };

    // Opening, timed in turn with the tools decoding the same file (the
    // best of 7 of each): the fitted picture against "djpeg -scale 1/4",
    // the full-size bitmap (which comes after the fitted one) against the
    // two decodes one after the other. Ours hands the work between the
    // window's thread and the reader's (and the reader's helpers) where
    // the tool is one process: every thread of ours and the tool run on
    // the same two processors, and the figure is the ratio of processor
    // times (ours', of every thread of the process; the tool's, of the
    // processes it ran), the clock's ratio printed beside it.
    const bool tools = haveTool("djpeg");
    const std::string first = paths[0].string();
    Times fitted, full, scaledTool, fullTool;
    std::string scaling; // djpeg's, once the fitted size is known
    {
        const Bench::AllThreadsOnProcessors pinned(2);
        const ReaderNews news;
        for (int run = 0; run < 7; ++run) {
            if (controller.isActive())
                controller.exitImageMode();
            reader.reset();
            Times fittedRun, fullRun;
            QElapsedTimer timer;
            const double processorBefore = Bench::processorSeconds();
            timer.start();
            controller.showImages({images[0]}, 0, 0);
            waitFor(
                [&] { return panel.getHelper().hasBitmap() && !panel.getHelper().getPicture().fullSize.isEmpty(); });
            panel.viewport()->repaint();
            fittedRun.clock = seconds(timer);
            fittedRun.processor = news.workSince(processorBefore);
            waitFor([&] { return panel.hasFullBitmap(); });
            fullRun.clock = seconds(timer);
            fullRun.processor = news.workSince(processorBefore);
            // What the reader does after it (the picture zoomed to the view
            // from the full-size bitmap) is done before the next run,
            // outside the timing.
            waitFor(zoomed);
            fitted.keepLeast(fittedRun);
            full.keepLeast(fullRun);
            if (tools) {
                if (scaling.empty())
                    scaling = "-scale " + std::to_string(eighthsFor(panel.getHelper().getPicture().fullSize,
                                                                    panel.getHelper().zoomLevel.getZoomedSize(
                                                                        panel.getHelper().getPicture().fullSize))) +
                              "/8";
                scaledTool.keepLeast(toolTimes("djpeg " + scaling + " '" + first + "' > /dev/null"));
                fullTool.keepLeast(toolTimes("djpeg '" + first + "' > /dev/null"));
            }
        }
    }
    if (tools) {
        ratio("open: fitted picture painted", fitted, ("djpeg " + scaling).c_str(), scaledTool, OPEN_FITTED_TARGET);
        ratio("open: full-size bitmap in", full, ("djpeg " + scaling + ", djpeg").c_str(),
              Times{scaledTool.clock + fullTool.clock, scaledTool.processor + fullTool.processor}, OPEN_FULL_TARGET);
    } else {
        std::printf("open: %.1f ms fitted, %.1f ms full (install libjpeg-turbo-progs for the references)\n",
                    fitted.clock * 1e3, full.clock * 1e3);
    }

    // The next image, read ahead.
    controller.exitImageMode();
    controller.showImages(images, 0, 0);
    double next = 1e100;
    long peak = 0;
    std::vector<long> resident;
    for (int i = 1; i < count; ++i) {
        waitFor(zoomed);
        waitFor([&] { return reader.isImageReady(images[size_t(i)].imageID, {}); });
        QElapsedTimer timer;
        timer.start();
        filmstripView->getPanel()->onCommand(FilmstripPanel::ID_NEXT_IMAGE);
        panel.viewport()->repaint();
        if (panel.getHelper().hasBitmap())
            next = std::min(next, seconds(timer));
        resident.push_back(residentMegabytes());
        peak = std::max(peak, resident.back());
    }
    verdict("next image (read ahead), painted", next, 0.050);
    const long bitmapMegabytes = long(width) * height * 3 / (1024 * 1024);
    std::printf("memory stepping: %ld MB before, peak %ld MB, after the 5th %ld MB, last %ld MB "
                "(limit %ld MB) %s\n",
                baseline, peak, resident.size() > 4 ? resident[4] : 0, resident.empty() ? 0 : resident.back(),
                baseline + 4 * bitmapMegabytes + 250,
                Bench::verdict(Bench::atMost(double(peak), double(baseline + 4 * bitmapMegabytes + 250))));

    // An edit, undo and redo.
    waitFor([&] { return panel.hasFullBitmap(); });
    waitFor(zoomed);
    const SharedBitmap source = panel.getFullBitmap();
    const QSize fittedSize = panel.getHelper().zoomLevel.getZoomedSize(source->getSize().transposed());
    // From here on every thread of ours and the tools run on the same two
    // processors, and each figure is timed in turn with its reference.
    const Bench::AllThreadsOnProcessors pinned(2);
    const auto rotateAndResize = [&] {
        CNBitmap rotated, resized;
        source->rotate(90, rotated);
        rotated.resize(fittedSize.width(), fittedSize.height(), resized);
    };
    const double resize = Bench::bestOf(5, [&] {
        CNBitmap resized;
        source->resize(fittedSize.height(), fittedSize.width(), resized);
    });
    auto timed = [&](const std::function<void()>& action) {
        QElapsedTimer timer;
        timer.start();
        action();
        waitFor(zoomed);
        panel.viewport()->repaint();
        return seconds(timer);
    };
    double rotate = 1e100, undo = 1e100, redo = 1e100, applied = 1e100, reference = 1e100;
    for (int run = 0; run < 5; ++run) {
        reference = std::min(reference, Bench::bestOf(1, rotateAndResize));
        rotate = std::min(rotate, timed([&] {
            QElapsedTimer timer;
            timer.start();
            bigImageView->onCommand(BigImagePanel::ID_ROTATE_RIGHT);
            applied = std::min(applied, seconds(timer));
        }));
        undo = std::min(undo, timed([] { Commands::theCommandsManager.undoImageModeCmd(); }));
        redo = std::min(redo, timed([] { Commands::theCommandsManager.redoImageModeCmd(); }));
        Commands::theCommandsManager.undoImageModeCmd();
        Commands::theCommandsManager.clearCommands(true);
    }
    ratio("rotate right, painted", rotate, "rotate and resize", reference, ROTATE_TARGET);
    std::printf("  (the command itself: %.1f ms)\n", applied * 1e3);
    verdict("undo, painted", undo, resize + 0.030);
    verdict("redo, painted", redo, resize + 0.030);

    // Saving.
    const fs::path current = controller.getCurImage().getActiveFile().getFullPath();
    // A save is timed up to the end of its progress window: the command
    // returns then (reading the saved file back follows in the background).
    auto timedSave = [&] {
        QElapsedTimer timer;
        timer.start();
        bigImageView->onCommand(BigImagePanel::ID_SAVE);
        const double spent = seconds(timer);
        waitFor([&] { return panel.hasFullBitmap(); });
        waitFor(zoomed);
        return spent;
    };
    // Each save is timed in turn with its reference doing the same work on
    // the same file and processors, so that the machine's load weighs on
    // both: the best of five of each (of nine for the re-encoding, whose
    // reference of about 0.12 s swings by half from run to run). The targets
    // sit about a quarter above the ratios measured (the lossless save's
    // 1.21 to 1.32, the re-encoding's 1.78 to 2.13).
    constexpr double LOSSLESS_TARGET = 1.6;
    constexpr double REENCODE_TARGET = 2.6;
    const fs::path turned = folder / "turned.jpg";
    const auto runTool = [](const std::string& command) {
        QElapsedTimer timer;
        timer.start();
        if (std::system(command.c_str()) != 0)
            std::fprintf(stderr, "failed: %s\n", command.c_str());
        return seconds(timer);
    };
    if (haveTool("jpegtran")) {
        // The lossless turn written to a file, as the save writes one.
        const std::string turn = "jpegtran -copy all -rotate 90 -outfile '" + turned.string() + "' '" +
                                 current.string() + "'";
        double lossless = 1e100, jpegtran = 1e100;
        for (int run = 0; run < 5; ++run) {
            bigImageView->onCommand(BigImagePanel::ID_ROTATE_RIGHT);
            lossless = std::min(lossless, timedSave());
            jpegtran = std::min(jpegtran, runTool(turn));
        }
        ratio("save, rotation only (lossless)", lossless, "jpegtran -rotate 90", jpegtran, LOSSLESS_TARGET);
    } else {
        Bench::cannotMeasure("save, rotation only (lossless)", "no jpegtran (libjpeg-turbo-progs)");
    }
    if (haveTool("cjpeg") && haveTool("djpeg")) {
        // The pixels of the picture as it stands, encoded again.
        const fs::path ppm = folder / "pixels.ppm";
        const std::string active = controller.getCurImage().getActiveFile().getFullPath().string();
        if (std::system(("djpeg -outfile '" + ppm.string() + "' '" + active + "'").c_str()) != 0) {
            Bench::notMeasured("save, re-encoded", "djpeg could not read the photo");
        } else {
            const std::string encode =
                "cjpeg -quality 80 -outfile '" + turned.string() + "' '" + ppm.string() + "'";
            double reencode = 1e100, cjpeg = 1e100;
            for (int run = 0; run < 9; ++run) {
                waitFor([&] { return panel.hasFullBitmap(); });
                bigImageView->onCommand(BigImagePanel::ID_AUTO_COLOR_LEVELS);
                reencode = std::min(reencode, timedSave());
                cjpeg = std::min(cjpeg, runTool(encode));
            }
            ratio("save, re-encoded", reencode, "cjpeg -quality 80", cjpeg, REENCODE_TARGET);
        }
    } else {
        Bench::cannotMeasure("save, re-encoded", "no cjpeg or djpeg (libjpeg-turbo-progs)");
    }

    controller.exitImageMode();
    Commands::theCommandsManager.stopObserving();
    Data::theDataManager.shutdown();
    return Bench::finish();
}
