#include "HLFeatures/Export/CExport.h"

#include "BurnCD/BurnCDException.h"
#include "BurnCD/BurnController.h"
#include "BurnCD/BurnedFile.h"
#include "BurnCD/CDBurner.h"
#include "Data/DataManager.h"
#include "Data/FileContents.h"
#include "Data/Image.h"
#include "Data/ImageRestorer.h"
#include "Data/ImageUpdater.h"
#include "Data/MediasManager.h"
#include "Data/Revision.h"
#include "Data/RevisionsManager.h"
#include "HLFeatures/Import/TemporaryCopy.h"
#include "HLFeatures/AlbumsOperation.h"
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
#include "Utils/StringTable.h"
#include "Utils/Synchronize.h"
#include "Utils/VirtualDirectory.h"

#include <sys/stat.h>

namespace {

constexpr uint32_t IDS_CAPTION = 7105;
constexpr uint32_t IDS_COMPLETED = 7107;
constexpr uint32_t IDS_BAD_FILE = 10031;
constexpr uint32_t IDS_CANT_WRITE_INTO = 10220;
constexpr uint32_t IDS_INVALID_FILE = 10224;
constexpr uint32_t IDS_FILE_TOO_LARGE = 11300;
constexpr uint32_t IDS_NOT_COMPLETED = 11450;

using Utils::Exceptions::ActivityException;
using Utils::Exceptions::SLException;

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
        ErrorHandler::askAbortIgnore(true, true, IDS_INVALID_FILE, Utils::pathToText(sourcePath));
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
        ImageUtils::applyEditCommands(bitmap, sourcePath, options.imageModifications.outputOptions, converted,
                                      editCommands, prog);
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

void CExport::exportImageToFolder(const Data::Image& image, const std::filesystem::path& sourcePath)
{
    static const auto category = Logging::getCategory("CExport::exportImageToFolder");
    const tstring name = targetFileName(image, sourcePath);
    const std::filesystem::path target =
        Data::ImageRestorer::chooseTargetPath(image.imageID, name, options.destination.folder);
    if (target.empty()) {
        ErrorHandler::askAbortIgnore(true, true, IDS_CANT_WRITE_INTO, name);
        return;
    }

    Data::FileContents contents;
    ImageUtils::EditCommands commands;
    if (!generateExportedImage(sourcePath, contents, commands))
        return;

    // The copy takes its name only once it is whole; a cancel or a failure
    // removes the temporary file.
    std::filesystem::path written;
    std::unique_ptr<Import::TemporaryCopy> copy;
    try {
        copy = std::make_unique<Import::TemporaryCopy>(target.parent_path());
        copy->write(contents.fileContents.data(), contents.fileContents.length());
        struct timespec now {};
        ::clock_gettime(CLOCK_REALTIME, &now);
        copy->finish(now, false);
        written = copy->publish(Utils::toUtf8(Utils::pathToText(target.filename())), false);
    } catch (const Utils::Exceptions::SystemException& e) {
        Logging::logException(category, e, L"Writing %s failed", Utils::pathToText(target));
        copy.reset();
        ErrorHandler::askAbortIgnore(true, true, IDS_CANT_WRITE_INTO, name);
        return;
    }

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

void CExport::exportToFolder()
{
    SL_ASSERT(prog != NULL);
    prog->setProgressAndMax(0, int64_t(imageIDs.size()));
    validator = std::make_unique<Utils::DiskValidator>(options.destination.folder);
    for (size_t i = 0; i < imageIDs.size(); ++i) {
        Data::Image image;
        std::filesystem::path path;
        const auto status = gopher.fetchNextImage(image, path);
        if (image.imageID != Data::INVALID_ID)
            prog->setLine(1, image.getFileName());
        if (status == Data::ImageGopher::IMAGE_READY)
            exportImageToFolder(image, path);
        prog->incProgress(1);
        ErrorHandler::throwIfCancelled(prog);
    }
    // The copies reach the disk before the run says it completed.
    Utils::syncFileSystems({options.destination.folder}, prog);
}

bool CExport::prepareNextImage(ExportedFile& pending)
{
    SL_ASSERT(numImagesExported < imageIDs.size());
    Data::Image image;
    std::filesystem::path path;
    const auto status = gopher.fetchNextImage(image, path);
    ++numImagesExported;
    if (image.imageID != Data::INVALID_ID)
        prog->setLine(1, image.getFileName());
    if (status != Data::ImageGopher::IMAGE_READY)
        return false;
    pending.imageID = image.imageID;
    pending.targetPath =
        Data::ImageRestorer::getSectionsFolderPath(image.imageID) / Utils::pathFromText(targetFileName(image, path));
    ImageUtils::EditCommands commands;
    if (!generateExportedImage(path, pending.contents, commands))
        return false;
    Data::ImageUpdater::EditCommands applied;
    for (const auto& command : commands)
        applied.push_back(command.get());
    Data::ImageUpdater::makeOrigin(pending.imageOrigin, image.imageID,
                                   Data::theRevisionsManager.getCurrentRevisionID(image.imageID), applied);
    return true;
}

bool CExport::addFilesToDisc(BurnCD::CDBurner& burner)
{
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
            // From memory: the burner stages the bytes at once.
            burned = burner.addFile(folder, name, false, std::filesystem::path(), pending.contents, 0);
        } catch (const BurnCD::BurnCDFullException&) {
            if (placed > 0)
                return false; // the pending copy goes first on the next disc
            pendingFile.reset();
            ErrorHandler::askAbortIgnore(true, true, IDS_FILE_TOO_LARGE, name);
            prog->incProgress(1);
            ErrorHandler::throwIfCancelled(prog);
            continue;
        }
        const std::filesystem::path relative =
            burned->getFullPath().lexically_relative(burner.getRootDirectory()->getFullPath());
        const int32_t key = delayedDBChanges.addImage(pending.imageOrigin, pending.contents,
                                                      Utils::pathToText(relative), burned->modifiedTime,
                                                      burned->rawModifiedTime, true);
        delayed2BurnedFilesMap[key] = burned;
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
    const bool completed = AlbumsOperation::run(
        options.albums, IDS_CAPTION, "CExport::run", prog, [this](const std::vector<int32_t>& albumImages) {
            imageIDs = albumImages;
            gopher = Data::ImageGopher();
            gopher.setProgressLine(1);
            gopher.setImages(imageIDs);
            if (options.destination.type == OutputDestination::DEST_DISC) {
                if (!exportToDiscs()) {
                    prog->setLine(0, Utils::formatted(Utils::StringTable::get(IDS_NOT_COMPLETED), discsBurned));
                    prog->setLine(1, tstring());
                    return false;
                }
            } else {
                exportToFolder();
            }
            prog->setLine(0, IDS_COMPLETED);
            prog->setLine(1, tstring());
            return true;
        });
    // What was not burned is dropped: only burned discs are catalogued.
    pendingFile.reset();
    delayedDBChanges = Data::DelayedDBChanges();
    delayed2BurnedFilesMap.clear();
    return completed;
}
