/*
 * Estimates the time left from two samples, a reference and the newest. reset puts both at
 * position 0, update moves them, remainingMs scales the time between them by the work left, and
 * formatRemaining turns that into text.
 */
#include "UI/Utils/RemainingTimeEstimator.h"

#include "Utils/DateTime.h"
#include "Utils/StringTable.h"

#include <climits>

namespace Utils::UI {

namespace {
constexpr uint32_t IDS_HOUR = 10010;
constexpr uint32_t IDS_HOURS = 10009;
constexpr uint32_t IDS_MINUTE = 10012;
constexpr uint32_t IDS_MINUTES = 10011;
constexpr uint32_t IDS_SECOND = 10014;
constexpr uint32_t IDS_SECONDS = 10013;

tstring formatUnit(uint64_t count, uint32_t singularId, uint32_t pluralId)
{
    const int shown = count > INT_MAX ? INT_MAX : static_cast<int>(count);
    return Utils::formatted(StringTable::get(shown == 1 ? singularId : pluralId), shown);
}
} // namespace

void RemainingTimeEstimator::reset(uint32_t now)
{
    _last = {now, 0};
    _reference = _last;
}

tstring RemainingTimeEstimator::update(uint32_t now, int64_t current, int64_t maximum)
{
    if (Utils::getElapsedTicks(_last.tick, now) >= SAMPLE_INTERVAL_MS) {
        // The reference moves only on progress. With samples (0 ms, 0) and (5000 ms, 100) and
        // still 100 at 10000 ms, the reference stays at 0 ms, so for a maximum of 300 the estimate
        // grows from 10000 to 20000 ms.
        if (current > _last.value)
            _reference = _last;
        _last = {now, current};
    }
    if (_last.value == _reference.value)
        return {};
    return formatRemaining(remainingMs(maximum));
}

uint64_t RemainingTimeEstimator::remainingMs(int64_t maximum) const
{
    const int64_t done = _last.value - _reference.value;
    const int64_t left = maximum - _last.value;
    // Also covers a position that went backwards, and keeps the division below from a zero
    // divisor.
    if (done <= 0 || left <= 0)
        return 0;
    const uint32_t elapsed = Utils::getElapsedTicks(_reference.tick, _last.tick);
    // 32-bit ticks times a 63-bit count need 95 bits.
    const unsigned __int128 product = static_cast<unsigned __int128>(elapsed)
                                      * static_cast<unsigned __int128>(left);
    const unsigned __int128 quotient = product / static_cast<unsigned __int128>(done);
    return quotient > UINT64_MAX ? UINT64_MAX : static_cast<uint64_t>(quotient);
}

tstring RemainingTimeEstimator::formatRemaining(uint64_t ms)
{
    // Smaller units are cut off, not rounded: 5399000 ms shows as 1 hour, and anything under 1000
    // ms gives an empty text.
    const uint64_t seconds = ms / 1000;
    const uint64_t hours = seconds / 3600;
    const uint64_t minutes = (seconds / 60) % 60;
    const uint64_t secs = seconds % 60;
    if (hours > 0)
        return formatUnit(hours, IDS_HOUR, IDS_HOURS);
    if (minutes > 0)
        return formatUnit(minutes, IDS_MINUTE, IDS_MINUTES);
    if (secs > 0)
        return formatUnit(secs, IDS_SECOND, IDS_SECONDS);
    return {};
}

} // namespace Utils::UI
