/*
 * Keeps the dialog's answer under one preferences node and applies it to an image time, by
 * replacing the time or by shifting it.
 */
#include "UI/Dialogs/FixDateTimeOptions.h"

#include "Utils/DateTime.h"
#include "Utils/Preferences.h"

#include <ctime>

namespace {

Preferences fixDateNode()
{
    return Preferences(L"/Dialogs/Fix Date-Time");
}

} // namespace

void FixDateTimeOptions::load()
{
    const Preferences node = fixDateNode();
    mode = node.getIntInRange(L"Mode", SET_DATE, SET_DATE, SHIFT);
    dateToSet = node.getInt64(L"Set Date", Utils::utcToLocalTime(std::time(nullptr)));
    hoursAdjustment = node.getIntInRange(L"Hours Adjustment", 1, -MAX_HOURS, MAX_HOURS);
}

void FixDateTimeOptions::save() const
{
    const Preferences node = fixDateNode();
    node.putInt(L"Mode", mode);
    node.putInt64(L"Set Date", dateToSet);
    node.putInt(L"Hours Adjustment", hoursAdjustment);
}

void FixDateTimeOptions::apply(int64_t& time) const
{
    if (mode == SET_DATE) {
        time = dateToSet;
        return;
    }
    // Times count in seconds, so 2 hours add 7200 and -24 hours take away 86400.
    time += int64_t(hoursAdjustment) * 3600;
}
