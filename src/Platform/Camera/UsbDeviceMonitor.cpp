/*
 * Turns udev's notices about USB devices into plain events. open() makes the udev context, then
 * the filtered monitor, then subscribes; from there descriptor() can be polled, and readEvents()
 * empties the queue, giving an added or removed device its port name and camera flag. The libudev
 * handles live in Impl, out of the header's sight, and are released by the destructor.
 */
#include "Platform/Camera/UsbDeviceMonitor.h"

#include <libudev.h>

#include <cerrno>
#include <cstring>

namespace Cameras {

namespace {

std::string property(udev_device* device, const char* name)
{
    // udev answers null for a property the device lacks, and a std::string must not be built from
    // null. Callers therefore see missing and empty alike.
    const char* value = udev_device_get_property_value(device, name);
    return value ? value : "";
}

// libgphoto2's udev rules mark the devices it drives; PTP cameras also
// show the still-image interface class (06) among their interfaces.
bool isStillCamera(udev_device* device)
{
    if (!property(device, "ID_GPHOTO2").empty())
        return true;
    // The list looks like ":060101:ff0000:". The colon in the search ties 06 to the class byte, so
    // ":080650:" does not match although it contains 06.
    const std::string interfaces = property(device, "ID_USB_INTERFACES");
    return interfaces.find(":06") != std::string::npos;
}

} // namespace

struct UsbDeviceMonitor::Impl {
    udev* context = nullptr;
    udev_monitor* monitor = nullptr;
};

UsbDeviceMonitor::UsbDeviceMonitor() : impl(std::make_unique<Impl>()) {}

UsbDeviceMonitor::~UsbDeviceMonitor()
{
    // Either handle may be null here, when open() was not called or stopped midway.
    if (impl->monitor)
        udev_monitor_unref(impl->monitor);
    if (impl->context)
        udev_unref(impl->context);
}

bool UsbDeviceMonitor::open(std::string& error)
{
    impl->context = udev_new();
    if (!impl->context) {
        error = std::string("udev_new failed: ") + std::strerror(errno);
        return false;
    }
    impl->monitor = udev_monitor_new_from_netlink(impl->context, "udev");
    if (!impl->monitor) {
        error = std::string("udev_monitor_new_from_netlink failed: ") + std::strerror(errno);
        return false;
    }
    // The filter is set before receiving starts, so the socket begins with it in place.
    int result = udev_monitor_filter_add_match_subsystem_devtype(impl->monitor, "usb", "usb_device");
    if (result >= 0)
        result = udev_monitor_enable_receiving(impl->monitor);
    // These two calls return a negative errno value, hence -result below instead of errno.
    if (result < 0) {
        error = std::string("udev_monitor_enable_receiving failed: ") + std::strerror(-result);
        return false;
    }
    return true;
}

int UsbDeviceMonitor::descriptor() const
{
    return impl->monitor ? udev_monitor_get_fd(impl->monitor) : -1;
}

std::vector<UsbDeviceEvent> UsbDeviceMonitor::readEvents()
{
    std::vector<UsbDeviceEvent> events;
    if (!impl->monitor)
        return events;
    // The descriptor is non-blocking: a null device means none waits.
    while (udev_device* device = udev_monitor_receive_device(impl->monitor)) {
        const char* action = udev_device_get_action(device);
        const std::string what = action ? action : "";
        // Other actions, such as "change", give no event, but their device still has to be
        // released below.
        if (what == "add" || what == "remove") {
            UsbDeviceEvent event;
            event.added = what == "add";
            const std::string bus = property(device, "BUSNUM");
            const std::string number = property(device, "DEVNUM");
            // The port stays empty unless both numbers are known; "001" and "005" give
            // "usb:001,005", with udev's leading zeros kept.
            if (!bus.empty() && !number.empty())
                event.port = "usb:" + bus + "," + number;
            event.isStillCamera = isStillCamera(device);
            events.push_back(std::move(event));
        }
        udev_device_unref(device);
    }
    return events;
}

} // namespace Cameras
