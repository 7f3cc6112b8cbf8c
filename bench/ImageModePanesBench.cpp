// Image mode's history and details panes, offscreen, over a real catalogue
// in a temp folder: the big image, filmstrip, history and details panes and
// the real controller. Each figure is the best of several runs:
// - the history and details panes' share of moving to the next image, with
//   all four tabs shown once (target 10 ms);
// - a keystroke in the description box, with the record handed to image
//   mode and every participant told (target 2 ms);
// - the "All Files" tab of an image with 200 revisions (target 20 ms).
#include "BenchSupport.h"
#include "Commands/CommandsManager.h"
#include "Data/CatalogueForViews.h"
#include "Data/DataManager.h"
#include "Data/FileContents.h"
#include "Data/FilesManager.h"
#include "Data/Image.h"
#include "Data/Revision.h"
#include "Data/RevisionFile.h"
#include "Data/RevisionsManager.h"
#include "Images/BitmapsReader.h"
#include "UI/BigImage/BigImagePanel.h"
#include "UI/BigImage/BigImageView.h"
#include "UI/BigImage/FilmstripView.h"
#include "UI/BigImage/ImageAllFilesPanel.h"
#include "UI/BigImage/ImageDetailsView.h"
#include "UI/BigImage/ImageHistoryPanel.h"
#include "UI/BigImage/ImageHistoryView.h"
#include "UI/BigImage/ImageInfoPanel.h"
#include "UI/BigImage/ImageModeController.h"
#include "UI/BigImage/ImageModeHost.h"
#include "UI/Utils/CDlgEditCtl.h"
#include "Utils/Buffer.h"
#include "Utils/FileUtils.h"
#include "Utils/Preferences.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <filesystem>

namespace {

namespace fs = std::filesystem;

// A host with no main window behind it. Its only state is `shown`: showImageMode sets it and no
// override clears it, so isImageModeShown answers true from the first showImageMode on. The other
// calls are ignored or answered with null, false or an invalid ID.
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

// Takes the time in seconds, as bestOf gives it, but the target in milliseconds: 0.0085 s is
// printed as 8.500 ms and held to a target of 10. The target is printed without decimals, so a
// fractional one would show rounded.
void report(const char* what, double seconds, double targetMs)
{
    const double ms = seconds * 1000.0;
    std::printf("%-60s %8.3f ms  (target %.0f ms) %s\n", what, ms, targetMs, Bench::verdict(Bench::atMost(ms, targetMs)));
}

// More revisions of the image, each with one file record of its own.
void addRevisions(const Data::Image& image, int count)
{
    // Both records are copied once, before the loop, so that each round starts from the same ones
    // and not from a revision entered a round earlier.
    const Data::Revision base = image.getCurrentRevision();
    const Data::RevisionFile baseFile = image.getActiveFile();
    for (int i = 0; i < count; ++i) {
        Data::Revision revision = base;
        // The new ID has to be in place before the row is inserted, and the file record below
        // refers to it; without it the copy would carry the base revision's ID.
        revision.revisionID = Data::theDataManager.allocateRevisionID();
        revision.modType = 2;
        revision.insertRow();
        Data::theRevisionsManager.enterRevision(revision);
        Data::RevisionFile file = baseFile;
        file.fileID = Data::theDataManager.allocateFileID();
        // Without this every new file would still belong to the base revision.
        file.revisionID = revision.revisionID;
        // The suffix goes after the extension: a path ending in photo2.jpg becomes photo2.jpg-0,
        // then photo2.jpg-1. Only the records are made; nothing is written to disk at these paths.
        file.path = baseFile.path + L"-" + std::to_wstring(i);
        file.insertRow();
        Data::theFilesManager.enterFile(file);
    }
}

} // namespace

