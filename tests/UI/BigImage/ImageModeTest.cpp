// Image mode over a real catalogue of real JPEG files, the real bitmaps
// reader, commands manager, gopher and updater; only the main window is a
// fake.
#include "../../Data/ImageCatalogueFixture.h"
#include "Support/Screenshot.h"

#include "Commands/CommandsManager.h"
#include "Data/CatalogueForViews.h"
#include "Data/DataManager.h"
#include "Data/ImageInstance.h"
#include "Data/Section.h"
#include "Data/Revision.h"
#include "Data/RevisionFile.h"
#include "Data/RevisionsManager.h"
#include "Images/BitmapsReader.h"
#include "Images/CNBitmap.h"
#include "Images/ImageCmds/CmdImageFormat.h"
#include "Images/ImageCmds/CmdRotate.h"
#include "Images/MiscUIUtils.h"
#include "Options/FileOptions.h"
#include "Options/SlideshowOptions.h"
#include "Platform/Desktop/ScreenSaverInhibitor.h"
#include "Slideshow/SlideshowViewer.h"
#include "UI/BigImage/BigImagePanel.h"
#include "UI/BigImage/BigImageView.h"
#include "UI/BigImage/CropPanel.h"
#include "UI/BigImage/FilmstripPanel.h"
#include "UI/BigImage/FilmstripView.h"
#include "UI/BigImage/ImageModeController.h"
#include "UI/BigImage/ImageModeHost.h"
#include "UI/BigImage/RedEyePanel.h"
#include "UI/Utils/CMyComboBox.h"
#include "UI/Utils/CommandAction.h"
#include "UI/Utils/IconsManager.h"
#include "UI/Views/ExternalEditorsManager.h"
#include "UI/Views/TagsCtrl.h"
#include "UI/Views/TagsView.h"
#include "Utils/FileUtils.h"
#include "Utils/Synchronize.h"
#include "WebAlbums/PublishingServices.h"
#include "Support/FakeMessageBoxes.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <fstream>

#include <sys/resource.h>

namespace {

namespace fs = std::filesystem;
using Commands::theCommandsManager;
using Images::BitmapsReader;

using namespace Testing::Answers;
// Ids of the save question's own two buttons; the other answers come from Testing::Answers. A test
// puts an id into boxes.answers to choose that button.
constexpr uint32_t SAVE = 841, DONT_SAVE = 842;

// The main window as image mode sees it.
class FakeModeHost : public ImageModeHost {
public:
    QWidget* getMainWindow() override { return nullptr; }
    void showImageMode() override { shown = true; }
    bool isImageModeShown() override { return shown; }
    void showImageModePane(bool show) override { paneShown = show; }
    void setWindowTitle(const tstring& text) override { title = text; }
    // Leaving image mode hands back the image that was current, and this keeps it for the tests to
    // check.
    void showItemInPanel(int32_t imageID, intptr_t) override { returnedTo = imageID; }
    bool showFile(const fs::path&, bool) override { return false; }
    // The album page the user is on, set by the tests. Save As can add its copy there and Move to
    // Shoebox moves the instance there; INVALID_ID means no page.
    int32_t getCurSection() override { return curSection; }
    // Null unless a test provides a pane of tags, as the last test does.
    TagsView* getImageModeTagsView() override { return tagsView; }
    void showMediaLibrary(int32_t) override {}

    bool shown = false;
    TagsView* tagsView = nullptr;
    // Starts as shown, so that opening the crop panel is seen to hide the pane and closing it to
    // bring it back.
    bool paneShown = true;
    tstring title;
    int32_t returnedTo = Data::INVALID_ID;
    int32_t curSection = Data::INVALID_ID;
};

// The screen saver is left alone.
class NoInhibitor : public Platform::Desktop::ScreenSaverInhibitor {
public:
    void inhibit(const QString&) override {}
    void uninhibit() override {}
    bool isInhibited() const override { return false; }
};

// The pixels of a bitmap as RGB32.
QImage pixelsOf(const CNBitmap& bitmap)
{
    // Two QImages of different formats compare unequal even with the same colours, so both sides
    // of a comparison are brought to one format here.
    return bitmap.toQImage().convertToFormat(QImage::Format_RGB32);
}

// The mean difference of the colour samples of two pictures of one size.
double meanDifference(const QImage& a, const QImage& b)
{
    // Both pictures must have the same size and at least one pixel: b is read at a's coordinates,
    // and the sum is divided by the area.
    double sum = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q));
        }
    // Three samples per pixel, so the result is on the 0 to 255 scale of one channel: pictures
    // that differ by 6 in red alone give 6 / 3 = 2.0.
    return sum / (3.0 * a.width() * a.height());
}

QImage decoded(const fs::path& path)
{
    // The expected pixels come from the program's own decoder, so they can be compared exactly
    // with what image mode shows, without allowing for differences between JPEG decoders.
    CNBitmap bitmap;
    bitmap.decodeFile(path);
    return pixelsOf(bitmap);
}

// Builds image mode as the program does: a controller joins the filmstrip and the big image view,
// the view's panel gets its bitmaps from the reader, and edits become steps of theCommandsManager.
// A test calls open(), sends ids through command() and then looks at the panel, the controller,
// the fake host and the catalogue. The commands manager and the options are global and outlive a
// test, which is why SetUp and TearDown put them into a known state.
class ImageModeTest : public Testing::ImageCatalogueTest {
protected:
    void SetUp() override
    {
        ImageCatalogueTest::SetUp();
        // Built from the bottom up, since each object is handed to the next: the catalogue to the
        // reader, the reader to the view, both views to the controller.
        catalogue = std::make_unique<Data::CatalogueForBitmaps>(Data::theDataManager);
        reader = std::make_unique<BitmapsReader>(*catalogue);
        reader->setScreenSize(QSize(1920, 1080));
        // Steps left in the shared manager by an earlier test would be counted by the tests that
        // look at getUndoCmds().
        theCommandsManager.clearCommands(true);
        Options::theFileOptions.confirmSaveChanges = true;
        Options::theFileOptions.addToAlbumAfterSaveAs = false;
        // The window is the parent of both views and deletes them, so the views are held by plain
        // pointers. They fill its 900 x 600: 150 for the strip and 750 for the picture.
        window = std::make_unique<QWidget>();
        window->resize(900, 600);
        filmstripView = new FilmstripView(window.get());
        filmstripView->setGeometry(0, 0, 150, 600);
        bigImageView = new BigImageView(window.get(), reader.get());
        bigImageView->setGeometry(150, 0, 750, 600);
        controller = std::make_unique<ImageModeController>(&host, filmstripView, bigImageView);
        // An empty hook, so the controller has nothing to call for watching an image's file.
        controller->watchImageFile = nullptr;
        // An edit that needs the full bitmap would open a window and wait in it. Here the wait is
        // the polling loop below: true lets the edit go on, and false counts as Cancel.
        panel()->runReadingDialog = [this] { return waitUntilFinal(); };
        window->show();
    }
    void TearDown() override
    {
        // A test may stop at a failed assertion with edits still pending. The answer is queued
        // beforehand, because leaving would then ask whether to save.
        if (controller->isActive()) {
            boxes.answers.push_back(DONT_SAVE);
            controller->exitImageMode();
        }
        // The reverse of SetUp: the controller goes before the views and the window it points to,
        // the views before the reader they use, and the reader before its catalogue.
        controller.reset();
        window.reset();
        reader.reset();
        catalogue.reset();
        theCommandsManager.clearCommands(true);
        // The manager is shared by the tests, so stacks still set aside when a test ends are put
        // back here.
        if (theCommandsManager.hasSavedStacks())
            theCommandsManager.restoreStacks();
        ImageCatalogueTest::TearDown();
    }

    BigImagePanel* panel() const { return bigImageView->getPanel(); }
    FilmstripPanel* strip() const { return filmstripView->getPanel(); }

    // Polls for up to 10 seconds until the reader has finished with the current picture, and
    // returns false if time runs out. A final state says that reading has ended, not that it
    // succeeded, so open() checks for the full bitmap as well.
    bool waitUntilFinal()
    {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < 10000) {
            // Called directly, so the helper takes over what the reader has ready without
            // depending on a notice from it.
            panel()->getHelper().OnBitmapReady();
            if (BitmapsReader::isFinalState(panel()->getHelper().getPicture().state))
                return true;
            // Runs the event loop for a moment rather than just sleeping, so that queued Qt events
            // are handled between two looks.
            QTest::qWait(5);
        }
        return false;
    }

    // A catalogued JPEG of the test's disk.
    int32_t jpeg(const std::string& name, int width = 64, int height = 48)
    {
        // The default 64 x 48 is made of whole 16-pixel JPEG blocks both ways, which the test of
        // the lossless turn relies on.
        return addImage({writePicture(disk() / name, width, height)});
    }

    // Opens image mode on the images as the catalogue has them now and returns when the starting
    // one is fully read. An ASSERT that fails in here leaves only this function; the test itself
    // carries on with the failure recorded.
    void open(const std::vector<int32_t>& ids, int start = 0)
    {
        std::vector<Data::Image> images;
        for (int32_t id : ids)
            images.push_back(image(id));
        controller->showImages(images, start, 7);
        ASSERT_TRUE(waitUntilFinal());
        ASSERT_TRUE(panel()->hasFullBitmap());
    }

    // Offers the id to the big image view first and to the filmstrip only if the view does not
    // take it. It does not ask whether the command is enabled, so a test can also run a disabled
    // one and check that nothing happens.
    void command(uint32_t id)
    {
        if (!bigImageView->onCommand(id))
            strip()->onCommand(id);
    }
    // Asks in the same order as command(), so the answer comes from the target that would run the
    // id. If neither knows it, the result is the default of CommandState.
    bool enabled(uint32_t id)
    {
        Utils::UI::CommandState state;
        if (!bigImageView->onUpdateCommand(id, state))
            strip()->onUpdateCommand(id, state);
        return state.enabled;
    }

    // Read from the catalogue and not from the controller, so it shows what was really recorded by
    // a save.
    fs::path activePath(int32_t id) { return image(id).getActiveFile().getFullPath(); }
    int32_t current() const { return controller->getCurImage().imageID; }

    std::unique_ptr<Data::CatalogueForBitmaps> catalogue;
    std::unique_ptr<BitmapsReader> reader;
    // Declared before the controller, which keeps its address, so that it is destroyed after it.
    FakeModeHost host;
    std::unique_ptr<QWidget> window;
    // Both views belong to the window; these pointers are dead once it has been reset.
    FilmstripView* filmstripView = nullptr;
    BigImageView* bigImageView = nullptr;
    std::unique_ptr<ImageModeController> controller;
};

