// The import wizard: the kind of import, then the folders or the camera,
// then (for copies) where the copies go. The caller hands its ImportOptions
// in before running it and takes them back after Finish; they then hold
// exactly what the pages showed, whichever way the user went.
//
// A camera seen as a drive is imported by the folder walk from its mount
// point; a camera reached through the camera layer by its device.
#pragma once

#include "HLFeatures/Import/ImportOptions.h"

#include "HLFeatures/Wizards/WizardFrame.h"

class CChooseFoldersPage;

namespace Import {

class CImportCameraPage;
class CImportCopyOptionsPage;
class CImportIntroPage;

class CImportWizard : public WizardFrame {
    Q_OBJECT
public:
    enum PageId { INTRO_PAGE = 0, FOLDERS_PAGE = 1, CAMERA_PAGE = 2, COPY_OPTIONS_PAGE = 3 };
    static constexpr uint32_t HELP_CONTEXT = 590;

    explicit CImportWizard(QWidget* parent = nullptr);

    // The options the pages start from.
    void setOptions(const ImportOptions& options);
    // The options as the pages left them (complete once the wizard closed).
    const ImportOptions& getOptions() const { return options; }

    // A type button of the intro page: the pages of that kind follow.
    void chooseType(ImportOptions::ImportType type);

    CImportIntroPage* introPage() const { return intro; }
    CChooseFoldersPage* foldersPage() const { return folders; }
    CImportCameraPage* cameraPage() const { return camera; }
    CImportCopyOptionsPage* copyOptionsPage() const { return copyOptions; }

    int nextId() const override;

protected:
    void collectOptions() override;

private:
    void onPageChanged(int id);

    ImportOptions options;
    CImportIntroPage* intro;
    CChooseFoldersPage* folders;
    CImportCameraPage* camera;
    CImportCopyOptionsPage* copyOptions;
};

} // namespace Import
