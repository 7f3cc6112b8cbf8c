/*
 * Keeps the last examination of a drive's disc and turns speeds in kilobytes per second into the
 * choices and texts shown to the user, with a factor picked by disc status.
 */
#include "BurnCD/CDBurnerInfo.h"

#include "BurnCD/CDBurner.h"
#include "Utils/StringTable.h"

#include <algorithm>
#include <cmath>

namespace BurnCD {

namespace {
constexpr uint32_t IDS_MAXIMUM_SPEED = 11301;
}

CDBurnerInfo::CDBurnerInfo(const tstring& description, const tstring& drive)
    : description(description), drive(drive)
{
}

CDBurnerInfo::~CDBurnerInfo() = default;

void CDBurnerInfo::examineDisc()
{
    const std::shared_ptr<CDBurner> burner = createBurner();
    burner->examineDiskInDrive(discStatus, capacity, writeSpeeds);
}

int32_t CDBurnerInfo::speedFactor(int32_t status)
{
    return isDVD(status) ? DVD_SPEED_FACTOR : CD_SPEED_FACTOR;
}

void CDBurnerInfo::makeWriteSpeeds(int32_t maxSpeed, bool dvd, std::vector<int32_t>& speeds)
{
    speeds.clear();
    speeds.push_back(maxSpeed);
    const int32_t factor = dvd ? DVD_SPEED_FACTOR : CD_SPEED_FACTOR;
    const double f = double(maxSpeed) / factor;
    // Rounds to the nearest multiple of 4x: a 50x CD gives g = 13 and h = 52, which is above the
    // drive's speed and so skipped, and the loop goes on from 48x.
    const int32_t g = int32_t(f * 0.25 + 0.5);
    const int32_t h = 4 * g;
    // Below 2x h is 0, and adding it would offer the speed that means the fastest; the 0.2 keeps
    // 48x from being listed beside 48.1x.
    if (h > 0 && f > h + 0.2)
        speeds.push_back(h * factor);
    for (int32_t k = g - 1; k >= 1; --k)
        speeds.push_back(4 * k * factor);
    if (!dvd)
        return;
    // A 16x DVD has come down to 4x here and gains 2x and 1x; a 2x one gains only 1x.
    if (speeds.back() > 2.2 * factor)
        speeds.push_back(2 * factor);
    if (speeds.back() > 1.2 * factor)
        speeds.push_back(factor);
}

tstring CDBurnerInfo::formatWriteSpeed(int32_t speed, int32_t status)
{
    if (speed == 0)
        return Utils::StringTable::load(IDS_MAXIMUM_SPEED);
    const double quotient = double(speed) / speedFactor(status);
    const double n = std::round(quotient);
    // Below 1x (a simulated drive's small speed) a rounded "0x" would say
    // nothing: one decimal, at least 0.1.
    if (n < 1)
        return Utils::formatted(L"%0.1fx", std::max(quotient, 0.1));
    // 15.9x becomes "16x", while 2.4x is 0.4 away from 2 and keeps its decimal.
    if (std::fabs(quotient - n) <= 0.2)
        return Utils::formatted(L"%dx", int(n));
    return Utils::formatted(L"%0.1fx", quotient);
}

} // namespace BurnCD