TEST_F(ImageModeTest, OpeningShowsTheStartingImageAndStepsThroughTheStrip)
{
    const int32_t a = jpeg("a.jpg"), b = jpeg("b.jpg"), c = jpeg("c.jpg");
    // The same image twice gets one cell.
    open({a, b, b, c}, 1);
    EXPECT_TRUE(host.shown);
    // Four entries were opened but b occurs twice, which leaves a, b and c. Index 1 in the list
    // given still leads to b.
    EXPECT_EQ(strip()->getImagesCount(), 3);
    EXPECT_EQ(current(), b);
    EXPECT_EQ(host.title, L"b.jpg");
    EXPECT_EQ(pixelsOf(*panel()->getFullBitmap()), decoded(disk() / "b.jpg"));

    // 812 steps back and 813 forward through the strip; at either end the command is off.
    command(812);
    EXPECT_EQ(current(), a);
    EXPECT_FALSE(enabled(812)) << "Previous on the first image";
    EXPECT_TRUE(enabled(813));
    command(813);
    command(813);
    EXPECT_EQ(current(), c);
    EXPECT_FALSE(enabled(813)) << "Next on the last image";
    // Run although it is disabled: Next on the last image must not wrap round or lose the current
    // image.
    command(813);
    EXPECT_EQ(current(), c);

    ASSERT_TRUE(controller->exitImageMode());
    // Leaving hands the last current image to the host and then clears it in the controller, so
    // current() no longer names an image.
    EXPECT_EQ(host.returnedTo, c);
    EXPECT_EQ(current(), Data::INVALID_ID);
}

TEST_F(ImageModeTest, EditUndoRedoGiveTheSamePixelsWithoutRecomputing)
{
    const int32_t a = jpeg("a.jpg");
    open({a});
    const QImage original = pixelsOf(*panel()->getFullBitmap());
    command(BigImagePanel::ID_ROTATE_RIGHT);
    ASSERT_TRUE(panel()->wasBitmapChanged());
    const QImage rotated = pixelsOf(*panel()->getFullBitmap());
    // Qt's rotate(90) turns clockwise on screen, as Rotate Right does. A quarter turn moves pixels
    // without changing them, so the comparison is exact.
    EXPECT_EQ(rotated, original.transformed(QTransform().rotate(90)));
    // The details follow the size of a quarter turn.
    EXPECT_EQ(controller->getCurBitmapSize(), QSize(48, 64));

    // An edit that computes (with its progress window) is not computed
    // again on redo.
    size_t progressBefore = progress.calls.size();
    command(BigImagePanel::ID_AUTO_COLOR_LEVELS);
    // A growing count of progress calls proves that this edit really computes; without that, the
    // unchanged count after the redo would say nothing.
    EXPECT_GT(progress.calls.size(), progressBefore);
    const QImage levelled = pixelsOf(*panel()->getFullBitmap());
    // Counted anew after the edit, so that only the undos and redos below could raise it.
    progressBefore = progress.calls.size();
    theCommandsManager.undoImageModeCmd();
    EXPECT_EQ(pixelsOf(*panel()->getFullBitmap()), rotated);
    theCommandsManager.undoImageModeCmd();
    EXPECT_EQ(pixelsOf(*panel()->getFullBitmap()), original);
    // With every step undone the picture counts as unchanged again, so leaving would have nothing
    // to save.
    EXPECT_FALSE(panel()->wasBitmapChanged());
    theCommandsManager.redoImageModeCmd();
    EXPECT_EQ(pixelsOf(*panel()->getFullBitmap()), rotated);
    theCommandsManager.redoImageModeCmd();
    EXPECT_EQ(pixelsOf(*panel()->getFullBitmap()), levelled);
    EXPECT_EQ(progress.calls.size(), progressBefore) << "redo computed again";
}

TEST_F(ImageModeTest, UndoAllEndsAtTheSavedImageEvenWhenStepsWereDropped)
{
    const int32_t a = jpeg("a.jpg");
    open({a});
    const QImage original = pixelsOf(*panel()->getFullBitmap());
    // Five quarter turns make 450 degrees, which looks like one turn of 90. The picture therefore
    // differs from the original, and all five steps have to be undone to get back.
    for (int i = 0; i < 5; ++i)
        command(BigImagePanel::ID_ROTATE_RIGHT);
    const SharedBitmap afterEdits = panel()->getFullBitmap();
    int installed = 0;
    // Counts the bitmaps handed to the panel. Five undos that each installed their own result
    // would make it 5.
    QObject::connect(panel(), &BigImagePanel::bitmapInstalled, [&] { ++installed; });
    panel()->undoAll();
    EXPECT_EQ(installed, 1) << "a run of undos installs only its last bitmap";
    EXPECT_FALSE(panel()->wasBitmapChanged());
    EXPECT_EQ(pixelsOf(*panel()->getFullBitmap()), original);

    // Steps the manager dropped (its budget) leave edits it cannot undo:
    // Undo All reads the file again.
    for (int i = 0; i < 3; ++i)
        command(BigImagePanel::ID_ROTATE_RIGHT);
    // Empties the manager while the picture is still turned. The changed state must survive this,
    // so it cannot be worked out from the number of steps that can be undone.
    theCommandsManager.clearCommands(true);
    ASSERT_TRUE(panel()->wasBitmapChanged());
    panel()->undoAll();
    EXPECT_FALSE(panel()->wasBitmapChanged());
    // Reading the file again takes the reader's time, so the pixels are compared only once it has
    // finished; the first Undo All had its steps at hand and needed no wait.
    ASSERT_TRUE(waitUntilFinal());
    EXPECT_EQ(pixelsOf(*panel()->getFullBitmap()), original);
}

TEST_F(ImageModeTest, ATurnShowsItsPictureAtOnceAndUndoAndRedoShowTheirsAgain)
{
    // Larger than the window, so that a fitted picture is shown.
    const int32_t a = jpeg("large.jpg", 1600, 1200);
    open({a});
    // 1600 x 1200 does not fit into the 750 x 600 view, so the helper holds a reduced bitmap
    // beside the full one.
    ASSERT_EQ(panel()->getHelper().getPicture().state, BitmapsReader::HAVE_ZOOMED_BITMAP);
    const SharedBitmap originalPicture = panel()->getHelper().getPicture().zoomedBitmap;

    command(BigImagePanel::ID_ROTATE_RIGHT);
    // Looked at straight after the command, without waitUntilFinal(): the turned picture has to be
    // there already and not come later from the reader.
    const ImageViewerHelper::Picture turned = panel()->getHelper().getPicture();
    ASSERT_EQ(turned.state, BitmapsReader::HAVE_ZOOMED_BITMAP);
    ASSERT_EQ(turned.fullBitmap->getSize(), QSize(1200, 1600));
    // The expected size follows from the turned 1200 x 1600 picture and the current zoom, so a
    // picture that kept the old fitted shape would fail.
    const QSize fitted = panel()->getHelper().zoomLevel.getZoomedSize(turned.fullSize);
    ASSERT_EQ(turned.zoomedBitmap->getSize(), fitted);
    // Made from the picture on screen, it looks like one made from the
    // turned full-size bitmap.
    CNBitmap reference;
    turned.fullBitmap->resize(fitted.width(), fitted.height(), reference);
    // Turning the reduced picture and reducing the turned one round differently, so the pixels are
    // not compared exactly; a mean below 4 of 255 still rules out a wrong turn or a wrong picture.
    EXPECT_LT(meanDifference(pixelsOf(*turned.zoomedBitmap), pixelsOf(reference)), 4.0);

    // Undo and Redo show the pictures already made.
    theCommandsManager.undoImageModeCmd();
    EXPECT_EQ(panel()->getHelper().getPicture().zoomedBitmap, originalPicture);
    theCommandsManager.redoImageModeCmd();
    EXPECT_EQ(panel()->getHelper().getPicture().zoomedBitmap, turned.zoomedBitmap);
}

