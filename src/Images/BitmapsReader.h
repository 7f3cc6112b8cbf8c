// The worker thread that reads the images shown full size: the big image of
// image mode and the slides of the slideshow.
//
// A client (a viewer window) asks for an image by id, or a plain file by
// path, with its zoom. The reader keeps a short list of wanted images, most
// wanted first (the current one and its neighbours, read ahead), decodes
// each full-size bitmap in the background, then makes a bitmap scaled to the
// preferred client's zoom when that fits the screen, and after every step
// posts BITMAP_READ_EVENT to its client windows, which fetch the result
// with getBitmap. While the slideshow is the preferred client, only its
// requests reorder the list and set the zoom.
//
// Every operation takes the reader's lock, which a client may also hold
// (Utils::Synchronize::Lock) over several calls. The worker releases the
// lock fully around reading, decoding and resizing, so clients never wait
// for them, and it never calls the catalogue; work on an image that is no
// longer the most wanted one stops at its next progress report.
//
// Bitmaps are handed out shared and read-only: a bitmap never changes once
// the reader holds it (pixel operations write new bitmaps), so a fetch costs
// no copy and a client may keep what it fetched as long as it likes.
//
// The picture the user sees comes first. When a JPEG is wanted at most half
// its size on both sides, the reader first decodes it straight to that size
// through DCT scaling. A client that does not want the full-size bitmap (the
// slideshow) gets that picture as its final zoomed bitmap, and no full-size
// bitmap is read until a zoom needs more pixels. A client that wants it
// (image mode) gets that picture as the provisional one (HAVE_PREVIEW), and
// the full-size read follows at once.
#pragma once

#include "Images/ZoomSpec.h"
#include "Utils/ActiveObject.h"
#include "Utils/Event.h"
#include "Utils/ProgressObserver.h"

#include "Images/CNBitmap.h"

#include <QEvent>
#include <QSize>

#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <vector>

class QObject;
namespace Utils {
class Buffer;
}

namespace Images {

class BitmapsCatalogue;

class BitmapsReader : public Utils::ActiveObject, public ProgressObserver {
public:
    enum ReadState : int32_t {
        HAVE_NOTHING = 0,
        HAVE_PREVIEW = 1,          // only answered: the thumbnail as a preview
        HAVE_FULL_BITMAP_ONLY = 2, // the zoomed bitmap is still to be made
        HAVE_FULL_BITMAP = 3,      // no zoomed bitmap will be made
        HAVE_ZOOMED_BITMAP = 4,
        READ_FAILED = 5,
        MEDIA_NOT_CONNECTED = 6,
        IMAGE_UNAVAILABLE = 7,
        OLD_REVISION_FILE = 8,     // a file of an older revision of an image
        IMAGE_DAMAGED = 9,         // every copy of it failed its read-back
    };
    static bool isFinalState(ReadState state);

    // Posted (no parameters) to every client window after every finished
    // task and after reset.
    static const QEvent::Type BITMAP_READ_EVENT;
    static constexpr size_t MAX_IMAGES = 4;

    // Any stable identity of a viewer.
    using ClientID = const void*;

    // One wanted image.
    struct ImageInfo {
        int32_t imageID = 0;
        std::filesystem::path imagePath;
        ZoomSpec zoomSpec{ZoomSpec::ZOOM_PERCENT, QSize(0, 0), 100};
        ReadState state = HAVE_NOTHING;
        SharedBitmap fullBitmap;
        SharedBitmap zoomedBitmap;
        // The picture decoded straight to the zoomed size, shown while the
        // full size is read; and the full size learnt from the file.
        SharedBitmap provisionalBitmap;
        QSize fullSize{0, 0};
        bool wantsFullBitmap = true;
        bool scaledDecodeDone = false;
        uint32_t serial = 0; // changes with every new full bitmap

        ImageInfo();
        ~ImageInfo();
        void setFullBitmap(SharedBitmap bitmap);
        // A copy without the bitmaps.
        void copyHeaderFrom(const ImageInfo& other);
    };

