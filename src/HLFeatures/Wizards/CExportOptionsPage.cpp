/*
 * Edits two parts of an export record, the destination and the image modifications, on copies held
 * by the page. setValues() fills the copies, initializePage() moves them into the controls, and
 * leaving forward reads the controls back for getValues() to hand out. The destination also steers
 * the wizard: a folder ends it here, a disc leads to the page numbered discPageId. A folder must
 * be accepted and created before the page lets go.
 */
#include "HLFeatures/Wizards/CExportOptionsPage.h"

#include "HLFeatures/OperationErrors.h"
#include "UI/Utils/DialogHelpers.h"
#include "UI/Utils/ImageSizeCombo.h"
#include "UI/Utils/JpegQualityCombo.h"
#include "Utils/Exceptions.h"
#include "Utils/FileUtils.h"
#include "Utils/Logging.h"
#include "Utils/MessageBoxService.h"
#include "Utils/StringTable.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFont>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {

constexpr uint32_t IDS_EXPORT_OPTIONS_PAGE_TITLE = 7111;
constexpr uint32_t IDS_EXPORT_OPTIONS_PAGE_SUBTITLE = 7112;
constexpr uint32_t IDS_DESTINATION = 7113;
constexpr uint32_t IDS_FOLDER = 7114;
constexpr uint32_t IDS_DISC = 7115;
constexpr uint32_t IDS_EXPORT_OPTIONS_PAGE_BROWSE = 7118;
constexpr uint32_t IDS_SELECT_FOLDER = 7119;
constexpr uint32_t IDS_MODIFY = 7120;
constexpr uint32_t IDS_MAX_SIZE = 7121;
constexpr uint32_t IDS_QUALITY = 7123;
constexpr uint32_t IDS_CANT_CREATE_FOLDER = 10036;

using ::Utils::UI::text;

const Utils::UI::ImageSizeItem SIZES[] = {
    {640, 480}, {800, 600}, {1024, 768}, {-1, 0}, {-2, 0},
};

QLabel* boldLabel(const QString& caption, QWidget* parent)
{
    auto* label = new QLabel(caption, parent);
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    return label;
}

} // namespace

