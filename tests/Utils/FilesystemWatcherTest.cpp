#include "Support/TempDir.h"
#include "Utils/Exceptions.h"
#include "Utils/FilesystemWatcher.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <sys/stat.h>

using Utils::FilesystemWatcher;

namespace {

constexpr int REQUESTS_MS = 10000;

// Collects notices; a test waits for them with a bounded wait.
class WatchRecorder : public FilesystemWatcher::FilesystemObserver {
public:
    struct Notice {
        std::filesystem::path path;
        int64_t size;
    };

    void onFileChanged(const std::filesystem::path& path, int64_t size, int64_t) override
    {
        std::lock_guard lock(_mutex);
        _notices.push_back({path, size});
        _cv.notify_all();
    }

    // Waits until `count` notices arrived (false after the time-out).
    bool waitFor(size_t count, int ms = 10000)
    {
        std::unique_lock lock(_mutex);
        return _cv.wait_for(lock, std::chrono::milliseconds(ms), [&] { return _notices.size() >= count; });
    }

    // The first notice of `path` from the `from`th on, waiting up to 10 s.
    std::optional<Notice> waitForNoticeOf(const std::filesystem::path& path, size_t from)
    {
        std::unique_lock lock(_mutex);
        std::optional<Notice> found;
        _cv.wait_for(lock, std::chrono::seconds(10), [&] {
            for (size_t i = from; i < _notices.size() && !found; ++i) {
                if (_notices[i].path == path)
                    found = _notices[i];
            }
            return found.has_value();
        });
        return found;
    }

    std::vector<Notice> notices()
    {
        std::lock_guard lock(_mutex);
        return _notices;
    }

private:
    std::mutex _mutex;
    std::condition_variable _cv;
    std::vector<Notice> _notices;
};

void writeBytes(const std::filesystem::path& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// A file change in a folder of its own, made last: once it is reported and
// the watcher has then carried out one more request (which it does only
// after the pass that reported the marker), every earlier change has been
// compared too (folders settle together).
class Marker {
public:
    Marker(FilesystemWatcher& watcher, WatchRecorder& recorder, const Testing::TempDir& dir)
        : _watcher(watcher), _recorder(recorder), _path(dir / "marker" / "m.txt")
    {
        std::filesystem::create_directories(_path.parent_path());
        _watcher.watchFile(_path);
    }
    // Writes the marker, waits for its notice and returns the other notices
    // that arrived since the last flush.
    std::vector<WatchRecorder::Notice> flush()
    {
        EXPECT_TRUE(_watcher.waitUntilRequestsDone(REQUESTS_MS));
        writeBytes(_path, std::string(++_count, 'm'));
        bool seenMarker = false;
        for (int tries = 0; tries < 50 && !seenMarker; ++tries) {
            const auto all = _recorder.notices();
            for (size_t i = _consumed; i < all.size(); ++i)
                seenMarker = seenMarker || all[i].path == _path;
            if (!seenMarker)
                _recorder.waitFor(all.size() + 1, 200);
        }
        EXPECT_TRUE(seenMarker) << "the marker file was never reported";
        // A request is carried out only after the current pass ended.
        _watcher.watchFile(_path);
        _watcher.unwatchFile(_path);
        EXPECT_TRUE(_watcher.waitUntilRequestsDone(REQUESTS_MS));
        std::vector<WatchRecorder::Notice> seen;
        const auto all = _recorder.notices();
        for (size_t i = _consumed; i < all.size(); ++i) {
            if (all[i].path != _path)
                seen.push_back(all[i]);
        }
        _consumed = all.size();
        return seen;
    }

private:
    FilesystemWatcher& _watcher;
    WatchRecorder& _recorder;
    std::filesystem::path _path;
    size_t _consumed = 0;
    int _count = 0;
};

} // namespace

TEST(FilesystemWatcher, ReportsChangesAfterTheySettle)
{
    Testing::TempDir dir;
    const auto photos = dir / "Photos";
    std::filesystem::create_directories(photos);
    const auto a = photos / "a.jpg";
    const auto b = photos / "b.jpg";
    writeBytes(a, "first");

    WatchRecorder recorder;
    FilesystemWatcher watcher;
    watcher.addObserver(&recorder);
    Marker marker(watcher, recorder, dir);
    watcher.watchFile(a);
    watcher.watchFile(b); // does not exist yet
    ASSERT_TRUE(watcher.waitUntilRequestsDone(REQUESTS_MS));

    // Two quick writes give one notice with the final size.
    writeBytes(a, "second version");
    writeBytes(a, "third, final version");
    auto seen = marker.flush();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].path, a);
    EXPECT_EQ(seen[0].size, 20);

    // A file created where a watched path was missing is reported.
    writeBytes(b, "new");
    seen = marker.flush();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].path, b);

    // A change to a file nobody watches, or to attributes only, is not.
    writeBytes(photos / "other.jpg", "x");
    chmod(a.c_str(), 0600);
    EXPECT_TRUE(marker.flush().empty());

    // Deleting reports nothing; a file renamed onto the path is reported.
    std::filesystem::remove(a);
    EXPECT_TRUE(marker.flush().empty());
    writeBytes(photos / "incoming.tmp", "renamed into place");
    std::filesystem::rename(photos / "incoming.tmp", a);
    seen = marker.flush();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].path, a);
    EXPECT_EQ(seen[0].size, 18);

    // Renaming the file away is like deleting it.
    std::filesystem::rename(a, photos / "gone.jpg");
    EXPECT_TRUE(marker.flush().empty());
    watcher.removeObserver(&recorder);
}

