#include "UI/Views/FolderImagesPanel.h"

#include "Data/DataManager.h"
#include "Data/FilesDeleter.h"
#include "Utils/MessageBoxService.h"
#include "Images/ImageUtils.h"
#include "Options/OtherOptions.h"
#include "Options/ThumbOptions.h"
#include "Utils/FileUtils.h"
#include "Utils/Logging.h"

#include "Utils/StringTable.h"

#include <QApplication>
#include <QDrag>
#include <QMimeData>
#include <QTimer>
#include <QUrl>

#include <unistd.h>
#include <QKeyEvent>
#include <QPointer>
#include <QThreadPool>

#include <algorithm>
#include <map>
#include <optional>
#include <system_error>

namespace fs = std::filesystem;

namespace {
constexpr uint32_t IDS_READING = 10054;
constexpr uint32_t IDS_INVALID_NAME = 10006;
constexpr uint32_t IDS_FILE_NOT_FOUND = 10018;
constexpr uint32_t IDS_FILE_EXISTS = 10990;
constexpr uint32_t IDS_CANT_RENAME = 10991;
constexpr uint32_t IDS_ERROR = 189;
constexpr uint32_t IDS_OK = 191;

void showError(const tstring& text)
{
    Utils::UI::ErrorDialogRequest request(text, IDS_ERROR, Utils::UI::MessageIcon::Stop);
    request.addButton(IDS_OK);
    Utils::UI::MessageBoxService::run(request);
}
}

FolderImagesPanel::FolderImagesPanel(QWidget* parent) : DrawableItemsPanel(parent)
{
    settleTimer.setSingleShot(true);
    settleTimer.setInterval(SETTLE_MS);
    connect(&watcher, &QFileSystemWatcher::directoryChanged, this, [this] { settleTimer.start(); });
    connect(&settleTimer, &QTimer::timeout, this, [this] {
        if (!folder.empty() && isVisible())
            listFolder(true);
    });
    thumbnailSize = std::clamp(Options::theThumbOptions.thumbnailSize, 0, Options::NUM_THUMBNAIL_SIZES - 1);
    Options::theSettingsNotifier.addObserver(this);
}

FolderImagesPanel::~FolderImagesPanel()
{
    Options::theSettingsNotifier.removeObserver(this);
    // The cells go before their budget and their dispatcher.
    removeAllItems(true);
}

FileThumbDrawer* FolderImagesPanel::getDrawer(int index) const
{
    return dynamic_cast<FileThumbDrawer*>(getItem(index));
}

void FolderImagesPanel::removeAllItems(bool deleteItems)
{
    // The jobs the cells wait for are cancelled together.
    std::vector<int32_t> requestIDs;
    for (int i = 0; i < getItemCount(); ++i) {
        if (auto* drawer = getDrawer(i)) {
            const int32_t id = drawer->takeThumbnailRequestID();
            if (id != Data::INVALID_ID)
                requestIDs.push_back(id);
        }
    }
    DrawableItemsPanel::removeAllItems(deleteItems);
    if (!requestIDs.empty() && Data::DataManager::getConnection()) {
        try {
            Data::theDataManager.cancelThumbnailRequests(requestIDs);
        } catch (const Utils::Exceptions::SLException& e) {
            Logging::logException(Logging::getCategory("FolderImagesPanel::removeAllItems"), e,
                                  L"The cells' thumbnail requests could not be cancelled");
        }
    }
}

QSize FolderImagesPanel::cellSize() const
{
    const Options::ThumbnailSize& size = Options::THUMBNAIL_SIZES[thumbnailSize];
    FileThumbDrawer probe;
    return probe.getCellSizeForImage(size.width, size.height);
}

