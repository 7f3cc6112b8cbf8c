/*
 * Serves the drawers' thumbnail requests from two lists, images before plain files, within a
 * budget per processRequests call. The lists hold the order, while pendingImages and fileDrawers
 * hold what is still wanted: a list entry counts when its serial matches the one in the map.
 * Withdrawing a request therefore changes the map alone, and the stale list entry is skipped at
 * its turn or swept out by the drop methods. Drawers are held as raw pointers, so a drawer has to
 * withdraw before it is destroyed.
 */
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
    // range.second can be the first entry of the next image id, so a miss is turned into
    // map.end(), which the callers test.
    return i == range.second ? map.end() : i;
}

} // namespace

void PendingFileImages::requestImage(int32_t imageID, BaseImageDrawer* drawer, bool first)
{
    auto existing = findPair(pendingImages, imageID, drawer);
    if (existing != pendingImages.end() && !first)
        return;
    const uint64_t serial = nextSerial++;
    // Asking again with `first` gives the pair a new serial, which makes its older place in the
    // list stale: once serial 5 has become 9, the request with 5 is skipped.
    if (existing != pendingImages.end())
        existing->second.second = serial;
    else
        pendingImages.emplace(imageID, std::make_pair(drawer, serial));
    if (first) {
        if (!firstRequestsEndValid) {
            // The position is the node at the front when the first such request comes. Inserting
            // before it keeps their order: with X waiting, A and then B give A, B, X.
            firstRequestsEnd = requests.begin();
            firstRequestsEndValid = true;
        }
        requests.insert(firstRequestsEnd, Request{imageID, drawer, serial});
    } else
        requests.push_back(Request{imageID, drawer, serial});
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
    firstRequestsEndValid = false;
    requests.remove_if([this](const Request& request) { return !isWanted(request); });
}

void PendingFileImages::cancelImageRequest(int32_t imageID, BaseImageDrawer* drawer)
{
    auto i = findPair(pendingImages, imageID, drawer);
    if (i != pendingImages.end())
        pendingImages.erase(i);
}

void PendingFileImages::addFileDrawer(FileDrawer* drawer, bool first)
{
    auto existing = fileDrawers.find(drawer);
    if (existing != fileDrawers.end() && !first)
        return;
    const uint64_t serial = nextSerial++;
    fileDrawers[drawer] = serial;
    if (first) {
        if (!firstFilesEndValid) {
            firstFilesEnd = fileQueue.begin();
            firstFilesEndValid = true;
        }
        fileQueue.emplace(firstFilesEnd, drawer, serial);
    } else
        fileQueue.emplace_back(drawer, serial);
    // Stale places must outnumber the wanted ones by more than 1024 before the list is walked: 100
    // wanted drawers allow 1224 places.
    if (fileQueue.size() > 2 * fileDrawers.size() + 1024)
        dropWithdrawnFiles();
}

void PendingFileImages::removeDrawer(FileDrawer* drawer)
{
    fileDrawers.erase(drawer);
}

void PendingFileImages::dropWithdrawnFiles()
{
    firstFilesEndValid = false;
    fileQueue.remove_if([this](const std::pair<FileDrawer*, uint64_t>& place) {
        auto i = fileDrawers.find(place.first);
        return i == fileDrawers.end() || i->second != place.second;
    });
}

bool PendingFileImages::processRequests(int budget)
{
    // A turn starts the order of first requests anew.
    firstRequestsEndValid = false;
    // Popping below can erase the node that a kept insert position names, so both positions are
    // given up first.
    firstFilesEndValid = false;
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
            // Erased before the look-up, so a second drawer's request for this image is later
            // skipped at no cost, and a request made during the look-up starts afresh.
            pendingImages.erase(range.first, range.second);
            loadImageFor(imageID, drawers);
            ++served;
        }
        while (served < budget && !fileQueue.empty()) {
            const auto [drawer, serial] = fileQueue.front();
            fileQueue.pop_front();
            auto wanted = fileDrawers.find(drawer);
            if (wanted == fileDrawers.end() || wanted->second != serial)
                continue; // withdrawn, or asked again at another place
            // Taken out before the load, so that a drawer asking again while it loads keeps its
            // new entry.
            fileDrawers.erase(wanted);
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
