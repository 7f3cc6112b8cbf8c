// Converts between UTC and the local wall-clock time by the time-zone rules
// in force on the date in question (not the bias in force now), through the
// C library's time-zone rules of the process (TZ, /etc/localtime).
#pragma once

#include "Utils/DateTime.h"

class TzTimeConverter {
public:
    TzTimeConverter() = delete;

    // A local wall-clock reading -> its UTC reading. A reading that falls in
    // the hour skipped by a daylight-saving start is taken with the offset
    // in force before the change; one that occurs twice, with the first.
    // False when the fields are invalid or the library fails.
    static bool localToUTC(const Utils::SystemTime& local, Utils::SystemTime& utc);
    // A UTC reading -> the local wall-clock reading.
    static bool utcToLocal(const Utils::SystemTime& utc, Utils::SystemTime& local);
    // The offset of the local wall clock from UTC (seconds east) at a UTC
    // instant; false when the library cannot tell.
    static bool utcOffsetAt(int64_t time, int64_t& offset);
};