// Goes through the answers to the save question with two kinds of pending change, a typed
// description and a turned bitmap. Saving keeps both, refusing drops both and lets the focus move
// on, and Cancel stays on the image with both still pending. With the question switched off the
// result is the same as for Save, but no dialog appears.
TEST_F(ImageModeTest, LeavingAnEditedImageFollowsTheAnswer)
{
    struct Case {
        const char* name;
        bool confirm;
        std::vector<uint32_t> answers;
        bool left;          // the focus moved on
        bool written;       // a new revision was written
        bool detailsKept;   // the typed description is in the catalogue or still in image mode
    };
    const Case cases[] = {
        {"save", true, {SAVE}, true, true, true},
        {"don't save", true, {DONT_SAVE}, true, false, false},
        {"cancel", true, {CANCEL}, false, false, true},
        {"question off", false, {}, true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int32_t a = jpeg(std::string(c.name) + "-a.jpg");
        const int32_t b = jpeg(std::string(c.name) + "-b.jpg");
        // Counted for each case, so that a written revision shows as growth and the check does not
        // depend on the starting number.
        const size_t revisionsBefore = revisionIDs(a).size();
        Options::theFileOptions.confirmSaveChanges = c.confirm;
        open({a, b});
        Data::Image typed = controller->getCurImage();
        typed.description = L"typed";
        // The typed text is given to the controller only; the catalogue does not have it until a
        // save.
        controller->updateImage(typed);
        command(BigImagePanel::ID_ROTATE_RIGHT);
        boxes.dialogs.clear();
        for (uint32_t answer : c.answers)
            boxes.answers.push_back(answer);
        command(813);
        // Exactly one question for both kinds of change together, or none when it is switched off.
        EXPECT_EQ(boxes.dialogs.size(), c.confirm ? 1u : 0u);
        if (c.confirm) {
            ASSERT_FALSE(boxes.dialogs.empty());
            EXPECT_EQ(boxes.dialogs[0].buttons, (std::vector<uint32_t>{SAVE, DONT_SAVE, CANCEL}));
        }
        EXPECT_EQ(current() == b, c.left);
        EXPECT_EQ(revisionIDs(a).size() > revisionsBefore, c.written);
        if (c.left) {
            // After leaving, the catalogue is the place to look. After Cancel the text is not
            // saved yet, so the other branch asks the controller.
            EXPECT_EQ(image(a).description == L"typed", c.detailsKept);
        } else {
            EXPECT_EQ(controller->getCurImage().description, L"typed") << "typed details lost on Cancel";
            EXPECT_TRUE(panel()->wasBitmapChanged()) << "edits lost on Cancel";
        }
        boxes.answers.clear();
        // After Cancel the edits are still pending and leaving asks again. In the other cases no
        // question is due and the answer would stay queued, which is why the list is cleared once
        // more before the next case.
        boxes.answers.push_back(DONT_SAVE);
        ASSERT_TRUE(controller->exitImageMode());
        boxes.answers.clear();
    }
}

TEST_F(ImageModeTest, TheBoxTickedWithCancelTurnsTheQuestionOff)
{
    // A message box that ticks "Don't ask me again" and answers Cancel.
    class Ticking : public Utils::UI::MessageBoxService {
    public:
        // Installs itself as the program's message box service for as long as it lives; the inner
        // scope below limits that to a single command.
        Ticking() { install(this); }
        ~Ticking() override { install(nullptr); }
        uint32_t runErrorDialog(Utils::UI::ErrorDialogRequest& request) override
        {
            // The tick is set on the request itself, and so reaches the caller together with the
            // answer.
            request.setChecked(true);
            return CANCEL;
        }
        void showMessageBox(const tstring&, const tstring&, Utils::UI::MessageIcon) override {}
    };
    const int32_t a = jpeg("a.jpg"), b = jpeg("b.jpg");
    open({a, b});
    command(BigImagePanel::ID_ROTATE_RIGHT);
    {
        Ticking ticking;
        command(813);
    }
    // The destructor of Ticking left no service installed, so a new fake is needed for the second
    // attempt. Its empty list of dialogs then shows that nothing was asked.
    Testing::FakeMessageBoxes restored;
    EXPECT_EQ(current(), a);
    // The tick counts even though the answer was Cancel: the focus stays on a, but the option is
    // already off.
    EXPECT_FALSE(Options::theFileOptions.confirmSaveChanges);
    // Now leaving saves without a word.
    command(813);
    EXPECT_EQ(current(), b);
    EXPECT_TRUE(restored.dialogs.empty());
    // The original revision and the one written by the silent save.
    EXPECT_EQ(revisionIDs(a).size(), 2u);
}

TEST_F(ImageModeTest, AFailedWriteIsNeverCountedAsSaved)
{
    struct Case {
        const char* name;
        // The answer to the write error, which is the second dialog; the save question before it
        // is always answered with Save here.
        uint32_t answer;
        bool left;
        bool editsKept;
    };
    const Case cases[] = {
        {"ignore leaves without the edits", IGNORE, true, false},
        {"abort stays with the edits", ABORT, false, true},
    };
    // Writes beyond 1 kB fail (the tests run as root: a read-only folder
    // would not).
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Large enough for the saved JPEG to go past the 1024 bytes allowed below, so that the
        // write fails part of the way through.
        const int32_t a = jpeg(std::string(c.name) + "a.jpg", 256, 192);
        const int32_t b = jpeg(std::string(c.name) + "b.jpg");
        open({a, b});
        // A change of colours has to be encoded anew, so the save cannot be just a lossless turn
        // of the existing file.
        command(BigImagePanel::ID_AUTO_COLOR_LEVELS);
        command(BigImagePanel::ID_ROTATE_RIGHT);
        ASSERT_TRUE(panel()->wasBitmapChanged());
        const fs::path before = activePath(a);
        // Kept so that the catalogue's active file can be compared byte for byte after the failed
        // write.
        const std::string bytesBefore = Testing::readWholeFile(before);
        // One answer for each dialog in turn: first the save question, then the write error.
        boxes.answers = {SAVE, c.answer};
        boxes.dialogs.clear();
        struct rlimit old {};
        getrlimit(RLIMIT_FSIZE, &old);
        struct rlimit small = old;
        // Only the soft limit is lowered; the hard one stays, so the old value can be set again
        // without special rights.
        small.rlim_cur = 1024;
        // A write past the limit raises SIGXFSZ, whose default action ends the process. With the
        // signal ignored the write just fails with an error, which is what the program has to deal
        // with.
        signal(SIGXFSZ, SIG_IGN);
        setrlimit(RLIMIT_FSIZE, &small);
        command(813);
        // Put back before any assertion, because an ASSERT that fails leaves the test at once and
        // would leave the limit on for everything after it.
        setrlimit(RLIMIT_FSIZE, &old);
        ASSERT_EQ(boxes.dialogs.size(), 2u);
        const auto& writeError = boxes.dialogs[1];
        EXPECT_EQ(writeError.defaultButton, RETRY) << "Enter would drop the edits";
        EXPECT_EQ(current() == b, c.left);
        // No new revision after Ignore either: leaving without the edits must not look like a
        // save.
        EXPECT_EQ(revisionIDs(a).size(), 1u);
        EXPECT_EQ(Testing::readWholeFile(activePath(a)), bytesBefore);
        if (!c.left) {
            EXPECT_EQ(panel()->wasBitmapChanged(), c.editsKept);
        }
        // After Abort the edits are still there, so leaving asks once more.
        boxes.answers = {DONT_SAVE};
        ASSERT_TRUE(controller->exitImageMode());
    }
}

TEST_F(ImageModeTest, AQuarterTurnOfAJpegIsSavedWithoutReencoding)
{
    if (std::system("command -v jpegtran > /dev/null") != 0)
        GTEST_SKIP() << "jpegtran (libjpeg-turbo-progs) is not installed";
    // Both sides are multiples of 16, so every JPEG block is complete and the lossless turn has no
    // partial blocks at an edge.
    const int32_t a = jpeg("a.jpg", 64, 48);
    const fs::path reference = dir / "reference.jpg";
    // The reference is written to the test's own folder and not to its disk, and the paths are
    // quoted for the shell.
    ASSERT_EQ(std::system(("jpegtran -rotate 90 -outfile '" + reference.string() + "' '" +
                           (disk() / "a.jpg").string() + "'")
                              .c_str()),
              0);
    open({a});
    command(BigImagePanel::ID_ROTATE_RIGHT);
    command(BigImagePanel::ID_SAVE);
    EXPECT_FALSE(panel()->wasBitmapChanged());
    const fs::path saved = activePath(a);
    // Blocks turned, not decoded and encoded again: the pixels are exactly
    // those of the reference tool's lossless turn.
    EXPECT_EQ(decoded(saved), decoded(reference));
    const std::string bytes = Testing::readWholeFile(saved);
    // Orientation 1 means upright. The file must hold turned pixels; a turn recorded only in the
    // orientation tag would be applied a second time by viewers.
    EXPECT_EQ(CNBitmap::getOrientation(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), 1);
    EXPECT_EQ(revisionIDs(a).size(), 2u);
    EXPECT_EQ(image(a).getCurrentRevision().width, 48);
}

// A turn that the lossless way gives up half way (libjpeg warns of stray
// bytes in a file that decodes well) is saved by encoding the turned
// picture: the Saving window's bar goes on from where the lossless try
// stopped, moving at each report of the encoding, and never back.
TEST_F(ImageModeTest, SavingAfterALosslessTurnGaveUpHalfWayNeverMovesTheBarBack)
{
    const fs::path path = writePicture(disk() / "stray.jpg", 640, 480);
    std::string bytes = Testing::readWholeFile(path);
    // FF D9 is the JPEG end-of-image marker; the stray bytes have to go in front of it to lie
    // inside the picture's data.
    ASSERT_EQ(bytes.substr(bytes.size() - 2), "\xFF\xD9");
    // The length is given because a string made from the literal alone would end at its first zero
    // byte and insert nothing.
    bytes.insert(bytes.size() - 2, std::string("\x00\x00", 2));
    // The temporary stream closes at the end of this statement, so the file is complete before it
    // is catalogued.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    const int32_t a = addImage({path});
    open({a});
    command(BigImagePanel::ID_ROTATE_RIGHT);
    controller->chooseSaveAsPath = [this](const fs::path&) { return disk() / "copy.jpg"; };
    // Cleared just before Save As, so that only the positions of that one save are looked at.
    progress.setPositions.clear();
    command(BigImagePanel::ID_SAVE_AS);
    ASSERT_TRUE(fs::exists(disk() / "copy.jpg"));
    EXPECT_EQ(decoded(disk() / "copy.jpg").size(), QSize(480, 640));

    const std::vector<int64_t>& positions = progress.setPositions;
    std::string seen;
    for (int64_t position : positions)
        seen += std::to_string(position) + " ";
    SCOPED_TRACE("positions of " + std::to_string(progress.maximum) + ": " + seen);
    // The lossless try stops at a quarter of the bar. That position must occur, otherwise the turn
    // went through, or was not tried, and the rest of the test would prove nothing about the
    // change from one way to the other.
    const int64_t quarter = progress.maximum / 4;
    ASSERT_NE(std::find(positions.begin(), positions.end(), quarter), positions.end())
        << "the lossless turn did not give up half way";
    int standing = 0;
    for (size_t i = 1; i < positions.size(); ++i) {
        EXPECT_GE(positions[i], positions[i - 1]);
        // Adds 1 for each position equal to the one before it: 0, 25, 25, 40 gives 1. Two such
        // repeats are allowed, but an encoder that reports without moving the bar would give many.
        standing += positions[i] == positions[i - 1];
    }
    EXPECT_LE(positions.back(), progress.maximum);
    EXPECT_LE(standing, 2) << "the encoding left the bar standing";
}

