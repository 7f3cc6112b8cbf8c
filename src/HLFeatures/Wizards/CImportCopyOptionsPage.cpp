/*
 * Edits where imported files are copied and what happens to the sources. The values live twice:
 * setValues and getValues work on the members, initializePage copies the members to the controls,
 * and readControls copies them back when validatePage runs. So getValues returns what was last
 * validated, not what is being typed. validatePage also prepares the destination, creating the
 * base folder, and keeps the user on the page with the focus on the offending field when something
 * is refused.
 */
#include "HLFeatures/Wizards/CImportCopyOptionsPage.h"

#include "HLFeatures/Import/ImportOptions.h"
#include "HLFeatures/OperationErrors.h"
#include "UI/Utils/DialogHelpers.h"
#include "Utils/Exceptions.h"
#include "Utils/FileUtils.h"
#include "Utils/Logging.h"
#include "Utils/MessageBoxService.h"
#include "Utils/StringTable.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace Import {

namespace {

constexpr uint32_t IDS_COPY_OPTIONS = 8051;
constexpr uint32_t IDS_COPY_OPTIONS_SUBTITLE = 8052;
constexpr uint32_t IDS_DESTINATION_FOLDER = 8053;
constexpr uint32_t IDS_IMPORT_COPY_OPTIONS_PAGE_BROWSE = 8055;
constexpr uint32_t IDS_SELECT_DESTINATION = 8056;
constexpr uint32_t IDS_COPY_NON_IMAGES = 8057;
constexpr uint32_t IDS_DELETE_SOURCES = 8058;
constexpr uint32_t IDS_COPY_TO_SUBFOLDER = 8059;
constexpr uint32_t IDS_INVALID_SUBFOLDER = 8061;
constexpr uint32_t IDS_IMPORT_COPY_OPTIONS_PAGE_CANT_CREATE_FOLDER = 10036;

using ::Utils::UI::text;

} // namespace

CImportCopyOptionsPage::CImportCopyOptionsPage(QWidget* parent)
    : QWizardPage(parent), destEdit(new QLineEdit(this)), browseButton(new QPushButton(text(IDS_IMPORT_COPY_OPTIONS_PAGE_BROWSE), this)),
      subCheck(new QCheckBox(text(IDS_COPY_TO_SUBFOLDER), this)), subEdit(new QLineEdit(this)),
      nonImageBox(new QCheckBox(text(IDS_COPY_NON_IMAGES), this)),
      deleteBox(new QCheckBox(text(IDS_DELETE_SOURCES), this))
{
    setTitle(text(IDS_COPY_OPTIONS));
    setSubTitle(text(IDS_COPY_OPTIONS_SUBTITLE));
    // Lets the wizard finish from this page, so Finish goes through validatePage here.
    setFinalPage(true);
    auto* folderLabel = new QLabel(text(IDS_DESTINATION_FOLDER), this);
    folderLabel->setBuddy(destEdit);

    auto* grid = new QGridLayout;
    grid->addWidget(folderLabel, 0, 0, 1, 2);
    grid->addWidget(destEdit, 1, 0);
    grid->addWidget(browseButton, 1, 1);
    grid->addWidget(subCheck, 2, 0, 1, 2);
    grid->addWidget(subEdit, 3, 0);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addSpacing(8);
    layout->addWidget(nonImageBox);
    layout->addWidget(deleteBox);
    layout->addStretch(1);

    connect(subCheck, &QCheckBox::toggled, subEdit, &QWidget::setEnabled);
    connect(browseButton, &QPushButton::clicked, this, &CImportCopyOptionsPage::onBrowse);
}

// Only stores the values; the controls show them at the next initializePage, which also replaces
// the subfolder name taken here.
void CImportCopyOptionsPage::setValues(const ImportOptions& options)
{
    copyDestBaseFolder = options.copyDestBaseFolder;
    copyToSubfolder = options.copyToSubfolder;
    copyNonImageFiles = options.copyNonImageFiles;
    deleteSourceFilesAfterCopying = options.deleteSourceFilesAfterCopying;
    copyDestSubfolder = options.copyDestSubfolder;
}

// Writes just these five fields, so the caller can pass options that other pages have filled in.
void CImportCopyOptionsPage::getValues(ImportOptions& options) const
{
    options.copyDestBaseFolder = copyDestBaseFolder;
    options.copyToSubfolder = copyToSubfolder;
    options.copyNonImageFiles = copyNonImageFiles;
    options.deleteSourceFilesAfterCopying = deleteSourceFilesAfterCopying;
    options.copyDestSubfolder = copyDestSubfolder;
}

