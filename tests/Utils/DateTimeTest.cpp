/*
 * Checks calendar conversions, Exif date parsing and the text shown for dates, sizes and numbers.
 * Readings are built as SystemTime fields and turned into 64-bit seconds through timeOf wherever a
 * function under test takes a time. The zone is not passed to the conversions, so a TimeZone
 * object has to be set up before the first call that depends on local time. Expected values are
 * written out as literals, and locales are passed explicitly to the formatting functions.
 */
#include "Utils/DateTime.h"

#include "Support/TimeZone.h"
#include "Utils/TzTimeConverter.h"

#include <cstdlib>
#include <ctime>
#include <gtest/gtest.h>
#include <optional>

using Utils::SystemTime;

namespace {

using Testing::TimeZone;

// POSIX zone rules count the offset westwards, so -1 means UTC+1. Summer time runs from the last
// Sunday of March at 02:00 to the last Sunday of October at 03:00 summer time; in 2024 both
// changes fall at 01:00 UTC, on 31 March and 27 October.
constexpr const char* BERLIN = "CET-1CEST,M3.5.0,M10.5.0/3";
// Southern summer spans the new year: January is UTC+11 and July UTC+10, the reverse of Berlin's
// seasons.
constexpr const char* SYDNEY = "AEST-10AEDT,M10.1.0,M4.1.0/3";

// Leaves dayOfWeek alone, so compare such a reading with a converted one through fieldsOf.
SystemTime at(int y, int mo, int d, int h, int mi, int s = 0)
{
    SystemTime t;
    t.year = y;
    t.month = mo;
    t.day = d;
    t.hour = h;
    t.minute = mi;
    t.second = s;
    return t;
}

// A failed conversion is recorded without stopping the test, because the fatal ASSERT macros
// cannot be used in a function that returns a value.
int64_t timeOf(const SystemTime& t)
{
    int64_t v = 0;
    EXPECT_TRUE(Utils::timeFromSystemTime(t, v));
    return v;
}

// Clears the day of week so that readings compare by their fields only.
SystemTime fieldsOf(SystemTime t)
{
    t.dayOfWeek = 0;
    return t;
}

} // namespace

TEST(TzTimeConverter, UtcToLocalAcrossTheSpringChange)
{
    TimeZone zone(BERLIN);
    struct Case {
        SystemTime utc, local;
    };
    // In October the local clock steps back: 00:59 UTC plus two hours reads 02:59, while 01:01 UTC
    // plus one hour reads 02:01. The February rows cross midnight, so the added hour must also
    // carry into the right day, 1 March in 2023 but 29 February in 2024.
    const Case cases[] = {
        {at(2024, 3, 31, 0, 59), at(2024, 3, 31, 1, 59)}, // a minute before the start
        {at(2024, 3, 31, 1, 1), at(2024, 3, 31, 3, 1)},   // a minute after
        {at(2024, 10, 27, 0, 59), at(2024, 10, 27, 2, 59)},
        {at(2024, 10, 27, 1, 1), at(2024, 10, 27, 2, 1)},
        {at(2023, 2, 28, 23, 30), at(2023, 3, 1, 0, 30)}, // 28 days after a leap year
        {at(2024, 2, 28, 23, 30), at(2024, 2, 29, 0, 30)},
    };
    for (const auto& c : cases) {
        SystemTime local;
        // Fatal on purpose of order: the result must not be compared when the conversion reports
        // failure.
        ASSERT_TRUE(TzTimeConverter::utcToLocal(c.utc, local));
        EXPECT_EQ(fieldsOf(local), fieldsOf(c.local)) << c.utc.month << "/" << c.utc.day << " " << c.utc.hour;
    }
}