// An edit that re-encodes a camera photo, saved in place and as a copy:
// both files keep the photo's date taken, camera and place.
TEST_F(ImageModeTest, ASavedEditKeepsThePhotosExif)
{
    // Without the sample photos there is nothing to compare, so the test is skipped and does not
    // fail.
    const fs::path samples = Testing::sampleDataDir();
    if (samples.empty())
        GTEST_SKIP() << "sample photos not found";
    const fs::path photo = disk() / "DSCN0038.jpg";
    fs::copy_file(samples / "photos" / "gps" / "DSCN0038.jpg", photo);
    // copy_file copies the permissions too. A read-only copy would bring up the question about
    // read-only files, which is not the subject here.
    fs::permissions(photo, fs::perms::owner_write, fs::perm_options::add);
    // Read before any edit; both saved files are measured against the tags of the untouched photo.
    const Images::ImageMetadata before = Testing::exifTagsOf(photo);
    const int32_t a = addImage({photo});
    open({a});
    command(BigImagePanel::ID_AUTO_COLOR_LEVELS);
    command(BigImagePanel::ID_SAVE);
    ASSERT_EQ(revisionIDs(a).size(), 2u);
    // The save has settled the first edit, so another one is made for Save As to write.
    command(BigImagePanel::ID_AUTO_COLOR_LEVELS);
    controller->chooseSaveAsPath = [this](const fs::path&) { return disk() / "copy.jpg"; };
    command(BigImagePanel::ID_SAVE_AS);
    ASSERT_TRUE(fs::exists(disk() / "copy.jpg"));
    // The active path is looked up only now and names the file saved in place, since Save As gives
    // the source no new version.
    for (const fs::path& saved : {activePath(a), disk() / "copy.jpg"}) {
        SCOPED_TRACE(saved.string());
        Testing::expectCarriedTags(before, Testing::exifTagsOf(saved));
    }
}

TEST_F(ImageModeTest, AFormatChoiceOutlivesItsDroppedStepAndAloneEnablesSave)
{
    const int32_t a = jpeg("a.jpg");
    open({a});
    EXPECT_FALSE(enabled(BigImagePanel::ID_SAVE));
    // Stands in for the edit dialog: it puts the finished command into cmd, and true means OK.
    panel()->runEditDialog = [](std::unique_ptr<Images::ImageEditCmd>& cmd, SharedBitmap&, uint32_t) {
        auto format = std::make_unique<Images::CmdImageFormat>();
        format->setFileFormat(FileFormatSpec(FMT_PNG, 80));
        cmd = std::move(format);
        return true;
    };
    command(BigImagePanel::ID_IMAGE_FORMAT);
    // No pixel has changed, so the choice of a format is by itself something to save.
    EXPECT_TRUE(enabled(BigImagePanel::ID_SAVE));
    // The manager drops the step (a budget, a purge): the choice stays.
    theCommandsManager.clearCommands(true);
    ASSERT_TRUE(panel()->wasBitmapChanged());
    command(BigImagePanel::ID_SAVE);
    const fs::path saved = activePath(a);
    EXPECT_EQ(saved.extension(), ".png");
    // A PNG file starts with one non-letter byte followed by the letters PNG. Looking at the
    // content shows that the file was really encoded as PNG and not just given the extension.
    EXPECT_EQ(Testing::readWholeFile(saved).substr(1, 3), "PNG");
}

// Change Image Format asks about a file at its target only when the save
// would replace it: a file of an older version there is kept (the save
// writes beside it under a free name); a stranger's file is asked about.
TEST_F(ImageModeTest, ChangeImageFormatAsksOnlyAboutAFileItWouldReplace)
{
    const auto chooseFormat = [this](ImageFileFormat format) {
        // The format is captured by value, because the hook stays in the panel after chooseFormat
        // has returned.
        panel()->runEditDialog = [format](std::unique_ptr<Images::ImageEditCmd>& cmd, SharedBitmap&, uint32_t) {
            auto formatCmd = std::make_unique<Images::CmdImageFormat>();
            formatCmd->setFileFormat(FileFormatSpec(format, 80));
            cmd = std::move(formatCmd);
            return true;
        };
        command(BigImagePanel::ID_IMAGE_FORMAT);
    };
    // Back to JPEG after a PNG version: big.jpg is the original's file.
    const int32_t a = jpeg("big.jpg");
    const std::string original = Testing::readWholeFile(disk() / "big.jpg");
    open({a});
    chooseFormat(FMT_PNG);
    command(BigImagePanel::ID_SAVE);
    ASSERT_EQ(activePath(a).extension(), ".png");
    // Cleared after the save, so that only a question about going back to JPEG would be found.
    boxes.dialogs.clear();
    chooseFormat(FMT_JPEG);
    EXPECT_TRUE(boxes.dialogs.empty()) << "asked: " << Utils::toUtf8(boxes.dialogs.front().text);
    command(BigImagePanel::ID_SAVE);
    // The original keeps its name and its bytes, so the new JPEG version gets the next free name
    // beside it.
    EXPECT_EQ(activePath(a).filename(), "big-1.jpg");
    EXPECT_EQ(Testing::readWholeFile(disk() / "big.jpg"), original);

    // A file the catalogue does not know at the target is asked about, by
    // name; Cancel leaves the format as it was.
    const int32_t b = jpeg("other.jpg");
    // An empty file is enough: it exists at the place big enough to matter, the target name, and
    // the catalogue has no record of it.
    Utils::writeFile(disk() / "other.png", Utils::Buffer());
    open({b});
    boxes.dialogs.clear();
    chooseFormat(FMT_PNG);
    ASSERT_EQ(boxes.dialogs.size(), 1u);
    EXPECT_NE(boxes.dialogs[0].text.find(L"other.png"), tstring::npos);
    // Save stays off, so the refused choice has left nothing pending.
    EXPECT_FALSE(enabled(BigImagePanel::ID_SAVE));
}

TEST_F(ImageModeTest, SaveAsOntoTheOwnFileIsASaveAndElsewhereAddsTheCopyAfterIt)
{
    const int32_t a = jpeg("a.jpg"), b = jpeg("b.jpg");
    // The link lies outside the disk's folder and has another name, so only resolving it shows
    // that it is the image's own file.
    fs::create_symlink(disk() / "a.jpg", dir / "link.jpg");
    open({a, b});
    command(BigImagePanel::ID_ROTATE_RIGHT);
    // Counted before both saves: the first must add no image and the second exactly one.
    const size_t images = [] {
        std::vector<int32_t> ids;
        Data::theDataManager.getAllImageIDs(ids);
        return ids.size();
    }();
    controller->chooseSaveAsPath = [this](const fs::path&) { return dir / "link.jpg"; };
    command(BigImagePanel::ID_SAVE_AS);
    EXPECT_FALSE(panel()->wasBitmapChanged());
    EXPECT_EQ(revisionIDs(a).size(), 2u) << "through a link is a plain save";

    // A new edit, because the plain save has settled the first and the copy should differ from its
    // source.
    command(BigImagePanel::ID_ROTATE_LEFT);
    controller->chooseSaveAsPath = [this](const fs::path&) { return disk() / "copy.jpg"; };
    command(BigImagePanel::ID_SAVE_AS);
    std::vector<int32_t> ids;
    Data::theDataManager.getAllImageIDs(ids);
    ASSERT_EQ(ids.size(), images + 1);
    EXPECT_TRUE(fs::exists(disk() / "copy.jpg"));
    EXPECT_EQ(strip()->getImagesCount(), 3);
    // The strip was a, b and is now a, copy, b: the copy stands right after its source and takes
    // the focus.
    EXPECT_EQ(strip()->getFocusedItem(), 1);
    EXPECT_EQ(controller->getCurImage().getFileName(), L"copy.jpg");
    // Still the two revisions from the first save, so the left turn went into the copy alone.
    EXPECT_EQ(revisionIDs(a).size(), 2u) << "the source was saved as well";
}

// Save As into a disc saved as a folder, or through a link into one, writes
// nothing there and catalogues nothing: it says why, and the edit stays.
TEST_F(ImageModeTest, SaveAsIntoADiscSavedAsAFolderIsRefused)
{
    const int32_t a = jpeg("a.jpg");
    const fs::path disc = dir / "Backups" / "BK2";
    // The info file in its top folder marks this folder as a saved disc; the file is all that sets
    // it apart from an ordinary folder.
    fs::create_directories(disc / "Albums");
    std::ofstream(disc / "Simulated Drive Info.txt") << "a disc";
    fs::create_directory_symlink(disc / "Albums", dir / "linkInBK2");
    open({a});
    command(BigImagePanel::ID_ROTATE_RIGHT);
    std::vector<int32_t> before;
    Data::theDataManager.getAllImageIDs(before);
    // The same target twice, once by its real path and once through a link whose own path lies
    // outside the disc.
    for (const fs::path& chosen : {disc / "Albums" / "copy.jpg", dir / "linkInBK2" / "copy.jpg"}) {
        SCOPED_TRACE(chosen.string());
        boxes.dialogs.clear();
        controller->chooseSaveAsPath = [&](const fs::path&) { return chosen; };
        command(BigImagePanel::ID_SAVE_AS);
        ASSERT_EQ(boxes.dialogs.size(), 1u);
        EXPECT_NE(boxes.dialogs[0].text.find(L"nothing is ever written into a disc"), tstring::npos)
            << Utils::toUtf8(boxes.dialogs[0].text);
        EXPECT_FALSE(fs::exists(disc / "Albums" / "copy.jpg"));
        std::vector<int32_t> after;
        Data::theDataManager.getAllImageIDs(after);
        // The ids themselves are compared and not just their number, so replacing one image by
        // another would be noticed as well.
        EXPECT_EQ(after, before);
        EXPECT_TRUE(panel()->wasBitmapChanged()) << "the edit is kept";
    }
    // The dialogs are cleared in each round, so this one belongs to the path through the link; the
    // message must name the real folder, as the chosen path does not show it.
    EXPECT_NE(boxes.dialogs[0].text.find(L"leads through a link to \"" + Utils::pathToText(disc / "Albums") + L"\""),
              tstring::npos);
}

