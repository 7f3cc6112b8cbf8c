/*
 * Builds the resize controls and carries their values between the widgets and the public options
 * member. A dialog calls createControls first, since the other non-static methods use the pointers
 * it fills, then initControls to show the options and readControls to take the answer back. Qt's
 * parent chain owns the widgets; the helper only points at them. setCommand needs no controls and
 * turns finished options into the size of a CmdResize.
 */
#include "UI/Dialogs/ResizeDlgHelper.h"

#include "Images/ImageCmds/CmdResize.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {

QSpinBox* makeSizeBox(QWidget* parent, const char* name)
{
    auto* box = new QSpinBox(parent);
    box->setObjectName(QLatin1String(name));
    // These are the limits ResizeOptions::load clamps to, so a box shows a loaded number
    // unchanged.
    box->setRange(ResizeOptions::MIN_SIZE, ResizeOptions::MAX_SIZE);
    box->setAccelerated(true);
    return box;
}

} // namespace

QWidget* ResizeDlgHelper::createControls(QWidget* dialog)
{
    auto* box = new QWidget(dialog);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    _methods = new QButtonGroup(box);

    auto* pixels = new QRadioButton(QStringLiteral("Pixels"), box);
    pixels->setObjectName(QStringLiteral("pixelsRadio"));
    _methods->addButton(pixels, IDC_PIXELS);
    layout->addWidget(pixels);
    _pixelControls = new QWidget(box);
    auto* pixelGrid = new QGridLayout(_pixelControls);
    pixelGrid->setContentsMargins(20, 0, 0, 0);
    _pixelWidth = makeSizeBox(_pixelControls, "pixelWidthBox");
    _pixelHeight = makeSizeBox(_pixelControls, "pixelHeightBox");
    auto* widthLabel = new QLabel(QStringLiteral("Width:"), _pixelControls);
    widthLabel->setBuddy(_pixelWidth);
    auto* heightLabel = new QLabel(QStringLiteral("Height:"), _pixelControls);
    heightLabel->setBuddy(_pixelHeight);
    _preserve = new QCheckBox(QStringLiteral("Preserve aspect ratio"), _pixelControls);
    _preserve->setObjectName(QStringLiteral("preserveBox"));
    pixelGrid->addWidget(widthLabel, 0, 0);
    pixelGrid->addWidget(_pixelWidth, 0, 1);
    pixelGrid->addWidget(heightLabel, 1, 0);
    pixelGrid->addWidget(_pixelHeight, 1, 1);
    pixelGrid->addWidget(_preserve, 2, 0, 1, 2);
    layout->addWidget(_pixelControls);

    auto* percent = new QRadioButton(QStringLiteral("Percent"), box);
    percent->setObjectName(QStringLiteral("percentRadio"));
    _methods->addButton(percent, IDC_PERCENT);
    layout->addWidget(percent);
    _percentControls = new QWidget(box);
    auto* percentRow = new QGridLayout(_percentControls);
    percentRow->setContentsMargins(20, 0, 0, 0);
    _percent = makeSizeBox(_percentControls, "percentBox");
    auto* percentLabel = new QLabel(QStringLiteral("Width and height:"), _percentControls);
    percentLabel->setBuddy(_percent);
    percentRow->addWidget(percentLabel, 0, 0);
    percentRow->addWidget(_percent, 0, 1);
    percentRow->addWidget(new QLabel(QStringLiteral("%"), _percentControls), 0, 2);
    layout->addWidget(_percentControls);

    // idClicked comes only from clicks, not from setChecked, which is why initControls calls
    // enableControls itself. The connection ends with box, but the lambda holds this, so the
    // helper must stay in place as long as the buttons can be clicked.
    QObject::connect(_methods, &QButtonGroup::idClicked, box, [this] { enableControls(); });
    return box;
}

void ResizeDlgHelper::initControls()
{
    _methods->button(options.method == ResizeOptions::PIXELS ? IDC_PIXELS : IDC_PERCENT)->setChecked(true);
    _pixelWidth->setValue(options.pixelWidth);
    _pixelHeight->setValue(options.pixelHeight);
    // One box stands for both percentages and shows the width's: a stored 50,75 appears as 50, and
    // readControls then makes it 50,50.
    _percent->setValue(options.percentWidth);
    _preserve->setChecked(options.preserveAspectRatio);
    enableControls();
}

void ResizeDlgHelper::readControls()
{
    options.method = _methods->checkedId() == IDC_PIXELS ? ResizeOptions::PIXELS : ResizeOptions::PERCENT;
    // Disabled controls are read as well, so the numbers of the method not chosen are kept too.
    options.pixelWidth = _pixelWidth->value();
    options.pixelHeight = _pixelHeight->value();
    options.percentWidth = options.percentHeight = _percent->value();
    options.preserveAspectRatio = _preserve->isChecked();
}

void ResizeDlgHelper::enableControls()
{
    // With no button checked, checkedId is -1, which counts as Percent here and in readControls.
    const bool pixels = _methods->checkedId() == IDC_PIXELS;
    _pixelControls->setEnabled(pixels);
    _percentControls->setEnabled(!pixels);
}

void ResizeDlgHelper::setCommand(const ResizeOptions& options, Images::CmdResize& command)
{
    if (options.method == ResizeOptions::PIXELS)
        command.setSize(Images::CmdResize::PIXELS, options.pixelWidth, options.pixelHeight);
    else
        command.setSize(Images::CmdResize::PERCENT, options.percentWidth, options.percentHeight);
    // The flag is passed on for Percent as well, although its check box is enabled only under
    // Pixels.
    command.preserveAspectRatio = options.preserveAspectRatio;
}