TEST(TzTimeConverter, LocalToUtcUsesTheRulesOfThatDate)
{
    struct Case {
        const char* zone;
        SystemTime local, utc;
    };
    // The skipped 02:30 is taken at UTC+1 and gives 01:30 UTC. The doubled 02:30 happens at 00:30
    // and again at 01:30 UTC, and the earlier one is expected. Sydney's noon loses eleven hours in
    // January and ten in July.
    const Case cases[] = {
        {BERLIN, at(2024, 1, 15, 12, 0), at(2024, 1, 15, 11, 0)},
        {BERLIN, at(2024, 7, 15, 12, 0), at(2024, 7, 15, 10, 0)},
        {BERLIN, at(2024, 3, 31, 2, 30), at(2024, 3, 31, 1, 30)},   // skipped: the earlier offset
        {BERLIN, at(2024, 10, 27, 2, 30), at(2024, 10, 27, 0, 30)}, // twice: the first
        {SYDNEY, at(2024, 1, 15, 12, 0), at(2024, 1, 15, 1, 0)},
        {SYDNEY, at(2024, 7, 15, 12, 0), at(2024, 7, 15, 2, 0)},
    };
    for (const auto& c : cases) {
        // Set up for each row, since the table mixes zones.
        TimeZone zone(c.zone);
        SystemTime utc;
        ASSERT_TRUE(TzTimeConverter::localToUTC(c.local, utc));
        EXPECT_EQ(fieldsOf(utc), fieldsOf(c.utc)) << c.zone << " " << c.local.month << "/" << c.local.day;
    }
    SystemTime out;
    // Month 13 has to be refused, not carried over into January of the next year.
    EXPECT_FALSE(TzTimeConverter::localToUTC(at(2024, 13, 1, 0, 0), out));
}

TEST(DateTime, UtcToLocalTimeShiftsByTheOffsetOfThatDate)
{
    TimeZone zone(BERLIN);
    EXPECT_EQ(Utils::utcToLocalTime(timeOf(at(2024, 1, 15, 11, 0))), timeOf(at(2024, 1, 15, 12, 0)));
    EXPECT_EQ(Utils::utcToLocalTime(timeOf(at(2024, 7, 15, 10, 0))), timeOf(at(2024, 7, 15, 12, 0)));
}

TEST(DateTime, JulianDaysOfConsecutiveLocalDatesDifferByOne)
{
    TimeZone zone(BERLIN);
    // Days are counted by local date. The first pair is one hour apart within a single UTC date,
    // so counting in UTC would give 0 instead of 1.
    const std::pair<SystemTime, SystemTime> pairs[] = {
        {at(2023, 12, 31, 22, 30), at(2023, 12, 31, 23, 30)}, // UTC readings of 23:30 and 00:30 local
        {at(2024, 2, 28, 12, 0), at(2024, 2, 29, 12, 0)},
        {at(2024, 2, 29, 12, 0), at(2024, 3, 1, 12, 0)},
        {at(2024, 3, 30, 12, 0), at(2024, 3, 31, 12, 0)},
    };
    for (const auto& [first, second] : pairs)
        EXPECT_EQ(Utils::timeToJulianDay(timeOf(second)) - Utils::timeToJulianDay(timeOf(first)), 1);
}

