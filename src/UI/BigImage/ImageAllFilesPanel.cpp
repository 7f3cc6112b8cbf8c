/*
 * Fills a list with one row per stored file of the shown image and keeps a map of row data beside
 * it. The file id ties the two together: it is the key of the map and the data of the list item,
 * so sorting, selection and the buttons all go through it. A new current image, an added file or a
 * changed medium rebuilds the list, while a removed file takes out just its own row. The
 * constructor registers the panel with the data and media managers, and the destructor must undo
 * both.
 */
#include "UI/BigImage/ImageAllFilesPanel.h"

#include "Data/FilesManager.h"
#include "Data/Media.h"
#include "Data/Revision.h"
#include "Data/RevisionFile.h"
#include "Data/RevisionsManager.h"
#include "UI/BigImage/ImageModeController.h"
#include "UI/BigImage/ImageModeHost.h"
#include "Platform/DesktopApps/FileManager.h"
#include "UI/Utils/DialogHelpers.h"
#include "Utils/DateTime.h"
#include "Utils/Exceptions.h"
#include "Utils/FileUtils.h"
#include "Utils/Logging.h"
#include "Utils/StringTable.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

constexpr uint32_t IDS_ALL_FILES = 2500;
constexpr uint32_t IDS_SHOW_IN_FILE_MANAGER = 2503;
constexpr uint32_t IDS_MEDIA_INFO = 2504;
constexpr uint32_t IDS_COLUMNS[] = {2510, 2511, 2512};
constexpr int COLUMN_WIDTHS[] = {130, 100, 320};

using ::Utils::UI::text;

// The medium as the user knows it: its label, its description or the kind
// of drive.
tstring mediaName(int32_t mediaID)
{
    // A file that names no medium gets an empty cell, without a lookup.
    if (mediaID == Data::INVALID_ID)
        return tstring();
    Data::Media media;
    Data::theMediasManager.getMedia(mediaID, media);
    if (!media.volumeLabel.empty())
        return media.volumeLabel;
    if (!media.description.empty())
        return media.description;
    return media.getDriveTypeName();
}

} // namespace

ImageAllFilesPanel::ImageAllFilesPanel(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("ImageAllFilesPanel"));
    useBaseBackground(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(7, 7, 7, 7);
    // The panel is both parent and observer of the list; as observer it supplies the order of the
    // rows through compareItems.
    list = new Utils::UI::CListCtrlEx(this, this);
    list->setObjectName(QStringLiteral("allFiles"));
    list->setColumnCount(3);
    list->setHeaderLabels({text(IDS_COLUMNS[0]), text(IDS_COLUMNS[1]), text(IDS_COLUMNS[2])});
    list->setRootIsDecorated(false);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->initColumns();
    // Descending order puts the highest revision id on top and, because compareItems ranks the
    // active file above the others, the active file first within its revision.
    list->setColumnSortAscending(COLUMN_VERSION, false);
    layout->addWidget(list, 1);
    auto* buttons = new QHBoxLayout();
    mediaInfo = new QPushButton(text(IDS_MEDIA_INFO), this);
    mediaInfo->setObjectName(QStringLiteral("mediaInfo"));
    showInFileManager = new QPushButton(text(IDS_SHOW_IN_FILE_MANAGER), this);
    showInFileManager->setObjectName(QStringLiteral("showInFileManager"));
    buttons->addStretch(1);
    buttons->addWidget(mediaInfo);
    buttons->addWidget(showInFileManager);
    layout->addLayout(buttons);
    connect(list, &QTreeWidget::itemSelectionChanged, this, [this] { updateButtons(); });
    connect(showInFileManager, &QPushButton::clicked, this, [this] { onShowInFileManager(); });
    connect(mediaInfo, &QPushButton::clicked, this, [this] { onMediaInfo(); });
    // Without a controller or a host the default does nothing, so Media Info has no effect outside
    // image mode.
    showMediaLibrary = [](int32_t mediaID) {
        if (theImageModeController && theImageModeController->getHost())
            theImageModeController->getHost()->showMediaLibrary(mediaID);
    };
    revealFile = [](const std::filesystem::path& file, std::string& error) {
        return DesktopApps::showInFileManager(file, error);
    };
    // Nothing is selected yet, so this starts with both buttons disabled.
    updateButtons();
    // Registered last, because the callbacks use the list and the buttons.
    Data::theDataManager.addObserver(this);
    Data::theMediasManager.addObserver(this);
}

ImageAllFilesPanel::~ImageAllFilesPanel()
{
    Data::theDataManager.removeObserver(this);
    Data::theMediasManager.removeObserver(this);
}

QString ImageAllFilesPanel::getTitle() const
{
    return text(IDS_ALL_FILES);
}

void ImageAllFilesPanel::onCurImageChanged(const Data::Image&, const Data::Image& newImage)
{
    // The copy lets the file and media callbacks rebuild the list later, when no image is handed
    // over. The bold row follows the activeFileID of this copy.
    shownImage = newImage;
    reload();
}

