/*
 * Converts between the 64-bit second count and calendar fields, and turns times, sizes and numbers
 * into text for a locale. systemTimeFromTime and timeFromSystemTime are the core that the date
 * formatting, EXIF and day number code build on. Both work in UTC; the local zone enters through
 * utcToLocalTime, whose shifted result is then read as though it were UTC.
 */
#include "Utils/DateTime.h"

#include "Utils/StringTable.h"
#include "Utils/TzTimeConverter.h"

#include <QDate>
#include <QTime>
#include <cmath>
#include <ctime>

namespace Utils {

namespace {

constexpr uint32_t IDS_PIXELS = 402;
constexpr int64_t SECONDS_PER_DAY = 86400;

bool isLeapYear(int year)
{
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int monthLength(int year, int month)
{
    static const int LENGTHS[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && isLeapYear(year) ? 29 : LENGTHS[month - 1];
}

// Days since 1970-01-01 of a proleptic Gregorian date.
int64_t daysFromCivil(int64_t y, int m, int d)
{
    // The year is taken to start in March, so 29 February is its last day; January and February
    // count to the year before.
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    // The day of that year, counted from 0 on 1 March; 1 February gives (153 * 11 + 2) / 5 = 337.
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 400 years have 146097 days, and 719468 days lie between 0000-03-01 and 1970-01-01.
    return era * 146097 + doe - 719468;
}

void civilFromDays(int64_t z, int& year, int& month, int& day)
{
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    // Takes out the leap days before dividing: day 1460 of an era is the 29 February that closes
    // year 3, and (1460 - 1) / 365 gives 3 where 1460 / 365 would give 4.
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    day = int(doy - (153 * mp + 2) / 5 + 1);
    month = int(mp < 10 ? mp + 3 : mp - 9);
    year = int(yoe + era * 400 + (month <= 2));
}

int64_t floorDiv(int64_t a, int64_t b)
{
    // C++ division rounds towards zero; one is taken off when the signs differ and a remainder is
    // left. Time -1 thus falls on day -1, at second 86399, which is 23:59:59 on 1969-12-31.
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

tstring fromQt(const QString& text)
{
    return text.toStdWString();
}

// The locale's short time format, with seconds added when asked for.
QString timeFormat(const QLocale& locale, bool withSeconds)
{
    QString format = locale.timeFormat(QLocale::ShortFormat);
    if (withSeconds && !format.contains(QLatin1Char('s'))) {
        // In Qt formats "mm" is minutes and "MM" months. "h:mm AP" becomes "h:mm:ss AP"; a format
        // without "mm" stays as it is.
        const int minutes = format.indexOf(QLatin1String("mm"));
        if (minutes >= 0)
            format.insert(minutes + 2, QLatin1String(":ss"));
    }
    return format;
}

} // namespace

SystemTime systemTimeFromTime(int64_t time)
{
    SystemTime st;
    const int64_t days = floorDiv(time, SECONDS_PER_DAY);
    const int64_t secondOfDay = time - days * SECONDS_PER_DAY;
    civilFromDays(days, st.year, st.month, st.day);
    // Adding 11 keeps the sum positive for days before 1970: day -1 gives 10 % 7 = 3, a Wednesday.
    st.dayOfWeek = int(((days % 7) + 11) % 7); // 1970-01-01 was a Thursday
    st.hour = int(secondOfDay / 3600);
    st.minute = int(secondOfDay / 60 % 60);
    st.second = int(secondOfDay % 60);
    st.milliseconds = 0;
    return st;
}

bool timeFromSystemTime(const SystemTime& f, int64_t& time)
{
    // The month is tested before monthLength uses it as a table index. On failure time is left
    // untouched; milliseconds are checked but don't enter the result.
    if (f.year < 1601 || f.year > 30827 || f.month < 1 || f.month > 12 || f.day < 1 ||
        f.day > monthLength(f.year, f.month) || f.hour < 0 || f.hour > 23 || f.minute < 0 ||
        f.minute > 59 || f.second < 0 || f.second > 59 || f.milliseconds < 0 ||
        f.milliseconds > 999)
        return false;
    time = daysFromCivil(f.year, f.month, f.day) * SECONDS_PER_DAY + f.hour * 3600 +
           f.minute * 60 + f.second;
    return true;
}

tstring formatDateTime(int64_t time, bool shortDate, bool fromUTC, bool withSeconds,
                       const QLocale& locale)
{
    if (fromUTC)
        time = utcToLocalTime(time);
    const SystemTime st = systemTimeFromTime(time);
    const QDate date(st.year, st.month, st.day);
    const QTime clock(st.hour, st.minute, st.second);
    const QString dateText =
        locale.toString(date, shortDate ? QLocale::ShortFormat : QLocale::LongFormat);
    const QString timeText = locale.toString(clock, timeFormat(locale, withSeconds));
    return formatted(L"%s%s %s", fromQt(dateText), shortDate ? L"" : L",", fromQt(timeText));
}

tstring getShortDatePattern(const QLocale& locale)
{
    const QString format = locale.dateFormat(QLocale::ShortFormat);
    const int d = format.indexOf(QLatin1Char('d'));
    const int m = format.indexOf(QLatin1Char('M'));
    const int y = format.indexOf(QLatin1Char('y'));
    // Indexes PATTERNS. "dd.MM.yyyy" has d at 0, M at 3 and y at 6, so order becomes 1 and the
    // result is "dd'.'MM'.'yy".
    int order = 0; // month-day-year
    if (y >= 0 && (d < 0 || y < d) && (m < 0 || y < m))
        order = 2;
    else if (d >= 0 && m >= 0 && d < m)
        order = 1;
    wchar_t separator = L'-';
    // Only the first character that is neither a letter nor a quote decides; the "/" of "M/d/yy"
    // isn't accepted, so "-" stays.
    for (int i = 0; i < format.size(); ++i) {
        const QChar c = format.at(i);
        if (c.isLetter() || c == QLatin1Char('\''))
            continue;
        if (c == QLatin1Char(' ') || c == QLatin1Char('-') || c == QLatin1Char('.'))
            separator = wchar_t(c.unicode());
        break;
    }
    static const wchar_t* const PATTERNS[] = {L"MM'%c'dd'%c'yy", L"dd'%c'MM'%c'yy",
                                              L"yy'%c'MM'%c'dd"};
    return formatted(PATTERNS[order], separator, separator);
}

tstring formatImageDimensions(int width, int height)
{
    return formatted(L"%d x %d %s", width, height, StringTable::get(IDS_PIXELS));
}

tstring formatByteSize(uint64_t size, const QLocale& locale)
{
    if (size < 1024)
        return formatted(L"%I64u bytes", size);
    static const wchar_t* const UNITS[] = {L"KB", L"MB", L"GB", L"TB", L"PB", L"EB"};
    size_t unit = 0;
    unsigned __int128 divisor = 1024;
    // Moves up at 1000 rather than 1024, so no more than three digits precede the point: 1024000
    // bytes show as 0.97 MB.
    while (unit + 1 < std::size(UNITS) && size >= divisor * 1000) {
        divisor *= 1024;
        ++unit;
    }
    // 128 bits because size * 100 can exceed 64. 23450 bytes give 2290 hundredths of a KB, shown
    // as 22.9 KB.
    const auto hundredths = static_cast<uint64_t>((unsigned __int128)size * 100 / divisor);
    const tstring point = fromQt(locale.decimalPoint());
    if (hundredths < 1000)
        return formatted(L"%I64u%s%02I64u %s", hundredths / 100, point, hundredths % 100, UNITS[unit]);
    if (hundredths < 10000)
        return formatted(L"%I64u%s%I64u %s", hundredths / 100, point, hundredths / 10 % 10, UNITS[unit]);
    return formatted(L"%I64u %s", hundredths / 100, UNITS[unit]);
}

tstring formatNumber(int64_t value, const QLocale& locale)
{
    return fromQt(locale.toString(qlonglong(value)));
}

bool isMetricLocale(const QLocale& locale)
{
    return locale.measurementSystem() == QLocale::MetricSystem;
}

int64_t fileTimeToTime(std::filesystem::file_time_type fileTime)
{
    const auto system = std::chrono::file_clock::to_sys(fileTime);
    return std::chrono::floor<std::chrono::seconds>(system).time_since_epoch().count();
}

std::filesystem::file_time_type timeToFileTime(int64_t time)
{
    const std::chrono::sys_seconds system{std::chrono::seconds(time)};
    return std::chrono::file_clock::from_sys(system);
}

int64_t timeToJulianDay(int64_t time)
{
    const SystemTime local = systemTimeFromTime(utcToLocalTime(time));
    int64_t year = local.year;
    int64_t month = local.month;
    // January and February count as months 13 and 14 of the year before, which puts the leap day
    // at the end. 31 December 1999 gives 2451543 and 1 January 2000 gives 2451544.
    if (month <= 2) {
        month += 12;
        year -= 1;
    }
    const int64_t a = year / 100;
    return int64_t(std::trunc(365.25 * double(year + 4716))) +
           int64_t(std::trunc(30.6001 * double(month + 1))) + local.day - a + a / 4 - 1523;
}

int64_t utcToLocalTime(int64_t time)
{
    int64_t offset = 0;
    if (TzTimeConverter::utcOffsetAt(time, offset))
        return time + offset;
    // The fallback uses the zone's standard offset, without daylight saving. timezone counts
    // seconds west of UTC, hence the minus.
    tzset();
    return time - ::timezone;
}

uint32_t getElapsedTicks(uint32_t start, uint32_t current)
{
    // Unsigned subtraction survives the wrap: from 0xFFFFFFF0 to 0x10 gives 32.
    return current - start;
}

int64_t parseExifDateTime(const tstring& text)
{
    static const wchar_t SHAPE[] = L"0000:00:00 00:00:00";
    if (text.size() != std::size(SHAPE) - 1)
        return 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const bool digitWanted = SHAPE[i] == L'0';
        const bool isDigit = text[i] >= L'0' && text[i] <= L'9';
        if (digitWanted ? !isDigit : text[i] != SHAPE[i])
            return 0;
    }
    auto number = [&text](size_t pos, size_t count) {
        int value = 0;
        for (size_t i = pos; i < pos + count; ++i)
            value = value * 10 + (text[i] - L'0');
        return value;
    };
    SystemTime fields;
    fields.year = number(0, 4);
    fields.month = number(5, 2);
    fields.day = number(8, 2);
    fields.hour = number(11, 2);
    fields.minute = number(14, 2);
    fields.second = number(17, 2);
    int64_t time = 0;
    // All zeros fit the shape but fail the year range, so they give 0 too.
    return timeFromSystemTime(fields, time) ? time : 0;
}

int compareInt64(int64_t a, int64_t b)
{
    return a < b ? -1 : (a > b ? 1 : 0);
}

} // namespace Utils
