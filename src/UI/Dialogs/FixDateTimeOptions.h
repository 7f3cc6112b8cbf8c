// The remembered answer of the fix date and time dialog
// ("Dialogs/Fix Date-Time") and its application to an image's time.
//
// Image times are recorded times (Utils/DateTime.h): the wall clock read as
// UTC. The date to set is kept in the same form, built straight from the
// fields the user picked, so it is stored and applied unchanged whatever
// the time zone and its summer time.
#pragma once

#include <cstdint>

struct FixDateTimeOptions {
    enum Mode : int32_t { SET_DATE = 0, SHIFT = 1 };
    static constexpr int32_t MAX_HOURS = 24;

    int32_t mode = SET_DATE;
    int64_t dateToSet = 0;
    int32_t hoursAdjustment = 1; // -24 to 24

    // A missing "Set Date" is the local wall clock now.
    void load();
    void save() const;
    // Sets the time to the date to set, or moves it by the hours.
    void apply(int64_t& time) const;
};
