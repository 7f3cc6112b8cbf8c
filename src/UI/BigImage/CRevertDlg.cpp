/*
 * Lists an image's revisions and runs the chosen revert through Data::ImageReverter. fillList()
 * records one flag per row in usable, and the first selection, the controls and both actions look
 * that vector up by row index, so rows and flags must stay in the same order. A selection change
 * leads to updateControls(); each action stores the check boxes, calls the reverter and normally
 * ends the dialog with its result. The options object is held by reference, so it must outlive the
 * dialog, and it carries the ID of a new image back to the caller.
 */
#include "UI/BigImage/CRevertDlg.h"

#include "Data/DataManager.h"
#include "Data/Image.h"
#include "Data/FilesManager.h"
#include "Data/RevisionFile.h"
#include "Data/RevisionsManager.h"
#include "UI/Dialogs/DialogHelp.h"
#include "UI/Utils/DialogHelpers.h"
#include "UI/Utils/HelpKey.h"
#include "Utils/Exceptions.h"
#include "Utils/FileUtils.h"
#include "Utils/Preferences.h"
#include "Utils/StringTable.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

namespace fs = std::filesystem;

constexpr uint32_t IDS_REVERT_DLG_TITLE = 6501;
constexpr uint32_t IDS_IMAGE = 6509;
constexpr uint32_t IDS_REVERT_TO = 6510;
constexpr uint32_t IDS_REPLACE = 6504;
constexpr uint32_t IDS_REPLACE_TEXT = 6511;
constexpr uint32_t IDS_SAVE_AS_NEW = 6505;
constexpr uint32_t IDS_SAVE_AS_NEW_TEXT = 6512;
constexpr uint32_t IDS_ADD_TO_ALBUM = 6506;
constexpr uint32_t IDS_SHOW_FILE = 6507;
constexpr uint32_t IDS_REVERT_DLG_CANCEL = 192;

using ::Utils::UI::text;

Preferences optionsNode()
{
    return Preferences::root().node(L"Dialogs").node(L"Revert Image");
}

QLabel* wrappedLabel(const QString& value, QWidget* parent)
{
    auto* label = new QLabel(value, parent);
    label->setWordWrap(true);
    return label;
}

} // namespace

void RevertOptions::load()
{
    // Only the two check box choices are kept in the preferences; imageID and newImageID are left
    // as the caller set them. With nothing stored, the album box starts ticked and the file box
    // clear.
    const Preferences node = optionsNode();
    addToAlbum = node.getBoolean(L"Add To Album", true);
    showFile = node.getBoolean(L"Show File", false);
}

void RevertOptions::save() const
{
    const Preferences node = optionsNode();
    node.putBoolean(L"Add To Album", addToAlbum);
    node.putBoolean(L"Show File", showFile);
}

