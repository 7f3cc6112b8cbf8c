// The import wizard, its camera and copy options pages, the welcome page and
// the first-time wizard, driven on the offscreen platform.
#include "HLFeatures/Camera/CEventCallback.h"
#include "HLFeatures/PathFolder.h"
#include "HLFeatures/Wizards/CChooseFoldersPage.h"
#include "HLFeatures/Wizards/CFirstTimeWizard.h"
#include "HLFeatures/Wizards/CImportCameraPage.h"
#include "HLFeatures/Wizards/CImportCopyOptionsPage.h"
#include "HLFeatures/Wizards/CImportIntroPage.h"
#include "HLFeatures/Wizards/CImportWizard.h"
#include "HLFeatures/Wizards/CWizardWelcomePage.h"
#include "Platform/Camera/UsbDeviceMonitor.h"
#include "Support/FakeMessageBoxes.h"
#include "Support/FakeVolumes.h"
#include "Support/Screenshot.h"
#include "Support/TempDir.h"
#include "UI/Utils/CLinkButton.h"
#include "UI/Utils/CListCtrlEx.h"
#include "UI/Utils/HelpManager.h"
#include "UI/Views/CShellFolderTree.h"
#include "Utils/DeviceChangeNotifier.h"
#include "Utils/Exceptions.h"
#include "Utils/FileUtils.h"
#include "Utils/Logging.h"
#include "Utils/WIA/Item.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QUrl>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <fstream>
#include <unistd.h>

namespace fs = std::filesystem;
using Import::CImportWizard;
using Import::ImportOptions;

