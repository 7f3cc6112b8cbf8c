// Hands the album database's answers about uncatalogued files to the file
// cells that wait for them. User-interface thread only.
#pragma once

#include "Data/DataManager.h"

#include <cstdint>
#include <unordered_map>
#include <vector>

class FileThumbDrawer;

namespace UI::Views {

// Hands the album database's notices that answer file requests to the file
// drawers that wait for them, by request id: the drawers of files that are
// not catalogued observe no image, and one general observer serves them
// all, however many wait. Registered with the album database while anybody
// waits. Owned by the panel that holds file drawers.
class FileThumbDispatcher : public Data::DataManager::DataManagerObserver {
public:
    FileThumbDispatcher() = default;
    virtual ~FileThumbDispatcher();
    FileThumbDispatcher(const FileThumbDispatcher&) = delete;
    FileThumbDispatcher& operator=(const FileThumbDispatcher&) = delete;

    // The dispatcher of drawers that were given none.
    static FileThumbDispatcher& shared();

    void addWaiter(int32_t requestID, FileThumbDrawer* drawer);
    void removeWaiter(int32_t requestID, FileThumbDrawer* drawer);
    size_t waiterCount() const { return waiters.size(); }
    bool isRegistered() const { return registered; }

    void onImageChanged(const Data::Image& image, const std::vector<Data::DataManager::ImgInstInfo>& placements,
                        ThumbnailState state, const QImage* thumbnail,
                        const std::vector<int32_t>* requestIDs) override;

private:
    std::unordered_multimap<int32_t, FileThumbDrawer*> waiters;
    bool registered = false;
};

} // namespace UI::Views
