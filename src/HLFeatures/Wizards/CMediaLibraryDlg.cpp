/*
 * Lists the media with their usage and lets the user describe or delete the selected one. Rows
 * carry only the media id; the entries map holds the data behind them, and sorting as well as both
 * actions look it up there by that id. The first show event fills the list, and later changes go
 * to the media manager, the map and the row together. The map and the list must therefore hold the
 * same ids whenever the list is sorted.
 */
#include "HLFeatures/Wizards/CMediaLibraryDlg.h"

#include "Commands/WaitCursor.h"
#include "Data/DataBasic.h"
#include "Data/Drive.h"
#include "Data/MediasManager.h"
#include "HLFeatures/Wizards/CMediaDescriptionDlg.h"
#include "UI/Utils/DialogHelpers.h"
#include "UI/Utils/DialogMessageBoxService.h"
#include "UI/Utils/HelpManager.h"
#include "UI/Utils/MainWindow.h"
#include "Utils/DateTime.h"
#include "Utils/Exceptions.h"
#include "Utils/MessageBoxService.h"
#include "Utils/StringTable.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>

namespace {

constexpr uint32_t IDS_MEDIA_LIBRARY_DLG_TITLE = 11501;
constexpr uint32_t IDS_FIRST_COLUMN = 6402; // to 6410, in column order
constexpr uint32_t IDS_CHANGE_DESCRIPTION = 6411;
constexpr uint32_t IDS_MEDIAS = 6412;
constexpr uint32_t IDS_MEDIA_LIBRARY_DLG_DELETE = 6413;
constexpr uint32_t IDS_CONFIRM_DELETE = 6414;
constexpr uint32_t IDS_DELETION_LOCKED = 6415;
constexpr uint32_t IDS_CONNECTED = 6420;
constexpr uint32_t IDS_MEDIA_LIBRARY_DLG_PRODUCT_NAME = 128;
constexpr uint32_t IDS_OK = 191;
constexpr uint32_t IDS_MEDIA_LIBRARY_DLG_YES = 210;
constexpr uint32_t IDS_MEDIA_LIBRARY_DLG_NO = 211;

using ::Utils::UI::text;

// Three-way comparison that needs only operator<: 3 and 5 give -1, 5 and 3 give 1, equal values
// give 0.
template <typename T>
int compareValues(const T& a, const T& b)
{
    return a < b ? -1 : (b < a ? 1 : 0);
}

// Ignores case, so "Backup" and "backup" count as equal.
int compareTexts(const tstring& a, const tstring& b)
{
    return QString::fromStdWString(a).compare(QString::fromStdWString(b), Qt::CaseInsensitive);
}

// Fixed disks first, then removable ones, network shares, discs, the rest.
int driveTypeRank(uint32_t type)
{
    switch (type) {
    case Data::Drive::DRIVE_FIXED:
        return 0;
    case Data::Drive::DRIVE_REMOVABLE:
        return 1;
    case Data::Drive::DRIVE_REMOTE:
        return 2;
    case Data::Drive::DRIVE_CDROM:
        return 3;
    default:
        return 4;
    }
}

bool isNetwork(const Data::Media& media)
{
    return media.driveType == Data::Drive::DRIVE_REMOTE;
}

} // namespace

