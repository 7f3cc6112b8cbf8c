// The camera layer over libgphoto2's directory camera ("Directory Browse" on
// a "disk:" port serves a folder as a camera), and camera imports through it
// with the real engine.
#include "ImportEngineTestSupport.h"

#include "HLFeatures/Camera/GPhotoDeviceManager.h"
#include "Platform/Camera/DesktopCameraMounts.h"
#include "Support/TempDir.h"
#include "Utils/Buffer.h"
#include "Utils/ProgressObserver.h"
#include "Utils/WIA/Item.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

// The folder's path follows "disk:" directly, so an absolute path gives a port such as
// "disk:/tmp/x/cam".
tstring directoryCamera(const fs::path& folder)
{
    return WIA::GPhotoDeviceManager::makeDeviceID("Directory Browse", "disk:" + folder.string());
}

// A file that can't be opened reads as an empty string, so a missing copy shows up as a failed
// comparison and not as an error here.
std::string readAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void setModified(const fs::path& path, int64_t seconds)
{
    // The file clock may count from another epoch than Unix time, so the seconds go through
    // from_sys and are not used as they are.
    fs::last_write_time(path, fs::file_time_type::clock::from_sys(
                                  std::chrono::sys_seconds(std::chrono::seconds(seconds))));
}

// Keeps each percentage it hears and asks to go on only while that is below the stop: 101 lets a
// download run to its end, 0 refuses at the first report.
class StopAt : public Images::ProgressObserver {
public:
    explicit StopAt(int stop) : stop(stop) {}
    bool onProgress(int percent) override
    {
        seen.push_back(percent);
        return percent < stop;
    }
    int stop;
    std::vector<int> seen;
};

// Lists the folder afresh on each call, so it sees files added or deleted since. A name not found
// fails the test without ending it, and the caller goes on with an empty item.
WIA::Item child(const WIA::Item& folder, const std::string& name)
{
    std::vector<WIA::Item> children;
    folder.getChildren(children);
    for (const WIA::Item& item : children) {
        if (item.name == Utils::fromUtf8(name))
            return item;
    }
    ADD_FAILURE() << "no item " << name;
    return {};
}

// Keeps the order getChildren gave, unsorted, so that tests can check the order itself; a folder
// is marked by a slash after its name.
std::vector<std::string> names(const WIA::Item& folder)
{
    std::vector<WIA::Item> children;
    folder.getChildren(children);
    std::vector<std::string> out;
    for (const WIA::Item& item : children)
        out.push_back(Utils::toUtf8(item.name) + (item.isFolder() ? "/" : ""));
    return out;
}

class CameraLayer : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir.writeFile("cam/ROOT.JPG", "a picture at the top");
        dir.writeFile("cam/DCIM/100A/IMG_0001.JPG", "first picture");
        dir.writeFile("cam/DCIM/100A/clip.mov", "a clip");
        dir.writeFile("cam/DCIM/101B/IMG_0002.JPG", "second picture, longer");
        setModified(dir / "cam/DCIM/100A/IMG_0001.JPG", 1588748889); // 2020-05-06 07:08:09 UTC
        manager.createDevice(directoryCamera(dir / "cam"), root);
    }

    // Members are destroyed in reverse order: the root item goes first, then the manager, and the
    // folder they work on last.
    Testing::TempDir dir;
    WIA::GPhotoDeviceManager manager;
    WIA::Item root;
};

// The model holds a '|' of its own, so splitting must leave that one in the model and cut at the
// one before the port.
TEST(CameraDeviceID, RoundTripsModelAndPort)
{
    std::string model, port;
    ASSERT_TRUE(WIA::GPhotoDeviceManager::splitDeviceID(
        WIA::GPhotoDeviceManager::makeDeviceID("Canon EOS 5D|x", "usb:001,005"), model, port));
    EXPECT_EQ(model, "Canon EOS 5D|x");
    EXPECT_EQ(port, "usb:001,005");
    // In turn: nothing at all, no separator, an empty model and an empty port. Both halves have to
    // be there.
    for (const wchar_t* bad : {L"", L"no port", L"|usb:001,005", L"model|"})
        EXPECT_FALSE(WIA::GPhotoDeviceManager::splitDeviceID(bad, model, port)) << Utils::toUtf8(bad);
}

