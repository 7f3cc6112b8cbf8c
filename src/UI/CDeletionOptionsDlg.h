// The Deleting page of the Options dialog (theDeletionOptions): trash or
// permanent deletion, and the confirmations.
#pragma once

#include "UI/Utils/CPropertyPage.h"

class QCheckBox;
class QRadioButton;

namespace Options {

class CDeletionOptionsDlg : public Utils::UI::TreePropSheet::CPropertyPage {
    Q_OBJECT
public:
    static constexpr uint32_t DIALOG_ID = 255;

    CDeletionOptionsDlg();

    void onInitPage() override;
    bool onApply() override;

private:
    QRadioButton* _toTrash = nullptr;
    QRadioButton* _permanently = nullptr;
    QCheckBox* _confirmFiles = nullptr;
    QCheckBox* _confirmReadOnly = nullptr;
    QCheckBox* _confirmAlbum = nullptr;
    QCheckBox* _confirmRemove = nullptr;
};

} // namespace Options
