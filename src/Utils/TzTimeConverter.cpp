#include "Utils/TzTimeConverter.h"

#include <ctime>

bool TzTimeConverter::utcOffsetAt(int64_t time, int64_t& offset)
{
    const auto t = static_cast<time_t>(time);
    struct tm fields {};
    if (!localtime_r(&t, &fields))
        return false;
    offset = fields.tm_gmtoff;
    return true;
}

bool TzTimeConverter::localToUTC(const Utils::SystemTime& local, Utils::SystemTime& utc)
{
    int64_t wallClock = 0;
    if (!Utils::timeFromSystemTime(local, wallClock))
        return false;
    // The offsets on both sides of any change near that date: a zone
    // changes its offset at most once within two days.
    constexpr int64_t DAY = 86400;
    int64_t before = 0, after = 0;
    if (!utcOffsetAt(wallClock - DAY, before) || !utcOffsetAt(wallClock + DAY, after))
        return false;
    int64_t result = wallClock - before; // a skipped reading keeps the earlier offset
    bool found = false;
    for (const int64_t candidate : {wallClock - before, wallClock - after}) {
        int64_t offset = 0;
        if (!utcOffsetAt(candidate, offset) || candidate + offset != wallClock)
            continue;
        // A reading that occurs twice is taken at its first occurrence.
        if (!found || candidate < result)
            result = candidate;
        found = true;
    }
    utc = Utils::systemTimeFromTime(result);
    utc.milliseconds = local.milliseconds;
    return true;
}

bool TzTimeConverter::utcToLocal(const Utils::SystemTime& utc, Utils::SystemTime& local)
{
    int64_t time = 0;
    int64_t offset = 0;
    if (!Utils::timeFromSystemTime(utc, time) || !utcOffsetAt(time, offset))
        return false;
    local = Utils::systemTimeFromTime(time + offset);
    local.milliseconds = utc.milliseconds;
    return true;
}
