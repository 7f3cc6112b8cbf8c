#include "Support/TempDir.h"
#include "Utils/Exceptions.h"
#include "Utils/Folders.h"
#include "Utils/Logging.h"
#include "Utils/Preferences.h"

#include <gtest/gtest.h>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <mutex>
#include <regex>
#include <thread>
#include <vector>

using Logging::Logger;

namespace {

class LoggingTest : public testing::Test {
protected:
    void SetUp() override { Logger::destroyInstance(); }
    void TearDown() override { Logger::destroyInstance(); }

    static std::filesystem::path logPath(int n = 0)
    {
        std::filesystem::path path;
        Logger::getInstance().getReportLogPath(n, path);
        return path;
    }
    static std::string logText(int n = 0)
    {
        const auto path = logPath(n);
        return std::filesystem::exists(path) ? Testing::readWholeFile(path) : std::string();
    }
    static size_t count(const std::string& text, const std::string& what)
    {
        size_t n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
            ++n;
        return n;
    }
    // A new logger over an empty log.
    static void freshLog()
    {
        const auto path = logPath();
        Logger::destroyInstance();
        std::filesystem::remove(path);
    }
    static void setRollover(int threshold, int maxFiles)
    {
        Preferences log(L"/Log");
        log.putInt(L"Rollover Threshold", threshold);
        log.putInt(L"Max Rollover Files", maxFiles);
    }
};

} // namespace

TEST_F(LoggingTest, LinesNameTimeCategoryAndLevelAndEndInCrLf)
{
    const auto shortCategory = Logging::getCategory("Short");
    const auto longCategory = Logging::getCategory("AVeryLongClass::method");
    EXPECT_EQ(shortCategory, Logging::getCategory("Short"));
    Logging::info(shortCategory, L"Opened %s (%d)", std::wstring(L"Albüms.vlb"), 3);
    Logging::warn(longCategory, L"x");
    Logging::error(shortCategory, L"e");
    Logging::critical(shortCategory, L"c");

    const std::string text = logText();
    const std::regex line(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d (.*)\r\n)");
    std::vector<std::string> rest;
    for (std::sregex_iterator it(text.begin(), text.end(), line), end; it != end; ++it)
        rest.push_back((*it)[1]);
    EXPECT_EQ(rest, (std::vector<std::string>{
                        "Short               INFO - Opened Alb\xC3\xBCms.vlb (3)",
                        "AVeryLongClass::method WARN - x",
                        "Short               ERROR - e",
                        "Short               CRITICAL - c",
                    }));
    EXPECT_EQ(logPath().filename().string(), "test_utils_log.txt");
    EXPECT_EQ(logPath().parent_path(), Utils::getAppDataFolder());
}

TEST_F(LoggingTest, LevelDecidesWhatIsWritten)
{
    const auto category = Logging::getCategory("Levels");
    Logging::debug(category, L"hidden");
    EXPECT_FALSE(Logging::isDebugEnabled());
    Logging::setLevel(Logging::SEV_NONE);
    EXPECT_TRUE(Logging::isDebugEnabled());
    Logging::debug(category, L"shown");
    Logging::setLevel(Logging::SEV_ERROR);
    Logging::warn(category, L"below");
    Logging::critical(category, L"above");

    const std::string text = logText();
    EXPECT_EQ(count(text, "hidden"), 0u);
    EXPECT_EQ(count(text, "DEBUG - shown"), 1u);
    EXPECT_EQ(count(text, "below"), 0u);
    EXPECT_EQ(count(text, "CRITICAL - above"), 1u);
    EXPECT_THROW(Logging::setLevel(6), Utils::Exceptions::AssertException);
    EXPECT_THROW(Logging::setLevel(-1), Utils::Exceptions::AssertException);
}

TEST_F(LoggingTest, LongMessagesAreCut)
{
    Logging::info(Logging::getCategory("Long"), L"%s", std::wstring(12000, L'm'));
    const std::string text = logText();
    EXPECT_EQ(count(text, "m"), Logger::MAX_MESSAGE);
}

