#include "HLFeatures/Export/CExport.h"

#include "BurnCD/BurnCDException.h"
#include "BurnCD/BurnController.h"
#include "BurnCD/BurnedFile.h"
#include "BurnCD/CDBurner.h"
#include "BurnCD/CDBurnerHelper.h"
#include "Data/DataManager.h"
#include "Data/FileContents.h"
#include "Data/Image.h"
#include "Data/ImageRestorer.h"
#include "Data/ImageUpdater.h"
#include "Data/MediasManager.h"
#include "Data/MessageTexts.h"
#include "Data/Revision.h"
#include "Data/RevisionsManager.h"
#include "Data/VersionBlocks.h"
#include "HLFeatures/Import/TemporaryCopy.h"
#include "HLFeatures/AlbumsOperation.h"
#include "HLFeatures/OperationErrors.h"
#include "HLFeatures/CopiesInOrder.h"
#include "HLFeatures/BurnedDisc.h"
#include "Images/CNBitmap.h"
#include "Images/ImageEditCmd.h"
#include "Images/ImageUtils.h"
#include "Utils/DiskValidator.h"
#include "Utils/ErrorHandler.h"
#include "Utils/FileUtils.h"
#include "Utils/Logging.h"
#include "Utils/MessageBoxService.h"
#include "Utils/ProgressThread.h"
#include "Utils/ProgressUpdater.h"
#include "Utils/StringTable.h"
#include "Utils/Synchronize.h"
#include "Utils/TemporaryFile.h"
#include "Utils/VirtualDirectory.h"
#include "Utils/WaitAnswering.h"
#include "WebAlbums/ImageConversionPool.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <future>
#include <optional>
#include <unordered_map>
#include <unordered_set>

namespace {

constexpr uint32_t IDS_EXPORT_CAPTION = 7105;
constexpr uint32_t IDS_EXPORT_COMPLETED = 7107;
constexpr uint32_t IDS_BAD_FILE = 10031;
constexpr uint32_t IDS_EXPORT_FILE_TOO_LARGE = 11300;
constexpr uint32_t IDS_EXPORT_NOT_COMPLETED = 11450;
constexpr uint32_t IDS_FILES_WRITTEN_SKIPPED = 13141;
constexpr uint32_t IDS_EXPORT_INCOMPLETE = 13142;
constexpr uint32_t IDS_ONE_PHOTO_NOT_EXPORTED = 14350;
constexpr uint32_t IDS_PHOTOS_NOT_EXPORTED = 14351;

using Utils::Exceptions::ActivityException;
using Utils::Exceptions::SLException;

} // namespace

// The sources' cached thumbnails, read ahead many at a time, in the order
// of the images, on a reader thread. A read of the cache waits while its
// writer commits the copies' thumbnails (on a busy disk for a good part of a
// second): the reader waits then, not this thread, which meanwhile copies
// the images of the batch before. The next batch is asked for once half of
// the current one was taken; should this thread still find it unread, it
// answers the progress window while it waits.
class ExportSourceThumbnails {
public:
    ExportSourceThumbnails(const std::vector<int32_t>& imageIDs, Utils::UI::ProgressThread* progress)
        : imageIDs(imageIDs), progress(progress)
    {
    }
    // The reader ends after the thumbnail it is reading, which may wait
    // for the cache's writer: the window goes on answering meanwhile (on a
    // cancel's way out too; what the reader read is dropped).
    ~ExportSourceThumbnails()
    {
        stopReading = true;
        if (!reading.valid())
            return;
        try {
            Utils::waitAnswering(reading, [this] {
                if (progress)
                    progress->isCancelled();
            });
        } catch (...) {
            // A read that failed: nothing of it is wanted any more. The
            // reader refers to this object: it has ended before it goes.
            if (reading.valid())
                reading.wait();
        }
    }
    ExportSourceThumbnails(const ExportSourceThumbnails&) = delete;
    ExportSourceThumbnails& operator=(const ExportSourceThumbnails&) = delete;

    // The image's stored thumbnail of its current revision; false when the
    // cache has none.
    bool take(int32_t imageID, Utils::Buffer& data)
    {
        if (readAhead.count(imageID) == 0) {
            collectBatch();
            if (readAhead.count(imageID) == 0) {
                startBatchFrom(imageID);
                collectBatch();
            }
        }
        const auto found = readAhead.find(imageID);
        taken.insert(imageID);
        const bool stored = found->second.has_value();
        if (stored)
            data.takeOver(*found->second);
        readAhead.erase(found);
        if (!reading.valid() && nextToRead < imageIDs.size() && readAhead.size() <= BATCH_IMAGES / 2)
            startBatchFrom(Data::INVALID_ID);
        return stored;
    }

private:
    // At most this many images a read, and this many bytes held.
    static constexpr size_t BATCH_IMAGES = 512;
    static constexpr size_t BATCH_BYTES = 16u << 20;

    struct Entry {
        int32_t imageID = Data::INVALID_ID;
        int32_t revisionID = Data::INVALID_ID;
        // Where the image stands in the run's order.
        size_t index = 0;
        bool read = false;
        std::optional<Utils::Buffer> data;
    };

