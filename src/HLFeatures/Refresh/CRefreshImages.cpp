#include "HLFeatures/Refresh/CRefreshImages.h"

#include "Data/DataManager.h"
#include "Data/FileContents.h"
#include "Data/FilesManager.h"
#include "Data/FilesSorter.h"
#include "Data/Image.h"
#include "Data/ImageGopher.h"
#include "Data/MediasConnector.h"
#include "Data/MediasManager.h"
#include "Data/RevisionFile.h"
#include "Data/RevisionsManager.h"
#include "Data/ThumbnailState.h"
#include "HLFeatures/Import/ReadAhead.h"
#include "HLFeatures/AlbumsOperation.h"
#include "Thumbnails/ThumbnailsCache.h"
#include "Thumbnails/ThumbnailsReader.h"
#include "Utils/ErrorHandler.h"
#include "Utils/FileUtils.h"
#include "Utils/Logging.h"
#include "Utils/MessageBoxService.h"
#include "Utils/ProgressThread.h"
#include "Utils/StringTable.h"
#include "Utils/Synchronize.h"
#include "Utils/WaitAnswering.h"

#include <chrono>
#include <map>
#include <optional>
#include <string_view>

namespace {

constexpr uint32_t IDS_REFRESH_PREPARING = 7722;
constexpr uint32_t IDS_CHECKING_FILES = 7810;
constexpr uint32_t IDS_CREATING_THUMBNAILS = 7811;
constexpr uint32_t IDS_REFRESH_COMPLETED = 7812;
constexpr uint32_t IDS_REFRESH_CAPTION = 7813;
constexpr uint32_t IDS_REFRESH_INCOMPLETE = 13145;
constexpr uint32_t IDS_THUMBNAILS_MADE = 13146;

// A file's check or a look into the thumbnail cache takes microseconds, less
// than a progress call: the window hears of the progress, and Cancel is
// looked at, this often.
constexpr auto REFRESH_SHOW_EVERY = std::chrono::milliseconds(10);

// Says when the window is to hear of the progress again: at most once every
// REFRESH_SHOW_EVERY.
class RefreshShowPacer {
    using Clock = std::chrono::steady_clock;

public:
    // The first time at once, or only once the interval has passed.
    explicit RefreshShowPacer(bool showAtOnce)
        : next(showAtOnce ? Clock::time_point::min() : Clock::now() + REFRESH_SHOW_EVERY)
    {
    }
    bool due()
    {
        const auto now = Clock::now();
        if (now < next)
            return false;
        next = now + REFRESH_SHOW_EVERY;
        return true;
    }

private:
    Clock::time_point next;
};

} // namespace

bool CRefreshImages::run(const RefreshImagesOptions& newOptions)
{
    options = newOptions;
    return AlbumsOperation::run(options.albums, IDS_REFRESH_CAPTION, "CRefreshImages::run", prog,
                                [this](const std::vector<int32_t>& imageIDs) {
                                    thumbnailsMissing = thumbnailsMade = thumbnailsSkipped = 0;
                                    checkFiles(imageIDs);
                                    createMissingThumbnails(imageIDs);
                                    prog->setLine(0, thumbnailsSkipped == 0 ? IDS_REFRESH_COMPLETED
                                                                            : IDS_REFRESH_INCOMPLETE);
                                    prog->setLine(1, Utils::formatted(Utils::StringTable::get(IDS_THUMBNAILS_MADE),
                                                                      thumbnailsMade, thumbnailsMissing,
                                                                      thumbnailsSkipped));
                                    return true;
                                });
}

void CRefreshImages::checkFiles(const std::vector<int32_t>& imageIDs)
{
    SL_ASSERT(prog != NULL);
    // The path and the position are shown, and Cancel looked at (which
    // answers the window), every few milliseconds, not for every file; Cancel
    // also while the files of a large catalogue are gathered.
    RefreshShowPacer gathering(false);
    prog->setLine(0, IDS_CHECKING_FILES);
    std::set<int32_t> fileIDs;
    Data::theDataManager.getFilesOfImages({imageIDs.begin(), imageIDs.end()}, fileIDs);
    ErrorHandler::throwIfCancelled(prog);

    // Only files that can change: discs are as they were burned.
    std::map<int32_t, bool> writeable;
    std::vector<Data::RevisionFile> files;
    files.reserve(fileIDs.size());
    for (int32_t fileID : fileIDs) {
        Data::RevisionFile file;
        Data::theFilesManager.getFile(fileID, file);
        auto [it, added] = writeable.try_emplace(file.mediaID, false);
        if (added)
            it->second = Data::theMediasManager.isMediaWriteable(file.mediaID);
        if (it->second)
            files.push_back(std::move(file));
        if (gathering.due())
            ErrorHandler::throwIfCancelled(prog);
    }
    Data::FilesSorter sorter;
    for (Data::RevisionFile& file : files)
        sorter.addFile(file.mediaID, &file);
    sorter.sort();
    ErrorHandler::throwIfCancelled(prog);

    prog->setProgressAndMax(0, sorter.getNumFiles());
    Data::MediasConnector connector;
    RefreshShowPacer checking(true);
    // The files come folder by folder: the times of a folder's volume (FAT
    // keeps local times) are looked up once for all its files.
    int32_t folderMedia = Data::INVALID_ID;
    std::wstring_view folder;
    std::optional<Utils::VolumeTimes> volume;
    for (int32_t index = 0; index < sorter.getNumFiles(); ++index) {
        const auto& file = *static_cast<const Data::RevisionFile*>(sorter.getFile(index));
        if (checking.due()) {
            prog->setLine(1, Utils::pathToText(file.getFullPath()), true);
            prog->setProgress(index);
            ErrorHandler::throwIfCancelled(prog);
        }
        if (!connector.connectMedia(file.mediaID))
            continue;
        const std::wstring_view fileFolder(file.path.data(), file.path.rfind(L'/') + 1);
        if (!volume || file.mediaID != folderMedia || fileFolder != folder) {
            folderMedia = file.mediaID;
            folder = fileFolder;
            volume = Utils::getVolumeTimes(file.getFullPath().parent_path());
        }
        Data::theDataManager.refreshImageFile(file.fileID, true, &*volume);
    }
    prog->setProgress(sorter.getNumFiles());
}

