// Follows cameras being connected and disconnected: a udev monitor of USB
// devices, read on the user-interface thread when its descriptor is
// readable. Each arrival or removal reaches the observers, in registration
// order, as (event, device id, device type: 2 for a still camera), and the
// device-change notifier as DeviceArrived or DeviceRemoved.
//
// The owner registers once and keeps the object until it no longer wants
// events; destruction ends the registration. User-interface thread only.
#pragma once

#include "Utils/Utils.h"

#include <QObject>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QSocketNotifier;

namespace Cameras {
struct UsbDeviceEvent;
}

namespace WIA {

enum class DeviceEventType {
    DEVICE_CONNECTED,
    DEVICE_DISCONNECTED,
};

// Where device events come from: udev's monitor, or a test's fake.
class DeviceEventSource {
public:
    virtual ~DeviceEventSource() = default;
    virtual bool open(std::string& error) = 0;
    virtual int descriptor() const = 0;
    virtual std::vector<Cameras::UsbDeviceEvent> readEvents() = 0;
};

class CEventCallback : public QObject {
public:
    class Observer {
    public:
        virtual ~Observer() = default;
        virtual void onDeviceEvent(DeviceEventType event, const tstring& deviceID, int32_t deviceType) = 0;
    };

    using SourceFactory = std::function<std::unique_ptr<DeviceEventSource>()>;

    CEventCallback();
    ~CEventCallback() override;

    // Starts listening; a COMException when the monitor cannot be opened.
    // Registering twice fails the assertion check.
    void Register();
    bool isRegistered() const { return notifier != nullptr; }

    void addObserver(Observer* observer);
    void removeObserver(Observer* observer);

    // The source of events for every callback made from now on; empty: udev.
    static void setSourceFactory(SourceFactory factory);

private:
    void readEvents();

    std::unique_ptr<DeviceEventSource> source;
    std::unique_ptr<QSocketNotifier> notifier;
    std::vector<Observer*> observers;
};

} // namespace WIA
