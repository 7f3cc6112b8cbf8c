// The side panel of image mode's crop tool: the full and cropped sizes, the
// aspect ratio (manual, 4 x 6, 5 x 7, 8 x 10, square, rotated), OK and
// Cancel. The selection itself lives in the big image panel, the panel's
// observer, which applies the crop.
#pragma once

#include "Images/AspectRatio.h"
#include "UI/Utils/CommandTarget.h"
#include "UI/Utils/UIPanel.h"

#include <QSize>
#include <QWidget>

class QLabel;
class QPushButton;
class QRadioButton;

class CropPanel : public QWidget, public Utils::UI::UIPanel, public Utils::UI::CommandTarget {
public:
    class CropObserver {
    public:
        virtual void onAspectRatioChanged(bool rotated) = 0;
        virtual void onCropPanelClosed(bool apply) = 0;
        virtual void onCropPanelHidden() = 0;

    protected:
        ~CropObserver() = default;
    };

    enum Control : uint32_t {
        IDC_FULL_SIZE = 1290,
        IDC_CROPPED_SIZE = 1291,
        IDC_MANUAL = 1292,
        IDC_4X6 = 1293,
        IDC_5X7 = 1294,
        IDC_8X10 = 1295,
        IDC_SQUARE = 1296,
        IDC_ROTATE = 1297,
        IDOK_CROP = 1,
        IDCANCEL_CROP = 2,
    };
    static constexpr int DIALOG_ID = 240;
    static constexpr int EDGE_WIDTH = 5; // the splitter-like edge on the right

    explicit CropPanel(QWidget* parent = nullptr);

    void setCropObserver(CropObserver* newObserver) { observer = newObserver; }
    // The image's size: the cropped size is zeroed and the ratio turned to
    // the image's orientation.
    void setFullSize(QSize size);
    QSize getFullSize() const { return fullSize; }
    void setCroppedSize(const QRect& selection);
    QSize getCroppedSize() const { return croppedSize; }
    Utils::UI::AspectRatio getAspectRatio() const { return aspectRatio; }
    void setAspectRatio(const Utils::UI::AspectRatio& ratio);

    // The user chose a radio button (1292..1296) or Rotate (1297).
    void onRatioButton(uint32_t id);
    void onRotate();

    void setCaptionState(int state) override;
    bool onCommand(uint32_t id) override;
    bool onUpdateCommand(uint32_t id, Utils::UI::CommandState& state) override;

    QRadioButton* ratioButton(uint32_t id) const;
    QLabel* croppedSizeLabel() const { return croppedLabel; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void loadControls();

    CropObserver* observer = nullptr;
    QSize fullSize{0, 0};
    QSize croppedSize{0, 0};
    Utils::UI::AspectRatio aspectRatio;
    QLabel* fullLabel = nullptr;
    QLabel* croppedLabel = nullptr;
    QRadioButton* buttons[5] = {};
};
