// The journal in which the tests' stand-ins record their calls.
#include "Fakes/DataFakes.h"

#include "Data/DataManager.h"

namespace Testing::DataFakes {

std::vector<std::string>& calls()
{
    static std::vector<std::string> list;
    return list;
}

void reset()
{
    calls().clear();
}

} // namespace Testing::DataFakes

