// The Backup page of the Options dialog (theStandaloneBackupOptions): the
// backup reminder and the automatic database backup. The backup folder the
// user typed is made only when OK applies the page and automatic backup is
// ticked; otherwise the text is kept as typed.
#pragma once

#include "UI/Utils/CPropertyPage.h"
#include "Utils/Utils.h"

class QCheckBox;
class QLineEdit;
class QPushButton;

namespace Utils::UI {
class AcceleratedSpinBox;
}

namespace Options {

class CStandaloneBackupOptionsDlg : public Utils::UI::TreePropSheet::CPropertyPage {
    Q_OBJECT
public:
    static constexpr uint32_t DIALOG_ID = 6320;
    static constexpr uint32_t STR_BROWSE_TITLE = 6333;

    CStandaloneBackupOptionsDlg();

    void onInitPage() override;
    bool onApply() override;

    QCheckBox* reminderBox() const { return _reminder; }
    QCheckBox* autoBackupBox() const { return _autoBackup; }
    Utils::UI::AcceleratedSpinBox* thresholdBox() const { return _threshold; }
    Utils::UI::AcceleratedSpinBox* intervalBox() const { return _interval; }
    QLineEdit* folderEdit() const { return _folder; }
    QPushButton* browseButton() const { return _browse; }

private:
    void updateEnabledControls();
    void OnBrowse();

    tstring _loadedFolder;
    QCheckBox* _reminder = nullptr;
    Utils::UI::AcceleratedSpinBox* _threshold = nullptr;
    QCheckBox* _autoBackup = nullptr;
    Utils::UI::AcceleratedSpinBox* _interval = nullptr;
    QLineEdit* _folder = nullptr;
    QPushButton* _browse = nullptr;
};

} // namespace Options
