// One item of a camera's tree (a folder, a picture, another file, or a
// file's attachment) and the device manager that opens a camera.
//
// The camera layer implements ItemSource and DeviceManager over the
// camera library and installs its factory at start-up; tests install a
// fake device. Failures of the device are COMExceptions carrying the
// library's code and text; a cancel from the progress observer during a
// download is an ActivityException.
#pragma once

#include "Utils/DateTime.h"
#include "Utils/Utils.h"
#include "Utils/WIA/DeviceInfo.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace Images {
class ProgressObserver;
}
namespace Utils {
class Buffer;
}

namespace WIA {

class Item;

// What a device does for one of its items.
class ItemSource {
public:
    virtual ~ItemSource() = default;
    // The child items in the device's order.
    virtual void getChildren(std::vector<Item>& children) = 0;
    virtual void deleteItem() = 0;
    // Downloads the whole item, reporting percentages; an observer's false
    // stops it with ActivityException.
    virtual void readItem(Utils::Buffer& buffer, Images::ProgressObserver* observer) = 0;
    // Downloads the whole item into the open descriptor as it arrives. By
    // default through readItem and a buffer; a failed write is a
    // SystemException.
    virtual void readItemTo(int descriptor, Images::ProgressObserver* observer);
};

class Item {
public:
    // Item type bits.
    static constexpr uint32_t IMAGE = 0x1;
    static constexpr uint32_t FILE = 0x2;
    static constexpr uint32_t FOLDER = 0x4;
    static constexpr uint32_t ROOT = 0x8;
    static constexpr uint32_t HAS_ATTACHMENTS = 0x8000;
    static constexpr uint32_t REMOVED = 0x80000000;

    Item() = default;
    Item(std::shared_ptr<ItemSource> source, const tstring& name, uint32_t flags, uint64_t size);

    tstring name;
    // The file's modification time in UTC; hasTime is false when the
    // device gave none.
    Utils::SystemTime time;
    bool hasTime = false;
    uint32_t flags = 0;
    uint64_t size = 0;

    bool isFolder() const { return (flags & FOLDER) != 0; }
    bool isFile() const { return (flags & FILE) != 0; }
    bool isRemoved() const { return (flags & REMOVED) != 0; }

    // Only folders and items with attachments have children; the list is
    // cleared first.
    void getChildren(std::vector<Item>& children) const;
    // True unless the item has a child that is not marked removed.
    bool isEmpty() const;
    void deleteItem() const;
    void readItem(Utils::Buffer& buffer, Images::ProgressObserver* observer) const;
    void readItemTo(int descriptor, Images::ProgressObserver* observer) const;

private:
    std::shared_ptr<ItemSource> source;
};

class DeviceManager {
public:
    using Factory = std::function<std::unique_ptr<DeviceManager>()>;

    virtual ~DeviceManager() = default;
    // Installed by the camera layer (or a test); empty removes it.
    static void setFactory(Factory factory);
    // A device manager; without a camera layer, a COMException.
    static std::unique_ptr<DeviceManager> create();

    virtual void getDeviceInfos(std::vector<DeviceInfo>& infos) = 0;
    // Connects to the device and gives its root item.
    virtual void createDevice(const tstring& deviceID, Item& root) = 0;
};

} // namespace WIA
