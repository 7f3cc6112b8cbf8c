/*
 * Offers four fixed proportions for a batch crop as radio buttons. The remembered proportion picks
 * the button checked at the start, and closing the dialog turns the checked button back into a
 * proportion. After OK that value is saved and set on the command.
 */
#include "UI/Dialogs/CBatchCropDlg.h"

#include "Images/ImageCmds/CmdAdaptiveCrop.h"
#include "UI/Dialogs/CropDlgHelper.h"
#include "UI/Dialogs/DialogHelp.h"

#include <QButtonGroup>
#include <QGroupBox>
#include <QRadioButton>
#include <QVBoxLayout>

CBatchCropDlg::CBatchCropDlg(const Utils::UI::AspectRatio& ratio, int32_t count, QWidget* parent)
    : CBatchPanelDlg(QStringLiteral("Batch Crop"), DialogHelp::contextOfDialog(CROP_PANEL_HELP), count, parent),
      _ratio(ratio)
{
    auto* group = new QGroupBox(QStringLiteral("Aspect Ratio"), this);
    auto* groupLayout = new QVBoxLayout(group);
    _buttons = new QButtonGroup(group);
    const struct {
        int id;
        const char* text;
    } rows[] = {
        {CropDlgHelper::IDC_RATIO_4X6, "&4 x 6"},
        {CropDlgHelper::IDC_RATIO_5X7, "&5 x 7"},
        {CropDlgHelper::IDC_RATIO_8X10, "&8 x 10"},
        {CropDlgHelper::IDC_RATIO_SQUARE, "&Square"},
    };
    for (const auto& row : rows) {
        auto* radio = new QRadioButton(QString::fromLatin1(row.text), group);
        radio->setObjectName(QStringLiteral("ratio%1").arg(row.id));
        // The control id is also the id within the group, so checkedId() can go straight into
        // buttonToAspectRatio().
        _buttons->addButton(radio, row.id);
        groupLayout->addWidget(radio);
    }
    controlsLayout()->addWidget(group);
    // Has to come before the lookup below: button() returns null for an id outside the group, and
    // its result is used at once.
    if (_ratio.isManual())
        _ratio = CropDlgHelper::buttonToAspectRatio(CropDlgHelper::IDC_RATIO_4X6);
    _buttons->button(CropDlgHelper::aspectRatioToButton(_ratio))->setChecked(true);
    finishOpening();
}

void CBatchCropDlg::done(int result)
{
    // Runs for Cancel as well; showBatchCropDlg() ignores the value then.
    _ratio = CropDlgHelper::buttonToAspectRatio(_buttons->checkedId());
    CBatchPanelDlg::done(result);
}

bool showBatchCropDlg(Images::CmdAdaptiveCrop& command, int32_t count, QWidget* parent)
{
    CBatchCropDlg dialog(CropDlgHelper::loadCropOptions(), count, parent);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    CropDlgHelper::saveCropOptions(dialog.getAspectRatio());
    command.aspectRatio = dialog.getAspectRatio();
    return true;
}
