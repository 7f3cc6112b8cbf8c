// Image mode as the user reaches it: the program's own start-up, Edit Image
// on the toolbar, Page Down to the next photo, Previous from the big image's
// menu, Escape back.
#include "Commands/CommandsManager.h"
#include "Data/DataManager.h"
#include "Data/FileContents.h"
#include "Data/Image.h"
#include "Data/ImageGopher.h"
#include "Images/CNBitmap.h"
#include "ProgramRun.h"
#include "UI/AppStartup.h"
#include "UI/BigImage/BigImagePanel.h"
#include "UI/BigImage/BigImageView.h"
#include "UI/BigImage/FilmstripPanel.h"
#include "UI/BigImage/FilmstripView.h"
#include "UI/BigImage/ImageModeController.h"
#include "Slideshow/SlideshowViewer.h"
#include "Support/TempDir.h"
#include "UI/CMainFrame.h"
#include "UI/SingleInstance.h"
#include "UI/Utils/CommandAction.h"
#include "Support/FakeMessageBoxes.h"
#include "Support/Screenshot.h"
#include "Utils/Exceptions.h"
#include "Utils/FileUtils.h"
#include "Utils/Logging.h"
#include "Utils/Preferences.h"
#include "Utils/Utils.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QImageReader>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>

// The run makes its own application object.
std::unique_ptr<QCoreApplication> createTestApplication(int&, char**)
{
    return nullptr;
}

