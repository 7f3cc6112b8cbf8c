// The counts of repeated warnings that the log has not told yet, as the crash
// path appends them to the report's copy of the log.
#include "Support/TempDir.h"
#include "Utils/Logging.h"
#include "Utils/Utils.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <string>
#include <unistd.h>

using Logging::Logger;

namespace {

// The repeats' clock, moved by hand, so that no count falls due while a
// test runs.
class UntoldClock {
public:
    UntoldClock() { Logger::setClockForTests([this] { return _start + _elapsed; }); }
    ~UntoldClock() { Logger::setClockForTests({}); }
    void tick() { _elapsed += std::chrono::milliseconds(1); }

private:
    std::chrono::steady_clock::time_point _start = std::chrono::steady_clock::now();
    std::chrono::milliseconds _elapsed {0};
};

UntoldClock* untoldClock = nullptr;

void warnTicking(const char* category, const tstring& message)
{
    untoldClock->tick();
    Logging::warn(Logging::getCategory(category), L"%s", message);
}

// What appendUntoldCounts writes, read back.
std::string untoldCounts()
{
    const Testing::TempDir folder;
    const auto file = folder / "counts.txt";
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    EXPECT_GE(fd, 0);
    EXPECT_TRUE(Logger::appendUntoldCounts(fd));
    ::close(fd);
    return Testing::readWholeFile(file);
}

bool slotGivenAway = false;

// Every slot is taken by another warning, the oldest entry gives its slot
// to a new one, and the new one repeats twice; once in a test.
void giveTheFirstSlotToANewEntryOnce()
{
    if (slotGivenAway)
        return;
    slotGivenAway = true;
    for (size_t i = 1; i < Logger::MAX_REPEATS_KEPT; ++i)
        warnTicking("Other::warn", Utils::formatted(L"other %d", int(i)));
    for (int i = 0; i < 3; ++i)
        warnTicking("Reader::second", L"Can't read new.jpg");
}

class LoggingUntoldCounts : public testing::Test {
protected:
    void SetUp() override
    {
        Logger::destroyInstance();
        untoldClock = &_clock;
        slotGivenAway = false;
    }
    void TearDown() override
    {
        Logger::setUntoldReadPauseForTests(nullptr);
        Logger::setUntoldCopyPauseForTests(nullptr);
        Logger::destroyInstance();
        untoldClock = nullptr;
    }

private:
    UntoldClock _clock;
};

} // namespace

// A crash that copies the counts while another thread's warnings make the
// oldest repeated entry give up its slot to a new one: the new entry's line
// never goes out with the old entry's count.
TEST_F(LoggingUntoldCounts, ACountIsNeverPairedWithTheLineOfTheEntryThatTookItsSlot)
{
    // Five of the first entry: one written, four counted, in the first slot.
    for (int i = 0; i < 5; ++i)
        warnTicking("Reader::first", L"Can't read old.jpg");
    ASSERT_NE(untoldCounts().find("Can't read old.jpg (\xE2\x80\xA6 4 more times)"), std::string::npos);

    // Between the crash path's two reads of the first slot, every slot is
    // taken by another warning, the oldest entry gives its slot to a new
    // one, and the new one repeats twice.
    Logger::setUntoldReadPauseForTests(giveTheFirstSlotToANewEntryOnce);
    const std::string counts = untoldCounts();
    EXPECT_EQ(counts.find("new.jpg (\xE2\x80\xA6 4 more times)"), std::string::npos) << counts;
    EXPECT_EQ(counts.find("old.jpg"), std::string::npos) << "its count was told as it made room:\n" << counts;

    // Read again, undisturbed: the new entry with its own count.
    Logger::setUntoldReadPauseForTests(nullptr);
    EXPECT_NE(untoldCounts().find("Reader::second      WARN - Can't read new.jpg (\xE2\x80\xA6 2 more times)\r\n"),
              std::string::npos);
}

// The same while the crash path copies the slot's line: the half copied
// before the slot changed never goes out with the rest of the new line and
// the old count.
TEST_F(LoggingUntoldCounts, ALineCopiedWhileItsSlotChangesIsLeftOut)
{
    for (int i = 0; i < 5; ++i)
        warnTicking("Reader::first", L"Can't read old.jpg");
    Logger::setUntoldCopyPauseForTests(giveTheFirstSlotToANewEntryOnce);
    const std::string counts = untoldCounts();
    EXPECT_EQ(counts.find("4 more times"), std::string::npos) << counts;
    EXPECT_EQ(counts.find("Reader::first"), std::string::npos) << counts;
    Logger::setUntoldCopyPauseForTests(nullptr);
    EXPECT_NE(untoldCounts().find("Reader::second      WARN - Can't read new.jpg (\xE2\x80\xA6 2 more times)\r\n"),
              std::string::npos);
}

// An entry too long for its slot is cut between two characters, never
// inside one: the copy of the log stays UTF-8.
TEST_F(LoggingUntoldCounts, ALongLineIsCutBetweenCharacters)
{
    // The slot keeps 1024 bytes; with one filler byte more or less the cut
    // falls into a two-byte character in one of the two cases.
    for (const size_t filler : {0u, 1u}) {
        SCOPED_TRACE(filler);
        Logger::destroyInstance();
        const tstring message = tstring(filler, L'x') + tstring(600, L'\u00E9');
        for (int i = 0; i < 3; ++i)
            warnTicking("Namer::name", message);
        const std::string counts = untoldCounts();
        ASSERT_TRUE(counts.ends_with("2 more times)\r\n")) << counts;
        tstring decoded;
        EXPECT_TRUE(Utils::fromUtf8Strict(counts, decoded)) << "a character cut in two";
        EXPECT_LE(counts.find(" more times)"), 1024u + 10u);
    }
}
