#include "HLFeatures/Export/CExport.h"

#include "Data/DataManager.h"
#include "Data/FileContents.h"
#include "Data/Image.h"
#include "Data/ImageRestorer.h"
#include "Data/ImageUpdater.h"
#include "Data/MediasManager.h"
#include "Data/Revision.h"
#include "Data/RevisionsManager.h"
#include "HLFeatures/Import/TemporaryCopy.h"
#include "HLFeatures/OperationErrors.h"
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

#include <sys/stat.h>

namespace {

constexpr uint32_t IDS_CAPTION = 7105;
constexpr uint32_t IDS_COMPLETED = 7107;
constexpr uint32_t IDS_BAD_FILE = 10031;
constexpr uint32_t IDS_CANT_WRITE_INTO = 10220;
constexpr uint32_t IDS_INVALID_FILE = 10224;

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
    return validator->getValidFileName(Utils::pathToText(name), 0);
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

bool CExport::run()
{
    imageIDs = options.albums.collectImageIDs();
    exportedImages.clear();
    if (imageIDs.empty()) {
        OperationErrors::reportNoImages();
        return false;
    }

    SL_ASSERT(prog == NULL);
    Utils::UI::ProgressThread::Scope progress(Utils::UI::ProgressThread::begin());
    prog = progress.get();
    struct ClearProgress {
        Utils::UI::ProgressThread*& prog;
        ~ClearProgress() { prog = nullptr; }
    } clearProgress {prog};

    try {
        prog->setCaption(IDS_CAPTION);
        Data::DataManager::BackgroundTasksSuspender suspension(Data::theDataManager);
        Data::theMediasManager.refreshMedias();
        ErrorHandler::resetIgnoreAll();
        gopher = Data::ImageGopher();
        gopher.setProgressLine(1);
        gopher.setImages(imageIDs);
        exportToFolder();
    } catch (const ActivityException&) {
        Logging::info(Logging::getCategory("CExport::run"), L"Cancelled");
        return false;
    } catch (const SLException& e) {
        progress.end();
        OperationErrors::reportUnexpectedError("CExport::run", e);
        return false;
    }
    prog->setLine(0, IDS_COMPLETED);
    prog->setLine(1, tstring());
    progress.endWhenClosed();
    return true;
}
