#include "HLFeatures/Camera/GPhotoDeviceManager.h"

#include "Images/ImageUtils.h"
#include "Platform/Camera/CameraError.h"
#include "Platform/Camera/CameraSession.h"
#include "Utils/Buffer.h"
#include "Utils/DateTime.h"
#include "Utils/Exceptions.h"
#include "Utils/Logging.h"
#include "Utils/ProgressObserver.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>

namespace WIA {

namespace {

using Cameras::CameraError;
using Cameras::CameraSession;

constexpr uint64_t MAX_IMAGE_FILE_SIZE = 0x7FFF0000u;

[[noreturn]] void throwCOMException(const CameraError& error)
{
    Utils::Exceptions::ComError details;
    details.code = error.code();
    details.meaning = Utils::fromUtf8(error.what());
    details.source = L"libgphoto2";
    throw Utils::Exceptions::COMException(Utils::fromUtf8(error.what()), details);
}

// Runs a call of the camera library, turning its errors into the
// program's: a stop asked for by the observer is a cancel.
template <typename Call>
auto guarded(Call&& call)
{
    try {
        return call();
    } catch (const CameraError& error) {
        if (error.code() == CameraError::CANCELLED)
            throw Utils::Exceptions::ActivityException(L"", Utils::Exceptions::REASON_USER_CANCELLED);
        throwCOMException(error);
    }
}

// The rule of the folder walk: a known image extension and a size the
// catalogue takes.
bool isImageName(const std::string& name, uint64_t size)
{
    ImageFileFormat format;
    return size > 0 && size <= MAX_IMAGE_FILE_SIZE &&
           ImageUtils::getFileFormat(std::filesystem::path(name), format);
}

std::string joinPath(const std::string& folder, const std::string& name)
{
    if (folder.empty() || folder.back() == '/')
        return folder + name;
    return folder + "/" + name;
}

// How often at least the caller hears of a download under way.
constexpr auto DOWNLOAD_POLL = std::chrono::milliseconds(50);

// The thread that runs the downloads, one at a time, kept for the process.
// What a download hands out (a photo's bytes) is copied by the caller, on
// its own thread: memory taken on the download thread for every file and
// freed elsewhere (by the workers that write the copies) comes from a pool
// of that thread's own, given back to the system and taken again each
// time, which made a copy from a camera a third slower.
class DownloadThread {
public:
    static DownloadThread& instance()
    {
        static DownloadThread downloads;
        return downloads;
    }

    // Runs the job there while this thread calls `poll` at least every
    // DOWNLOAD_POLL, and runs what the job hands it (handOver), until the
    // job ends; the job's exception comes back here. Cameras are used from
    // one thread at a time (the window's), so one job waits at most.
    void run(const std::function<void()>& job, const std::function<void()>& poll)
    {
        std::unique_lock lock(mutex);
        SL_ASSERT_MSG(pending == nullptr, L"pending == nullptr");
        if (!thread.joinable())
            thread = std::thread([this] { serve(); });
        pending = &job;
        error = nullptr;
        wake.notify_all();
        for (;;) {
            changed.wait_for(lock, DOWNLOAD_POLL, [this] { return pending == nullptr || handed != nullptr; });
            if (handed != nullptr) {
                // The job waits meanwhile: what it hands out stays valid.
                const std::function<void()>& work = *handed;
                lock.unlock();
                std::exception_ptr failure = runCaught(work);
                lock.lock();
                handedError = failure;
                handed = nullptr;
                changed.notify_all();
                continue;
            }
            if (pending == nullptr)
                break;
            lock.unlock();
            poll();
            lock.lock();
        }
        if (error)
            std::rethrow_exception(std::exchange(error, nullptr));
    }

    // From the job: runs `work` on the thread that waits for the job; its
    // exception comes back here.
    void handOver(const std::function<void()>& work)
    {
        std::unique_lock lock(mutex);
        handed = &work;
        changed.notify_all();
        changed.wait(lock, [this] { return handed == nullptr; });
        if (handedError)
            std::rethrow_exception(std::exchange(handedError, nullptr));
    }