void FolderImagesPanel::setThumbnailSize(int sizeIndex)
{
    sizeIndex = std::clamp(sizeIndex, 0, Options::NUM_THUMBNAIL_SIZES - 1);
    if (sizeIndex == thumbnailSize)
        return;
    thumbnailSize = sizeIndex;
    const QSize cell = cellSize();
    beginUpdate();
    for (int i = 0; i < getItemCount(); ++i)
        if (auto* drawer = getDrawer(i))
            drawer->setMaxImageSize(cell.width(), cell.height());
    endUpdate(true);
}

void FolderImagesPanel::onSettingsChanged(bool thumbnailSizeChanged, bool textFontScalingChanged)
{
    if (thumbnailSizeChanged)
        setThumbnailSize(Options::theThumbOptions.thumbnailSize);
    if (textFontScalingChanged) {
        const int32_t percent = Options::theOtherOptions.textFontScaling;
        const double scale = percent > 0 ? percent / 100.0 : 1.0;
        beginUpdate();
        for (int i = 0; i < getItemCount(); ++i)
            if (auto* drawer = getDrawer(i))
                drawer->setTextScale(scale);
        endUpdate(true);
    }
}

std::function<std::vector<FolderImagesPanel::Entry>(const fs::path&)>& FolderImagesPanel::listingHook()
{
    static std::function<std::vector<Entry>(const fs::path&)> hook;
    return hook;
}

std::vector<FolderImagesPanel::Entry> FolderImagesPanel::readFolder(const fs::path& folder)
{
    std::vector<Entry> files;
    if (folder.empty())
        return files;
    std::error_code ec;
    for (fs::directory_iterator i(folder, fs::directory_options::skip_permission_denied, ec), end;
         !ec && i != end; i.increment(ec)) {
        const std::string name = i->path().filename().string();
        if (name.empty() || name[0] == '.' || !ImageUtils::isImageFileEntry(*i))
            continue;
        Entry entry{i->path()};
        if (Utils::getFileSizeAndTime(entry.path, &entry.size, &entry.modified, nullptr))
            files.push_back(std::move(entry));
    }
    if (ec)
        Logging::warn(Logging::getCategory("FolderImagesPanel::readFolder"), L"The folder \"%s\" cannot be read",
                      Utils::pathToText(folder));
    std::sort(files.begin(), files.end(), [](const Entry& a, const Entry& b) {
        return Utils::pathToText(a.path.filename()) < Utils::pathToText(b.path.filename());
    });
    return files;
}

void FolderImagesPanel::setFolder(const fs::path& newFolder)
{
    folder = newFolder;
    settleTimer.stop();
    ++generation; // an older listing still running is dropped
    listingRunning = false;
    removeAllItems(true);
    watchFolder();
    listingPending = !isVisible();
    if (!listingPending)
        listFolder(false);
}

void FolderImagesPanel::refresh()
{
    setFolder(fs::path(folder));
}

void FolderImagesPanel::watchFolder()
{
    if (!watcher.directories().isEmpty())
        watcher.removePaths(watcher.directories());
    if (!folder.empty())
        watcher.addPath(QString::fromStdString(folder.string()));
}

void FolderImagesPanel::showEvent(QShowEvent* event)
{
    DrawableItemsPanel::showEvent(event);
    if (listingPending) {
        listingPending = false;
        listFolder(false);
    }
}

void FolderImagesPanel::listFolder(bool update)
{
    const uint64_t listing = ++generation;
    listingRunning = true;
    if (!update)
        viewport()->update(); // the wait text
    const fs::path listed = folder;
    auto read = listingHook() ? listingHook() : &FolderImagesPanel::readFolder;
    QPointer<FolderImagesPanel> self(this);
    QThreadPool::globalInstance()->start([self, listed, listing, update, read] {
        std::vector<Entry> entries = read(listed);
        // The answer goes through the application object, which outlives
        // the panel; the panel is looked at on its own thread only.
        QMetaObject::invokeMethod(
            qApp,
            [self, listing, update, entries = std::move(entries)]() mutable {
                if (self)
                    self->applyListing(listing, std::move(entries), update);
            },
            Qt::QueuedConnection);
    });
}