CMediaLibraryDlg::CMediaLibraryDlg(QWidget* parent)
    : QDialog(parent), mediaToSelect(Data::INVALID_ID), label(new QLabel(text(IDS_MEDIAS), this)),
      listCtrl(new Utils::UI::CListCtrlEx(this, this)),
      changeDescription(new QPushButton(text(IDS_CHANGE_DESCRIPTION), this)),
      remove(new QPushButton(text(IDS_MEDIA_LIBRARY_DLG_DELETE), this))
{
    setWindowTitle(text(IDS_MEDIA_LIBRARY_DLG_TITLE));
    Utils::UI::makeFontBold(label);
    label->setBuddy(listCtrl);
    listCtrl->setRootIsDecorated(false);
    listCtrl->setSelectionBehavior(QAbstractItemView::SelectRows);
    listCtrl->setSelectionMode(QAbstractItemView::SingleSelection);
    listCtrl->setUniformRowHeights(true);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Help, this);
    auto* side = new QHBoxLayout;
    side->addWidget(changeDescription);
    side->addWidget(remove);
    side->addStretch(1);
    side->addWidget(buttons);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(label);
    layout->addWidget(listCtrl, 1);
    layout->addLayout(side);

    // The default editor. It writes to the caller's text only after OK, so a cancelled dialog
    // leaves the text as it was.
    editDescription = [this](tstring& description) {
        CMediaDescriptionDlg dialog(this);
        dialog.setDescription(description);
        if (dialog.exec() != QDialog::Accepted)
            return false;
        description = dialog.getDescription();
        return true;
    };
    connect(changeDescription, &QPushButton::clicked, this, &CMediaLibraryDlg::onChangeDescription);
    connect(remove, &QPushButton::clicked, this, &CMediaLibraryDlg::onDelete);
    // Queued, so that updateButtons(), which may move the focus, runs after the list has finished
    // its own selection change. Until then the buttons can show the old state, which is one reason
    // why both actions check the selection themselves.
    connect(listCtrl, &QTreeWidget::itemSelectionChanged, this, &CMediaLibraryDlg::updateButtons,
            Qt::QueuedConnection);
    connect(listCtrl, &QTreeWidget::itemDoubleClicked, this, &CMediaLibraryDlg::onChangeDescription);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(buttons, &QDialogButtonBox::helpRequested, this,
            [] { HelpManager::getInstance().showHelp(HELP_CONTEXT); });
    resize(860, 380);
}

void CMediaLibraryDlg::showEvent(QShowEvent* event)
{
    // Qt can send a show event more than once, for instance when a hidden dialog is shown again;
    // only the first one fills the list. Selecting needs the rows, and fitting comes last because
    // the bold row can widen the columns.
    if (!filled) {
        filled = true;
        fillList();
        selectGivenMedia();
        updateButtons();
        fitColumns();
    }
    QDialog::showEvent(event);
}

// The position in the list is the column number, so the texts must be added in the order of the
// Column enum.
QStringList CMediaLibraryDlg::columnTexts(const Entry& entry)
{
    const Data::Media& media = entry.media;
    QStringList texts;
    texts << (media.isConnected ? text(IDS_CONNECTED) : QString());
    texts << QString::fromStdWString(media.rootPath);
    texts << QString::fromStdWString(media.getDriveTypeName());
    texts << QString::fromStdWString(media.volumeLabel);
    texts << QString::fromStdWString(media.description);
    // A serial number of 0 leaves the cell empty.
    texts << (media.serialNumber == 0 ? QString()
                                      : QString::fromStdWString(Data::Drive::formatSerialNumber(media.serialNumber)));
    texts << QString::number(entry.numFiles);
    // A negative size is shown as 0; cast to unsigned as it is, -1 would become about 18
    // quintillion bytes.
    texts << QString::fromStdWString(Utils::formatByteSize(uint64_t(std::max<int64_t>(entry.usedSpace, 0))));
    texts << QString::fromStdWString(Utils::formatDateTime(media.dateAdded, true, true, false));
    return texts;
}

