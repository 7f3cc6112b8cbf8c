/*
 * Passes an item's calls on to its source, which copies of the item share, and creates device
 * managers through an installed factory. Deleting and reading need a source, while listing
 * children works without one and finds none.
 */
#include "Utils/WIA/Item.h"

#include "Utils/Buffer.h"
#include "Utils/Exceptions.h"
#include "Utils/FileUtils.h"

#include <cerrno>

#include <algorithm>

namespace WIA {

namespace {

// Built on first use, so it exists even if setFactory runs during static initialisation.
DeviceManager::Factory& factory()
{
    static DeviceManager::Factory installed;
    return installed;
}

} // namespace

Item::Item(std::shared_ptr<ItemSource> source, const tstring& name, uint32_t flags, uint64_t size)
    : name(name), flags(flags), size(size), source(std::move(source))
{
}

void Item::getChildren(std::vector<Item>& children) const
{
    children.clear();
    if ((flags & (FOLDER | HAS_ATTACHMENTS)) == 0 || !source)
        return;
    source->getChildren(children);
}

bool Item::isEmpty() const
{
    std::vector<Item> children;
    getChildren(children);
    // True for an empty list too, so an item that can't have children counts as empty.
    return std::all_of(children.begin(), children.end(),
                       [](const Item& child) { return child.isRemoved(); });
}

void Item::deleteItem() const
{
    SL_ASSERT(source != nullptr);
    source->deleteItem();
}

void Item::readItem(Utils::Buffer& buffer, Images::ProgressObserver* observer) const
{
    SL_ASSERT(source != nullptr);
    source->readItem(buffer, observer);
}

// Holds the whole item in memory before the first byte is written; a source that can stream
// overrides this.
void ItemSource::readItemTo(int descriptor, Images::ProgressObserver* observer)
{
    Utils::Buffer buffer;
    readItem(buffer, observer);
    if (!Utils::writeAll(descriptor, buffer.data(), buffer.length()))
        throw Utils::Exceptions::SystemException(L"write failed", uint32_t(errno));
}

void Item::readItemTo(int descriptor, Images::ProgressObserver* observer) const
{
    SL_ASSERT(source != nullptr);
    source->readItemTo(descriptor, observer);
}

void DeviceManager::setFactory(Factory newFactory)
{
    factory() = std::move(newFactory);
}

std::unique_ptr<DeviceManager> DeviceManager::create()
{
    // An empty std::function tests false; calling it would throw std::bad_function_call instead.
    if (!factory())
        throw Utils::Exceptions::COMException(L"WIA::DeviceManager: no camera access is installed",
                                              std::nullopt);
    return factory()();
}

} // namespace WIA