    // Hands the reader the images from `imageID` (when given: the one
    // needed now) and from the first not yet read on.
    void startBatchFrom(int32_t imageID)
    {
        SL_ASSERT(!reading.valid());
        std::vector<Entry> batch;
        if (imageID != Data::INVALID_ID)
            batch.push_back({imageID, Data::INVALID_ID, SIZE_MAX, false, std::nullopt});
        for (; nextToRead < imageIDs.size() && batch.size() < BATCH_IMAGES; ++nextToRead) {
            const int32_t id = imageIDs[nextToRead];
            if (id != imageID && taken.count(id) == 0 && readAhead.count(id) == 0)
                batch.push_back({id, Data::INVALID_ID, nextToRead, false, std::nullopt});
        }
        if (batch.empty())
            return;
        // The revisions here: the data lock is never taken under the
        // cache's, and the reader takes only the cache's.
        for (Entry& entry : batch) {
            Data::theDataManager.waitForThumbnailWrites(entry.imageID);
            entry.revisionID = Data::theRevisionsManager.getCurrentRevisionID(entry.imageID);
        }
        reading = Utils::startAside([this, batch = std::move(batch)]() mutable {
            ThumbnailsCache& cache = Data::theDataManager.getThumbnailsCache();
            Utils::Synchronize::Locker hold(cache);
            size_t bytes = 0;
            for (Entry& entry : batch) {
                // The first one is always read: it may be needed now.
                if (&entry != &batch.front() && (bytes >= BATCH_BYTES || stopReading))
                    break;
                Utils::Buffer data;
                if (cache.readThumbnailData(entry.imageID, entry.revisionID, data)) {
                    bytes += data.length();
                    entry.data.emplace(std::move(data));
                }
                entry.read = true;
            }
            return std::move(batch);
        });
    }

    // Takes over what the reader read, once it is done.
    void collectBatch()
    {
        if (!reading.valid())
            return;
        std::vector<Entry> batch = Utils::waitAnswering(reading, [this] {
            if (progress)
                ErrorHandler::throwIfCancelled(progress);
        });
        for (Entry& entry : batch) {
            if (entry.read) {
                readAhead[entry.imageID] = std::move(entry.data);
            } else if (entry.index < nextToRead) {
                // Past the bytes held: read with the next batch.
                nextToRead = entry.index;
            }
        }
    }

    const std::vector<int32_t>& imageIDs;
    Utils::UI::ProgressThread* progress;
    size_t nextToRead = 0;
    // Read and not yet taken; no value: the cache has no thumbnail.
    std::unordered_map<int32_t, std::optional<Utils::Buffer>> readAhead;
    std::unordered_set<int32_t> taken;
    std::future<std::vector<Entry>> reading;
    std::atomic<bool> stopReading{false};
};

namespace {

// An unmodified copy is the current revision's file byte for byte, so its
// signature and picture size are the revision's and its thumbnail the
// source's cached one: the photo is neither read, hashed nor decoded again.
// `size` is the source file's; a file whose size is not the revision's keeps
// nothing but the thumbnail. The thumbnail comes from `thumbnails` when
// given, else from the cache at once.
void takeSourceRecords(const Data::Image& image, uint64_t size, Data::FileContents& contents,
                       ExportSourceThumbnails* thumbnails)
{
    const Data::Revision revision = image.getCurrentRevision();
    Data::FileSig signature;
    signature.bytes = revision.fileSig;
    if (!signature.isZero() && uint64_t(revision.fileSize) == size) {
        contents.fileSig = signature;
        contents.fileSigIsValid = true;
        if (revision.width > 0 && revision.height > 0) {
            contents.width = revision.width;
            contents.height = revision.height;
            contents.dimensionsAreKnown = true;
        }
    }
    bool stored = false;
    if (thumbnails != nullptr) {
        stored = thumbnails->take(image.imageID, contents.thumbnail);
    } else {
        Data::theDataManager.waitForThumbnailWrites(image.imageID);
        stored = Data::theDataManager.getThumbnailsCache().readThumbnailData(
            image.imageID, Data::theRevisionsManager.getCurrentRevisionID(image.imageID), contents.thumbnail);
    }
    if (stored) {
        contents.thumbnailIsValid = true;
        contents.thumbnailMade = true;
    }
}

} // namespace

CExport::CExport() = default;
CExport::~CExport() = default;

bool CExport::generateExportedImage(const std::filesystem::path& sourcePath, Data::FileContents& contents,
                                    ImageUtils::EditCommands& editCommands)
{
    static const auto category = Logging::getCategory("CExport::generateExportedImage");
    try {
        contents.ensureFileContentsValid(sourcePath);
    } catch (const Utils::Exceptions::SystemException& e) {
        Logging::logException(category, e, L"readFile(%s) failed", Utils::pathToText(sourcePath));
        ErrorHandler::askAbortIgnore(true, true, Data::STR_INVALID_OR_MISSING_FILE, Utils::pathToText(sourcePath));
        return false;
    }
    ErrorHandler::throwIfCancelled(prog);
    SL_ASSERT(editCommands.empty());
    if (!options.imageModifications.modifyImages)
        return true;

    Utils::Buffer converted;
    try {
        auto bitmap = std::make_unique<CNBitmap>();
        bitmap->decode(contents.fileContents.data(), contents.fileContents.length(), sourcePath, nullptr);
        // The copy is the user's own, as a saved edit is: it keeps the
        // photo's EXIF data (GPS included), colour profile and XMP packet,
        // from an older version where this one's file holds no EXIF.
        Codecs::JpegMetadata::Blocks carried =
            CNBitmap::metadataBlocksOf(contents.fileContents.data(), contents.fileContents.length(), sourcePath);
        if (carried.exif.empty())
            carried.fillInFrom(Data::VersionBlocks::ofOlderVersionsOfFile(sourcePath));
        ImageUtils::applyEditCommands(bitmap, sourcePath, options.imageModifications.outputOptions, converted,
                                      editCommands, prog, carried);
    } catch (const ActivityException&) {
        throw;
    } catch (const SLException& e) {
        // Any failure of this one photo skips it; the run goes on.
        Logging::logException(category, e, L"Converting %s failed", Utils::pathToText(sourcePath));
        editCommands.clear();
        ErrorHandler::reportIgnorableException(e, IDS_BAD_FILE, Utils::pathToText(sourcePath));
        return false;
    }
    SL_ASSERT(converted.length() > 0);
    contents.fileContents = std::move(converted);
    contents.fileSigIsValid = false;
    contents.thumbnailIsValid = false;
    return true;
}