void CMediaLibraryDlg::fillList()
{
    listCtrl->clear();
    entries.clear();
    QStringList titles;
    for (int column = 0; column < NUM_COLUMNS; ++column)
        titles << text(IDS_FIRST_COLUMN + uint32_t(column));
    listCtrl->setColumnCount(NUM_COLUMNS);
    listCtrl->setHeaderLabels(titles);
    for (int column : {int(COL_NUM_FILES), int(COL_USED_SPACE)})
        listCtrl->headerItem()->setTextAlignment(column, Qt::AlignRight | Qt::AlignVCenter);

    std::vector<Data::Media> medias;
    std::map<int32_t, Data::MediasManager::MediaUsage> usage;
    {
        // The inner block ends the wait cursor as soon as the three manager calls are done.
        Commands::WaitCursor waitCursor;
        Data::theMediasManager.refreshMedias();
        Data::theMediasManager.getAllMedias(medias);
        Data::theMediasManager.getAllMediaUsage(usage);
    }
    for (const Data::Media& media : medias) {
        Entry entry;
        entry.media = media;
        auto found = usage.find(media.mediaID);
        // A medium without a usage record is still listed, with 0 files and 0 bytes.
        if (found != usage.end()) {
            entry.numFiles = found->second.numFiles;
            entry.usedSpace = found->second.totalSize;
        }
        auto* item = listCtrl->addItem(columnTexts(entry), uint32_t(media.mediaID));
        for (int column : {int(COL_NUM_FILES), int(COL_USED_SPACE)})
            item->setTextAlignment(column, Qt::AlignRight | Qt::AlignVCenter);
        // Has to be stored before the list is sorted below, because compareItems() looks up both
        // ids with at(), which throws for an unknown one.
        entries[media.mediaID] = std::move(entry);
    }
    // By status, then by drive type; the counts from the largest down.
    listCtrl->initColumns();
    listCtrl->setColumnSortAscending(COL_NUM_FILES, false);
    listCtrl->setColumnSortAscending(COL_USED_SPACE, false);
    // The column set last is the leading sort key, so the drive type has to be set before the
    // status.
    listCtrl->setSortColumn(COL_DRIVE_TYPE);
    listCtrl->setSortColumn(COL_STATUS);
    listCtrl->sortItems();
    listCtrl->autoSizeColumns();
}

void CMediaLibraryDlg::fitColumns()
{
    // Wide enough for every column whole, within the screen.
    int columns = 0;
    for (int column = 0; column < NUM_COLUMNS; ++column)
        columns += listCtrl->columnWidth(column);
    // The difference between dialog and viewport is what margins, frame and scroll bar take. With
    // columns of 1000, a dialog of 860 and a viewport of 830, the need is 1000 + 30 + 4 = 1034.
    const int needed = columns + (width() - listCtrl->viewport()->width()) + 4;
    // Nine tenths of the usable screen width: 1728 on a screen 1920 wide. Without a known screen
    // there is no upper limit.
    const int most = screen() ? screen()->availableGeometry().width() * 9 / 10 : needed;
    if (needed > width())
        resize(std::min(needed, most), height());
}

void CMediaLibraryDlg::selectGivenMedia()
{
    if (mediaToSelect == Data::INVALID_ID)
        return;
    // The given medium may not be in the list; then nothing is selected and the focus stays where
    // it is.
    QTreeWidgetItem* item = listCtrl->findItem(uint32_t(mediaToSelect));
    if (!item)
        return;
    listCtrl->setCurrentItem(item);
    item->setSelected(true);
    listCtrl->scrollToItem(item);
    listCtrl->setItemBold(uint32_t(mediaToSelect), true);
    // Bold text is wider.
    listCtrl->autoSizeColumns();
    listCtrl->setFocus();
}

int32_t CMediaLibraryDlg::selectedMedia() const
{
    const QList<QTreeWidgetItem*> selected = listCtrl->selectedItems();
    if (selected.isEmpty())
        return Data::INVALID_ID;
    // The list allows a single selected row, so the first is the only one. The cast undoes the one
    // made when the row was added, and a negative id would survive the round trip.
    return int32_t(static_cast<Utils::UI::CListCtrlEx::Item*>(selected.front())->itemData());
}

void CMediaLibraryDlg::updateButtons()
{
    const bool hasSelection = selectedMedia() != Data::INVALID_ID;
    // Done before the buttons are disabled: Qt takes the focus away from a widget that is being
    // disabled, and it would pass to some other control instead of the list.
    if (!hasSelection && (changeDescription->hasFocus() || remove->hasFocus()))
        listCtrl->setFocus();
    changeDescription->setEnabled(hasSelection);
    remove->setEnabled(hasSelection);
}