void CImportCopyOptionsPage::initializePage()
{
    // A new proposal every time: today's date, whatever was there.
    copyDestSubfolder = ImportOptions::getDateSubfolderName();
    destEdit->setText(QString::fromStdWString(copyDestBaseFolder));
    subCheck->setChecked(copyToSubfolder);
    subEdit->setText(QString::fromStdWString(copyDestSubfolder));
    // Needed beside the toggled connection, because setChecked emits that signal only on a change:
    // a box that is already clear and stays clear would leave the edit enabled.
    subEdit->setEnabled(copyToSubfolder);
    nonImageBox->setChecked(copyNonImageFiles);
    deleteBox->setChecked(deleteSourceFilesAfterCopying);
}

void CImportCopyOptionsPage::readControls()
{
    copyDestBaseFolder = destEdit->text().toStdWString();
    copyToSubfolder = subCheck->isChecked();
    copyDestSubfolder = subEdit->text().toStdWString();
    copyNonImageFiles = nonImageBox->isChecked();
    deleteSourceFilesAfterCopying = deleteBox->isChecked();
}

// The order matters: the controls are read first, since all checks use the members; the disc check
// comes before anything is written to the file system; the subfolder's name is checked last. Any
// refusal returns false, which keeps the wizard on this page.
bool CImportCopyOptionsPage::validatePage()
{
    static const auto category = Logging::getCategory("CImportCopyOptionsPage::validatePage");
    readControls();
    // Never into a disc saved as a folder: asked before a folder is made.
    if (refusesDiscDestination())
        return false;
    // A relative path would land wherever the program happens to run from.
    bool created = !copyDestBaseFolder.empty() && Utils::pathFromText(copyDestBaseFolder).is_absolute();
    // An empty or relative folder, such as "photos", skips creation and ends in the same message
    // as a folder that could not be made.
    if (created) {
        try {
            Utils::createDirectoryPath(Utils::pathFromText(copyDestBaseFolder));
        } catch (const Utils::Exceptions::SLException& e) {
            Logging::logException(category, e, L"createDirectoryPath(%s) failed", copyDestBaseFolder);
            // The exception goes to the log only; the user gets the common message below with the
            // folder's name.
            created = false;
        }
    }
    if (!created) {
        Utils::UI::MessageBoxService::show(title().toStdWString(),
                                           Utils::formatted(Utils::StringTable::get(IDS_IMPORT_COPY_OPTIONS_PAGE_CANT_CREATE_FOLDER),
                                                            copyDestBaseFolder),
                                           Utils::UI::MessageIcon::Exclamation);
        destEdit->setFocus();
        return false;
    }
    // The name matters only when the subfolder is wanted, so an invalid text in the disabled edit
    // doesn't block the page. The subfolder itself is not created here.
    if (copyToSubfolder && !Utils::isValidFileName(copyDestSubfolder)) {
        Utils::UI::MessageBoxService::show(title().toStdWString(), Utils::StringTable::load(IDS_INVALID_SUBFOLDER),
                                           Utils::UI::MessageIcon::Exclamation);
        subEdit->setFocus();
        return false;
    }
    return true;
}

// Returns true when the destination is refused, with the focus on the edit that caused it: the
// folder edit for the base, the subfolder edit for the combined path.
bool CImportCopyOptionsPage::refusesDiscDestination()
{
    // An empty folder is not judged here; validatePage turns it down with its own message.
    if (copyDestBaseFolder.empty())
        return false;
    const std::filesystem::path base = Utils::pathFromText(copyDestBaseFolder);
    if (OperationErrors::refusesDiscAsDestination(base)) {
        destEdit->setFocus();
        return true;
    }
    // The day's folder may be there already, as a link into a disc.
    if (copyToSubfolder && Utils::isValidFileName(copyDestSubfolder) &&
        OperationErrors::refusesDiscAsDestination(base / Utils::pathFromText(copyDestSubfolder))) {
        // Reached only when the base alone was accepted: for /photos and "trip", /photos passed
        // and /photos/trip was refused. An invalid name is never joined to the base and is left to
        // validatePage.
        subEdit->setFocus();
        return true;
    }
    return false;
}

void CImportCopyOptionsPage::onBrowse()
{
    // Works on a copy of the text, so the edit keeps its content when browsing returns false. The
    // member follows only when the page is validated.
    QString folder = destEdit->text();
    if (Utils::UI::browseForFolder(this, text(IDS_SELECT_DESTINATION), folder))
        destEdit->setText(folder);
}

} // namespace Import
