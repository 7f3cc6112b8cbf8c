/*
 * Checks the system report of CrashHandler and the version lookup beneath it. The parsers get
 * fixed texts in the form of Linux system files, so their results don't depend on the machine; the
 * file blocks and the whole report are then made from real files and the running system. The
 * version values embedded in this test program link the two halves: the file block and
 * getVersionInfoString must both read them back.
 */
#include "Utils/CrashHandler.h"

#include "Support/TempDir.h"
#include "Utils/Exceptions.h"
#include "Utils/VersionInfo.h"
#include "Utils/FileUtils.h"

#include <cstdlib>
#include <fcntl.h>
#include <future>
#include <sys/stat.h>
#include <unistd.h>
#include <filesystem>
#include <gtest/gtest.h>

namespace fs = std::filesystem;

// Entries are name=value, parted by zero characters. The tests below compare the version and the
// description literally, so a change here must be made there too. Empty is a name that exists but
// has no value.
ORVANEL_VERSION_INFO("FileVersion=2.0.0.17\0FileDescription=Tests of the foundation\0Empty=\0");

namespace {

// The two processors differ in clock speed and the second lacks most fields, which shows that the
// details come from the first block: 3191.998 is reported as 3191, with the fraction cut off.
const char INTEL_CPUINFO[] = "processor\t: 0\n"
                             "vendor_id\t: GenuineIntel\n"
                             "cpu family\t: 6\n"
                             "model\t\t: 158\n"
                             "model name\t: Intel(R) Core(TM) i7-8700 CPU @ 3.20GHz\n"
                             "stepping\t: 10\n"
                             "cpu MHz\t\t: 3191.998\n"
                             "\n"
                             "processor\t: 1\n"
                             "vendor_id\t: GenuineIntel\n"
                             "cpu MHz\t\t: 800.000\n";

// Holds no vendor_id, model name or cpu MHz, so nothing but the number of processors can be told
// from it.
const char ARM_CPUINFO[] = "processor\t: 0\n"
                           "BogoMIPS\t: 108.00\n"
                           "CPU implementer\t: 0x41\n"
                           "processor\t: 1\n"
                           "processor\t: 2\n"
                           "processor\t: 3\n";

} // namespace

TEST(SystemReport, ProcessorLineFromCpuInfo)
{
    // The count is the number of "processor" lines, but an empty text still gives 1, never 0.
    struct Case {
        const char* cpuinfo;
        int count;
        const wchar_t* text;
    } cases[] = {
        {INTEL_CPUINFO, 2, L"Intel(R) Core(TM) i7-8700 CPU @ 3.20GHz, GenuineIntel Family 6 Model 158 Stepping 10, 3191 MHz"},
        {ARM_CPUINFO, 4, L"Unknown, Unknown, Unknown MHz"},
        {"", 1, L"Unknown, Unknown, Unknown MHz"},
    };
    for (const auto& c : cases) {
        int count = 0;
        tstring text;
        CrashHandler::parseProcessorInfo(c.cpuinfo, count, text);
        EXPECT_EQ(count, c.count);
        EXPECT_EQ(text, c.text);
    }
}

