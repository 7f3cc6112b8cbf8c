// The Thumbnails page of the Options dialog: what image captions show and
// the thumbnail size (theThumbOptions).
#pragma once

#include "Options/ThumbOptions.h"
#include "UI/Utils/CPropertyPage.h"

#include <array>

class QCheckBox;
class QComboBox;

namespace Options {

class CThumbOptionsDlg : public Utils::UI::TreePropSheet::CPropertyPage {
    Q_OBJECT
public:
    static constexpr uint32_t DIALOG_ID = 252;

    CThumbOptionsDlg();

    void onInitPage() override;
    bool onApply() override;

    QComboBox* sizeCombo() const { return _size; }
    QCheckBox* showBox(int index) const { return _show[size_t(index)]; }

private:
    ThumbOptions _copy;
    std::array<QCheckBox*, 7> _show {};
    QComboBox* _size = nullptr;
};

} // namespace Options
