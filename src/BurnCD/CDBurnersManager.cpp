/*
 * Gathers the drives of both providers into one list sorted by drive text, with the disc folders
 * entry last, and keeps it for later calls.
 */
#include "BurnCD/CDBurnersManager.h"

#include "BurnCD/CDBurnerInfo.h"
#include "BurnCD/NumediaBurner.h"
#include "BurnCD/SimulatedBurner.h"

#include <algorithm>

namespace BurnCD {

std::vector<std::shared_ptr<CDBurnerInfo>> CDBurnersManager::getBurners()
{
    if (!gathered) {
        SimulatedBurnerProvider simulated;
        burners = simulated.getBurners();
        NumediaBurnerProvider writers;
        for (const auto& info : writers.getBurners())
            burners.push_back(info);
        std::stable_sort(burners.begin(), burners.end(),
                         [](const auto& a, const auto& b) { return a->drive < b->drive; });
        // The user's own folder of discs comes last, always there.
        burners.push_back(SimulatedBurnerProvider::makeDiscFoldersInfo());
        // Set last, so that a provider that throws leaves the next call to gather afresh.
        gathered = true;
    }
    return burners;
}

} // namespace BurnCD