TEST_F(LoggingTest, ExceptionsFollowOnTheirOwnLines)
{
    Utils::Exceptions::SLException e(L"disk full");
    Logging::logException(Logging::getCategory("Saver::save"), e, L"Can't save %d", 7);
    const std::string text = logText();
    EXPECT_EQ(count(text, "\r\n"), 3u) << text;
    EXPECT_EQ(count(text, "\n"), 3u);
    EXPECT_NE(text.find("Saver::save         ERROR - Can't save 7\r\n  SLException:\r\n   \"disk full\"\r\n"),
              std::string::npos)
        << text;
}

TEST_F(LoggingTest, RolloverThresholdZeroNeverRollsOver)
{
    setRollover(0, 1);
    for (int i = 0; i < 40; ++i)
        Logging::info(Logging::getCategory("Grow"), L"%s", std::wstring(300, L'g'));
    EXPECT_GT(std::filesystem::file_size(logPath()), 12000u);
    EXPECT_FALSE(std::filesystem::exists(logPath(1)));
}

TEST_F(LoggingTest, RolloverFilesAreUsedInTurn)
{
    setRollover(150, 3); // every entry below is longer: each one rolls over
    const auto category = Logging::getCategory("Turns");
    for (int i = 0; i < 5; ++i)
        Logging::info(category, L"entry %d %s", i, std::wstring(200, L'.'));

    EXPECT_EQ(count(logText(1), "entry 3 "), 1u);
    EXPECT_EQ(count(logText(2), "entry 4 "), 1u);
    EXPECT_EQ(count(logText(3), "entry 2 "), 1u);
    EXPECT_EQ(logText(0), "");
    EXPECT_EQ(Preferences(L"/Log").getInt(L"Next Rollover File", 0), 3);
}

TEST_F(LoggingTest, DefaultsKeepOneRolloverFileOf100000Bytes)
{
    const auto category = Logging::getCategory("Defaults");
    Logging::info(category, L"first");
    EXPECT_EQ(Preferences(L"/Log").getInt(L"Rollover Threshold", 0), 100000); // written back
    while (!std::filesystem::exists(logPath(1)))
        Logging::info(category, L"%s", std::wstring(1000, L'd'));
    EXPECT_GE(std::filesystem::file_size(logPath(1)), 100000u);
    EXPECT_LT(std::filesystem::file_size(logPath(1)), 102000u);
    EXPECT_EQ(Preferences(L"/Log").getInt(L"Next Rollover File", 0), 1);
}

TEST_F(LoggingTest, AStoredNextFileBeyondTheMaximumStartsAgainAtOne)
{
    setRollover(150, 3);
    Preferences(L"/Log").putInt(L"Next Rollover File", 5);
    Logging::info(Logging::getCategory("Reset"), L"entry %s", std::wstring(200, L'.'));
    EXPECT_EQ(count(logText(1), "entry"), 1u);
    EXPECT_FALSE(std::filesystem::exists(logPath(5)));
    EXPECT_EQ(Preferences(L"/Log").getInt(L"Next Rollover File", 0), 2);
}

TEST_F(LoggingTest, AnUndeletableRolloverFileLeavesTheLogGrowingAndWaitsForTwiceTheSize)
{
    setRollover(1000, 1);
    // A folder with something in it cannot be deleted as a file.
    std::filesystem::create_directories(logPath(1) / "busy");
    const auto category = Logging::getCategory("Blocked");
    Logging::info(category, L"%s", std::wstring(1000, L'a')); // first attempt fails
    const std::string afterFirst = logText();
    EXPECT_EQ(count(afterFirst, "\r\n-----\r\nCan't delete old log file \""), 1u) << afterFirst;
    EXPECT_EQ(count(afterFirst, "-----"), 2u);

    // Nothing more is tried before the log reaches 2000 bytes...
    while (std::filesystem::file_size(logPath()) + 120 < 2000)
        Logging::info(category, L"%s", std::wstring(50, L'b'));
    EXPECT_EQ(count(logText(), "Can't delete old log file"), 1u);
    // ... and then it is tried again.
    Logging::info(category, L"%s", std::wstring(200, L'c'));
    EXPECT_EQ(count(logText(), "Can't delete old log file"), 2u);
    EXPECT_TRUE(std::filesystem::is_directory(logPath(1)));
}