namespace {

namespace fs = std::filesystem;

// Writes a gradient JPEG.
TEST(ImageModeInTheProgram, EditImageOpensThePhotosAndPageDownStepsToTheNext)
{
    ProgramRun::prepareLaterStart();
    const fs::path photos = fs::path(std::getenv("HOME")) / "Pictures";
    const fs::path first = ProgramRun::writePhoto(photos / "first.jpg", Qt::red);
    const fs::path second = ProgramRun::writePhoto(photos / "second.jpg", Qt::blue);

    bool checked = false;
    AppStartup::Hooks hooks;
    hooks.onShown = [&](CMainFrame& frame) {
        QTimer::singleShot(0, &frame, [&] {
            ProgramRun::putOnRootPage(frame, {first, second});
            ASSERT_TRUE(frame.onCommand(32811)) << "Edit Image has no handler";
            EXPECT_EQ(frame.getViewMode(), CMainFrame::SINGLE_IMAGE_VIEW_MODE);
            auto* view = dynamic_cast<BigImageView*>(frame.pane(CMainFrame::BIG_IMAGE));
            ASSERT_NE(view, nullptr) << "the big image is not in its pane";
            ASSERT_NE(dynamic_cast<FilmstripView*>(frame.pane(CMainFrame::FILMSTRIP)), nullptr);
            ASSERT_NE(theImageModeController, nullptr);
            EXPECT_EQ(theImageModeController->getCurImage().getFileName(), L"first.jpg");
            EXPECT_TRUE(frame.windowTitle().startsWith(QStringLiteral("first.jpg")));
            EXPECT_TRUE(ProgramRun::waitUntil([&] { return theImageModeController->getBigImagePanel()->hasFullBitmap(); }));

            QWidget* focus = QApplication::focusWidget() ? QApplication::focusWidget() : view;
            QTest::keyClick(focus, Qt::Key_PageDown);
            EXPECT_TRUE(ProgramRun::waitUntil([] { return theImageModeController->getCurImage().getFileName() == L"second.jpg"; }));
            EXPECT_TRUE(ProgramRun::waitUntil([&] { return theImageModeController->getBigImagePanel()->hasFullBitmap(); }));
            Testing::saveScreenshot(frame, QStringLiteral("CMainFrameImageMode"));

            // The big image's menu reaches the filmstrip through the frame.
            QWidget* viewport = theImageModeController->getBigImagePanel()->viewport();
            QTest::mousePress(viewport, Qt::RightButton, Qt::NoModifier, viewport->rect().center());
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            ASSERT_NE(menu, nullptr) << "no menu on a right click";
            emit menu->aboutToShow();
            Utils::UI::CommandAction* previous = nullptr;
            for (QAction* action : menu->actions())
                if (auto* command = qobject_cast<Utils::UI::CommandAction*>(action); command && command->commandId() == 812)
                    previous = command;
            ASSERT_NE(previous, nullptr);
            EXPECT_TRUE(previous->isEnabled());
            previous->trigger();
            menu->close();
            QTest::mouseRelease(viewport, Qt::RightButton, Qt::NoModifier, viewport->rect().center());
            EXPECT_TRUE(ProgramRun::waitUntil([] { return theImageModeController->getCurImage().getFileName() == L"first.jpg"; }));

            focus = QApplication::focusWidget() ? QApplication::focusWidget() : view;
            QTest::keyClick(focus, Qt::Key_Escape);
            EXPECT_EQ(frame.getViewMode(), CMainFrame::THUMBNAILS_VIEW_MODE);
            checked = true;
            frame.close();
        });
    };
    ProgramRun::run(hooks);
    EXPECT_TRUE(checked);
}


// The system ends the program (a signal, the session's logout) while a photo
// has an unsaved rotation: nobody is asked, the rotation is saved, and the
// program ends well within five seconds with nothing of the catalogue left
// open.
TEST(ImageModeInTheProgram, ASignalWithAnUnsavedEditSavesItAndEnds)
{
    ProgramRun::prepareLaterStart();
    const fs::path home = std::getenv("HOME");
    const fs::path photo = ProgramRun::writePhoto(home / "Pictures" / "wide.jpg", Qt::darkGreen);

    bool signalled = false;
    QElapsedTimer sinceSignal;
    AppStartup::Hooks hooks;
    hooks.onShown = [&](CMainFrame& frame) {
        QTimer::singleShot(0, &frame, [&] {
            ProgramRun::putOnRootPage(frame, {photo});
            ASSERT_TRUE(frame.onCommand(32811));
            ASSERT_NE(theImageModeController, nullptr);
            ASSERT_TRUE(ProgramRun::waitUntil([] { return theImageModeController->getBigImagePanel()->hasFullBitmap(); }));
            ASSERT_TRUE(frame.onCommand(BigImagePanel::ID_ROTATE_RIGHT)) << "Rotate Right has no handler";
            ASSERT_TRUE(ProgramRun::waitUntil([] { return theImageModeController->wasBitmapChanged(); }));
            sinceSignal.start();
            signalled = ::kill(::getpid(), SIGTERM) == 0;
        });
    };
    ProgramRun::run(hooks);
    ASSERT_TRUE(signalled);
    EXPECT_LT(sinceSignal.elapsed(), 5000);
    // The rotation is in the photo's file.
    EXPECT_EQ(QImageReader(QString::fromStdString(photo.string())).size(), QSize(240, 320));
    // The catalogue and the caches were closed: no write-ahead log is left.
    for (const auto& entry : fs::recursive_directory_iterator(home))
        EXPECT_FALSE(entry.path().string().ends_with("-wal") || entry.path().string().ends_with("-journal"))
            << entry.path();
}

constexpr uint32_t EDIT_IMAGE = 32811, UNDO = 57643, REDO = 57644;

// The program with first.jpg and second.jpg on the root page: `journey`
// runs once the window shows, with their image ids; the window closes after.
void runWithTwoPhotos(QSize firstSize, const std::function<void(CMainFrame&, const std::vector<int32_t>&)>& journey)
{
    ProgramRun::prepareLaterStart();
    const fs::path photos = fs::path(std::getenv("HOME")) / "Pictures";
    fs::path first = photos / "first.jpg";
    if (firstSize.isEmpty()) {
        ProgramRun::writePhoto(first, Qt::red);
    } else {
        // Noise, so that the picture is not read and written in no time.
        QImage picture(firstSize, QImage::Format_RGB32);
        uint32_t seed = 12345;
        for (int y = 0; y < picture.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(picture.scanLine(y));
            for (int x = 0; x < picture.width(); ++x) {
                seed = seed * 1664525u + 1013904223u;
                line[x] = qRgb(int(seed >> 24), int((seed >> 16) & 0xff), x * 255 / picture.width());
            }
        }
        fs::create_directories(photos);
        picture.save(QString::fromStdString(first.string()), "JPEG", 90);
    }
    const fs::path second = ProgramRun::writePhoto(photos / "second.jpg", Qt::blue);

    bool ran = false;
    AppStartup::Hooks hooks;
    hooks.onShown = [&](CMainFrame& frame) {
        QTimer::singleShot(0, &frame, [&] {
            journey(frame, ProgramRun::putOnRootPage(frame, {first, second}));
            ran = true;
            frame.close();
        });
    };
    ProgramRun::run(hooks);
    EXPECT_TRUE(ran);
}

void runWithTwoPhotos(const std::function<void(CMainFrame&, const std::vector<int32_t>&)>& journey)
{
    runWithTwoPhotos(QSize(), journey);
}

// Whether the photo is on the root's page or in its shoebox.
Data::SectionCategory placeOf(int32_t imageID)
{
    return Data::theDataManager.chooseImageInstance(imageID, Data::theDataManager.getRootSectionID(), false).categ;
}

void openImageMode(CMainFrame& frame)
{
    ASSERT_TRUE(frame.onCommand(EDIT_IMAGE));
    ASSERT_EQ(frame.getViewMode(), CMainFrame::SINGLE_IMAGE_VIEW_MODE);
    ASSERT_TRUE(ProgramRun::waitUntil([] { return theImageModeController->getBigImagePanel()->hasFullBitmap(); }));
}

void pressEscape(CMainFrame& frame)
{
    QWidget* focus = QApplication::focusWidget() ? QApplication::focusWidget() : &frame;
    QTest::keyClick(focus, Qt::Key_Escape);
}

// Ctrl+Z and Ctrl+Y pressed at once after image mode's commands. Undo and
// redo of the move to the shoebox run in image mode, which stays open, and
// both stacks come out whole; a second undo puts the photo back. Image mode
// opens again and its own steps undo and redo as ever.
TEST(ImageModeInTheProgram, UndoAndRedoAtOnceAfterImageModeCommandsKeepTheStacksWhole)
{
    runWithTwoPhotos([](CMainFrame& frame, const std::vector<int32_t>& ids) {
        using Commands::theCommandsManager;
        openImageMode(frame);
        ASSERT_TRUE(frame.onCommand(BigImagePanel::ID_MOVE_TO_SHOEBOX));
        ASSERT_EQ(placeOf(ids[0]), Data::CATEG_NOT_USED);
        EXPECT_NO_THROW(frame.onCommand(UNDO));
        EXPECT_NO_THROW(frame.onCommand(REDO));
        EXPECT_EQ(placeOf(ids[0]), Data::CATEG_NOT_USED);
        EXPECT_EQ(frame.getViewMode(), CMainFrame::SINGLE_IMAGE_VIEW_MODE);
        EXPECT_TRUE(theImageModeController->isActive());
        EXPECT_FALSE(theCommandsManager.isRunning());
        EXPECT_EQ(theCommandsManager.getUndoCmds().size(), 1u);
        EXPECT_TRUE(theCommandsManager.getRedoCmds().empty());
        EXPECT_NO_THROW(frame.onCommand(UNDO));
        EXPECT_EQ(placeOf(ids[0]), Data::CATEG_USED);
        EXPECT_EQ(theCommandsManager.getRedoCmds().size(), 1u);
        pressEscape(frame);
        ASSERT_EQ(frame.getViewMode(), CMainFrame::THUMBNAILS_VIEW_MODE);
        EXPECT_FALSE(theImageModeController->isActive());
        EXPECT_TRUE(theCommandsManager.getUndoCmds().empty());
        EXPECT_TRUE(theCommandsManager.getRedoCmds().empty());
        EXPECT_FALSE(theCommandsManager.hasSavedStacks());

        openImageMode(frame);
        EXPECT_EQ(theImageModeController->getCurImage().getFileName(), L"first.jpg");
        ASSERT_TRUE(frame.onCommand(BigImagePanel::ID_ROTATE_RIGHT));
        ASSERT_TRUE(theImageModeController->wasBitmapChanged());
        EXPECT_NO_THROW(frame.onCommand(UNDO));
        EXPECT_NO_THROW(frame.onCommand(REDO));
        EXPECT_TRUE(theImageModeController->wasBitmapChanged());
        EXPECT_NO_THROW(frame.onCommand(UNDO));
        EXPECT_FALSE(theImageModeController->wasBitmapChanged());
        EXPECT_EQ(theCommandsManager.getRedoCmds().size(), 1u);
        pressEscape(frame);
        EXPECT_EQ(frame.getViewMode(), CMainFrame::THUMBNAILS_VIEW_MODE);
        EXPECT_TRUE(theCommandsManager.getRedoCmds().empty());
    });
}

// A photo with an unsaved turn goes to the shoebox and back to the page
// from image mode; each undo and redo of those moves then stays in image
// mode on that photo, keeps the turn unsaved and asks nothing.
TEST(ImageModeInTheProgram, UndoAndRedoOfItsMovesStayInImageModeAndAskNothingAboutTheUnsavedEdit)
{
    runWithTwoPhotos([](CMainFrame& frame, const std::vector<int32_t>& ids) {
        using Commands::theCommandsManager;
        openImageMode(frame);
        ASSERT_TRUE(frame.onCommand(BigImagePanel::ID_ROTATE_RIGHT));
        ASSERT_TRUE(theImageModeController->wasBitmapChanged());

        Testing::FakeMessageBoxes boxes;
        ASSERT_TRUE(frame.onCommand(BigImagePanel::ID_MOVE_TO_SHOEBOX));
        ASSERT_EQ(placeOf(ids[0]), Data::CATEG_NOT_USED);
        // The same button now returns the photo to the page.
        ASSERT_TRUE(frame.onCommand(BigImagePanel::ID_MOVE_TO_SHOEBOX));
        ASSERT_EQ(placeOf(ids[0]), Data::CATEG_USED);
        ASSERT_EQ(theCommandsManager.getUndoCmds().size(), 3u);

        struct Step {
            const char* what;
            uint32_t command;
            Data::SectionCategory place;
            size_t undoSteps;
            size_t redoSteps;
        };
        const Step steps[] = {
            {"undo the return", UNDO, Data::CATEG_NOT_USED, 2, 1},
            {"undo the move", UNDO, Data::CATEG_USED, 1, 2},
            {"redo the move", REDO, Data::CATEG_NOT_USED, 2, 1},
            {"redo the return", REDO, Data::CATEG_USED, 3, 0},
        };
        for (const Step& step : steps) {
            SCOPED_TRACE(step.what);
            EXPECT_NO_THROW(frame.onCommand(step.command));
            EXPECT_EQ(placeOf(ids[0]), step.place);
            EXPECT_EQ(frame.getViewMode(), CMainFrame::SINGLE_IMAGE_VIEW_MODE);
            ASSERT_TRUE(theImageModeController->isActive());
            EXPECT_EQ(theImageModeController->getCurImage().imageID, ids[0]);
            EXPECT_TRUE(theImageModeController->wasBitmapChanged());
            EXPECT_EQ(theCommandsManager.getUndoCmds().size(), step.undoSteps);
            EXPECT_EQ(theCommandsManager.getRedoCmds().size(), step.redoSteps);
            EXPECT_TRUE(boxes.dialogs.empty()) << "asked: " << Utils::toUtf8(boxes.dialogs.front().text);
        }
        // The turn is the oldest step: three undos take it back too.
        for (int i = 0; i < 3; ++i)
            EXPECT_NO_THROW(frame.onCommand(UNDO));
        EXPECT_EQ(placeOf(ids[0]), Data::CATEG_USED);
        EXPECT_FALSE(theImageModeController->wasBitmapChanged());
        EXPECT_EQ(frame.getViewMode(), CMainFrame::SINGLE_IMAGE_VIEW_MODE);
        pressEscape(frame);
        EXPECT_EQ(frame.getViewMode(), CMainFrame::THUMBNAILS_VIEW_MODE);
        EXPECT_TRUE(boxes.dialogs.empty());
    });
}

// Image mode, F9, Alt+Del, Enter, again and again: each photo goes with its
// file, once. The folder watcher's news of a file the program deleted
// itself deletes nothing a second time: no assertion in the log, and image
// mode says nothing of a change made outside the program.
TEST(SlideshowInTheProgram, DeletingFromImageModesSlideshowDeletesEachPhotoOnce)
{
    ProgramRun::prepareLaterStart();
    const fs::path home = std::getenv("HOME");
    std::vector<fs::path> photos;
    for (int i = 0; i < 10; ++i)
        photos.push_back(ProgramRun::writePhoto(home / "Pictures" / ("photo" + std::to_string(i) + ".jpg"),
                                                QColor::fromHsv(i * 30, 200, 200)));

    int deleted = 0;
    std::vector<QString> questions;
    fs::path logPath;
    size_t logSizeBefore = 0;
    AppStartup::Hooks hooks;
    hooks.onShown = [&](CMainFrame& frame) {
        QTimer::singleShot(0, &frame, [&] {
            Logging::Logger::getInstance().getReportLogPath(0, logPath);
            logSizeBefore = Testing::readWholeFile(logPath).size();
            ProgramRun::putOnRootPage(frame, photos);
            ASSERT_TRUE(frame.onCommand(32811));
            ASSERT_TRUE(ProgramRun::waitUntil([] { return theImageModeController->getBigImagePanel()->hasFullBitmap(); }));
            // Every question is answered with Enter, as the user does.
            QTimer answer;
            QObject::connect(&answer, &QTimer::timeout, [&] {
                if (QWidget* box = QApplication::activeModalWidget()) {
                    QString text;
                    for (const QLabel* label : box->findChildren<QLabel*>())
                        text += label->text() + QLatin1Char('\n');
                    questions.push_back(text);
                    QTest::keyClick(box, Qt::Key_Return);
                }
            });
            answer.start(20);
            for (int i = 0; i < 10; ++i) {
                SCOPED_TRACE(i);
                const int32_t shown = theImageModeController->getCurImage().imageID;
                // Every other photo with an edit not saved yet.
                if (i % 2 == 1)
                    frame.onCommand(BigImagePanel::ID_ROTATE_RIGHT);
                frame.onCommand(FilmstripPanel::ID_SLIDESHOW);
                if (!ProgramRun::waitUntil([] { return Slideshow::theSlideshowViewer && Slideshow::theSlideshowViewer->isVisible(); }))
                    break;
                Slideshow::theSlideshowViewer->onCommand(Slideshow::SlideshowViewer::ID_DELETE_IMAGE);
                Data::Image gone;
                if (!ProgramRun::waitUntil([&] { return !Data::theDataManager.getImage(shown, gone); }))
                    break;
                ++deleted;
                // The watcher's news of the deleted file comes meanwhile.
                QTest::qWait(300);
                if (Slideshow::theSlideshowViewer->isVisible())
                    Slideshow::theSlideshowViewer->closeSlideshow();
                if (i == 9 || !theImageModeController->isActive() ||
                    !ProgramRun::waitUntil([] { return theImageModeController->getBigImagePanel()->hasFullBitmap(); }))
                    break;
            }
            answer.stop();
            frame.close();
        });
    };
    ProgramRun::run(hooks);
    EXPECT_EQ(deleted, 10);
    for (const fs::path& photo : photos)
        EXPECT_FALSE(fs::exists(photo)) << photo;
    // Only the question of each deletion was asked.
    EXPECT_EQ(questions.size(), size_t(deleted));
    for (const QString& question : questions)
        EXPECT_FALSE(question.contains(QStringLiteral("outside"))) << question.toStdString();
    // What this run added to the log.
    ASSERT_FALSE(logPath.empty());
    const std::string log = Testing::readWholeFile(logPath).substr(logSizeBefore);
    EXPECT_EQ(log.find("AssertException"), std::string::npos) << log;
}

// A saved turn whose current file is then deleted (the original kept
// beside it as its saved copy): image mode opens the photo again as any
// other, rebuilt from the original into a new file, with no assertion told
// and the filmstrip in its pane.
TEST(ImageModeInTheProgram, APhotoRebuiltFromAnOlderVersionOpensAsAnyOther)
{
    // Large enough that its rebuild outlasts the progress window's first
    // turn at the events: the window is laid out meanwhile.
    runWithTwoPhotos(QSize(6000, 4000), [](CMainFrame& frame, const std::vector<int32_t>& ids) {
        openImageMode(frame);
        ASSERT_TRUE(frame.onCommand(BigImagePanel::ID_ROTATE_RIGHT));
        Testing::FakeMessageBoxes boxes;
        ASSERT_TRUE(frame.onCommand(BigImagePanel::ID_SAVE));
        ASSERT_FALSE(theImageModeController->wasBitmapChanged()) << "not saved";
        pressEscape(frame);
        ASSERT_EQ(frame.getViewMode(), CMainFrame::THUMBNAILS_VIEW_MODE);
        Data::Image saved;
        ASSERT_TRUE(Data::theDataManager.getImage(ids[0], saved));
        const fs::path current = saved.getActiveFile().getFullPath();
        ASSERT_TRUE(fs::exists(current.parent_path() / "first-saved-1.jpg")) << "the original is not kept";
        fs::remove(current);

        boxes.dialogs.clear();
        ASSERT_TRUE(frame.onCommand(EDIT_IMAGE));
        ASSERT_EQ(frame.getViewMode(), CMainFrame::SINGLE_IMAGE_VIEW_MODE);
        EXPECT_TRUE(ProgramRun::waitUntil([] { return theImageModeController->getBigImagePanel()->hasFullBitmap(); }))
            << "the rebuilt photo does not show";
        for (const auto& dialog : boxes.dialogs)
            ADD_FAILURE() << "told: " << Utils::toUtf8(dialog.text);
        EXPECT_NE(dynamic_cast<FilmstripView*>(frame.pane(CMainFrame::FILMSTRIP)), nullptr)
            << "the filmstrip is not in its pane";
        Data::Image rebuilt;
        ASSERT_TRUE(Data::theDataManager.getImage(ids[0], rebuilt));
        EXPECT_TRUE(fs::exists(rebuilt.getActiveFile().getFullPath()));
        EXPECT_NE(rebuilt.getActiveFile().getFullPath(), current);
        pressEscape(frame);
    });
}

} // namespace
