// The photos of the coming pages, read and decoded at their print size on
// worker threads while the user-interface thread draws what comes before.
//
// The document adds the photos in the order it will draw them, each as its
// item, the size to decode at, the file to read (an empty path: not read
// ahead, its medium is not connected) and the shape it is drawn in (turned
// a quarter, a part of it). The workers give back pictures ready to draw,
// in memory of their own that goes back to the system when the last copy
// of the picture goes: pictures made on one thread and let go on another
// would otherwise leave the heap holed and growing over a long run. At most
// `ahead` photos beyond
// the one being drawn are decoding or decoded at any time, so memory stays
// bounded whatever the length of the run. Workers take paths and sizes and
// give back pictures; they never touch the catalogue or a widget.
//
// Taking a photo answers the progress window (the caller's goOn) once, and
// every few tens of milliseconds while it waits for its worker; a cancel stops
// the workers at their next row or read piece and ends with
// ActivityException (REASON_USER_CANCELLED). A photo that failed to decode
// gives its failure to the taker, in drawing order. The destructor stops
// and joins the workers. Added and taken on one thread only.
#pragma once

#include <QImage>
#include <QRect>
#include <QSize>

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace Utils {
class Buffer;
}

namespace Images {
class ProgressObserver;
}

namespace Print {

class PhotoPrefetcher {
public:
    struct Photo {
        Photo() = default;
        Photo(size_t item, QSize decodeSize, std::filesystem::path path, bool rotate = false, QRect part = QRect())
            : item(item), decodeSize(decodeSize), path(std::move(path)), rotate(rotate), part(part)
        {
        }

        size_t item = 0;
        QSize decodeSize;
        std::filesystem::path path;
        // The photo's bytes when already read and checked (a copy read back
        // from a disc): decoded instead of reading the path again.
        std::shared_ptr<const Utils::Buffer> bytes;
        // After decoding: turned a quarter clockwise, then the part kept
        // (in the turned picture; an empty part keeps all of it).
        bool rotate = false;
        QRect part;

        bool sameShape(const Photo& other) const
        {
            return item == other.item && decodeSize == other.decodeSize && rotate == other.rotate &&
                   part == other.part;
        }
    };
    // Reads and decodes one photo upright at exactly the size given, in the
    // photo's shape; the observer's false stops it with ActivityException.
    using Decoder = std::function<QImage(const Photo&, Images::ProgressObserver*)>;

    PhotoPrefetcher(int workers, size_t ahead, Decoder decoder = &decode);
    ~PhotoPrefetcher();
    PhotoPrefetcher(const PhotoPrefetcher&) = delete;
    PhotoPrefetcher& operator=(const PhotoPrefetcher&) = delete;

    // The file read whole, then decoded at the size (JPEG at a reduced
    // scale where that is still large enough) and shaped: 32 bits a pixel
    // (opaque RGB32 unless the photo has alpha), in memory of its own.
    static QImage decode(const Photo& photo, Images::ProgressObserver* observer);

    // The next photo to be drawn.
    void add(Photo photo);
    // The photos added and not taken yet.
    size_t waiting() const { return queue.size(); }
    // The picture of the photo (its item, size and shape) read from its
    // path, when it is among those added: the ones added before it are
    // dropped. Nothing when it is not (the caller decodes it itself), or was
    // not read ahead or from another file.
    std::optional<QImage> take(const Photo& photo, const std::function<bool()>& goOn);
    // Drops every photo not taken; their work stops.
    void clear();

private:
    struct Job;
    class StopObserver;

    void startWork();
    void work();

    Decoder decoder;
    size_t ahead;
    // Added, not taken: the first `ahead` are given to the workers.
    std::deque<std::shared_ptr<Job>> queue;

    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable finished;
    std::deque<std::shared_ptr<Job>> todo;
    bool quit = false;
    std::vector<std::thread> workers;
};

} // namespace Print