// The threshold doubles after each failed rollover only up to the largest
// size the setting can hold, so a log that can never be rolled over is
// still tried again at that size. The log is made that long as a sparse
// file, which takes no room on the disk.
TEST_F(LoggingTest, TheDoubledRolloverThresholdStopsAtItsCap)
{
    setRollover(1500000000, 1);
    std::filesystem::create_directories(logPath(1) / "busy");
    const auto category = Logging::getCategory("Capped");
    Logging::info(category, L"start");
    const auto tail = [] {
        std::ifstream in(logPath(), std::ios::binary);
        in.seekg(-4000, std::ios::end);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    struct Step {
        uintmax_t grownTo;
        bool attempted;
    };
    // 1.5e9 doubles to 3e9 without the cap; with it the next attempt comes
    // at 2^31 - 1, and every later one too.
    const Step steps[] = {{1600000000, true}, {2100000000, false}, {2147483648u, true}, {2200000000u, true}};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.grownTo);
        std::filesystem::resize_file(logPath(), step.grownTo);
        Logging::info(category, L"entry at %I64u", uint64_t(step.grownTo));
        EXPECT_EQ(count(tail(), "Can't delete old log file"), step.attempted ? 1u : 0u);
    }
    std::filesystem::remove(logPath());
}

TEST_F(LoggingTest, ARolloverAfterTheLogFolderWasRemovedMakesItAgainAndGoesOn)
{
    setRollover(1000, 3);
    const auto category = Logging::getCategory("Cleaned");
    Logging::info(category, L"first");
    const auto folder = logPath().parent_path();
    std::filesystem::remove_all(folder);
    Logging::info(category, L"%s", std::wstring(1000, L'a')); // rolls over: the folder is gone
    Logging::info(category, L"after the cleaning");
    ASSERT_TRUE(std::filesystem::is_regular_file(logPath()));
    EXPECT_EQ(count(logText(), "after the cleaning"), 1u);
}

TEST_F(LoggingTest, CopyForReportKeepsLogging)
{
    const auto category = Logging::getCategory("Report");
    Logging::info(category, L"before");
    std::filesystem::path copy;
    ASSERT_TRUE(Logger::getInstance().copyForReport(copy));
    EXPECT_EQ(copy.filename().string(), "test_utils_log.0.txt");
    Logging::info(category, L"after");
    EXPECT_EQ(count(Testing::readWholeFile(copy), "before"), 1u);
    EXPECT_EQ(count(Testing::readWholeFile(copy), "after"), 0u);
    EXPECT_EQ(count(logText(), "before"), 1u);
    EXPECT_EQ(count(logText(), "after"), 1u);
}

TEST_F(LoggingTest, ThreadsLoggingFirstAtOnceShareOneLoggerAndWholeLines)
{
    constexpr int THREADS = 8, LINES = 200;
    setRollover(0, 1); // all in one file
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t) {
        threads.emplace_back([t] {
            const auto category = Logging::getCategory("Many");
            for (int i = 0; i < LINES; ++i)
                Logging::info(category, L"thread %d line %d", t, i);
        });
    }
    for (auto& thread : threads)
        thread.join();
    const std::string text = logText();
    const std::regex line(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d Many                INFO - thread \d line \d+\r\n)");
    size_t lines = 0;
    for (std::sregex_iterator it(text.begin(), text.end(), line), end; it != end; ++it)
        ++lines;
    EXPECT_EQ(lines, size_t(THREADS * LINES));
    EXPECT_EQ(count(text, "\n"), size_t(THREADS * LINES));
}

