/*
 * Checks how CrashInfo takes over the text file a crashed program left behind, and how the files
 * named in it end up in a zip archive. The tests lay out files in appDataFolder() and
 * handOverFolder(), pass a hand-over file to readDataFile(), and then compare the parsed fields,
 * the accepted report files or the finished archive. Reading has to come first, because the
 * getters and createReportZip() work on what it filled in. The file system is checked as well: a
 * hand-over file that was read must be gone, and a refused one must be left as it was.
 */
#include "Trouvant/CrashInfo.h"

#include "Trouvant/Trouvant.h"
#include "TrouvantTestSupport.h"
#include "Utils/FileUtils.h"
#include "Support/SmallDisk.h"

#include <QProcess>

#include <cstdio>
#include <ctime>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace TrouvantTesting;

namespace {

// One hand-over text and what readDataFile() must make of it. When valid is false the test stops
// after the return value and the deletion, so the remaining fields of such a row are not compared.
struct HandOverCase {
    const char* name;
    std::string text;
    bool valid;
    bool diagnostic;
    std::wstring product;
    int32_t productId;
    std::wstring configuration;
};

// Returns what zipinfo prints for the archive. The option -T gives the times in a decimal form
// that can be sorted; the entries themselves are not sorted here. If zipinfo cannot be started the
// result is empty, so a search in it fails instead of hanging.
std::string sortedEntryTimes(const fs::path& archive)
{
    QProcess zipinfo;
    zipinfo.start(QStringLiteral("zipinfo"), {QStringLiteral("-T"), QString::fromStdString(archive.string())});
    zipinfo.waitForFinished(60000);
    return zipinfo.readAllStandardOutput().toStdString();
}

// The local time as zipinfo -T shows it: yyyymmdd.hhmmss.
std::string zipTimeText(time_t time)
{
    // zipinfo shows local time, so the expected text is built in the same zone and the test holds
    // in whatever zone the machine is set to.
    struct tm local;
    localtime_r(&time, &local);
    // The format gives 15 characters, such as 20200102.030406, plus the closing zero.
    char text[32];
    std::strftime(text, sizeof(text), "%Y%m%d.%H%M%S", &local);
    return text;
}

} // namespace