namespace {

// The cameras the device manager lists; tests change them between fills.
std::vector<WIA::DeviceInfo> theDevices;

// Lists whatever theDevices holds at the moment of the call. Opening a device throws, because
// these tests only list cameras and never read from one.
class FakeDeviceManager : public WIA::DeviceManager {
public:
    // The list is copied on each call, so a test can change theDevices and see the difference at
    // the next fill.
    void getDeviceInfos(std::vector<WIA::DeviceInfo>& infos) override { infos = theDevices; }
    void createDevice(const tstring&, WIA::Item&) override
    {
        throw Utils::Exceptions::COMException(L"not in this test", std::nullopt);
    }
};

// Device events written into a pipe, as udev's monitor would deliver them.
struct FakeEvents {
    // Index 0 is the end that is read and index 1 the end that is written. Both are -1 until the
    // fixture opens the pipe, and the fixture closes them again.
    int pipe[2] = {-1, -1};
    // Set before a page is built to make its registration for device events fail.
    bool failOpen = false;
    // The events themselves travel in this list. The byte written to the pipe only wakes the
    // reader, so an event has to be put here first.
    std::vector<Cameras::UsbDeviceEvent> waiting;
};
// Points at the running test's events. The source factory takes no arguments, so the source it
// makes can reach the fixture only through this pointer, which is null outside a test.
FakeEvents* theEvents = nullptr;

// An event source that reads from the fixture's pipe. It dereferences theEvents without a check,
// so it may be used only between SetUp and TearDown.
class PipeSource : public WIA::DeviceEventSource {
public:
    bool open(std::string& error) override
    {
        if (theEvents->failOpen) {
            error = "udev is not there";
            return false;
        }
        return true;
    }
    // The read end becomes readable when a test writes a byte, which is how the watcher learns
    // that events are waiting.
    int descriptor() const override { return theEvents->pipe[0]; }
    std::vector<Cameras::UsbDeviceEvent> readEvents() override
    {
        // Empties the pipe so that the descriptor stops being readable. The pipe is non-blocking:
        // once it is empty read() returns -1 and the loop ends, where a blocking pipe would hang
        // here.
        char bytes[64];
        while (::read(theEvents->pipe[0], bytes, sizeof(bytes)) > 0) {
        }
        // Hands over the waiting events and leaves an empty list, so an event is delivered once.
        return std::exchange(theEvents->waiting, {});
    }
};

// The first column's texts from top to bottom, for comparing the order as well as the contents.
QStringList rows(const Utils::UI::CListCtrlEx* list)
{
    QStringList out;
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        out << list->topLevelItem(i)->text(0);
    return out;
}

// Returns the log's whole text, or an empty string if the file can't be opened. The logger the
// caller was using is gone afterwards, and getInstance() supplies another one.
std::string logText()
{
    // Closing the log writes out what it holds.
    Logging::Logger::destroyInstance();
    fs::path log;
    Logging::Logger::getInstance().getReportLogPath(0, log);
    std::ifstream in(log);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Replaces the device manager, the event source, the mounted volumes and the message boxes with
// fakes. The pages and wizards are locals of the tests, so they are gone before TearDown takes the
// fakes away.
class WizardTest : public testing::Test {
protected:
    void SetUp() override
    {
        // Non-blocking, because readEvents() reads until the pipe is empty.
        ASSERT_EQ(::pipe2(events.pipe, O_NONBLOCK | O_CLOEXEC), 0);
        theEvents = &events;
        // Both factories must be in place before a page or wizard is built, since a camera page
        // registers for events as it is constructed.
        WIA::CEventCallback::setSourceFactory([] { return std::make_unique<PipeSource>(); });
        WIA::DeviceManager::setFactory([] { return std::make_unique<FakeDeviceManager>(); });
        // One camera and one device of another type: the second must not turn up in the camera
        // list.
        theDevices = {{L"Nikon|usb:001,004", L"Nikon D70", L"", WIA::DeviceInfo::DIGITAL_CAMERA},
                      {L"Scanner|usb:001,009", L"A Scanner", L"", 1}};
        fs::create_directories(temp / "card/DCIM");
        fs::create_directories(temp / "disk");
        // Two volumes that differ in the flags of their block devices. The disk, with false twice,
        // stays out of the camera list, and the card, with true twice, is offered as a drive.
        volumes.mount((temp / "disk").string(), "ext4", "/dev/sda2", "8:2");
        volumes.blockDevice("sda", "sda2", false, false);
        volumes.mount((temp / "card").string(), "vfat", "/dev/sdb1", "8:17");
        volumes.blockDevice("sdb", "sdb1", true, true);
    }
    void TearDown() override
    {
        WIA::CEventCallback::setSourceFactory(nullptr);
        WIA::DeviceManager::setFactory(nullptr);
        theEvents = nullptr;
        ::close(events.pipe[0]);
        ::close(events.pipe[1]);
    }
    // Sends one event for the device "usb:001,007". The event is queued before the byte is
    // written, so a reader woken by the byte finds it.
    void deliver(bool added, bool camera)
    {
        events.waiting.push_back({added, "usb:001,007", camera});
        ASSERT_EQ(::write(events.pipe[1], "x", 1), 1);
    }
    // Options as an earlier run might have left them. The base folder does not exist yet, so a
    // wizard that finishes with it has to create it.
    ImportOptions storedOptions()
    {
        ImportOptions options;
        options.copyDestBaseFolder = Utils::pathToText(temp / "Imported Files");
        options.copyToSubfolder = true;
        // A marker that must not survive: the copy options page is expected to offer the date's
        // name instead.
        options.copyDestSubfolder = L"stale";
        options.chooseFolders.ignoredFolders = {L"Thumbs"};
        return options;
    }
    // A failed ASSERT in here returns from this helper only, so the calling test would go on.
    void show(QWizard& wizard)
    {
        wizard.resize(640, 480);
        wizard.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&wizard));
    }
    // Shows the wizard on the stored options and walks it to the copy
    // options of a Copy From Folders of "photos".
    Import::CImportCopyOptionsPage* showCopyOptions(CImportWizard& wizard)
    {
        fs::create_directories(temp / "photos");
        wizard.setOptions(storedOptions());
        show(wizard);
        // QApplication::focusWidget() gives a widget only while its window is active, and the
        // callers check where the focus went.
        wizard.activateWindow();
        // Clicking a type moves on to its page by itself, so there is no next() between this click
        // and the folder tree.
        wizard.introPage()->typeButton(ImportOptions::COPY_FOLDERS)->click();
        wizard.foldersPage()->folderTree()->toggleFolder(temp / "photos");
        wizard.next();
        return wizard.copyOptionsPage();
    }
    static bool shown(QWizard& wizard, QWizard::WizardButton which)
    {
        return wizard.button(which)->isVisible();
    }

    Testing::TempDir temp;
    // Built from temp.path(), so temp has to be declared before it. Members are initialised in the
    // order of their declaration.
    Testing::FakeVolumes volumes {temp.path()};
    Testing::FakeMessageBoxes boxes;
    FakeEvents events;
};

using CameraPage = WizardTest;

