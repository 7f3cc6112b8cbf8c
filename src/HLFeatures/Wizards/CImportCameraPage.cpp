/*
 * Lists cameras and readable removable volumes as rows of one list, backed by the cameras vector
 * in the same order. A row's data is its index in that vector, so both are always emptied and
 * filled together in fillCamerasList. Device and volume events don't touch the list directly: they
 * post a refill, which merges bursts of events into one pass. Each refill clears the selection,
 * and the wizard is told to ask isComplete again.
 */
#include "HLFeatures/Wizards/CImportCameraPage.h"

#include "Data/Drive.h"
#include "UI/Utils/CLinkButton.h"
#include "UI/Utils/DialogHelpers.h"
#include "UI/Utils/HelpManager.h"
#include "Utils/Exceptions.h"
#include "Utils/FileUtils.h"
#include "Utils/Logging.h"
#include "Utils/StringTable.h"
#include "Utils/VolumeTable.h"
#include "Utils/WIA/Item.h"

#include <QHeaderView>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

#include <unistd.h>

namespace Import {

namespace {

constexpr uint32_t IDS_CHOOSE_CAMERA = 8101;
constexpr uint32_t IDS_CHOOSE_CAMERA_SUBTITLE = 8102;
constexpr uint32_t IDS_CAMERAS = 8103;
constexpr uint32_t IDS_CAMERA_NOT_LISTED = 8106;

using ::Utils::UI::text;

// The name the desktop shows for a volume: its label and mount point.
tstring volumeName(const Utils::Volume& volume, const tstring& rootPath)
{
    tstring displayName, typeName;
    Data::Drive drive(rootPath);
    if (drive.getShellNames(displayName, typeName) && !displayName.empty())
        return displayName;
    // Without a shell name, a volume labelled CARD at /media/card becomes "CARD (/media/card)";
    // one without a label shows the mount point alone.
    const tstring folder = Utils::pathToText(volume.mount.mountPoint);
    return volume.label.empty() ? folder : Utils::formatted(L"%s (%s)", Utils::fromUtf8(volume.label), folder);
}

bool isReadable(const std::filesystem::path& folder)
{
    // A folder needs both rights: read to list its entries, execute to reach the files inside.
    return ::access(folder.c_str(), R_OK | X_OK) == 0;
}

} // namespace

CImportCameraPage::CImportCameraPage(QWidget* parent)
    : QWizardPage(parent), list(new Utils::UI::CListCtrlEx(this, this)), label(new QLabel(text(IDS_CAMERAS), this)),
      link(new Utils::UI::CLinkButton(text(IDS_CAMERA_NOT_LISTED), this))
{
    static const auto category = Logging::getCategory("CImportCameraPage::CImportCameraPage");
    setTitle(text(IDS_CHOOSE_CAMERA));
    setSubTitle(text(IDS_CHOOSE_CAMERA_SUBTITLE));
    Utils::UI::makeFontBold(label);
    label->setBuddy(list);
    list->setColumnCount(1);
    list->setHeaderLabels({QString()});
    list->setHeaderHidden(true);
    list->setRootIsDecorated(false);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->initColumns();
    list->header()->setStretchLastSection(true);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(label);
    layout->addWidget(list, 1);
    layout->addWidget(link, 0, Qt::AlignLeft);

    connect(list, &QTreeWidget::itemSelectionChanged, this, &QWizardPage::completeChanged);
    connect(link, &QAbstractButton::clicked, this, [] { HelpManager::getInstance().showHelp(HELP_CONTEXT); });

    // Observing starts only after the list is built, because an event leads to a refill of it.
    Utils::DeviceChangeNotifier::addObserver(this);
    // A failed registration is logged and the page goes on: the list can still be filled, and
    // volume changes arrive through the other notifier.
    try {
        eventCallback.Register();
    } catch (const Utils::Exceptions::SLException& e) {
        Logging::logException(category, e, L"wiaEventCallback.Register() failed");
    }
    eventCallback.addObserver(this);
}

CImportCameraPage::~CImportCameraPage()
{
    // Both notifiers hold a pointer to this page, so it has to be withdrawn before the members are
    // destroyed.
    eventCallback.removeObserver(this);
    Utils::DeviceChangeNotifier::removeObserver(this);
}

void CImportCameraPage::initializePage()
{
    fillCamerasList();
}

void CImportCameraPage::fillCamerasList()
{
    static const auto category = Logging::getCategory("CImportCameraPage::fillCamerasList");
    // Reset first: this pass also does the work of a refill still waiting, whose timer then finds
    // the flag down and does nothing. An event arriving during the pass can post a new one.
    refillPosted = false;
    list->clear();
    cameras.clear();

    std::vector<WIA::DeviceInfo> devices;
    try {
        WIA::DeviceManager::create()->getDeviceInfos(devices);
    } catch (const Utils::Exceptions::COMException& e) {
        Logging::logException(category, e, L"Wia::DeviceManager::getDeviceInfos() failed");
        // Drops whatever was gathered before the failure; the removable volumes are still listed
        // below.
        devices.clear();
    }
    for (const WIA::DeviceInfo& device : devices) {
        if (device.deviceType != WIA::DeviceInfo::DIGITAL_CAMERA)
            continue;
        CameraInfo camera;
        camera.type = CameraInfo::WIA_CAMERA;
        camera.deviceInfo = device;
        // The size is taken before the push, so it is the index the camera is about to get: with
        // two entries present, the row stores 2 and the camera lands in slot 2.
        list->addItem({QString::fromStdWString(device.deviceName)}, uint32_t(cameras.size()));
        cameras.push_back(camera);
    }

    for (const Utils::Volume& volume : Utils::VolumeTable::list()) {
        if (volume.kind != Utils::VolumeKind::Removable || !isReadable(volume.mount.mountPoint))
            continue;
        CameraInfo camera;
        camera.type = CameraInfo::DRIVE_CAMERA;
        camera.rootPath = Utils::pathToText(volume.mount.mountPoint);
        // The root always ends in a slash: /media/card becomes /media/card/, while / stays as it
        // is.
        if (camera.rootPath.empty() || camera.rootPath.back() != L'/')
            camera.rootPath += L'/';
        list->addItem({QString::fromStdWString(volumeName(volume, camera.rootPath))}, uint32_t(cameras.size()));
        cameras.push_back(camera);
    }
    // No row is preselected, so Next stays disabled until the user picks a camera, even after a
    // refill in the background.
    list->setCurrentItem(nullptr);
    list->clearSelection();
    emit completeChanged();
}

bool CImportCameraPage::getSelectedCamera(CameraInfo& camera) const
{
    const QList<QTreeWidgetItem*> selected = list->selectedItems();
    if (selected.isEmpty())
        return false;
    const auto* row = static_cast<const Utils::UI::CListCtrlEx::Item*>(selected.front());
    // Guards the vector access against a row whose index no longer fits the table.
    if (row->itemData() >= cameras.size())
        return false;
    camera = cameras[row->itemData()];
    return true;
}

bool CImportCameraPage::isComplete() const
{
    return !list->selectedItems().isEmpty();
}

bool CImportCameraPage::onDeviceChange(Utils::DeviceEvent, const std::filesystem::path&)
{
    postRefill();
    return true;
}

void CImportCameraPage::onDeviceEvent(WIA::DeviceEventType, const tstring&, int32_t deviceType)
{
    // Events of other device types are ignored, since the list shows only digital cameras from
    // this source.
    if (deviceType == WIA::DeviceInfo::DIGITAL_CAMERA)
        postRefill();
}

// Ranks all rows as equal, so the comparison never puts a volume ahead of a camera or the reverse.
int CImportCameraPage::compareItems(uint32_t, uint32_t, int)
{
    return 0;
}

void CImportCameraPage::postRefill()
{
    if (refillPosted)
        return;
    refillPosted = true;
    // A zero timer fires once control is back in the event loop. Three events before that post one
    // refill, as the flag stops the second and third. With the page as context, Qt drops the call
    // if the page is destroyed first.
    QTimer::singleShot(0, this, [this] {
        if (refillPosted)
            fillCamerasList();
    });
}

} // namespace Import
