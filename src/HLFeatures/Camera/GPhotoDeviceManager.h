// The camera access of the import over libgphoto2: the cameras attached now
// and the tree of one camera as WIA::Items.
//
// A device id holds the driver's model and the port that open the camera
// again ("Canon EOS 5D|usb:001,005"); the device name is the model. Cameras
// on "disk:" ports (a mounted card or a folder) are not listed: the camera
// page lists mounted cards as removable volumes.
//
// An item's time is the file's modification time in UTC. Folders list their
// files first, then their subfolders. Every failure of the library is a
// COMException with its code and text; a cancel from the progress observer
// during a download is an ActivityException. A download runs on a thread of
// its own while the calling thread waits, telling the observer the
// percentage at least every 50 ms: the observer is only ever called on the
// calling thread.
#pragma once

#include "Utils/WIA/Item.h"

#include <string>

namespace WIA {

class GPhotoDeviceManager : public DeviceManager {
public:
    // Makes this the program's device manager (DeviceManager::create).
    static void install();

    static tstring makeDeviceID(const std::string& model, const std::string& port);
    // False when the id is not one of makeDeviceID's.
    static bool splitDeviceID(const tstring& deviceID, std::string& model, std::string& port);

    void getDeviceInfos(std::vector<DeviceInfo>& infos) override;
    void createDevice(const tstring& deviceID, Item& root) override;
};

} // namespace WIA
