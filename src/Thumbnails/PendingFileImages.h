// The thumbnail requests that the drawers of the thumbnail views leave while
// they paint, served a few at a time from the application's idle
// processing. Used on the user-interface thread only (no lock).
//
// Image drawers ask by image id: two drawers of one image cost one unit of
// the budget and one thumbnail look-up, and a request withdrawn before its
// turn costs nothing. Drawers of plain files (the file browser) are served
// after the images, in the order of their addresses.
#pragma once

#include "Data/ThumbnailState.h"

#include <QImage>

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <set>
#include <utility>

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

    void requestImage(int32_t imageID, BaseImageDrawer* drawer);
    void cancelImageRequest(int32_t imageID, BaseImageDrawer* drawer);
    void addFileDrawer(FileDrawer* drawer);
    void removeDrawer(FileDrawer* drawer);

    // Serves at most `budget` requests; whether work remains.
    bool processRequests(int budget);

private:
    void loadImageFor(int32_t imageID);

    ThumbnailSource* thumbnailSource = nullptr;
    std::list<std::pair<int32_t, BaseImageDrawer*>> requests;
    std::multimap<int32_t, BaseImageDrawer*> pendingImages;
    std::set<FileDrawer*> fileDrawers;
};

// The one registry of the program.
extern PendingFileImages thePendingFileImages;

} // namespace Thumbnails
