// Passes device changes (a disc inserted or taken out, a volume mounted or
// unmounted, a camera plugged in) to the objects that follow them: the media
// manager, the camera import page and the burning page. The application's
// volume monitor calls notifyDeviceChange on the user-interface thread.
//
// Observers register when they start and unregister before they are
// destroyed, on the user-interface thread; the list is not locked.
#pragma once

#include <filesystem>

namespace Utils {

enum class DeviceEvent {
    VolumeArrived, // a medium was mounted
    VolumeRemoved, // a medium was unmounted or taken out
    DeviceArrived, // a device (a camera) was connected
    DeviceRemoved, // a device was disconnected
    MediaChanged,  // a drive's disc was inserted, taken out or written (the
                   // path is the drive's device file, "/dev/sr0")
};

class DeviceChangeNotifier {
public:
    class DeviceChangeObserver {
    public:
        // Does not unregister.
        virtual ~DeviceChangeObserver() = default;
        // `mountPoint` is the volume's mount point for volume events, the
        // drive's device file for MediaChanged and empty otherwise. true allows the change.
        virtual bool onDeviceChange(DeviceEvent event, const std::filesystem::path& mountPoint) = 0;
    };

    // Registering twice fails the assertion check; so does removing an
    // observer that is not registered.
    static void addObserver(DeviceChangeObserver* observer);
    static void removeObserver(DeviceChangeObserver* observer);

    // Tells every observer in registration order, even after one answered
    // false; true when all answered true.
    static bool notifyDeviceChange(DeviceEvent event, const std::filesystem::path& mountPoint);
};

} // namespace Utils
