#include "ProgramRun.h"

#include "UI/SingleInstance.h"
#include "Utils/Exceptions.h"
#include "Utils/FileUtils.h"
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

bool waitUntil(const std::function<bool()>& done, int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < ms)
        QTest::qWait(10);
    return done();
}

void run(AppStartup::Hooks& hooks)
{
    int argc = 1;
    char name[] = "OrvanelPhotoAlbum";
    char* argv[] = {name, nullptr};
    try {
        theSingleInstance().ensureFirstInstance({});
        EXPECT_EQ(AppStartup::runMainProgram(argc, argv, hooks), 0);
    } catch (const Utils::Exceptions::SLException& e) {
        FAIL() << Utils::toUtf8(e.getFullDescription());
    }
}

} // namespace ProgramRun