int main(int argc, char** argv)
{
    // Qt picks its platform plugin when the QApplication is constructed, so this has to come
    // first.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Declared before everything that uses the folder, so it is destroyed, and the folder removed,
    // last.
    QTemporaryDir dir;
    const fs::path folder = dir.path().toStdString();
    for (const char* sub : {"config", "data"})
        fs::create_directories(folder / sub);
    // The 1 replaces values already set, which keeps the user's own settings and data folders out
    // of the run.
    setenv("XDG_CONFIG_HOME", (folder / "config").c_str(), 1);
    setenv("XDG_DATA_HOME", (folder / "data").c_str(), 1);
    QApplication app(argc, argv);
    Preferences::setProfile(L"Orvanel", L"Orvanel Photo Album Bench");

    Data::theDataManager.setDatabaseFolder(folder);
    Data::theDataManager.init(1);
    Commands::theCommandsManager.startObserving();
    std::vector<Data::Image> images;
    // Images 0 and 1 are the pair the move is timed between; image 2 gets the many revisions.
    for (int i = 0; i < 3; ++i) {
        CNBitmap photo;
        Bench::makePhotoLike(photo, 1600, 1200);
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
    }
    // 199 more beside the one the image already has make the 200 of the report.
    addRevisions(images[2], 199);
    // The vector holds a copy made before the revisions were added, so it is read again.
    Data::theDataManager.getImage(images[2].imageID, images[2]);
    Data::theDataManager.suspendBackgroundTasks(false, true);

    Images::BitmapsReader& reader = Data::theBitmapsReader();
    reader.setScreenSize(QSize(1920, 1080));
    QWidget window;
    // The four views fill the width side by side: 150 + 1100 + 200 + 300 = 1750.
    window.resize(1750, 1040);
    FakeHost host;
    auto* filmstripView = new FilmstripView(&window);
    filmstripView->setGeometry(0, 0, 150, 1040);
    auto* bigImageView = new BigImageView(&window, &reader);
    bigImageView->setGeometry(150, 0, 1100, 1040);
    auto* historyView = new ImageHistoryView(&window);
    historyView->setGeometry(1250, 0, 200, 1040);
    auto* detailsView = new ImageDetailsView(&window);
    detailsView->setGeometry(1450, 0, 300, 1040);
    auto controller = std::make_unique<ImageModeController>(&host, filmstripView, bigImageView);
    controller->watchImageFile = nullptr;
    controller->setHistoryPanel(historyView->getPanel());
    controller->setDetailsView(detailsView);
    window.show();
    controller->showImages(images, 0, 0);
    // Runs from the last tab to the first, so that tab 0, whose description box is typed into
    // below, ends up selected. Handling the events after each selection keeps the first showing of
    // a tab out of the timings.
    for (int tab = detailsView->getPanelCount() - 1; tab >= 0; --tab) {
        detailsView->selectTab(tab);
        QApplication::processEvents();
    }

    // The panes' share of a move: what the controller tells them.
    int step = 0;
    const double move = Bench::bestOf(20, [] {}, [&] {
        // Step 0 goes from image 0 to image 1, step 1 back again, so each run is a real change and
        // starts where the run before ended.
        const Data::Image& prev = images[size_t(step % 2)];
        const Data::Image& next = images[size_t((step + 1) % 2)];
        ++step;
        historyView->getPanel()->onCurImageChanged(prev, next);
        detailsView->onCurImageChanged(prev, next);
    });
    report("history and details panes, moving to the next image", move, 10);

    auto* info = dynamic_cast<ImageInfoPanel*>(detailsView->getPanel(0));
    // This relies on panel 0 being the info panel. The focus is set once, outside the timed part.
    info->descriptionBox()->setFocus();
    // Each run types one more letter, so the text grows from run to run.
    const double key = Bench::bestOf(50, [] {}, [&] { QTest::keyClick(info->descriptionBox(), Qt::Key_A); });
    report("a keystroke in the description box", key, 2);

    ImageAllFilesPanel* allFiles = nullptr;
    // Found by its type, so the tab's position does not matter; the timing below needs one such
    // panel to exist.
    for (int i = 0; i < detailsView->getPanelCount(); ++i) {
        if (auto* panel = dynamic_cast<ImageAllFilesPanel*>(detailsView->getPanel(i)))
            allFiles = panel;
    }
    const double fill = Bench::bestOf(5, [] {}, [&] { allFiles->onCurImageChanged(images[0], images[2]); });
    // The row count is printed for information only and is not held to a target.
    std::printf("(%d rows)\n", allFiles->fileList()->topLevelItemCount());
    report("the All Files tab of an image with 200 revisions", fill, 20);

    // Image mode is left while the host and the views still exist, since the controller was given
    // plain pointers to them. The controller then goes before the data manager is shut down; the
    // views are the window's children and go with it after the return.
    controller->exitImageMode();
    controller.reset();
    Commands::theCommandsManager.stopObserving();
    Data::theDataManager.shutdown();
    return Bench::finish();
}
