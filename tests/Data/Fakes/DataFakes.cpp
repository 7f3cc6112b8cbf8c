// Stand-ins for the thumbnail machinery as far as the album database's
// start-up and shut-down call it. Each records its call. When the real
// class of a stand-in joins the data library, its stand-in here goes (the
// linker reports the pair).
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

using Testing::DataFakes::calls;

namespace Data {

void DataManager::startBackgroundTasks(int) { calls().push_back("background.start"); }
void DataManager::stopBackgroundTasks() { calls().push_back("background.stop"); }
void DataManager::flushThumbnailsCache() { calls().push_back("thumbnails.flush"); }

} // namespace Data
