/*
 * Keeps the crop tool's aspect ratio with the full and cropped sizes, and shows them in radio
 * buttons and labels. User input, whether a click or a routed command, ends in onRatioButton(),
 * onRotate() or onCommand(), which tell the observer. The setters only store a value and refresh
 * the display through loadControls(), so the observer can push values back without being notified
 * in turn. The observer is optional and is checked before each call.
 */
#include "UI/BigImage/CropPanel.h"

#include "UI/Dialogs/CropDlgHelper.h"
#include "UI/Utils/CCaptionBar.h"
#include "UI/Utils/XPThemes.h"
#include "Utils/Exceptions.h"
#include "Utils/StringTable.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {

constexpr uint32_t IDS_CROP = 308;
constexpr uint32_t IDS_SIZE_FORMAT = 10172;

QString sizeText(QSize size)
{
    return QString::fromStdWString(
        Utils::formatted(Utils::StringTable::get(IDS_SIZE_FORMAT), size.width(), size.height()));
}

} // namespace

CropPanel::CropPanel(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("cropPanel"));
    setAutoFillBackground(true);
    createCaption(this, QString::fromStdWString(Utils::StringTable::get(IDS_CROP)), true, false);
    auto* layout = new QVBoxLayout(this);
    // The top margin clears the caption, and the right one adds the painted edge to the usual gap:
    // 8 + 5 = 13 pixels.
    layout->setContentsMargins(8, getCaption()->recalcLayout() + 8, 8 + EDGE_WIDTH, 8);
    auto* sizes = new QGridLayout();
    sizes->addWidget(new QLabel(tr("Full Size:"), this), 0, 0);
    fullLabel = new QLabel(this);
    sizes->addWidget(fullLabel, 0, 1);
    sizes->addWidget(new QLabel(tr("Cropped:"), this), 1, 0);
    croppedLabel = new QLabel(this);
    croppedLabel->setObjectName(QStringLiteral("croppedSize"));
    sizes->addWidget(croppedLabel, 1, 1);
    layout->addLayout(sizes);

    auto* group = new QGroupBox(tr("Aspect Ratio"), this);
    auto* groupLayout = new QVBoxLayout(group);
    // The order must follow the control IDs, because ratioButton() indexes the array by id -
    // IDC_MANUAL: IDC_8X10 gives 1295 - 1292 = 3, the fourth entry.
    const std::pair<uint32_t, const char*> radios[] = {
        {IDC_MANUAL, "&Manual"}, {IDC_4X6, "&4 x 6"}, {IDC_5X7, "&5 x 7"}, {IDC_8X10, "&8 x 10"},
        {IDC_SQUARE, "&Square"}};
    for (size_t i = 0; i < std::size(radios); ++i) {
        const uint32_t id = radios[i].first;
        buttons[i] = new QRadioButton(tr(radios[i].second), group);
        buttons[i]->setObjectName(QStringLiteral("ratio%1").arg(id));
        groupLayout->addWidget(buttons[i]);
        // The clicked signal is not emitted by setChecked(), so loadControls() can tick a button
        // without coming back into onRatioButton().
        connect(buttons[i], &QRadioButton::clicked, this, [this, id] { onRatioButton(id); });
    }
    auto* rotate = new QPushButton(tr("&Rotate"), group);
    rotate->setObjectName(QStringLiteral("rotateRatio"));
    groupLayout->addWidget(rotate);
    connect(rotate, &QPushButton::clicked, this, &CropPanel::onRotate);
    layout->addWidget(group);

    auto* row = new QHBoxLayout();
    auto* ok = new QPushButton(tr("OK"), this);
    ok->setObjectName(QStringLiteral("cropOK"));
    auto* cancel = new QPushButton(tr("Cancel"), this);
    cancel->setObjectName(QStringLiteral("cropCancel"));
    row->addWidget(ok);
    row->addWidget(cancel);
    layout->addLayout(row);
    layout->addStretch(1);
    connect(ok, &QPushButton::clicked, this, [this] { onCommand(IDOK_CROP); });
    connect(cancel, &QPushButton::clicked, this, [this] { onCommand(IDCANCEL_CROP); });
    loadControls();
}

QRadioButton* CropPanel::ratioButton(uint32_t id) const
{
    SL_ASSERT(id >= IDC_MANUAL && id <= IDC_SQUARE);
    return buttons[id - IDC_MANUAL];
}