    ~DownloadThread()
    {
        {
            std::lock_guard lock(mutex);
            stopping = true;
        }
        wake.notify_all();
        if (thread.joinable())
            thread.join();
    }

private:
    DownloadThread() = default;

    // Runs `work`; what it threw, to be thrown again on the other thread.
    static std::exception_ptr runCaught(const std::function<void()>& work)
    {
        try {
            work();
        } catch (...) {
            return std::current_exception();
        }
        return nullptr;
    }

    void serve()
    {
        std::unique_lock lock(mutex);
        for (;;) {
            wake.wait(lock, [this] { return stopping || pending != nullptr; });
            if (stopping)
                return;
            const std::function<void()>& job = *pending;
            lock.unlock();
            std::exception_ptr failure = runCaught(job);
            lock.lock();
            error = failure;
            pending = nullptr;
            changed.notify_all();
        }
    }

    std::mutex mutex;
    std::condition_variable wake, changed;
    const std::function<void()>* pending = nullptr; // the caller's, while it waits
    const std::function<void()>* handed = nullptr;  // the job's, while it waits
    std::exception_ptr error, handedError;
    bool stopping = false;
    std::thread thread;
};

// Runs a download on the download thread while the calling thread (the
// window's, during an import) tells the observer the percentage at least
// every DOWNLOAD_POLL and passes its stop on: the library may spend most of
// a second on one large file without a word (reading it, copying it out),
// and the observer's progress session belongs to the calling thread. The
// camera is still used by one thread at a time: this one only waits. A
// stop ends the download at the library's next piece, as an
// ActivityException; the observer hears 100 once the download is whole.
void downloadBeside(Images::ProgressObserver* observer,
                    const std::function<void(const CameraSession::Progress&)>& download)
{
    std::atomic<int> percent{0};
    std::atomic<bool> stop{false};
    std::exception_ptr observerFailure;
    const CameraSession::Progress progress = [&](int now) {
        percent.store(now, std::memory_order_relaxed);
        return !stop.load(std::memory_order_relaxed);
    };
    DownloadThread::instance().run(
        [&] {
            guarded([&] {
                download(progress);
                return 0;
            });
        },
        [&] {
            // An observer that throws stops the download, which is waited
            // for before the exception leaves: the job uses this frame.
            if (!observer || stop.load(std::memory_order_relaxed))
                return;
            try {
                if (!observer->onProgress(percent.load(std::memory_order_relaxed)))
                    stop.store(true, std::memory_order_relaxed);
            } catch (...) {
                observerFailure = std::current_exception();
                stop.store(true, std::memory_order_relaxed);
            }
        });
    if (observerFailure)
        std::rethrow_exception(observerFailure);
    // A stop that came as the last piece arrived still stops the caller.
    if (stop.load(std::memory_order_relaxed) || (observer && !observer->onProgress(100)))
        throw Utils::Exceptions::ActivityException(L"", Utils::Exceptions::REASON_USER_CANCELLED);
}

// A download's bytes copied into the buffer on the calling thread, a piece
// at a time (a large photo's fresh memory takes a while to fill), the
// observer hearing between pieces; its stop is an ActivityException.
void copyOut(const char* data, size_t size, Utils::Buffer& buffer, Images::ProgressObserver* observer)
{
    constexpr size_t PIECE = size_t(8) << 20;
    buffer.resize(size);
    for (size_t done = 0; done < size;) {
        const size_t piece = std::min(PIECE, size - done);
        std::memcpy(buffer.data() + done, data + done, piece);
        done += piece;
        if (done < size && observer && !observer->onProgress(100))
            throw Utils::Exceptions::ActivityException(L"", Utils::Exceptions::REASON_USER_CANCELLED);
    }
}

// One folder or file of an open camera.
class GPhotoItem : public ItemSource {
public:
    GPhotoItem(std::shared_ptr<CameraSession> session, std::string parent, std::string name, bool folder)
        : session(std::move(session)), parent(std::move(parent)), name(std::move(name)), folder(folder)
    {
    }

