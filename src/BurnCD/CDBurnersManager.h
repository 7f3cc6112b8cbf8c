// Every drive that can burn: the simulated drives first, then the disc
// writers, sorted by their drive text. Gathered once per manager; the burn
// page makes a new one each time it fills its list.
#pragma once

#include <memory>
#include <vector>

namespace BurnCD {

class CDBurnerInfo;

class CDBurnersManager {
public:
    std::vector<std::shared_ptr<CDBurnerInfo>> getBurners();

private:
    bool gathered = false;
    std::vector<std::shared_ptr<CDBurnerInfo>> burners;
};

} // namespace BurnCD
