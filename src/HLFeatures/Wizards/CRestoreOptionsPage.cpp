/*
 * The page keeps its choices twice: in folder and restoreType, and in the controls. setValues
 * fills the two members, initializePage copies them to the controls, readControls brings the
 * user's input back, and getValues hands the members out. Since getValues never looks at the
 * controls, an edit reaches the options only after validatePage has run.
 */
#include "HLFeatures/Wizards/CRestoreOptionsPage.h"

#include "HLFeatures/Wizards/CExportOptionsPage.h"
#include "UI/Utils/DialogHelpers.h"
#include "Utils/FileUtils.h"
#include "Utils/StringTable.h"

#include <QButtonGroup>
#include <QFont>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {

constexpr uint32_t IDS_RESTORE_OPTIONS_PAGE_TITLE = 7211;
constexpr uint32_t IDS_RESTORE_OPTIONS_PAGE_SUBTITLE = 7212;
constexpr uint32_t IDS_RESTORE_OPTIONS_PAGE_FOLDER = 7214;
constexpr uint32_t IDS_RESTORE_OPTIONS_PAGE_BROWSE = 7216;
constexpr uint32_t IDS_RESTORE_OPTIONS_PAGE_SELECT_FOLDER = 7217;
constexpr uint32_t IDS_RESTORE_OPTIONS_PAGE_TYPE = 7218;
constexpr uint32_t IDS_ALL = 7219;
constexpr uint32_t IDS_NOT_ON_DESTINATION = 7220;

using ::Utils::UI::text;

QLabel* boldLabel(const QString& caption, QWidget* parent)
{
    auto* label = new QLabel(caption, parent);
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    return label;
}

} // namespace

CRestoreOptionsPage::CRestoreOptionsPage(QWidget* parent)
    : QWizardPage(parent), destEdit(new QLineEdit(this)), browseButton(new QPushButton(text(IDS_RESTORE_OPTIONS_PAGE_BROWSE), this)),
      allRadio(new QRadioButton(text(IDS_ALL), this)),
      notOnDestRadio(new QRadioButton(text(IDS_NOT_ON_DESTINATION), this))
{
    setTitle(text(IDS_RESTORE_OPTIONS_PAGE_TITLE));
    setSubTitle(text(IDS_RESTORE_OPTIONS_PAGE_SUBTITLE));
    setFinalPage(true);
    auto* group = new QButtonGroup(this);
    group->addButton(allRadio, RestoreOptions::RESTORE_ALL_IMAGES);
    group->addButton(notOnDestRadio, RestoreOptions::RESTORE_NOT_ON_DESTINATION);
    QLabel* folderLabel = boldLabel(text(IDS_RESTORE_OPTIONS_PAGE_FOLDER), this);
    folderLabel->setBuddy(destEdit);

    // The inner layouts are made without a parent; addLayout gives them to the page's layout.
    auto* folderRow = new QHBoxLayout;
    folderRow->addWidget(destEdit, 1);
    folderRow->addWidget(browseButton);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(folderLabel);
    layout->addLayout(folderRow);
    layout->addSpacing(12);
    layout->addWidget(boldLabel(text(IDS_RESTORE_OPTIONS_PAGE_TYPE), this));
    auto* types = new QVBoxLayout;
    types->setContentsMargins(20, 0, 0, 0);
    types->addWidget(allRadio);
    types->addWidget(notOnDestRadio);
    layout->addLayout(types);
    layout->addStretch(1);

    connect(browseButton, &QPushButton::clicked, this, &CRestoreOptionsPage::onBrowse);
}

void CRestoreOptionsPage::setValues(const RestoreOptions& options)
{
    folder = options.outputDestination.folder;
    restoreType = options.restoreType;
}

void CRestoreOptionsPage::getValues(RestoreOptions& options) const
{
    // The type is set along with the folder, since this page offers no other kind of destination.
    options.outputDestination.type = OutputDestination::DEST_FOLDER;
    options.outputDestination.folder = folder;
    options.restoreType = restoreType;
}

void CRestoreOptionsPage::initializePage()
{
    // QWizard calls this when the page is entered going forward, so the controls start again from
    // the stored members.
    destEdit->setText(QString::fromStdWString(Utils::pathToText(folder)));
    // Checking one button clears the other; any type but RESTORE_ALL_IMAGES ticks notOnDestRadio.
    typeButton(restoreType)->setChecked(true);
}

void CRestoreOptionsPage::readControls()
{
    // Spaces around the typed path are dropped, so " D:/Photos " is stored as "D:/Photos".
    folder = Utils::pathFromText(destEdit->text().trimmed().toStdWString());
    restoreType =
        allRadio->isChecked() ? RestoreOptions::RESTORE_ALL_IMAGES : RestoreOptions::RESTORE_NOT_ON_DESTINATION;
}

bool CRestoreOptionsPage::validatePage()
{
    // makeFolder is given the member, so the controls must be read first. Its answer decides
    // whether the wizard may go on.
    readControls();
    return CExportOptionsPage::makeFolder(*this, *destEdit, folder);
}

void CRestoreOptionsPage::onBrowse()
{
    // The current text goes in and the chosen folder comes back in the same string. The member
    // folder stays as it was until validatePage.
    QString chosen = destEdit->text();
    if (Utils::UI::browseForFolder(this, text(IDS_RESTORE_OPTIONS_PAGE_SELECT_FOLDER), chosen))
        destEdit->setText(chosen);
}
