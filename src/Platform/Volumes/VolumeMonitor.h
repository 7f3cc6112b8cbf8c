// Tells its owner when a volume of the desktop is mounted or unmounted
// (a USB stick plugged in, a disc inserted or ejected, a share connected),
// with the volume's mount point, and when the medium of a drive changed (a
// blank disc, which is never mounted, inserted or taken out), with the
// drive's device file.
//
// The events come from GIO's volume monitor through the GLib main context of
// the thread that built the object, which for the user-interface thread is
// the one that Qt's event loop runs; the callback runs there. Build, use and
// destroy the object on that thread.
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace Volumes {

class VolumeMonitor {
public:
    enum class Change {
        Mounted,
        Unmounted,
        MediaChanged, // the path is the drive's device file ("/dev/sr0")
    };
    using Callback = std::function<void(Change change, const std::string& path)>;

    explicit VolumeMonitor(Callback callback);
    ~VolumeMonitor();
    VolumeMonitor(const VolumeMonitor&) = delete;
    VolumeMonitor& operator=(const VolumeMonitor&) = delete;

private:
    struct Impl;
    std::unique_ptr<Impl> impl;
};

} // namespace Volumes