    void getChildren(std::vector<Item>& children) override
    {
        const std::string path = folderPath();
        guarded([&] {
            for (const std::string& file : session->listFiles(path))
                children.push_back(fileItem(path, file));
            for (const std::string& sub : session->listFolders(path)) {
                auto source = std::make_shared<GPhotoItem>(session, path, sub, true);
                children.emplace_back(source, Utils::fromUtf8(sub), Item::FOLDER, 0);
            }
            return 0;
        });
    }

    void deleteItem() override
    {
        guarded([&] {
            if (folder)
                session->removeFolder(parent, name);
            else
                session->deleteFile(parent, name);
            return 0;
        });
    }

    void readItem(Utils::Buffer& buffer, Images::ProgressObserver* observer) override
    {
        SL_ASSERT(!folder);
        downloadBeside(observer, [&](const CameraSession::Progress& progress) {
            session->download(parent, name, progress, [&](const char* data, size_t size) {
                DownloadThread::instance().handOver([&] { copyOut(data, size, buffer, observer); });
            });
        });
    }

    void readItemTo(int descriptor, Images::ProgressObserver* observer) override
    {
        SL_ASSERT(!folder);
        downloadBeside(observer, [&](const CameraSession::Progress& progress) {
            session->downloadTo(parent, name, descriptor, progress);
        });
    }

private:
    std::string folderPath() const { return name == "/" ? name : joinPath(parent, name); }

    Item fileItem(const std::string& path, const std::string& file)
    {
        const Cameras::CameraFileDetails details = session->fileDetails(path, file);
        uint32_t flags = Item::FILE;
        if (isImageName(file, details.size))
            flags |= Item::IMAGE;
        Item item(std::make_shared<GPhotoItem>(session, path, file, false), Utils::fromUtf8(file), flags,
                  details.size);
        if (details.hasModified) {
            item.time = Utils::systemTimeFromTime(int64_t(details.modified));
            item.hasTime = true;
        }
        return item;
    }

    std::shared_ptr<CameraSession> session;
    std::string parent;
    std::string name;
    bool folder;
};

} // namespace

void GPhotoDeviceManager::install()
{
    DeviceManager::setFactory([] { return std::make_unique<GPhotoDeviceManager>(); });
}

tstring GPhotoDeviceManager::makeDeviceID(const std::string& model, const std::string& port)
{
    return Utils::fromUtf8(model + "|" + port);
}

bool GPhotoDeviceManager::splitDeviceID(const tstring& deviceID, std::string& model, std::string& port)
{
    const std::string text = Utils::toUtf8(deviceID);
    const size_t bar = text.rfind('|');
    if (bar == std::string::npos || bar == 0 || bar + 1 == text.size())
        return false;
    model = text.substr(0, bar);
    port = text.substr(bar + 1);
    return true;
}

void GPhotoDeviceManager::getDeviceInfos(std::vector<DeviceInfo>& infos)
{
    infos.clear();
    const auto cameras = guarded([] { return Cameras::detectCameras(); });
    for (const Cameras::DetectedCamera& camera : cameras) {
        if (camera.port.rfind("disk:", 0) == 0)
            continue;
        DeviceInfo info;
        info.deviceID = makeDeviceID(camera.model, camera.port);
        info.deviceName = Utils::fromUtf8(camera.model);
        info.deviceType = DeviceInfo::DIGITAL_CAMERA;
        infos.push_back(info);
    }
}

void GPhotoDeviceManager::createDevice(const tstring& deviceID, Item& root)
{
    std::string model, port;
    if (!splitDeviceID(deviceID, model, port))
        throw Utils::Exceptions::COMException(L"not a camera's device id: " + deviceID, std::nullopt);
    auto session = guarded([&] { return std::make_shared<CameraSession>(model, port); });
    root = Item(std::make_shared<GPhotoItem>(session, "", "/", true), L"/", Item::FOLDER | Item::ROOT, 0);
}

} // namespace WIA
