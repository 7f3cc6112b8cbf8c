// The folder tree's watcher over real folders: what other programs do in a
// watched folder is told by the path it was added under, a folder removed
// or moved away is told and then forgotten, and forgotten folders tell
// nothing.
#include "Support/TempDir.h"
#include "UI/Views/FolderWatcher.h"

#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

namespace {

namespace fs = std::filesystem;

QString text(const fs::path& path)
{
    return QString::fromStdString(path.string());
}

bool told(const QSignalSpy& spy, const fs::path& path)
{
    for (const QList<QVariant>& call : spy)
        if (call.at(0).toString() == text(path))
            return true;
    return false;
}

} // namespace

TEST(FolderWatcher, WhatAnotherProgramDoesInAWatchedFolderIsToldByItsPath)
{
    struct Case {
        const char* what;
        std::function<void(const fs::path& folder)> change;
    } cases[] = {
        {"a subfolder made", [](const fs::path& folder) { fs::create_directory(folder / "New"); }},
        {"a file written", [](const fs::path& folder) { std::ofstream(folder / "notes.txt") << "x"; }},
        {"a subfolder removed", [](const fs::path& folder) { fs::remove(folder / "Old"); }},
        {"a subfolder renamed", [](const fs::path& folder) { fs::rename(folder / "Old", folder / "Older"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Testing::TempDir dir;
        const fs::path folder = dir / "Trips";
        fs::create_directories(folder / "Old");
        // Reached through a link too: told under both paths.
        fs::create_directory_symlink(folder, dir / "Linked");
        fs::create_directories(dir / "Quiet");
        FolderWatcher watcher;
        watcher.addPath(text(folder));
        watcher.addPath(text(dir / "Linked"));
        watcher.addPath(text(dir / "Quiet"));
        QSignalSpy spy(&watcher, &FolderWatcher::directoryChanged);
        c.change(folder);
        EXPECT_TRUE(QTest::qWaitFor([&] { return told(spy, folder) && told(spy, dir / "Linked"); }, 5000));
        EXPECT_FALSE(told(spy, dir / "Quiet"));
    }
}

TEST(FolderWatcher, AFolderRemovedOrMovedAwayIsToldThenForgotten)
{
    struct Case {
        const char* what;
        std::function<void(const fs::path& folder)> change;
    } cases[] = {
        {"removed", [](const fs::path& folder) { fs::remove(folder); }},
        {"moved away", [](const fs::path& folder) { fs::rename(folder, folder.parent_path() / "Elsewhere"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Testing::TempDir dir;
        const fs::path folder = dir / "Trips";
        fs::create_directories(folder);
        FolderWatcher watcher;
        watcher.addPath(text(folder));
        QSignalSpy spy(&watcher, &FolderWatcher::directoryChanged);
        c.change(folder);
        ASSERT_TRUE(QTest::qWaitFor([&] { return told(spy, folder); }, 5000));
        EXPECT_TRUE(QTest::qWaitFor([&] { return watcher.count() == 0; }, 5000));
        // What happens under the name (or at the folder's new place) now
        // is no longer the watcher's.
        // (A folder watched after them tells its change after theirs.)
        fs::create_directories(dir / "Sentinel");
        watcher.addPath(text(dir / "Sentinel"));
        spy.clear();
        fs::create_directories(folder / "Again");
        if (fs::exists(dir / "Elsewhere"))
            fs::create_directories(dir / "Elsewhere" / "Inside");
        fs::create_directories(dir / "Sentinel" / "Inside");
        ASSERT_TRUE(QTest::qWaitFor([&] { return told(spy, dir / "Sentinel"); }, 5000));
        EXPECT_EQ(spy.size(), 1);
        // Added again, it is watched again.
        watcher.addPath(text(folder));
        fs::create_directories(folder / "Third");
        EXPECT_TRUE(QTest::qWaitFor([&] { return told(spy, folder); }, 5000));
    }
}

TEST(FolderWatcher, FoldersForgottenAllAtOnceTellNothing)
{
    Testing::TempDir dir;
    FolderWatcher watcher;
    for (const char* name : {"A", "B", "C"}) {
        fs::create_directories(dir / name);
        watcher.addPath(text(dir / name));
    }
    watcher.addPath(text(dir / "A")); // once only
    EXPECT_EQ(watcher.count(), 3);
    watcher.removeAll();
    EXPECT_EQ(watcher.count(), 0);
    QSignalSpy spy(&watcher, &FolderWatcher::directoryChanged);
    for (const char* name : {"A", "B", "C"})
        fs::create_directories(dir / name / "New");
    // A folder watched after them tells its change after theirs.
    fs::create_directories(dir / "Sentinel");
    watcher.addPath(text(dir / "Sentinel"));
    fs::create_directories(dir / "Sentinel" / "New");
    ASSERT_TRUE(QTest::qWaitFor([&] { return told(spy, dir / "Sentinel"); }, 5000));
    EXPECT_EQ(spy.size(), 1);
}

// The folders of a large expansion are watched over a few turns of the
// event loop: each is watched in the end, and a removeAll meanwhile leaves
// none of them watched later.
TEST(FolderWatcher, FoldersWatchedSoonAreAllWatchedInTheEndUnlessForgotten)
{
    Testing::TempDir dir;
    std::vector<fs::path> folders;
    for (int i = 0; i < 2000; ++i) {
        folders.push_back(dir / ("Folder " + std::to_string(i)));
        fs::create_directory(folders.back());
    }
    {
        FolderWatcher watcher;
        for (const fs::path& folder : folders)
            watcher.addPathSoon(text(folder));
        watcher.addPathSoon(text(folders.front())); // asked twice: watched once
        ASSERT_TRUE(QTest::qWaitFor([&] { return watcher.count() == int(folders.size()); }, 10000))
            << watcher.count() << " of " << folders.size() << " watched";
        QSignalSpy spy(&watcher, &FolderWatcher::directoryChanged);
        fs::create_directory(folders.back() / "New");
        EXPECT_TRUE(QTest::qWaitFor([&] { return told(spy, folders.back()); }, 5000));
    }
    {
        FolderWatcher watcher;
        for (const fs::path& folder : folders)
            watcher.addPathSoon(text(folder));
        watcher.removeAll();
        QTest::qWait(200);
        EXPECT_EQ(watcher.count(), 0);
    }
}

// A folder changed after it was asked for and before its watch was there is
// told as changed; one left alone is not.
TEST(FolderWatcher, AFolderChangedBeforeItsLaterWatchIsToldOnceWatched)
{
    Testing::TempDir dir;
    const fs::path changing = dir / "Alps";
    const fs::path quiet = dir / "Quiet";
    fs::create_directories(changing);
    fs::create_directories(quiet);
    // Stamped before the asking, as a folder the tree probed a while ago.
    fs::last_write_time(quiet, fs::file_time_type::clock::now() - std::chrono::hours(1));
    FolderWatcher watcher;
    QSignalSpy spy(&watcher, &FolderWatcher::directoryChanged);
    watcher.addPathSoon(text(changing));
    watcher.addPathSoon(text(quiet));
    fs::create_directory(changing / "Summit"); // before the event loop runs
    EXPECT_TRUE(QTest::qWaitFor([&] { return told(spy, changing); }, 5000));
    QTest::qWait(100);
    EXPECT_FALSE(told(spy, quiet));
}