// CameraPage is another name for the same fixture, which gives these tests a suite name of their
// own.
TEST_F(CameraPage, CamerasFirstThenReadableRemovableVolumes)
{
    Import::CImportCameraPage page;
    page.fillCamerasList();
    const QStringList listed = rows(page.camerasList());
    // Four candidates were set up, a camera, a scanner, a disk and a card, and two of them belong
    // in the list.
    ASSERT_EQ(listed.size(), 2) << listed.join(", ").toStdString();
    EXPECT_EQ(listed[0], "Nikon D70");
    EXPECT_TRUE(listed[1].contains(QString::fromStdString((temp / "card").string()))) << listed[1].toStdString();
    // The records run parallel to the rows: index 0 is the camera, known by its device ID, and
    // index 1 is the card, known by its root path with a slash at the end.
    const auto& cameras = page.getCameras();
    EXPECT_EQ(cameras[0].type, Import::CameraInfo::WIA_CAMERA);
    EXPECT_EQ(cameras[0].deviceInfo.deviceID, L"Nikon|usb:001,004");
    EXPECT_EQ(cameras[1].type, Import::CameraInfo::DRIVE_CAMERA);
    EXPECT_EQ(cameras[1].rootPath, Utils::pathToText(temp / "card") + L"/");
}

TEST_F(CameraPage, DeviceNoticesAndUdevEventsRefillTheList)
{
    Import::CImportCameraPage page;
    page.fillCamerasList();
    ASSERT_EQ(page.camerasList()->topLevelItemCount(), 2);

    theDevices.push_back({L"Canon|usb:001,007", L"Canon EOS", L"", WIA::DeviceInfo::DIGITAL_CAMERA});
    // The notice carries no path. The page must ask the device manager again, and that may happen
    // later, so the count is polled instead of being read once.
    Utils::DeviceChangeNotifier::notifyDeviceChange(Utils::DeviceEvent::DeviceArrived, {});
    QTRY_COMPARE(page.camerasList()->topLevelItemCount(), 3);

    // The device leaves the list before its event is sent, since the refill reads the list as it
    // is at that moment.
    theDevices.pop_back();
    deliver(false, true);
    QTRY_COMPARE(page.camerasList()->topLevelItemCount(), 2);

    // An event of a device that is no camera leaves the list alone.
    theDevices.push_back({L"Canon|usb:001,007", L"Canon EOS", L"", WIA::DeviceInfo::DIGITAL_CAMERA});
    // The camera is added and the card taken away before the event, so one refill has to show both
    // changes.
    volumes.unmount((temp / "card").string());
    // Written out by hand because deliver() has a fixed device ID and this event has to name
    // another device.
    events.waiting.push_back({true, "usb:001,008", false});
    ASSERT_EQ(::write(events.pipe[1], "x", 1), 1);
    // The same event also reaches the device-change notifier, which refills.
    QTRY_COMPARE(rows(page.camerasList()), (QStringList{"Nikon D70", "Canon EOS"}));
}

TEST_F(CameraPage, AFailedRegistrationIsLoggedAndVolumeNoticesStillRefill)
{
    // Set before the page exists, because the page registers in its constructor.
    events.failOpen = true;
    Logging::Logger::destroyInstance(); // a log of this test's own
    Import::CImportCameraPage page;
    // The log is read before the list is filled, so the message found in it comes from building
    // the page.
    const std::string log = logText();
    EXPECT_NE(log.find("wiaEventCallback.Register() failed"), std::string::npos) << log;
    page.fillCamerasList();
    ASSERT_EQ(page.camerasList()->topLevelItemCount(), 2);
    // The volume has to be gone before the notice is sent, or the refill would find the card
    // again.
    volumes.unmount((temp / "card").string());
    Utils::DeviceChangeNotifier::notifyDeviceChange(Utils::DeviceEvent::VolumeRemoved, temp / "card");
    QTRY_COMPARE(rows(page.camerasList()), QStringList{"Nikon D70"});
}

TEST_F(CameraPage, TheLinkOpensItsHelpPage)
{
    fs::create_directories(temp / "help");
    // A real file under the help folder, so that the link has a page to open.
    std::ofstream(temp / "help/770.html") << "<p>cameras</p>";
    HelpManager& help = HelpManager::getInstance();
    help.setHelpFolder(temp / "help");
    QUrl opened;
    // Keeps the address instead of starting a browser, and returns true as an opener that
    // succeeded would.
    help.setUrlOpener([&](const QUrl& url) {
        opened = url;
        return true;
    });
    Import::CImportCameraPage page;
    page.helpLink()->click();
    EXPECT_EQ(opened.toLocalFile().toStdString(), (temp / "help/770.html").string());
    // The opener holds a reference to the local variable opened, so the shared help manager has to
    // be released before this test returns.
    HelpManager::releaseInstance();
}

