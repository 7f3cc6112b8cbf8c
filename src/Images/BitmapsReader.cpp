/*
 * Keeps a short list of wanted images, most wanted first, and lets one worker thread bring them to
 * a final state step by step. A request from a client adds, moves or changes an entry and sets
 * workEvent; the worker picks the first entry that is not final, copies its header into
 * currentTask, does the slow part with the lock released, then finds the entry again and stores
 * the result if it still applies. Queries read the state of the entry and translate it for the
 * asking client. The list, the current image, the clients and currentTask are shared under the
 * reader's lock, so the private helpers expect it to be held.
 */
#include "Images/BitmapsReader.h"

#include "Images/BitmapsCatalogue.h"
#include "Images/CNBitmap.h"
#include "Images/UnreadablePictures.h"
#include "Utils/Buffer.h"
#include "Utils/Exceptions.h"
#include "Utils/FileUtils.h"
#include "Utils/Logging.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>

#include <algorithm>
#include <atomic>

namespace Images {

using Utils::Exceptions::ActivityException;
using Utils::Exceptions::AppErrorException;
using Utils::Exceptions::SLException;
using Utils::Synchronize::Event;
using Utils::Synchronize::Locker;

namespace {

// Id 0 marks a plain file, which is told apart by its path, and as curImageID it means that there
// is no current image.
constexpr int32_t NO_IMAGE = 0;

// One counter serves all entries, so an entry that was evicted and made anew does not repeat the
// serial of an earlier bitmap.
std::atomic<uint32_t> lastSerial{0};

// States set when the fetch gave no usable file. READ_FAILED is not among them: there the file was
// found but gave no picture.
bool isMissingState(BitmapsReader::ReadState state)
{
    return state == BitmapsReader::MEDIA_NOT_CONNECTED || state == BitmapsReader::IMAGE_UNAVAILABLE ||
           state == BitmapsReader::IMAGE_DAMAGED;
}

// Releases every hold of a lock for a block and takes them back after it,
// also when the block throws.
class UnlockAll {
public:
    // The lock may be held several times over, since a client can hold it around its own calls.
    // The count is kept so that the destructor restores exactly as many holds.
    explicit UnlockAll(Utils::Synchronize::Synchronized& object) : object(object), count(object.unlockAll()) {}
    ~UnlockAll() { object.relock(count); }
    UnlockAll(const UnlockAll&) = delete;
    UnlockAll& operator=(const UnlockAll&) = delete;

private:
    Utils::Synchronize::Synchronized& object;
    int32_t count;
};

} // namespace

const QEvent::Type BitmapsReader::BITMAP_READ_EVENT = static_cast<QEvent::Type>(QEvent::registerEventType());

// Decides what work is left: pickTask passes over entries in a final state, and a waiting
// getBitmap returns on one. HAVE_FULL_BITMAP is final because no zoomed bitmap follows it.
bool BitmapsReader::isFinalState(ReadState state)
{
    return state != HAVE_NOTHING && state != HAVE_PREVIEW && state != HAVE_FULL_BITMAP_ONLY;
}

BitmapsReader::ImageInfo::ImageInfo() = default;
BitmapsReader::ImageInfo::~ImageInfo() = default;

// A null bitmap drops the full one but leaves fullSize as last known.
void BitmapsReader::ImageInfo::setFullBitmap(SharedBitmap bitmap)
{
    fullBitmap = std::move(bitmap);
    if (fullBitmap)
        fullSize = fullBitmap->getSize();
    provisionalBitmap.reset();
    // createZoomedBitmap compares serials, so a resize that began from the previous bitmap is
    // discarded instead of being stored beside the new one.
    serial = ++lastSerial;
}

void BitmapsReader::ImageInfo::copyHeaderFrom(const ImageInfo& other)
{
    imageID = other.imageID;
    imagePath = other.imagePath;
    zoomSpec = other.zoomSpec;
    state = other.state;
    serial = other.serial;
    fullSize = other.fullSize;
    wantsFullBitmap = other.wantsFullBitmap;
    scaledDecodeDone = other.scaledDecodeDone;
}

// Besides resetting the header this lets go of the shared bitmaps, so an idle worker does not keep
// a large picture in memory after its entry is gone.
void BitmapsReader::Task::clear()
{
    type = NOTHING;
    imageInfo.copyHeaderFrom(ImageInfo());
    imageInfo.fullBitmap.reset();
    imageInfo.zoomedBitmap.reset();
    zoomedDim = QSize();
}

bool BitmapsReader::Task::isSameAs(const Task& other) const
{
    if (type != other.type || imageInfo.imageID != other.imageInfo.imageID)
        return false;
    // Plain files have no id: their paths tell them apart.
    if (imageInfo.imageID == NO_IMAGE && imageInfo.imagePath != other.imageInfo.imagePath)
        return false;
    // A file read stays useful whatever the zoom, so a zoom change does not make it a different
    // task. A resize is tied to its target size and to the exact bitmap it started from.
    if (type != CREATE_ZOOMED_BITMAP)
        return true;
    return zoomedDim == other.zoomedDim && imageInfo.serial == other.imageInfo.serial;
}

BitmapsReader::BitmapsReader(BitmapsCatalogue& catalogue) : catalogue(catalogue)
{
    // Without a GUI application there is no screen to ask, hence the fixed size. The screen size
    // is turned into device pixels: 1280 x 720 at a ratio of 1.5 gives 1920 x 1080.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) && QGuiApplication::primaryScreen())
        screenSize = QGuiApplication::primaryScreen()->size() * QGuiApplication::primaryScreen()->devicePixelRatio();
    else
        screenSize = QSize(1920, 1080);
    // Comes last, so that the worker starts with screenSize already set.
    resume();
}

BitmapsReader::~BitmapsReader()
{
    // Stops the worker before the lock is taken, because the worker itself needs the lock at its
    // progress reports and when it takes back its holds.
    stop();
    Locker locker(*this);
    images.clear();
    curImageID = NO_IMAGE;
}

void BitmapsReader::addClient(QObject* window)
{
    Locker locker(*this);
    // A window added twice would otherwise get two events for one step.
    if (std::find(clients.begin(), clients.end(), window) == clients.end())
        clients.push_back(window);
}

void BitmapsReader::removeClient(QObject* window)
{
    Locker locker(*this);
    clients.erase(std::remove(clients.begin(), clients.end(), window), clients.end());
}

void BitmapsReader::setPreferredClient(ClientID client)
{
    Locker locker(*this);
    // Preference passes from one client to another through null: the old client clears it before
    // the new one sets it.
    SL_ASSERT_MSG(preferredClientID == nullptr || client == nullptr,
                  L"preferredClientID == INVALID_ID || clientID == INVALID_ID");
    preferredClientID = client;
}

void BitmapsReader::setCurImage(int32_t imageID)
{
    Locker locker(*this);
    if (imageID != NO_IMAGE) {
        // requestBitmap and replaceFullBitmap rely on the current image having an entry, so it
        // must be requested before it is made current.
        auto i = findImage(imageID, {});
        SL_ASSERT(i != images.end());
    }
    curImageID = imageID;
}

void BitmapsReader::setPromptsSuppressed(bool suppressed)
{
    Locker locker(*this);
    promptsSuppressed = suppressed;
}

void BitmapsReader::setScreenSize(QSize size)
{
    Locker locker(*this);
    // Entries keep their states here; they are judged against the new size when a later request or
    // worker step looks at them.
    screenSize = size;
}

std::vector<int32_t> BitmapsReader::getWantedImages()
{
    Locker locker(*this);
    std::vector<int32_t> ids;
    // Plain files show up as 0 in this list.
    for (const auto& entry : images)
        ids.push_back(entry->imageID);
    return ids;
}

BitmapsReader::ImageList::iterator BitmapsReader::findImage(int32_t imageID, const std::filesystem::path& imagePath)
{
    return std::find_if(images.begin(), images.end(), [&](const std::unique_ptr<ImageInfo>& entry) {
        // The path counts for plain files alone. Callers that look for a catalogued image may
        // therefore pass an empty path.
        return entry->imageID == imageID && (imageID != NO_IMAGE || entry->imagePath == imagePath);
    });
}

bool BitmapsReader::isOtherClientPreferred(ClientID client) const
{
    // With no preferred client, nobody is held back.
    return preferredClientID != nullptr && preferredClientID != client;
}

bool BitmapsReader::fitsScreen(QSize size) const
{
    return size.width() <= screenSize.width() && size.height() <= screenSize.height();
}

bool BitmapsReader::shouldCreateZoomedBitmap(const ImageInfo& imageInfo) const
{
    SL_ASSERT_MSG(imageInfo.fullBitmap != nullptr, L"imageInfo->fullBitmap.get() != NULL");
    // Needs the full bitmap for its size. A zoomed size of 1500 x 1000 fits a 1920 x 1080 screen
    // and is made in advance; 3000 x 2000 does not, and the client draws from the full bitmap.
    return fitsScreen(imageInfo.zoomSpec.getZoomedSize(imageInfo.fullBitmap->getSize()));
}

// Finds the file first, then either adds an entry or adjusts the known one: its place, whether its
// file is missing, whether the full size is wanted, and its zoom. Nothing is decoded here; the
// changes only set states that the worker acts on.
void BitmapsReader::requestBitmap(ClientID client, bool moveToFront, int32_t imageID,
                                  const std::filesystem::path& imagePath, const ZoomSpec& zoomSpec, bool allowPrompt,
                                  bool wantsFullBitmap)
{
    // 1. The file and the initial state.
    std::filesystem::path path = imagePath;
    ReadState state = HAVE_NOTHING;
    auto current = images.end();
    if (imageID != NO_IMAGE && imageID == curImageID) {
        current = findImage(imageID, {});
        SL_ASSERT(current != images.end());
    }
    // The current image with its full bitmap in memory needs no file, so no fetch or prompt
    // happens. The state stays HAVE_NOTHING, which below just means "not missing" and leaves the
    // state of the entry alone.
    if (current != images.end() && (*current)->fullBitmap && (*current)->fullBitmap->isValid()) {
        path = (*current)->imagePath;
    } else if (imageID != NO_IMAGE) {
        switch (catalogue.fetchImageFile(imageID, allowPrompt && !promptsSuppressed, path)) {
        case BitmapsCatalogue::IMAGE_READY:
            break;
        case BitmapsCatalogue::IMAGE_MEDIA_NOT_CONNECTED:
            state = MEDIA_NOT_CONNECTED;
            break;
        default:
            // Copies that are there but not the photo's bytes: damaged, not
            // shown as if whole.
            state = catalogue.lastFetchFoundNoIntactCopy() ? IMAGE_DAMAGED : IMAGE_UNAVAILABLE;
            break;
        }
    } else {
        SL_ASSERT(!imagePath.empty());
    }

    auto i = findImage(imageID, imagePath);
    if (i == images.end()) {
        // 2. A new entry at the front, evicting the least wanted one.
        if (images.size() >= MAX_IMAGES) {
            // The last entry is the least wanted. If it is the current image, the one before it
            // goes instead: with A, B, C and the current image last, C is evicted.
            auto victim = images.end() - 1;
            if ((*victim)->imageID != NO_IMAGE && (*victim)->imageID == curImageID)
                --victim;
            images.erase(victim);
            workEvent.set();
        }
        auto entry = std::make_unique<ImageInfo>();
        entry->imageID = imageID;
        entry->imagePath = path;
        entry->zoomSpec = zoomSpec;
        entry->state = state;
        entry->wantsFullBitmap = wantsFullBitmap;
        images.push_front(std::move(entry));
        // An image without a usable file starts in a final state, so there is nothing to wake the
        // worker for.
        if (!isFinalState(state))
            workEvent.set();
        checkSecondEntry();
        return;
    }

    // 3. A known image.
    if (!isOtherClientPreferred(client) || moveToFront) {
        // Requests from a client that is not preferred leave the order alone, unless it waits for
        // the answer.
        if (i != images.begin()) {
            // The entry is moved out before its slot is erased, and the iterator is taken anew
            // because changing the deque invalidates it.
            std::unique_ptr<ImageInfo> entry = std::move(*i);
            images.erase(i);
            images.push_front(std::move(entry));
            i = images.begin();
        }
        workEvent.set();
    }
    ImageInfo& info = **i;
    if (imageID != NO_IMAGE)
        info.imagePath = path;
    // A fetch that found every copy damaged tells more than one that was
    // not allowed to rebuild the photo and found it merely unavailable.
    const bool toldDamaged = state == IMAGE_DAMAGED && isMissingState(info.state) && info.state != state;
    // Only a change between missing and not missing, or news of damage, replaces the state. A
    // found file turns MEDIA_NOT_CONNECTED into HAVE_NOTHING and is read, while READ_FAILED stays
    // as it is and MEDIA_NOT_CONNECTED is not replaced by IMAGE_UNAVAILABLE.
    if (isMissingState(info.state) != isMissingState(state) || toldDamaged) {
        info.state = state;
        if (isMissingState(state)) {
            info.fullBitmap.reset();
            info.zoomedBitmap.reset();
        }
        workEvent.set();
    }
    if (!isOtherClientPreferred(client) && wantsFullBitmap && !info.wantsFullBitmap) {
        // A client that edits needs the full size the picture alone lacks.
        info.wantsFullBitmap = true;
        // Back to HAVE_NOTHING so that the worker picks the entry again. scaledDecodeDone is still
        // set from the scaled picture, so the next read goes straight to the full decode, and the
        // picture held so far serves as preview.
        if (info.state == HAVE_ZOOMED_BITMAP && !info.fullBitmap) {
            info.provisionalBitmap = info.zoomedBitmap;
            info.zoomedBitmap.reset();
            info.state = HAVE_NOTHING;
            workEvent.set();
        }
    }
    if (!isOtherClientPreferred(client) && zoomSpec != info.zoomSpec) {
        info.zoomSpec = zoomSpec;
        workEvent.set();
        if (info.state == HAVE_ZOOMED_BITMAP && !info.fullBitmap) {
            // Only the scaled picture is held: read again at the new zoom,
            // showing the old picture meanwhile.
            if (zoomSpec.getZoomedSize(info.fullSize) != info.zoomedBitmap->getSize()) {
                info.provisionalBitmap = info.zoomedBitmap;
                info.zoomedBitmap.reset();
                // Permits another scaled decode, this time at the new zoom.
                info.scaledDecodeDone = false;
                info.state = HAVE_NOTHING;
            }
        } else if (info.state == HAVE_NOTHING) {
            info.scaledDecodeDone = false;
        } else if (info.state == HAVE_ZOOMED_BITMAP) {
            SL_ASSERT_MSG(info.fullBitmap != nullptr && info.fullBitmap->isValid(),
                          L"imageInfo->fullBitmap.get() != NULL && imageInfo->fullBitmap->isValid()");
            SL_ASSERT_MSG(info.zoomedBitmap != nullptr && info.zoomedBitmap->isValid(),
                          L"imageInfo->zoomedBitmap.get() != NULL && imageInfo->zoomedBitmap->isValid()");
            // With the full bitmap in memory the file is not needed: the zoomed bitmap is dropped
            // and made again from it.
            if (zoomSpec.getZoomedSize(info.fullBitmap->getSize()) != info.zoomedBitmap->getSize()) {
                info.zoomedBitmap.reset();
                info.state = HAVE_FULL_BITMAP_ONLY;
            }
        }
        // Settles whether a zoomed bitmap is still due. Going from a zoomed 1500 x 1000 to 3000 x
        // 2000 on a 1920 x 1080 screen, the state passes from HAVE_ZOOMED_BITMAP to
        // HAVE_FULL_BITMAP_ONLY above and ends here as HAVE_FULL_BITMAP.
        if (info.state == HAVE_FULL_BITMAP && shouldCreateZoomedBitmap(info)) {
            info.state = HAVE_FULL_BITMAP_ONLY;
            workEvent.set();
        } else if (info.state == HAVE_FULL_BITMAP_ONLY && !shouldCreateZoomedBitmap(info)) {
            info.state = HAVE_FULL_BITMAP;
        }
    }
    if (!isFinalState(info.state))
        workEvent.set();
    checkSecondEntry();
}

// 4. The image behind the front one keeps no zoomed bitmap that the screen
// cannot show.
void BitmapsReader::checkSecondEntry()
{
    if (images.size() < 2)
        return;
    ImageInfo& second = *images[1];
    if (second.state != HAVE_FULL_BITMAP_ONLY && second.state != HAVE_ZOOMED_BITMAP)
        return;
    if (!second.fullBitmap)
        return; // a scaled picture fits the screen by making
    // The answer can differ from the one the state was based on, for instance after setScreenSize.
    if (shouldCreateZoomedBitmap(second))
        return;
    second.zoomedBitmap.reset();
    second.state = HAVE_FULL_BITMAP;
    notifyClients();
}

BitmapsReader::ReadState BitmapsReader::getBitmap(ClientID client, int32_t& imageID,
                                                  const std::filesystem::path& imagePath, const ZoomSpec& zoomSpec,
                                                  QSize* fullSize, SharedBitmap* fullBitmap,
                                                  SharedBitmap* bmpToDraw, bool allowPrompt, bool wait,
                                                  bool wantsFullBitmap)
{
    Locker locker(*this);
    // A waiting call moves its image to the front even when another client is preferred, otherwise
    // it could wait behind the whole list.
    requestBitmap(client, wait, imageID, imagePath, zoomSpec, allowPrompt, wantsFullBitmap);
    if (!wait)
        return queryBitmap(client, imageID, imagePath, fullSize, fullBitmap, bmpToDraw);
    // Asks without outputs while waiting, so no thumbnail is fetched in each round and the answer
    // cannot become HAVE_PREVIEW.
    ReadState state = queryBitmap(client, imageID, imagePath, nullptr, nullptr, nullptr);
    while (!isFinalState(state)) {
        {
            // Also gives up the holds the caller has taken; with any of them left the worker could
            // not store its result and the wait would not end.
            UnlockAll unlocked(*this);
            // A reader that stopped answers no more.
            if (Event::waitAny({&readyEvent, &getStopEvent()}, Event::INFINITE_WAIT) != 0)
                return queryBitmap(client, imageID, imagePath, fullSize, fullBitmap, bmpToDraw);
        }
        // An earlier round may have filled in imageID for a plain file, and the entry is then
        // found by that id.
        state = queryBitmap(client, imageID, imagePath, nullptr, nullptr, nullptr);
    }
    state = queryBitmap(client, imageID, imagePath, fullSize, fullBitmap, bmpToDraw);
    SL_ASSERT(isFinalState(state));
    return state;
}

// Answers from the entry without starting a read. The stored state is first adapted to the client,
// then the outputs that were given are filled.
BitmapsReader::ReadState BitmapsReader::queryBitmap(ClientID client, int32_t& imageID,
                                                    const std::filesystem::path& imagePath, QSize* fullSize,
                                                    SharedBitmap* fullBitmap, SharedBitmap* bmpToDraw)
{
    auto i = findImage(imageID, imagePath);
    SL_ASSERT(i != images.end());
    // A plain file is looked up in the catalogue at each query until it turns out to belong to an
    // image.
    if ((*i)->imageID == NO_IMAGE && (*i)->state != OLD_REVISION_FILE) {
        int32_t found = NO_IMAGE;
        bool isCurrent = false;
        if (catalogue.findImageOfFile(imagePath, found, isCurrent) && found != NO_IMAGE) {
            if (isCurrent) {
                imageID = found;
                assignImageID(i, found);
                // Looked up again because assignImageID may have erased this entry in favour of
                // one the image already had.
                i = findImage(found, {});
                SL_ASSERT(i != images.end());
            } else {
                (*i)->state = OLD_REVISION_FILE;
                (*i)->fullBitmap.reset();
                (*i)->zoomedBitmap.reset();
                workEvent.set();
            }
        }
    }
    ImageInfo& info = **i;
    ReadState answer = info.state;
    // The zoomed bitmap is made for the zoom of the preferred client. Another client gets the full
    // bitmap as a final answer, or HAVE_NOTHING when only a scaled picture is held.
    if (isOtherClientPreferred(client) && (answer == HAVE_FULL_BITMAP_ONLY || answer == HAVE_ZOOMED_BITMAP))
        answer = info.fullBitmap ? HAVE_FULL_BITMAP : HAVE_NOTHING;
    // A scaled picture held for another client's zoom is provisional here.
    SharedBitmap provisional = info.provisionalBitmap;
    if (answer == HAVE_NOTHING && !provisional && info.state == HAVE_ZOOMED_BITMAP)
        provisional = info.zoomedBitmap;

    if (fullBitmap) {
        fullBitmap->reset();
        // Relies on the order of the enum: the three states that hold a bitmap are neighbours,
        // from 2 to 4.
        if (answer >= HAVE_FULL_BITMAP_ONLY && answer <= HAVE_ZOOMED_BITMAP) {
            SL_ASSERT(info.fullBitmap != nullptr || answer == HAVE_ZOOMED_BITMAP);
            *fullBitmap = info.fullBitmap;
        }
    }
    SharedBitmap preview;
    if (bmpToDraw) {
        bmpToDraw->reset();
        // HAVE_PREVIEW arises in this block alone and is not stored in the entry; a client that
        // passes no bmpToDraw sees HAVE_NOTHING instead.
        if (answer == HAVE_NOTHING && provisional) {
            answer = HAVE_PREVIEW;
            *bmpToDraw = provisional;
        } else if (answer == HAVE_NOTHING) {
            preview = getPreview(info.imageID, info.imagePath);
            if (preview) {
                answer = HAVE_PREVIEW;
                *bmpToDraw = preview;
            }
        } else if (answer == HAVE_FULL_BITMAP_ONLY || answer == HAVE_FULL_BITMAP) {
            *bmpToDraw = info.fullBitmap;
        } else if (answer == HAVE_ZOOMED_BITMAP) {
            SL_ASSERT(info.zoomedBitmap != nullptr && info.zoomedBitmap->isValid());
            *bmpToDraw = info.zoomedBitmap;
        }
    }
    if (fullSize) {
        *fullSize = QSize(0, 0);
        // Before a bitmap is there, the size comes from the best source at hand: the one learnt
        // from the file, then the one recorded in the catalogue, and last the size of the
        // thumbnail.
        if ((answer == HAVE_NOTHING || answer == HAVE_PREVIEW) && !info.fullSize.isEmpty()) {
            *fullSize = info.fullSize;
        } else if (answer == HAVE_NOTHING || answer == HAVE_PREVIEW) {
            if (info.imageID != NO_IMAGE)
                *fullSize = catalogue.getImageDimensions(info.imageID);
            if (fullSize->isEmpty() && preview) {
                SL_ASSERT_MSG(preview->isValid(),
                              L"(bmpToDraw != NULL) && ((*bmpToDraw).get() != NULL) && (*bmpToDraw)->isValid()");
                *fullSize = preview->getSize();
            }
        } else if (answer >= HAVE_FULL_BITMAP_ONLY && answer <= HAVE_ZOOMED_BITMAP) {
            *fullSize = info.fullBitmap ? info.fullBitmap->getSize() : info.fullSize;
        }
    }
    SL_ASSERT(imageID == info.imageID);
    return answer;
}

// A plain file turned out to be the current revision of an image: its entry
// takes the image's id, or leaves when the image has an entry already.
void BitmapsReader::assignImageID(ImageList::iterator entry, int32_t imageID)
{
    // Copied, because erasing the entry destroys its path, which the check of the running task
    // still needs.
    const std::filesystem::path path = (*entry)->imagePath;
    if (findImage(imageID, {}) != images.end())
        images.erase(entry);
    else
        (*entry)->imageID = imageID;
    // The task in progress takes the new id too. Otherwise its next progress report would see a
    // different task and stop the read, and its result would find no entry.
    if (currentTask.type != Task::NOTHING && currentTask.imageInfo.imageID == NO_IMAGE &&
        currentTask.imageInfo.imagePath == path)
        currentTask.imageInfo.imageID = imageID;
}

SharedBitmap BitmapsReader::getPreview(int32_t imageID, const std::filesystem::path& imagePath)
{
    std::unique_ptr<QImage> thumbnail = catalogue.getThumbnailNow(imageID, imagePath);
    if (!thumbnail || thumbnail->isNull())
        return nullptr;
    auto bitmap = std::make_unique<CNBitmap>();
    try {
        bitmap->convertFromGdipBitmap(*thumbnail);
    } catch (const AppErrorException&) {
        // A thumbnail that cannot be converted counts as no preview; the read of the image itself
        // goes on.
        return nullptr;
    }
    SL_ASSERT(bitmap->isValid());
    return bitmap;
}

bool BitmapsReader::isImageReady(int32_t imageID, const std::filesystem::path& imagePath)
{
    Locker locker(*this);
    auto i = findImage(imageID, imagePath);
    // Ready means that no more work is due, so a failed or missing image is ready as well, while
    // one without an entry is not.
    return i != images.end() && isFinalState((*i)->state);
}

void BitmapsReader::replaceFullBitmap(SharedBitmap bitmap)
{
    Locker locker(*this);
    if (curImageID == NO_IMAGE)
        return;
    auto i = findImage(curImageID, {});
    SL_ASSERT(i != images.end());
    ImageInfo& info = **i;
    // Noted before the move, which leaves the pointer empty.
    const bool given = bitmap != nullptr;
    info.setFullBitmap(std::move(bitmap));
    // It shows the picture before the edit.
    info.zoomedBitmap.reset();
    info.wantsFullBitmap = true;
    info.scaledDecodeDone = true; // an edit is never read back from the file
    if (!given)
        info.state = HAVE_NOTHING;
    else
        info.state = shouldCreateZoomedBitmap(info) ? HAVE_FULL_BITMAP_ONLY : HAVE_FULL_BITMAP;
}

void BitmapsReader::reset()
{
    Locker locker(*this);
    // A read still running is not waited for: its next progress report finds no matching task, and
    // a result that comes anyway finds no entry.
    images.clear();
    curImageID = NO_IMAGE;
    notifyClients();
    catalogue.resetFetching();
}

void BitmapsReader::notifyClients()
{
    // Wakes a getBitmap call that waits; the windows get posted events instead. Qt takes ownership
    // of a posted event, so each client needs one of its own from the heap.
    readyEvent.set();
    for (QObject* client : clients)
        QCoreApplication::postEvent(client, new QEvent(BITMAP_READ_EVENT));
}

// ---- the worker ----

void BitmapsReader::run()
{
    static const auto category = Logging::getCategory("BitmapsReader::run");
    for (;;) {
        // The case numbers are positions in this list, so both must change together.
        switch (Event::waitAny({&getStopEvent(), &getMessageEvent(), &workEvent}, Event::INFINITE_WAIT)) {
        case 0:
            return;
        case 1:
            SL_ASSERT(false); // the reader takes no messages
            break;
        case 2:
            doWork();
            break;
        default:
            Logging::error(category, L"events.Lock() failed");
            return;
        }
    }
}

void BitmapsReader::doWork()
{
    Locker locker(*this);
    // The event resets itself and several requests may have set it once, so the loop goes on until
    // no entry needs work. The lock is held between the steps and released inside them.
    while (!isStopRequested()) {
        pickTask(currentTask, true);
        if (currentTask.type == Task::NOTHING)
            break;
        executeTask();
    }
    currentTask.clear();
}

void BitmapsReader::pickTask(Task& task, bool withFullBitmap)
{
    task.clear();
    // The first entry that is not final wins, so neighbours are read ahead once the entries before
    // them are done.
    for (const auto& entry : images) {
        if (isFinalState(entry->state))
            continue;
        task.imageInfo.copyHeaderFrom(*entry);
        switch (entry->state) {
        case HAVE_NOTHING:
            task.type = Task::READ_FULL_BITMAP;
            break;
        case HAVE_FULL_BITMAP_ONLY:
            task.type = Task::CREATE_ZOOMED_BITMAP;
            // The progress check compares sizes and serials and has no use for the bitmap itself.
            if (withFullBitmap)
                task.imageInfo.fullBitmap = entry->fullBitmap;
            task.zoomedDim = entry->zoomSpec.getZoomedSize(entry->fullBitmap->getSize());
            break;
        default:
            SL_ASSERT(false);
        }
        return;
    }
    SL_ASSERT(task.type == Task::NOTHING);
}

void BitmapsReader::executeTask()
{
    switch (currentTask.type) {
    case Task::READ_FULL_BITMAP:
        readFullBitmap();
        break;
    case Task::CREATE_ZOOMED_BITMAP:
        createZoomedBitmap();
        break;
    default:
        SL_ASSERT(false);
    }
    // Sent also when a step was stopped or its result dropped, so those who wait ask for the state
    // again.
    notifyClients();
}

// Works on the copy in currentTask, as the entry may move, change or vanish while the lock is
// released. The result reaches the entry at the end, after a fresh look-up.
void BitmapsReader::readFullBitmap()
{
    ImageInfo& task = currentTask.imageInfo;
    SL_ASSERT(task.state == HAVE_NOTHING && task.fullBitmap == nullptr);
    auto bitmap = std::make_unique<CNBitmap>();
    bool read = false;
    Utils::FileStamp readStamp;
    try {
        Utils::Buffer bytes;
        {
            UnlockAll unlocked(*this);
            // A file that gave no picture and has not changed since fails
            // as it did, without being read and decoded again.
            tstring known;
            if (UnreadablePictures::isKnown(task.imagePath, &known))
                throw AppErrorException(known);
            // The read is part of the decoding: a file that vanished or a
            // medium that failed is a failed read like a damaged file.
            Utils::readFile(task.imagePath, bytes, nullptr, &readStamp);
            // Tells bytes that would not decode from a file that could not be read; a failure
            // already known also leaves this false and is not recorded again.
            read = true;
        }
        // True means the scaled decode has dealt with this round. If the full bitmap is wanted
        // too, the entry is still HAVE_NOTHING with scaledDecodeDone set, and the next pick comes
        // past this line.
        if (!task.scaledDecodeDone && readScaledBitmap(bytes))
            return;
        // Ends with the try block, so the lock is held again in the handlers and in the code
        // below.
        UnlockAll unlocked(*this);
        bitmap->decode(bytes.data(), bytes.length(), task.imagePath, this);
        task.state = HAVE_FULL_BITMAP_ONLY;
    } catch (const ActivityException&) {
        return; // picked again when it is wanted again
    } catch (const SLException& e) {
        // Bytes that give no picture are known from now on, with the file
        // as it was read (a failed read or a memory shortage may pass).
        if (read) {
            UnlockAll unlocked(*this);
            UnreadablePictures::remember(task.imagePath, readStamp, e);
        }
        bitmap.reset();
        task.state = READ_FAILED;
    } catch (const std::exception&) {
        bitmap.reset();
        task.state = READ_FAILED;
    }
    // The entry may have been evicted, or have changed its state, during the decode; the result is
    // then dropped.
    auto i = findImage(task.imageID, task.imagePath);
    if (i == images.end() || (*i)->state != HAVE_NOTHING)
        return;
    ImageInfo& entry = **i;
    entry.state = task.state;
    if (task.state != HAVE_FULL_BITMAP_ONLY)
        return;
    entry.setFullBitmap(std::move(bitmap));
    // Judged by the zoom the entry has now, which may differ from the one the task began with.
    if (!shouldCreateZoomedBitmap(entry))
        entry.state = HAVE_FULL_BITMAP;
}

// The picture decoded straight to the zoomed size, when that is at most
// half the full size on both sides and the format scales while decoding.
// False when it does not apply or failed: the full read follows.
bool BitmapsReader::readScaledBitmap(const Utils::Buffer& bytes)
{
    ImageInfo& task = currentTask.imageInfo;
    // Fitting into a window of unknown size gives no target to decode to.
    if (task.zoomSpec.type == ZoomSpec::ZOOM_FIT && task.zoomSpec.clientDimensions.isEmpty())
        return false;
    auto bitmap = std::make_unique<CNBitmap>();
    QSize full, zoomed;
    try {
        UnlockAll unlocked(*this);
        // JPEG data begins with these three bytes; other formats take the full read.
        if (bytes.length() < 3 || bytes.data()[0] != 0xFF || bytes.data()[1] != 0xD8 || bytes.data()[2] != 0xFF)
            return false;
        CNBitmap probe;
        probe.readMetadata(false, task.imagePath, &bytes);
        full = probe.getSize();
        zoomed = task.zoomSpec.getZoomedSize(full);
        // A zoom the screen cannot hold is drawn from the full picture.
        if (zoomed.width() * 2 > full.width() || zoomed.height() * 2 > full.height() || !fitsScreen(zoomed))
            return false;
        bitmap->decodeResized(bytes.data(), bytes.length(), task.imagePath, zoomed.width(), zoomed.height());
    } catch (const SLException&) {
        // Not recorded as a read failure: the full decode follows and decides that.
        return false;
    } catch (const std::exception&) {
        return false;
    }
    auto i = findImage(task.imageID, task.imagePath);
    if (i == images.end() || (*i)->state != HAVE_NOTHING)
        return true;
    ImageInfo& entry = **i;
    // scaledDecodeDone is still unset here, so the next pick tries a scaled decode at the new
    // zoom.
    if (entry.zoomSpec.getZoomedSize(full) != zoomed)
        return true; // the zoom changed meanwhile: picked again
    entry.fullSize = full;
    entry.scaledDecodeDone = true;
    // Asks the entry and not the task, because a client may have begun to want the full size
    // during the decode. The state stays HAVE_NOTHING, which brings the full read next.
    if (entry.wantsFullBitmap) {
        entry.provisionalBitmap = std::move(bitmap);
        return true;
    }
    entry.zoomedBitmap = std::move(bitmap);
    entry.provisionalBitmap.reset();
    // Final without a full bitmap; code that handles this state must allow for fullBitmap being
    // null.
    entry.state = HAVE_ZOOMED_BITMAP;
    return true;
}

void BitmapsReader::createZoomedBitmap()
{
    ImageInfo& task = currentTask.imageInfo;
    SL_ASSERT(task.state == HAVE_FULL_BITMAP_ONLY && task.fullBitmap != nullptr && task.fullBitmap->isValid() &&
              task.zoomedBitmap == nullptr);
    const QSize zoomed = task.zoomSpec.getZoomedSize(task.fullBitmap->getSize());
    SL_ASSERT_MSG(zoomed == currentTask.zoomedDim, L"zoomedDim.Equals(currentTask.zoomedDim)");
    try {
        if (zoomed == task.fullBitmap->getSize()) {
            // At equal size the two pointers share one bitmap, with no copy made.
            task.zoomedBitmap = task.fullBitmap;
        } else {
            UnlockAll unlocked(*this);
            auto bitmap = std::make_unique<CNBitmap>();
            // The task holds its own reference to the full bitmap, which thus outlives an entry
            // evicted during the resize.
            task.fullBitmap->resize(zoomed.width(), zoomed.height(), *bitmap, this);
            task.zoomedBitmap = std::move(bitmap);
        }
        task.state = HAVE_ZOOMED_BITMAP;
    } catch (const ActivityException&) {
        task.zoomedBitmap.reset();
        return;
    } catch (const SLException&) {
        task.zoomedBitmap.reset();
        // A failed resize is not a failed image: the state becomes final and clients draw from the
        // full bitmap.
        task.state = HAVE_FULL_BITMAP;
    } catch (const std::exception&) {
        task.zoomedBitmap.reset();
        task.state = HAVE_FULL_BITMAP;
    }
    auto i = findImage(task.imageID, task.imagePath);
    if (i == images.end())
        return;
    ImageInfo& entry = **i;
    // Stored only if the entry still waits for this very bitmap. After an edit during the resize
    // the serial is higher, and after a zoom change the size differs; either way the entry is
    // picked again.
    if (entry.state != HAVE_FULL_BITMAP_ONLY || entry.serial != task.serial ||
        entry.zoomSpec.getZoomedSize(entry.fullBitmap->getSize()) != zoomed)
        return;
    entry.state = task.state;
    if (task.state == HAVE_ZOOMED_BITMAP) {
        SL_ASSERT(shouldCreateZoomedBitmap(entry));
        entry.zoomedBitmap = std::move(task.zoomedBitmap);
    }
}

bool BitmapsReader::onProgress(int)
{
    Locker locker(*this);
    if (isStopRequested())
        return false;
    Task wanted;
    // Picks afresh what would be done now and goes on only if that is the running task. If image 6
    // is requested at the front while image 5 is being read, the pick gives 6 and the read of 5 is
    // told to stop.
    pickTask(wanted, false);
    return wanted.isSameAs(currentTask);
}

} // namespace Images
