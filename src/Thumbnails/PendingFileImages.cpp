#include "Thumbnails/PendingFileImages.h"

#include "Data/DataBasic.h"

#include <algorithm>

namespace Thumbnails {

PendingFileImages thePendingFileImages;

namespace {

template <typename Map>
auto findPair(Map& map, int32_t imageID, BaseImageDrawer* drawer)
{
    auto range = map.equal_range(imageID);
    auto i = std::find_if(range.first, range.second,
                          [drawer](const auto& entry) { return entry.second.first == drawer; });
    return i == range.second ? map.end() : i;
}

} // namespace

void PendingFileImages::requestImage(int32_t imageID, BaseImageDrawer* drawer)
{
    if (findPair(pendingImages, imageID, drawer) != pendingImages.end())
        return;
    const uint64_t serial = nextSerial++;
    requests.push_back(Request{imageID, drawer, serial});
    pendingImages.emplace(imageID, std::make_pair(drawer, serial));
    // Drawers that come and go near the view withdraw often: the list is
    // kept from growing with their old requests.
    if (requests.size() > 2 * pendingImages.size() + 1024)
        dropWithdrawn();
}

bool PendingFileImages::isWanted(const Request& request) const
{
    auto range = pendingImages.equal_range(request.imageID);
    return std::any_of(range.first, range.second, [&request](const auto& entry) {
        return entry.second.first == request.drawer && entry.second.second == request.serial;
    });
}

void PendingFileImages::dropWithdrawn()
{
    requests.remove_if([this](const Request& request) { return !isWanted(request); });
}

void PendingFileImages::cancelImageRequest(int32_t imageID, BaseImageDrawer* drawer)
{
    auto i = findPair(pendingImages, imageID, drawer);
    if (i != pendingImages.end())
        pendingImages.erase(i);
}

void PendingFileImages::addFileDrawer(FileDrawer* drawer)
{
    fileDrawers.insert(drawer);
}

void PendingFileImages::removeDrawer(FileDrawer* drawer)
{
    fileDrawers.erase(drawer);
}

bool PendingFileImages::processRequests(int budget)
{
    int served = 0;
    if (budget > 0 && thumbnailSource) {
        while (served < budget && !requests.empty()) {
            const Request request = requests.front();
            requests.pop_front();
            if (!isWanted(request))
                continue; // withdrawn, or served with another drawer's request
            const int32_t imageID = request.imageID;
            auto range = pendingImages.equal_range(imageID);
            std::vector<BaseImageDrawer*> drawers;
            for (auto i = range.first; i != range.second; ++i)
                drawers.push_back(i->second.first);
            pendingImages.erase(range.first, range.second);
            loadImageFor(imageID, drawers);
            ++served;
        }
        while (served < budget && !fileDrawers.empty()) {
            FileDrawer* drawer = *fileDrawers.begin();
            fileDrawers.erase(fileDrawers.begin());
            drawer->loadThumbnail();
            ++served;
        }
    }
    return !requests.empty() || !fileDrawers.empty();
}

void PendingFileImages::loadImageFor(int32_t imageID, const std::vector<BaseImageDrawer*>& drawers)
{
    if (!thumbnailSource->imageExists(imageID))
        return;
    std::unique_ptr<QImage> bitmap;
    int32_t requestID = Data::INVALID_ID;
    const ThumbnailState state = thumbnailSource->getThumbnail(imageID, bitmap, requestID);
    if (requestID == Data::INVALID_ID)
        thumbnailSource->notifyImageChanged(imageID, bitmap.get(), state);
    else if (queuedListener)
        queuedListener(imageID, requestID, drawers);
}

} // namespace Thumbnails
