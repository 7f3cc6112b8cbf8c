/*
 * Turns three signals of GIO's volume monitor into calls of one callback. The constructor connects
 * them with a plain pointer to the Impl, the static handlers cast it back, and mount events pass
 * through report(), which finds the local path. The destructor must cut the handlers before the
 * Impl goes.
 */
#include "Platform/Volumes/VolumeMonitor.h"

#include <gio/gio.h>

namespace Volumes {

struct VolumeMonitor::Impl {
    Callback callback;
    GVolumeMonitor* monitor = nullptr;
    gulong addedHandler = 0;
    gulong removedHandler = 0;
    gulong driveHandler = 0;

    void report(Change change, GMount* mount)
    {
        GFile* root = g_mount_get_root(mount);
        char* path = root ? g_file_get_path(root) : nullptr;
        // Mounts without a local path (an MTP phone seen only by GVfs) are
        // no volumes of ours.
        if (path)
            callback(change, path);
        // g_free() takes null, so a mount without a path needs no case of its own.
        g_free(path);
        if (root)
            g_object_unref(root);
    }

    static void onMountAdded(GVolumeMonitor*, GMount* mount, gpointer self)
    {
        static_cast<Impl*>(self)->report(Change::Mounted, mount);
    }
    static void onMountRemoved(GVolumeMonitor*, GMount* mount, gpointer self)
    {
        static_cast<Impl*>(self)->report(Change::Unmounted, mount);
    }
    static void onDriveChanged(GVolumeMonitor*, GDrive* drive, gpointer self)
    {
        char* device = g_drive_get_identifier(drive, G_DRIVE_IDENTIFIER_KIND_UNIX_DEVICE);
        // A drive without a device file is not reported. The callback gets a std::string built
        // from the text, which is freed right after.
        if (device)
            static_cast<Impl*>(self)->callback(Change::MediaChanged, device);
        g_free(device);
    }
};

VolumeMonitor::VolumeMonitor(Callback callback) : impl(std::make_unique<Impl>())
{
    impl->callback = std::move(callback);
    impl->monitor = g_volume_monitor_get();
    impl->addedHandler = g_signal_connect(impl->monitor, "mount-added",
                                          G_CALLBACK(&Impl::onMountAdded), impl.get());
    impl->removedHandler = g_signal_connect(impl->monitor, "mount-removed",
                                            G_CALLBACK(&Impl::onMountRemoved), impl.get());
    impl->driveHandler = g_signal_connect(impl->monitor, "drive-changed",
                                          G_CALLBACK(&Impl::onDriveChanged), impl.get());
}

VolumeMonitor::~VolumeMonitor()
{
    // The monitor is shared in the process and may outlive this reference; a handler left
    // connected would be called with a dangling pointer.
    g_signal_handler_disconnect(impl->monitor, impl->addedHandler);
    g_signal_handler_disconnect(impl->monitor, impl->removedHandler);
    g_signal_handler_disconnect(impl->monitor, impl->driveHandler);
    g_object_unref(impl->monitor);
}

} // namespace Volumes
