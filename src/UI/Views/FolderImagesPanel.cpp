#include "UI/Views/FolderImagesPanel.h"

#include "Data/DataManager.h"
#include "Images/ImageUtils.h"
#include "Options/OtherOptions.h"
#include "Options/ThumbOptions.h"
#include "Utils/FileUtils.h"
#include "Utils/Logging.h"

#include <algorithm>
#include <system_error>

namespace fs = std::filesystem;

FolderImagesPanel::FolderImagesPanel(QWidget* parent) : DrawableItemsPanel(parent)
{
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

void FolderImagesPanel::setFolder(const fs::path& newFolder)
{
    folder = newFolder;
    listingPending = !isVisible();
    if (listingPending)
        removeAllItems(true);
    else
        listFolder();
}

void FolderImagesPanel::showEvent(QShowEvent* event)
{
    DrawableItemsPanel::showEvent(event);
    if (listingPending) {
        listingPending = false;
        listFolder();
    }
}

void FolderImagesPanel::listFolder()
{
    std::vector<fs::directory_entry> files;
    std::error_code ec;
    if (!folder.empty()) {
        for (fs::directory_iterator i(folder, fs::directory_options::skip_permission_denied, ec), end;
             !ec && i != end; i.increment(ec)) {
            if (ImageUtils::isImageFileEntry(*i))
                files.push_back(*i);
        }
    }
    if (ec)
        Logging::warn(Logging::getCategory("FolderImagesPanel::setFolder"), L"The folder \"%s\" cannot be read",
                      Utils::pathToText(folder));
    std::sort(files.begin(), files.end(), [](const fs::directory_entry& a, const fs::directory_entry& b) {
        return Utils::pathToText(a.path().filename()) < Utils::pathToText(b.path().filename());
    });

    const QSize cell = cellSize();
    beginUpdate();
    removeAllItems(true);
    for (const fs::directory_entry& entry : files) {
        uint64_t size = 0;
        int64_t modified = 0;
        if (!Utils::getFileSizeAndTime(entry.path(), &size, &modified, nullptr))
            continue;
        auto* drawer = new FileThumbDrawer();
        drawer->setDispatcher(&dispatcher);
        drawer->setThumbnailBudget(&budget);
        drawer->setFile(entry.path(), size, modified);
        drawer->setMaxImageSize(cell.width(), cell.height());
        addItem(drawer);
    }
    endUpdate(true);
}

void FolderImagesPanel::getEmptyText(tstring& text)
{
    text.clear();
}
