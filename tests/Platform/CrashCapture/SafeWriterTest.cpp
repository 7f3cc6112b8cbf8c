/*
 * Checks the text formatting into a fixed buffer and the buffered writing to a file descriptor.
 * SafeText cuts at its capacity and remembers that it did; SafeWriter collects output and reports
 * through flush whether the writes succeeded.
 */
#include "Platform/CrashCapture/SafeWriter.h"

#include "Support/TempDir.h"

#include <climits>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

using Platform::CrashCapture::SafeText;
using Platform::CrashCapture::SafeWriter;

TEST(SafeText, FormatsNumbersAtTheirLimits)
{
    // INT64_MIN is the hard case: its magnitude is one more than INT64_MAX, so it cannot be
    // negated as an int64_t.
    struct Case {
        int64_t value;
        const char* expected;
    } cases[] = {{0, "0"}, {-7, "-7"}, {INT64_MAX, "9223372036854775807"},
                 {INT64_MIN, "-9223372036854775808"}};
    for (const auto& c : cases) {
        char buffer[32];
        EXPECT_STREQ(SafeText(buffer, sizeof(buffer)).dec(c.value).c_str(), c.expected);
    }
    char buffer[32];
    // The second argument is the least number of digits, not the most: 0x1F is padded to eight,
    // while UINT64_MAX keeps all sixteen.
    EXPECT_STREQ(SafeText(buffer, sizeof(buffer)).hex(0xC0000005u, 8).c_str(), "C0000005");
    EXPECT_STREQ(SafeText(buffer, sizeof(buffer)).hex(0x1F, 8).c_str(), "0000001F");
    EXPECT_STREQ(SafeText(buffer, sizeof(buffer)).hex(UINT64_MAX, 8).c_str(), "FFFFFFFFFFFFFFFF");
}

TEST(SafeText, CutsAtItsCapacityAndSaysSo)
{
    // Eight bytes hold seven characters and the null: "/tmp/" takes five, so only "TM" of the
    // second text fits.
    char buffer[8];
    SafeText text(buffer, sizeof(buffer));
    text.text("/tmp/").text("TMP-1000");
    EXPECT_STREQ(text.c_str(), "/tmp/TM");
    EXPECT_FALSE(text.complete());
}

TEST(SafeWriter, TurnsLineFeedsIntoCrLfOnlyInText)
{
    Testing::TempDir dir;
    auto path = dir / "out.txt";
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    {
        // The block ends the writer's life before its descriptor is closed.
        SafeWriter out(fd, true);
        out.text("a\nb\n").dec(12).bytes("\n", 1);
        // More than one buffer's worth, so the flush in the middle is seen too.
        for (int i = 0; i < 2000; ++i)
            out.text("xy\n");
        EXPECT_TRUE(out.flush());
    }
    ::close(fd);
    // The line feed after 12 was written with bytes, so it stays bare while those from text gain a
    // carriage return.
    std::string expected = "a\r\nb\r\n12\n";
    for (int i = 0; i < 2000; ++i)
        expected += "xy\r\n";
    EXPECT_EQ(Testing::readWholeFile(path), expected);
}

TEST(SafeWriter, ReportsAFailedWrite)
{
    // Each write to this device fails as if the disk were full.
    int fd = ::open("/dev/full", O_WRONLY);
    if (fd < 0)
        GTEST_SKIP() << "/dev/full is not available";
    SafeWriter out(fd);
    out.text("something");
    EXPECT_FALSE(out.flush());
    ::close(fd);
}