void ImageAllFilesPanel::reload()
{
    const Data::Image& image = shownImage;
    list->clear();
    rows.clear();
    // With no current image the list stays empty and disabled.
    if (image.imageID == Data::INVALID_ID) {
        list->setEnabled(false);
        updateButtons();
        return;
    }
    list->setEnabled(true);
    std::vector<Data::Revision> revisions;
    Data::theRevisionsManager.getImageRevisions(image.imageID, revisions);
    for (const Data::Revision& revision : revisions) {
        std::vector<Data::RevisionFile> files;
        Data::theFilesManager.getRevisionFiles(revision.revisionID, files);
        for (const Data::RevisionFile& file : files) {
            const bool active = file.fileID == image.activeFileID;
            // Stored before the item is added, so that compareItems finds the data whenever the
            // list compares the new row.
            rows[file.fileID] = {revision.revisionID, file.mediaID, active};
            list->addItem({QString::fromStdWString(Utils::formatDateTime(revision.date, true, true, false)),
                           QString::fromStdWString(mediaName(file.mediaID)),
                           QString::fromStdWString(Utils::pathToText(file.getFullPath()))},
                          uint32_t(file.fileID));
            if (active)
                list->setItemBold(uint32_t(file.fileID), true);
        }
    }
    // The default widths are set on the first fill only; later reloads keep the widths the user
    // has chosen.
    if (!columnsSized) {
        columnsSized = true;
        for (int column = 0; column < 3; ++column)
            list->setColumnWidth(column, COLUMN_WIDTHS[column]);
    }
    // Sorted once, after the rows of all revisions are in.
    list->sortItems();
    updateButtons();
}

// Gives the ascending order; the list turns it round for a descending column. Example for the
// version column: revisions 7 and 9 compare as -1, so descending order shows 9 first. Two files of
// revision 9, the first of them active, compare as 1 - 0 = 1, so the active one comes first when
// descending.
int ImageAllFilesPanel::compareItems(uint32_t data1, uint32_t data2, int column)
{
    const auto one = rows.find(int32_t(data1));
    const auto two = rows.find(int32_t(data2));
    // A row without data counts as equal to any other, so it has no place of its own in the order.
    if (one == rows.end() || two == rows.end())
        return 0;
    switch (column) {
    case COLUMN_VERSION:
        if (one->second.revisionID != two->second.revisionID)
            return one->second.revisionID < two->second.revisionID ? -1 : 1;
        return int(one->second.active) - int(two->second.active);
    case COLUMN_MEDIA:
    case COLUMN_PATH: {
        // These columns sort by the text shown, ignoring case.
        const QString a = list->findItem(data1)->text(column);
        const QString b = list->findItem(data2)->text(column);
        return a.compare(b, Qt::CaseInsensitive);
    }
    default:
        SL_ASSERT_MSG(false, L"false");
        return 0;
    }
}

void ImageAllFilesPanel::onFileAdded(const Data::RevisionFile& file)
{
    if (shownImage.imageID == Data::INVALID_ID)
        return;
    // The file record names only its revision, so the image it belongs to is found through that.
    // Files of other images leave the list alone.
    Data::Revision revision;
    Data::theRevisionsManager.getRevision(file.revisionID, revision);
    if (revision.imageID == shownImage.imageID)
        reload();
}

void ImageAllFilesPanel::onFileRemoved(const std::filesystem::path&, bool, const Data::RevisionFile& file)
{
    // A file that is not listed yields no item and is ignored. Deleting a QTreeWidgetItem also
    // takes it out of its tree, so the other rows stay as they are without a reload. The buttons
    // are updated because the deleted row may have been the selected one.
    if (Utils::UI::CListCtrlEx::Item* row = list->findItem(uint32_t(file.fileID))) {
        rows.erase(file.fileID);
        delete row;
        updateButtons();
    }
}

void ImageAllFilesPanel::onMediaChanged(int32_t mediaID)
{
    for (const auto& [fileID, row] : rows) {
        if (row.mediaID == mediaID) {
            // The loop must end here: reload clears and refills the map being walked, which
            // invalidates its iterators. One reload also covers every other file on the same
            // medium.
            reload();
            return;
        }
    }
}

int32_t ImageAllFilesPanel::selectedFileID() const
{
    // The list allows a single selection, so the first entry is the only one.
    const QList<QTreeWidgetItem*> selected = list->selectedItems();
    if (selected.isEmpty())
        return Data::INVALID_ID;
    return int32_t(static_cast<Utils::UI::CListCtrlEx::Item*>(selected.front())->itemData());
}

void ImageAllFilesPanel::updateButtons()
{
    const bool any = selectedFileID() != Data::INVALID_ID;
    // Read before the buttons are disabled, because Qt takes the focus away from a widget that
    // gets disabled. The list then receives it, so keyboard users stay inside the panel.
    const bool hadFocus = showInFileManager->hasFocus() || mediaInfo->hasFocus();
    showInFileManager->setEnabled(any);
    mediaInfo->setEnabled(any);
    if (!any && hadFocus)
        list->setFocus();
}

void ImageAllFilesPanel::onMediaInfo()
{
    // With no selection the id is INVALID_ID, which finds no row; a file without a medium is left
    // out as well.
    const auto row = rows.find(selectedFileID());
    if (row == rows.end() || row->second.mediaID == Data::INVALID_ID)
        return;
    showMediaLibrary(row->second.mediaID);
}

void ImageAllFilesPanel::onShowInFileManager()
{
    const int32_t fileID = selectedFileID();
    if (fileID == Data::INVALID_ID)
        return;
    // The existence check comes before the record is read and before the user is asked for a
    // medium, so an id that is no longer known ends quietly.
    if (!Data::theFilesManager.fileExists(fileID))
        return;
    Data::RevisionFile file;
    Data::theFilesManager.getFile(fileID, file);
    // Any answer other than connected ends the command without a message.
    if (Data::theMediasManager.askToConnectMedia(file.mediaID, true) != Data::MediasManager::CONNECT_MEDIA_CONNECTED)
        return;
    std::string error;
    // A failure is only logged, with the path and the reason that revealFile put into error; the
    // user sees no message.
    if (!revealFile(file.getFullPath(), error))
        Logging::error(Logging::getCategory("ImageAllFilesPanel::OnExploreFile"), L"Showing %s failed: %s",
                       Utils::pathToText(file.getFullPath()), Utils::fromUtf8(error));
}
