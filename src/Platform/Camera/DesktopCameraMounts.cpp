#include "Platform/Camera/DesktopCameraMounts.h"

#include <gio/gio.h>

#include <cstdio>

namespace Cameras {

namespace {

// Whether the mount is GVfs's mount of the camera on that port: its volume
// names the USB device node, or its root names the port.
bool isMountOf(GMount* mount, const std::string& port, const std::string& node)
{
    bool matches = false;
    if (GVolume* volume = g_mount_get_volume(mount)) {
        char* device = g_volume_get_identifier(volume, G_VOLUME_IDENTIFIER_KIND_UNIX_DEVICE);
        matches = device && node == device;
        g_free(device);
        g_object_unref(volume);
    }
    if (matches)
        return true;
    GFile* root = g_mount_get_root(mount);
    char* uri = root ? g_file_get_uri(root) : nullptr;
    if (uri) {
        const std::string text = uri;
        char* escaped = g_uri_escape_string(port.c_str(), nullptr, false);
        matches = text.rfind("gphoto2://", 0) == 0 &&
                  (text.find(port) != std::string::npos || (escaped && text.find(escaped) != std::string::npos));
        g_free(escaped);
    }
    g_free(uri);
    if (root)
        g_object_unref(root);
    return matches;
}

struct Unmounting {
    bool done = false;
    bool ok = false;
};

void onUnmounted(GObject* source, GAsyncResult* result, gpointer data)
{
    auto* state = static_cast<Unmounting*>(data);
    state->ok = g_mount_unmount_with_operation_finish(G_MOUNT(source), result, nullptr);
    state->done = true;
}

} // namespace

std::string usbDeviceNode(const std::string& port)
{
    unsigned bus = 0, device = 0;
    char rest = 0;
    if (std::sscanf(port.c_str(), "usb:%u,%u%c", &bus, &device, &rest) != 2)
        return {};
    char node[64];
    std::snprintf(node, sizeof(node), "/dev/bus/usb/%03u/%03u", bus, device);
    return node;
}

bool releaseDesktopMount(const std::string& port)
{
    const std::string node = usbDeviceNode(port);
    if (node.empty())
        return false;
    GVolumeMonitor* monitor = g_volume_monitor_get();
    GList* mounts = g_volume_monitor_get_mounts(monitor);
    GMount* found = nullptr;
    for (GList* i = mounts; i; i = i->next) {
        auto* mount = G_MOUNT(i->data);
        if (!found && isMountOf(mount, port, node))
            found = G_MOUNT(g_object_ref(mount));
    }
    g_list_free_full(mounts, g_object_unref);
    g_object_unref(monitor);
    if (!found)
        return false;

    // The state outlives a late answer: the callback may still come after
    // the wait gave up. The answer comes to a context of this call's own,
    // which only this thread runs: the camera may be opened on a thread
    // beside the window's, whose loop runs the program's main context.
    auto* state = new Unmounting;
    GMainContext* context = g_main_context_new();
    g_main_context_push_thread_default(context);
    g_mount_unmount_with_operation(found, G_MOUNT_UNMOUNT_NONE, nullptr, nullptr, &onUnmounted, state);
    const gint64 deadline = g_get_monotonic_time() + 5 * G_USEC_PER_SEC;
    while (!state->done && g_get_monotonic_time() < deadline) {
        if (!g_main_context_iteration(context, FALSE))
            g_usleep(10000);
    }
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
    const bool ok = state->done && state->ok;
    if (state->done)
        delete state;
    g_object_unref(found);
    return ok;
}

} // namespace Cameras