TEST_F(CameraPage, AFailingDeviceManagerLeavesTheVolumes)
{
    // Takes out the factory that SetUp installed, so no camera can be listed. The card comes from
    // the volumes and must still appear, now as the single entry.
    WIA::DeviceManager::setFactory(nullptr);
    Import::CImportCameraPage page;
    page.fillCamerasList();
    EXPECT_EQ(page.getCameras().size(), 1u);
    EXPECT_EQ(page.getCameras()[0].type, Import::CameraInfo::DRIVE_CAMERA);
}

TEST_F(WizardTest, EachTypeGivesItsPagesAndButtons)
{
    // What to expect after choosing a type: the page it leads to, and which of Next and Finish
    // that page shows.
    struct Case {
        ImportOptions::ImportType type;
        int page;
        bool next;
        bool finish;
    };
    for (const Case& c : {Case{ImportOptions::CATALOG_FOLDERS, CImportWizard::FOLDERS_PAGE, false, true},
                          Case{ImportOptions::COPY_FOLDERS, CImportWizard::FOLDERS_PAGE, true, false},
                          Case{ImportOptions::COPY_CAMERA, CImportWizard::CAMERA_PAGE, true, false}}) {
        SCOPED_TRACE(int(c.type));
        CImportWizard wizard;
        wizard.setOptions(storedOptions());
        show(wizard);
        // The intro page shows none of the three buttons, as clicking a type is the way forward.
        EXPECT_FALSE(shown(wizard, QWizard::BackButton));
        EXPECT_FALSE(shown(wizard, QWizard::NextButton));
        EXPECT_FALSE(shown(wizard, QWizard::FinishButton));
        if (c.type == ImportOptions::CATALOG_FOLDERS)
            Testing::saveScreenshot(*wizard.introPage(), "CImportIntroPage");
        wizard.introPage()->typeButton(c.type)->click();
        EXPECT_EQ(wizard.currentId(), c.page);
        EXPECT_TRUE(shown(wizard, QWizard::BackButton));
        EXPECT_EQ(shown(wizard, QWizard::NextButton), c.next);
        EXPECT_EQ(shown(wizard, QWizard::FinishButton), c.finish);
        // QWizard uses -1 for "no page follows". Cataloguing ends on the folders page, while both
        // kinds of copying go on to the copy options.
        const int after = c.type == ImportOptions::CATALOG_FOLDERS ? -1 : CImportWizard::COPY_OPTIONS_PAGE;
        EXPECT_EQ(wizard.nextId(), after);
        wizard.reject();
    }
}

TEST_F(WizardTest, GoingBackAndChoosingAnotherTypeRebuildsTheSequence)
{
    CImportWizard wizard;
    wizard.setOptions(storedOptions());
    show(wizard);
    wizard.introPage()->typeButton(ImportOptions::COPY_CAMERA)->click();
    ASSERT_EQ(wizard.currentId(), CImportWizard::CAMERA_PAGE);
    // The camera route is given up here. The next type must lead to its own pages, with nothing
    // left of the first sequence.
    wizard.back();
    ASSERT_EQ(wizard.currentId(), CImportWizard::INTRO_PAGE);
    wizard.introPage()->typeButton(ImportOptions::CATALOG_FOLDERS)->click();
    EXPECT_EQ(wizard.currentId(), CImportWizard::FOLDERS_PAGE);
    EXPECT_TRUE(shown(wizard, QWizard::FinishButton));
    // Both folder types use the same page ID, so the caption has to be set anew for the chosen
    // type. The second half of the test sees it change from Catalog to Copy.
    EXPECT_EQ(wizard.foldersPage()->findChild<QLabel*>()->text(), "Catalog the images in these folders:");
    wizard.back();
    wizard.introPage()->typeButton(ImportOptions::COPY_FOLDERS)->click();
    EXPECT_EQ(wizard.foldersPage()->findChild<QLabel*>()->text(), "Copy the images in these folders:");
    EXPECT_TRUE(shown(wizard, QWizard::NextButton));
    wizard.reject();
}

