// Cameras as libgphoto2 sees them: the cameras attached now, and one open
// camera whose folders and files are walked, downloaded and deleted.
//
// Folders are absolute paths of the camera's tree ("/", "/DCIM/100CANON").
// Every failure is a CameraError with libgphoto2's code and text. The
// driver and port lists are loaded once per process, on first use.
//
// A camera that the desktop holds through its own gphoto2 mount cannot be
// claimed: opening then unmounts that mount (DesktopCameraMounts) and tries
// once more.
//
// One thread at a time per session; the process-wide lists are locked.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Cameras {

struct DetectedCamera {
    std::string model; // "Canon EOS 5D", as the driver names it
    std::string port;  // "usb:001,005", "disk:/media/card"
};

struct CameraFileDetails {
    uint64_t size = 0;
    bool hasSize = false;
    time_t modified = 0; // seconds since 1970, UTC
    bool hasModified = false;
};

// The cameras libgphoto2 detects now, in its order.
std::vector<DetectedCamera> detectCameras();

class CameraSession {
public:
    // Percentage of the current download; false stops it (a CameraError
    // with CameraError::CANCELLED).
    using Progress = std::function<bool(int percent)>;
    // Receives the downloaded bytes once, whole.
    using Sink = std::function<void(const char* data, size_t size)>;

    // Opens the camera of that driver model on that port.
    CameraSession(const std::string& model, const std::string& port);
    ~CameraSession();
    CameraSession(const CameraSession&) = delete;
    CameraSession& operator=(const CameraSession&) = delete;

    std::vector<std::string> listFiles(const std::string& folder);
    std::vector<std::string> listFolders(const std::string& folder);
    CameraFileDetails fileDetails(const std::string& folder, const std::string& name);

    void download(const std::string& folder, const std::string& name, const Progress& progress,
                  const Sink& sink);
    // Writes the file into the open descriptor as it arrives; the
    // descriptor stays open.
    void downloadTo(const std::string& folder, const std::string& name, int descriptor,
                    const Progress& progress);

    void deleteFile(const std::string& folder, const std::string& name);
    // Removes an empty folder.
    void removeFolder(const std::string& parent, const std::string& name);

private:
    struct Impl;
    std::unique_ptr<Impl> impl;
};

} // namespace Cameras