// A thread that logs inside a preferences batch, while another logs its
// first line and rolls the log over (both read and write preferences), must
// not wait for each other for good.
TEST_F(LoggingTest, LoggingInsideAPreferencesBatchWhileAnotherThreadRollsOverEnds)
{
    setRollover(200, 3); // nearly every line rolls over
    Logger::destroyInstance();
    std::atomic<int> finished{0};
    std::mutex mutex;
    std::condition_variable done;
    auto finish = [&] {
        std::lock_guard lock(mutex);
        ++finished;
        done.notify_all();
    };
    std::thread inBatch([&] {
        Preferences::Batch batch;
        Preferences(L"/Test").putInt(L"Value", 1);
        const auto category = Logging::getCategory("InBatch");
        for (int i = 0; i < 200; ++i)
            Logging::info(category, L"%s %d", std::wstring(60, L'a'), i);
        finish();
    });
    std::thread outside([&] {
        const auto category = Logging::getCategory("Outside");
        for (int i = 0; i < 200; ++i)
            Logging::info(category, L"%s %d", std::wstring(60, L'b'), i);
        finish();
    });
    std::unique_lock lock(mutex);
    if (!done.wait_for(lock, std::chrono::seconds(30), [&] { return finished == 2; })) {
        // The threads hang for good: nothing can be cleaned up.
        std::fprintf(stderr, "The two logging threads are deadlocked\n");
        std::_Exit(1);
    }
    lock.unlock();
    inBatch.join();
    outside.join();
    EXPECT_EQ(Preferences(L"/Test").getInt(L"Value", 0), 1);
}

namespace {

// The clock the log times its repeats by, moved by hand.
class RepeatClock {
public:
    RepeatClock()
    {
        Logger::setClockForTests([this] { return start + elapsed; });
    }
    ~RepeatClock() { Logger::setClockForTests({}); }
    void advance(std::chrono::milliseconds by) { elapsed += by; }

private:
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    std::chrono::milliseconds elapsed{0};
};

} // namespace

// One damaged photo asked for again and again: the failure is written once
// with its exception, then counted, the count told at most once a minute,
// so that an hour of it leaves the run's earlier history in the log.
TEST_F(LoggingTest, ARepeatedFailureIsWrittenOnceThenCountedAtMostOnceAMinute)
{
    RepeatClock clock;
    const auto category = Logging::getCategory("ThumbnailsReader::createThumbnail");
    Logging::info(Logging::getCategory("InitInstance"), L"the run's early history");
    const Utils::Exceptions::SLException damaged(L"JPEG: Premature end of data");
    auto fail = [&] {
        Logging::logException(category, damaged, L"Error creating thumbnail for image file %s", tstring(L"/p/bad.jpg"));
    };
    // 244 failures in 47 s: one entry, nothing counted on disk yet.
    for (int i = 0; i < 244; ++i) {
        fail();
        clock.advance(std::chrono::milliseconds(190));
    }
    std::string text = logText();
    EXPECT_EQ(count(text, "Error creating thumbnail for image file /p/bad.jpg"), 1u) << text;
    EXPECT_EQ(count(text, "Premature end of data"), 1u);
    EXPECT_EQ(count(text, "more time"), 0u);

    // A minute after the entry the next one tells the count.
    clock.advance(std::chrono::seconds(15));
    fail();
    text = logText();
    EXPECT_EQ(count(text, "ERROR - Error creating thumbnail for image file /p/bad.jpg (\xE2\x80\xA6 244 more times)\r\n"), 1u)
        << text;
    EXPECT_EQ(count(text, "Premature end of data"), 1u) << "the count comes without the exception";

    // An hour of it, five times a second: a count a minute at most, and
    // the history stays in the current log.
    for (int i = 0; i < 3600 * 5; ++i) {
        clock.advance(std::chrono::milliseconds(200));
        fail();
    }
    text = logText();
    EXPECT_LE(count(text, "more times)"), 61u);
    EXPECT_GE(count(text, "more times)"), 59u);
    EXPECT_EQ(count(text, "the run's early history"), 1u);
    EXPECT_FALSE(std::filesystem::exists(logPath(1))) << "the log rolled over";
}