TEST_F(WizardTest, ACameraImportHandsBackTheDriveAndTheCopyValues)
{
    CImportWizard wizard;
    wizard.setOptions(storedOptions());
    show(wizard);
    wizard.introPage()->typeButton(ImportOptions::COPY_CAMERA)->click();
    Import::CImportCameraPage* page = wizard.cameraPage();
    ASSERT_EQ(page->camerasList()->topLevelItemCount(), 2);
    // Next stays disabled until a row is selected, so the wizard can't go on without a camera.
    EXPECT_FALSE(wizard.button(QWizard::NextButton)->isEnabled());
    // Row 1 is the card, since cameras are listed before volumes.
    page->camerasList()->topLevelItem(1)->setSelected(true);
    EXPECT_TRUE(wizard.button(QWizard::NextButton)->isEnabled());
    Testing::saveScreenshot(*page, "CImportCameraPage");
    wizard.next();
    ASSERT_EQ(wizard.currentId(), CImportWizard::COPY_OPTIONS_PAGE);
    EXPECT_TRUE(shown(wizard, QWizard::FinishButton));
    EXPECT_FALSE(shown(wizard, QWizard::NextButton));

    Import::CImportCopyOptionsPage* copy = wizard.copyOptionsPage();
    // The stored name was "stale", so the date's name here shows that the page does not reuse the
    // last one.
    EXPECT_EQ(copy->subfolderEdit()->text().toStdWString(), ImportOptions::getDateSubfolderName());
    EXPECT_TRUE(copy->subfolderCheck()->isChecked());
    Testing::saveScreenshot(*copy, "CImportCopyOptionsPage");
    copy->subfolderEdit()->setText("Holiday");
    copy->deleteCheck()->setChecked(true);
    wizard.button(QWizard::FinishButton)->click();
    EXPECT_TRUE(boxes.dialogs.empty());
    ASSERT_EQ(wizard.result(), QDialog::Accepted);

    const ImportOptions& options = wizard.getOptions();
    EXPECT_EQ(options.importType, ImportOptions::COPY_CAMERA);
    EXPECT_EQ(options.camera.type, Import::CameraInfo::DRIVE_CAMERA);
    EXPECT_EQ(options.camera.rootPath, Utils::pathToText(temp / "card") + L"/");
    // A drive is imported as a ticked folder: the card's root becomes the one entry of the folder
    // record, and there are no loose files.
    EXPECT_TRUE(options.chooseFolders.looseFiles.empty());
    EXPECT_TRUE(options.chooseFolders.folders.isSelected(PathFolder(temp / "card")));
    EXPECT_EQ(options.chooseFolders.folders.getEntries().size(), 1u);
    // The camera route never visits the folders page, yet the stored ignored folders must come
    // through unchanged.
    EXPECT_EQ(options.chooseFolders.ignoredFolders, std::vector<tstring>{L"Thumbs"});
    EXPECT_EQ(options.copyDestBaseFolder, Utils::pathToText(temp / "Imported Files"));
    EXPECT_TRUE(fs::is_directory(temp / "Imported Files"));
    EXPECT_TRUE(options.copyToSubfolder);
    EXPECT_EQ(options.copyDestSubfolder, L"Holiday");
    EXPECT_TRUE(options.deleteSourceFilesAfterCopying);
    EXPECT_FALSE(options.copyNonImageFiles);
}

TEST_F(WizardTest, ACopyFromFoldersHandsBackTheTickedFolders)
{
    fs::create_directories(temp / "photos/2024");
    CImportWizard wizard;
    wizard.setOptions(storedOptions());
    show(wizard);
    wizard.introPage()->typeButton(ImportOptions::COPY_FOLDERS)->click();
    wizard.foldersPage()->folderTree()->toggleFolder(temp / "photos");
    wizard.next();
    ASSERT_EQ(wizard.currentId(), CImportWizard::COPY_OPTIONS_PAGE);
    wizard.button(QWizard::FinishButton)->click();
    ASSERT_EQ(wizard.result(), QDialog::Accepted);
    const ImportOptions& options = wizard.getOptions();
    EXPECT_EQ(options.importType, ImportOptions::COPY_FOLDERS);
    EXPECT_TRUE(options.chooseFolders.folders.isExplicitlySelected(PathFolder(temp / "photos")));
    // The subfolder field was not touched, so the offered date name is handed back in place of the
    // stored "stale".
    EXPECT_EQ(options.copyDestSubfolder, ImportOptions::getDateSubfolderName());
}