tstring CExport::targetFileName(const Data::Image& image, const std::filesystem::path& sourcePath)
{
    std::filesystem::path name = Utils::pathFromText(image.getFileName());
    if (name.empty())
        name = sourcePath.filename();
    if (options.imageModifications.modifyImages) {
        const Data::Revision revision = image.getCurrentRevision();
        QSize size;
        ImageFileFormat format = FMT_UNCHANGED;
        int64_t estimate = 0;
        ImageUtils::getOutputSizeAndFormat(revision.width, revision.height, sourcePath,
                                           options.imageModifications.outputOptions, size, format, estimate);
        ImageUtils::adjustPathExtension(name, format);
    }
    // On a disc the burner makes the name valid and unique.
    return validator ? validator->getValidFileName(Utils::pathToText(name), 0) : Utils::pathToText(name);
}

// One unmodified copy on its way: started in the order of the images, its
// bytes copied by the copier behind the run, then named and catalogued in
// the same order.
struct CExport::PendingCopy {
    Data::Image image;
    std::filesystem::path source;
    std::filesystem::path target;
    tstring name;
    off_t sourceSize = 0;
    Data::FileContents contents;
    ImageUtils::EditCommands commands;
    // None: the image is skipped.
    std::unique_ptr<Import::TemporaryCopy> copy;
    // The copier fills the copy (else it was written whole as it was read
    // back, in the destination's top folder).
    bool streamed = true;
};

Data::ImageGopher::FetchStatus CExport::fetchNext(Data::Image& image, std::filesystem::path& path,
                                                  Utils::Buffer& checked, bool& wasChecked,
                                                  const std::filesystem::path& folder,
                                                  std::unique_ptr<Import::TemporaryCopy>* written)
{
    static const auto category = Logging::getCategory("CExport::fetchNext");
    // Made only for a copy that is read back.
    std::unique_ptr<Import::TemporaryCopy> destination;
    if (written != nullptr) {
        written->reset();
        gopher.setCopyDestinationMaker([&destination, &folder] {
            try {
                destination = std::make_unique<Import::TemporaryCopy>(folder);
                return destination->getDescriptor();
            } catch (const Utils::Exceptions::SystemException& e) {
                // The bytes checked are then kept whole; writing them tells.
                Logging::logException(category, e, L"Writing into %s failed", Utils::pathToText(folder));
                return -1;
            }
        });
    }
    const auto forget = [this] {
        gopher.setCopyDestinationMaker({});
        gopher.setCopyDestination(-1);
    };
    auto status = Data::ImageGopher::IMAGE_MISSING;
    try {
        status = gopher.fetchNextImage(image, path);
    } catch (...) {
        forget();
        throw;
    }
    forget();
    if (image.imageID != Data::INVALID_ID)
        failedCopies.noteFetch(gopher, image.imageID, image.getFileName(), status == Data::ImageGopher::IMAGE_READY);
    wasChecked = gopher.takeCheckedBytes(checked);
    int writeError = 0;
    if (status == Data::ImageGopher::IMAGE_READY && destination && gopher.wroteCheckedCopy(writeError)) {
        if (writeError != 0) {
            Logging::error(category, L"Writing the copy of %s into %s failed: %hs", Utils::pathToText(path),
                           Utils::pathToText(folder), std::strerror(writeError));
            ErrorHandler::askAbortIgnoreWriteFailure(writeError, folder,
                                                     Data::STR_CANT_WRITE_INTO_FOLDER, image.getFileName());
            return Data::ImageGopher::IMAGE_NOT_RESTORED;
        }
        *written = std::move(destination);
    }
    return status;
}