// Gives the ascending order of two rows, identified by their media ids. Both must be in the
// entries map.
int CMediaLibraryDlg::compareItems(uint32_t data1, uint32_t data2, int column)
{
    const Entry& a = entries.at(int32_t(data1));
    const Entry& b = entries.at(int32_t(data2));
    switch (column) {
    // Negated because false sorts before true: a connected medium gives false, a missing one true,
    // and the result is -1.
    case COL_STATUS:
        // Connected first.
        return compareValues(!a.media.isConnected, !b.media.isConnected);
    case COL_DRIVE:
        // Network shares after the local media.
        if (isNetwork(a.media) != isNetwork(b.media))
            return isNetwork(a.media) ? 1 : -1;
        return compareTexts(a.media.rootPath, b.media.rootPath);
    case COL_DRIVE_TYPE:
        return compareValues(driveTypeRank(a.media.driveType), driveTypeRank(b.media.driveType));
    case COL_VOLUME_LABEL:
        return compareTexts(a.media.volumeLabel, b.media.volumeLabel);
    case COL_DESCRIPTION:
        return compareTexts(a.media.description, b.media.description);
    case COL_SERIAL_NUMBER:
        return compareValues(a.media.serialNumber, b.media.serialNumber);
    case COL_NUM_FILES:
        return compareValues(a.numFiles, b.numFiles);
    case COL_USED_SPACE:
        return compareValues(a.usedSpace, b.usedSpace);
    case COL_DATE_ADDED:
        return compareValues(a.media.dateAdded, b.media.dateAdded);
    default:
        SL_ASSERT(false);
        return 0;
    }
}

void CMediaLibraryDlg::onChangeDescription()
{
    const int32_t mediaID = selectedMedia();
    if (mediaID == Data::INVALID_ID)
        return;
    // The reference stays valid while the description dialog runs, since a std::map does not move
    // its elements and this one is not erased here.
    Entry& entry = entries.at(mediaID);
    tstring description = entry.media.description;
    if (!editDescription(description))
        return;
    // The record is read again, so the update starts from what the manager holds now and not from
    // the copy made when the list was filled.
    Data::Media media;
    Data::theMediasManager.getMedia(mediaID, media);
    media.description = description;
    Data::theMediasManager.updateMedia(media, true);
    // Keeps the map in step, so that a later sort by description and the next edit use the new
    // text.
    entry.media = media;
    if (QTreeWidgetItem* item = listCtrl->findItem(uint32_t(mediaID)))
        item->setText(COL_DESCRIPTION, QString::fromStdWString(description));
    listCtrl->autoSizeColumns();
}

void CMediaLibraryDlg::onDelete()
{
    const int32_t mediaID = selectedMedia();
    if (mediaID == Data::INVALID_ID)
        return;
    // Stands before the lock check so that it covers both message boxes, the refusal and the
    // question.
    Utils::UI::DialogMessageBoxService::OwnerScope owner(this);
    if (deletionLocked) {
        Utils::UI::ErrorDialogRequest request(Utils::StringTable::load(IDS_DELETION_LOCKED), IDS_MEDIA_LIBRARY_DLG_PRODUCT_NAME,
                                              Utils::UI::MessageIcon::Exclamation);
        request.addButton(IDS_OK);
        Utils::UI::MessageBoxService::run(request);
        return;
    }
    Utils::UI::ErrorDialogRequest request(Utils::StringTable::load(IDS_CONFIRM_DELETE), IDS_MEDIA_LIBRARY_DLG_PRODUCT_NAME,
                                          Utils::UI::MessageIcon::Exclamation);
    request.addButton(IDS_MEDIA_LIBRARY_DLG_YES);
    request.addButton(IDS_MEDIA_LIBRARY_DLG_NO);
    // Any answer other than Yes leaves the medium alone.
    if (Utils::UI::MessageBoxService::run(request) != IDS_MEDIA_LIBRARY_DLG_YES)
        return;
    {
        Commands::WaitCursor waitCursor;
        // The manager goes first: if it throws, the entry and the row are both still there.
        Data::theMediasManager.deleteMedia(mediaID);
        entries.erase(mediaID);
        // Deleting a QTreeWidgetItem also takes it out of its tree; if no row was found, deleting
        // null does nothing.
        delete listCtrl->findItem(uint32_t(mediaID));
    }
    // No other medium is chosen for the next Delete.
    listCtrl->clearSelection();
    listCtrl->setFocus();
    listCtrl->viewport()->update();
    // repaint() draws the main window at once instead of waiting for the event loop. There may be
    // no main window, hence the test.
    if (QWidget* window = Utils::UI::MainWindow::get())
        window->repaint();
    // Called directly, because the queued call for the cleared selection comes only after this
    // method has returned.
    updateButtons();
}
