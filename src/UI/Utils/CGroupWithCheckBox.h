// A group box whose title is a check box: while it is checked the group's
// controls (its children) are enabled, while unchecked they are disabled.
// Dialog code sets and reads the check through the group box; a click is
// reported with clicked(), after the controls were updated; SetCheck reports
// nothing. Disabling the group disables its controls even when checked.
#pragma once

#include <QGroupBox>

namespace Utils::UI {

class CGroupWithCheckBox : public QGroupBox {
    Q_OBJECT
public:
    explicit CGroupWithCheckBox(const QString& title, QWidget* parent = nullptr);

    // 0 unchecked, 1 checked, 2 indeterminate (counts as checked).
    void SetCheck(int state);
    int GetCheck() const { return isChecked() ? 1 : 0; }

signals:
    // The user clicked the check box; the controls are updated already.
    void checkClicked(bool checked);
};

} // namespace Utils::UI