// The desktop's mount of a camera is found by the USB device node of the
// port that could not be claimed.
TEST(DesktopCameraMounts, UsbPortsNameTheirDeviceNode)
{
    // Bus and device numbers are padded to three digits, so "usb:3,12" becomes 003/012. A USB port
    // without numbers or with text after them gives an empty path, as does a port of another kind.
    const std::pair<const char*, const char*> cases[] = {
        {"usb:001,005", "/dev/bus/usb/001/005"},
        {"usb:3,12", "/dev/bus/usb/003/012"},
        {"usb:", ""},
        {"usb:001,005x", ""},
        {"disk:/media/card", ""},
        {"ptpip:192.168.1.2", ""},
    };
    for (const auto& [port, node] : cases)
        EXPECT_EQ(Cameras::usbDeviceNode(port), node) << port;
    EXPECT_FALSE(Cameras::releaseDesktopMount("disk:/media/card"));
}

TEST_F(CameraLayer, TreeListsFilesFirstWithSizesTimesAndFlags)
{
    EXPECT_EQ(root.name, L"/");
    EXPECT_EQ(root.flags, WIA::Item::FOLDER | WIA::Item::ROOT);
    EXPECT_EQ(names(root), (Strings{"ROOT.JPG", "DCIM/"}));
    const WIA::Item dcim = child(root, "DCIM");
    EXPECT_EQ(names(dcim), (Strings{"100A/", "101B/"}));
    const WIA::Item folder = child(dcim, "100A");
    std::vector<WIA::Item> files;
    folder.getChildren(files);
    std::map<std::string, WIA::Item> byName;
    for (const WIA::Item& item : files)
        byName[Utils::toUtf8(item.name)] = item;
    ASSERT_EQ(byName.size(), 2u);
    const WIA::Item& picture = byName["IMG_0001.JPG"];
    EXPECT_EQ(picture.flags, WIA::Item::FILE | WIA::Item::IMAGE);
    // The sizes are the lengths of the texts SetUp wrote: "first picture" has 13 bytes, "second
    // picture, longer" 22.
    EXPECT_EQ(picture.size, 13u);
    ASSERT_TRUE(picture.hasTime);
    // The third number is the weekday counted from Sunday as 0, so 3 is Wednesday. SetUp's time
    // lies 25689 seconds after midnight UTC, which is 7 h, 8 min and 9 s.
    EXPECT_EQ(picture.time, (Utils::SystemTime{2020, 5, 3, 6, 7, 8, 9, 0}));
    EXPECT_EQ(byName["clip.mov"].flags, WIA::Item::FILE);
    EXPECT_EQ(child(child(dcim, "101B"), "IMG_0002.JPG").size, 22u);
}

TEST_F(CameraLayer, DownloadGivesTheFileBytesAndFullProgress)
{
    const WIA::Item picture = child(child(child(root, "DCIM"), "101B"), "IMG_0002.JPG");
    Utils::Buffer buffer;
    StopAt observer(101);
    picture.readItem(buffer, &observer);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer.data()), buffer.length()),
              readAll(dir / "cam/DCIM/101B/IMG_0002.JPG"));
    ASSERT_FALSE(observer.seen.empty());
    EXPECT_EQ(observer.seen.back(), 100);
}