TEST_F(ImageModeTest, DeletingAskFirstAndNoKeepsTheEdits)
{
    const int32_t a = jpeg("a.jpg"), b = jpeg("b.jpg");
    // Deleting asks only if this preference is on, so it is set and not taken from the defaults.
    Preferences(L"/Deletions").putBoolean(L"Confirm Delete Files Or Images", true);
    open({a, b});
    command(BigImagePanel::ID_ROTATE_RIGHT);
    // The question comes before anything is undone or removed, so after No the turned picture, the
    // focus and the file are all as they were.
    boxes.answers = {NO};
    command(BigImagePanel::ID_DELETE);
    EXPECT_EQ(current(), a);
    EXPECT_TRUE(panel()->wasBitmapChanged());
    EXPECT_TRUE(fs::exists(disk() / "a.jpg"));

    boxes.answers = {YES};
    // Edits are still pending here; the deletion drops them together with the image.
    command(BigImagePanel::ID_DELETE);
    Data::Image gone;
    EXPECT_FALSE(Data::theDataManager.getImage(a, gone));
    EXPECT_EQ(current(), b) << "the focus moves to the neighbour";
    EXPECT_EQ(strip()->getImagesCount(), 1);
    boxes.answers = {YES};
    command(BigImagePanel::ID_DELETE);
    // After the last image has been deleted there is no neighbour to move to, so no image is
    // current and the strip is empty.
    EXPECT_EQ(current(), Data::INVALID_ID);
    EXPECT_EQ(strip()->getImagesCount(), 0);
}

TEST_F(ImageModeTest, OutsideChangesOfTheRecord)
{
    const int32_t a = jpeg("a.jpg");
    const fs::path other = writePicture(disk() / "other.jpg", 32, 32);
    open({a});
    Data::Image typed = controller->getCurImage();
    typed.description = L"typed";
    controller->updateImage(typed);
    // A tag change keeps the typed details.
    Data::Image tagged = image(a);
    // The record comes from the catalogue and so lacks the typed text. The controller has to take
    // over the new tag without letting the record's old description replace what was typed.
    tagged.tags.insert(100);
    Data::theDataManager.updateImage(tagged);
    EXPECT_EQ(controller->getCurImage().description, L"typed");
    EXPECT_TRUE(controller->getCurImage().tags.contains(100));

    // A tag ticked in image mode's tags view is an undoable assignment
    // that keeps the typed details too.
    controller->onTagChecked(101, true);
    EXPECT_TRUE(image(a).tags.contains(101));
    EXPECT_TRUE(controller->getCurImageTags().contains(101));
    EXPECT_EQ(controller->getCurImage().description, L"typed");

    // A new active file while edits are pending: warned, edits dropped.
    command(BigImagePanel::ID_ROTATE_RIGHT);
    boxes.dialogs.clear();
    boxes.answers = {191};
    // other.jpg becomes a second file of the current revision; only making it active changes which
    // picture the image shows and brings the warning.
    const int32_t file = addFileRecord(other, image(a).getCurrentRevision().revisionID);
    setActiveFile(a, file);
    ASSERT_FALSE(boxes.dialogs.empty());
    EXPECT_NE(boxes.dialogs[0].text.find(L"modified outside"), tstring::npos);
    EXPECT_FALSE(panel()->wasBitmapChanged());
}

// 665 and 666 work on the current image, whose external editors the
// manager offers; without an image both are off.
TEST_F(ImageModeTest, TheExternalEditorCommandsNeedACurrentImage)
{
    EXPECT_FALSE(enabled(ExternalEditorsManager::ID_EXTERNAL_EDITOR));
    EXPECT_FALSE(enabled(ExternalEditorsManager::ID_CHOOSE_EXTERNAL_EDITORS));
    const int32_t a = jpeg("a.jpg");
    open({a});
    EXPECT_TRUE(enabled(ExternalEditorsManager::ID_EXTERNAL_EDITOR));
    EXPECT_TRUE(enabled(ExternalEditorsManager::ID_CHOOSE_EXTERNAL_EDITORS));
    int shown = 0;
    // Replaces the chooser window by a counter; false is the answer of a user who chose nothing.
    theExternalEditorsManager.setChooserDialog([&](ExternalEditorsManager::ProgramChoices&) {
        ++shown;
        return false;
    });
    command(ExternalEditorsManager::ID_CHOOSE_EXTERNAL_EDITORS);
    // The manager is global and the hook refers to a local variable, so it is removed before the
    // test ends.
    theExternalEditorsManager.setChooserDialog({});
    EXPECT_EQ(shown, 1);
}

std::map<uint32_t, Utils::UI::CommandAction*> commandActions(QMenu* menu);

// Share > Email... and Print... hand the current image to the services the
// application registered; without a service or an image they are off.
TEST_F(ImageModeTest, TheShareCommandsHandTheCurrentImageToTheRegisteredServices)
{
    struct FakeEmail : WebAlbums::EmailService {
        void sendImages(const std::vector<int32_t>& ids, QWidget* parent) override
        {
            sent.push_back(ids);
            owner = parent;
            // Lets the test run code in the middle of sending, where a real service would show its
            // progress window.
            if (whileSending)
                whileSending();
        }
        std::vector<std::vector<int32_t>> sent;
        QWidget* owner = nullptr;
        std::function<void()> whileSending;
    } email;
    struct FakePrinter : WebAlbums::ImagePrinter {
        void showDialogAndPrint(const std::vector<int32_t>& ids, int32_t section, QWidget*) override
        {
            printed.push_back(ids);
            sections.push_back(section);
        }
        std::vector<std::vector<int32_t>> printed;
        std::vector<int32_t> sections;
    } printer;
    struct Unregister {
        // Runs on every way out of the test, also after a failed ASSERT. Being declared after both
        // services it is destroyed before them, so the registry does not keep pointers to dead
        // objects.
        ~Unregister()
        {
            WebAlbums::PublishingServices::registerEmailService(nullptr);
            WebAlbums::PublishingServices::registerImagePrinter(nullptr);
        }
    } unregister;

    const int32_t a = jpeg("a.jpg");
    const int32_t b = jpeg("b.jpg");
    // Starts on b, so that passing the first image of the strip instead of the current one would
    // be noticed.
    open({a, b}, 1);
    EXPECT_FALSE(enabled(BigImagePanel::ID_EMAIL)) << "no service";
    EXPECT_FALSE(enabled(BigImagePanel::ID_PRINT)) << "no service";

    WebAlbums::PublishingServices::registerEmailService(&email);
    WebAlbums::PublishingServices::registerImagePrinter(&printer);
    ASSERT_TRUE(enabled(BigImagePanel::ID_EMAIL));
    ASSERT_TRUE(enabled(BigImagePanel::ID_PRINT));
    command(BigImagePanel::ID_EMAIL);
    command(BigImagePanel::ID_PRINT);
    ASSERT_EQ(email.sent.size(), 1u);
    EXPECT_EQ(email.sent[0], std::vector<int32_t>{b});
    EXPECT_EQ(email.owner, controller->getDialogOwner());
    ASSERT_EQ(printer.printed.size(), 1u);
    EXPECT_EQ(printer.printed[0], std::vector<int32_t>{b});
    // The host has no current section, so the printer is told that no album page is involved.
    EXPECT_EQ(printer.sections[0], Data::INVALID_ID);

    // Chosen with the mouse in the big image's menu, the sending runs inside
    // the menu's mouse event and lets the pending events run (its progress
    // window does): the closed menu outlives it.
    QWidget* viewport = panel()->viewport();
    QTest::mousePress(viewport, Qt::RightButton, Qt::NoModifier, viewport->rect().center());
    // A QPointer turns null when its object is deleted, which is how the check below tells whether
    // the menu still exists.
    QPointer<QMenu> menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_FALSE(menu.isNull());
    Utils::UI::CommandAction* emailAction = commandActions(menu)[BigImagePanel::ID_EMAIL];
    // The map's [] gives null for an id that is not in the menu, so the pointer is checked before
    // it is used.
    ASSERT_NE(emailAction, nullptr);
    bool menuAlive = false;
    email.whileSending = [&] {
        // If the menu were deleted by an event handled here, it would vanish while its own mouse
        // handler is still running.
        QCoreApplication::processEvents();
        menuAlive = !menu.isNull();
    };
    QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier, menu->actionGeometry(emailAction).center());
    // The hook refers to local variables and is needed for this one sending only.
    email.whileSending = nullptr;
    QTest::mouseRelease(viewport, Qt::RightButton, Qt::NoModifier, viewport->rect().center());
    ASSERT_EQ(email.sent.size(), 2u);
    EXPECT_TRUE(menuAlive);

    controller->exitImageMode();
    EXPECT_FALSE(enabled(BigImagePanel::ID_EMAIL)) << "no current image";
    EXPECT_FALSE(enabled(BigImagePanel::ID_PRINT)) << "no current image";
}

TEST_F(ImageModeTest, ZoomBoxParsingAndEnabling)
{
    const struct {
        // Numbers are accepted with or without a percent sign and brought into the range 1 to 800,
        // so "0" gives 1 and "2000" gives 800. Signs, letters and empty text are refused rather
        // than corrected.
        const char* text;
        bool taken;
        int percent;
    } cases[] = {
        {"250", true, 250}, {"250%", true, 250}, {"0", true, 1}, {"2000", true, 800},
        {"-5", false, 0},   {"25x", false, 0},   {"", false, 0},
    };
    for (const auto& c : cases) {
        int percent = 0;
        EXPECT_EQ(BigImagePanel::parseZoomText(QString::fromLatin1(c.text), percent), c.taken) << c.text;
        if (c.taken) {
            EXPECT_EQ(percent, c.percent) << c.text;
        }
    }
    // Without a bitmap the zoom is off, and choosing one does nothing.
    EXPECT_FALSE(enabled(BigImagePanel::ID_ZOOM_IN));
    EXPECT_FALSE(panel()->getZoomBox()->isEnabled());
    // Run although it is off: without a bitmap neither the command nor the zoom box may have an
    // effect.
    command(BigImagePanel::ID_ZOOM_IN);
    panel()->onCommand(BigImagePanel::ID_ZOOM_BOX);

    const int32_t a = jpeg("a.jpg", 640, 480);
    open({a});
    EXPECT_TRUE(panel()->getZoomBox()->isEnabled());
    panel()->getZoomBox()->setEditText(QStringLiteral("250"));
    // Changing the text does nothing yet; the end of the edit applies it and writes it back in its
    // usual form, so "250" becomes "250%".
    panel()->onComboEditEnded(BigImagePanel::ID_ZOOM_BOX, true);
    EXPECT_EQ(panel()->getHelper().zoomLevel.percent, 250);
    EXPECT_EQ(panel()->getZoomBox()->currentText(), QStringLiteral("250%"));
    panel()->getZoomBox()->setEditText(QStringLiteral("25x"));
    panel()->onComboEditEnded(BigImagePanel::ID_ZOOM_BOX, true);
    // A refused text gives way to the zoom still in force, and the zoom itself does not change.
    EXPECT_EQ(panel()->getZoomBox()->currentText(), QStringLiteral("250%"));

    // Page keys never scroll the picture.
    const QPoint scroll = panel()->getHelper().getScrollPosition();
    // At 250 % the picture measures 1600 x 1200, more than the 750 x 600 view can show, so there
    // is room for a scroll that must not happen.
    for (int key : {Qt::Key_PageDown, Qt::Key_End, Qt::Key_PageUp, Qt::Key_Home})
        QTest::keyClick(panel(), Qt::Key(key));
    EXPECT_EQ(panel()->getHelper().getScrollPosition(), scroll);
}