std::unique_ptr<CExport::PendingCopy> CExport::startCopy(ExportSourceThumbnails& thumbnails, Import::StreamCopier& copier)
{
    static const auto category = Logging::getCategory("CExport::startCopy");
    SL_ASSERT(!options.imageModifications.modifyImages);
    auto pending = std::make_unique<PendingCopy>();
    Utils::Buffer checked;
    bool wasChecked = false;
    // A copy read back is written into the destination as it is read: the
    // bytes checked are those written, and no photo is held whole.
    std::unique_ptr<Import::TemporaryCopy> written;
    const auto status = fetchNext(pending->image, pending->source, checked, wasChecked,
                                  options.destination.folder, &written);
    const Data::Image& image = pending->image;
    if (status != Data::ImageGopher::IMAGE_READY)
        return pending;
    const std::filesystem::path& sourcePath = pending->source;
    pending->name = targetFileName(image, sourcePath);
    pending->target = Data::ImageRestorer::chooseTargetPath(image.imageID, pending->name, options.destination.folder,
                                                            options.albums.chosenAlbums);
    if (pending->target.empty()) {
        ErrorHandler::askAbortIgnore(true, true, Data::STR_CANT_WRITE_INTO_FOLDER, pending->name);
        return pending;
    }

    if (written)
        return placeChecked(std::move(pending), std::move(written), thumbnails);
    if (wasChecked)
        return writeChecked(std::move(pending), checked, thumbnails, copier);

    // The system copies the bytes; the source must be a file it can read.
    struct stat source {};
    if (const int error = Import::TemporaryCopy::checkSource(sourcePath, source); error != 0) {
        Logging::error(category, L"Reading %s failed: %hs", Utils::pathToText(sourcePath), std::strerror(error));
        ErrorHandler::askAbortIgnore(true, true, Data::STR_INVALID_OR_MISSING_FILE, Utils::pathToText(sourcePath));
        return pending;
    }
    pending->sourceSize = source.st_size;
    ErrorHandler::throwIfCancelled(prog);

    Data::FileContents& contents = pending->contents;
    takeSourceRecords(image, uint64_t(source.st_size), contents, &thumbnails);
    if (!contents.describedWithoutBytes()) {
        // What the catalogue does not know is read from the photo.
        contents = Data::FileContents();
        if (!generateExportedImage(sourcePath, contents, pending->commands))
            return pending;
        takeSourceRecords(image, contents.fileContents.length(), contents, nullptr);
    }

    // File to file, as cp copies: bytes read above were for the catalogue
    // only.
    startTemporaryCopy(*pending, [&](Import::TemporaryCopy& copy) { copy.startStreamFrom(sourcePath, copier); });
    return pending;
}

bool CExport::startTemporaryCopy(PendingCopy& pending, const std::function<void(Import::TemporaryCopy&)>& start)
{
    static const auto category = Logging::getCategory("CExport::startTemporaryCopy");
    // The copy takes its name only once it is whole; a cancel or a failure
    // removes the temporary file.
    try {
        auto copy = std::make_unique<Import::TemporaryCopy>(pending.target.parent_path());
        start(*copy);
        pending.copy = std::move(copy);
        return true;
    } catch (const Utils::Exceptions::SystemException& e) {
        Logging::logException(category, e, L"Writing %s failed", Utils::pathToText(pending.target));
        ErrorHandler::askAbortIgnoreWriteFailure(int(e.getErrorCode()), options.destination.folder,
                                                 Data::STR_CANT_WRITE_INTO_FOLDER, pending.name);
        return false;
    }
}

std::unique_ptr<CExport::PendingCopy> CExport::placeChecked(std::unique_ptr<PendingCopy> pending,
                                                            std::unique_ptr<Import::TemporaryCopy> written,
                                                            ExportSourceThumbnails& thumbnails)
{
    // Checked whole: its size and signature are its version's. The
    // catalogue takes the version's records, and reads the copy written for
    // what they lack.
    pending->sourceSize = off_t(pending->image.getCurrentRevision().fileSize);
    pending->streamed = false;
    pending->copy = std::move(written);
    takeSourceRecords(pending->image, uint64_t(pending->sourceSize), pending->contents, &thumbnails);
    ErrorHandler::throwIfCancelled(prog);
    return pending;
}

std::unique_ptr<CExport::PendingCopy> CExport::writeChecked(std::unique_ptr<PendingCopy> pending,
                                                            Utils::Buffer& checked,
                                                            ExportSourceThumbnails& thumbnails,
                                                            Import::StreamCopier& copier)
{
    pending->sourceSize = off_t(checked.length());
    ErrorHandler::throwIfCancelled(prog);
    // The copier writes the bytes while this thread reads the next copy.
    const auto bytes = std::make_shared<const Utils::Buffer>(std::move(checked));
    if (!startTemporaryCopy(*pending, [&](Import::TemporaryCopy& copy) { copy.startWriteFrom(bytes, copier); }))
        return pending;
    // The bytes are the version's: the catalogue takes its records, or
    // reads these bytes for what it lacks.
    Data::FileContents& contents = pending->contents;
    takeSourceRecords(pending->image, bytes->length(), contents, &thumbnails);
    if (!contents.describedWithoutBytes()) {
        contents = Data::FileContents();
        contents.fileContents = *bytes;
        contents.fileContentsIsValid = true;
        takeSourceRecords(pending->image, contents.fileContents.length(), contents, nullptr);
    }
    return pending;
}

void CExport::finishCopy(PendingCopy& pending)
{
    static const auto category = Logging::getCategory("CExport::finishCopy");
    SL_ASSERT(pending.copy);
    std::filesystem::path written;
    try {
        if (pending.streamed) {
            Utils::UI::ProgressUpdater updater(prog, 0);
            pending.copy->finishStream(&updater);
        } else {
            // Written whole already: a cancel still keeps it from its name.
            ErrorHandler::throwIfCancelled(prog);
        }
        struct timespec now {};
        ::clock_gettime(CLOCK_REALTIME, &now);
        pending.copy->finish(now, false);
        written = pending.copy->publishInto(pending.target.parent_path(),
                                            Utils::toUtf8(Utils::pathToText(pending.target.filename())), false);
    } catch (const Utils::Exceptions::SystemException& e) {
        Logging::logException(category, e, L"Writing %s failed", Utils::pathToText(pending.target));
        pending.copy.reset();
        ErrorHandler::askAbortIgnoreWriteFailure(int(e.getErrorCode()), options.destination.folder,
                                                 Data::STR_CANT_WRITE_INTO_FOLDER, pending.name);
        return;
    }
    // A source that changed under the copy is not the revision any more:
    // the catalogue then reads the copy for its records.
    Data::FileContents& contents = pending.contents;
    struct stat copied {};
    if (contents.describedWithoutBytes()
        && (::stat(written.c_str(), &copied) != 0 || copied.st_size != pending.sourceSize)) {
        contents.fileSigIsValid = false;
        contents.dimensionsAreKnown = false;
        contents.thumbnailIsValid = false;
    }

    catalogueCopy(written, contents, pending.image, pending.commands);
}

