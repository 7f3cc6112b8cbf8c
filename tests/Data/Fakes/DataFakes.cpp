// Stand-ins for the thumbnail reader and its queue as far as the album
// database calls them. Each records its call. When the real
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

void DataManager::queueThumbnailCreation(int32_t imageID)
{
    calls().push_back("thumbnails.queue " + std::to_string(imageID));
}

void DataManager::updateThumbnailFromFile(int32_t imageID, const std::filesystem::path&,
                                          FileContents&)
{
    calls().push_back("thumbnails.make " + std::to_string(imageID));
}

void DataManager::announceCurrentThumbnail(int32_t imageID, bool)
{
    calls().push_back("thumbnails.announce " + std::to_string(imageID));
}

} // namespace Data

namespace Data {

void DataManager::suspendBackgroundTasks(bool resume, bool)
{
    calls().push_back(resume ? "background.resume" : "background.suspend");
}

} // namespace Data