// A picture area squeezed to nothing (its splitter dragged to the edge)
// leaves a fitted zoom without a size to fit into: the zoom box and the
// zoom commands answer as for no zoom instead of failing, and the picture
// fits again once the area has room.
TEST_F(ImageModeTest, APictureAreaSqueezedToNothingKeepsTheZoomAnswering)
{
    const int32_t a = jpeg("a.jpg", 640, 480);
    open({a});
    command(BigImagePanel::ID_ZOOM_FIT);
    ASSERT_EQ(panel()->getHelper().zoomLevel.type, Images::ZoomSpec::ZOOM_FIT);
    // No height, no width and neither: each one alone already leaves no size to fit the picture
    // into.
    for (const QSize squeezed : {QSize(750, 0), QSize(0, 600), QSize(0, 0)}) {
        SCOPED_TRACE(testing::Message() << squeezed.width() << "x" << squeezed.height());
        EXPECT_NO_THROW(bigImageView->setGeometry(QRect(QPoint(150, 0), squeezed)));
        EXPECT_NO_THROW(enabled(BigImagePanel::ID_ZOOM_IN));
        EXPECT_NO_THROW(enabled(BigImagePanel::ID_ZOOM_OUT));
        // The area gets its room back in each round, so every squeeze starts from a working fit.
        bigImageView->setGeometry(150, 0, 750, 600);
        EXPECT_NO_THROW(enabled(BigImagePanel::ID_ZOOM_IN));
        // The kind of zoom must still be the fit; had the squeeze turned it into a fixed
        // percentage, the picture would no longer follow the area.
        EXPECT_EQ(panel()->getHelper().zoomLevel.type, Images::ZoomSpec::ZOOM_FIT);
    }
}

// The command actions of a menu and its submenus, by id.
std::map<uint32_t, Utils::UI::CommandAction*> commandActions(QMenu* menu)
{
    std::map<uint32_t, Utils::UI::CommandAction*> found;
    for (QAction* action : menu->actions()) {
        if (action->menu()) {
            // A submenu may be filled only when it is about to open, so the signal is sent by hand
            // before its actions are read.
            emit action->menu()->aboutToShow();
            found.merge(commandActions(action->menu()));
        } else if (auto* command = qobject_cast<Utils::UI::CommandAction*>(action)) {
            found[command->commandId()] = command;
        }
    }
    return found;
}

TEST_F(ImageModeTest, ARightClickOnTheBigImageOpensItsMenuAndCtrlZoomsOutInstead)
{
    const int32_t a = jpeg("a.jpg", 1600, 1200), b = jpeg("b.jpg");
    open({a, b});
    QWidget* viewport = panel()->viewport();
    const QPoint middle = viewport->rect().center();

    // The menu opens on the press, so it is looked for before the button is released.
    QTest::mousePress(viewport, Qt::RightButton, Qt::NoModifier, middle);
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr);
    auto actions = commandActions(menu);
    struct Expected {
        uint32_t id;
        bool enabled;
    };
    // Enabled as the commands' targets say: no edits yet. (Previous and
    // Next reach the filmstrip through the main window.)
    const Expected expected[] = {{819, true}, {815, true}, {827, true}, {823, true}, {811, false}, {550, true}};
    for (const Expected& e : expected) {
        SCOPED_TRACE(e.id);
        // Checked first, because [] on a missing id would add a null pointer that the next line
        // would follow.
        ASSERT_TRUE(actions.count(e.id));
        EXPECT_EQ(actions[e.id]->isEnabled(), e.enabled);
    }
    // A command chosen there runs on the image.
    actions[815]->trigger();
    menu->close();
    QTest::mouseRelease(viewport, Qt::RightButton, Qt::NoModifier, middle);
    EXPECT_TRUE(panel()->wasBitmapChanged());
    // Width and height are exchanged, so command 815 was carried out as a quarter turn of the 1600
    // x 1200 picture.
    EXPECT_EQ(panel()->getFullBitmap()->getSize(), QSize(1200, 1600));
    // Lets the closed menu finish its events before a second one is opened.
    QApplication::processEvents();
    QTest::mousePress(viewport, Qt::RightButton, Qt::NoModifier, middle);
    // A new menu is fetched because the state of its commands is set up for each opening; 811 was
    // off in the first one.
    menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr);
    EXPECT_TRUE(commandActions(menu)[811]->isEnabled()) << "Save, after the edit";
    menu->close();
    QTest::mouseRelease(viewport, Qt::RightButton, Qt::NoModifier, middle);
    QApplication::processEvents();

    // With Ctrl the right button zooms out and no menu opens.
    panel()->getHelper().setZoom(100, ImageViewerHelper::ZOOM_KEY_100);
    // The key is pressed as an event of its own besides the modifier on the click, as happens with
    // a real keyboard.
    QTest::keyPress(viewport, Qt::Key_Control, Qt::ControlModifier);
    QTest::mousePress(viewport, Qt::RightButton, Qt::ControlModifier, middle);
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    // The zoom was set to exactly 100 before, so any lower value shows one step out.
    EXPECT_LT(panel()->getHelper().zoomLevel.percent, 100);
    QTest::mouseRelease(viewport, Qt::RightButton, Qt::ControlModifier, middle);
    QTest::keyRelease(viewport, Qt::Key_Control);
}

TEST_F(ImageModeTest, CropSelectsTheLargestCentredRectangleAndCropsExactlyIt)
{
    const int32_t a = jpeg("a.jpg", 300, 150);
    open({a});
    command(BigImagePanel::ID_CROP);
    ASSERT_EQ(bigImageView->getShownPanel(), BigImageView::CROP_PANEL);
    EXPECT_FALSE(host.paneShown);
    CropPanel* crop = bigImageView->getCropPanel();
    crop->setAspectRatio({4, 6});
    crop->onRatioButton(CropPanel::IDC_4X6);
    // Landscape image: 6/4 lying, the full height, centred.
    crop->onRatioButton(CropPanel::IDC_SQUARE);
    // Choosing the square and then 4 x 6 again must lay the ratio along the landscape picture: 4:6
    // becomes 6:4.
    crop->onRatioButton(CropPanel::IDC_4X6);
    EXPECT_EQ(crop->getAspectRatio(), (Utils::UI::AspectRatio{6, 4}));
    // Closed and opened again, so the selection checked next is the one made on opening with the
    // remembered ratio.
    bigImageView->showPanel(BigImageView::NO_PANEL);
    command(BigImagePanel::ID_CROP);
    const QRect selection = panel()->getHelper().selectionRect;
    EXPECT_EQ(selection.height(), 150);
    // The full height of 150 at 6:4 gives 150 * 6 / 4 = 225, which fits into the width of 300 and
    // leaves 75, so the left edge is at 37 in whole pixels.
    EXPECT_EQ(selection.width(), 225);
    EXPECT_EQ(selection.left(), (300 - 225) / 2);
    crop->onRotate();
    EXPECT_EQ(crop->getAspectRatio(), (Utils::UI::AspectRatio{4, 6}));

    // A dragged edge keeps the ratio.
    panel()->getHelper().setSelectionRect(QRect(0, 0, 120, 40));
    // The rectangle was set by code, which does not apply the ratio; this call reports a drag of
    // the right edge. 120 x 40 has to become a size of 4:6, such as 80 x 120.
    panel()->onSelectionChanged(Utils::UI::HT_RIGHT);
    const QRect dragged = panel()->getHelper().selectionRect;
    // Multiplied crosswise to stay in whole numbers: for 80 x 120 both sides are 480.
    EXPECT_EQ(dragged.width() * 6, dragged.height() * 4) << dragged.width() << " x " << dragged.height();
    EXPECT_EQ(crop->getCroppedSize(), dragged.size());

    const QRect chosen(10, 20, 100, 50);
    // 100 x 50 does not have the chosen ratio. Without onSelectionChanged it stays as set, so the
    // crop must take exactly this rectangle and not a corrected one.
    panel()->getHelper().setSelectionRect(chosen);
    const QImage before = pixelsOf(*panel()->getFullBitmap());
    EXPECT_FALSE(Testing::isBlank(Testing::saveScreenshot(*bigImageView, QStringLiteral("BigImageView"))));
    crop->onCommand(CropPanel::IDOK_CROP);
    EXPECT_EQ(bigImageView->getShownPanel(), BigImageView::NO_PANEL);
    EXPECT_TRUE(host.paneShown);
    EXPECT_EQ(pixelsOf(*panel()->getFullBitmap()), before.copy(chosen));

    // Cancel, and OK with an empty selection, change nothing.
    const size_t edits = theCommandsManager.getUndoCmds().size();
    command(BigImagePanel::ID_CROP);
    crop->onCommand(CropPanel::IDCANCEL_CROP);
    command(BigImagePanel::ID_CROP);
    panel()->getHelper().setSelectionRect(QRect());
    crop->onCommand(CropPanel::IDOK_CROP);
    // Neither way of closing the panel adds a step, so there is nothing to undo.
    EXPECT_EQ(theCommandsManager.getUndoCmds().size(), edits);
}

