/*
 * Joins four pages into one wizard whose route depends on the chosen import type. The intro page's
 * signal reaches chooseType(), which stores the type and moves on; nextId() then reads that type
 * to pick each following page. Options go out to the pages in setOptions() and come back in
 * collectOptions().
 */
#include "HLFeatures/Wizards/CImportWizard.h"

#include "HLFeatures/PathFolder.h"
#include "HLFeatures/Wizards/CChooseFoldersPage.h"
#include "HLFeatures/Wizards/CImportCameraPage.h"
#include "HLFeatures/Wizards/CImportCopyOptionsPage.h"
#include "HLFeatures/Wizards/CImportIntroPage.h"
#include "Utils/FileUtils.h"
#include "Utils/StringTable.h"

namespace Import {

namespace {

constexpr uint32_t IDS_IMPORT_WIZARD = 7901;
constexpr uint32_t IDS_IMPORT_WIZARD_CHOOSE_FOLDERS_SUBTITLE = 7902;
constexpr uint32_t IDS_IMPORT_WIZARD_CATALOG_FOLDERS_LABEL = 7903;
constexpr uint32_t IDS_COPY_FOLDERS_LABEL = 7904;

} // namespace

CImportWizard::CImportWizard(QWidget* parent)
    : WizardFrame(IDS_IMPORT_WIZARD, HELP_CONTEXT, parent), intro(new CImportIntroPage),
      folders(new CChooseFoldersPage(IDS_IMPORT_WIZARD, HELP_CONTEXT, IDS_IMPORT_WIZARD_CHOOSE_FOLDERS_SUBTITLE,
                                     IDS_IMPORT_WIZARD_CATALOG_FOLDERS_LABEL, false, true)),
      camera(new CImportCameraPage), copyOptions(new CImportCopyOptionsPage)
{
    setOption(QWizard::NoBackButtonOnStartPage, true);
    setPage(INTRO_PAGE, intro);
    setPage(FOLDERS_PAGE, folders);
    setPage(CAMERA_PAGE, camera);
    setPage(COPY_OPTIONS_PAGE, copyOptions);
    setStartId(INTRO_PAGE);
    connect(intro, &CImportIntroPage::typeChosen, this, &CImportWizard::chooseType);
    connect(this, &QWizard::currentIdChanged, this, &CImportWizard::onPageChanged);
    // Sets the intro page's buttons at once, before the wizard has been shown and has reported any
    // page.
    onPageChanged(INTRO_PAGE);
}

void CImportWizard::setOptions(const ImportOptions& newOptions)
{
    options = newOptions;
    folders->setOptions(options.chooseFolders);
    copyOptions->setValues(options);
}

void CImportWizard::chooseType(ImportOptions::ImportType type)
{
    options.importType = type;
    const bool catalogue = type == ImportOptions::CATALOG_FOLDERS;
    folders->update(catalogue ? IDS_IMPORT_WIZARD_CATALOG_FOLDERS_LABEL : IDS_COPY_FOLDERS_LABEL, false, catalogue);
    // Must come after the type is stored, because next() asks nextId() for the target. It does not
    // consult isComplete(), so the intro page can answer false there and still be left.
    next();
}

// The routes are 0, 1 for cataloguing folders, 0, 1, 3 for copying folders and 0, 2, 3 for copying
// from a camera. The answer -1 tells QWizard that the page is the last one.
int CImportWizard::nextId() const
{
    switch (currentId()) {
    case INTRO_PAGE:
        return options.importType == ImportOptions::COPY_CAMERA ? CAMERA_PAGE : FOLDERS_PAGE;
    case FOLDERS_PAGE:
        return options.importType == ImportOptions::COPY_FOLDERS ? COPY_OPTIONS_PAGE : -1;
    case CAMERA_PAGE:
        return COPY_OPTIONS_PAGE;
    default:
        return -1;
    }
}

void CImportWizard::onPageChanged(int id)
{
    // The intro page moves on only through its type buttons.
    if (id == INTRO_PAGE)
        setButtonLayout({QWizard::Stretch, QWizard::CancelButton, QWizard::HelpButton});
    else
        setButtonLayout({QWizard::Stretch, QWizard::BackButton, QWizard::NextButton, QWizard::FinishButton,
                         QWizard::CancelButton, QWizard::HelpButton});
}

void CImportWizard::collectOptions()
{
    options.chooseFolders = folders->getOptions();
    copyOptions->getValues(options);
    if (options.importType != ImportOptions::COPY_CAMERA)
        return;
    CameraInfo chosen;
    if (!camera->getSelectedCamera(chosen))
        return;
    options.camera = chosen;
    // The folders page is not on the camera route, so its choice must not mix into the import. A
    // drive camera then gets its root path as the one selected folder; for other cameras both
    // lists stay empty.
    options.chooseFolders.looseFiles.clear();
    options.chooseFolders.folders.clear();
    if (chosen.type == CameraInfo::DRIVE_CAMERA)
        options.chooseFolders.folders.selectFolder(PathFolder(Utils::pathFromText(chosen.rootPath)));
}

} // namespace Import
