// The photos of the coming pages, read and decoded at their print size on
// worker threads while the user-interface thread draws what comes before.
//
// The document adds the photos in the order it will draw them, each as its
// item, the size to decode at and the file to read (an empty path: not
// read ahead, its medium is not connected). At most `ahead` photos beyond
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
#include <vector>

namespace Images {
class ProgressObserver;
}

namespace Print {

class PhotoPrefetcher {
public:
    struct Photo {
        size_t item = 0;
        QSize decodeSize;
        std::filesystem::path path;
    };
    // Reads and decodes one photo upright at exactly the size given; the
    // observer's false stops it with ActivityException.
    using Decoder =
        std::function<QImage(const std::filesystem::path&, const QSize&, Images::ProgressObserver*)>;

    PhotoPrefetcher(int workers, size_t ahead, Decoder decoder = &decode);
    ~PhotoPrefetcher();
    PhotoPrefetcher(const PhotoPrefetcher&) = delete;
    PhotoPrefetcher& operator=(const PhotoPrefetcher&) = delete;

    // The file read whole, then decoded at the size (JPEG at a reduced
    // scale where that is still large enough).
    static QImage decode(const std::filesystem::path& path, const QSize& size, Images::ProgressObserver* observer);

    // The next photo to be drawn.
    void add(Photo photo);
    // The photos added and not taken yet.
    size_t waiting() const { return queue.size(); }
    // The picture of the photo (item, decodeSize) read from `path`, when it
    // is among those added: the ones added before it are dropped. Nothing
    // when it is not (the caller decodes it itself), or was not read ahead
    // or from another file.
    std::optional<QImage> take(size_t item, const QSize& decodeSize, const std::filesystem::path& path,
                               const std::function<bool()>& goOn);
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
