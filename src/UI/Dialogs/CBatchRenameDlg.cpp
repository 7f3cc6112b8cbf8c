/*
 * Asks for a base name and suffix and previews the resulting names without renaming anything. The
 * constructor lists the current names, one row per image id, and each edit runs updatePreview(),
 * which reads the controls and asks Images::Renamer for the new names. accept() applies the same
 * base name check as the preview before letting the dialog close. showBatchRenameDlg() loads the
 * options beforehand and saves them after OK.
 */
#include "UI/Dialogs/CBatchRenameDlg.h"

#include "Images/BatchCatalogue.h"
#include "UI/Dialogs/DialogHelp.h"
#include "UI/Utils/DialogHelpers.h"
#include "UI/Utils/DialogMessageBoxService.h"
#include "Utils/FileUtils.h"
#include "Utils/MessageBoxService.h"
#include "Utils/StringTable.h"

#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <map>

namespace {

constexpr uint32_t STR_CURRENT_NAME = 1176;
constexpr uint32_t STR_NEW_NAME = 1177;
constexpr uint32_t STR_INVALID = 1178;
constexpr uint32_t STR_INVALID_BASE_NAME = 10190;
constexpr uint32_t STR_BATCH_RENAME_DLG_ERROR = 189;
constexpr uint32_t STR_BATCH_RENAME_DLG_OK = 191;

using ::Utils::UI::text;

} // namespace

// The catalogue is kept by reference and must outlive the dialog; the options and the ids are
// copied.
CBatchRenameDlg::CBatchRenameDlg(Images::BatchCatalogue& catalogue, const Images::RenameOptions& options,
                                 const std::vector<int32_t>& imageIds, QWidget* parent)
    : QDialog(parent), _catalogue(catalogue), _options(options), _imageIds(imageIds)
{
    setWindowTitle(QStringLiteral("Batch Rename"));
    auto* layout = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    auto* baseLabel = new QLabel(QStringLiteral("&Base Name:"), this);
    _baseName = new QLineEdit(this);
    _baseName->setObjectName(QStringLiteral("baseNameBox"));
    // The limit also applies to setText() below, so a longer stored base name is cut to 210
    // characters.
    _baseName->setMaxLength(MAX_BASE_NAME_LENGTH);
    baseLabel->setBuddy(_baseName);
    grid->addWidget(baseLabel, 0, 0);
    grid->addWidget(_baseName, 0, 1, 1, 2);
    grid->addWidget(new QLabel(QStringLiteral("Suffix:"), this), 1, 0);
    _numbers = new QRadioButton(QStringLiteral("&Numbers"), this);
    _numbers->setObjectName(QStringLiteral("numbersRadio"));
    _dateTime = new QRadioButton(QStringLiteral("&Date and Time"), this);
    _dateTime->setObjectName(QStringLiteral("dateTimeRadio"));
    grid->addWidget(_numbers, 1, 1);
    grid->addWidget(_dateTime, 1, 2);
    layout->addLayout(grid);
    layout->addWidget(new QLabel(QStringLiteral("Preview:"), this));
    _preview = new QTreeWidget(this);
    _preview->setObjectName(QStringLiteral("previewList"));
    _preview->setRootIsDecorated(false);
    _preview->setHeaderLabels({text(STR_CURRENT_NAME), text(STR_NEW_NAME)});
    _preview->setMinimumSize(420, 220);
    layout->addWidget(_preview, 1);
    DialogHelp::addOkCancelHelp(*this, *layout, DialogHelp::contextOfDialog(SINGLE_RENAME_DIALOG));

    // Row i belongs to _imageIds[i]. updatePreview() finds its rows by this index, so neither the
    // list nor the tree may be reordered or filtered alone.
    for (int32_t id : _imageIds) {
        Images::BatchImage image;
        _catalogue.getImage(id, image);
        auto* row = new QTreeWidgetItem(_preview);
        row->setText(0, QString::fromStdWString(image.getFileName()));
    }
    _baseName->setText(QString::fromStdWString(_options.baseName));
    (_options.suffix == Images::RenameOptions::SUFFIX_COUNTER ? _numbers : _dateTime)->setChecked(true);
    // Fills the second column once by hand, since the signals are connected only afterwards.
    updatePreview();
    connect(_baseName, &QLineEdit::textChanged, this, &CBatchRenameDlg::updatePreview);
    // clicked comes just from the button the user picks; toggled would come from both and compute
    // the names twice for one change.
    connect(_numbers, &QRadioButton::clicked, this, &CBatchRenameDlg::updatePreview);
    connect(_dateTime, &QRadioButton::clicked, this, &CBatchRenameDlg::updatePreview);
}

// Overwrites _options at each preview, so they follow the controls even if the dialog is cancelled
// later; the caller saves them only after OK.
void CBatchRenameDlg::readControls()
{
    _options.baseName = _baseName->text().toStdWString();
    _options.suffix = _numbers->isChecked() ? Images::RenameOptions::SUFFIX_COUNTER
                                            : Images::RenameOptions::SUFFIX_DATE_TIME;
}

void CBatchRenameDlg::updatePreview()
{
    readControls();
    // Keyed by image id, so an id listed twice shows the same new name in both of its rows.
    std::map<int32_t, tstring> newNames;
    // A base name that fails the check leaves the map empty, and the loop below then marks each
    // row as invalid.
    if (Utils::isValidFileName(_options.baseName) && !_imageIds.empty())
        Images::Renamer(_catalogue).computeNewNames(_imageIds, _options, newNames);
    for (size_t i = 0; i < _imageIds.size(); ++i) {
        const auto found = newNames.find(_imageIds[i]);
        const QString newName =
            found == newNames.end() ? text(STR_INVALID) : QString::fromStdWString(found->second);
        _preview->topLevelItem(int(i))->setText(1, newName);
    }
    // Done after the loop, so the widths fit the names just set.
    _preview->resizeColumnToContents(0);
    _preview->resizeColumnToContents(1);
}

void CBatchRenameDlg::accept()
{
    readControls();
    // Checks the base name alone; the names computed for the preview are not looked at here.
    if (!Utils::isValidFileName(_options.baseName)) {
        Utils::UI::ErrorDialogRequest request(
            Utils::formatted(Utils::StringTable::get(STR_INVALID_BASE_NAME), _options.baseName), STR_BATCH_RENAME_DLG_ERROR,
            Utils::UI::MessageIcon::Stop);
        request.addButton(STR_BATCH_RENAME_DLG_OK);
        // Must stay a named object to last through run().
        Utils::UI::DialogMessageBoxService::OwnerScope owner(this);
        Utils::UI::MessageBoxService::run(request);
        _baseName->setFocus();
        // Skipping QDialog::accept() keeps the dialog open, with the focus back on the base name.
        return;
    }
    QDialog::accept();
}

bool showBatchRenameDlg(Images::BatchCatalogue& catalogue, const std::vector<int32_t>& imageIds, QWidget* parent)
{
    Images::RenameOptions options;
    options.load();
    CBatchRenameDlg dialog(catalogue, options, imageIds, parent);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    // Only the options are stored here; the files keep their names.
    dialog.getOptions().save();
    return true;
}
