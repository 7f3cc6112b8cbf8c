/*
 * Wraps libgphoto2's C calls so that their failures surface as CameraError. Detection and opening
 * share one process-wide set of driver and port lists behind a mutex; an open session then works
 * on its own camera and context. The context's callbacks leave the error text and the cancel flag
 * in the session's Impl, where Impl::check picks them up after the call. A download therefore sets
 * the progress pointer and clears the flag before the library call, and removes the pointer before
 * checking the result.
 */
#include "Platform/Camera/CameraSession.h"

#include "Platform/Camera/CameraError.h"
#include "Platform/Camera/DesktopCameraMounts.h"

#include <gphoto2/gphoto2.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <unistd.h>

namespace Cameras {

namespace {

// libgphoto2's driver and port lists, loaded once.
struct Drivers {
    std::mutex lock;
    CameraAbilitiesList* abilities = nullptr;
    GPPortInfoList* ports = nullptr;
    bool loaded = false;
};

Drivers& drivers()
{
    static Drivers instance;
    return instance;
}

std::string describe(int code, const std::string& detail)
{
    std::string text = gp_result_as_string(code);
    if (!detail.empty())
        text += ": " + detail;
    return text;
}

// Negative results are failures; GP_OK is 0, and positive results pass. Unlike Impl::check, this
// one knows nothing of a session's error text or cancel flag.
void check(int result, const char* call, const std::string& detail = {})
{
    if (result >= GP_OK)
        return;
    throw CameraError(result, std::string(call) + " failed: " + describe(result, detail));
}

// Loads the lists on first use; the caller holds the lock.
void loadDrivers(Drivers& d, GPContext* context)
{
    if (d.loaded)
        return;
    CameraAbilitiesList* abilities = nullptr;
    GPPortInfoList* ports = nullptr;
    check(gp_abilities_list_new(&abilities), "gp_abilities_list_new");
    int result = gp_abilities_list_load(abilities, context);
    if (result >= GP_OK)
        result = gp_port_info_list_new(&ports);
    if (result >= GP_OK)
        result = gp_port_info_list_load(ports);
    // The lists go into d at the very end, so a failure frees the local ones, leaves loaded false
    // and lets the next call start afresh. The check below is certain to throw, as result is
    // negative here.
    if (result < GP_OK) {
        if (ports)
            gp_port_info_list_free(ports);
        gp_abilities_list_free(abilities);
        check(result, "loading the camera drivers");
    }
    d.abilities = abilities;
    d.ports = ports;
    d.loaded = true;
}

std::string joinPath(const std::string& folder, const std::string& name)
{
    // A folder that ends in a slash gets no second one: "/" and "DCIM" give "/DCIM", while "/DCIM"
    // and "a.jpg" give "/DCIM/a.jpg".
    if (folder.empty() || folder.back() == '/')
        return folder + name;
    return folder + "/" + name;
}

} // namespace

std::vector<DetectedCamera> detectCameras()
{
    GPContext* context = gp_context_new();
    CameraList* list = nullptr;
    std::vector<DetectedCamera> cameras;
    // A failing result is carried to the end instead of thrown here, so that the list and the
    // context are freed first.
    int result = gp_list_new(&list);
    if (result >= GP_OK) {
        Drivers& d = drivers();
        std::lock_guard guard(d.lock);
        try {
            loadDrivers(d, context);
            result = gp_abilities_list_detect(d.abilities, d.ports, list, context);
        } catch (...) {
            gp_list_free(list);
            gp_context_unref(context);
            throw;
        }
    }
    if (result >= GP_OK) {
        const int count = gp_list_count(list);
        for (int i = 0; i < count; ++i) {
            const char* model = nullptr;
            const char* port = nullptr;
            // An entry lacking a model or a port could not be opened, so it is left out. Both
            // texts are copied before the list that owns them is freed.
            if (gp_list_get_name(list, i, &model) >= GP_OK && gp_list_get_value(list, i, &port) >= GP_OK &&
                model && port)
                cameras.push_back({model, port});
        }
    }
    if (list)
        gp_list_free(list);
    gp_context_unref(context);
    check(result, "gp_abilities_list_detect");
    return cameras;
}

// The library gets a raw pointer to this object for its callbacks; it lives on the heap, so the
// address stays the same for the life of the session.
struct CameraSession::Impl {
    GPContext* context = nullptr;
    Camera* camera = nullptr;
    std::string lastError;
    const Progress* progress = nullptr;
    float target = 0;
    bool cancelled = false;

