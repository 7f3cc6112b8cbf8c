// Arrivals and removals of USB devices, from udev's monitor.
//
// The owner watches descriptor() for reading (a QSocketNotifier on the
// user-interface thread) and calls readEvents() when it is readable.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace Cameras {

struct UsbDeviceEvent {
    bool added = false;   // false: removed
    std::string port;     // libgphoto2's port of the device, "usb:001,005"
    bool isStillCamera = false; // libgphoto2 knows it, or it has a still-image interface
};

class UsbDeviceMonitor {
public:
    UsbDeviceMonitor();
    ~UsbDeviceMonitor();
    UsbDeviceMonitor(const UsbDeviceMonitor&) = delete;
    UsbDeviceMonitor& operator=(const UsbDeviceMonitor&) = delete;

    // Starts listening; false with the reason in `error`.
    bool open(std::string& error);
    int descriptor() const;
    // The events waiting now (none blocks).
    std::vector<UsbDeviceEvent> readEvents();

private:
    struct Impl;
    std::unique_ptr<Impl> impl;
};

} // namespace Cameras
