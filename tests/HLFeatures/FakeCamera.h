// A fake camera for the camera import's tests: items of a tree the test
// builds, and the device manager that opens it.
#pragma once

#include "ImportEngineTestSupport.h"

#include "Utils/Buffer.h"
#include "Utils/ProgressObserver.h"
#include "Utils/WIA/Item.h"

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Testing {

// One item of the fake camera.
class FakeNode : public WIA::ItemSource {
public:
    // Builds a node with its own empty deletion list. Nodes attached through add share their
    // parent's list instead, so a tree grown from one root records its deletions in one place.
    FakeNode(std::string name, uint32_t flags) : name(std::move(name)), flags(flags) {}

    void getChildren(std::vector<WIA::Item>& out) override
    {
        // A child that was deleted is still listed, with REMOVED added to its flags, so an
        // importer meets a stale entry instead of a missing one.
        for (const auto& child : children) {
            // The listing counter belongs to the child and goes up at each listing. With firstSize
            // 10 and 500 bytes of data, the first listing reports 10 and later ones 500, like a
            // file still growing on the device.
            const uint64_t size =
                child->listings++ == 0 && child->firstSize >= 0 ? uint64_t(child->firstSize) : child->data.size();
            WIA::Item item(child, Utils::fromUtf8(child->name),
                           child->flags | (child->removed ? WIA::Item::REMOVED : 0), size);
            item.hasTime = child->hasTime;
            item.time = child->time;
            out.push_back(item);
        }
    }
    void deleteItem() override
    {
        // The node stays among its parent's children; only the flag and the recorded name show the
        // deletion.
        removed = true;
        deleted->push_back(name);
    }
    void readItem(Utils::Buffer& buffer, Images::ProgressObserver* observer) override
    {
        // Thrown before the buffer is touched, so a failed read delivers no partial bytes.
        if (failRead)
            throw Utils::Exceptions::COMException(L"the camera went away", std::nullopt);
        buffer.resize(data.size());
        std::memcpy(buffer.data(), data.data(), data.size());
        // Progress is reported once, after the bytes are copied. An observer that answers false
        // turns the finished read into a user cancellation, thrown as an exception.
        if (observer && !observer->onProgress(100))
            throw Utils::Exceptions::ActivityException(L"", Utils::Exceptions::REASON_USER_CANCELLED);
    }

    std::shared_ptr<FakeNode> add(std::string childName, uint32_t childFlags, std::string bytes = {})
    {
        auto child = std::make_shared<FakeNode>(std::move(childName), childFlags);
        child->data = std::move(bytes);
        // Sharing the pointer, not a copy of the list, lets a test check deletions across the
        // tree, in order, through any of its nodes. Set this before adding grandchildren, which
        // take it from here.
        child->deleted = deleted;
        children.push_back(child);
        return child;
    }

    std::string name;
    uint32_t flags;
    std::string data;
    // A negative value means that the first listing gives the real size too.
    int64_t firstSize = -1; // the size the first listing reports
    int listings = 0;
    bool failRead = false;
    bool removed = false;
    bool hasTime = true;
    Utils::SystemTime time{2006, 12, 1, 25, 10, 30, 0, 0};
    std::vector<std::shared_ptr<FakeNode>> children;
    std::shared_ptr<std::vector<std::string>> deleted = std::make_shared<std::vector<std::string>>();
};

class FakeDevices : public WIA::DeviceManager {
public:
    FakeDevices(std::shared_ptr<FakeNode> root, std::function<void()> opening)
        : root(std::move(root)), opening(std::move(opening))
    {
    }
    void getDeviceInfos(std::vector<WIA::DeviceInfo>& infos) override
    {
        infos = {{L"fake", L"Fake Camera", L"", WIA::DeviceInfo::DIGITAL_CAMERA}};
    }
    void createDevice(const tstring& deviceID, WIA::Item& item) override
    {
        EXPECT_EQ(deviceID, L"fake");
        // An empty function means that nothing happens while the device opens.
        if (opening)
            opening();
        // Each opening makes a new item around the same root node, so listing counts and deletions
        // carry over from one opening to the next.
        item = WIA::Item(root, L"", WIA::Item::FOLDER | WIA::Item::ROOT, 0);
    }

private:
    std::shared_ptr<FakeNode> root;
    std::function<void()> opening; // what the device does while it opens
};

constexpr uint32_t PICTURE = WIA::Item::FILE | WIA::Item::IMAGE;
constexpr uint32_t FOLDER = WIA::Item::FOLDER;

// A copy import from the fake camera into the destination's "Card".
class CameraImportTest : public ImportEngineTest {
protected:
    void SetUp() override
    {
        ImportEngineTest::SetUp();
        // The lambda reads root and opening when a manager is made, so a test can still fill or
        // replace them after SetUp.
        WIA::DeviceManager::setFactory([this] { return std::make_unique<FakeDevices>(root, opening); });
    }
    void TearDown() override
    {
        // The factory holds this fixture's pointer, so it must be cleared before the fixture goes
        // away.
        WIA::DeviceManager::setFactory(nullptr);
        ImportEngineTest::TearDown();
    }
    std::string jpeg(int unique)
    {
        // A different number changes the first size given to the picture, for example 40 for 0 and
        // 45 for 5, so that the files of one test differ.
        const Utils::Buffer bytes = pictureBytes("x.jpg", 40 + unique, 30);
        return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.length());
    }
    Import::ImportOptions cameraOptions()
    {
        Import::ImportOptions options;
        options.importType = Import::ImportOptions::COPY_CAMERA;
        options.camera.type = Import::CameraInfo::WIA_CAMERA;
        // The ID must be the one FakeDevices lists, since createDevice checks for it.
        options.camera.deviceInfo = {L"fake", L"Fake Camera", L"", WIA::DeviceInfo::DIGITAL_CAMERA};
        options.copyDestBaseFolder = Utils::pathToText(dest());
        options.copyToSubfolder = true;
        options.copyDestSubfolder = L"Card";
        return options;
    }
    fs::path card() const { return dest() / "Card"; }

    std::shared_ptr<FakeNode> root = std::make_shared<FakeNode>("", FOLDER | WIA::Item::ROOT);
    std::function<void()> opening;
};

} // namespace Testing
