// The Other page of the Options dialog: the albums' text size, the start-up
// tips and the update check (theOtherOptions), and the most search results
// (theSearchOptions). A stored text size that no item holds shows the
// nearest item and stays stored until the user picks one.
#pragma once

#include "UI/Utils/CPropertyPage.h"

class QCheckBox;
class QComboBox;

namespace Utils::UI {
class AcceleratedSpinBox;
}

namespace Options {

class COtherOptionsDlg : public Utils::UI::TreePropSheet::CPropertyPage {
    Q_OBJECT
public:
    static constexpr uint32_t DIALOG_ID = 6250;

    COtherOptionsDlg();

    void onInitPage() override;
    bool onApply() override;

    // The index of the item nearest to the value (the first of two as near).
    static int nearestTextSizeItem(int value);

    QComboBox* textSizeCombo() const { return _textSize; }
    Utils::UI::AcceleratedSpinBox* maxResultsBox() const { return _maxResults; }

private:
    QComboBox* _textSize = nullptr;
    bool _textSizePicked = false;
    Utils::UI::AcceleratedSpinBox* _maxResults = nullptr;
    QCheckBox* _startupTips = nullptr;
    QCheckBox* _checkUpdates = nullptr;
};

} // namespace Options