    static void onError(GPContext*, const char* text, void* self)
    {
        if (text)
            static_cast<Impl*>(self)->lastError = text;
    }
    static GPContextFeedback onCancel(GPContext*, void* self)
    {
        return static_cast<Impl*>(self)->cancelled ? GP_CONTEXT_FEEDBACK_CANCEL : GP_CONTEXT_FEEDBACK_OK;
    }
    static unsigned int onProgressStart(GPContext*, float target, const char*, void* self)
    {
        static_cast<Impl*>(self)->target = target;
        return 1;
    }
    static void onProgressUpdate(GPContext*, unsigned int, float current, void* self)
    {
        auto* impl = static_cast<Impl*>(self);
        // An empty std::function would throw when called, and a target of 0 would divide by zero.
        if (!impl->progress || !*impl->progress || impl->target <= 0)
            return;
        // With a target of 2000, a current value of 500 gives 25; 2100 would give 105 and is
        // capped at 100.
        const int percent = int(std::min(100.0f, 100.0f * current / impl->target));
        if (!(*impl->progress)(percent))
            impl->cancelled = true;
    }
    static void onProgressStop(GPContext*, unsigned int, void*) {}

    // Throws for a failed call; a stop asked for by the caller's progress
    // callback is CameraError::CANCELLED whatever the driver answered.
    void check(int result, const char* call, const std::string& what)
    {
        if (cancelled) {
            // Cleared before the throw, since onCancel would otherwise stop the next call too.
            cancelled = false;
            throw CameraError(CameraError::CANCELLED, "cancelled");
        }
        if (result >= GP_OK)
            return;
        std::string detail = what;
        if (!lastError.empty())
            detail += (detail.empty() ? "" : ": ") + lastError;
        // Already copied into detail; left in place it would be attached to a later failure.
        lastError.clear();
        throw CameraError(result, std::string(call) + " failed: " + describe(result, detail));
    }