TEST(FilesystemWatcher, WatchesCountAndPathsAreCaseSensitive)
{
    Testing::TempDir dir;
    const auto photos = dir / "Photos";
    std::filesystem::create_directories(photos);
    const auto a = photos / "a.jpg";
    const auto upper = photos / "A.JPG";
    writeBytes(a, "a");
    writeBytes(upper, "A");

    WatchRecorder recorder;
    FilesystemWatcher watcher;
    watcher.addObserver(&recorder);
    Marker marker(watcher, recorder, dir);
    // The same file twice (once with a redundant "./"), and another file
    // whose name differs only in case.
    watcher.watchFile(a);
    watcher.watchFile(photos / "." / "a.jpg");
    watcher.watchFile(upper);
    watcher.unwatchFile(a); // still watched once
    ASSERT_TRUE(watcher.waitUntilRequestsDone(REQUESTS_MS));
    writeBytes(a, "aa");
    auto seen = marker.flush();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].path, a);

    watcher.unwatchFile(a); // now not watched
    watcher.unwatchFile(photos / "never.jpg"); // harmless
    ASSERT_TRUE(watcher.waitUntilRequestsDone(REQUESTS_MS));
    writeBytes(a, "aaa");
    writeBytes(upper, "AA");
    seen = marker.flush();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].path, upper);
    watcher.removeObserver(&recorder);
}

TEST(FilesystemWatcher, ManyFoldersAreWatchedAtOnce)
{
    Testing::TempDir dir;
    WatchRecorder recorder;
    FilesystemWatcher watcher;
    watcher.addObserver(&recorder);
    Marker marker(watcher, recorder, dir);
    std::vector<std::filesystem::path> files;
    for (int i = 0; i < 80; ++i) {
        const auto folder = dir / ("f" + std::to_string(i));
        std::filesystem::create_directories(folder);
        files.push_back(folder / "x.jpg");
        watcher.watchFile(files.back());
    }
    ASSERT_TRUE(watcher.waitUntilRequestsDone(REQUESTS_MS));
    writeBytes(files[0], "first");
    writeBytes(files[79], "last");
    const auto seen = marker.flush();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].path.parent_path().filename() == "f0" ? seen[1].path : seen[0].path, files[79]);
    watcher.removeObserver(&recorder);
}

TEST(FilesystemWatcher, RemovingAnUnknownObserverFails)
{
    WatchRecorder recorder;
    FilesystemWatcher watcher;
    EXPECT_THROW(watcher.removeObserver(&recorder), Utils::Exceptions::AssertException);
}

// One folder reached through two paths (a symbolic link) shares one system
// watch: unwatching one path leaves the other watched, and a change is
// reported for every path watched.
TEST(FilesystemWatcher, AFolderWatchedThroughALinkStaysWatchedForTheOtherPath)
{
    Testing::TempDir dir;
    const auto photos = dir / "Photos";
    std::filesystem::create_directories(photos);
    std::filesystem::create_directory_symlink(photos, dir / "Link");
    const auto real = photos / "a.jpg";
    const auto viaLink = dir / "Link" / "a.jpg";
    writeBytes(real, "a");

    WatchRecorder recorder;
    FilesystemWatcher watcher;
    watcher.addObserver(&recorder);
    Marker marker(watcher, recorder, dir);
    watcher.watchFile(real);
    watcher.watchFile(viaLink);
    ASSERT_TRUE(watcher.waitUntilRequestsDone(REQUESTS_MS));
    writeBytes(real, "aa");
    auto seen = marker.flush();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_NE(seen[0].path, seen[1].path);

    watcher.unwatchFile(viaLink);
    ASSERT_TRUE(watcher.waitUntilRequestsDone(REQUESTS_MS));
    writeBytes(real, "aaa");
    seen = marker.flush();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].path, real);
    watcher.removeObserver(&recorder);
}