CRevertDlg::CRevertDlg(RevertOptions& revertOptions, const tstring& albumName, QWidget* parent)
    : QDialog(parent), options(revertOptions)
{
    // imageID has to be set before construction, because the constructor reads the image's name
    // and its revisions straight away.
    SL_ASSERT_MSG(options.imageID != Data::INVALID_ID, L"options.imageID != INVALID_ID");
    setObjectName(QStringLiteral("CRevertDlg"));
    setWindowTitle(text(IDS_REVERT_DLG_TITLE));
    auto* layout = new QVBoxLayout(this);

    auto* imageRow = new QHBoxLayout();
    imageRow->addWidget(new QLabel(text(IDS_IMAGE), this));
    fileName = new QLabel(this);
    fileName->setTextFormat(Qt::PlainText);
    imageRow->addWidget(fileName, 1);
    layout->addLayout(imageRow);

    auto* listLabel = new QLabel(text(IDS_REVERT_TO), this);
    layout->addWidget(listLabel);
    list = new Utils::UI::CListCtrlEx(this, this);
    list->setObjectName(QStringLiteral("versions"));
    list->setColumnCount(1);
    list->setHeaderHidden(true);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->setRootIsDecorated(false);
    list->initColumns();
    list->setMinimumSize(360, 150);
    listLabel->setBuddy(list);
    layout->addWidget(list, 1);
    message = wrappedLabel(QString(), this);
    message->setTextFormat(Qt::PlainText);
    layout->addWidget(message);

    replace = new QPushButton(text(IDS_REPLACE), this);
    saveAsNew = new QPushButton(text(IDS_SAVE_AS_NEW), this);
    auto* grid = new QGridLayout();
    grid->addWidget(replace, 0, 0, Qt::AlignTop);
    grid->addWidget(wrappedLabel(text(IDS_REPLACE_TEXT), this), 0, 1);
    grid->addWidget(saveAsNew, 1, 0, Qt::AlignTop);
    grid->addWidget(wrappedLabel(text(IDS_SAVE_AS_NEW_TEXT), this), 1, 1);
    grid->setColumnStretch(1, 1);
    layout->addLayout(grid);

    tstring album = Utils::StringTable::get(IDS_ADD_TO_ALBUM);
    // Only the first "%s" is filled in, and a text without one is used as it stands. The name's
    // ampersands are escaped because a check box would take a single one as the mark of its
    // shortcut key.
    const size_t at = album.find(L"%s");
    if (at != tstring::npos)
        album.replace(at, 2, Utils::escapeAmpersands(albumName));
    addToAlbum = new QCheckBox(QString::fromStdWString(album), this);
    showFile = new QCheckBox(text(IDS_SHOW_FILE), this);
    addToAlbum->setChecked(options.addToAlbum);
    showFile->setChecked(options.showFile);
    layout->addWidget(addToAlbum);
    layout->addWidget(showFile);

    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    auto* cancel = new QPushButton(text(IDS_REVERT_DLG_CANCEL), this);
    QPushButton* help = ::Utils::UI::makeHelpButton(this, DialogHelp::contextOfDialog(IDD));
    buttons->addWidget(cancel);
    buttons->addWidget(help);
    layout->addLayout(buttons);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(replace, &QPushButton::clicked, this, [this] { onReplace(); });
    connect(saveAsNew, &QPushButton::clicked, this, [this] { onSaveAsNew(); });
    connect(list, &QTreeWidget::itemSelectionChanged, this, [this] { updateControls(); });

    Data::Image image;
    if (Data::theDataManager.getImage(options.imageID, image))
        fileName->setText(QString::fromStdWString(image.getFileName()));

    // An empty name means the user cancelled the file dialog: the answer is then false and chosen
    // is left untouched. The member is public, so a caller can put another question in its place
    // after construction.
    askSavePath = [this](const fs::path& proposed, fs::path& chosen) {
        const QString file = QFileDialog::getSaveFileName(this, QString(),
                                                          QString::fromStdWString(Utils::pathToText(proposed)));
        if (file.isEmpty())
            return false;
        chosen = Utils::pathFromText(file.toStdWString());
        return true;
    };

    fillList();
    // Selects the first usable version: flags false, true, true give row 1. When none is usable,
    // this loop selects nothing.
    for (size_t i = 0; i < usable.size(); ++i) {
        if (usable[i]) {
            selectRow(int(i));
            break;
        }
    }
    // Called directly because no selection signal comes when the loop above selected nothing; the
    // four controls would otherwise stay enabled.
    updateControls();
}

// A version is usable when it is not the current one and either still has
// a file, or is light and follows a usable version (it is rebuilt from that
// one by applying its edits).
void CRevertDlg::fillList()
{
    list->clear();
    usable.clear();
    std::vector<Data::Revision> revisions;
    Data::theRevisionsManager.getImageRevisions(options.imageID, revisions);
    currentRevisionID = Data::theRevisionsManager.getCurrentRevisionID(options.imageID);
    // Carries the previous row's result along the list. Take A (heavy, with a file), B (light, no
    // file), C (current) and D (light, no file): A is usable by its file, B because it follows A,
    // C never, and D is grey because C broke the chain and D has no file of its own.
    bool previousUsable = false;
    for (const Data::Revision& revision : revisions) {
        bool ok;
        // Tested first, since the current version would otherwise pass by its file or by the
        // version before it.
        if (revision.revisionID == currentRevisionID) {
            ok = false;
        } else if (!revision.isHeavy && previousUsable) {
            ok = true;
        } else {
            std::vector<Data::RevisionFile> files;
            Data::theFilesManager.getRevisionFiles(revision.revisionID, files);
            ok = !files.empty();
        }
        // The revision ID travels as the item's unsigned data; updateControls() and both actions
        // cast it back to int32_t.
        list->addItem({QString::fromStdWString(revision.getDescription())}, uint32_t(revision.revisionID));
        if (!ok)
            list->setItemGrayed(uint32_t(revision.revisionID), true);
        // Grey rows get a flag too, which is what keeps the vector's index equal to the row
        // number.
        usable.push_back(ok);
        previousUsable = ok;
    }
    list->autoSizeColumns();
    list->header()->setStretchLastSection(true);
}