TEST(SystemReport, PhysicalMemoryIsRoundedUpToWholeMegabytes)
{
    // Kilobytes are divided by 1024 and rounded up: 524289 is one more than 512 * 1024 and gives
    // 513. The largest 64-bit value must give 2^54, so the rounding must not add 1023 before it
    // divides, which would overflow. Without a MemTotal line the result is 0.
    struct Case {
        const char* meminfo;
        uint64_t megabytes;
    } cases[] = {
        {"MemTotal:        2097152 kB\nMemFree:  1 kB\n", 2048},
        {"MemTotal:         523776 kB\n", 512}, // 511.5 MB
        {"MemTotal:         524289 kB\n", 513},
        {"MemTotal: 18446744073709551615 kB\n", 18014398509481984ull},
        {"MemFree: 12 kB\n", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CrashHandler::parsePhysicalMemoryMB(c.meminfo), c.megabytes) << c.meminfo;
}

TEST(SystemReport, SystemNameFromOsRelease)
{
    // PRETTY_NAME wins where it exists; otherwise NAME and VERSION are joined by a blank. Double
    // and single quotes are both taken off.
    struct Case {
        const char* osRelease;
        const wchar_t* name;
    } cases[] = {
        {"NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nVERSION=\"12 (bookworm)\"\n",
         L"Debian GNU/Linux 12 (bookworm)"},
        {"NAME='Fedora Linux'\nVERSION=\"39 (Workstation Edition)\"\n", L"Fedora Linux 39 (Workstation Edition)"},
        {"# nothing known\n", L"Unknown"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CrashHandler::parseOperatingSystemName(c.osRelease), c.name);
}

TEST(SystemReport, DesktopSessionFromTheEnvironment)
{
    // The environment belongs to the whole process, so the desktop the tests run on would
    // otherwise show up in the result.
    unsetenv("XDG_CURRENT_DESKTOP");
    unsetenv("DESKTOP_SESSION");
    unsetenv("XDG_SESSION_TYPE");
    tstring name;
    CrashHandler::getDesktopSessionName(name);
    EXPECT_EQ(name, L"Unknown");
    setenv("XDG_CURRENT_DESKTOP", "KDE", 1);
    setenv("XDG_SESSION_TYPE", "wayland", 1);
    CrashHandler::getDesktopSessionName(name);
    EXPECT_EQ(name, L"KDE (wayland)");
    unsetenv("XDG_CURRENT_DESKTOP");
    unsetenv("XDG_SESSION_TYPE");
}

TEST(SystemReport, FileBlockOfAMissingFile)
{
    // A missing file throws nothing: the block keeps its three lines, so one lost file can't end a
    // report.
    EXPECT_EQ(CrashHandler::writeFileVersionInfo("/nowhere/Trouvant"),
              L"  File: /nowhere/Trouvant\n  File timestamp: unknown\n  Can't get version information.\n");
}

TEST(SystemReport, FileBlockOfAPipeIsRefusedAtOnce)
{
    Testing::TempDir dir;
    const fs::path pipe = dir / "Trouvant";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    // Opening a pipe for reading waits until someone opens it for writing. The call therefore runs
    // in a thread of its own, where a hang can be noticed.
    auto block = std::async(std::launch::async, [&] { return CrashHandler::writeFileVersionInfo(pipe); });
    if (block.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        // Let the blocked reader go before failing.
        const int fd = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
        // This open succeeds only if a reader has the pipe open, and it wakes a reader that waits
        // in its own open; closing then gives it the end of the file. Without that the destructor
        // of the future, which waits for its task, would never return.
        if (fd >= 0)
            ::close(fd);
        FAIL() << "reading the version of a pipe blocked";
    }
    const tstring text = block.get();
    EXPECT_TRUE(text.ends_with(L"\n  Can't get version information.\n")) << Utils::toUtf8(text);
}

TEST(SystemReport, FileBlockOfOurOwnProgram)
{
    // The link is resolved first because the block's first line shows the path it was given.
    const fs::path self = fs::canonical("/proc/self/exe");
    const tstring block = CrashHandler::writeFileVersionInfo(self);
    const tstring start = L"  File: " + Utils::pathToText(self) + L"\n  File timestamp: ";
    // Searching backwards from position 0 can match only at the very start. The stamp below is cut
    // out by the length of this prefix, hence the assertion.
    ASSERT_EQ(block.rfind(start, 0), 0u) << Utils::toUtf8(block);
    // The fixed 24-character form, as in "Wed Jan 02 02:03:55 1980".
    const tstring stamp = block.substr(start.size(), block.find(L'\n', start.size()) - start.size());
    EXPECT_EQ(stamp.size(), 24u) << Utils::toUtf8(stamp);
    // Position 3 is the blank after the weekday and position 13 the colon after the hour.
    EXPECT_EQ(stamp[3], L' ');
    EXPECT_EQ(stamp[13], L':');
    EXPECT_TRUE(block.ends_with(L"\n  Version: 2.0.0.17\n")) << Utils::toUtf8(block);
}

TEST(SystemReport, HoldsEverySectionInOrder)
{
    tstring report;
    CrashHandler::writeSystemInformation(report);
    // Each search starts where the part before was found, so a part that stands too early in the
    // report is not found.
    size_t at = 0;
    for (const wchar_t* part : {L"Orvanel programs:\n  File: ", L"\nLibraries:\n  File: ", L"libstdc++.so",
                                L"\nSystem information:\n  ", L" processor(s): ", L"\n  OS: ", L"\n  Physical memory: ",
                                L" MB\n  Desktop session: ", L"\n  Drives:\n    Drive / (Type "}) {
        const size_t found = report.find(part, at);
        ASSERT_NE(found, tstring::npos) << Utils::toUtf8(part) << "\n" << Utils::toUtf8(report);
        at = found;
    }
    // Zero is what the parser gives when it finds no MemTotal, so here it would mean that the real
    // memory size was not read.
    EXPECT_EQ(report.find(L"  Physical memory: 0 MB"), tstring::npos);
    EXPECT_TRUE(report.ends_with(L"\n"));
}

TEST(VersionInfo, ReadsOurOwnVersionBlock)
{
    const fs::path self = fs::canonical("/proc/self/exe");
    EXPECT_EQ(Utils::getVersionInfoString(self, L"FileVersion"), L"2.0.0.17");
    EXPECT_EQ(Utils::getVersionInfoString(self, L"FileDescription"), L"Tests of the foundation");
}

TEST(VersionInfo, LibraryVersionComesFromItsFileName)
{
    Testing::TempDir dir;
    // The content can't supply a version, so 6.4.2 must come from what follows ".so." in the name.
    auto library = dir.writeFile("libexample.so.6.4.2", "not an ELF file at all");
    EXPECT_EQ(Utils::getVersionInfoString(library, L"FileVersion"), L"6.4.2");
}

TEST(VersionInfo, FailsWithSystemExceptionWhenThereIsNoSuchValue)
{
    Testing::TempDir dir;
    const fs::path self = fs::canonical("/proc/self/exe");
    // In turn: a name that is not embedded, one with an empty value, a value other than
    // FileVersion asked of a plain library name, a file name without a version, and a file that
    // doesn't exist. Callers get the same exception type for all five.
    struct Case {
        fs::path path;
        const wchar_t* value;
    } cases[] = {
        {self, L"ProductName"},
        {self, L"Empty"},
        {dir.writeFile("libexample.so.1", "x"), L"FileDescription"},
        {dir.writeFile("plain", "x"), L"FileVersion"},
        {dir / "missing", L"FileVersion"},
    };
    for (const auto& c : cases)
        EXPECT_THROW(Utils::getVersionInfoString(c.path, c.value), Utils::Exceptions::SystemException)
            << c.path << " " << Utils::toUtf8(c.value);
}
