/*
 * Holds the behaviour of an image record and fills the records of a new image, its revision and
 * its file from a file's contents. File and revision facts are not kept in the image but asked
 * from theFilesManager and theRevisionsManager by id, and the extended metadata is read from
 * theImagesTable on first demand. For a file on disk, fillFromFile gets the bytes, size, times and
 * medium, then hands over to fillFromMemory, which derives the signature, dimensions, metadata and
 * creation time.
 */
#include "Data/Image.h"

#include "Data/FileContents.h"
#include "Data/FilesManager.h"
#include "Data/Media.h"
#include "Data/MediasManager.h"
#include "Data/ImagesTable.h"
#include "Data/Revision.h"
#include "Data/RevisionFile.h"
#include "Data/RevisionsManager.h"
#include "Utils/Exceptions.h"
#include "Images/CNBitmap.h"
#include "Utils/DateTime.h"
#include "Utils/FileUtils.h"
#include "Utils/Logging.h"

#include <ctime>

namespace Data {

// The extended metadata takes no part, so an image whose metadata has been loaded still equals a
// copy without it.
bool Image::operator==(const Image& other) const
{
    return imageID == other.imageID && timeCreated == other.timeCreated
        && description == other.description && note == other.note
        && activeFileID == other.activeFileID && lastFilename == other.lastFilename
        && tags == other.tags;
}

int32_t Image::getMemorySize() const
{
    return int32_t(124 + description.capacity() + note.capacity() + lastFilename.capacity()
                   + extendedMetadata.getSerializedSize());
}

// Needs a valid imageID only while the metadata is uninitialised; the read must leave it
// initialised, or the assertion fails.
void Image::ensureExtendedMetadata()
{
    if (extendedMetadata.isInitialized())
        return;
    theImagesTable.readExtendedMetadata(imageID, extendedMetadata);
    SL_ASSERT(extendedMetadata.isInitialized());
}

const Images::ImageMetadata& Image::getExtendedMetadata()
{
    ensureExtendedMetadata();
    return extendedMetadata;
}

void Image::setActiveFile(int32_t fileID)
{
    // With INVALID_ID the old lastFilename stays, and getFileName goes on answering with it.
    activeFileID = fileID;
    if (fileID == INVALID_ID)
        return;
    RevisionFile file;
    theFilesManager.getFile(fileID, file);
    lastFilename = Utils::getFileName(Utils::pathFromText(file.path));
}

// Takes the name from the record itself, so the file need not be entered in theFilesManager yet;
// the overload by id fails the assertion there for an unknown id.
void Image::setActiveFile(const RevisionFile& file)
{
    activeFileID = file.fileID;
    if (file.fileID != INVALID_ID)
        lastFilename = Utils::getFileName(Utils::pathFromText(file.path));
}

RevisionFile Image::getActiveFile() const
{
    RevisionFile file;
    theFilesManager.getFile(activeFileID, file);
    return file;
}

tstring Image::getFileName() const
{
    if (activeFileID == INVALID_ID)
        return lastFilename;
    return Utils::getFileName(Utils::pathFromText(getActiveFile().path));
}

Revision Image::getCurrentRevision() const
{
    Revision revision;
    theRevisionsManager.getRevision(theRevisionsManager.getCurrentRevisionID(imageID), revision);
    return revision;
}

bool Image::fillFromFile(const std::filesystem::path& fullPath, Image& image, Revision& revision,
                         RevisionFile& file, FileContents& contents)
{
    bool ok = true;
    try {
        if (!contents.describedWithoutBytes())
            contents.ensureFileContentsValid(fullPath);
    } catch (const Utils::Exceptions::SystemException& e) {
        Logging::logException(Logging::getCategory("Image::fillFromFile"), e,
                              L"ensureFileContentsValid(%s) failed", Utils::pathToText(fullPath));
        // An unreadable file goes on as empty contents marked valid, which fillFromMemory's first
        // assertion demands. The signature is marked invalid so that it is computed afresh from
        // those contents, and the result is false in the end.
        contents.fileContents.release();
        contents.fileContentsIsValid = true;
        contents.fileSigIsValid = false;
        ok = false;
    }
    uint64_t size = 0;
    int64_t corrected = 0;
    int64_t recorded = 0;
    if (Utils::getFileSizeAndTime(fullPath, &size, &corrected, &recorded)) {
        revision.fileSize = int32_t(size);
        file.timeModified = corrected;
        file.fixedTimestamp = recorded;
    } else {
        revision.fileSize = 0;
        // Without a time from the file system both times become the present one, so the creation
        // time derived from timeModified later is not zero.
        file.timeModified = file.fixedTimestamp = std::time(nullptr);
        ok = false;
    }
    tstring root;
    tstring rest;
    // The path must split and its root must belong to a known medium: the caller has to register
    // the medium beforehand, as a failure here is an assertion and not a false result.
    bool split = Utils::splitRoot(fullPath, root, rest);
    SL_ASSERT_MSG(split, L"ok");
    Media media;
    split = theMediasManager.getMediaByRootPath(root, media);
    SL_ASSERT_MSG(split, L"ok");
    // The call stands before `ok` on purpose: the other way round, an earlier failure would skip
    // it and leave the records unfilled.
    return fillFromMemory(media.mediaID, rest, image, revision, file, contents) && ok;
}

bool Image::fillFromMemory(int32_t mediaID, const tstring& relativePath, Image& image,
                           Revision& revision, RevisionFile& file, FileContents& contents)
{
    // The caller supplies initialised metadata, even if empty, because the date taken may be read
    // from it below.
    SL_ASSERT(contents.fileContentsIsValid || contents.describedWithoutBytes());
    SL_ASSERT(image.extendedMetadata.isInitialized());
    bool ok = true;
    const std::filesystem::path path = Utils::pathFromText(relativePath);
    file.mediaID = mediaID;
    file.path = relativePath;
    image.lastFilename = Utils::getFileName(path);
    if (contents.describedWithoutBytes()) {
        // A copy of a catalogued file: its facts are the catalogue's, and its
        // details are the caller's to pass on.
        revision.fileSig = contents.fileSig.bytes;
        revision.width = contents.width;
        revision.height = contents.height;
        // A creation time the caller has set is kept; file.timeModified must be filled before this
        // call, as fillFromFile does.
        if (image.timeCreated == 0)
            image.timeCreated = Utils::utcToLocalTime(file.timeModified);
        return ok;
    }
    // The computed signature is stored in `contents`, so a later use of the same contents does not
    // hash the bytes again.
    if (!contents.fileSigIsValid) {
        contents.fileSig = FileSig::ofBytes(contents.fileContents.data(), contents.fileContents.length());
        contents.fileSigIsValid = true;
    }
    revision.fileSig = contents.fileSig.bytes;
    try {
        CNBitmap bitmap;
        bitmap.readMetadata(false, path, &contents.fileContents);
        const QSize dimensions = bitmap.getSize();
        revision.width = dimensions.width();
        revision.height = dimensions.height();
    } catch (const Utils::Exceptions::SLException& e) {
        Logging::logException(Logging::getCategory("Image::fillFromMemory"), e,
                              L"CNBitmap::readMetadata(%s) failed", relativePath);
        // Unreadable image data does not stop the filling: dimensions of 0 by 0 and a false result
        // mark it, while signature, metadata and time are still set.
        revision.width = revision.height = 0;
        ok = false;
    }
    Images::ImageMetadata metadata;
    metadata.read(std::span<const uint8_t>(contents.fileContents.data(), contents.fileContents.length()),
                  relativePath);
    // Metadata without EXIF does not replace what the caller passed in, so a date taken given
    // there still counts.
    if (metadata.isInitialized() && metadata.hasExif())
        image.extendedMetadata = metadata;
    // The first nonzero source wins: the caller's time, then the date taken, then the file's
    // modification time turned from UTC into local time.
    if (image.timeCreated == 0) {
        image.timeCreated = image.extendedMetadata.getDateTaken();
        if (image.timeCreated == 0)
            image.timeCreated = Utils::utcToLocalTime(file.timeModified);
    }
    return ok;
}

} // namespace Data
