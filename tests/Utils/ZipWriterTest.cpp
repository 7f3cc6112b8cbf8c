/*
 * Tests of ZipWriter that judge its archives by what unzip says of them. A test opens a writer on
 * a path, adds entries from buffers with a name and a Unix time, closes it, and then runs unzip to
 * test, list or extract the result. Entry dates are stored as local time, so the tests that
 * compare dates hold TZ fixed while they run. The others cover the order of open, addFile and
 * close, and the exceptions for a missing folder, a full disk and a name that cannot be stored.
 */
#include "Support/TempDir.h"
#include "Utils/Buffer.h"
#include "Utils/Exceptions.h"
#include "Utils/ZipWriter.h"

#include <QProcess>
#include <QStandardPaths>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>

using Utils::Exceptions::AppErrorException;
using Utils::Exceptions::AssertException;
using Utils::Exceptions::SystemException;

namespace {

struct ToolResult {
    // Stays -1 when the tool did not finish, so a check for 0 fails then too.
    int exitCode = -1;
    std::string output;
};

// Runs Debian's unzip (or zipinfo mode) on an archive.
ToolResult runUnzip(const QStringList& args)
{
    QProcess p;
    auto env = QProcessEnvironment::systemEnvironment();
    // The listing is compared with names in UTF-8, Cyrillic ones included, so unzip is asked to
    // run in a UTF-8 locale.
    env.insert("LANG", "C.UTF-8");
    p.setProcessEnvironment(env);
    p.start("unzip", args);
    // False also when unzip could not be started; the caller then gets exit code -1 and no output.
    if (!p.waitForFinished(60000))
        return {};
    return {p.exitCode(), p.readAllStandardOutput().toStdString()};
}

Utils::Buffer zipBufferOf(const std::string& bytes)
{
    Utils::Buffer b(bytes.size());
    // memcpy wants valid pointers even for a length of 0, so nothing is copied for an empty
    // string.
    if (!bytes.empty())
        std::memcpy(b.data(), bytes.data(), bytes.size());
    return b;
}

// A fixed time zone two hours east of UTC for the test's duration.
class FixedZone {
public:
    // In POSIX notation the offset counts westward, so XYZ-2 is UTC+2, with no summer time. The
    // old value is copied before setenv, which may overwrite the text getenv pointed to.
    FixedZone()
    {
        const char* tz = std::getenv("TZ");
        if (tz)
            _old = tz;
        _had = tz != nullptr;
        setenv("TZ", "XYZ-2", 1);
        tzset();
    }
    ~FixedZone()
    {
        if (_had)
            setenv("TZ", _old.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    std::string _old;
    // A TZ that was set but empty differs from none at all, so the text alone could not tell the
    // destructor what to restore.
    bool _had = false;
};

bool haveUnzip()
{
    return !QStandardPaths::findExecutable("unzip").isEmpty();
}

} // namespace

TEST(ZipWriter, WritesAnArchiveThatUnzipAccepts)
{
    if (!haveUnzip())
        GTEST_SKIP() << "Debian's unzip is not installed";
    FixedZone zone;
    Testing::TempDir dir;
    // The archive's own path may hold any character.
    const auto path = dir / Utils::toUtf8(L"Sauvegarde été Отчёт.zip");
    std::string big;
    // The pattern repeats every 182 characters (i / 7 grows by 26 and i * 31 by 5642 = 217 * 26),
    // so the 300000 bytes give deflate something to shrink.
    for (int i = 0; i < 300000; ++i)
        big += static_cast<char>('a' + (i * 31 + i / 7) % 26);

    {
        ZipWriter zip;
        zip.open(path);
        zip.addFile(L"Albums.vlb", zipBufferOf(big), 1150000001); // 2006-06-11 06:26:41 local
        zip.addFile(L"readme.txt", zipBufferOf("Read me.\r\n"), 1150000000);
        zip.addFile(L"empty.txt", Utils::Buffer(), 1150000000);
        zip.addFile(L"Отчёт/Été.txt", zipBufferOf("unicode"), 1150000000);
        zip.close();
    }

    const auto test = runUnzip({"-t", QString::fromStdString(path.string())});
    EXPECT_EQ(test.exitCode, 0) << test.output;
    const auto list = runUnzip({"-Z", "-T", QString::fromStdString(path.string())});
    ASSERT_EQ(list.exitCode, 0) << list.output;
    // Zip dates count in steps of two seconds: 06:26:41 for Albums.vlb is stored as 06:26:40, the
    // same as the even time of the other entries.
    for (const char* expected : {"20060611.062640 Albums.vlb", "20060611.062640 readme.txt",
                                 "20060611.062640 empty.txt", "20060611.062640 Отчёт/Été.txt"})
        EXPECT_NE(list.output.find(expected), std::string::npos) << expected << "\n" << list.output;
    EXPECT_NE(list.output.find("defN"), std::string::npos) << "entries are deflated";

    const auto content = runUnzip({"-p", QString::fromStdString(path.string()), "Albums.vlb"});
    EXPECT_EQ(content.output, big);
    const auto empty = runUnzip({"-p", QString::fromStdString(path.string()), "empty.txt"});
    EXPECT_EQ(empty.exitCode, 0);
    EXPECT_EQ(empty.output, "");
}

// An entry's date holds the years 1980 to 2107 only: a time before is
// stored as the first instant it can hold, a time after as the last, and
// the times in between as they are (to two seconds).
TEST(ZipWriter, EntryTimesOutsideTheZipRangeAreClamped)
{
    if (!haveUnzip())
        GTEST_SKIP() << "Debian's unzip is not installed";
    FixedZone zone; // two hours east of UTC
    struct Case {
        const char* name;
        int64_t time;
        const char* stored;
    };
    // Midnight of 1980-01-01 in this zone is 315532800 - 7200 = 315525600, so one second less is
    // still 1979 and is clamped up. In the same way 4354812000 begins 2108; the second before it,
    // 23:59:59, drops to :58 by the two-second step, which is also what the clamp gives for later
    // times.
    const Case cases[] = {
        {"epoch.txt", 0, "19800101.000000"},
        {"before.txt", -86400 * 400, "19800101.000000"},
        {"last-of-1979.txt", 315525599, "19800101.000000"},
        {"first-of-1980.txt", 315525600, "19800101.000000"},
        {"early-1980.txt", 315525602, "19800101.000002"},
        {"last-of-2107.txt", 4354811999, "21071231.235958"},
        {"first-of-2108.txt", 4354812000, "21071231.235958"},
        {"later.txt", 4367952000, "21071231.235958"},
    };
    Testing::TempDir dir;
    const auto path = dir / "times.zip";
    {
        ZipWriter zip;
        zip.open(path);
        for (const Case& c : cases)
            zip.addFile(Utils::fromUtf8(c.name), zipBufferOf(c.name), c.time);
        zip.close();
    }
    const auto list = runUnzip({"-Z", "-T", QString::fromStdString(path.string())});
    ASSERT_EQ(list.exitCode, 0) << list.output;
    for (const Case& c : cases) {
        const std::string expected = std::string(c.stored) + " " + c.name;
        EXPECT_NE(list.output.find(expected), std::string::npos) << expected << "\n" << list.output;
    }
}

// A call refused for its order leaves the writer as it was: after the early addFile and close it
// can still be opened, and after the second open the first archive can still be closed, here with
// no entry in it.
TEST(ZipWriter, StateIsChecked)
{
    Testing::TempDir dir;
    ZipWriter zip;
    EXPECT_THROW(zip.addFile(L"a", zipBufferOf("x"), 0), AssertException);
    EXPECT_THROW(zip.close(), AssertException);
    zip.open(dir / "a.zip");
    EXPECT_THROW(zip.open(dir / "b.zip"), AssertException);
    zip.close();
    // The same writer makes a second archive after close.
    zip.open(dir / "b.zip");
    zip.addFile(L"b.txt", zipBufferOf("b"), 0);
    zip.close();
    if (haveUnzip()) {
        EXPECT_EQ(runUnzip({"-t", QString::fromStdString((dir / "b.zip").string())}).exitCode, 0);
    }
}

// The inner block ends the writer's life without a close. unzip finds the entries through the
// central directory at the archive's end, so it would reject the file if the destructor did not
// write that.
TEST(ZipWriter, DestroyingAnOpenWriterClosesTheArchive)
{
    if (!haveUnzip())
        GTEST_SKIP() << "Debian's unzip is not installed";
    Testing::TempDir dir;
    {
        ZipWriter zip;
        zip.open(dir / "a.zip");
        zip.addFile(L"a.txt", zipBufferOf("a"), 0);
    }
    EXPECT_EQ(runUnzip({"-t", QString::fromStdString((dir / "a.zip").string())}).exitCode, 0);
}

TEST(ZipWriter, AnArchiveThatCannotBeCreatedNamesTheSystemError)
{
    Testing::TempDir dir;
    ZipWriter zip;
    try {
        zip.open(dir / "missing folder" / "a.zip");
        FAIL() << "opened an archive in a missing folder";
    } catch (const AppErrorException& e) {
        EXPECT_NE(e.getMessage().find(L"zipOpen2("), tstring::npos);
        // The outer exception names the call that failed and the inner one carries errno. The
        // assertion on the cast ends the test before a null inner could be used.
        const auto* inner = dynamic_cast<const SystemException*>(e.getInner());
        ASSERT_NE(inner, nullptr);
        EXPECT_EQ(inner->getErrorCode(), static_cast<uint32_t>(ENOENT));
    }
    EXPECT_FALSE(zip.isOpen());
}

// Writes to /dev/full fail with ENOSPC, but the 200000 equal bytes of an entry deflate to very
// few, so the error may wait in a buffer and show only at close. Either call may be the one that
// throws.
TEST(ZipWriter, AFullDiskIsNeverReportedAsWritten)
{
    if (!std::filesystem::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full on this system";
    ZipWriter zip;
    zip.open("/dev/full");
    bool failed = false;
    try {
        std::string data(200000, 'q');
        for (int i = 0; i < 20; ++i)
            zip.addFile(Utils::formatted(L"f%d", i), zipBufferOf(data), 0);
        zip.close();
    } catch (const AppErrorException&) {
        failed = true;
    }
    EXPECT_TRUE(failed);
    // If the writer is still open after the failure, a later close must not pass for success
    // either.
    if (zip.isOpen()) {
        EXPECT_THROW(zip.close(), AppErrorException);
    }
}

TEST(ZipWriter, NamesThatDoNotSurviveUtf8AreRefused)
{
    Testing::TempDir dir;
    ZipWriter zip;
    zip.open(dir / "a.zip");
    tstring bad = L"bad";
    bad += static_cast<wchar_t>(0xD800); // a lone surrogate
    try {
        zip.addFile(bad, zipBufferOf("x"), 0);
        FAIL() << "a name that cannot be stored was accepted";
    } catch (const AssertException& e) {
        // Looking for the failed condition itself keeps an assertion raised for another reason,
        // such as a writer that is not open, from passing this test.
        EXPECT_NE(e.getFullDescription().find(L"testFilename == filename"), tstring::npos);
    }
    // The refused name leaves the archive open, and closing it raises nothing.
    zip.close();
}
