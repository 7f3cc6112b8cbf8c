/*
 * Models the folders and files of a generated album as a tree whose files can write themselves.
 * Each kind of file can tell its cost, write its content and describe what then lies on disk as a
 * record. Constructed and copied files are written through placeOutputFile(), images through
 * ImageConversionPool::convert() on the calling thread. An image file holds only the photo's id
 * for its planning and looks up the current revision in the data manager, so the photo must still
 * exist there.
 */
#include "WebAlbums/OutputTree.h"

#include "Data/DataManager.h"
#include "Data/Image.h"
#include "Data/Revision.h"
#include "Images/ImageUtils.h"
#include "Utils/ErrorHandler.h"
#include "Utils/Exceptions.h"
#include "Utils/FileUtils.h"
#include "Utils/Logging.h"
#include "WebAlbums/ExistingFiles.h"
#include "WebAlbums/ImageConversionPool.h"
#include "WebAlbums/WebAlbumStrings.h"

#include <algorithm>
#include <cerrno>

namespace fs = std::filesystem;

namespace WebAlbums {

namespace {

// Size and modified time of a file on disk, as the records keep them.
bool sizeAndTime(const fs::path& path, uint64_t& size, int64_t& modified,
                 const Utils::VolumeTimes* volume = nullptr)
{
    // The call also yields a corrected time, which the records do not use; it is dropped here.
    int64_t corrected = 0;
    if (volume != nullptr)
        return Utils::getFileSizeAndTime(path, *volume, &size, &corrected, &modified);
    return Utils::getFileSizeAndTime(path, &size, &corrected, &modified);
}

} // namespace

// ---- folders ----

Directory::Directory(const fs::path& fullPath) : Utils::VirtualDirectory(fullPath)
{
    // Both list names are registered before any file can be added to the folder.
    registerName(FILES_LIST_NAME, true);
    registerName(FTP_FILES_LIST_NAME, true);
}

// Takes over the file even when it is refused: one of the wrong type is deleted before the
// assertion, so the caller must not use or delete it afterwards.
void Directory::addFile(Utils::VirtualFile* file, const tstring& requestedName)
{
    if (dynamic_cast<GeneratedFile*>(file) == nullptr) {
        delete file;
        SL_ASSERT(!"dynamic_cast<GeneratedFile*>(file) != NULL");
    }
    Utils::VirtualDirectory::addFile(file, requestedName);
}

// Same ownership rule as addFile(): a folder that is not a Directory is deleted, then the
// assertion fails.
void Directory::addSubdirectory(Utils::VirtualDirectory* directory, const tstring& requestedName)
{
    if (dynamic_cast<Directory*>(directory) == nullptr) {
        delete directory;
        SL_ASSERT(!"dynamic_cast<Directory*>(dir) != NULL");
    }
    Utils::VirtualDirectory::addSubdirectory(directory, requestedName);
}

// ---- files ----

int32_t GeneratedFile::scaledCost(int64_t bytes, int32_t factor)
{
    // One unit stands for 10000 bytes, with at least one unit per file: 250000 bytes at factor 3
    // cost 75, and 500 bytes cost 3. The upper limit keeps the product within 32 bits for factors
    // up to 4; the callers here pass 2 or 3.
    return factor * int32_t(std::clamp<int64_t>(bytes / 10000, 1, INT32_MAX / 4));
}

int32_t GeneratedFile::getCost()
{
    // A negative cost means not computed yet. The first answer is kept, so a match with an
    // existing file has to be known before the first call to count as 1.
    if (cost < 0)
        cost = matchedExisting != nullptr ? 1 : computeCost();
    return cost;
}

void ConstructedFile::setText(const tstring& text)
{
    tstring lines = text;
    // Existing pairs are first reduced to a single line feed; otherwise the next step would turn
    // them into two carriage returns and a line feed. "a\r\nb\n" becomes "a\r\nb\r\n".
    Utils::replaceAll(lines, L"\r\n", L"\n");
    Utils::replaceAll(lines, L"\n", L"\r\n");
    const std::string utf8 = Utils::toUtf8(lines);
    content.resize(utf8.size());
    if (!utf8.empty())
        std::copy(utf8.begin(), utf8.end(), content.data());
}

int32_t ConstructedFile::computeCost()
{
    return scaledCost(int64_t(content.length()), 2);
}

// Reads size and time from the disk, so it gives a record only once the file is there, and null
// otherwise.
std::unique_ptr<ExistingFile> ConstructedFile::createExistingItem(const Utils::VolumeTimes* volume) const
{
    uint64_t size = 0;
    int64_t modified = 0;
    if (!sizeAndTime(getFullPath(), size, modified, volume))
        return nullptr;
    return std::make_unique<ExistingFile>(getName(), nullptr, FILE_KIND_PAGE, size, modified);
}

bool ConstructedFile::write()
{
    const fs::path path = getFullPath();
    const char* call = "";
    // On failure errno still holds the failing call's error when the report is made; the call's
    // name is not used.
    if (!placeOutputFile(path, content, call))
        ErrorHandler::reportSystemError(true, true, IDS_CANT_CREATE_FILE, Utils::pathToText(path));
    return true;
}

int32_t CopiedFile::computeCost()
{
    uint64_t size = 0;
    int64_t modified = 0;
    // A source that cannot be examined costs 0, below the minimum of scaledCost(); getCost() keeps
    // that value too.
    if (!sizeAndTime(source, size, modified))
        return 0;
    return scaledCost(int64_t(size), 3);
}

std::unique_ptr<ExistingFile> CopiedFile::createExistingItem(const Utils::VolumeTimes* volume) const
{
    uint64_t size = 0, sourceSize = 0;
    int64_t modified = 0, sourceModified = 0;
    // Both files must be readable here, as the record pairs the copy's size and time with the
    // source's time. The volume's times are applied to the copy only, since the source may lie on
    // another volume.
    if (!sizeAndTime(getFullPath(), size, modified, volume) || !sizeAndTime(source, sourceSize, sourceModified))
        return nullptr;
    return std::make_unique<ExistingCopiedFile>(getName(), nullptr, size, modified, sourceModified);
}

bool CopiedFile::write()
{
    const fs::path target = getFullPath();
    Utils::Buffer bytes;
    try {
        Utils::readFile(source, bytes, nullptr);
    } catch (const Utils::Exceptions::SystemException& e) {
        // The read failure arrives as an exception, so its code is put into errno before the
        // system error is reported.
        errno = int(e.getErrorCode());
        ErrorHandler::reportSystemError(true, true, IDS_CANT_COPY_FILE, Utils::pathToText(source),
                                        Utils::pathToText(target));
    }
    const char* call = "";
    if (!placeOutputFile(target, bytes, call))
        ErrorHandler::reportSystemError(true, true, IDS_CANT_COPY_FILE, Utils::pathToText(source),
                                        Utils::pathToText(target));
    return true;
}

// Works from the size stored with the current revision, without opening the image file. The format
// chosen along the way is not passed on.
void ImageFile::plan(QSize& size, int64_t& estimatedBytes) const
{
    Data::Image image;
    const bool found = Data::theDataManager.getImage(imageID, image);
    SL_ASSERT(found);
    const Data::Revision revision = image.getCurrentRevision();
    ImageFileFormat format = FMT_UNCHANGED;
    estimatedBytes = ImageUtils::getOutputSizeAndFormat(revision.width, revision.height,
                                                        Utils::pathFromText(image.getFileName()), options, size,
                                                        format, estimatedBytes);
}

QSize ImageFile::getOutputSize() const
{
    QSize size;
    int64_t estimate = 0;
    plan(size, estimate);
    return size;
}

// write() hands this size to the conversion, so the output is sized from the same dimensions that
// plan() uses.
QSize ImageFile::getSourceSize() const
{
    Data::Image image;
    const bool found = Data::theDataManager.getImage(imageID, image);
    SL_ASSERT(found);
    const Data::Revision revision = image.getCurrentRevision();
    return QSize(revision.width, revision.height);
}

int32_t ImageFile::computeCost()
{
    QSize size;
    int64_t estimate = 0;
    plan(size, estimate);
    return scaledCost(estimate, 3);
}

int32_t ImageFile::getReadCost()
{
    // Kept apart from the cost of making the output: it follows the source's file size, not the
    // estimated output size, and is computed once.
    if (readCost < 0) {
        Data::Image image;
        const bool found = Data::theDataManager.getImage(imageID, image);
        SL_ASSERT(found);
        readCost = scaledCost(image.getCurrentRevision().fileSize, 2);
    }
    return readCost;
}

// An unknown id gives a default ImageSource, as sourceOf() does for an image with an invalid id.
ImageSource ImageFile::currentSource(int32_t imageID)
{
    Data::Image image;
    if (!Data::theDataManager.getImage(imageID, image))
        return ImageSource();
    return sourceOf(image);
}

ImageSource ImageFile::sourceOf(const Data::Image& image)
{
    ImageSource source;
    if (image.imageID == Data::INVALID_ID)
        return source;
    const Data::Revision revision = image.getCurrentRevision();
    source.imageID = image.imageID;
    source.revisionID = revision.revisionID;
    // The copy below has no length check of its own; equal lengths ensure that it fills the
    // signature exactly.
    static_assert(ImageSource::SIGNATURE_LENGTH == Data::Revision::SIGNATURE_LENGTH);
    std::copy(revision.fileSig.begin(), revision.fileSig.end(), source.signature.begin());
    return source;
}

std::unique_ptr<ExistingFile> ImageFile::createExistingItem(const Utils::VolumeTimes* volume) const
{
    uint64_t size = 0;
    int64_t modified = 0;
    if (!sizeAndTime(getFullPath(), size, modified, volume))
        return nullptr;
    // Records madeFrom as it stands instead of asking currentSource() again, so a later revision
    // of the photo is not taken for the one behind this file.
    return std::make_unique<ExistingImageFile>(getName(), nullptr, size, modified, madeFrom, options);
}

bool ImageFile::write()
{
    // The path to read from must have been set before writing; it is not looked up here.
    SL_ASSERT(!imagePath.empty());
    ConversionJob job;
    job.key = imageID;
    job.source = imagePath;
    job.sourceSize = getSourceSize();
    job.outputs.push_back({options, getFullPath()});
    const ConversionResult result = ImageConversionPool::convert(job);
    // One output was asked for, and convert() returns one entry per output, so front() exists.
    const ConversionResult::Output& output = result.outputs.front();
    switch (output.outcome) {
    case ConversionOutcome::Placed:
        return true;
    case ConversionOutcome::WriteError:
        // errno may have changed since the failing call, so the number saved in the result is
        // restored for the report.
        errno = output.errorCode;
        ErrorHandler::reportSystemError(true, true, IDS_CANT_CREATE_FILE, Utils::pathToText(getFullPath()));
        return false;
    case ConversionOutcome::Cancelled:
        // Turned back into an exception so that a stop ends the caller's work too, rather than
        // passing for one bad file.
        throw Utils::Exceptions::ActivityException(L"", Utils::Exceptions::REASON_USER_CANCELLED);
    default: {
        // Covers sources that cannot be read and pixels that cannot be encoded. convert() has
        // already caught the original exception, so its text is wrapped in a new one for the
        // report.
        const Utils::Exceptions::AppErrorException error(output.error);
        ErrorHandler::reportIgnorableException(error, IDS_BAD_OR_MISSING_FILE, Utils::pathToText(imagePath));
        return false;
    }
    }
}

} // namespace WebAlbums
