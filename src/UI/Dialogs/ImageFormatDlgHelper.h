// The format controls of the "Change Image Format" dialogs (single and
// batch): the group "Image Format" with one radio button per writeable
// format of the table below, and the JPEG quality list, usable only with
// JPEG. The helper holds the spec the controls show; its dialog calls
// initControls when it opens and readControls when it closes.
#pragma once

#include "Images/FileFormatSpec.h"

class QButtonGroup;
class QComboBox;
class QLabel;
class QWidget;

class ImageFormatDlgHelper {
public:
    // The format radio buttons, in the dialog's order, and their formats.
    struct FormatButton {
        int buttonId;
        ImageFileFormat format;
        const wchar_t* label;
    };
    static const FormatButton FORMAT_BUTTONS[5];

    FileFormatSpec spec;

    // "Dialogs/Change Image Format": JPEG and 80 when nothing is stored.
    static FileFormatSpec loadImageFormatOptions();
    static void saveImageFormatOptions(const FileFormatSpec& spec);

    // Builds the controls as children of the dialog; they go into its
    // layout as one widget.
    QWidget* createControls(QWidget* dialog);
    // Shows the spec. A stored format that has no button (possible only by
    // editing the preferences by hand) shows JPEG.
    void initControls();
    // Takes the chosen format and quality into the spec.
    void readControls();
    void enableQuality(bool enable);

    QButtonGroup* formatButtons() const { return _formats; }
    QComboBox* qualityList() const { return _quality; }

private:
    QButtonGroup* _formats = nullptr;
    QLabel* _qualityLabel = nullptr;
    QComboBox* _quality = nullptr;
};