TEST_F(WizardTest, ACameraChosenOnAPathNotTakenIsNotHandedBack)
{
    fs::create_directories(temp / "photos");
    CImportWizard wizard;
    wizard.setOptions(storedOptions());
    show(wizard);
    wizard.introPage()->typeButton(ImportOptions::COPY_CAMERA)->click();
    wizard.cameraPage()->camerasList()->topLevelItem(1)->setSelected(true);
    wizard.next();
    // The first back() leads from the copy options to the camera page and the second to the intro
    // page. The card stays selected on a page that is no longer part of the route.
    wizard.back();
    wizard.back();
    ASSERT_EQ(wizard.currentId(), CImportWizard::INTRO_PAGE);
    wizard.introPage()->typeButton(ImportOptions::COPY_FOLDERS)->click();
    wizard.foldersPage()->folderTree()->toggleFolder(temp / "photos");
    wizard.next();
    wizard.button(QWizard::FinishButton)->click();
    ASSERT_EQ(wizard.result(), QDialog::Accepted);
    const ImportOptions& options = wizard.getOptions();
    EXPECT_EQ(options.importType, ImportOptions::COPY_FOLDERS);
    // The record must be built from the pages of the final route, so neither the card's root path
    // nor its folder may appear in it.
    EXPECT_TRUE(options.camera.rootPath.empty());
    EXPECT_FALSE(options.chooseFolders.folders.isSelected(PathFolder(temp / "card")));
    EXPECT_TRUE(options.chooseFolders.folders.isExplicitlySelected(PathFolder(temp / "photos")));
}

TEST_F(WizardTest, CopyOptionsCheckOnFinishOnly)
{
    // An ordinary file, used below as the parent of a folder that therefore can't be created.
    std::ofstream(temp / "occupied") << "a file";
    CImportWizard wizard;
    Import::CImportCopyOptionsPage* copy = showCopyOptions(wizard);

    copy->subfolderEdit()->setText("a/b");
    // The name "a/b" is invalid, but going back does not check it, so no message may appear.
    wizard.back();
    EXPECT_TRUE(boxes.dialogs.empty());
    wizard.next();
    // Entered again after coming back to the page, so the check does not depend on the field
    // having kept its text.
    copy->subfolderEdit()->setText("a/b");
    wizard.button(QWizard::FinishButton)->click();
    ASSERT_EQ(boxes.dialogs.size(), 1u);
    EXPECT_EQ(boxes.dialogs[0].text, L"The subfolder name is invalid.");
    EXPECT_EQ(wizard.currentId(), CImportWizard::COPY_OPTIONS_PAGE);
    EXPECT_TRUE(wizard.isVisible());

    // Unticked, the name is not looked at.
    copy->subfolderCheck()->setChecked(false);
    // With the box unticked "a/b" is still in the field, but the next message is about the folder
    // and not about the name.
    EXPECT_FALSE(copy->subfolderEdit()->isEnabled());
    const fs::path blocked = temp / "occupied" / "below";
    copy->folderEdit()->setText(QString::fromStdString(blocked.string()));
    wizard.button(QWizard::FinishButton)->click();
    ASSERT_EQ(boxes.dialogs.size(), 2u);
    EXPECT_EQ(boxes.dialogs[1].text, L"Can't create folder \"" + Utils::pathToText(blocked) + L"\".");
    EXPECT_EQ(boxes.dialogs[1].icon, Utils::UI::MessageIcon::Exclamation);
    EXPECT_EQ(wizard.currentId(), CImportWizard::COPY_OPTIONS_PAGE);
    EXPECT_EQ(QApplication::focusWidget(), copy->folderEdit());

    // A relative destination is refused the same way, and nothing is made.
    const fs::path before = fs::current_path();
    // The working directory becomes the temporary folder, so a relative folder made by mistake
    // would land there and be found below. It belongs to the whole process and is put back before
    // the first ASSERT that could leave the test.
    fs::current_path(temp.path());
    copy->folderEdit()->setText("relative/dest");
    wizard.button(QWizard::FinishButton)->click();
    fs::current_path(before);
    ASSERT_EQ(boxes.dialogs.size(), 3u);
    EXPECT_EQ(boxes.dialogs[2].text, L"Can't create folder \"relative/dest\".");
    EXPECT_EQ(wizard.currentId(), CImportWizard::COPY_OPTIONS_PAGE);
    EXPECT_FALSE(fs::exists(temp / "relative"));

    // Two missing levels, both created on Finish. The message count staying at 3 shows that this
    // attempt raised no warning.
    copy->folderEdit()->setText(QString::fromStdString((temp / "new/deep").string()));
    wizard.button(QWizard::FinishButton)->click();
    EXPECT_EQ(boxes.dialogs.size(), 3u);
    EXPECT_EQ(wizard.result(), QDialog::Accepted);
    EXPECT_TRUE(fs::is_directory(temp / "new/deep"));
    EXPECT_FALSE(wizard.getOptions().copyToSubfolder);
}