void CExport::catalogueCopy(const std::filesystem::path& written, Data::FileContents& contents,
                            const Data::Image& image, const ImageUtils::EditCommands& commands)
{
    const int32_t revisionID = Data::theRevisionsManager.getCurrentRevisionID(image.imageID);
    Data::ImageUpdater::EditCommands applied;
    for (const auto& command : commands)
        applied.push_back(command.get());
    Data::Image newImage;
    bool catalogued = false;
    try {
        Data::ImageUpdater::catalogueNewImage(written, contents, image, image.imageID, revisionID, applied, true,
                                              newImage, [&catalogued] { catalogued = true; });
    } catch (...) {
        if (!catalogued)
            ::unlink(written.c_str());
        throw;
    }
    exportedImages.push_back(newImage.imageID);
}

namespace {

// One modified copy on its way through the conversion pool.
struct Conversion {
    Data::Image image;
    std::filesystem::path source;
    // The name asked for; the copy takes the first free one from it.
    std::filesystem::path target;
    ImageUtils::EditCommands commands;
    // Converted (or skipped: no job), waiting for the copies before it.
    bool finished = false;
    WebAlbums::ConversionResult result;

    const std::filesystem::path& temporary() const
    {
        static const std::filesystem::path none;
        return result.outputs.empty() ? none : result.outputs[0].temporary;
    }
};

} // namespace

