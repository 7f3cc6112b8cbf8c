/*
 * Passes USB device events from a source to the registered observers and then to the program-wide
 * notifier. Register opens the source and ties its descriptor to a socket notifier, whose signal
 * runs readEvents on the event loop. Observers are held as plain pointers, so each must be removed
 * before it is destroyed.
 */
#include "HLFeatures/Camera/CEventCallback.h"

#include "Platform/Camera/UsbDeviceMonitor.h"
#include "Utils/DeviceChangeNotifier.h"
#include "Utils/Exceptions.h"
#include "Utils/WIA/DeviceInfo.h"

#include <QSocketNotifier>

#include <algorithm>

namespace WIA {

namespace {

class UdevSource : public DeviceEventSource {
public:
    bool open(std::string& error) override { return monitor.open(error); }
    int descriptor() const override { return monitor.descriptor(); }
    std::vector<Cameras::UsbDeviceEvent> readEvents() override { return monitor.readEvents(); }

private:
    Cameras::UsbDeviceMonitor monitor;
};

CEventCallback::SourceFactory& sourceFactory()
{
    static CEventCallback::SourceFactory factory;
    return factory;
}

} // namespace

CEventCallback::CEventCallback() = default;

// Defined here, where QSocketNotifier is a complete type. Members go in reverse order of
// declaration, so the notifier stops watching before the source behind its descriptor is
// destroyed.
CEventCallback::~CEventCallback() = default;

void CEventCallback::setSourceFactory(SourceFactory factory)
{
    sourceFactory() = std::move(factory);
}

void CEventCallback::Register()
{
    SL_ASSERT(notifier == nullptr);
    auto newSource = sourceFactory() ? sourceFactory()() : std::make_unique<UdevSource>();
    std::string error;
    if (!newSource->open(error))
        throw Utils::Exceptions::COMException(Utils::fromUtf8(error), std::nullopt);
    // Kept only after a successful open: a failed one leaves the object unregistered, and Register
    // can be called again.
    source = std::move(newSource);
    notifier = std::make_unique<QSocketNotifier>(source->descriptor(), QSocketNotifier::Read);
    connect(notifier.get(), &QSocketNotifier::activated, this, &CEventCallback::readEvents);
}

void CEventCallback::addObserver(Observer* observer)
{
    const auto i = std::find(observers.begin(), observers.end(), observer);
    SL_ASSERT(i == observers.end());
    observers.push_back(observer);
}

void CEventCallback::removeObserver(Observer* observer)
{
    const auto i = std::find(observers.begin(), observers.end(), observer);
    SL_ASSERT(i != observers.end());
    observers.erase(i);
}

void CEventCallback::readEvents()
{
    for (const Cameras::UsbDeviceEvent& event : source->readEvents()) {
        const DeviceEventType type =
            event.added ? DeviceEventType::DEVICE_CONNECTED : DeviceEventType::DEVICE_DISCONNECTED;
        const tstring deviceID = Utils::fromUtf8(event.port);
        const int32_t deviceType = event.isStillCamera ? DeviceInfo::DIGITAL_CAMERA : 0;
        // An observer may remove itself while it is told.
        const std::vector<Observer*> told = observers;
        for (Observer* observer : told) {
            // The live list decides: if A and B are being told and A removes B, B is skipped. An
            // observer added meanwhile first hears the next event.
            if (std::find(observers.begin(), observers.end(), observer) != observers.end())
                observer->onDeviceEvent(type, deviceID, deviceType);
        }
        // Sent once per event, after the observers and even when there are none.
        Utils::DeviceChangeNotifier::notifyDeviceChange(
            event.added ? Utils::DeviceEvent::DeviceArrived : Utils::DeviceEvent::DeviceRemoved, {});
    }
}

} // namespace WIA