// Copy From Folders into a disc saved as a folder, given by its real path,
// by a link into it, or with a day's folder that is such a link: refused on
// Finish with why, the focus on the field to change, and not a folder made
// inside the disc.
TEST_F(WizardTest, CopyOptionsRefuseADiscSavedAsAFolder)
{
    const fs::path disc = temp / "Backups" / "BK2";
    fs::create_directories(disc / "Albums");
    // This file is what makes the folder count as a disc.
    std::ofstream(disc / "Simulated Drive Info.txt") << "a disc";
    fs::create_directories(temp / "Other");
    fs::create_directory_symlink(disc / "Albums", temp / "Other" / "linkInBK2");
    fs::create_directories(temp / "Pictures");
    // Pictures itself lies outside the disc. Only the day's folder below it is a link that leads
    // inside.
    fs::create_directory_symlink(disc / "Albums", temp / "Pictures" / "2026-12-17");
    CImportWizard wizard;
    Import::CImportCopyOptionsPage* copy = showCopyOptions(wizard);
    // Lists the paths below the disc at any depth, so a folder made anywhere inside shows up as a
    // difference.
    const auto listing = [&] {
        std::vector<std::string> names;
        for (const auto& entry : fs::recursive_directory_iterator(disc))
            names.push_back(entry.path().string());
        return names;
    };
    // Taken after the page is reached and before the first Finish, so a difference can only come
    // from the attempts below.
    const std::vector<std::string> before = listing();

    // One refused destination: what to type, whether the day's folder is used, how the message
    // starts and which field must get the focus.
    const struct {
        const char* what;
        fs::path folder;
        bool dayFolder;
        tstring said;
        bool focusOnDayFolder;
    } cases[] = {
        {"the disc", disc, false, L"The folder \"" + Utils::pathToText(disc) + L"\" is a disc saved as a folder", false},
        {"a new folder inside it", disc / "Copies", true,
         L"The folder \"" + Utils::pathToText(disc / "Copies") + L"\" lies inside \"" + Utils::pathToText(disc) + L"\"",
         false},
        {"a link into it", temp / "Other" / "linkInBK2", true,
         L"The folder \"" + Utils::pathToText(temp / "Other" / "linkInBK2") + L"\" leads through a link to \"" +
             Utils::pathToText(disc / "Albums") + L"\", which lies inside \"" + Utils::pathToText(disc) + L"\"",
         false},
        {"a day's folder that is a link into it", temp / "Pictures", true,
         L"The folder \"" + Utils::pathToText(temp / "Pictures" / "2026-12-17") + L"\" leads through a link to \"" +
             Utils::pathToText(disc / "Albums") + L"\"",
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        boxes.dialogs.clear();
        copy->folderEdit()->setText(QString::fromStdString(c.folder.string()));
        copy->subfolderCheck()->setChecked(c.dayFolder);
        // The same name is set in each case. For "Pictures" it gives Pictures/2026-12-17, the link
        // to the disc's Albums, while in the two cases before it the base folder is already
        // refused and the message names that folder.
        copy->subfolderEdit()->setText("2026-12-17");
        wizard.button(QWizard::FinishButton)->click();
        ASSERT_EQ(boxes.dialogs.size(), 1u);
        // rfind with position 0 can match only at the start, so a result of 0 means that the
        // message begins with the expected text. The rest of it is left to the next check.
        EXPECT_EQ(boxes.dialogs[0].text.rfind(c.said, 0), 0u) << Utils::toUtf8(boxes.dialogs[0].text);
        EXPECT_NE(boxes.dialogs[0].text.find(L"nothing is ever written into a disc"), tstring::npos);
        EXPECT_EQ(wizard.currentId(), CImportWizard::COPY_OPTIONS_PAGE);
        // The base folder is fine in the last case, so the focus belongs on the subfolder field.
        // In the others it is the base folder that has to change.
        EXPECT_EQ(QApplication::focusWidget(), c.focusOnDayFolder ? copy->subfolderEdit() : copy->folderEdit());
        EXPECT_EQ(listing(), before) << "nothing made inside the disc";
    }
}

TEST(WizardWelcomePage, TitleFromTemplateOrItsOwnAndTheCheckBox)
{
    // The last argument decides whether the check box is offered: true here, and false for the
    // second page below.
    CWizardWelcomePage backup(7501, 520, 7902, 0, true);
    EXPECT_EQ(backup.titleLabel()->text(), "Welcome to the Backup Wizard");
    // The page is never shown, so isVisible() would be false either way. isHidden() tells whether
    // the box itself was hidden.
    EXPECT_FALSE(backup.hideCheckBox()->isHidden());
    EXPECT_TRUE(backup.titleLabel()->font().bold());
    EXPECT_EQ(backup.titleLabel()->font().pointSize(), 12);

    backup.setShowWelcomePage(false);
    // The box means "hide", so it is the opposite of the value passed in, both when it is set and
    // when it is read back.
    EXPECT_TRUE(backup.hideCheckBox()->isChecked());
    EXPECT_FALSE(backup.getShowWelcomePage());
    backup.hideCheckBox()->setChecked(false);
    EXPECT_TRUE(backup.getShowWelcomePage());
    backup.setShowWelcomePage(true);
    EXPECT_TRUE(backup.getShowWelcomePage());

    CWizardWelcomePage first(8301, 600, 8303, 8302, false);
    EXPECT_EQ(first.titleLabel()->text(), "Welcome to Orvanel Photo Album!");
    EXPECT_TRUE(first.hideCheckBox()->isHidden());
}

using FirstTimeWizard = WizardTest;

TEST_F(FirstTimeWizard, FinishNeedsAFolderAndHandsBackACatalogueRecord)
{
    fs::create_directories(temp / "photos/2023");
    fs::create_directories(temp / "scans");
    CFirstTimeWizard wizard;
    ImportOptions options = storedOptions();
    // storedOptions() leaves the type alone, so it is set here, and the same type must come back
    // in the result.
    options.importType = ImportOptions::CATALOG_FOLDERS;
    wizard.setOptions(options);
    show(wizard);
    EXPECT_EQ(wizard.currentId(), CFirstTimeWizard::WELCOME_PAGE);
    Testing::saveScreenshot(wizard, "CFirstTimeWizard");
    Testing::saveScreenshot(*wizard.welcomePage(), "CWizardWelcomePage");
    wizard.next();
    ASSERT_EQ(wizard.currentId(), CFirstTimeWizard::FOLDERS_PAGE);
    EXPECT_TRUE(shown(wizard, QWizard::FinishButton));

    // Nothing is ticked yet, so Finish has to warn once and stay on the page.
    wizard.button(QWizard::FinishButton)->click();
    ASSERT_EQ(boxes.dialogs.size(), 1u);
    EXPECT_EQ(boxes.dialogs[0].text, L"You must select at least one folder.");
    EXPECT_EQ(wizard.currentId(), CFirstTimeWizard::FOLDERS_PAGE);

    // Ticked on the page that has just refused to finish. The two folders are siblings, so both
    // must come back as selections in their own right.
    wizard.foldersPage()->folderTree()->toggleFolder(temp / "photos");
    wizard.foldersPage()->folderTree()->toggleFolder(temp / "scans");
    wizard.button(QWizard::FinishButton)->click();
    ASSERT_EQ(wizard.result(), QDialog::Accepted);
    const ImportOptions& result = wizard.getOptions();
    EXPECT_EQ(result.importType, ImportOptions::CATALOG_FOLDERS);
    EXPECT_TRUE(result.chooseFolders.folders.isExplicitlySelected(PathFolder(temp / "photos")));
    EXPECT_TRUE(result.chooseFolders.folders.isExplicitlySelected(PathFolder(temp / "scans")));
    EXPECT_EQ(result.chooseFolders.ignoredFolders, std::vector<tstring>{L"Thumbs"});
}

} // namespace