FileThumbDrawer* FolderImagesPanel::makeDrawer(const Entry& entry, QSize cell)
{
    auto* drawer = new FileThumbDrawer();
    drawer->setDispatcher(&dispatcher);
    drawer->setThumbnailBudget(&budget);
    drawer->setFile(entry.path, entry.size, entry.modified);
    drawer->setMaxImageSize(cell.width(), cell.height());
    return drawer;
}

void FolderImagesPanel::applyListing(uint64_t listing, std::vector<Entry> entries, bool update)
{
    if (listing != generation)
        return; // a newer folder or listing took over
    listingRunning = false;
    const QSize cell = cellSize();
    if (!update) {
        beginUpdate();
        removeAllItems(true);
        for (const Entry& entry : entries)
            addItem(makeDrawer(entry, cell));
        endUpdate(true);
        emit listingDone();
        return;
    }

    // Only the differences: the cells that stay keep their selection,
    // thumbnails and place, and the scroll position stays.
    const QPoint scroll = getScrollPosition();
    std::map<fs::path, FileThumbDrawer*> shown;
    for (int i = 0; i < getItemCount(); ++i)
        if (FileThumbDrawer* drawer = getDrawer(i))
            shown[drawer->getFilePath()] = drawer;
    beginUpdate();
    std::vector<FileThumbDrawer*> wanted;
    wanted.reserve(entries.size());
    for (const Entry& entry : entries) {
        auto found = shown.find(entry.path);
        if (found != shown.end()) {
            FileThumbDrawer* drawer = found->second;
            shown.erase(found);
            if (drawer->getFileSize() == entry.size && drawer->getTimeModified() == entry.modified) {
                wanted.push_back(drawer);
                continue;
            }
            const bool selected = drawer->getSelected();
            FileThumbDrawer* fresh = makeDrawer(entry, cell);
            addItem(fresh);
            moveItem(fresh, drawer);
            setItemSelected(fresh, selected);
            removeItem(drawer);
            wanted.push_back(fresh);
            continue;
        }
        FileThumbDrawer* fresh = makeDrawer(entry, cell);
        addItem(fresh);
        wanted.push_back(fresh);
    }
    for (auto& [path, drawer] : shown)
        removeItem(drawer);
    for (size_t i = 0; i < wanted.size(); ++i)
        if (getItem(int(i)) != wanted[i])
            moveItem(wanted[i], getItem(int(i)));
    endUpdate(true);
    scrollToPosition(scroll);
    emit listingDone();
}

std::vector<fs::path> FolderImagesPanel::getFiles() const
{
    std::vector<fs::path> files;
    for (int i = 0; i < getItemCount(); ++i)
        if (FileThumbDrawer* drawer = getDrawer(i))
            files.push_back(drawer->getFilePath());
    return files;
}

int FolderImagesPanel::findFile(const fs::path& file) const
{
    for (int i = 0; i < getItemCount(); ++i)
        if (FileThumbDrawer* drawer = getDrawer(i); drawer && drawer->getFilePath() == file)
            return i;
    return NO_ITEM;
}

void FolderImagesPanel::onDoubleClick(int, int, int itemIndex)
{
    if (itemIndex != NO_ITEM)
        emit openFileRequested(itemIndex);
}

void FolderImagesPanel::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Delete && event->modifiers() == Qt::NoModifier && !isInEditingSession()) {
        deleteSelectedFiles();
        return;
    }
    if (event->key() == Qt::Key_F5 && event->modifiers() == Qt::NoModifier) {
        refresh();
        return;
    }
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && event->modifiers() == Qt::NoModifier
        && getFocusedItem() != NO_ITEM && !isInEditingSession()) {
        emit openFileRequested(getFocusedItem());
        return;
    }
    DrawableItemsPanel::keyPressEvent(event);
}

