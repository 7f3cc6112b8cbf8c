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
    auto i = std::find_if(range.first, range.second, [drawer](const auto& pair) { return pair.second == drawer; });
    return i == range.second ? map.end() : i;
}

} // namespace

void PendingFileImages::requestImage(int32_t imageID, BaseImageDrawer* drawer)
{
    if (findPair(pendingImages, imageID, drawer) != pendingImages.end())
        return;
    requests.emplace_back(imageID, drawer);
    pendingImages.emplace(imageID, drawer);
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
            const int32_t imageID = requests.front().first;
            requests.pop_front();
            if (pendingImages.count(imageID) == 0)
                continue; // withdrawn, or served with another drawer's request
            pendingImages.erase(imageID);
            loadImageFor(imageID);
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

void PendingFileImages::loadImageFor(int32_t imageID)
{
    if (!thumbnailSource->imageExists(imageID))
        return;
    std::unique_ptr<QImage> bitmap;
    int32_t requestID = Data::INVALID_ID;
    const ThumbnailState state = thumbnailSource->getThumbnail(imageID, bitmap, requestID);
    if (requestID == Data::INVALID_ID)
        thumbnailSource->notifyImageChanged(imageID, bitmap.get(), state);
}

} // namespace Thumbnails
