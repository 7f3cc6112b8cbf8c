// The thumbnail requests that the drawers of the thumbnail views leave while
// they paint, served a few at a time from the application's idle
// processing. Used on the user-interface thread only (no lock).
//
// Image drawers ask by image id: two drawers of one image cost one unit of
// the budget and one thumbnail look-up, and a request withdrawn before its
// turn costs nothing. Drawers of plain files (the file browser) are served
// after the images. Both are served in the order they asked, except that a
// request asked again with `first` (a cell on the screen) goes before all
// the others.
#pragma once

#include "Data/ThumbnailState.h"

#include <QImage>

#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <set>
#include <utility>
#include <vector>

class BaseImageDrawer;

namespace Thumbnails {

class PendingFileImages {
public:
    // A drawer of a plain file; its load asks the album database for its
    // file's thumbnail itself.
    class FileDrawer {
    public:
        virtual void loadThumbnail() = 0;

    protected:
        ~FileDrawer() = default;
    };

    // What the requests need of the album database.
    class ThumbnailSource {
    public:
        virtual bool imageExists(int32_t imageID) = 0;
        // The thumbnail from the cache, a final failure state, or
        // THUMBNAIL_PENDING with a request id when a job was queued (not
        // urgent); its completion then tells the drawers.
        virtual ThumbnailState getThumbnail(int32_t imageID, std::unique_ptr<QImage>& bitmap,
                                            int32_t& requestID) = 0;
        // Tells every drawer of the image (onImageChanged) the thumbnail and
        // its state.
        virtual void notifyImageChanged(int32_t imageID, const QImage* bitmap, ThumbnailState state) = 0;

    protected:
        ~ThumbnailSource() = default;
    };

    // The album database, set when it opens (null: requests wait).
    void setThumbnailSource(ThumbnailSource* source) { thumbnailSource = source; }

    // Told when a look-up queued a job: the image, the job's request id and
    // the drawers whose requests it serves (so that a drawer that stops
    // waiting can have the job cancelled).
    using QueuedListener =
        std::function<void(int32_t imageID, int32_t requestID, const std::vector<BaseImageDrawer*>& drawers)>;
    void setQueuedListener(QueuedListener listener) { queuedListener = std::move(listener); }

    void requestImage(int32_t imageID, BaseImageDrawer* drawer, bool first = false);
    void cancelImageRequest(int32_t imageID, BaseImageDrawer* drawer);
    void addFileDrawer(FileDrawer* drawer, bool first = false);
    void removeDrawer(FileDrawer* drawer);

    // Serves at most `budget` requests; whether work remains.
    bool processRequests(int budget);

private:
    // One request in the order of asking; `serial` tells a request that is
    // still wanted from an older one of the same image and drawer that was
    // withdrawn (withdrawn requests stay in the list until their turn).
    struct Request {
        int32_t imageID;
        BaseImageDrawer* drawer;
        uint64_t serial;
    };

    void loadImageFor(int32_t imageID, const std::vector<BaseImageDrawer*>& drawers);
    bool isWanted(const Request& request) const;
    void dropWithdrawn();
    void dropWithdrawnFiles();

    ThumbnailSource* thumbnailSource = nullptr;
    QueuedListener queuedListener;
    std::list<Request> requests;
    // Where the next request asked with `first` goes: after those asked so
    // since the last turn, so that cells keep the order they were painted in.
    std::list<Request>::iterator firstRequestsEnd;
    bool firstRequestsEndValid = false;
    // The wanted requests: image id -> (drawer, serial).
    std::multimap<int32_t, std::pair<BaseImageDrawer*, uint64_t>> pendingImages;
    uint64_t nextSerial = 1;
    // The file drawers in their order, and the serial of each one's wanted
    // place (older places of a drawer are skipped).
    std::list<std::pair<FileDrawer*, uint64_t>> fileQueue;
    std::list<std::pair<FileDrawer*, uint64_t>>::iterator firstFilesEnd;
    bool firstFilesEndValid = false;
    std::map<FileDrawer*, uint64_t> fileDrawers;
};

// The one registry of the program.
extern PendingFileImages thePendingFileImages;

} // namespace Thumbnails
