#include "UI/Utils/CGroupWithCheckBox.h"

namespace Utils::UI {

CGroupWithCheckBox::CGroupWithCheckBox(const QString& title, QWidget* parent)
    : QGroupBox(title, parent)
{
    setCheckable(true);
    setChecked(false);
    // QGroupBox enables and disables its children itself when the check
    // changes (and keeps them disabled while the group is), before clicked()
    // is emitted.
    connect(this, &QGroupBox::clicked, this, &CGroupWithCheckBox::checkClicked);
}

void CGroupWithCheckBox::SetCheck(int state)
{
    const QSignalBlocker quiet(this);
    setChecked(state != 0);
}

} // namespace Utils::UI