void CRevertDlg::selectRow(int row)
{
    if (Utils::UI::CListCtrlEx::Item* item = list->rowItem(row)) {
        list->setCurrentItem(item);
        item->setSelected(true);
    }
}

int CRevertDlg::selectedRow() const
{
    const QList<QTreeWidgetItem*> selected = list->selectedItems();
    return selected.isEmpty() ? -1 : list->indexOfTopLevelItem(selected.front());
}

void CRevertDlg::updateControls()
{
    const int row = selectedRow();
    // The size check covers a row that has no flag yet, since fillList() adds the row before it
    // pushes the flag.
    const bool ok = row >= 0 && size_t(row) < usable.size() && usable[size_t(row)];
    for (QWidget* control : std::initializer_list<QWidget*>{replace, saveAsNew, addToAlbum, showFile})
        control->setEnabled(ok);
    // Stays empty when nothing is selected or the row is usable, so an earlier reason is cleared.
    QString reason;
    if (row >= 0 && !ok) {
        const auto revisionID = int32_t(list->rowItem(row)->itemData());
        reason = text(revisionID == currentRevisionID ? IDS_CURRENT_VERSION : IDS_FILE_GONE);
    }
    if (message->text() != reason)
        message->setText(reason);
}

void CRevertDlg::takeOptions()
{
    // Runs before the row is checked and before the revert, so the choices are stored even if the
    // action then stops, fails or is cancelled.
    options.addToAlbum = addToAlbum->isChecked();
    options.showFile = showFile->isChecked();
    options.save();
}

void CRevertDlg::onReplace()
{
    takeOptions();
    const int row = selectedRow();
    // The method is public and can be called while its button is disabled, so the row is checked
    // again. Indexing without a size check relies on one flag for each row.
    if (row < 0 || !usable[size_t(row)])
        return;
    bool reverted = false;
    try {
        Data::ImageReverter reverter;
        // An ActivityException here counts as a failed revert and closes the dialog as rejected,
        // whereas onSaveAsNew() keeps it open.
        reverted = reverter.revertReplace(options.imageID, int32_t(list->rowItem(row)->itemData()));
    } catch (const Utils::Exceptions::ActivityException&) {
        reverted = false;
    }
    // An accepted result with newImageID still invalid tells the caller that the image was
    // replaced in place; a valid ID means a new image was made.
    SL_ASSERT_MSG(options.newImageID == Data::INVALID_ID, L"options.newImageID == INVALID_ID");
    done(reverted ? QDialog::Accepted : QDialog::Rejected);
}

void CRevertDlg::onSaveAsNew()
{
    takeOptions();
    const int row = selectedRow();
    if (row < 0 || !usable[size_t(row)])
        return;
    int32_t newImageID = Data::INVALID_ID;
    bool made = false;
    try {
        Data::ImageReverter reverter;
        made = reverter.revertToNewImage(options.imageID, int32_t(list->rowItem(row)->itemData()), newImageID,
                                         askSavePath);
    } catch (const Utils::Exceptions::ActivityException&) {
        // Cancelled by the user: the dialog stays open.
        return;
    }
    // Both a true result and a valid ID are needed before the ID is handed to the caller.
    // Otherwise options.newImageID stays as it was and the dialog is rejected.
    if (made && newImageID != Data::INVALID_ID) {
        options.newImageID = newImageID;
        done(QDialog::Accepted);
        return;
    }
    done(QDialog::Rejected);
}
