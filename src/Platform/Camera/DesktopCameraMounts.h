// The desktop's own hold on a camera: its file manager mounts a camera
// through GVfs's gphoto2 backend, which claims the USB device so that no
// other program can open it.
#pragma once

#include <string>

namespace Cameras {

// Unmounts the desktop's mount of the camera on a libgphoto2 USB port
// ("usb:001,005"), waiting at most a few seconds; true when one was found
// and unmounted. Runs the GLib main context of the calling thread while it
// waits.
bool releaseDesktopMount(const std::string& port);

// The device node of a "usb:BBB,DDD" port ("/dev/bus/usb/BBB/DDD"), or
// empty for another port.
std::string usbDeviceNode(const std::string& port);

} // namespace Cameras