TEST_F(ImageModeTest, RedEyeRefusesGreyImagesAndStaysOnAfterApply)
{
    const fs::path greyPath = disk() / "grey.png";
    // One 8-bit grey channel, so the file has no colours in which a red eye could be found.
    QImage grey(40, 30, QImage::Format_Grayscale8);
    grey.fill(128);
    grey.save(QString::fromStdString(greyPath.string()));
    const int32_t g = addImage({greyPath});
    const int32_t a = jpeg("a.jpg", 120, 90);
    open({g, a});
    boxes.dialogs.clear();
    command(BigImagePanel::ID_RED_EYE);
    ASSERT_EQ(boxes.dialogs.size(), 1u);
    EXPECT_NE(boxes.dialogs[0].text.find(L"not a color image"), tstring::npos);
    // The refusal comes instead of the panel, not on top of an open one.
    EXPECT_EQ(bigImageView->getShownPanel(), BigImageView::NO_PANEL);

    command(813);
    ASSERT_TRUE(waitUntilFinal());
    command(BigImagePanel::ID_RED_EYE);
    ASSERT_EQ(bigImageView->getShownPanel(), BigImageView::RED_EYE_PANEL);
    RedEyePanel* redEye = bigImageView->getRedEyePanel();
    EXPECT_FALSE(redEye->applyButton()->isEnabled());
    panel()->getHelper().setSelectionRect(QRect(10, 10, 20, 20));
    // Setting the selection by code does not tell the panel, so its button is brought up to date
    // by hand.
    redEye->updateApplyButton();
    EXPECT_TRUE(redEye->applyButton()->isEnabled());
    redEye->onCommand(RedEyePanel::IDC_APPLY);
    EXPECT_TRUE(panel()->wasBitmapChanged());
    EXPECT_EQ(bigImageView->getShownPanel(), BigImageView::RED_EYE_PANEL) << "red-eye mode ends after Apply";
    // One side panel at a time.
    command(BigImagePanel::ID_CROP);
    // Opening the crop panel takes the place of the red-eye panel without that one being closed
    // first.
    EXPECT_EQ(bigImageView->getShownPanel(), BigImageView::CROP_PANEL);
    EXPECT_EQ(redEye->getCaptionState(), 0);
}

// Fix Red Eyes on a 480 x 360 photo: an ellipse dragged from inside the
// photo to beyond its bottom-right corner stops at the corner, is drawn
// there, and can be applied, at 100 % and at 200 % (scrolled to the corner).
TEST_F(ImageModeTest, TheRedEyeEllipseDraggedPastTheCornerStopsThereAndIsDrawn)
{
    const int32_t a = jpeg("eyes.jpg", 480, 360);
    open({a});
    command(BigImagePanel::ID_RED_EYE);
    ASSERT_EQ(bigImageView->getShownPanel(), BigImageView::RED_EYE_PANEL);
    ImageViewerHelper& helper = panel()->getHelper();
    QWidget* viewport = panel()->viewport();
    for (int percent : {100, 200}) {
        SCOPED_TRACE(percent);
        helper.setZoom(percent, ImageViewerHelper::ZOOM_KEY_100);
        // The new zoom needs its own bitmap, and the screen is compared below, so the reader has
        // to finish first.
        ASSERT_TRUE(waitUntilFinal());
        // Far beyond the end on purpose: the helper limits the position, which leaves the
        // bottom-right corner in view.
        helper.setScrollPosition(QPoint(100000, 100000));
        // Emptied before the screen is captured, so the first picture shows no ellipse left from
        // the round before.
        helper.setSelectionRect(QRect());
        // The picture's rectangle moved from scrolled coordinates into those of the viewport,
        // where the mouse events take place.
        const QRect image = helper.getImageRect().translated(-helper.getScrollPosition());
        // The last pixel of the picture that can be seen, which is the viewport's own edge if the
        // picture reaches beyond it.
        const QPoint corner(std::min(image.right(), viewport->width() - 1),
                            std::min(image.bottom(), viewport->height() - 1));
        const QPoint start = corner - QPoint(80, 60);
        const QImage before = viewport->grab().toImage();

        QTest::mouseMove(viewport, start);
        QTest::mousePress(viewport, Qt::LeftButton, Qt::NoModifier, start);
        // 150 and 120 pixels past the corner, so an end point that was not limited would give a
        // selection larger than the photo.
        QTest::mouseMove(viewport, corner + QPoint(150, 120));
        QTest::mouseRelease(viewport, Qt::LeftButton, Qt::NoModifier, corner + QPoint(150, 120));
        const QRect selection = helper.selectionRect;
        EXPECT_EQ(selection.x() + selection.width(), 480);
        EXPECT_EQ(selection.y() + selection.height(), 360);
        // The selection is in image pixels and counts both end points: the 80 screen pixels give
        // 80 + 1 = 81 at 100 % and 40 + 1 = 41 at 200 %.
        EXPECT_EQ(selection.width(), 80 * 100 / percent + 1);

        // The ellipse's outline, white, where its right and bottom edges
        // meet the picture's.
        const QImage after = viewport->grab().toImage();
        const QRect shown = helper.getZoomedSelectionRect().translated(-helper.getScrollPosition());
        // An ellipse touches its box only at the middle of each side, so these are the two points
        // where the outline meets the right and the bottom edge.
        for (const QPoint& edge : {QPoint(shown.x() + shown.width() - 1, shown.center().y()),
                                   QPoint(shown.center().x(), shown.y() + shown.height() - 1)}) {
            SCOPED_TRACE(testing::Message() << edge.x() << ", " << edge.y());
            EXPECT_EQ(after.pixel(edge), qRgb(255, 255, 255));
            // The photo was not white there before, so the white pixel comes from the outline.
            EXPECT_NE(before.pixel(edge), after.pixel(edge));
        }
        RedEyePanel* redEye = bigImageView->getRedEyePanel();
        redEye->updateApplyButton();
        ASSERT_TRUE(redEye->applyButton()->isEnabled());
        // The selection reaches the last row and column, so the correction runs along the border
        // of the bitmap and must not go beyond it.
        EXPECT_NO_THROW(redEye->onCommand(RedEyePanel::IDC_APPLY));
    }
    EXPECT_TRUE(panel()->wasBitmapChanged());
}

TEST_F(ImageModeTest, TheStripDropsDeletedNeighboursAndAnEmptyStripHasNoSlideshow)
{
    const int32_t a = jpeg("a.jpg"), b = jpeg("b.jpg"), c = jpeg("c.jpg");
    open({a, b, c}, 0);
    // Deleted in the catalogue and not through image mode: the strip has to hear of it, drop the
    // cell and leave the current image alone.
    Data::theDataManager.deleteImage(c);
    EXPECT_EQ(strip()->getImagesCount(), 2);
    EXPECT_EQ(current(), a);
    EXPECT_FALSE(Testing::isBlank(Testing::saveScreenshot(*filmstripView, QStringLiteral("FilmstripView"))));
    ASSERT_TRUE(controller->exitImageMode());
    boxes.dialogs.clear();
    // Sent straight to the strip, which is empty after leaving; the command answers with a message
    // and opens no empty show.
    strip()->onCommand(FilmstripPanel::ID_SLIDESHOW);
    ASSERT_EQ(boxes.dialogs.size(), 1u);
    EXPECT_NE(boxes.dialogs[0].text.find(L"nothing to display"), tstring::npos);
}

TEST_F(ImageModeTest, ASlideshowFromTheStripClosedOnAnotherImageMakesItCurrent)
{
    // The answer to the save question decides: the edits of the image left
    // behind are saved or dropped, or the user stays on it with them.
    struct Case {
        const char* name;
        uint32_t answer;
        bool moved;
    };
    const Case cases[] = {{"don't save", DONT_SAVE, true}, {"save", SAVE, true}, {"cancel", CANCEL, false}};
    // Without play mode the slides change only when the test sends a command, so the position is
    // certain.
    Options::theSlideshowOptions.playModeEnabled = false;
    Slideshow::SlideshowViewer viewer(reader.get(), std::make_unique<NoInhibitor>());
    viewer.create(nullptr);
    // The strip finds the viewer through this global pointer; it points to a local object and is
    // cleared at the end of the test.
    Slideshow::theSlideshowViewer = &viewer;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int32_t a = jpeg(std::string(c.name) + "-a.jpg"), b = jpeg(std::string(c.name) + "-b.jpg"),
                      d = jpeg(std::string(c.name) + "-c.jpg");
        open({a, b, d}, 0);
        command(BigImagePanel::ID_ROTATE_RIGHT);
        EXPECT_TRUE(enabled(FilmstripPanel::ID_SLIDESHOW));
        command(FilmstripPanel::ID_SLIDESHOW);
        ASSERT_EQ(viewer.getNumSlides(), 3);
        EXPECT_EQ(viewer.getCurSlide(), 0) << "starts on the current image";
        viewer.onCommand(Slideshow::SlideshowViewer::ID_NEXT);
        // Two steps lead from slide 0 to slide 2, which is d, so the show ends on another image
        // than the one being edited.
        viewer.onCommand(Slideshow::SlideshowViewer::ID_NEXT);
        boxes.dialogs.clear();
        // Queued before closing, because the save question comes from within closeSlideshow().
        boxes.answers.push_back(c.answer);
        viewer.closeSlideshow();
        EXPECT_EQ(boxes.dialogs.size(), 1u) << "the save question";
        EXPECT_EQ(current(), c.moved ? d : a);
        // After either way of moving on nothing is pending; after Cancel the turn is still there
        // on a.
        EXPECT_EQ(panel()->wasBitmapChanged(), !c.moved);
        boxes.answers.push_back(DONT_SAVE);
        ASSERT_TRUE(controller->exitImageMode());
        boxes.answers.clear();
    }
    Slideshow::theSlideshowViewer = nullptr;
}

