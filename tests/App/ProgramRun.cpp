#include "ProgramRun.h"

#include "Data/DataManager.h"
#include "Data/FileContents.h"
#include "Data/Image.h"
#include "UI/CMainFrame.h"
#include "UI/MainController.h"
#include "UI/SingleInstance.h"
#include "UI/Views/AlbumContentsPanel.h"
#include "UI/Views/AlbumContentsView.h"
#include "Utils/Exceptions.h"
#include "Utils/FileUtils.h"
#include "Utils/Logging.h"
#include "Utils/Preferences.h"

#include <QElapsedTimer>
#include <QImage>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>

namespace fs = std::filesystem;

namespace ProgramRun {

void prepareLaterStart()
{
    Preferences::setProfile(L"Orvanel", L"Orvanel Photo Album");
    Preferences(L"/UI").putBoolean(L"Show First-Time Wizard", false);
    // Tests that meet the tip of the day turn it on.
    Preferences::root().node(L"Other Options").putBoolean(L"Show Startup Tips", false);
    Preferences::root().node(L"Backup (Other)")
        .put(L"Backup Database Folder", Utils::pathToText(fs::path(std::getenv("HOME")) / "Backups"));
}

fs::path writePhoto(const fs::path& path, QColor colour)
{
    QImage picture(320, 240, QImage::Format_RGB32);
    picture.fill(colour);
    fs::create_directories(path.parent_path());
    picture.save(QString::fromStdString(path.string()), "JPEG", 90);
    return path;
}

std::vector<int32_t> putOnRootPage(CMainFrame& frame, const std::vector<fs::path>& photos)
{
    const int32_t root = Data::theDataManager.getRootSectionID();
    std::vector<int32_t> ids;
    for (const fs::path& path : photos) {
        Data::Image image;
        Data::FileContents contents;
        Data::theDataManager.createImageFromFile(path, image, contents);
        Data::theDataManager.addImageToSection(root, Data::CATEG_USED, image, Data::INVALID_ID);
        ids.push_back(image.imageID);
    }
    frame.mainController()->showSection(root, Data::CATEG_USED);
    if (auto* view = dynamic_cast<AlbumContentsView*>(frame.pane(CMainFrame::ALBUM_CONTENTS))) {
        view->getPanel()->refresh();
        // The first photo, after the page's title.
        view->getPanel()->setFocusedItem(1);
    }
    return ids;
}

bool waitUntil(const std::function<bool()>& done, int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < ms)
        QTest::qWait(10);
    return done();
}

void run(AppStartup::Hooks& hooks, const std::vector<std::string>& arguments)
{
    std::vector<std::string> line {"OrvanelPhotoAlbum"};
    line.insert(line.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& argument : line)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    int argc = int(line.size());
    // Each run takes the lock in its test's runtime folder and lets go of it
    // at its end, however it ends, so the next test's run starts anew.
    struct Release {
        ~Release() { theSingleInstance().release(); }
    } release;
    // The run's log goes to its test's data folder, as a new program's
    // would: one left open by an earlier test writes to that test's folder,
    // gone since.
    Logging::Logger::destroyInstance();
    try {
        theSingleInstance().ensureFirstInstance(arguments);
        EXPECT_EQ(AppStartup::runMainProgram(argc, argv.data(), hooks), 0);
    } catch (const Utils::Exceptions::SLException& e) {
        FAIL() << Utils::toUtf8(e.getFullDescription());
    }
}

} // namespace ProgramRun