// Only the very same entry is counted: another file, another exception,
// another category or level is written as it comes; entries below WARN
// are always written.
TEST_F(LoggingTest, OnlyTheSameWarningOrErrorIsCounted)
{
    RepeatClock clock;
    const Utils::Exceptions::SLException damaged(L"damaged");
    const Utils::Exceptions::SLException unreadable(L"unreadable");
    struct Case {
        const char* name;
        std::function<void()> second; // after the same error of a.jpg
        bool written;
    };
    const auto reader = Logging::getCategory("Reader::read");
    const auto first = [&] { Logging::logException(reader, damaged, L"Can't read %s", tstring(L"a.jpg")); };
    const Case cases[] = {
        {"the same", first, false},
        {"another file", [&] { Logging::logException(reader, damaged, L"Can't read %s", tstring(L"b.jpg")); }, true},
        {"another exception",
         [&] { Logging::logException(reader, unreadable, L"Can't read %s", tstring(L"a.jpg")); }, true},
        {"another category",
         [&] { Logging::logException(Logging::getCategory("Printer::print"), damaged, L"Can't read %s", tstring(L"a.jpg")); },
         true},
        {"a warning", [&] { Logging::warn(reader, L"Can't read %s", tstring(L"a.jpg")); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        freshLog();
        first();
        c.second();
        const std::string text = logText();
        EXPECT_EQ(count(text, " - Can't read "), c.written ? 2u : 1u) << text;
    }

    freshLog();
    for (int i = 0; i < 3; ++i) {
        Logging::info(reader, L"Opened a.jpg");
        Logging::warn(reader, L"Slow disk");
    }
    EXPECT_EQ(count(logText(), "INFO - Opened a.jpg"), 3u);
    EXPECT_EQ(count(logText(), "WARN - Slow disk"), 1u);
}

// A count not told yet is written by the next entry after its minute, by
// the copy for a crash report and when the log is closed: a failure that
// stopped coming still shows how often it came.
TEST_F(LoggingTest, ACountNotToldYetIsWrittenLater)
{
    RepeatClock clock;
    const auto category = Logging::getCategory("Viewer::show");
    auto repeat = [&](int times) {
        for (int i = 0; i < times; ++i)
            Logging::error(category, L"No picture in %s", tstring(L"x.jpg"));
    };
    struct Case {
        const char* name;
        std::function<std::string()> tell;
    };
    const Case cases[] = {
        {"the next entry after a minute",
         [&] {
             clock.advance(std::chrono::seconds(61));
             Logging::info(Logging::getCategory("Other"), L"something else");
             return logText();
         }},
        {"the copy for a report",
         [&] {
             std::filesystem::path copy;
             EXPECT_TRUE(Logger::getInstance().copyForReport(copy));
             return Testing::readWholeFile(copy);
         }},
        {"the log closed",
         [&] {
             Logger::destroyInstance();
             return logText();
         }},
        {"its place taken by 256 other warnings",
         [&] {
             // Within the minute: the count is told as the entry makes room.
             for (size_t i = 0; i < Logger::MAX_REPEATS_KEPT; ++i) {
                 clock.advance(std::chrono::milliseconds(10));
                 Logging::warn(Logging::getCategory("Other"), L"slow disk %d", int(i));
             }
             return logText();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        freshLog();
        repeat(5);
        EXPECT_EQ(count(logText(), "more time"), 0u);
        const std::string text = c.tell();
        EXPECT_EQ(count(text, "ERROR - No picture in x.jpg (\xE2\x80\xA6 4 more times)\r\n"), 1u) << text;
    }
    // Told once: nothing more to tell.
    freshLog();
    repeat(2);
    Logger::destroyInstance();
    Logger::destroyInstance();
    EXPECT_EQ(count(logText(), "(\xE2\x80\xA6 1 more time)"), 1u) << logText();
}
