// Image mode as the user reaches it: the program's own start-up, Edit Image
// on the toolbar, Page Down to the next photo, Escape back.
#include "Data/DataManager.h"
#include "Data/FileContents.h"
#include "Data/Image.h"
#include "Images/CNBitmap.h"
#include "UI/AppStartup.h"
#include "UI/BigImage/BigImageView.h"
#include "UI/BigImage/FilmstripView.h"
#include "UI/BigImage/ImageModeController.h"
#include "UI/CMainFrame.h"
#include "UI/SingleInstance.h"
#include "Support/Screenshot.h"
#include "Utils/Exceptions.h"
#include "Utils/FileUtils.h"
#include "Utils/Preferences.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QKeyEvent>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

// The run makes its own application object.
std::unique_ptr<QCoreApplication> createTestApplication(int&, char**)
{
    return nullptr;
}

namespace {

namespace fs = std::filesystem;

// Writes a gradient JPEG.
fs::path writeJpeg(const fs::path& path, QColor colour)
{
    QImage picture(320, 240, QImage::Format_RGB32);
    picture.fill(colour);
    fs::create_directories(path.parent_path());
    picture.save(QString::fromStdString(path.string()), "JPEG", 90);
    return path;
}

bool waitFor(const std::function<bool()>& done, int ms = 10000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < ms)
        QTest::qWait(10);
    return done();
}

TEST(ImageModeInTheProgram, EditImageOpensThePhotosAndPageDownStepsToTheNext)
{
    Preferences::setProfile(L"Orvanel", L"Orvanel Photo Album");
    Preferences(L"/UI").putBoolean(L"Show First-Time Wizard", false);
    // The backup folder in the test's home, not on a volume of the machine.
    Preferences::root().node(L"Backup (Other)")
        .put(L"Backup Database Folder", Utils::pathToText(fs::path(std::getenv("HOME")) / "Backups"));
    const fs::path photos = fs::path(std::getenv("HOME")) / "Pictures";
    const fs::path first = writeJpeg(photos / "first.jpg", Qt::red);
    const fs::path second = writeJpeg(photos / "second.jpg", Qt::blue);

    bool checked = false;
    AppStartup::Hooks hooks;
    hooks.onShown = [&](CMainFrame& frame) {
        QTimer::singleShot(0, &frame, [&] {
            for (const fs::path& path : {first, second}) {
                Data::Image image;
                Data::FileContents contents;
                Data::theDataManager.createImageFromFile(path, image, contents);
            }
            ASSERT_TRUE(frame.onCommand(32811)) << "Edit Image has no handler";
            EXPECT_EQ(frame.getViewMode(), CMainFrame::SINGLE_IMAGE_VIEW_MODE);
            auto* view = dynamic_cast<BigImageView*>(frame.pane(CMainFrame::BIG_IMAGE));
            ASSERT_NE(view, nullptr) << "the big image is not in its pane";
            ASSERT_NE(dynamic_cast<FilmstripView*>(frame.pane(CMainFrame::FILMSTRIP)), nullptr);
            ASSERT_NE(theImageModeController, nullptr);
            EXPECT_EQ(theImageModeController->getCurImage().getFileName(), L"first.jpg");
            EXPECT_TRUE(frame.windowTitle().startsWith(QStringLiteral("first.jpg")));
            EXPECT_TRUE(waitFor([&] { return theImageModeController->getBigImagePanel()->hasFullBitmap(); }));

            QWidget* focus = QApplication::focusWidget() ? QApplication::focusWidget() : view;
            QTest::keyClick(focus, Qt::Key_PageDown);
            EXPECT_TRUE(waitFor([] { return theImageModeController->getCurImage().getFileName() == L"second.jpg"; }));
            EXPECT_TRUE(waitFor([&] { return theImageModeController->getBigImagePanel()->hasFullBitmap(); }));
            Testing::saveScreenshot(frame, QStringLiteral("CMainFrameImageMode"));

            focus = QApplication::focusWidget() ? QApplication::focusWidget() : view;
            QTest::keyClick(focus, Qt::Key_Escape);
            EXPECT_EQ(frame.getViewMode(), CMainFrame::THUMBNAILS_VIEW_MODE);
            checked = true;
            frame.close();
        });
    };
    int argc = 1;
    char name[] = "OrvanelPhotoAlbum";
    char* argv[] = {name, nullptr};
    try {
        theSingleInstance().ensureFirstInstance({});
        EXPECT_EQ(AppStartup::runMainProgram(argc, argv, hooks), 0);
    } catch (const Utils::Exceptions::SLException& e) {
        FAIL() << Utils::toUtf8(e.getFullDescription());
    }
    EXPECT_TRUE(checked);
}

} // namespace
