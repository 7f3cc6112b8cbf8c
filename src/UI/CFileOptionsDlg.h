// The Files page of the Options dialog (theFileOptions): what file
// captions show, the default restore folder and image mode's questions.
// A restore folder the user typed is made only when OK applies the page;
// Cancel leaves nothing behind.
#pragma once

#include "Options/FileOptions.h"
#include "UI/Utils/CPropertyPage.h"

#include <array>

class QCheckBox;
class QLineEdit;
class QPushButton;

namespace Options {

class CFileOptionsDlg : public Utils::UI::TreePropSheet::CPropertyPage {
    Q_OBJECT
public:
    static constexpr uint32_t DIALOG_ID = 253;
    static constexpr uint32_t STR_BROWSE_TITLE = 6118;

    CFileOptionsDlg();

    void onInitPage() override;
    bool onApply() override;

    QLineEdit* restoreFolderEdit() const { return _folder; }
    QPushButton* browseButton() const { return _browse; }

private:
    void OnBrowse();

    FileOptions _copy;
    std::array<QCheckBox*, 5> _show {};
    QLineEdit* _folder = nullptr;
    QPushButton* _browse = nullptr;
    QCheckBox* _confirmSave = nullptr;
    QCheckBox* _addAfterSaveAs = nullptr;
};

} // namespace Options