TEST(CrashInfo, ReadsTheHandOverFileAndDeletesIt)
{
    // Blank lines do not count, and five lines with text are needed: "four lines" has only line
    // feeds after its fourth and is refused. The mode must match in case and without a trailing
    // blank, although a CR after it is tolerated. The same CR stays in the product name and the
    // configuration. The id is read as far as it is a number: 12abc gives 12, x gives 0, and
    // 99999999999 is cut to the largest 32-bit value.
    const HandOverCase cases[] = {
        {"a crash", "Normal\nOrvanel Photo Album\n2\nRelWithDebInfo\n/app", true, false, L"Orvanel Photo Album", 2,
         L"RelWithDebInfo"},
        {"diagnostic mode", "Diagnostic\nP\n2\nC\n/app", true, true, L"P", 2, L"C"},
        {"four lines", "Normal\nP\n2\nC\n\n\n", false, false, L"", 0, L""},
        {"nothing at all", "", false, false, L"", 0, L""},
        {"blank lines between the fields", "Normal\n\nOrvanel\n\n\n12\nRelease\n\n/app\n", true, false, L"Orvanel", 12,
         L"Release"},
        {"lower-case mode", "diagnostic\nP\n2\nC\n/app", true, false, L"P", 2, L"C"},
        {"mode with a blank", "Diagnostic \nP\n2\nC\n/app", true, false, L"P", 2, L"C"},
        {"CR LF line ends", "Diagnostic\r\nP\r\n2\r\nC\r\n/app\r\n", true, false, L"P\r", 2, L"C\r"},
        {"id followed by letters", "Normal\nP\n12abc\nC\n/app", true, false, L"P", 12, L"C"},
        {"id without digits", "Normal\nP\nx\nC\n/app", true, false, L"P", 0, L"C"},
        {"negative id", "Normal\nP\n-5\nC\n/app", true, false, L"P", -5, L"C"},
        {"id with leading blanks", "Normal\nP\n  +7 \nC\n/app", true, false, L"P", 7, L"C"},
        {"id beyond 32 bits", "Normal\nP\n99999999999\nC\n/app", true, false, L"P", 2147483647, L"C"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Written anew for each row, because reading removes the file.
        const fs::path path = writeHandOver(c.text);
        CrashInfo info;
        EXPECT_EQ(info.readDataFile(path), c.valid);
        // The file must go even when its text is refused, so this is checked before the invalid
        // rows are left.
        EXPECT_FALSE(fs::exists(path));
        if (!c.valid)
            continue;
        EXPECT_EQ(info.isDiagnosticMode(), c.diagnostic);
        EXPECT_EQ(info.getProductName(), c.product);
        EXPECT_EQ(info.getProductId(), c.productId);
        EXPECT_EQ(info.getConfiguration(), c.configuration);
        // Report files would follow the fifth line, and no row has text after it.
        EXPECT_TRUE(info.getReportFiles().empty());
    }
}

TEST(CrashInfo, TakesOnlyRegularReportFilesInsideTheTwoFolders)
{
    Testing::TempDir elsewhere;
    const fs::path outside = elsewhere.writeFile("outside.txt", "secret");
    const fs::path appData = appDataFolder();
    const fs::path dump = appData / "OrvanelPhotoAlbum_dump.dmp";
    const fs::path crashText = appData / "OrvanelPhotoAlbum_crash.txt";
    const fs::path nested = appData / "logs" / "old_log.txt";
    const fs::path copiedLog = handOverFolder() / "copied_log.txt";
    // The folder "logs" does not exist yet, and an ofstream would not create it.
    for (const auto& file : {dump, crashText, nested, copiedLog}) {
        fs::create_directories(file.parent_path());
        std::ofstream(file) << "report";
    }
    // The link itself lies in an allowed folder while its target does not, so a check of the
    // written path alone would let it through.
    const fs::path link = appData / "link.txt";
    fs::create_symlink(outside, link);
    // Here the last part of the path is a regular file and only a folder above it is a link, which
    // a check of the file alone would miss.
    const fs::path linkedFolder = appData / "linked";
    fs::create_directory_symlink(elsewhere.path(), linkedFolder);
    // Opening a pipe for reading blocks until somebody writes to it, so accepting this one could
    // hang the program.
    const fs::path fifo = appData / "pipe.txt";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

    // Twelve paths go in and four come out, in the order given. The refused ones stand between
    // accepted ones, which shows that a bad line does not end the reading. The file in "logs"
    // shows that subfolders are allowed.
    const fs::path handOver = writeHandOver(handOverText(
        "Normal", {dump, appData / "missing.txt", link, outside, fifo, linkedFolder / "outside.txt", appData,
                   "relative.txt", appData / ".." / "escaped.txt", crashText, nested, copiedLog}));
    CrashInfo info;
    ASSERT_TRUE(info.readDataFile(handOver));
    EXPECT_EQ(info.getReportFiles(), (std::vector<fs::path>{dump, crashText, nested, copiedLog}));
}

TEST(CrashInfo, ReadsTheCrashedProgramsMessageAsTextNotAsAReportFile)
{
    const fs::path crashText = appDataFolder() / "OrvanelPhotoAlbum_crash.txt";
    std::ofstream(crashText) << "report";
    const std::string files = handOverText("Normal", {crashText});
    // The third row holds the escapes as the file carries them, a backslash and a letter. \n and
    // \r become the control characters, a doubled backslash becomes one, and the unknown \q stays
    // as it is. The bytes c3 a9 are UTF-8 for one character, U+00E9.
    const struct {
        const char* name;
        std::string text;
        std::wstring message;
    } cases[] = {
        {"a file of before", files, L""},
        {"the error context", files + "\nMessage: Error initializing the albums database.",
         L"Error initializing the albums database."},
        {"line feeds and backslashes", files + "\nMessage: Line one\\nC:\\\\x\\r\\q caf\xc3\xa9",
         L"Line one\nC:\\x\r\\q caf\u00e9"},
        {"before the report files", handOverText("Normal", {}) + "\nMessage: first\n" + crashText.string(), L"first"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CrashInfo info;
        ASSERT_TRUE(info.readDataFile(writeHandOver(c.text)));
        EXPECT_EQ(info.getProgramMessage(), c.message);
        // The same single file is expected in each row, so the message line is neither taken for a
        // path nor does it hide a path that follows it.
        EXPECT_EQ(info.getReportFiles(), std::vector<fs::path>{crashText});
    }
}

TEST(CrashInfo, LeavesARefusedHandOverFileAlone)
{
    Testing::TempDir elsewhere;
    // This text would be accepted in the right place, so a refusal can only come from where the
    // file lies, what kind it is or who owns it.
    const std::string text = handOverText("Normal", {});
    const fs::path folder = handOverFolder();
    // make() answers false when this machine cannot make the case.
    struct RefusedCase {
        const char* name;
        fs::path path;
        std::function<bool(const fs::path&)> make;
    };
    const fs::path target = elsewhere.writeFile("thesis.odt", text);
    const RefusedCase cases[] = {
        {"a file of the user's elsewhere", target, [](const fs::path&) { return true; }},
        {"a file in a folder below the hand-over folder", folder / "sub" / "TMP",
         [&](const fs::path& path) {
             fs::create_directories(path.parent_path());
             std::ofstream(path) << text;
             return true;
         }},
        {"a link to a file elsewhere", folder / "TMP-1",
         [&](const fs::path& path) {
             fs::create_symlink(target, path);
             return true;
         }},
        {"a pipe", folder / "TMP-2", [](const fs::path& path) { return ::mkfifo(path.c_str(), 0600) == 0; }},
        {"another user's file", folder / "TMP-3",
         [&](const fs::path& path) {
             std::ofstream(path) << text;
             return ::geteuid() == 0 && ::chown(path.c_str(), 65534, 65534) == 0;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.make(c.path)) {
            std::printf("skipped \"%s\": this machine cannot make it (only root can give a file away)\n", c.name);
            continue;
        }
        // lstat describes a link itself and not its target, so a link that was replaced or
        // followed would not go unnoticed.
        struct stat before {};
        ASSERT_EQ(::lstat(c.path.c_str(), &before), 0);
        CrashInfo info;
        EXPECT_FALSE(info.readDataFile(c.path));
        struct stat after {};
        // This fails when the file has been deleted, which is the main thing a refusal must not
        // do.
        ASSERT_EQ(::lstat(c.path.c_str(), &after), 0);
        EXPECT_EQ(after.st_mode, before.st_mode);
        EXPECT_EQ(after.st_size, before.st_size);
    }
    // The target is also what the link row points to, so this shows that nothing was written
    // through the link.
    EXPECT_EQ(Testing::readWholeFile(target), text);
}

TEST(CrashInfo, ArchiveHoldsEachReadableReportFileUnderItsNameAndTime)
{
    const fs::path appData = appDataFolder();
    const fs::path dump = appData / "OrvanelPhotoAlbum_dump.dmp";
    const fs::path log = appData / "log.txt";
    const fs::path sameName = handOverFolder() / "log.txt";
    const fs::path vanishing = appData / "vanishing.txt";
    // The length is given because the text holds a zero byte, where a plain literal would end. The
    // literal is split after \x7f, since the D that follows would otherwise be read as another hex
    // digit.
    std::ofstream(dump, std::ios::binary) << std::string("\x7f" "DMP\0\1\2", 7);
    std::ofstream(log) << "first log";
    std::ofstream(sameName) << "second log";
    std::ofstream(vanishing) << "gone before the archive";
    const time_t dumpTime = 1577934246; // 2020-01-02 03:04:06 UTC, an even second
    // Zip archives store times in steps of two seconds, so an odd second might not come back as it
    // was set.
    Utils::setRawFileModifiedTime(dump, dumpTime);
    // A text of that name is there already: the new one gets the numbered name.
    std::ofstream(handOverFolder() / "AppInfo.txt") << "someone else's";

    CrashInfo info;
    ASSERT_TRUE(info.readDataFile(writeHandOver(handOverText("Normal", {dump, log, vanishing, sameName}))));
    fs::path appInfo;
    ASSERT_TRUE(Trouvant::writeReportTextFile(L"Name: \u00c9lodie\r\n", L"AppInfo.txt", appInfo));
    EXPECT_EQ(appInfo, handOverFolder() / "AppInfo-1.txt");
    info.addReportFile(appInfo);
    // Removed only after readDataFile() has accepted it, so it is still in the list when the
    // archive is made. It must be left out without making createReportZip() fail.
    fs::remove(vanishing);

    fs::path zipPath;
    ASSERT_TRUE(info.createReportZip(zipPath));
    Utils::FileAutoDeleter zipDeleter(zipPath);
    // Beside the crash files: the hand-over folder is emptied at logout.
    EXPECT_EQ(zipPath, appDataFolder() / "ErrorReport.zip");
    Testing::TempDir scratch;
    const auto archive = unzipArchive(scratch, Testing::readWholeFile(zipPath));
    EXPECT_TRUE(archive.testedOk);
    // Both files called log.txt stay in as separate entries, in the order of the list. A lookup by
    // that name would be ambiguous, so their contents are not compared.
    EXPECT_EQ(archive.names,
              (std::vector<std::string>{"OrvanelPhotoAlbum_dump.dmp", "log.txt", "log.txt", "AppInfo-1.txt"}));
    EXPECT_EQ(archive.entry("OrvanelPhotoAlbum_dump.dmp"), std::string("\x7f" "DMP\0\1\2", 7));
    EXPECT_EQ(archive.entry("AppInfo-1.txt"), "Name: \xc3\x89lodie\r\n");
    // The name is part of the search, so the time has to stand in the line of this very entry.
    EXPECT_NE(sortedEntryTimes(zipPath).find(zipTimeText(dumpTime) + " OrvanelPhotoAlbum_dump.dmp"),
              std::string::npos)
        << sortedEntryTimes(zipPath);
    EXPECT_EQ(Testing::readWholeFile(handOverFolder() / "AppInfo.txt"), "someone else's");
}

// A crash on a full disk: the archive cannot go beside the crash files, so
// it goes to the hand-over folder, where they were written too.
TEST(CrashInfo, AnArchiveTheFullReportFolderCannotTakeGoesToTheHandOverFolder)
{
    const Testing::SmallDisk disk(appDataFolder(), 64 * 1024);
    if (!disk.mounted())
        GTEST_SKIP() << disk.whyNot();
    // With no room left here the first attempt to write the archive has to fail, while the
    // hand-over folder can still take files.
    Testing::SmallDisk::fillUp(appDataFolder());
    const fs::path crashText = handOverFolder() / "OrvanelPhotoAlbum_20261218-070620-4242_crash.txt";
    std::ofstream(crashText) << "Signal: SIGSEGV (11)";
    CrashInfo info;
    ASSERT_TRUE(info.readDataFile(writeHandOver(handOverText("Normal", {crashText}))));
    fs::path zipPath;
    ASSERT_TRUE(info.createReportZip(zipPath));
    Utils::FileAutoDeleter zipDeleter(zipPath);
    EXPECT_EQ(zipPath, handOverFolder() / "ErrorReport.zip");
    Testing::TempDir scratch;
    const auto archive = unzipArchive(scratch, Testing::readWholeFile(zipPath));
    EXPECT_TRUE(archive.testedOk);
    EXPECT_EQ(archive.entry("OrvanelPhotoAlbum_20261218-070620-4242_crash.txt"), "Signal: SIGSEGV (11)");
    // The failed attempt must clean up after itself, or a broken archive would remain under the
    // usual name.
    EXPECT_FALSE(fs::exists(appDataFolder() / "ErrorReport.zip")) << "a half-written archive stayed";
}