void CExport::exportConvertedToFolder()
{
    static const auto category = Logging::getCategory("CExport::exportConvertedToFolder");
    SL_ASSERT(prog != NULL);
    prog->setProgressAndMax(0, int64_t(imageIDs.size()));
    validator = std::make_unique<Utils::DiskValidator>(options.destination.folder);
    const ImageOutputOptions& outputOptions = options.imageModifications.outputOptions;

    WebAlbums::ImageConversionPool pool;
    // In the order of the images; the keys of the jobs in flight.
    std::deque<std::unique_ptr<Conversion>> queue;
    std::map<int64_t, Conversion*> inFlight;
    // On every way out the workers stop, and no converted copy that was not
    // named stays behind in its temporary file.
    struct Cleanup {
        WebAlbums::ImageConversionPool& pool;
        std::deque<std::unique_ptr<Conversion>>& queue;
        ~Cleanup()
        {
            pool.cancel();
            WebAlbums::ConversionResult result;
            while (pool.takeResult(result, std::chrono::milliseconds(0)))
                for (const auto& output : result.outputs)
                    if (!output.temporary.empty())
                        ::unlink(output.temporary.c_str());
            for (const auto& conversion : queue)
                if (!conversion->temporary().empty())
                    ::unlink(conversion->temporary().c_str());
        }
    } cleanup{pool, queue};

    // The next image: fetched, named and handed to the workers; false when
    // it is skipped.
    const auto submitNext = [&](Conversion& conversion, int64_t key) {
        std::filesystem::path path;
        Utils::Buffer checked;
        bool wasChecked = false;
        const auto status = fetchNext(conversion.image, path, checked, wasChecked);
        if (conversion.image.imageID != Data::INVALID_ID)
            prog->setLine(1, conversion.image.getFileName());
        if (status != Data::ImageGopher::IMAGE_READY)
            return false;
        const tstring name = targetFileName(conversion.image, path);
        conversion.target =
            Data::ImageRestorer::chooseTargetPath(conversion.image.imageID, name, options.destination.folder,
                                                  options.albums.chosenAlbums);
        if (conversion.target.empty()) {
            ErrorHandler::askAbortIgnore(true, true, Data::STR_CANT_WRITE_INTO_FOLDER, name);
            return false;
        }
        conversion.source = path;
        const Data::Revision revision = conversion.image.getCurrentRevision();
        FileFormatSpec spec;
        ImageUtils::makeOutputCommands(spec, outputOptions, conversion.commands, revision.width, revision.height,
                                       path);
        WebAlbums::ConversionJob job;
        job.key = key;
        job.source = path;
        // A copy read back is converted from the bytes checked, not from
        // a second read of its file.
        if (wasChecked)
            job.sourceBytes = std::make_shared<const Utils::Buffer>(std::move(checked));
        job.sourceSize = QSize(revision.width, revision.height);
        job.outputs.push_back({outputOptions, conversion.target, true});
        // The copy is the user's own, as a saved edit is.
        job.carryMetadata = true;
        job.olderBlocks = Data::VersionBlocks::ofOlderVersions(conversion.image.imageID, path);
        pool.submit(std::move(job));
        inFlight[key] = &conversion;
        return true;
    };

    // A converted copy takes its name and enters the catalogue; a failure
    // is reported (Abort or Ignore) and skips the image.
    const auto finish = [&](Conversion& conversion) {
        const WebAlbums::ConversionResult::Output& output = conversion.result.outputs.at(0);
        const tstring source = Utils::pathToText(conversion.source);
        switch (output.outcome) {
        case WebAlbums::ConversionOutcome::Placed:
            break;
        case WebAlbums::ConversionOutcome::BadSource:
            if (struct stat status {}; Import::TemporaryCopy::checkSource(conversion.source, status) != 0) {
                ErrorHandler::askAbortIgnore(true, true, Data::STR_INVALID_OR_MISSING_FILE, source);
                return;
            }
            [[fallthrough]];
        case WebAlbums::ConversionOutcome::EncodeError:
            ErrorHandler::reportIgnorableException(Utils::Exceptions::AppErrorException(output.error), IDS_BAD_FILE,
                                                   source);
            return;
        case WebAlbums::ConversionOutcome::WriteError:
            Logging::error(category, L"%s", output.error);
            ErrorHandler::askAbortIgnoreWriteFailure(output.errorCode, options.destination.folder,
                                                     Data::STR_CANT_WRITE_INTO_FOLDER,
                                                     Utils::getFileName(conversion.target));
            return;
        case WebAlbums::ConversionOutcome::Cancelled:
            return;
        }
        std::filesystem::path written;
        try {
            written = Utils::TemporaryFile::publishFile(
                output.temporary, conversion.target.parent_path(),
                Utils::toUtf8(Utils::pathToText(conversion.target.filename())), false);
        } catch (const Utils::Exceptions::SystemException& e) {
            Logging::logException(category, e, L"Naming %s failed", Utils::pathToText(conversion.target));
            ::unlink(output.temporary.c_str());
            conversion.result.outputs[0].temporary.clear();
            ErrorHandler::askAbortIgnoreWriteFailure(int(e.getErrorCode()), options.destination.folder,
                                                     Data::STR_CANT_WRITE_INTO_FOLDER,
                                                     Utils::getFileName(conversion.target));
            return;
        }
        conversion.result.outputs[0].temporary.clear();
        Data::FileContents contents;
        try {
            contents.ensureFileContentsValid(written);
        } catch (const Utils::Exceptions::SystemException& e) {
            Logging::logException(category, e, L"Reading back %s failed", Utils::pathToText(written));
            ::unlink(written.c_str());
            ErrorHandler::askAbortIgnore(true, true, Data::STR_CANT_WRITE_INTO_FOLDER, Utils::getFileName(written));
            return;
        }
        catalogueCopy(written, contents, conversion.image, conversion.commands);
    };

    size_t fetched = 0;
    int64_t nextKey = 0;
    while (fetched < imageIDs.size() || !queue.empty()) {
        while (fetched < imageIDs.size() && pool.canSubmit()) {
            ++fetched;
            queue.push_back(std::make_unique<Conversion>());
            queue.back()->finished = !submitNext(*queue.back(), nextKey++);
            ErrorHandler::throwIfCancelled(prog);
        }
        // The copies come back in the order they finish; waiting for one is
        // short, so that the progress window keeps answering.
        WebAlbums::ConversionResult result;
        auto wait = queue.empty() || queue.front()->finished ? std::chrono::milliseconds(0)
                                                              : std::chrono::milliseconds(50);
        while (pool.takeResult(result, wait)) {
            const auto found = inFlight.find(result.key);
            SL_ASSERT(found != inFlight.end());
            found->second->result = std::move(result);
            found->second->finished = true;
            inFlight.erase(found);
            wait = std::chrono::milliseconds(0);
        }
        while (!queue.empty() && queue.front()->finished) {
            Conversion& conversion = *queue.front();
            if (!conversion.result.outputs.empty()) {
                prog->setLine(1, conversion.image.getFileName());
                ErrorHandler::throwIfCancelled(prog);
                finish(conversion);
            }
            queue.pop_front();
            prog->incProgress(1);
        }
        ErrorHandler::throwIfCancelled(prog);
    }
    // The copies reach the disk before the run says it completed.
    ErrorHandler::syncWrittenFiles({options.destination.folder}, prog);
}

void CExport::exportToFolder()
{
    SL_ASSERT(prog != NULL);
    prog->setProgressAndMax(0, int64_t(imageIDs.size()));
    validator = std::make_unique<Utils::DiskValidator>(options.destination.folder);
    // The copies' thumbnails reach the cache a commit for many.
    Data::DataManager::ThumbnailsBulkMode bulk(Data::theDataManager);
    ExportSourceThumbnails thumbnails(imageIDs, prog);
    // The copier's thread copies a few images ahead while this one names
    // and catalogues the copies before them. On every way out the copies
    // not yet named are stopped and their temporary files removed.
    Import::StreamCopier copier;
    constexpr size_t COPIES_AHEAD = 8;
    // The name shows once the copy is being named: what the user saw
    // before a cancel is kept.
    CopiesInOrder::run<PendingCopy>(
        imageIDs.size(), COPIES_AHEAD, prog, [&] { return startCopy(thumbnails, copier); },
        [&](PendingCopy& pending) {
            if (pending.copy) {
                prog->setLine(1, pending.image.getFileName());
                finishCopy(pending);
            }
        });
    // The copies reach the disk before the run says it completed.
    ErrorHandler::syncWrittenFiles({options.destination.folder}, prog);
}

