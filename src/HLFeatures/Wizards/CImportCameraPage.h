// The import wizard's camera page: the cameras attached now, then every
// mounted removable volume that can be read (a card reader, a camera seen
// as a drive). The list refills by itself when a camera is connected or
// disconnected and when a volume is mounted or unmounted, from the page's
// construction to its destruction. Next is enabled only with a row
// selected.
#pragma once

#include "HLFeatures/Camera/CEventCallback.h"
#include "HLFeatures/Import/CameraInfo.h"
#include "UI/Utils/CListCtrlEx.h"
#include "Utils/DeviceChangeNotifier.h"

#include <QWizardPage>

#include <vector>

class QLabel;

namespace Utils::UI {
class CLinkButton;
}

namespace Import {

class CImportCameraPage : public QWizardPage,
                          public Utils::DeviceChangeNotifier::DeviceChangeObserver,
                          public WIA::CEventCallback::Observer,
                          public Utils::UI::CListCtrlEx::ListCtrlExObserver {
    Q_OBJECT
public:
    static constexpr uint32_t HELP_CONTEXT = 770;

    explicit CImportCameraPage(QWidget* parent = nullptr);
    ~CImportCameraPage() override;

    // Empties the list and the page's table, forgets the selection, and
    // lists the cameras, then the readable removable volumes.
    void fillCamerasList();
    // The camera of the selected row; false without one.
    bool getSelectedCamera(CameraInfo& camera) const;
    const std::vector<CameraInfo>& getCameras() const { return cameras; }

    Utils::UI::CListCtrlEx* camerasList() const { return list; }
    Utils::UI::CLinkButton* helpLink() const { return link; }

    void initializePage() override;
    bool isComplete() const override;

    bool onDeviceChange(Utils::DeviceEvent event, const std::filesystem::path& mountPoint) override;
    void onDeviceEvent(WIA::DeviceEventType event, const tstring& deviceID, int32_t deviceType) override;
    int compareItems(uint32_t data1, uint32_t data2, int column) override;

private:
    // Refills once the events of this moment are handled.
    void postRefill();

    WIA::CEventCallback eventCallback;
    Utils::UI::CListCtrlEx* list;
    QLabel* label;
    Utils::UI::CLinkButton* link;
    std::vector<CameraInfo> cameras;
    bool refillPosted = false;
};

} // namespace Import