// The library reads a large file on a thread of its own; the observer (a
// progress window's) hears of it only on the thread that asked, and the
// bytes arrive whole, into a buffer or into a file.
TEST_F(CameraLayer, ALargeDownloadIsWholeAndHeardOnTheCallingThread)
{
    std::string bytes(24 << 20, '\0');
    // The bytes keep changing (i = 127 gives 129, i = 128 gives 131), so a stretch left as zeros
    // or slightly out of place differs from the file.
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = char((i * 131) >> 7);
    dir.writeFile("cam/DCIM/100A/LARGE.JPG", bytes);
    const WIA::Item large = child(child(child(root, "DCIM"), "100A"), "LARGE.JPG");

    class CallingThreadOnly : public Images::ProgressObserver {
    public:
        bool onProgress(int percent) override
        {
            elsewhere = elsewhere || std::this_thread::get_id() != caller;
            last = percent;
            return true;
        }
        // Taken when the observer is constructed, so it has to be made on the thread that then
        // starts the download.
        std::thread::id caller = std::this_thread::get_id();
        // Stays true once a single report came from another thread, whatever thread the later ones
        // come from.
        bool elsewhere = false;
        int last = -1;
    };
    // The same item is read twice, each time with a new observer, so neither way of reading can
    // pass on what the other one left behind.
    for (const bool intoFile : {false, true}) {
        SCOPED_TRACE(intoFile ? "into a file" : "into a buffer");
        CallingThreadOnly observer;
        std::string got;
        if (intoFile) {
            const fs::path copy = dir / "copy";
            const int fd = ::open(copy.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            ASSERT_GE(fd, 0);
            large.readItemTo(fd, &observer);
            ::close(fd);
            got = readAll(copy);
        } else {
            Utils::Buffer buffer;
            large.readItem(buffer, &observer);
            got.assign(reinterpret_cast<const char*>(buffer.data()), buffer.length());
        }
        // Compared inside EXPECT_TRUE because EXPECT_EQ would print both 24 MiB strings on a
        // failure; the two lengths are printed instead.
        EXPECT_TRUE(got == bytes) << got.size() << " bytes of " << bytes.size();
        EXPECT_FALSE(observer.elsewhere);
        EXPECT_EQ(observer.last, 100);
    }
}

TEST_F(CameraLayer, CancelFromTheObserverIsAnActivityException)
{
    const WIA::Item picture = child(child(child(root, "DCIM"), "100A"), "IMG_0001.JPG");
    Utils::Buffer buffer;
    // Even a first report of 0 percent is not below 0, so the observer cancels the first time it
    // is called.
    StopAt observer(0);
    EXPECT_THROW(picture.readItem(buffer, &observer), Utils::Exceptions::ActivityException);
}

TEST_F(CameraLayer, DeletesFilesAndFoldersOnlyOnceEmpty)
{
    const WIA::Item dcim = child(root, "DCIM");
    const WIA::Item folder = child(dcim, "100A");
    // A folder that still holds files must refuse with an exception and stay on disk, files and
    // all.
    EXPECT_THROW(folder.deleteItem(), Utils::Exceptions::COMException);
    EXPECT_TRUE(fs::exists(dir / "cam/DCIM/100A"));
    EXPECT_FALSE(folder.isEmpty());
    for (const char* name : {"IMG_0001.JPG", "clip.mov"})
        child(folder, name).deleteItem();
    EXPECT_FALSE(fs::exists(dir / "cam/DCIM/100A/IMG_0001.JPG"));
    // Asked of the same item that said it was not empty before, so the answer has to follow the
    // deletions and not an earlier listing.
    EXPECT_TRUE(folder.isEmpty());
    folder.deleteItem();
    EXPECT_FALSE(fs::exists(dir / "cam/DCIM/100A"));
    EXPECT_EQ(names(dcim), Strings{"101B/"});
}

TEST(CameraLayerErrors, FailuresAreCOMExceptionsWithTheLibraryText)
{
    Testing::TempDir dir;
    WIA::GPhotoDeviceManager manager;
    WIA::Item root;
    try {
        manager.createDevice(WIA::GPhotoDeviceManager::makeDeviceID("Directory Browse", "nowhere:1"), root);
        FAIL() << "an unknown port opened";
    } catch (const Utils::Exceptions::COMException& e) {
        // The exception carries the library's number as well as its text, and both are checked. An
        // exception of another type is not caught here and fails the test.
        ASSERT_TRUE(e.getComError().has_value());
        EXPECT_EQ(e.getComError()->code, -5);
        EXPECT_NE(e.getDescription().find(L"Unknown port"), tstring::npos) << Utils::toUtf8(e.getDescription());
    }
    EXPECT_THROW(manager.createDevice(WIA::GPhotoDeviceManager::makeDeviceID("No Such Camera", "usb:"), root),
                 Utils::Exceptions::COMException);
    // A folder that went away: the listing fails.
    manager.createDevice(directoryCamera(dir / "gone"), root);
    // Opening a camera on a folder that doesn't exist raises nothing; the error comes only with
    // the first listing.
    std::vector<WIA::Item> children;
    EXPECT_THROW(root.getChildren(children), Utils::Exceptions::COMException);
}

TEST(CameraDevices, CardsAndFoldersOnDiskPortsAreNotListedAsCameras)
{
    Testing::TempDir dir;
    dir.writeFile("card/DCIM/100A/IMG_0001.JPG", "picture");
    WIA::GPhotoDeviceManager manager;
    WIA::Item root;
    // Opening it makes libgphoto2 know the port, so that detection sees it.
    manager.createDevice(directoryCamera(dir / "card"), root);
    // The list goes in with an entry already in it. If getDeviceInfos added to the list instead of
    // replacing it, the loop below would meet that entry and its type of 0.
    std::vector<WIA::DeviceInfo> infos {{L"stale", L"", L"", 0}};
    manager.getDeviceInfos(infos);
    // The number of entries is not checked, since a real camera plugged into the machine may be
    // listed; what counts is that none has a disk port.
    for (const WIA::DeviceInfo& info : infos) {
        EXPECT_EQ(Utils::toUtf8(info.deviceID).find("disk:"), std::string::npos) << Utils::toUtf8(info.deviceID);
        EXPECT_EQ(info.deviceType, WIA::DeviceInfo::DIGITAL_CAMERA);
    }
}

// Camera imports with the real engine from a directory camera.
class DirectoryCameraImport : public Testing::ImportEngineTest {
protected:
    void SetUp() override
    {
        ImportEngineTest::SetUp();
        // From here on the import engine opens its cameras through libgphoto2. TearDown takes the
        // factory away again, as it is set for the whole process and would reach later tests.
        WIA::GPhotoDeviceManager::install();
        photoOnCamera("DCIM/100A/IMG_0001.JPG", 1);
        // Both pictures have the same name in different folders, so their copies collide when they
        // go into one flat folder.
        photoOnCamera("DCIM/101B/IMG_0001.JPG", 2);
    }
    void TearDown() override
    {
        WIA::DeviceManager::setFactory(nullptr);
        ImportEngineTest::TearDown();
    }
    fs::path camera() const { return dir / "camera"; }
    void photoOnCamera(const std::string& rel, int unique)
    {
        // Each picture is made in a folder of its own, as all of them are first called x.jpg, and
        // then moved so that only the camera holds it. The rename works only within one file
        // system.
        const fs::path made = photo(src() / "made" / std::to_string(unique) / "x.jpg", unique);
        fs::create_directories((camera() / rel).parent_path());
        fs::rename(made, camera() / rel);
    }
    Import::ImportOptions cameraOptions()
    {
        Import::ImportOptions options;
        options.importType = Import::ImportOptions::COPY_CAMERA;
        options.camera.type = Import::CameraInfo::WIA_CAMERA;
        options.camera.deviceInfo = {directoryCamera(camera()), L"Directory Browse", L"",
                                     WIA::DeviceInfo::DIGITAL_CAMERA};
        options.copyDestBaseFolder = Utils::pathToText(dest());
        // Without a subfolder the copies land directly in dest(), where the tests look for them.
        options.copyToSubfolder = false;
        return options;
    }
    // Folders are listed too, with a slash: the untouched camera gives 5 entries, DCIM/, its two
    // folders and the two pictures. Sorting is needed because the iterator's order is unspecified.
    // A missing folder gives the same empty list as an empty one.
    static Strings filesIn(const fs::path& folder)
    {
        Strings out;
        if (!fs::exists(folder))
            return out;
        for (const auto& entry : fs::recursive_directory_iterator(folder))
            out.push_back(fs::relative(entry.path(), folder).string() + (entry.is_directory() ? "/" : ""));
        std::sort(out.begin(), out.end());
        return out;
    }
};

TEST_F(DirectoryCameraImport, NewAlbumByDateAndTwoCopiesInOneFlatFolder)
{
    const int32_t created = run(cameraOptions());
    const tstring today = Import::ImportOptions::getDateSubfolderName();
    ASSERT_NE(created, Data::INVALID_ID);
    EXPECT_EQ(Data::theDataManager.getSection(created)->getName(), today);
    EXPECT_EQ(contents(created).size(), 2u);
    const Strings copies = filesIn(dest());
    ASSERT_EQ(copies.size(), 2u) << ::testing::PrintToString(copies);
    EXPECT_TRUE(std::count(copies.begin(), copies.end(), "IMG_0001.JPG")) << ::testing::PrintToString(copies);
    EXPECT_EQ(copies[0].rfind("IMG_0001", 0), 0u);
    EXPECT_EQ(copies[1].rfind("IMG_0001", 0), 0u);
    // Which of the two pictures kept the plain name is left open, so the sizes are compared as a
    // sum.
    EXPECT_EQ(readAll(dest() / copies[0]).size() + readAll(dest() / copies[1]).size(),
              fs::file_size(camera() / "DCIM/100A/IMG_0001.JPG") + fs::file_size(camera() / "DCIM/101B/IMG_0001.JPG"));
    // Nothing is deleted without being asked.
    EXPECT_EQ(filesIn(camera()).size(), 5u);
}

TEST_F(DirectoryCameraImport, DeleteAfterCopyEmptiesTheCameraOnceEachCopyIsCatalogued)
{
    Import::ImportOptions options = cameraOptions();
    options.deleteSourceFilesAfterCopying = true;
    run(options);
    // The emptied folders below the camera's root go along with the pictures. The root itself must
    // stay, which needs its own check because filesIn can't tell an empty folder from a missing
    // one.
    EXPECT_EQ(filesIn(camera()), Strings{});
    EXPECT_TRUE(fs::exists(camera()));
    EXPECT_EQ(imageCount(), 2);
    EXPECT_EQ(filesIn(dest()).size(), 2u);
}

TEST_F(DirectoryCameraImport, NonImageFilesAreStreamedIntoTheirCopyAndNotCatalogued)
{
    std::string clip(300000, '\0');
    // The pattern repeats every 251 bytes, which doesn't line up with blocks of a power of two, so
    // a block lost or written twice shows.
    for (size_t i = 0; i < clip.size(); ++i)
        clip[i] = char(i * 7 % 251);
    // The temporary stream is closed at the end of this statement, so the whole clip is on disk
    // before the import runs.
    std::ofstream(camera() / "DCIM/100A/MVI_0003.MOV", std::ios::binary) << clip;
    Import::ImportOptions options = cameraOptions();
    options.copyNonImageFiles = true;
    run(options);
    EXPECT_EQ(readAll(dest() / "MVI_0003.MOV"), clip);
    EXPECT_EQ(imageCount(), 2);
    EXPECT_EQ(filesIn(dest()).size(), 3u);
}

TEST_F(DirectoryCameraImport, AFileWhoseCopyFailedStaysOnTheCamera)
{
    const fs::path sample = Testing::sampleDataDir() / "photos" / "Canon_40D.jpg";
    if (!fs::exists(sample))
        GTEST_SKIP() << "the sample photos are missing";
    fs::copy_file(sample, camera() / "DCIM/100A/BIG.JPG");
    // The added bytes alone take the file past the 524288 allowed below. They are written before
    // the limit is set, as it would stop this write too.
    std::ofstream(camera() / "DCIM/100A/BIG.JPG", std::ios::app) << std::string(600000, 'x');
    Import::ImportOptions options = cameraOptions();
    options.deleteSourceFilesAfterCopying = true;
    struct rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Going past the limit raises SIGXFSZ, which by default ends the process. With the signal
    // ignored the write fails with an error that the import can handle.
    auto* previous = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limited = saved;
    // Only the soft limit is lowered, so the process can raise it again afterwards. It holds for
    // every file the process writes meanwhile, not just for the copies.
    limited.rlim_cur = 512 * 1024;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    boxes.answers = {194}; // Ignore
    run(options);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    // The limit is lifted first, so that no write can raise the signal once its old handling is
    // back.
    std::signal(SIGXFSZ, previous);
    // The two small pictures were copied and deleted, and 101B went once empty. 100A stays because
    // the picture whose copy failed is still in it.
    EXPECT_EQ(filesIn(camera()), (Strings{"DCIM/", "DCIM/100A/", "DCIM/100A/BIG.JPG"}));
    EXPECT_EQ(imageCount(), 2);
}

} // namespace