TEST(DateTime, ParseExifDateTime)
{
    struct Case {
        const wchar_t* text;
        int64_t time;
    };
    // Failure is reported as 0. The format is strict: a trailing blank, other separators, 30
    // February and hour 24 are each refused.
    const Case cases[] = {
        {L"2006:06:04 17:12:33", 1149441153},
        {L"2006:06:04 17:12:33 ", 0},
        {L"2006-06-04 17:12:33", 0},
        {L"2006:13:04 17:12:33", 0},
        {L"2006:02:30 17:12:33", 0},
        {L"2006:06:04 24:00:00", 0},
        {L"", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Utils::parseExifDateTime(c.text), c.time) << c.text;
}

TEST(DateTime, TimesAreSixtyFourBitAndRoundTripThroughTheFileClock)
{
    // 4102444800 is above 2147483647, so a signed 32-bit step anywhere on the way would break the
    // round trip.
    const int64_t times[] = {-1, 0, 0x7FF00000, 4102444800 /* 2100-01-01 */};
    for (const int64_t t : times) {
        EXPECT_EQ(Utils::fileTimeToTime(Utils::timeToFileTime(t)), t);
        EXPECT_EQ(timeOf(Utils::systemTimeFromTime(t)), t);
    }
    const SystemTime y2100 = Utils::systemTimeFromTime(4102444800);
    EXPECT_EQ(y2100.year, 2100);
    EXPECT_EQ(y2100.dayOfWeek, 5); // a Friday
    // One second before the epoch is still in 1969, so negative times must round down to the
    // earlier day.
    EXPECT_EQ(Utils::systemTimeFromTime(-1).year, 1969);
}

TEST(DateTime, FormatDateTimeAsTheUserSeesIt)
{
    const int64_t t = 1149441153; // 2006-06-04 17:12:33 UTC
    const QLocale us(QLocale::English, QLocale::UnitedStates);
    const QLocale de(QLocale::German, QLocale::Germany);
    // The three flags select the short date, conversion to local time, and seconds. The calls
    // before the zone is set pass false for the second one and show 17:12 UTC; the last passes
    // true and shows 19:12, Berlin's summer time.
    EXPECT_EQ(Utils::formatDateTime(t, true, false, false, us), L"6/4/06 5:12 PM");
    EXPECT_EQ(Utils::formatDateTime(t, false, false, true, us), L"Sunday, June 4, 2006, 5:12:33 PM");
    EXPECT_EQ(Utils::formatDateTime(t, true, false, true, de), L"04.06.06 17:12:33");
    TimeZone zone(BERLIN);
    EXPECT_EQ(Utils::formatDateTime(t, true, true, false, de), L"04.06.06 19:12");
}

TEST(DateTime, ShortDatePatternFollowsTheLocaleOrder)
{
    // Fields are padded to two digits and separators are quoted as literals. The separator can
    // differ from the displayed date: the American pattern has hyphens where formatDateTime prints
    // slashes.
    EXPECT_EQ(Utils::getShortDatePattern(QLocale(QLocale::English, QLocale::UnitedStates)),
              L"MM'-'dd'-'yy");
    EXPECT_EQ(Utils::getShortDatePattern(QLocale(QLocale::German, QLocale::Germany)), L"dd'.'MM'.'yy");
    EXPECT_EQ(Utils::getShortDatePattern(QLocale(QLocale::Swedish, QLocale::Sweden)), L"yy'-'MM'-'dd");
}

TEST(DateTime, SizesAndNumbersAsTheUserSeesThem)
{
    const QLocale us(QLocale::English, QLocale::UnitedStates);
    struct Case {
        uint64_t size;
        const wchar_t* text;
    };
    // Three digits are kept and the rest is cut, not rounded: 1340 / 1024 = 1.308 gives 1.30. A
    // value that would need four digits moves to the next unit, so 1023 KB becomes 0.99 MB.
    const Case cases[] = {
        {0, L"0 bytes"},
        {532, L"532 bytes"},
        {1340, L"1.30 KB"},
        {23506, L"22.9 KB"},
        {1023 * 1024, L"0.99 MB"},
        {2400016, L"2.28 MB"},
        {2400000000ull, L"2.23 GB"},
        {5ull << 40, L"5.00 TB"},
        {UINT64_MAX, L"15.9 EB"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Utils::formatByteSize(c.size, us), c.text) << c.size;
    EXPECT_EQ(Utils::formatByteSize(1340, QLocale(QLocale::German, QLocale::Germany)), L"1,30 KB");
    EXPECT_EQ(Utils::formatNumber(-1234567, us), L"-1,234,567");
    EXPECT_EQ(Utils::formatImageDimensions(640, 480), L"640 x 480 pixels");
    EXPECT_TRUE(Utils::isMetricLocale(QLocale(QLocale::German, QLocale::Germany)));
    EXPECT_FALSE(Utils::isMetricLocale(us));
    // The tick counter may wrap between the readings; unsigned subtraction still gives 0x10 -
    // 0xFFFFFFF0 = 0x20.
    EXPECT_EQ(Utils::getElapsedTicks(0xFFFFFFF0u, 0x10u), 0x20u);
}
