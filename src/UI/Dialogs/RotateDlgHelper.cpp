/*
 * Shows the rotate and flip choices as one exclusive group of radio buttons and maps the checked
 * one to RotateOptions and back. createControls must come first, as the other two methods use the
 * button group it makes.
 */
#include "UI/Dialogs/RotateDlgHelper.h"

#include "Utils/Exceptions.h"

#include <QButtonGroup>
#include <QGroupBox>
#include <QRadioButton>
#include <QVBoxLayout>

QWidget* RotateDlgHelper::createControls(QWidget* dialog)
{
    auto* group = new QGroupBox(QStringLiteral("Rotate/Flip Direction"), dialog);
    auto* layout = new QVBoxLayout(group);
    _buttons = new QButtonGroup(group);
    const struct {
        int id;
        const char* text;
        const char* name;
    } rows[] = {
        {IDC_ROTATE_LEFT, "Rotate &Left 90°", "rotateLeft"},
        {IDC_ROTATE_RIGHT, "Rotate &Right 90°", "rotateRight"},
        {IDC_FLIP_HORIZONTAL, "Flip &Horizontal", "flipHorizontal"},
        {IDC_FLIP_VERTICAL, "Flip &Vertical", "flipVertical"},
    };
    for (const auto& row : rows) {
        // The degree sign takes two bytes in UTF-8, so the labels need fromUtf8; the object names
        // are plain ASCII.
        auto* radio = new QRadioButton(QString::fromUtf8(row.text), group);
        radio->setObjectName(QLatin1String(row.name));
        _buttons->addButton(radio, row.id);
        layout->addWidget(radio);
    }
    return group;
}

void RotateDlgHelper::initControls()
{
    int id = 0;
    if (options.rotationType == RotateOptions::FLIP) {
        id = options.flipHorizontal ? IDC_FLIP_HORIZONTAL : IDC_FLIP_VERTICAL;
    } else {
        // Only 90 and 270 have a button. With FLIP the angle plays no part and is not checked.
        SL_ASSERT(options.rotationAngle == 90 || options.rotationAngle == 270);
        id = options.rotationAngle == 90 ? IDC_ROTATE_RIGHT : IDC_ROTATE_LEFT;
    }
    _buttons->button(id)->setChecked(true);
}

void RotateDlgHelper::readControls()
{
    // Only the fields of the chosen kind change: a flip leaves rotationAngle as it was. With
    // nothing checked the id is -1, no case matches and the options stay untouched.
    switch (_buttons->checkedId()) {
    case IDC_ROTATE_LEFT:
        options.rotationType = RotateOptions::ROTATE;
        options.rotationAngle = 270;
        return;
    case IDC_ROTATE_RIGHT:
        options.rotationType = RotateOptions::ROTATE;
        options.rotationAngle = 90;
        return;
    case IDC_FLIP_HORIZONTAL:
        options.rotationType = RotateOptions::FLIP;
        options.flipHorizontal = true;
        return;
    case IDC_FLIP_VERTICAL:
        options.rotationType = RotateOptions::FLIP;
        options.flipHorizontal = false;
        return;
    }
    SL_ASSERT_MSG(false, L"no rotate or flip button is checked");
}