void CRefreshImages::createMissingThumbnails(const std::vector<int32_t>& imageIDs)
{
    SL_ASSERT(prog != NULL);
    Utils::Synchronize::Lock lock(Data::theDataManager);
    ThumbnailsCache& cache = Data::theDataManager.getThumbnailsCache();

    const int64_t numImages = int64_t(imageIDs.size());
    prog->setProgressAndMax(0, 5 * numImages);
    prog->setLine(0, IDS_CREATING_THUMBNAILS);
    prog->setLine(1, IDS_REFRESH_PREPARING);
    std::vector<int32_t> noted;
    RefreshShowPacer looking(false);
    int64_t looked = 0;
    for (int32_t imageID : imageIDs) {
        if (!cache.validateThumbnail(imageID, Data::theRevisionsManager.getCurrentRevisionID(imageID)))
            noted.push_back(imageID);
        ++looked;
        if (looking.due()) {
            prog->incProgress(looked);
            looked = 0;
            ErrorHandler::throwIfCancelled(prog);
        }
    }
    prog->incProgress(looked);
    ErrorHandler::throwIfCancelled(prog);
    thumbnailsMissing = int(noted.size());
    if (noted.empty()) {
        prog->setProgressAndMax(1, 1);
        return;
    }

    const int64_t step = 4 * numImages / int64_t(noted.size());
    int64_t current = 0;
    int64_t maximum = 0;
    prog->getProgress(current, maximum);
    prog->setProgressAndMax(current, current + step * int64_t(noted.size()));

    // The readers make the thumbnails of the files that are there now, in
    // the order they are stored; any other file is made here in its turn.
    Import::ReadAhead readers(Import::ReadAhead::DEFAULT_BUDGET, readerThreads);
    {
        std::vector<std::filesystem::path> ahead;
        for (int32_t imageID : noted) {
            if (Data::ImageGopher::getImageFileStatus(imageID) != Data::ImageGopher::ACTIVE_FILE_CONNECTED)
                continue;
            Data::Image image;
            if (Data::theDataManager.getImage(imageID, image))
                ahead.push_back(image.getActiveFile().getFullPath());
        }
        readers.schedule(ahead);
    }
    const auto keepWaiting = [this] { return !prog->isCancelled(); };

    Data::ImageGopher gopher;
    gopher.setProgressLine(1);
    // An image whose files the check found gone is passed over quietly: the
    // user deleted them, and its missing mark says so.
    gopher.setReportErrors(false);
    gopher.setImages(noted);
    for (size_t i = 0; i < noted.size(); ++i) {
        Data::Image image;
        std::filesystem::path path;
        // The gopher answers in its own order (by medium, images without a
        // file last): the answer is for the image it names next.
        const int32_t imageID = gopher.getNextImageID();
        if (gopher.fetchNextImage(image, path) != Data::ImageGopher::IMAGE_READY) {
            // An image with no file left is the catalogue's to show as
            // missing; one whose file could not be had now (a medium not
            // inserted) is skipped.
            if (!Data::ImageGopher::isMissing(Data::ImageGopher::getImageFileStatus(imageID)))
                ++thumbnailsSkipped;
            prog->incProgress(step);
            ErrorHandler::throwIfCancelled(prog);
            continue;
        }
        prog->setLine(1, Utils::pathToText(path.filename()));
        Utils::Buffer thumbnailData;
        bool made = false;
        Data::FileContents contents;
        if (readers.take(path, contents, keepWaiting) && contents.thumbnailIsValid) {
            made = contents.thumbnailMade;
            thumbnailData = std::move(contents.thumbnail);
        } else {
            ErrorHandler::throwIfCancelled(prog);
            Utils::Buffer bytes;
            bool bytesValid = false;
            made = Thumbnails::ThumbnailsReader::createThumbnail(path, bytes, bytesValid, thumbnailData);
        }

        ThumbnailHolder thumbnail;
        if (made) {
            // Every few thumbnails the cache commits and waits for the disk
            // to keep its file, which on a busy disk takes hundreds of
            // milliseconds: the store runs aside and the window is answered
            // meanwhile (a cancel is acted on once the thumbnail is stored).
            const int32_t revisionID = Data::theRevisionsManager.getCurrentRevisionID(image.imageID);
            Utils::runAnswering(
                [&] { cache.addAndGetThumbnail(image.imageID, revisionID, thumbnailData, thumbnail); },
                [this] { prog->isCancelled(); });
            SL_ASSERT(thumbnail.get() != NULL);
            made = thumbnail != nullptr;
        }
        // A file that makes no thumbnail is marked so: the image is dealt
        // with, not skipped.
        if (made)
            ++thumbnailsMade;
        Data::theDataManager.setCreateThumbnailFailed(image.imageID, !made);
        Data::theDataManager.notifyImageChanged(image.imageID, thumbnail.get(),
                                                made ? THUMBNAIL_OK : THUMBNAIL_FAILED_INVALID_FILE,
                                                nullptr);
        prog->incProgress(step);
        ErrorHandler::throwIfCancelled(prog);
    }
}