bool CExport::prepareNextImage(ExportedFile& pending)
{
    SL_ASSERT(numImagesExported < imageIDs.size());
    Data::Image image;
    std::filesystem::path path;
    Utils::Buffer checked;
    bool wasChecked = false;
    const bool unmodified = !options.imageModifications.modifyImages;
    // An unmodified copy read back is written as it is read into a file the
    // burner then reads: no photo is held whole.
    std::unique_ptr<Import::TemporaryCopy> written;
    const auto status = unmodified ? fetchNext(image, path, checked, wasChecked, discCopiesFolder(), &written)
                                   : fetchNext(image, path, checked, wasChecked);
    ++numImagesExported;
    if (image.imageID != Data::INVALID_ID)
        prog->setLine(1, image.getFileName());
    if (status != Data::ImageGopher::IMAGE_READY)
        return false;
    pending.imageID = image.imageID;
    pending.targetPath =
        Data::ImageRestorer::getSectionsFolderPath(image.imageID, options.albums.chosenAlbums) /
                         Utils::pathFromText(targetFileName(image, path));
    ImageUtils::EditCommands commands;
    if (unmodified && (written || !wasChecked) && describeUnmodified(pending, image, path, written)) {
        // Nothing was applied.
    } else {
        // A copy read back is exported from the bytes checked, read once.
        if (wasChecked) {
            pending.contents.fileContents.takeOver(checked);
            pending.contents.fileContentsIsValid = true;
        }
        if (!generateExportedImage(written ? written->getTemporaryPath() : path, pending.contents, commands))
            return false;
        written.reset();
        if (unmodified)
            takeSourceRecords(image, pending.contents.fileContents.length(), pending.contents, nullptr);
    }
    Data::ImageUpdater::EditCommands applied;
    for (const auto& command : commands)
        applied.push_back(command.get());
    Data::ImageUpdater::makeOrigin(pending.imageOrigin, image.imageID,
                                   Data::theRevisionsManager.getCurrentRevisionID(image.imageID), applied);
    return true;
}

bool CExport::describeUnmodified(ExportedFile& pending, const Data::Image& image, const std::filesystem::path& path,
                                 std::unique_ptr<Import::TemporaryCopy>& written)
{
    uint64_t size = 0;
    if (written) {
        // Checked whole as it was written: its size is its version's.
        size = uint64_t(image.getCurrentRevision().fileSize);
    } else {
        struct stat source {};
        if (Import::TemporaryCopy::checkSource(path, source) != 0)
            return false; // reading it tells
        size = uint64_t(source.st_size);
    }
    Data::FileContents contents;
    takeSourceRecords(image, size, contents, nullptr);
    if (!contents.describedWithoutBytes())
        return false;
    pending.contents = std::move(contents);
    pending.sourcePath = written ? written->getTemporaryPath() : path;
    pending.copy = std::move(written);
    pending.image = image;
    return true;
}

const std::filesystem::path& CExport::discCopiesFolder()
{
    if (discCopies.empty()) {
        const std::filesystem::path base = Utils::pathFromText(options.burnOptions.stagingAreaDrive);
        std::error_code error;
        std::filesystem::create_directories(base, error);
        // A failure here leaves the folder unnamed: the copy read back is
        // then kept whole in memory (fetchNext).
        try {
            discCopies = Utils::RunFolder::createRandom(base, BurnCD::CDBurnerHelper::EXPORT_COPIES_PREFIX);
        } catch (const Utils::Exceptions::SystemException& e) {
            Logging::logException(Logging::getCategory("CExport::discCopiesFolder"), e, L"Making a folder in %s failed",
                                  Utils::pathToText(base));
        }
    }
    return discCopies.path();
}

bool CExport::addFilesToDisc(BurnCD::CDBurner& burner)
{
    // The last disc's copies read back were burned or are not to be.
    discCopyFiles.clear();
    SL_ASSERT(delayedDBChanges.empty() && delayed2BurnedFilesMap.empty());
    const int64_t remaining = int64_t(imageIDs.size() - numImagesExported) + (pendingFile ? 1 : 0);
    prog->setProgressAndMax(0, remaining);
    int placed = 0;
    for (int64_t step = 0; step < remaining; ++step) {
        if (!pendingFile) {
            pendingFile = std::make_unique<ExportedFile>();
            if (!prepareNextImage(*pendingFile)) {
                pendingFile.reset();
                prog->incProgress(1);
                ErrorHandler::throwIfCancelled(prog);
                continue;
            }
        }
        ExportedFile& pending = *pendingFile;
        // An image in no album goes to the disc's root.
        Utils::VirtualDirectory* folder = burner.createDirectoryPath(
            burner.getRootDirectory(), Utils::pathToText(pending.targetPath.parent_path()));
        const tstring name = Utils::getFileName(pending.targetPath);
        BurnCD::BurnedFile* burned = nullptr;
        try {
            // From the file, or from memory: the burner stages the bytes at
            // once.
            burned = burner.addFile(folder, name, false, pending.sourcePath, pending.contents, 0);
        } catch (const BurnCD::BurnCDFullException&) {
            if (placed > 0)
                return false; // the pending copy goes first on the next disc
            pendingFile.reset();
            ErrorHandler::askAbortIgnore(true, true, IDS_EXPORT_FILE_TOO_LARGE, name);
            prog->incProgress(1);
            ErrorHandler::throwIfCancelled(prog);
            continue;
        }
        const std::filesystem::path relative =
            burned->getFullPath().lexically_relative(burner.getRootDirectory()->getFullPath());
        const int32_t key =
            pending.sourcePath.empty()
                ? delayedDBChanges.addImage(pending.imageOrigin, pending.contents, Utils::pathToText(relative),
                                            burned->modifiedTime, burned->rawModifiedTime, true)
                : delayedDBChanges.addCopiedImage(pending.imageOrigin, pending.contents, burned->fileSize,
                                                  pending.image, Utils::pathToText(relative), burned->modifiedTime,
                                                  burned->rawModifiedTime);
        delayed2BurnedFilesMap[key] = burned;
        if (pending.copy)
            discCopyFiles.push_back(std::move(pending.copy));
        ++placed;
        pendingFile.reset();
        prog->incProgress(1);
        ErrorHandler::throwIfCancelled(prog);
    }
    return true;
}