    // The work in progress.
    struct Task {
        enum Type { NOTHING = 0, READ_FULL_BITMAP = 1, CREATE_ZOOMED_BITMAP = 2 };
        Type type = NOTHING;
        ImageInfo imageInfo;
        QSize zoomedDim;

        void clear();
        bool isSameAs(const Task& other) const;
    };

    // Starts the thread. The catalogue must outlive the reader.
    explicit BitmapsReader(BitmapsCatalogue& catalogue);
    ~BitmapsReader() override;

    // Windows that receive BITMAP_READ_EVENT; a window leaves before it is
    // destroyed.
    void addClient(QObject* window);
    void removeClient(QObject* window);
    // At most one client is preferred at a time (null clears it).
    void setPreferredClient(ClientID client);
    // The image the user looks at, never evicted; it must have an entry.
    // INVALID_ID clears it.
    void setCurImage(int32_t imageID);
    // While set, requests never show the connect-medium prompt.
    void setPromptsSuppressed(bool suppressed);
    // The screen a zoomed bitmap must fit (the primary screen by default).
    void setScreenSize(QSize size);

    // Asks for an image and answers its state, with any of the outputs that
    // are given: the full size, the full bitmap, and the bitmap
    // to draw (the zoomed or full bitmap, or the thumbnail as a preview). A
    // plain file that turns out to be the current revision of a catalogued
    // image gets that image's id through `imageID`. With `wait` the image
    // becomes the most wanted one and the call returns once its state is
    // final, or once the reader has stopped.
    ReadState getBitmap(ClientID client, int32_t& imageID, const std::filesystem::path& imagePath,
                        const ZoomSpec& zoomSpec, QSize* fullSize, SharedBitmap* fullBitmap,
                        SharedBitmap* bmpToDraw, bool allowPrompt, bool wait, bool wantsFullBitmap = true);
    bool isImageReady(int32_t imageID, const std::filesystem::path& imagePath);
    // The current image's full bitmap after an edit in memory (null: read
    // it again).
    void replaceFullBitmap(SharedBitmap bitmap);
    // Forgets every image.
    void reset();

    // The images wanted, most wanted first (for tests and diagnostics).
    std::vector<int32_t> getWantedImages();

    bool onProgress(int percent) override;

protected:
    void init() override {}
    void run() override;
    bool shouldCollectOnExit() override { return false; }

private:
    using ImageList = std::deque<std::unique_ptr<ImageInfo>>;

    ImageList::iterator findImage(int32_t imageID, const std::filesystem::path& imagePath);
    void requestBitmap(ClientID client, bool moveToFront, int32_t imageID, const std::filesystem::path& imagePath,
                       const ZoomSpec& zoomSpec, bool allowPrompt, bool wantsFullBitmap);
    ReadState queryBitmap(ClientID client, int32_t& imageID, const std::filesystem::path& imagePath,
                          QSize* fullSize, SharedBitmap* fullBitmap, SharedBitmap* bmpToDraw);
    void assignImageID(ImageList::iterator entry, int32_t imageID);
    SharedBitmap getPreview(int32_t imageID, const std::filesystem::path& imagePath);
    bool isOtherClientPreferred(ClientID client) const;
    bool fitsScreen(QSize size) const;
    bool shouldCreateZoomedBitmap(const ImageInfo& imageInfo) const;
    void checkSecondEntry();

    void doWork();
    void pickTask(Task& task, bool withFullBitmap);
    void executeTask();
    void readFullBitmap();
    bool readScaledBitmap(const Utils::Buffer& bytes);
    void createZoomedBitmap();
    void notifyClients();

    BitmapsCatalogue& catalogue;
    Utils::Synchronize::Event workEvent{Utils::Synchronize::Event::AUTO_RESET};
    Utils::Synchronize::Event readyEvent{Utils::Synchronize::Event::AUTO_RESET};
    ImageList images;
    int32_t curImageID = 0;
    ClientID preferredClientID = nullptr;
    std::vector<QObject*> clients;
    bool promptsSuppressed = false;
    QSize screenSize;
    Task currentTask;
};

} // namespace Images