void FolderImagesPanel::getEmptyText(tstring& text)
{
    text.clear();
    if (listingRunning || listingPending)
        text = Utils::formatted(Utils::StringTable::get(IDS_READING), Utils::pathToText(folder).c_str());
}

std::vector<fs::path> FolderImagesPanel::getSelectedFiles() const
{
    std::vector<int> indices;
    getSelectedIndices(indices);
    std::vector<fs::path> files;
    for (int index : indices)
        if (FileThumbDrawer* drawer = getDrawer(index))
            files.push_back(drawer->getFilePath());
    return files;
}

void FolderImagesPanel::deleteSelectedFiles()
{
    std::vector<int> indices;
    getSelectedIndices(indices);
    std::vector<Data::FilesDeleter::FileRec> files;
    for (int index : indices) {
        if (FileThumbDrawer* drawer = getDrawer(index)) {
            Data::FilesDeleter::FileRec file;
            file.fileID = drawer->getFileID();
            file.path = drawer->getFilePath();
            files.push_back(file);
        }
    }
    if (files.empty())
        return;
    try {
        Data::FilesDeleter::deleteFiles(files, false, false);
    } catch (const Utils::Exceptions::SLException& e) {
        // A cancel by the user, or a failure the deleter reported.
        Logging::logException(Logging::getCategory("FolderImagesPanel::deleteSelectedFiles"), e,
                              L"Deleting files ended early");
    }
    // What went goes at once; the folder's watch would also see it.
    if (!folder.empty())
        listFolder(true);
}

QMimeData* FolderImagesPanel::makeDragData(const std::vector<fs::path>& files)
{
    QList<QUrl> urls;
    for (const fs::path& file : files)
        urls << QUrl::fromLocalFile(QString::fromStdString(file.string()));
    auto* data = new QMimeData;
    data->setUrls(urls);
    return data;
}

bool FolderImagesPanel::startDrag()
{
    const std::vector<fs::path> files = getSelectedFiles();
    if (files.empty())
        return false;
    auto* drag = new QDrag(this);
    drag->setMimeData(makeDragData(files));
    const Qt::DropAction done = [&] {
        // The reader leaves the files alone while another program takes them.
        std::optional<Data::DataManager::BackgroundTasksSuspender> suspender;
        if (Data::DataManager::getConnection())
            suspender.emplace(Data::theDataManager, false);
        return drag->exec(Qt::CopyAction | Qt::MoveAction, Qt::CopyAction);
    }();
    // The program never deletes a dragged file itself: only files the
    // target moved away are forgotten.
    if (done != Qt::IgnoreAction)
        forgetFilesGone(files);
    return done != Qt::IgnoreAction;
}

void FolderImagesPanel::forgetFilesGone(const std::vector<fs::path>& files)
{
    std::vector<Data::DataManager::DeletedFile> gone;
    std::error_code ec;
    for (const fs::path& file : files) {
        if (fs::exists(file, ec))
            continue;
        Data::DataManager::DeletedFile deleted;
        const int index = findFile(file);
        if (FileThumbDrawer* drawer = index != NO_ITEM ? getDrawer(index) : nullptr)
            deleted.fileID = drawer->getFileID();
        deleted.path = file;
        gone.push_back(deleted);
    }
    if (gone.empty())
        return;
    if (Data::DataManager::getConnection()) {
        try {
            Data::theDataManager.forgetDeletedFiles(gone);
        } catch (const Utils::Exceptions::SLException& e) {
            Logging::logException(Logging::getCategory("FolderImagesPanel::forgetFilesGone"), e,
                                  L"The catalogue could not forget the files moved away");
        }
    }
    if (!folder.empty())
        listFolder(true);
}

