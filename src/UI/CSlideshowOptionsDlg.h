// The Slideshow page of the Options dialog (theSlideshowOptions): the
// captions, the font size (14 to 140), the delay (1 to 3600 seconds) and
// repeating. Once applied, an open slideshow takes the new settings when
// the dialog closes.
#pragma once

#include "UI/Utils/CPropertyPage.h"

class QCheckBox;

namespace Utils::UI {
class AcceleratedSpinBox;
}

namespace Options {

class CSlideshowOptionsDlg : public Utils::UI::TreePropSheet::CPropertyPage {
    Q_OBJECT
public:
    static constexpr uint32_t DIALOG_ID = 254;
    static constexpr int MIN_FONT_SIZE = 14;
    static constexpr int MAX_FONT_SIZE = 140;
    static constexpr int MIN_DELAY = 1;
    static constexpr int MAX_DELAY = 3600;

    CSlideshowOptionsDlg();
    ~CSlideshowOptionsDlg() override;

    void onInitPage() override;
    bool onApply() override;

    Utils::UI::AcceleratedSpinBox* fontSizeBox() const { return _fontSize; }
    Utils::UI::AcceleratedSpinBox* delayBox() const { return _delay; }

private:
    QCheckBox* _descriptions = nullptr;
    QCheckBox* _filenames = nullptr;
    QCheckBox* _albumNotes = nullptr;
    Utils::UI::AcceleratedSpinBox* _fontSize = nullptr;
    Utils::UI::AcceleratedSpinBox* _delay = nullptr;
    QCheckBox* _repeat = nullptr;
    bool _changed = false;
};

} // namespace Options
