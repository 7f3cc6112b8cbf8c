/*
 * Edits a copy of the batch options and hands it back only when it can be used. The constructor
 * fills the controls from the copy, and enableControls() greys out what does not apply to the
 * chosen mode. On OK, accept() collects the values into a temporary and makes sure the destination
 * folder exists before storing them. showBatchOptionsDlg() wraps this between loading and saving
 * the stored options.
 */
#include "UI/Dialogs/CBatchOptionsDlg.h"

#include "UI/Dialogs/DialogHelp.h"
#include "UI/Utils/DialogMessageBoxService.h"
#include "Utils/Exceptions.h"
#include "Utils/FileUtils.h"
#include "Utils/MessageBoxService.h"
#include "Utils/StringTable.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

#include <filesystem>

namespace {

// String ids: the first two are looked up in the string table here, the other two are handed to
// the message box request.
constexpr uint32_t STR_CANT_CREATE_FOLDER = 10036;
constexpr uint32_t STR_SELECT_FOLDER = 10159;
constexpr uint32_t STR_WARNING = 190;
constexpr uint32_t STR_BATCH_OPTIONS_DLG_OK = 191;

// Creates the folder and its missing parents; false when it is not an
// absolute path or cannot be created.
bool makeDestinationFolder(const tstring& folder)
{
    const std::filesystem::path path(folder);
    // A relative path would depend on the current directory of the process, so it is refused
    // before anything is created.
    if (folder.empty() || !path.is_absolute())
        return false;
    try {
        Utils::createDirectoryPath(path);
    } catch (const Utils::Exceptions::SLException&) {
        return false;
    }
    // is_directory() is false for an ordinary file of that name, so such a path is refused.
    return std::filesystem::is_directory(path);
}

} // namespace

CBatchOptionsDlg::CBatchOptionsDlg(const Images::BatchOptions& options, QWidget* parent)
    : QDialog(parent), _options(options)
{
    setWindowTitle(QStringLiteral("Batch Options"));
    auto* layout = new QVBoxLayout(this);
    _replace = new QRadioButton(QStringLiteral("&Replace the files"), this);
    _replace->setObjectName(QStringLiteral("replaceRadio"));
    _create = new QRadioButton(QStringLiteral("&Create new files"), this);
    _create->setObjectName(QStringLiteral("createRadio"));
    layout->addWidget(_replace);
    layout->addWidget(_create);

    auto* grid = new QGridLayout;
    // The left margin of 20 indents these rows under "Create new files", the choice they belong
    // to.
    grid->setContentsMargins(20, 0, 0, 0);
    _folderLabel = new QLabel(QStringLiteral("&Folder:"), this);
    _folder = new QLineEdit(this);
    _folder->setObjectName(QStringLiteral("folderBox"));
    _folder->setMinimumWidth(300);
    _folderLabel->setBuddy(_folder);
    _browse = new QPushButton(QStringLiteral("&Browse..."), this);
    _browse->setObjectName(QStringLiteral("browseButton"));
    // Push buttons in a QDialog are auto-default unless told otherwise; this keeps Enter from
    // opening the folder picker.
    _browse->setAutoDefault(false);
    grid->addWidget(_folderLabel, 0, 0);
    grid->addWidget(_folder, 0, 1);
    grid->addWidget(_browse, 0, 2);
    _usePrefix = new QCheckBox(QStringLiteral("Add filename &prefix:"), this);
    _usePrefix->setObjectName(QStringLiteral("prefixCheck"));
    _prefix = new QLineEdit(this);
    _prefix->setObjectName(QStringLiteral("prefixBox"));
    // The prefix is part of a file name: a "/" would lead out of the folder.
    _prefix->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[^/]*")), _prefix));
    grid->addWidget(_usePrefix, 1, 0);
    grid->addWidget(_prefix, 1, 1, 1, 2);
    _copyUserData = new QCheckBox(QStringLiteral("Copy &description and notes"), this);
    _copyUserData->setObjectName(QStringLiteral("copyUserDataCheck"));
    _showFiles = new QCheckBox(QStringLiteral("&Show files in Files Panel"), this);
    _showFiles->setObjectName(QStringLiteral("showFilesCheck"));
    grid->addWidget(_copyUserData, 2, 0, 1, 3);
    grid->addWidget(_showFiles, 3, 0, 1, 3);
    layout->addLayout(grid);
    DialogHelp::addOkCancelHelp(*this, *layout, DialogHelp::contextOfDialog(IDD));

    (_options.replaceFiles ? _replace : _create)->setChecked(true);
    _folder->setText(QString::fromStdWString(_options.destFolder));
    _usePrefix->setChecked(_options.useFilenamePrefix);
    _prefix->setText(QString::fromStdWString(_options.filenamePrefix));
    _copyUserData->setChecked(_options.copyUserData);
    _showFiles->setChecked(_options.showFiles);
    // The signals are connected only below, after the controls are filled, so the first enabling
    // is done by hand.
    enableControls();
    // One connection serves both radio buttons: they share a parent and exclude each other, so
    // checking either one also toggles Replace.
    connect(_replace, &QRadioButton::toggled, this, &CBatchOptionsDlg::enableControls);
    connect(_usePrefix, &QCheckBox::toggled, this, &CBatchOptionsDlg::enableControls);
    connect(_browse, &QPushButton::clicked, this, &CBatchOptionsDlg::onBrowse);
}