void CropPanel::setFullSize(QSize size)
{
    fullSize = size;
    croppedSize = QSize(0, 0);
    aspectRatio.orient(size.width(), size.height());
    loadControls();
}

void CropPanel::setCroppedSize(const QRect& selection)
{
    croppedSize = selection.size();
    loadControls();
}

void CropPanel::setAspectRatio(const Utils::UI::AspectRatio& ratio)
{
    aspectRatio = ratio;
    loadControls();
}

void CropPanel::loadControls()
{
    // A ratio that maps to no button in the range leaves the present tick alone.
    const int button = CropDlgHelper::aspectRatioToButton(aspectRatio);
    if (button >= int(IDC_MANUAL) && button <= int(IDC_SQUARE))
        ratioButton(uint32_t(button))->setChecked(true);
    // Written only when they differ, so the labels do not flicker.
    const QString full = sizeText(fullSize);
    if (fullLabel->text() != full)
        fullLabel->setText(full);
    const QString cropped = sizeText(croppedSize);
    if (croppedLabel->text() != cropped)
        croppedLabel->setText(cropped);
}

void CropPanel::onRatioButton(uint32_t id)
{
    const Utils::UI::AspectRatio previous = aspectRatio;
    Utils::UI::AspectRatio ratio = CropDlgHelper::buttonToAspectRatio(int(id));
    // The old ratio's shape decides how the new one lies. With 6 x 4 in force, choosing 5 x 7
    // gives 7 x 5; with 4 x 6 in force neither branch applies and 5 x 7 stays upright.
    if (previous.width == previous.height) {
        // From square or manual: the image's orientation.
        ratio.orient(fullSize.width(), fullSize.height());
    } else if (previous.width > previous.height && !ratio.isManual()) {
        // The table's ratios are upright: lying like the one before.
        ratio.orient(2, 1);
    }
    // Comes before the equality test because a command reaches this method without a click; the
    // tick is then right even if the ratio does not change.
    ratioButton(id)->setChecked(true);
    if (ratio == aspectRatio)
        return;
    aspectRatio = ratio;
    // The new ratio is already stored, so the observer can read it with getAspectRatio().
    if (observer)
        observer->onAspectRatioChanged(false);
    loadControls();
}

void CropPanel::onRotate()
{
    // 4 x 6 becomes 6 x 4. Equal sides stay the same, yet the observer is still told, with true to
    // mark a rotation.
    std::swap(aspectRatio.width, aspectRatio.height);
    if (observer)
        observer->onAspectRatioChanged(true);
    loadControls();
}

void CropPanel::setCaptionState(int state)
{
    // Read before the base class applies the new state. Only a change from shown to hidden is
    // reported, so hiding a hidden panel again stays silent.
    const bool wasShown = getCaptionState() != 0;
    UIPanel::setCaptionState(state);
    if (state == 0 && wasShown && observer)
        observer->onCropPanelHidden();
}

bool CropPanel::onCommand(uint32_t id)
{
    switch (id) {
    case IDOK_CROP:
    case IDCANCEL_CROP:
        // Both commands count as handled even without an observer.
        if (observer)
            observer->onCropPanelClosed(id == IDOK_CROP);
        return true;
    case IDC_ROTATE:
        onRotate();
        return true;
    default:
        // Relies on the five ratio IDs being consecutive, 1292 to 1296; the two size IDs just
        // below them are not commands and fall through to false.
        if (id >= IDC_MANUAL && id <= IDC_SQUARE) {
            onRatioButton(id);
            return true;
        }
        return false;
    }
}

bool CropPanel::onUpdateCommand(uint32_t id, Utils::UI::CommandState& state)
{
    if (id == IDOK_CROP || id == IDCANCEL_CROP || (id >= IDC_MANUAL && id <= IDC_ROTATE)) {
        state.enabled = true;
        return true;
    }
    return false;
}

void CropPanel::paintEvent(QPaintEvent*)
{
    // The right edge looks like a splitter bar between the panel and the
    // picture.
    QPainter painter(this);
    const QRect edge(width() - EDGE_WIDTH, 0, EDGE_WIDTH, height());
    painter.fillRect(edge, palette().color(QPalette::Window).darker(110));
    painter.setPen(palette().color(QPalette::Mid));
    // A one-pixel outline reaches one pixel past the rectangle's width and height, so both are
    // reduced by one to keep the line inside the edge.
    painter.drawRect(edge.adjusted(0, 0, -1, -1));
}
