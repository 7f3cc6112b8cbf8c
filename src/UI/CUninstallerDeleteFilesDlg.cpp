/*
 * Asks whether the database should go to the trash and, if so, moves it there together with its
 * side files and the thumbnail cache. The constructor builds the question with keeping
 * preselected. OK leads to accept, which records the choice in deleteDatabase, calls
 * deleteDatabaseFiles when the move was chosen and then closes the dialog. Success is judged by
 * whether the files are still on disk, not by what the move reported.
 */
#include "UI/CUninstallerDeleteFilesDlg.h"

#include "Data/DataManager.h"
#include "Data/FilesDeleter.h"
#include "Utils/Logging.h"
#include "Utils/MessageBoxService.h"
#include "Utils/FileUtils.h"
#include "Utils/StringTable.h"

#include <QButtonGroup>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace UI {

namespace {

constexpr uint32_t STR_UNINSTALLER_DELETE_FILES_DLG_APP_TITLE = 128;

QLabel* wrappingLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    return label;
}

} // namespace

CUninstallerDeleteFilesDlg::CUninstallerDeleteFilesDlg(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Orvanel Photo Album Uninstall"));
    auto* question = wrappingLabel(QStringLiteral("Would you like to move the database to the trash?"), this);
    QFont bold = question->font();
    bold.setBold(true);
    question->setFont(bold);
    _delete = new QRadioButton(QStringLiteral("&Move database to the trash"), this);
    _keep = new QRadioButton(QStringLiteral("Do&n't move the database (recommended)"), this);
    // Ties the two radio buttons together, so that checking one unchecks the other.
    auto* group = new QButtonGroup(this);
    group->addButton(_delete);
    group->addButton(_keep);
    _keep->setChecked(true);
    _ok = new QPushButton(QStringLiteral("OK"), this);
    _ok->setDefault(true);
    connect(_ok, &QPushButton::clicked, this, &QDialog::accept);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(question);
    layout->addWidget(wrappingLabel(
        QStringLiteral("The database contains your albums, descriptions, tags and the versions of your edits. "
                       "It goes to the trash with its thumbnails, and stays there until the trash is emptied. "
                       "Keep it if there's any chance that you'll use Orvanel Photo Album "
                       "again in the future."),
        this));
    layout->addWidget(_delete);
    layout->addWidget(_keep);
    layout->addWidget(wrappingLabel(QStringLiteral("Whatever you choose, no image files will be deleted."), this));
    layout->addWidget(_ok, 0, Qt::AlignRight);
    setMinimumWidth(420);
    _ok->setFocus();
}

// Runs for OK; Escape goes through QDialog's reject instead, so nothing is moved and
// deleteDatabase stays false.
void CUninstallerDeleteFilesDlg::accept()
{
    // Holds the user's choice, not the outcome: it stays true even when a file could not be moved,
    // and the dialog closes all the same.
    deleteDatabase = _delete->isChecked();
    if (deleteDatabase)
        deleteDatabaseFiles();
    QDialog::accept();
}

bool CUninstallerDeleteFilesDlg::deleteDatabaseFiles()
{
    static const auto category = Logging::getCategory("CUninstallerDeleteFilesDlg::deleteDatabaseFiles");
    const auto database = Data::theDataManager.getDatabasePath();
    std::vector<std::filesystem::path> files {database};
    // The catalogue runs in WAL mode: its log and index go with it.
    for (const char* suffix : {"-wal", "-shm"}) {
        // The suffix is added to the whole file name, extension included: "Albums.vlb" gives
        // "Albums.vlb-wal". operator+= on a path adds no separator, unlike operator/=.
        auto side = database;
        side += suffix;
        if (Utils::fileExists(side))
            files.push_back(side);
    }
    files.push_back(Data::theDataManager.getThumbnailsCachePath());
    bool allGone = true;
    // The loop goes on after a failure, so one stuck file doesn't keep the others from being
    // moved. A file that doesn't exist is skipped and counts as gone.
    for (const auto& file : files) {
        if (Utils::fileExists(file) &&
            Data::FilesDeleter::moveToRecycleBin(file) != Platform::Trash::TrashResult::Trashed)
            Logging::warn(category, L"Can't move %s to the trash", Utils::pathToText(file));
        // Checks the disk again after the attempt; a single file still present makes the result
        // false for good.
        allGone = allGone && !Utils::fileExists(file);
    }
    if (allGone)
        return true;
    // One message covers the whole set; the log names each file that failed.
    Utils::UI::MessageBoxService::show(Utils::StringTable::load(STR_UNINSTALLER_DELETE_FILES_DLG_APP_TITLE),
                                       Utils::StringTable::load(STR_DELETE_FAILED), Utils::UI::MessageIcon::None);
    return false;
}

} // namespace UI
