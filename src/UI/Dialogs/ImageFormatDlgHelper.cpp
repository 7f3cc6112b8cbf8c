/*
 * Creates the format radio buttons and the quality list, and moves a FileFormatSpec between them
 * and the preferences. createControls() must come first because the other control methods use its
 * widgets. The owner then sets spec and calls initControls(), and readControls() later writes the
 * user's choice back to spec.
 */
#include "UI/Dialogs/ImageFormatDlgHelper.h"

#include "UI/Utils/JpegQualityCombo.h"
#include "Utils/Exceptions.h"
#include "Utils/Preferences.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QRadioButton>
#include <QVBoxLayout>

#include <algorithm>

// This table drives creation, initial selection and reading back, and its order is the order on
// screen. The ids must differ, since the button group finds a button by its id.
const ImageFormatDlgHelper::FormatButton ImageFormatDlgHelper::FORMAT_BUTTONS[5] = {
    {1060, FMT_JPEG, L"JPEG"}, {1061, FMT_TIFF, L"TIFF"}, {1062, FMT_PNG, L"PNG"},
    {1063, FMT_BMP, L"BMP"},   {1064, FMT_GIF, L"GIF"},
};

namespace {

Preferences formatNode()
{
    return Preferences(L"/Dialogs/Change Image Format");
}

// Must equal the id of the JPEG row in FORMAT_BUTTONS, as it decides when the quality list is
// enabled.
constexpr int JPEG_BUTTON = 1060;

} // namespace

FileFormatSpec ImageFormatDlgHelper::loadImageFormatOptions()
{
    FileFormatSpec spec;
    spec.load(formatNode(), FMT_JPEG, 80);
    return spec;
}

void ImageFormatDlgHelper::saveImageFormatOptions(const FileFormatSpec& spec)
{
    spec.save(formatNode());
}

QWidget* ImageFormatDlgHelper::createControls(QWidget* dialog)
{
    auto* box = new QWidget(dialog);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* group = new QGroupBox(QStringLiteral("Image Format"), box);
    auto* groupLayout = new QVBoxLayout(group);
    _formats = new QButtonGroup(box);
    for (const FormatButton& button : FORMAT_BUTTONS) {
        auto* radio = new QRadioButton(QString::fromWCharArray(button.label), group);
        radio->setObjectName(QStringLiteral("format%1").arg(button.buttonId));
        _formats->addButton(radio, button.buttonId);
        groupLayout->addWidget(radio);
    }
    layout->addWidget(group);
    auto* qualityRow = new QHBoxLayout;
    _qualityLabel = new QLabel(QStringLiteral("Quality:"), box);
    _quality = new QComboBox(box);
    _quality->setObjectName(QStringLiteral("qualityList"));
    _qualityLabel->setBuddy(_quality);
    qualityRow->addWidget(_qualityLabel);
    qualityRow->addWidget(_quality, 1);
    layout->addLayout(qualityRow);
    // The lambda keeps a pointer to this helper, so the helper must not be moved or destroyed
    // while the buttons can still be clicked.
    QObject::connect(_formats, &QButtonGroup::idClicked, box,
                     [this](int id) { enableQuality(id == JPEG_BUTTON); });
    return box;
}

void ImageFormatDlgHelper::initControls()
{
    // A format that has no button in the table falls back to JPEG.
    int checked = JPEG_BUTTON;
    for (const FormatButton& button : FORMAT_BUTTONS) {
        if (button.format == spec.fileFormat)
            checked = button.buttonId;
    }
    _formats->button(checked)->setChecked(true);
    // idClicked reports clicks by the user and not setChecked(), so the first state has to be set
    // here.
    enableQuality(checked == JPEG_BUTTON);
    // Emptying the list first lets this method run again without doubling the entries. A stored
    // quality of 0 is passed on as 1, and 250 as 100.
    _quality->clear();
    ImageUtils::fillJpegQualityCombo(*_quality, std::clamp(spec.jpegQuality, 1, 100));
}

void ImageFormatDlgHelper::readControls()
{
    const int checked = _formats->checkedId();
    // With no button checked the id is -1, which matches no row, and spec keeps its format.
    for (const FormatButton& button : FORMAT_BUTTONS) {
        if (button.buttonId == checked)
            spec.fileFormat = button.format;
    }
    // The quality is read for other formats too, so the choice is kept while the list is disabled.
    spec.jpegQuality = ImageUtils::getJpegQualityFromCombo(*_quality);
}

void ImageFormatDlgHelper::enableQuality(bool enable)
{
    _qualityLabel->setEnabled(enable);
    _quality->setEnabled(enable);
}