FolderImagesPanel::RenameResult FolderImagesPanel::renameFile(const fs::path& file, const tstring& newName,
                                                              fs::path& newPath)
{
    if (newName == Utils::pathToText(file.filename()))
        return SAME_NAME;
    if (!Utils::isValidFileName(newName))
        return INVALID_NAME;
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(file, ec)))
        return FILE_NOT_FOUND;
    newPath = file.parent_path() / Utils::pathFromText(newName);
    if (Utils::renameNoReplace(file, newPath))
        return RENAMED;
    if (errno != EEXIST)
        return fs::exists(file, ec) ? RENAME_FAILED : FILE_NOT_FOUND;
    // On a disk that ignores letter case the new name "exists" as the file
    // itself: a case-only change goes through a name of our own.
    if (fs::equivalent(file, newPath, ec)) {
        const fs::path temporary =
            file.parent_path() / (".orvanel-" + std::to_string(::getpid()) + "-rename.tmp");
        if (Utils::renameNoReplace(file, temporary)) {
            if (Utils::renameNoReplace(temporary, newPath))
                return RENAMED;
            Utils::renameNoReplace(temporary, file);
        }
        return RENAME_FAILED;
    }
    return NAME_TAKEN;
}

void FolderImagesPanel::onTextBoxEdited(int itemIndex, int, bool accepted, tstring& text, bool& moveOn)
{
    if (accepted && !renameItem(itemIndex, text))
        moveOn = false;
}

bool FolderImagesPanel::renameItem(int itemIndex, tstring text)
{
    FileThumbDrawer* drawer = getDrawer(itemIndex);
    if (drawer == nullptr)
        return false;
    // One line only.
    text.erase(std::remove_if(text.begin(), text.end(), [](wchar_t c) { return c == L'\r' || c == L'\n'; }),
               text.end());
    const fs::path oldPath = drawer->getFilePath();
    fs::path newPath;
    const RenameResult result = renameFile(oldPath, text, newPath);
    switch (result) {
    case SAME_NAME:
        return false;
    case RENAMED:
        break;
    case FILE_NOT_FOUND:
        showError(Utils::formatted(Utils::StringTable::get(IDS_FILE_NOT_FOUND), Utils::pathToText(oldPath).c_str()));
        refresh();
        return false;
    default: {
        const uint32_t message = result == INVALID_NAME ? IDS_INVALID_NAME
                                 : result == NAME_TAKEN ? IDS_FILE_EXISTS
                                                        : IDS_CANT_RENAME;
        showError(Utils::formatted(Utils::StringTable::get(message), text.c_str()));
        // The editor opens again on the file: nothing changed.
        QPointer<FolderImagesPanel> self(this);
        QTimer::singleShot(0, this, [self, oldPath] {
            if (!self)
                return;
            const int index = self->findFile(oldPath);
            FileThumbDrawer* again = index != NO_ITEM ? self->getDrawer(index) : nullptr;
            if (again && again->getCaptionBox()) {
                self->setFocusedItem(index);
                self->startInplaceEdit(again, again->getCaptionBox(), 0);
            }
        });
        return false;
    }
    }
    if (Data::DataManager::getConnection()) {
        try {
            Data::DataManager::RenamedFile renamed;
            renamed.fileID = drawer->getFileID();
            renamed.oldPath = oldPath;
            renamed.newPath = newPath;
            Data::theDataManager.updateRenamedFiles({renamed});
        } catch (const Utils::Exceptions::SLException& e) {
            Logging::logException(Logging::getCategory("FolderImagesPanel::onTextBoxEdited"), e,
                                  L"The catalogue could not follow a renamed file");
        }
    }
    const Entry entry{newPath, drawer->getFileSize(), drawer->getTimeModified()};
    beginUpdate();
    FileThumbDrawer* fresh = makeDrawer(entry, cellSize());
    addItem(fresh);
    moveItem(fresh, drawer);
    removeItem(drawer);
    const int index = getItemIndex(fresh);
    for (int i = 0; i < getItemCount(); ++i)
        setItemSelected(getItem(i), i == index);
    setFocusedItem(index);
    endUpdate(true);
    return true;
}