CExportOptionsPage::CExportOptionsPage(QWidget* parent)
    : QWizardPage(parent), folderRadio(new QRadioButton(text(IDS_FOLDER), this)),
      discRadio(new QRadioButton(text(IDS_DISC), this)), destEdit(new QLineEdit(this)),
      browseButton(new QPushButton(text(IDS_EXPORT_OPTIONS_PAGE_BROWSE), this)), modifyBox(new QCheckBox(text(IDS_MODIFY), this)),
      sizeBox(new QComboBox(this)), qualityBox(new QComboBox(this))
{
    setTitle(text(IDS_EXPORT_OPTIONS_PAGE_TITLE));
    setSubTitle(text(IDS_EXPORT_OPTIONS_PAGE_SUBTITLE));
    auto* group = new QButtonGroup(this);
    group->addButton(folderRadio, OutputDestination::DEST_FOLDER);
    group->addButton(discRadio, OutputDestination::DEST_DISC);
    QFont bold = modifyBox->font();
    bold.setBold(true);
    modifyBox->setFont(bold);
    auto* sizeLabel = new QLabel(text(IDS_MAX_SIZE), this);
    sizeLabel->setBuddy(sizeBox);
    auto* qualityLabel = new QLabel(text(IDS_QUALITY), this);
    qualityLabel->setBuddy(qualityBox);
    // The edit has no label of its own, so screen readers get the radio's caption, without the &
    // that marks its shortcut key.
    destEdit->setAccessibleName(folderRadio->text().remove(QLatin1Char('&')));

    auto* grid = new QGridLayout;
    grid->addWidget(folderRadio, 0, 0);
    grid->addWidget(destEdit, 0, 1);
    grid->addWidget(browseButton, 0, 2);
    grid->addWidget(discRadio, 1, 0, 1, 3);
    auto* modifyGrid = new QGridLayout;
    modifyGrid->setContentsMargins(20, 0, 0, 0);
    modifyGrid->addWidget(sizeLabel, 0, 0);
    modifyGrid->addWidget(sizeBox, 0, 1);
    modifyGrid->addWidget(qualityLabel, 1, 0);
    modifyGrid->addWidget(qualityBox, 1, 1);
    modifyGrid->setColumnStretch(2, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(boldLabel(text(IDS_DESTINATION), this));
    layout->addLayout(grid);
    layout->addSpacing(12);
    layout->addWidget(modifyBox);
    layout->addLayout(modifyGrid);
    layout->addStretch(1);

    // The two radios exclude each other, so choosing the disc also toggles this one and a single
    // connection covers both.
    connect(folderRadio, &QRadioButton::toggled, this, [this] { updateControls(); });
    connect(modifyBox, &QCheckBox::toggled, this, [this] { updateControls(); });
    connect(browseButton, &QPushButton::clicked, this, &CExportOptionsPage::onBrowse);
}

// Changes no control; the new values show when the page is next initialized.
void CExportOptionsPage::setValues(const ExportOptions& options)
{
    destination = options.destination;
    modifications = options.imageModifications;
}

// Gives the state of the last forward leave, not what the controls hold at the moment, and leaves
// the other fields of the record untouched.
void CExportOptionsPage::getValues(ExportOptions& options) const
{
    options.destination = destination;
    options.imageModifications = modifications;
}

// A stored disc destination is shown as a folder when no burn page is set, that is, when
// discPageId is negative.
void CExportOptionsPage::initializePage()
{
    (destination.type == OutputDestination::DEST_DISC && discPageId >= 0 ? discRadio : folderRadio)
        ->setChecked(true);
    destEdit->setText(QString::fromStdWString(Utils::pathToText(destination.folder)));
    modifyBox->setChecked(modifications.modifyImages);
    // The page can be entered more than once, and without clearing, each visit would add the
    // entries again.
    sizeBox->clear();
    qualityBox->clear();
    Utils::UI::fillImageSizeCombo(*sizeBox, SIZES, modifications.outputOptions);
    ImageUtils::fillJpegQualityCombo(*qualityBox, modifications.outputOptions.formatSpec.jpegQuality);
    // setChecked() emits nothing when the state stays the same, so the enabled states need this
    // direct call.
    updateControls();
}

void CExportOptionsPage::updateControls()
{
    // Discs need the burn page after this one.
    discRadio->setEnabled(discPageId >= 0);
    const bool toFolder = folderRadio->isChecked();
    destEdit->setEnabled(toFolder);
    browseButton->setEnabled(toFolder);
    sizeBox->setEnabled(modifyBox->isChecked());
    qualityBox->setEnabled(modifyBox->isChecked());
    // Has to agree with nextId(): a folder offers Finish and has no next page, a disc offers Next.
    setFinalPage(toFolder);
    // Makes the wizard look at nextId() again and update its buttons.
    emit completeChanged();
}

// Next and Finish stay enabled whatever is typed; a bad folder is reported by validatePage()
// instead.
bool CExportOptionsPage::isComplete() const
{
    return true;
}

// For QWizard, -1 means that no page follows.
int CExportOptionsPage::nextId() const
{
    return discRadio->isChecked() ? discPageId : -1;
}

// The folder is stored even when the disc is chosen, so the typed path survives a switch of
// destination. Blanks around it are cut off.
void CExportOptionsPage::readControls()
{
    destination.type = discRadio->isChecked() ? OutputDestination::DEST_DISC : OutputDestination::DEST_FOLDER;
    destination.folder = Utils::pathFromText(destEdit->text().trimmed().toStdWString());
    modifications.modifyImages = modifyBox->isChecked();
    Utils::UI::getSelectedImageSize(*sizeBox, modifications.outputOptions);
    modifications.outputOptions.formatSpec.fileFormat = FMT_JPEG;
    // A combo box without a selection has index -1; the quality stored before then stays.
    if (qualityBox->currentIndex() >= 0)
        modifications.outputOptions.formatSpec.jpegQuality = ImageUtils::getJpegQualityFromCombo(*qualityBox);
}

// The controls are read before any check, so a refused leave has already updated the page's
// copies. onLeave is optional and runs only on the way to the disc page.
bool CExportOptionsPage::validatePage()
{
    readControls();
    if (destination.type != OutputDestination::DEST_FOLDER) {
        if (onLeave)
            onLeave();
        return true;
    }
    return makeFolder(*this, *destEdit, destination.folder);
}

// Works on its arguments alone and uses no member of the page. Each refusal returns false with the
// focus in the edit, ready for correction.
bool CExportOptionsPage::makeFolder(QWizardPage& page, QLineEdit& edit, const std::filesystem::path& folder)
{
    static const auto category = Logging::getCategory("CExportOptionsPage::makeFolder");
    // Never into a disc saved as a folder.
    if (OperationErrors::refusesDiscAsDestination(folder)) {
        edit.setFocus();
        return false;
    }
    // Relative to what would be a guess: only a whole path is taken.
    bool created = folder.is_absolute();
    // An empty or relative path such as Photos\Out skips the creation, so nothing is written to
    // the disk, and ends in the same message as a failed creation.
    if (created) {
        try {
            Utils::createDirectoryPath(folder);
        } catch (const Utils::Exceptions::SLException& e) {
            // The log keeps the cause; the user's message names only the folder. Exceptions of
            // other types are not caught here.
            Logging::logException(category, e, L"createDirectoryPath(%s) failed", Utils::pathToText(folder));
            created = false;
        }
    }
    if (!created) {
        Utils::UI::MessageBoxService::show(
            page.title().toStdWString(),
            Utils::formatted(Utils::StringTable::get(IDS_CANT_CREATE_FOLDER), Utils::pathToText(folder)),
            Utils::UI::MessageIcon::Exclamation);
        edit.setFocus();
        return false;
    }
    return true;
}

// The typed path goes in as the dialog's folder, and the edit changes only when one was chosen.
// The page's copy follows later, in readControls().
void CExportOptionsPage::onBrowse()
{
    QString folder = destEdit->text();
    if (Utils::UI::browseForFolder(this, text(IDS_SELECT_FOLDER), folder))
        destEdit->setText(folder);
}