void CExport::diskBurned(BurnCD::CDBurner& burner, int32_t& mediaID)
{
    mediaID = BurnedDisc::recordMedium(burner, options.burnOptions.mediaDescription, *prog);

    for (const auto& [key, burned] : delayed2BurnedFilesMap)
        delayedDBChanges.updateImageTime(key, burned->modifiedTime, burned->rawModifiedTime);
    delayed2BurnedFilesMap.clear();
    discCopyFiles.clear();
    delayedDBChanges.apply(mediaID, &exportedImages);
    ++discsBurned;
    prog->incProgress(1);
}

bool CExport::exportToDiscs()
{
    numImagesExported = 0;
    pendingFile.reset();
    delayedDBChanges = Data::DelayedDBChanges();
    delayed2BurnedFilesMap.clear();
    BurnCD::BurnController controller(options.burnOptions, *this);
    // The copies read back go with the run, however it ends.
    struct RemoveCopies {
        CExport& exporter;
        ~RemoveCopies()
        {
            exporter.pendingFile.reset();
            exporter.discCopyFiles.clear();
            if (!exporter.discCopies.empty())
                exporter.discCopies.remove();
        }
    } removeCopies{*this};
    return controller.run();
}

int64_t CExport::estimateSize() const
{
    int64_t total = 0;
    for (int32_t imageID : options.albums.collectImageIDs()) {
        Data::Image image;
        if (!Data::theDataManager.getImage(imageID, image))
            continue;
        const Data::Revision revision = image.getCurrentRevision();
        if (!options.imageModifications.modifyImages) {
            total += revision.fileSize;
            continue;
        }
        QSize size;
        ImageFileFormat format = FMT_UNCHANGED;
        int64_t estimate = 0;
        ImageUtils::getOutputSizeAndFormat(revision.width, revision.height, Utils::pathFromText(image.getFileName()),
                                           options.imageModifications.outputOptions, size, format, estimate);
        total += estimate;
    }
    return total;
}

bool CExport::run()
{
    exportedImages.clear();
    discsBurned = 0;
    validator.reset();
    // Nothing is written into a disc saved as a folder.
    if (options.destination.type == OutputDestination::DEST_FOLDER &&
        OperationErrors::refusesDiscAsDestination(options.destination.folder))
        return false;
    const bool completed = AlbumsOperation::run(
        options.albums, IDS_EXPORT_CAPTION, "CExport::run", prog, [this](const std::vector<int32_t>& albumImages) {
            imageIDs = albumImages;
            gopher = Data::ImageGopher();
            failedCopies = Data::FailedCopies::RunCopies();
            // A copy from a disc is read once: the bytes checked are those
            // written, or those a modified copy is converted from.
            gopher.setKeepCheckedBytes(true);
            // Unmodified copies to a folder show each name when it is named.
            if (options.destination.type == OutputDestination::DEST_DISC || options.imageModifications.modifyImages)
                gopher.setProgressLine(1);
            gopher.setImages(imageIDs);
            if (options.destination.type == OutputDestination::DEST_DISC) {
                if (!exportToDiscs()) {
                    prog->setLine(0, Utils::formatted(Utils::StringTable::get(IDS_EXPORT_NOT_COMPLETED), discsBurned));
                    prog->setLine(1, tstring());
                    return false;
                }
            } else if (options.imageModifications.modifyImages) {
                exportConvertedToFolder();
            } else {
                exportToFolder();
            }
            // Every image was handled: exported, or skipped after the user
            // was told why (or chose to hear no more).
            const size_t skipped = imageIDs.size() - exportedImages.size();
            prog->setLine(0, skipped == 0 ? IDS_EXPORT_COMPLETED : IDS_EXPORT_INCOMPLETE);
            // The photos left out for their damaged copies are named, and
            // the damaged copies others made good.
            constexpr size_t MAX_PHOTOS_NAMED = 10;
            prog->setLine(1, Utils::formatted(Utils::StringTable::get(IDS_FILES_WRITTEN_SKIPPED),
                                              int(exportedImages.size()), int(skipped)) +
                                 failedCopies.describe(IDS_ONE_PHOTO_NOT_EXPORTED, IDS_PHOTOS_NOT_EXPORTED,
                                                       MAX_PHOTOS_NAMED));
            return true;
        });
    // What was not burned is dropped: only burned discs are catalogued.
    pendingFile.reset();
    delayedDBChanges = Data::DelayedDBChanges();
    delayed2BurnedFilesMap.clear();
    return completed;
}
