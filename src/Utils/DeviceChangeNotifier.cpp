/*
 * Keeps one process-wide list of observer pointers and passes each device change to the observers
 * in it. The list doesn't own the objects, so an observer must stay alive until it is removed.
 */
#include "Utils/DeviceChangeNotifier.h"

#include "Utils/Exceptions.h"

#include <algorithm>
#include <vector>

namespace Utils {

namespace {

std::vector<DeviceChangeNotifier::DeviceChangeObserver*>& deviceObservers()
{
    static std::vector<DeviceChangeNotifier::DeviceChangeObserver*> list;
    return list;
}

} // namespace

void DeviceChangeNotifier::addObserver(DeviceChangeObserver* observer)
{
    auto& observers = deviceObservers();
    const auto i = std::find(observers.begin(), observers.end(), observer);
    SL_ASSERT(i == observers.end());
    observers.push_back(observer);
}

void DeviceChangeNotifier::removeObserver(DeviceChangeObserver* observer)
{
    auto& observers = deviceObservers();
    const auto i = std::find(observers.begin(), observers.end(), observer);
    SL_ASSERT(i != observers.end());
    // erase keeps the remaining observers in registration order.
    observers.erase(i);
}

bool DeviceChangeNotifier::notifyDeviceChange(DeviceEvent event,
                                              const std::filesystem::path& mountPoint)
{
    bool allowed = true;
    // By index: an observer may register another one while it is told.
    auto& observers = deviceObservers();
    // size() is read on every pass, so an observer added during the loop is told of this change as
    // well.
    for (size_t i = 0; i < observers.size(); ++i) {
        if (!observers[i]->onDeviceChange(event, mountPoint))
            allowed = false;
    }
    return allowed;
}

} // namespace Utils
