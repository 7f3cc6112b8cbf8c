// Times, dates and numbers as the user sees them.
//
// The program's time value is a signed 64-bit count of seconds since
// 1970-01-01 00:00:00 UTC, wherever it is kept or stored. A "recorded" time
// value holds a wall-clock reading as if it were UTC (an EXIF date, the time
// a FAT volume keeps): its UTC reading shows that wall clock. Local times
// follow the C library's time-zone rules (TZ, /etc/localtime), taking the
// daylight-saving rule in force on the date in question.
#pragma once

#include "Utils/Utils.h"

#include <QLocale>
#include <chrono>
#include <cstdint>
#include <filesystem>

namespace Utils {

// A broken-down time: the calendar fields of one reading of a time value.
struct SystemTime {
    int year = 1970;
    int month = 1;     // 1 to 12
    int dayOfWeek = 4; // 0 Sunday to 6 Saturday
    int day = 1;       // 1 to 31
    int hour = 0;
    int minute = 0;
    int second = 0;
    int milliseconds = 0;

    bool operator==(const SystemTime&) const = default;
};

// The UTC reading of a time value, and back. timeFromSystemTime fails
// (false) for fields outside their ranges (month 13, 31 April, hour 24 ...);
// dayOfWeek is not read.
SystemTime systemTimeFromTime(int64_t time);
bool timeFromSystemTime(const SystemTime& fields, int64_t& time);

// "<date>[,] <time>": the short or long date and the time, with or without
// seconds, in the locale's formats. With fromUTC the time is first shown in
// local time; without it its UTC reading is shown (a recorded time).
tstring formatDateTime(int64_t time, bool shortDate, bool fromUTC, bool withSeconds,
                       const QLocale& locale = QLocale::system());
// The numeric date pattern of the user's date pickers, in the locale's order
// of day, month and year, with the separator quoted as a literal:
// "MM'-'dd'-'yy", "dd'.'MM'.'yy" or "yy'-'MM'-'dd". The separator is the
// locale's when it is a blank, "-" or ".", else "-".
tstring getShortDatePattern(const QLocale& locale = QLocale::system());
// "640 x 480 pixels".
tstring formatImageDimensions(int width, int height);
// The short size text of a file manager: "532 bytes", "1.30 KB", "22.9 KB",
// "2.28 MB": three significant digits, truncated, in units of 1024.
tstring formatByteSize(uint64_t size, const QLocale& locale = QLocale::system());
// The integer with the locale's digit grouping.
tstring formatNumber(int64_t value, const QLocale& locale = QLocale::system());
bool isMetricLocale(const QLocale& locale = QLocale::system());

// A file time of the file system and the time value of the same instant
// (sub-second parts are dropped, towards the past).
int64_t fileTimeToTime(std::filesystem::file_time_type fileTime);
std::filesystem::file_time_type timeToFileTime(int64_t time);

// The day number of the time's local calendar date; consecutive days differ
// by 1 (only differences are meaningful).
int64_t timeToJulianDay(int64_t time);
// The recorded form of a UTC time: the same instant read on the local wall
// clock by the rules of that date.
int64_t utcToLocalTime(int64_t time);
// current - start of a millisecond tick counter that wraps at 32 bits.
uint32_t getElapsedTicks(uint32_t start, uint32_t current);
// "YYYY:MM:DD hh:mm:ss" (exactly) as a recorded time; 0 when the text does
// not match or names no valid date and time.
int64_t parseExifDateTime(const tstring& text);
// -1, 0 or 1.
int compareInt64(int64_t a, int64_t b);

} // namespace Utils