    // Returns the library's code instead of throwing it, so the constructor can see the two codes
    // worth a retry; a failure to load the drivers does throw. Called a second time, it replaces
    // the camera object of the first attempt.
    int open(const std::string& model, const std::string& port)
    {
        Drivers& d = drivers();
        std::lock_guard guard(d.lock);
        loadDrivers(d, context);
        const int modelIndex = gp_abilities_list_lookup_model(d.abilities, model.c_str());
        if (modelIndex < GP_OK)
            return modelIndex;
        CameraAbilities abilities;
        int result = gp_abilities_list_get_abilities(d.abilities, modelIndex, &abilities);
        if (result < GP_OK)
            return result;
        // A path the list does not know ("usb:001,999") is matched against
        // its generic entries; no entry at all is an unknown port.
        const int portIndex = gp_port_info_list_lookup_path(d.ports, port.c_str());
        if (portIndex < GP_OK)
            return portIndex == GP_ERROR_UNKNOWN_PORT ? portIndex : GP_ERROR_UNKNOWN_PORT;
        GPPortInfo info;
        result = gp_port_info_list_get_info(d.ports, portIndex, &info);
        if (result < GP_OK)
            return result;
        if (camera)
            gp_camera_free(camera);
        // If gp_camera_new fails, the constructor's handler must not find the freed pointer.
        camera = nullptr;
        result = gp_camera_new(&camera);
        if (result < GP_OK)
            return result;
        result = gp_camera_set_abilities(camera, abilities);
        if (result >= GP_OK)
            result = gp_camera_set_port_info(camera, info);
        if (result >= GP_OK)
            result = gp_camera_init(camera, context);
        return result;
    }
};

CameraSession::CameraSession(const std::string& model, const std::string& port) : impl(std::make_unique<Impl>())
{
    impl->context = gp_context_new();
    gp_context_set_error_func(impl->context, &Impl::onError, impl.get());
    gp_context_set_cancel_func(impl->context, &Impl::onCancel, impl.get());
    gp_context_set_progress_funcs(impl->context, &Impl::onProgressStart, &Impl::onProgressUpdate,
                                  &Impl::onProgressStop, impl.get());
    // The destructor does not run for a constructor that throws, so the handler frees the camera
    // and the context itself.
    try {
        int result = impl->open(model, port);
        // The desktop may hold the camera through its own mount: let it go
        // and try once more.
        if ((result == GP_ERROR_IO_USB_CLAIM || result == GP_ERROR_IO_LOCK) && releaseDesktopMount(port))
            result = impl->open(model, port);
        impl->check(result, "gp_camera_init", model + " on " + port);
    } catch (...) {
        if (impl->camera)
            gp_camera_free(impl->camera);
        gp_context_unref(impl->context);
        throw;
    }
}

CameraSession::~CameraSession()
{
    // The exit still needs the camera and the context, so both are released after it. The camera
    // is not null, because a constructor that returned had opened it.
    gp_camera_exit(impl->camera, impl->context);
    gp_camera_free(impl->camera);
    gp_context_unref(impl->context);
}

namespace {

std::vector<std::string> names(CameraList* list)
{
    std::vector<std::string> out;
    const int count = gp_list_count(list);
    for (int i = 0; i < count; ++i) {
        const char* name = nullptr;
        if (gp_list_get_name(list, i, &name) >= GP_OK && name)
            out.emplace_back(name);
    }
    return out;
}

// A libgphoto2 list freed on every path.
struct ListHolder {
    CameraList* list = nullptr;
    ListHolder() { check(gp_list_new(&list), "gp_list_new"); }
    ~ListHolder() { gp_list_free(list); }
};

// A libgphoto2 file freed on every path.
struct FileHolder {
    CameraFile* file = nullptr;
    ~FileHolder()
    {
        if (file)
            gp_file_unref(file);
    }
};

} // namespace

std::vector<std::string> CameraSession::listFiles(const std::string& folder)
{
    ListHolder holder;
    impl->check(gp_camera_folder_list_files(impl->camera, folder.c_str(), holder.list, impl->context),
                "gp_camera_folder_list_files", folder);
    // The names are copied out before the holder frees the list.
    return names(holder.list);
}

std::vector<std::string> CameraSession::listFolders(const std::string& folder)
{
    ListHolder holder;
    impl->check(gp_camera_folder_list_folders(impl->camera, folder.c_str(), holder.list, impl->context),
                "gp_camera_folder_list_folders", folder);
    return names(holder.list);
}

CameraFileDetails CameraSession::fileDetails(const std::string& folder, const std::string& name)
{
    CameraFileInfo info {};
    impl->check(gp_camera_file_get_info(impl->camera, folder.c_str(), name.c_str(), &info, impl->context),
                "gp_camera_file_get_info", joinPath(folder, name));
    CameraFileDetails details;
    // fields is a bit mask of the values that were filled in; without the size bit the number
    // would mean nothing, so 0 is stored with hasSize false.
    details.hasSize = (info.file.fields & GP_FILE_INFO_SIZE) != 0;
    details.size = details.hasSize ? uint64_t(info.file.size) : 0;
    details.hasModified = (info.file.fields & GP_FILE_INFO_MTIME) != 0 && info.file.mtime > 0;
    details.modified = details.hasModified ? info.file.mtime : 0;
    return details;
}

void CameraSession::download(const std::string& folder, const std::string& name, const Progress& progress,
                             const Sink& sink)
{
    FileHolder holder;
    check(gp_file_new(&holder.file), "gp_file_new");
    impl->progress = &progress;
    impl->cancelled = false;
    const int result = gp_camera_file_get(impl->camera, folder.c_str(), name.c_str(), GP_FILE_TYPE_NORMAL,
                                          holder.file, impl->context);
    // Cleared before the check, which may throw; the pointer is to the caller's object and must
    // not outlive this call.
    impl->progress = nullptr;
    impl->check(result, "gp_camera_file_get", joinPath(folder, name));
    const char* data = nullptr;
    unsigned long size = 0;
    check(gp_file_get_data_and_size(holder.file, &data, &size), "gp_file_get_data_and_size");
    // The bytes belong to holder.file and are freed with it on return, so the sink must copy what
    // it wants to keep.
    sink(data, size_t(size));
}

void CameraSession::downloadTo(const std::string& folder, const std::string& name, int descriptor,
                               const Progress& progress)
{
    // libgphoto2 closes the descriptor it is given: it gets a copy.
    const int copy = ::fcntl(descriptor, F_DUPFD_CLOEXEC, 0);
    if (copy < 0)
        throw CameraError(GP_ERROR_IO, std::string("fcntl(F_DUPFD_CLOEXEC) failed: ") + std::strerror(errno));
    FileHolder holder;
    const int created = gp_file_new_from_fd(&holder.file, copy);
    // No file object took over the copy, so it is closed here. After success the holder's release
    // closes it, and a second close could hit an unrelated descriptor.
    if (created < GP_OK)
        ::close(copy);
    check(created, "gp_file_new_from_fd");
    impl->progress = &progress;
    impl->cancelled = false;
    const int result = gp_camera_file_get(impl->camera, folder.c_str(), name.c_str(), GP_FILE_TYPE_NORMAL,
                                          holder.file, impl->context);
    impl->progress = nullptr;
    // A failed or cancelled download can leave part of the file already written to the descriptor;
    // the caller has to discard it.
    impl->check(result, "gp_camera_file_get", joinPath(folder, name));
}

void CameraSession::deleteFile(const std::string& folder, const std::string& name)
{
    impl->check(gp_camera_file_delete(impl->camera, folder.c_str(), name.c_str(), impl->context),
                "gp_camera_file_delete", joinPath(folder, name));
}

void CameraSession::removeFolder(const std::string& parent, const std::string& name)
{
    // The parent and the folder's own name go in separately; joinPath builds the full path for the
    // error text alone.
    impl->check(gp_camera_folder_remove_dir(impl->camera, parent.c_str(), name.c_str(), impl->context),
                "gp_camera_folder_remove_dir", joinPath(parent, name));
}

} // namespace Cameras
