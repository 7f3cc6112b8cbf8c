/*
 * Routes database notices to file drawers by request id through one shared observer. Drawers enter
 * and leave through addWaiter and removeWaiter, and the observer registration follows the map: it
 * begins with the first waiter and ends with the last.
 */
#include "UI/Views/FileThumbDispatcher.h"

#include "UI/Views/FileThumbDrawer.h"

#include <algorithm>

namespace UI::Views {

FileThumbDispatcher::~FileThumbDispatcher()
{
    if (registered)
        Data::theDataManager.removeObserver(this);
}

FileThumbDispatcher& FileThumbDispatcher::shared()
{
    // Never destroyed: file drawers may be deleted during the program's exit.
    static FileThumbDispatcher* dispatcher = new FileThumbDispatcher();
    return *dispatcher;
}

// Several drawers may wait under one id, and adding the same pair twice stores it twice.
void FileThumbDispatcher::addWaiter(int32_t requestID, FileThumbDrawer* drawer)
{
    waiters.emplace(requestID, drawer);
    if (!registered) {
        Data::theDataManager.addObserver(this);
        registered = true;
    }
}

// Takes out one matching pair; an unknown pair is ignored.
void FileThumbDispatcher::removeWaiter(int32_t requestID, FileThumbDrawer* drawer)
{
    auto range = waiters.equal_range(requestID);
    for (auto i = range.first; i != range.second; ++i) {
        if (i->second == drawer) {
            waiters.erase(i);
            // The erased iterator must not be advanced, so the loop has to end here.
            break;
        }
    }
    if (waiters.empty() && registered) {
        Data::theDataManager.removeObserver(this);
        registered = false;
    }
}

void FileThumbDispatcher::onImageChanged(const Data::Image& image,
                                         const std::vector<Data::DataManager::ImgInstInfo>& placements,
                                         ThumbnailState state, const QImage* thumbnail,
                                         const std::vector<int32_t>* requestIDs)
{
    // Notices without request ids answer no file request and are dropped.
    if (!requestIDs || waiters.empty())
        return;
    // Copied first because a drawer's answer can change waiters and invalidate iterators into it.
    std::vector<std::pair<int32_t, FileThumbDrawer*>> called;
    for (int32_t id : *requestIDs) {
        auto range = waiters.equal_range(id);
        for (auto i = range.first; i != range.second; ++i)
            called.emplace_back(id, i->second);
    }
    // A drawer leaves the map while it takes the answer; one that went away
    // meanwhile (another drawer's answer deleted it) is no longer in it.
    for (const auto& [id, drawer] : called) {
        auto range = waiters.equal_range(id);
        // Compares the pointer without following it, as the drawer may already be deleted.
        const bool stillWaiting =
            std::any_of(range.first, range.second, [drawer](const auto& entry) { return entry.second == drawer; });
        if (stillWaiting)
            drawer->onImageChanged(image, placements, state, thumbnail, requestIDs);
    }
}

} // namespace UI::Views