// A watched folder that is moved away, or deleted, is watched again once it
// is back, and the file that came back with it is reported.
TEST(FilesystemWatcher, AFolderMovedAwayAndBackIsWatchedAgain)
{
    Testing::TempDir dir;
    const auto photos = dir / "Photos";
    std::filesystem::create_directories(photos);
    const auto a = photos / "a.jpg";
    writeBytes(a, "a");

    WatchRecorder recorder;
    FilesystemWatcher watcher;
    watcher.addObserver(&recorder);
    Marker marker(watcher, recorder, dir);
    watcher.watchFile(a);
    ASSERT_TRUE(watcher.waitUntilRequestsDone(REQUESTS_MS));

    std::filesystem::rename(photos, dir / "Elsewhere");
    EXPECT_TRUE(marker.flush().empty()) << "a file moved away was reported";
    // The notices are counted before each change: on a busy machine the
    // notice may come before this thread runs again.
    size_t from = recorder.notices().size();
    std::filesystem::rename(dir / "Elsewhere", photos);
    auto back = recorder.waitForNoticeOf(a, from);
    ASSERT_TRUE(back) << "the file that came back was not reported";
    EXPECT_EQ(back->size, 1);

    from = recorder.notices().size();
    writeBytes(a, "changed");
    back = recorder.waitForNoticeOf(a, from);
    ASSERT_TRUE(back) << "the folder is not watched again";
    EXPECT_EQ(back->size, 7);

    marker.flush();
    std::filesystem::remove_all(photos);
    EXPECT_TRUE(marker.flush().empty());
    const size_t before = recorder.notices().size();
    std::filesystem::create_directories(photos);
    writeBytes(a, "new file");
    back = recorder.waitForNoticeOf(a, before);
    ASSERT_TRUE(back) << "a folder made again is not watched";
    EXPECT_EQ(back->size, 8);
    watcher.removeObserver(&recorder);
}

// A watch follows its path: when a folder on the way is moved away and made
// again, or a link on the way is pointed elsewhere, a file written where the
// path now leads is reported, and the folder it led to before is no longer
// watched for it.
TEST(FilesystemWatcher, AWatchFollowsItsPathNotTheFolderItFirstFound)
{
    namespace fs = std::filesystem;
    struct Case {
        const char* name;
        const char* watched;  // below the temp folder
        std::function<void(const fs::path&)> prepare;
        std::function<void(const fs::path&)> redirect;
        const char* written;  // where the path leads now
        const char* before;   // where it led before
    };
    const Case cases[] = {
        {"a parent moved away and made again", "Top/P/a.jpg",
         [](const fs::path& d) { fs::create_directories(d / "Top" / "P"); },
         [](const fs::path& d) {
             fs::rename(d / "Top", d / "TopOld");
             fs::create_directories(d / "Top" / "P");
         },
         "Top/P/a.jpg", "TopOld/P/a.jpg"},
        {"the folder's link pointed elsewhere", "L/a.jpg",
         [](const fs::path& d) {
             fs::create_directories(d / "A");
             fs::create_directories(d / "B");
             fs::create_directory_symlink("A", d / "L");
         },
         [](const fs::path& d) {
             // As ln -sfn does it: a new link renamed over the old one.
             fs::create_directory_symlink("B", d / "L.new");
             fs::rename(d / "L.new", d / "L");
         },
         "B/a.jpg", "A/a.jpg"},
        {"a link on the way pointed elsewhere", "L/P/a.jpg",
         [](const fs::path& d) {
             fs::create_directories(d / "A" / "P");
             fs::create_directories(d / "B" / "P");
             fs::create_directory_symlink("A", d / "L");
         },
         [](const fs::path& d) {
             fs::remove(d / "L");
             fs::create_directory_symlink("B", d / "L");
         },
         "B/P/a.jpg", "A/P/a.jpg"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Testing::TempDir dir;
        c.prepare(dir.path());
        const fs::path watched = dir / c.watched;
        writeBytes(dir / c.before, "a");

        WatchRecorder recorder;
        FilesystemWatcher watcher;
        watcher.addObserver(&recorder);
        Marker marker(watcher, recorder, dir);
        watcher.watchFile(watched);
        ASSERT_TRUE(watcher.waitUntilRequestsDone(REQUESTS_MS));

        c.redirect(dir.path());
        EXPECT_TRUE(marker.flush().empty()) << "nothing is at the path yet";
        const size_t from = recorder.notices().size();
        writeBytes(dir / c.written, "written");
        const auto notice = recorder.waitForNoticeOf(watched, from);
        ASSERT_TRUE(notice) << "a file written where the path leads now was not reported";
        EXPECT_EQ(notice->size, 7);

        marker.flush();
        writeBytes(dir / c.before, "where it led before");
        EXPECT_TRUE(marker.flush().empty()) << "the folder the path led to before is still watched";
        watcher.removeObserver(&recorder);
    }
}