void CBatchOptionsDlg::enableControls()
{
    const bool create = _create->isChecked();
    for (QWidget* control : std::initializer_list<QWidget*>{_folderLabel, _folder, _browse, _usePrefix,
                                                             _copyUserData, _showFiles})
        control->setEnabled(create);
    // The prefix text needs both conditions: with "Create new files" chosen and the prefix box
    // unchecked, the check box can be used but the text field stays grey.
    _prefix->setEnabled(create && _usePrefix->isChecked());
}

void CBatchOptionsDlg::onBrowse()
{
    // The picker starts at the folder now in the text field, and the field changes only if a
    // folder is chosen.
    QString folder = _folder->text();
    if (browseForFolder(QString::fromWCharArray(Utils::StringTable::get(STR_SELECT_FOLDER)), folder))
        _folder->setText(folder);
}

bool CBatchOptionsDlg::browseForFolder(const QString& title, QString& folder)
{
    const QString chosen = QFileDialog::getExistingDirectory(this, title, folder);
    // Qt returns an empty string when the picker is cancelled; `folder` then keeps its value.
    if (chosen.isEmpty())
        return false;
    folder = chosen;
    return true;
}

void CBatchOptionsDlg::accept()
{
    // Works on a copy so that a refused folder leaves _options, and with it getOptions(), as it
    // was.
    Images::BatchOptions options = _options;
    options.replaceFiles = _replace->isChecked();
    options.destFolder = _folder->text().toStdWString();
    options.useFilenamePrefix = _usePrefix->isChecked();
    options.filenamePrefix = _prefix->text().toStdWString();
    options.copyUserData = _copyUserData->isChecked();
    options.showFiles = _showFiles->isChecked();
    // With "Replace the files" the folder is neither checked nor created, so it may be empty or
    // relative; its text is still stored with the options.
    if (!options.replaceFiles && !makeDestinationFolder(options.destFolder)) {
        Utils::UI::ErrorDialogRequest request(
            Utils::formatted(Utils::StringTable::get(STR_CANT_CREATE_FOLDER), options.destFolder), STR_WARNING,
            Utils::UI::MessageIcon::Exclamation);
        request.addButton(STR_BATCH_OPTIONS_DLG_OK);
        // A named object, so that it lasts through run() below; a temporary would end with its own
        // statement.
        Utils::UI::DialogMessageBoxService::OwnerScope owner(this);
        Utils::UI::MessageBoxService::run(request);
        _folder->setFocus();
        // Leaves without QDialog::accept(), so the dialog stays open with the entered values,
        // ready for another folder.
        return;
    }
    _options = options;
    QDialog::accept();
}

bool showBatchOptionsDlg(QWidget* parent)
{
    Images::BatchOptions options;
    options.load();
    CBatchOptionsDlg dialog(options, parent);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    // These are the values accept() stored, so the destination folder already exists if new files
    // are to be created.
    dialog.getOptions().save();
    return true;
}