TEST_F(ImageModeTest, AReadOnlyFileIsAskedAboutOnce)
{
    const int32_t a = jpeg("a.jpg");
    // No write permission for anyone, so the question depends on the file's mode and comes even if
    // the test runs as root.
    fs::permissions(disk() / "a.jpg", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    open({a});
    boxes.dialogs.clear();
    boxes.answers = {MODIFY};
    command(BigImagePanel::ID_ROTATE_RIGHT);
    command(BigImagePanel::ID_ROTATE_RIGHT);
    EXPECT_EQ(boxes.dialogs.size(), 1u);
    // Both turns were carried out with one question, so the answer is remembered for the image and
    // the second edit was not just dropped.
    EXPECT_EQ(theCommandsManager.getUndoCmds().size(), 2u);
}

TEST_F(ImageModeTest, AnEditBeforeTheFullBitmapShowsTheReadingWindowAndCancelDropsIt)
{
    const int32_t a = jpeg("a.jpg", 1200, 900);
    int shown = 0;
    // Takes the place of the waiting loop from SetUp: it counts the windows and answers each with
    // Cancel.
    panel()->runReadingDialog = [&] {
        ++shown;
        return false; // Cancel
    };
    {
        // The reader cannot hand over its full picture meanwhile, however
        // fast it reads.
        Utils::Synchronize::Locker hold(*reader);
        // Called directly because open() would wait for the bitmap, and the lock held here keeps
        // it from arriving before the edit.
        controller->showImages({image(a)}, 0, 0);
        command(BigImagePanel::ID_ROTATE_RIGHT);
    }
    EXPECT_EQ(shown, 1);
    EXPECT_FALSE(panel()->wasBitmapChanged());
    // The cancelled edit must leave no step either, since undoing it would take back something
    // that was never done.
    EXPECT_TRUE(theCommandsManager.getUndoCmds().empty());
}

TEST_F(ImageModeTest, AMediumThatGoesAwayKeepsThePendingEdits)
{
    plugStick();
    const int32_t a = addImage({writePicture(stick() / "a.jpg")});
    open({a});
    command(BigImagePanel::ID_ROTATE_RIGHT);
    // The bitmap is already in memory, so losing the medium is no reason to drop the edit or
    // change the current image.
    unplugStick();
    EXPECT_TRUE(panel()->wasBitmapChanged());
    EXPECT_EQ(current(), a);
}

TEST_F(ImageModeTest, ACopySavedAsJoinsTheAlbumPageAfterItsSourceOrAtTheEnd)
{
    const int32_t a = jpeg("a.jpg"), b = jpeg("b.jpg"), c = jpeg("c.jpg");
    Data::Section* page = Data::theDataManager.createSection(L"Page", Data::theDataManager.getRootSectionID(),
                                                              Data::INVALID_ID);
    ASSERT_NE(page, nullptr);
    const int32_t pageID = page->getID();
    // The page holds b and c but not a, so one image opened below has an instance there and the
    // other has none.
    Data::theDataManager.addImageToSection(pageID, Data::CATEG_USED, image(b), Data::INVALID_ID);
    Data::theDataManager.addImageToSection(pageID, Data::CATEG_USED, image(c), Data::INVALID_ID);
    host.curSection = pageID;
    // Off in SetUp; without it Save As would leave the page alone.
    Options::theFileOptions.addToAlbumAfterSaveAs = true;
    // The images on the page, in order, by file name.
    auto pageNames = [pageID] {
        std::vector<tstring> names;
        Data::Section* section = Data::theDataManager.getSection(pageID);
        std::vector<int32_t> ids;
        section->getItemIDs(Data::CATEG_USED, ids);
        for (int32_t id : ids) {
            // Other kinds of items can stand on a page too; the cast gives null for them and they
            // are left out.
            if (auto* instance = dynamic_cast<Data::ImageInstance*>(section->getItem(Data::CATEG_USED, id)))
                names.push_back(instance->getImage().getFileName());
        }
        return names;
    };
    open({a, b});
    command(813);
    command(BigImagePanel::ID_ROTATE_RIGHT);
    controller->chooseSaveAsPath = [this](const fs::path&) { return disk() / "b-copy.jpg"; };
    command(BigImagePanel::ID_SAVE_AS);
    EXPECT_EQ(pageNames(), (std::vector<tstring>{L"b.jpg", L"b-copy.jpg", L"c.jpg"}));

    // A source with no instance on the page (from the search results, the
    // files, another album): the copy goes to the page's end.
    command(812);
    // The strip is now a, b, b-copy with the focus on the copy, so it takes two steps back to
    // reach a.
    command(812);
    ASSERT_EQ(current(), a);
    command(BigImagePanel::ID_ROTATE_RIGHT);
    controller->chooseSaveAsPath = [this](const fs::path&) { return disk() / "a-copy.jpg"; };
    command(BigImagePanel::ID_SAVE_AS);
    EXPECT_EQ(pageNames(), (std::vector<tstring>{L"b.jpg", L"b-copy.jpg", L"c.jpg", L"a-copy.jpg"}));

    // Without an album page nothing is added.
    host.curSection = Data::INVALID_ID;
    command(BigImagePanel::ID_ROTATE_RIGHT);
    controller->chooseSaveAsPath = [this](const fs::path&) { return disk() / "third.jpg"; };
    command(BigImagePanel::ID_SAVE_AS);
    // The four names from before remain: the third copy was written to disk but not put on the
    // page.
    EXPECT_EQ(pageNames().size(), 4u);
    EXPECT_TRUE(fs::exists(disk() / "third.jpg"));
}

TEST_F(ImageModeTest, MoveToShoeboxMovesTheInstanceAndSwapsThePicture)
{
    const int32_t a = jpeg("a.jpg"), b = jpeg("b.jpg");
    Data::Section* page = Data::theDataManager.createSection(L"Page", Data::theDataManager.getRootSectionID(),
                                                              Data::INVALID_ID);
    ASSERT_NE(page, nullptr);
    const int32_t pageID = page->getID();
    Data::theDataManager.addImageToSection(pageID, Data::CATEG_USED, image(a), Data::INVALID_ID);
    // An image that is only a section's title image has no instance to move.
    Data::theDataManager.setSectionTitleImage(pageID, b, true);
    host.curSection = pageID;
    open({a, b});
    ASSERT_TRUE(enabled(BigImagePanel::ID_MOVE_TO_SHOEBOX));
    command(BigImagePanel::ID_MOVE_TO_SHOEBOX);
    // The instance has moved from the used to the unused images of the same page and was not
    // removed from it.
    EXPECT_EQ(Data::theDataManager.chooseImageInstance(a, pageID, false).categ, Data::CATEG_NOT_USED);
    // The command stays available because it now works the other way, and its picture changes to
    // the one for the return to the album.
    EXPECT_TRUE(enabled(BigImagePanel::ID_MOVE_TO_SHOEBOX));
    EXPECT_EQ(Utils::UI::theIconsManager.getResourceID(BigImagePanel::ID_MOVE_TO_SHOEBOX, true),
              BigImagePanel::PICTURE_RETURN_TO_ALBUM);
    command(813);
    ASSERT_EQ(current(), b);
    EXPECT_FALSE(enabled(BigImagePanel::ID_MOVE_TO_SHOEBOX));
    // Run although it is disabled: an image without an instance on the page has nothing to move,
    // and the call must get by with that.
    command(BigImagePanel::ID_MOVE_TO_SHOEBOX);
}

TEST_F(ImageModeTest, EditsThatChangeTheSizeTellThePanesAndAHalfTurnDoesNot)
{
    // A pane of image mode that counts what it is told.
    struct CountingPane : ImageModeParticipant {
        // Counts the calls by which the controller tells its panes to look at the image again.
        void onCurImageChanged(const Data::Image&, const Data::Image&) override { ++changes; }
        void onCurImageUpdated() override {}
        int changes = 0;
    } pane;
    controller->addParticipant(&pane);
    const int32_t a = jpeg("a.jpg", 64, 48);
    open({a});
    struct Case {
        const char* name;
        std::function<void()> edit;
        QSize size;
        // A half turn keeps 64 x 48, so the panes have nothing new to show; a quarter turn and a
        // crop change the dimensions they display.
        bool told;
    };
    const Case cases[] = {
        {"rotate 180",
         [this] {
             panel()->runEditDialog = [](std::unique_ptr<Images::ImageEditCmd>& cmd, SharedBitmap&, uint32_t) {
                 auto rotate = std::make_unique<Images::CmdRotate>();
                 rotate->setRotation(180);
                 cmd = std::move(rotate);
                 return true;
             };
             command(BigImagePanel::ID_ROTATE_AND_FLIP);
         },
         QSize(64, 48), false},
        {"rotate 90", [this] { command(BigImagePanel::ID_ROTATE_RIGHT); }, QSize(48, 64), true},
        {"crop",
         [this] {
             command(BigImagePanel::ID_CROP);
             panel()->getHelper().setSelectionRect(QRect(0, 0, 20, 30));
             bigImageView->getCropPanel()->onCommand(CropPanel::IDOK_CROP);
         },
         QSize(20, 30), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Set back for each case, which also discards the calls made when the image was opened.
        pane.changes = 0;
        c.edit();
        // The cases build on each other: after the half turn the quarter turn gives 48 x 64, and
        // the crop takes 20 x 30 out of that.
        EXPECT_EQ(controller->getCurBitmapSize(), c.size);
        EXPECT_EQ(pane.changes > 0, c.told);
    }
    // The controller holds the pane by pointer and outlives this test body, so the local pane must
    // be taken out first.
    controller->removeParticipant(&pane);
}


TEST_F(ImageModeTest, TheTagsPaneTicksTheCurrentImagesTagsAndGivesThem)
{
    auto* tags = new TagsView;
    // The window becomes the owner and deletes the view, so the host and the test keep plain
    // pointers only.
    tags->setParent(window.get());
    host.tagsView = tags;
    TagsCtrl* ctrl = tags->getCtrl();
    const int32_t a = jpeg("a.jpg");
    Data::Image tagged = image(a);
    tagged.tags.insert(101);
    Data::theDataManager.updateImage(tagged);
    // The controller recognises the control by asking the host for its tags view, so the host had
    // to be given the view first.
    EXPECT_TRUE(controller->isImageModeTagsControl(ctrl));
    controller->fillTagsControl(ctrl);
    EXPECT_FALSE(ctrl->isMembershipShown()) << "ticks shown without an image";

    open({a});
    // The control is filled again because the ticks follow the current image, and there was none
    // the first time.
    controller->fillTagsControl(ctrl);
    EXPECT_TRUE(ctrl->isMembershipShown());
    // This form also gets the control whose box was ticked; the result is the same as without it:
    // the catalogue and the current tags both have the tag at once.
    controller->onTagChecked(ctrl, 102, true);
    EXPECT_TRUE(image(a).tags.contains(102));
    EXPECT_TRUE(controller->getCurImageTags().contains(102));
    EXPECT_FALSE(theCommandsManager.getUndoCmds().empty()) << "the assignment is an undoable step";
    controller->selectTag(102);
    EXPECT_EQ(ctrl->getSelectedTag(), 102);
}

} // namespace
